#include "base/text_order.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace {

struct Item {
    const char* text;
    size_t length;
    size_t index;
};

// A part's items agree on their first depth bytes (and are that long).
int byteAt(const Item& x, size_t depth) { return depth < x.length ? uint8_t(x.text[depth]) : -1; }

bool before(const Item& a, const Item& b, size_t depth) {
    int c =
        std::string_view(a.text + depth, a.length - depth).compare(std::string_view(b.text + depth, b.length - depth));
    return c != 0 ? c < 0 : a.index > b.index;
}

int medianOf(int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

// Each call below another is one more frame on the stack: past the budget a
// part is sorted by comparisons, so no input can run the stack out.
void sortFrom(Item* a, size_t n, size_t depth, int budget) {
    while (n > 1) {
        if (n <= 16 || budget <= 0) {
            std::sort(a, a + n, [depth](const Item& x, const Item& y) { return before(x, y, depth); });
            return;
        }
        int pivot = medianOf(byteAt(a[0], depth), byteAt(a[n / 2], depth), byteAt(a[n - 1], depth));
        size_t lt = 0, i = 0, gt = n;
        while (i < gt) {
            int c = byteAt(a[i], depth);
            if (c < pivot)
                std::swap(a[lt++], a[i++]);
            else if (c > pivot)
                std::swap(a[i], a[--gt]);
            else
                ++i;
        }
        sortFrom(a, lt, depth, budget - 1);
        sortFrom(a + gt, n - gt, depth, budget - 1);
        if (pivot < 0) {  // the texts that end here are equal
            std::sort(a + lt, a + gt, [](const Item& x, const Item& y) { return x.index > y.index; });
            return;
        }
        a += lt;
        n = gt - lt;
        ++depth;
    }
}

}  // namespace

std::vector<size_t> byteOrderLatestFirst(const std::vector<std::string_view>& texts) {
    std::vector<Item> items(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) items[i] = {texts[i].data(), texts[i].size(), i};
    constexpr int stackBudget = 96;
    sortFrom(items.data(), items.size(), 0, stackBudget);
    std::vector<size_t> order(items.size());
    for (size_t k = 0; k < items.size(); ++k) order[k] = items[k].index;
    return order;
}

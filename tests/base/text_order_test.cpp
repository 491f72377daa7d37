// The order of texts found a byte at a time must be the order comparisons
// give, ties included, whatever the texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/text_order.h"

namespace {

std::vector<size_t> byComparisons(const std::vector<std::string_view>& texts) {
    std::vector<size_t> order(texts.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        int c = texts[a].compare(texts[b]);
        return c != 0 ? c < 0 : a > b;
    });
    return order;
}

std::vector<std::string_view> viewsOf(const std::vector<std::string>& texts) {
    return std::vector<std::string_view>(texts.begin(), texts.end());
}

TEST(TextOrder, AsComparisonsOrderThem) {
    std::mt19937 random(7);
    // Few letters and short lengths: many ties, many texts beginning others,
    // bytes above 0x7F and zero bytes.
    std::vector<std::string> few;
    const std::string letters("ab\xff\x80\0", 5);
    for (int i = 0; i < 20000; ++i) {
        std::string t(random() % 7, ' ');
        for (char& c : t) c = letters[random() % letters.size()];
        few.push_back(t);
    }
    std::vector<std::string> members, same(5000, "directory\\same name"), nested;
    for (int d = 0; d < 40; ++d)
        for (int f = 0; f < 1000; ++f)
            members.push_back("directory " + std::to_string(d) + "\\file " + std::to_string(f));
    std::shuffle(members.begin(), members.end(), random);
    for (int n = 3000; n > 0; --n) nested.push_back(std::string(size_t(n), 'x'));
    for (const auto* texts : {&few, &members, &same, &nested}) {
        auto views = viewsOf(*texts);
        EXPECT_EQ(byteOrderLatestFirst(views), byComparisons(views));
    }
    EXPECT_TRUE(byteOrderLatestFirst({}).empty());
}

}  // namespace

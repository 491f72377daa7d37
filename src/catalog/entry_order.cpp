#include "catalog/entry_order.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "base/text.h"

int compareEntries(const CatalogNode* a, const CatalogNode* b, char field) {
    auto byName = [&](int first) { return first != 0 ? first : compareNames(a->name, b->name); };
    switch (field) {
        case sortByName:
            return compareNames(a->name, b->name);
        case sortByExtension:
            return byName(compareNames(extensionOf(a->name), extensionOf(b->name)));
        case sortByPath:
            return compareNames(pathKeyOf(a), pathKeyOf(b));
        case sortByDate: {
            uint16_t da = uint16_t(a->date), db = uint16_t(b->date);
            return byName(da < db ? -1 : da > db ? 1 : 0);
        }
        case sortBySize:
            return byName(a->size < b->size ? -1 : a->size > b->size ? 1 : 0);
        default:
            return 0;
    }
}

bool sortsAfter(const CatalogNode* a, const CatalogNode* b, char field, char order) {
    if (order == descending) std::swap(a, b);
    return compareEntries(a, b, field) > 0;
}

std::string extensionOf(std::string_view name) {
    size_t dot = name.find('.');
    if (dot == std::string_view::npos) return {};
    return textLeft(name.substr(dot), 4);
}

std::string pathKeyOf(const CatalogNode* node) {
    std::string key = node->parent && node->parent->comment ? *node->parent->comment : std::string();
    return key + node->name;
}

int compareJoined(std::string_view x, std::string_view y, std::string_view z, std::string_view w) {
    for (;;) {
        if (x.empty()) std::swap(x, y);
        if (z.empty()) std::swap(z, w);
        if (x.empty() || z.empty()) return x.empty() ? (z.empty() ? 0 : -1) : 1;
        size_t n = std::min(x.size(), z.size());
        if (int c = x.substr(0, n).compare(z.substr(0, n))) return c;
        x.remove_prefix(n);
        z.remove_prefix(n);
    }
}

#include "catalog/entry_path.h"

#include <string>
#include <vector>

#include "base/text.h"

namespace {
std::string_view withoutColon(std::string_view name) {
    if (name.ends_with(':')) name.remove_suffix(1);
    return name;
}

std::vector<std::string_view> pathParts(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/' && path[i] != '\\') continue;
        if (i > start) parts.push_back(path.substr(start, i - start));
        start = i + 1;
    }
    return parts;
}

std::string joined(const std::vector<std::string_view>& parts, size_t from, size_t to) {
    std::string text;
    for (size_t i = from; i < to; ++i) (text += '\\') += parts[i];
    return text;
}

CatalogNode* holderWithLocation(const CatalogNode* volume, std::string_view location) {
    for (CatalogNode* holder = volume->firstChild; holder; holder = holder->next)
        if (holder->comment && std::string_view(*holder->comment) == location) return holder;
    return nullptr;
}

// The entry at the parts: the longest holder path first, so that a file
// wins over a member of the same spelling.
CatalogNode* entryAt(const CatalogNode* volume, const std::vector<std::string_view>& parts) {
    for (size_t split = parts.size(); split-- > 0;) {
        std::string location = volume->name + joined(parts, 0, split);
        CatalogNode* holder = holderWithLocation(volume, location);
        if (!holder) continue;
        std::string name = joined(parts, split, parts.size()).substr(1);
        if (CatalogNode* entry = findChild(name, holder)) return entry;
    }
    return nullptr;
}
}  // namespace

CatalogNode* findVolumeNamed(std::string_view name) {
    if (!catalogRoot) return nullptr;
    name = withoutColon(name);
    CatalogNode* caseless = nullptr;
    int caselessCount = 0;
    for (CatalogNode* volume = catalogRoot->firstChild; volume; volume = volume->next) {
        std::string_view own = withoutColon(volume->name);
        if (own == name) return volume;
        if (upperCase(own) == upperCase(name)) {
            caseless = volume;
            ++caselessCount;
        }
    }
    return caselessCount == 1 ? caseless : nullptr;
}

EntryTarget findEntryTarget(std::string_view target) {
    EntryTarget found;
    if (!catalogRoot) return found;
    for (CatalogNode* volume = catalogRoot->firstChild; volume; volume = volume->next)
        if (target.starts_with(volume->name) && (!found.volume || volume->name.size() > found.volume->name.size()))
            found.volume = volume;
    if (!found.volume) return found;
    std::vector<std::string_view> parts = pathParts(target.substr(found.volume->name.size()));
    found.pathGiven = !parts.empty();
    found.entry = parts.empty() ? found.volume : entryAt(found.volume, parts);
    return found;
}

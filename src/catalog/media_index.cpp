#include "catalog/media_index.h"

#include <unordered_map>

namespace {

std::unordered_map<const CatalogNode*, MediaDetails> byNode;

}  // namespace

void noteMediaDetails(const CatalogNode* entry, const MediaDetails& details) { byNode[entry] = details; }

std::optional<MediaDetails> mediaDetailsOf(const CatalogNode* entry) {
    auto it = byNode.find(entry);
    if (it == byNode.end()) return std::nullopt;
    return it->second;
}

bool haveMediaDetails() { return !byNode.empty(); }

void forgetMediaDetails(const CatalogNode* entry) {
    if (!byNode.empty()) byNode.erase(entry);
}

void resetMediaIndex() { byNode = {}; }

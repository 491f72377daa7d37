#include "catalog/mount_tree.h"

#include <algorithm>
#include <ctime>
#include <unordered_map>

#include "catalog/catalog_query.h"
#include "catalog/linux_path.h"

namespace {
int64_t midnightOf(int16_t packed) {
    int year, month, day;
    if (!unpackDate(uint16_t(packed), &year, &month, &day)) return 0;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_isdst = -1;
    return int64_t(std::mktime(&tm));
}

struct Builder {
    MountTree& tree;
    std::vector<std::vector<uint32_t>> kids;                           // children of each node while building
    std::unordered_map<std::string_view, const CatalogNode*> holders;  // by location text
    std::unordered_map<std::string, uint32_t> inner;  // directories inside archives, by parent and name

    uint32_t add(uint32_t parent, std::string name, bool directory, const CatalogNode* from) {
        auto at = uint32_t(tree.nodes.size());
        MountNode& node = tree.nodes.emplace_back();
        node.name = std::move(name);
        node.parent = parent;
        node.directory = directory;
        if (from) {
            node.size = from->size < 0 ? 0 : from->size;
            node.mtime = midnightOf(from->date);
            if (from->comment) node.comment = *from->comment;
        }
        kids.emplace_back();
        kids[parent].push_back(at);
        return at;
    }

    // The directory for one part of a member's path inside an archive.
    uint32_t innerDirectory(uint32_t parent, const std::string& name) {
        std::string key = std::to_string(parent) + '/' + name;
        auto found = inner.find(key);
        if (found != inner.end()) return found->second;
        uint32_t made = add(parent, name, true, nullptr);
        inner.emplace(std::move(key), made);
        return made;
    }

    // Where the node's details are: the holder's place and the entry's name.
    void placeAt(uint32_t node, int32_t place, const CatalogNode* entry) {
        MountNode& n = tree.nodes[node];
        n.place = place;
        if (n.name != entry->name) n.catalogName = entry->name;
    }

    void addMember(uint32_t archive, const CatalogNode* member, int32_t place) {
        std::string_view path = member->name;
        uint32_t at = archive;
        for (size_t slash; (slash = path.find('\\')) != std::string_view::npos; path.remove_prefix(slash + 1))
            if (slash > 0) at = innerDirectory(at, linuxName(path.substr(0, slash)));
        placeAt(add(at, linuxName(path), false, member), place, member);
    }

    // The entries of the holder at location, below directory.
    void fill(uint32_t directory, const std::string& location, bool archive, const CatalogNode* volume) {
        auto found = holders.find(location);
        if (found == holders.end()) return;
        auto place = int32_t(tree.places.size());
        tree.places.push_back({volume->name, location.substr(volume->name.size())});
        for (const CatalogNode* entry = found->second->firstChild; entry; entry = entry->next) {
            if (archive) {
                addMember(directory, entry, place);
                continue;
            }
            std::string below = location + "\\" + entry->name;
            bool subdirectory = entry->attr & attrDirectory;
            bool holdsMembers = !subdirectory && holders.count(below);
            uint32_t node = add(directory, linuxName(entry->name), subdirectory || holdsMembers, entry);
            placeAt(node, place, entry);
            if (subdirectory || holdsMembers) fill(node, below, holdsMembers, volume);
        }
    }

    void addVolume(const CatalogNode* volume) {
        holders.clear();
        for (const CatalogNode* holder = volume->firstChild; holder; holder = holder->next)
            if (holder->comment) holders.emplace(*holder->comment, holder);
        uint32_t node = add(0, linuxVolumeName(volume), true, volume);
        tree.nodes[node].mtime = tree.nodes[0].mtime;
        tree.nodes[node].size = 0;  // its free space is no size of its own
        fill(node, volume->name, false, volume);
    }

    // Sorted runs of children; equal names told apart.
    void finish() {
        for (uint32_t dir = 0; dir < kids.size(); ++dir) {
            std::vector<uint32_t>& list = kids[dir];
            if (!tree.nodes[dir].directory) continue;
            auto byName = [&](uint32_t a, uint32_t b) { return tree.nodes[a].name < tree.nodes[b].name; };
            std::stable_sort(list.begin(), list.end(), byName);
            std::string previous;
            for (size_t i = 0, same = 1; i < list.size(); ++i) {
                MountNode& node = tree.nodes[list[i]];
                bool equal = i > 0 && node.name == previous;
                same = equal ? same + 1 : 1;
                if (!equal) {
                    previous = node.name;
                    continue;
                }
                if (node.place >= 0 && node.catalogName.empty()) node.catalogName = node.name;
                node.name += " (" + std::to_string(same) + ")";
            }
            std::stable_sort(list.begin(), list.end(), byName);
            tree.nodes[dir].first = uint32_t(tree.children.size());
            tree.nodes[dir].count = uint32_t(list.size());
            tree.children.insert(tree.children.end(), list.begin(), list.end());
            list = {};
        }
    }
};
}  // namespace

MountTree buildMountTree(int64_t rootTime) {
    MountTree tree;
    Builder builder{tree, {}, {}, {}};
    tree.nodes.emplace_back();
    tree.nodes[0].directory = true;
    tree.nodes[0].mtime = rootTime;
    builder.kids.emplace_back();
    if (catalogRoot)
        for (const CatalogNode* volume = catalogRoot->firstChild; volume; volume = volume->next)
            builder.addVolume(volume);
    builder.finish();
    return tree;
}

std::optional<uint32_t> findMountChild(const MountTree& tree, uint32_t directory, std::string_view name) {
    const MountNode& dir = tree.nodes[directory];
    auto begin = tree.children.begin() + dir.first, end = begin + dir.count;
    auto at =
        std::lower_bound(begin, end, name, [&](uint32_t kid, std::string_view n) { return tree.nodes[kid].name < n; });
    if (at == end || tree.nodes[*at].name != name) return std::nullopt;
    return *at;
}

MountAttributes mountAttributes(const MountTree& tree, uint32_t node) {
    MountAttributes attributes;
    if (const auto& comment = tree.nodes[node].comment; comment && !comment->empty())
        attributes.emplace_back("user.comment", *comment);
    return attributes;
}

// The catalog as a tree of Linux names, for the mounted file system: the
// volumes as directories under the root, their directories, files and
// archives (an archive as a directory of its members, a member's stored
// path as directories inside it). Copied out of the catalog, so it can be
// served while another catalog is loaded; names as linux_path.h makes them.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog_tree.h"

struct MountNode {
    std::string name;
    uint32_t parent = 0;  // the root is its own parent
    bool directory = false;
    double size = 0;
    int64_t mtime = 0;  // seconds; local midnight of the catalog's date
    std::optional<std::string> comment;
    // A directory's children, sorted by name: children[first, first + count).
    uint32_t first = 0, count = 0;
    // Where a catalog entry's details are found: places[place] and its
    // catalog name (kept only when it differs from name); -1 for the root,
    // the volumes and the directories inside archives.
    int32_t place = -1;
    std::string catalogName;
};

// A directory or archive of the catalog: its volume's name (with its ":")
// and its location text without that name.
struct MountPlace {
    std::string volume, location;
};

struct MountTree {
    std::vector<MountNode> nodes;    // nodes[0] is the root
    std::vector<uint32_t> children;  // of every directory, in runs
    std::vector<MountPlace> places;
};

// The tree of the catalog now loaded. Two entries of one directory with the
// same Linux name keep apart: the later ones get " (2)", " (3)" added.
MountTree buildMountTree(int64_t rootTime);
// The child of a directory with this name, or none.
std::optional<uint32_t> findMountChild(const MountTree& tree, uint32_t directory, std::string_view name);
// The extended attributes of a node, as name and value: user.comment, then
// the details (see mount_details.h) when given.
using MountAttributes = std::vector<std::pair<std::string, std::string>>;
MountAttributes mountAttributes(const MountTree& tree, uint32_t node);

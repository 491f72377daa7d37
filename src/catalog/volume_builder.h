// A volume put together from a list made elsewhere (another tool's listing,
// an export). Each entry becomes its node as the list gives it, linked
// below the node of its directory or archive; the volume is then assembled
// the way a reading makes it: each holder's entries in name order, the
// holders in the order the list first used them. Gathering by holder lets a
// list of a million entries be linked at once instead of by insertChild's
// walk, and making the nodes at once keeps no second copy of the list.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalog/catalog_tree.h"
#include "catalog/entry_details.h"

// An entry as a list gives it; copied into its node.
struct ListedEntry {
    std::string name;  // the catalog's form: a member keeps its path with "\"
    double size = 0;
    int16_t date = 0;
    uint8_t attr = 0;
    std::optional<std::string> comment;
    // What the list knows beyond the record, noted as the entry's facts
    // (unknown: nothing); a link's target where the list has it.
    EntryKind kind = EntryKind::unknown;
    bool hasTime = false;
    uint32_t nanos = 0;
    int64_t seconds = 0;
    std::string target;
    // Noted as the entry's checksums, when the list has them (rclone's hashes).
    std::vector<DetailField> checksums;
};

struct ListedHolder {
    std::string path;  // in the volume: "" for its root, "\A\B", "\A\X.ZIP"
    NodeOwner node;    // its entries below it, in the list's order
    CatalogNode* last = nullptr;
    bool sorted = true;   // the entries came in name order
    bool listed = false;  // named by the list itself, not only implied
    // When the list first put an entry in it: holders are made in that
    // order (those never used last), so that an export read back lists its
    // directories as before.
    size_t firstUse = SIZE_MAX;
};

struct ListedVolume {
    ListedVolume() = default;
    ListedVolume(ListedVolume&&) = default;  // moved only: it owns its holders' nodes
    ListedVolume& operator=(ListedVolume&&) = default;

    std::string name;  // without the final ":"
    double freeBytes = 0;
    std::optional<std::string> comment;
    std::deque<ListedHolder> holders;  // in the order the list names them; they stay put
    std::unordered_map<std::string, size_t> holderAt;
    size_t uses = 0;
    bool full = false;  // the memory budget ran out: nothing more was added
};

// The holder at path for an entry of the list, made (with the subdirectory
// entries leading to it, dated 0) when missing. An archive's holder needs
// archive; used false: only implied by an entry further down.
ListedHolder& holderFor(ListedVolume& volume, std::string_view path, bool archive = false, bool used = true);
// The entry's node at the end of the holder (none when the budget ran out).
void addEntry(ListedVolume& volume, ListedHolder& holder, const ListedEntry& entry);
// A subdirectory entry in the holder at parent and the holder it leads to.
// False when that directory was listed before.
bool addDirectory(ListedVolume& volume, std::string_view parent, const ListedEntry& entry);

// Attributes of an entry listed by another tool: directory or archive bit,
// read-only from a mode without the owner's write bit (mode 0: unknown),
// hidden for a name that begins with ".".
uint8_t listedAttributes(bool directory, uint32_t mode, std::string_view name);

// The volume as a node linked nowhere (the caller owns it), with location
// texts that begin with its name and its entries' facts noted; none when the
// memory budget ran out. The holders go into it.
CatalogNode* buildVolume(ListedVolume& volume);

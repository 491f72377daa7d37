// A volume put together from a list made elsewhere (another tool's listing,
// an export): entries gathered by directory or archive, then made into one
// volume node the way a reading makes it. Gathering first lets a list of a
// million entries be linked in sorted order at once instead of by
// insertChild's walk.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalog/catalog_tree.h"
#include "platform/entry_facts.h"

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
};

struct ListedHolder {
    std::string path;  // in the volume: "" for its root, "\A\B", "\A\X.ZIP"
    std::vector<ListedEntry> entries;
    bool listed = false;  // named by the list itself, not only implied
    // When the list first put an entry in it: holders are made in that
    // order (those never used last), so that an export read back lists its
    // directories as before.
    size_t firstUse = SIZE_MAX;
};

struct ListedVolume {
    std::string name;  // without the final ":"
    double freeBytes = 0;
    std::optional<std::string> comment;
    std::vector<ListedHolder> holders;  // in the order the list names them
    std::unordered_map<std::string, size_t> holderAt;
    size_t uses = 0;
};

// The holder at path for an entry of the list, made (with the subdirectory
// entries leading to it, dated 0) when missing. An archive's holder needs
// archive; used false: only implied by an entry further down.
ListedHolder& holderFor(ListedVolume& volume, std::string_view path, bool archive = false, bool used = true);
// A subdirectory entry in the holder at parent and the holder it leads to.
// False when that directory was listed before.
bool addDirectory(ListedVolume& volume, std::string_view parent, ListedEntry entry);

// Attributes of an entry listed by another tool: directory or archive bit,
// read-only from a mode without the owner's write bit (mode 0: unknown),
// hidden for a name that begins with ".".
uint8_t listedAttributes(bool directory, uint32_t mode, std::string_view name);

// The volume as a node linked nowhere (the caller owns it), with location
// texts that begin with its name and its entries' facts noted; none when the
// memory budget runs out.
CatalogNode* buildVolume(ListedVolume& volume);

// The catalog tree: a root, volume nodes, directory and archive nodes, and
// entries. Every node and comment is charged to the memory budget and owned
// by the tree.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

struct CatalogNode {
    std::string name;
    CatalogNode* next = nullptr;
    CatalogNode* firstChild = nullptr;
    CatalogNode* parent = nullptr;
    uint8_t attr = 0;
    double size = 0;
    int16_t date = 0;
    // Marked by the E key (or loaded as that mark); a name read from a disk
    // never is, whatever its first character.
    bool erased = false;
    std::string* comment = nullptr;  // none, or the comment (may be empty)
};

// The name an erased entry shows until the View command ends.
constexpr std::string_view erasedName = "»DELETED«";

constexpr uint8_t attrReadOnly = 0x01;
constexpr uint8_t attrHidden = 0x02;
constexpr uint8_t attrSystem = 0x04;
constexpr uint8_t attrVolume = 0x08;
constexpr uint8_t attrDirectory = 0x10;
constexpr uint8_t attrArchive = 0x20;

// The root of the one catalog; none only before the first newCatalog.
extern CatalogNode* catalogRoot;
// The file the catalog was loaded from or will be saved to.
extern std::string catalogFileName;
// The tree differs from its file. Set by adding or updating a volume, by
// comment edits and by removals; cleared by newCatalog and a successful save.
extern bool catalogChanged;
// A reader that grows the tree stopped because memory fell to its reserve.
extern bool outOfMemory;
// No catalog at all: the tree freed, no file name, both flags cleared.
void resetCatalog();

// A new node charged to the budget, not linked anywhere.
CatalogNode* newNode(std::string_view name = {});
// Gives the node a comment (replacing one it had), charged to the budget.
void setComment(CatalogNode* node, std::string_view text);
// Removes the node's comment, if any.
void clearComment(CatalogNode* node);
// Moves the comment of from to to (to's own comment is freed; from has none after).
void moveComment(CatalogNode* from, CatalogNode* to);
// Renames a node, keeping the budget right.
void renameNode(CatalogNode* node, std::string_view name);
// Marks an entry erased: named erasedName, with size and date 0.
void markErased(CatalogNode* node);

// Links node into parent's children in name order, before equal names.
void insertChild(CatalogNode* node, CatalogNode* parent);
// Frees the node with its descendants and comments, unlinking it from its parent.
void disposeSubtree(CatalogNode* node);
// Frees a node that is already unlinked, with its descendants and comments.
void freeDetachedSubtree(CatalogNode* node);
// First child of parent with exactly this name, or none.
CatalogNode* findChild(std::string_view name, const CatalogNode* parent);
// The directory or archive node with this location text, or none.
CatalogNode* findDirectoryNode(std::string_view text);
// The location text lies on this volume: it is the volume's name, or that
// name followed by a path.
bool isVolumeOf(std::string_view volumeName, std::string_view text);
// Frees the whole tree and starts an empty catalog.
void newCatalog();

// Name comparison: by code units as unsigned, a prefix being the smaller.
// UTF-8 byte order is code point order, so bytes compare like characters.
inline int compareNames(std::string_view a, std::string_view b) { return a.compare(b); }

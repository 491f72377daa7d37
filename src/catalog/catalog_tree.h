// The catalog tree: a root, volume nodes, directory and archive nodes, and
// entries.
//
// Who owns a node: once linked (insertChild) a node belongs to its parent and
// goes with it; the root belongs to catalogRoot; a node linked nowhere belongs
// to whoever made it, who holds it in a NodeOwner or hands it to
// freeDetachedSubtree. A node holds the budget for itself and its comment, and
// gives it back when it is freed.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/memory.h"

// A node's comment (or a directory's location text): none, or a text that may
// be empty, charged to the budget while it is held. It reads as a pointer to
// the text; setComment, clearComment and moveComment change it.
class Comment {
public:
    operator const std::string*() const { return held_ ? &held_->text : nullptr; }
    const std::string& operator*() const { return held_->text; }
    const std::string* operator->() const { return &held_->text; }
    void set(std::string_view text);
    void clear() { held_.reset(); }

private:
    struct Held {
        std::string text;
        BudgetCharge charge;
    };
    std::unique_ptr<Held> held_;
};

struct CatalogNode {
    // Charged for its record and name until it is deleted.
    explicit CatalogNode(std::string_view name = {});
    CatalogNode(const CatalogNode&) = delete;
    CatalogNode& operator=(const CatalogNode&) = delete;

    std::string name;  // renameNode keeps the charge in step with it
    CatalogNode* next = nullptr;
    CatalogNode* firstChild = nullptr;
    CatalogNode* parent = nullptr;
    double size = 0;
    Comment comment;
    BudgetCharge charge;
    int16_t date = 0;
    uint8_t attr = 0;
    // Marked by the E key (or loaded as that mark); a name read from a disk
    // never is, whatever its first character.
    bool erased = false;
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
// No catalog at all: the tree freed, no file name, both flags cleared.
void resetCatalog();

// A new node charged to the budget, not linked anywhere: the caller owns it.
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
// Holds a node linked nowhere; frees it with its descendants unless released.
struct SubtreeFree {
    void operator()(CatalogNode* node) const { freeDetachedSubtree(node); }
};
using NodeOwner = std::unique_ptr<CatalogNode, SubtreeFree>;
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

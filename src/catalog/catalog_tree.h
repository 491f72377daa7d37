// The catalog tree: a root, volume nodes, directory and archive nodes, and
// entries.
//
// Who owns a node: once linked (insertChild) a node belongs to its parent and
// goes with it; the root belongs to catalogRoot; a node linked nowhere belongs
// to whoever made it, who holds it in a NodeOwner or hands it to
// freeDetachedSubtree. A node is charged to the budget for its record, name
// and comment, and gives the bytes back when it is freed.
#pragma once
#include <compare>
#include <concepts>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/memory.h"
#include "catalog/node_arena.h"
#include "catalog/text_arena.h"

// The fields of a node that are not plain numbers are small handles into the
// arenas (catalog/node_arena.h, catalog/text_arena.h) that read and assign
// like the pointers, strings and number they stand for.

// A text read from an arena: a string_view that also converts to a string.
struct NodeText : std::string_view {
    NodeText() = default;
    NodeText(std::string_view text) : std::string_view(text) {}
    NodeText(const char* text) : std::string_view(text) {}
    operator std::string() const { return std::string(data(), size()); }
    // A copy, as the string's was.
    std::string substr(size_t pos = 0, size_t n = npos) const { return std::string(std::string_view::substr(pos, n)); }
};

// A link to another node (or none): reads and assigns like a CatalogNode*.
class NodeLink {
public:
    NodeLink() = default;
    NodeLink(std::nullptr_t) {}
    NodeLink& operator=(CatalogNode* node) {
        index_ = indexOf(node);
        return *this;
    }
    operator CatalogNode*() const { return nodeAt(index_); }
    CatalogNode* operator->() const { return nodeAt(index_); }
    NodeIndex index() const { return index_; }

private:
    NodeIndex index_ = 0;
};

// A node's name in the name arena. Assigning a text renames the node (the
// budget follows); it reads like a const std::string.
class NodeName {
public:
    NodeName() = default;
    explicit NodeName(std::string_view text) { *this = text; }
    NodeName(const NodeName&) = delete;
    ~NodeName() { releaseText(nodeNames, ref_); }
    NodeName& operator=(std::string_view text);
    NodeName& operator=(const NodeName& other) { return *this = other.view(); }

    NodeText view() const { return textAt(nodeNames, ref_); }
    operator std::string_view() const { return view(); }
    operator std::string() const { return std::string(view()); }
    size_t size() const { return view().size(); }
    size_t length() const { return view().size(); }
    bool empty() const { return ref_ == 0; }
    const char* data() const { return view().data(); }
    const char* begin() const { return view().data(); }
    const char* end() const { return view().data() + view().size(); }
    char operator[](size_t i) const { return view()[i]; }
    char front() const { return view().front(); }
    char back() const { return view().back(); }
    std::string substr(size_t pos = 0, size_t n = std::string_view::npos) const {
        return std::string(view().substr(pos, n));
    }
    template <class... A>
    size_t find(A&&... a) const {
        return view().find(std::forward<A>(a)...);
    }
    template <class... A>
    size_t rfind(A&&... a) const {
        return view().rfind(std::forward<A>(a)...);
    }
    int compare(std::string_view other) const { return view().compare(other); }
    bool starts_with(std::string_view prefix) const { return view().starts_with(prefix); }
    bool ends_with(std::string_view suffix) const { return view().ends_with(suffix); }
    TextRef ref() const { return ref_; }

    friend bool operator==(const NodeName& a, std::string_view b) { return a.view() == b; }
    friend std::strong_ordering operator<=>(const NodeName& a, std::string_view b) { return a.view() <=> b; }

private:
    TextRef ref_ = 0;
};
std::ostream& operator<<(std::ostream& out, const NodeName& name);

// A node's comment (or a directory's location text) in the comment arena:
// none, or a text that may be empty. It reads like a pointer to the text;
// setComment, clearComment and moveComment change it.
class NodeComment {
public:
    struct Arrow {
        NodeText text;
        const NodeText* operator->() const { return &text; }
    };
    NodeComment() = default;
    NodeComment(const NodeComment&) = delete;
    NodeComment& operator=(const NodeComment&) = delete;
    ~NodeComment() { clear(); }
    explicit operator bool() const { return ref_ != 0; }
    NodeText operator*() const { return textAt(nodeComments, ref_); }
    Arrow operator->() const { return Arrow{**this}; }
    friend bool operator==(const NodeComment& c, std::nullptr_t) { return !c; }
    void set(std::string_view text);
    void clear();
    // Hands the text over from another comment, which is left with none.
    void takeFrom(NodeComment& other);
    TextRef ref() const { return ref_; }

private:
    TextRef ref_ = 0;
};

// A count of bytes (-1 for a subdirectory entry), kept as a 64-bit whole
// number. A catalog file may hold a real number that is none (a fraction,
// or beyond 64 bits): such a size is kept aside exactly, so that the file is
// written back as it was. It reads as a double, as the file's number is.
class NodeSize {
public:
    NodeSize() = default;
    NodeSize(const NodeSize&) = delete;
    ~NodeSize() {
        if (whole_ == oddMark) forgetOdd();
    }
    NodeSize& operator=(double value);
    NodeSize& operator=(const NodeSize& other);
    template <class Whole>
    requires std::is_integral_v<Whole> NodeSize& operator=(Whole value) {
        if (whole_ == oddMark) forgetOdd();
        whole_ = int64_t(value);
        if (whole_ == oddMark) *this = double(value);
        return *this;
    }
    operator double() const { return whole_ == oddMark ? oddValue() : double(whole_); }
    // The nearest 64-bit whole number.
    int64_t whole() const { return whole_ == oddMark ? oddWhole() : whole_; }
    // Kept aside, not as a whole number.
    bool odd() const { return whole_ == oddMark; }

private:
    static constexpr int64_t oddMark = INT64_MIN;
    double oddValue() const;
    int64_t oddWhole() const;
    void forgetOdd();
    int64_t whole_ = 0;
};
// The sizes kept aside, all forgotten.
void resetOddSizes();

struct CatalogNode {
    // Charged for its record and name until it is deleted. Nodes live in the
    // node arena, whatever makes them (new, newNode).
    explicit CatalogNode(std::string_view name = {}) : name(name) {}
    CatalogNode(const CatalogNode&) = delete;
    CatalogNode& operator=(const CatalogNode&) = delete;
    static void* operator new(size_t) { return takeNodeSlot(); }
    static void operator delete(void* node) { giveNodeSlot(static_cast<CatalogNode*>(node)); }

    NodeLink next;
    NodeLink firstChild;
    NodeLink parent;
    NodeName name;
    NodeSize size;
    NodeComment comment;
    int16_t date = 0;
    uint8_t attr = 0;
    // Marked by the E key (or loaded as that mark); a name read from a disk
    // never is, whatever its first character.
    bool erased = false;
};
static_assert(sizeof(CatalogNode) == nodeSlotBytes);

// String concatenation as with the strings these fields once were.
std::string joinTexts(std::string_view a, std::string_view b);
template <class T>
concept NodeTextField = std::same_as<T, NodeName> || std::same_as<T, NodeText>;
template <class A, class B>
requires(NodeTextField<A> || NodeTextField<B>) &&
    std::convertible_to<const A&, std::string_view>&& std::convertible_to<const B&, std::string_view> std::string
    operator+(const A& a, const B& b) {
    return joinTexts(a, b);
}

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

#include "catalog/catalog_tree.h"

#include <cmath>
#include <ostream>
#include <unordered_map>

#include "catalog/catalog_journal.h"

#include "base/memory.h"
#include "base/settings.h"
#include "catalog/catalog_origin.h"
#include "catalog/entry_details.h"

CatalogNode* catalogRoot = nullptr;
std::string catalogFileName;
bool catalogChanged = false;

namespace {
// Sizes that are no 64-bit whole number, by the field that holds them.
// Never destroyed, like the arenas: the end of the program may read them.
using OddSizes = std::unordered_map<const NodeSize*, double>;
OddSizes* oddSizes = nullptr;
OddSizes& oddTable() {
    if (!oddSizes) oddSizes = new OddSizes;
    return *oddSizes;
}
}  // namespace

void resetOddSizes() {
    delete oddSizes;
    oddSizes = nullptr;
}

void resetCatalog() {
    resetEntryDetails();
    if (catalogRoot) freeDetachedSubtree(catalogRoot);
    catalogRoot = nullptr;
    catalogFileName.clear();
    catalogChanged = false;
    resetCatalogOrigin();
    resetCatalogJournal();
}

NodeName& NodeName::operator=(std::string_view text) {
    // Stored before the old text goes: text may be that text.
    TextRef stored = text.empty() ? 0 : storeText(nodeNames, text);
    releaseText(nodeNames, ref_);
    ref_ = stored;
    return *this;
}

std::ostream& operator<<(std::ostream& out, const NodeName& name) { return out << name.view(); }

void NodeComment::set(std::string_view text) {
    TextRef stored = storeText(nodeComments, text);
    releaseText(nodeComments, ref_);
    ref_ = stored;
}

void NodeComment::clear() {
    releaseText(nodeComments, ref_);
    ref_ = 0;
}

void NodeComment::takeFrom(NodeComment& other) {
    if (&other == this) return;
    clear();
    ref_ = other.ref_;
    other.ref_ = 0;
}

NodeSize& NodeSize::operator=(double value) {
    // Whole numbers that fit 64 bits with room to spare are kept as such.
    constexpr double limit = 9.2e18;
    if (value >= -limit && value <= limit && value == std::trunc(value)) {
        if (whole_ == oddMark) forgetOdd();
        whole_ = int64_t(value);
    } else {
        whole_ = oddMark;
        oddTable()[this] = value;
    }
    return *this;
}

NodeSize& NodeSize::operator=(const NodeSize& other) {
    if (&other == this) return *this;
    if (other.odd()) return *this = other.oddValue();
    return *this = other.whole_;
}

double NodeSize::oddValue() const {
    auto found = oddTable().find(this);
    return found == oddTable().end() ? 0 : found->second;
}

int64_t NodeSize::oddWhole() const {
    double value = std::round(oddValue());
    if (!(value == value)) return 0;
    if (value >= 9.2e18) return INT64_MAX;
    if (value <= -9.2e18) return INT64_MIN + 1;
    return int64_t(value);
}

void NodeSize::forgetOdd() { oddTable().erase(this); }

std::string joinTexts(std::string_view a, std::string_view b) {
    std::string joined;
    joined.reserve(a.size() + b.size());
    joined.append(a);
    joined.append(b);
    return joined;
}

CatalogNode* newNode(std::string_view name) { return new CatalogNode(name); }

void clearComment(CatalogNode* node) { node->comment.clear(); }

void setComment(CatalogNode* node, std::string_view text) { node->comment.set(text); }

void moveComment(CatalogNode* from, CatalogNode* to) { to->comment.takeFrom(from->comment); }

void renameNode(CatalogNode* node, std::string_view name) { node->name = name; }

void markErased(CatalogNode* node) {
    renameNode(node, erasedName);
    node->size = 0;
    node->date = 0;
    node->erased = true;
}

void insertChild(CatalogNode* node, CatalogNode* parent) {
    node->parent = parent;
    CatalogNode* passed = nullptr;
    CatalogNode* child = parent->firstChild;
    while (child && compareNames(child->name, node->name) < 0) {
        passed = child;
        child = child->next;
    }
    if (!passed) {
        node->next = parent->firstChild;
        parent->firstChild = node;
    } else {
        node->next = passed->next;
        passed->next = node;
    }
}

void freeDetachedSubtree(CatalogNode* node) {
    CatalogNode* child = node->firstChild;
    while (child) {
        CatalogNode* next = child->next;
        freeDetachedSubtree(child);
        child = next;
    }
    forgetNodeDetails(node);
    delete node;
}

void disposeSubtree(CatalogNode* node) {
    CatalogNode* parent = node->parent;
    if (parent) {
        CatalogNode* before = nullptr;
        CatalogNode* child = parent->firstChild;
        while (child && child != node) {
            before = child;
            child = child->next;
        }
        if (child) {
            if (before)
                before->next = node->next;
            else
                parent->firstChild = node->next;
        }
    }
    freeDetachedSubtree(node);
}

CatalogNode* findChild(std::string_view name, const CatalogNode* parent) {
    for (CatalogNode* child = parent->firstChild; child; child = child->next)
        if (child->name == name) return child;
    return nullptr;
}

bool isVolumeOf(std::string_view volumeName, std::string_view text) {
    return !volumeName.empty() && text.substr(0, volumeName.size()) == volumeName &&
           (text.size() == volumeName.size() || text[volumeName.size()] == '\\');
}

// Names may hold colons, so the volume is found among the catalogued ones:
// of the volumes whose name begins the text, the longest that holds it.
CatalogNode* findDirectoryNode(std::string_view text) {
    if (!catalogRoot) return nullptr;
    CatalogNode* found = nullptr;
    size_t foundVolumeLength = 0;
    for (CatalogNode* volume = catalogRoot->firstChild; volume; volume = volume->next) {
        if (!isVolumeOf(volume->name, text) || (found && volume->name.size() <= foundVolumeLength)) continue;
        for (CatalogNode* child = volume->firstChild; child; child = child->next)
            if (child->comment && *child->comment == text) {
                found = child;
                foundVolumeLength = volume->name.size();
                break;
            }
    }
    return found;
}

void newCatalog() {
    resetEntryDetails();
    if (catalogRoot) disposeSubtree(catalogRoot);
    catalogRoot = newNode("root");
    setComment(catalogRoot, "");
    catalogFileName = settings.defaultCatalog;
    catalogChanged = false;
    forgetCatalogOrigin();
    resetCatalogJournal();
}

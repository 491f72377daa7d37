#include "catalog/catalog_tree.h"

#include "catalog/catalog_journal.h"

#include "base/memory.h"
#include "base/settings.h"
#include "catalog/catalog_origin.h"
#include "catalog/entry_details.h"

CatalogNode* catalogRoot = nullptr;
std::string catalogFileName;
bool catalogChanged = false;

void resetCatalog() {
    resetEntryDetails();
    if (catalogRoot) freeDetachedSubtree(catalogRoot);
    catalogRoot = nullptr;
    catalogFileName.clear();
    catalogChanged = false;
    resetCatalogOrigin();
    resetCatalogJournal();
}

CatalogNode::CatalogNode(std::string_view name) : name(name), charge(nodeCharge(name)) {}

void Comment::set(std::string_view text) {
    if (!held_) held_ = std::make_unique<Held>();
    held_->text.assign(text);
    held_->charge.set(commentCharge(text));
}

CatalogNode* newNode(std::string_view name) { return new CatalogNode(name); }

void clearComment(CatalogNode* node) { node->comment.clear(); }

void setComment(CatalogNode* node, std::string_view text) { node->comment.set(text); }

void moveComment(CatalogNode* from, CatalogNode* to) {
    if (from != to) to->comment = std::move(from->comment);
}

void renameNode(CatalogNode* node, std::string_view name) {
    node->name = name;
    node->charge.set(nodeCharge(name));
}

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

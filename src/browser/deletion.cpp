#include "browser/deletion.h"

#include <unordered_set>
#include <vector>

#include "base/memory.h"
#include "base/settings.h"
#include "base/text.h"
#include "browser/list_box.h"
#include "catalog/catalog_journal.h"
#include "catalog/catalog_tree.h"
#include "screen/console.h"
#include "screen/help_box.h"
#include "screen/keyboard.h"

// F1 on this screen.
const HelpText deleteVolumesHelp{"Help: Delete volumes",
                                 {
                                     "Removes a whole volume with everything under it.",
                                     "  Arrows Home End PgUp PgDn  move the bar",
                                     "  D    delete the volume under the bar; then Y confirms, any other",
                                     "       key keeps it, and Esc keeps it and leaves",
                                     "  Esc  back to the main menu",
                                     helpDiffers,
                                     "  The volume leaves the catalog at once, comments and all; the file",
                                     "  changes only when you write the catalog (W in the main menu).",
                                 }};

namespace {

// Room a name has on a menu line beside its question.
constexpr int eraseNameRoom = 80 - 8 - 14 - 5;
constexpr int volumeNameRoom = 80 - 7 - 14;

// Reads keys until one of Esc, N and Y comes.
int askYesNo() { return readAnswer("\x1BNY"); }

// Unlinks every doomed child of parent in one walk of its children.
void unlinkDoomedChildren(CatalogNode* parent, const std::unordered_set<CatalogNode*>& doomed) {
    NodeLink* link = &parent->firstChild;
    while (*link) {
        if (doomed.count(*link))
            *link = (*link)->next;
        else
            link = &(*link)->next;
    }
}

}  // namespace

void eraseEntry(CatalogNode* node) {
    if (!node || (node->attr & attrDirectory)) return;
    menuPrompt(" Delete " + textLeft(node->name, eraseNameRoom) + ", confirm ? : ");
    setForeground(settings.colors[windowText] + 128);
    writeText("(Y/N)");
    if (askYesNo() != 'Y') return;
    noteErased(node);
    markErased(node);
    deletionsPending = true;
}

// Every erased entry of the list leaves the tree. Entries are unlinked one
// parent at a time, so a directory's children are walked once however many
// of them go.
void purgeErased(EntryList& list) {
    std::unordered_set<CatalogNode*> doomed;
    std::vector<CatalogNode*> order;
    for (int i = 1; i <= list.count(); ++i) {
        CatalogNode* e = list.entry(i);
        if (isErased(e) && doomed.insert(e).second) order.push_back(e);
    }
    std::unordered_set<CatalogNode*> parents;
    for (CatalogNode* e : order)
        if (e->parent && parents.insert(e->parent).second) unlinkDoomedChildren(e->parent, doomed);
    for (CatalogNode* e : order) {
        e->parent = nullptr;
        e->next = nullptr;
        freeDetachedSubtree(e);
    }
    deletionsPending = false;
    catalogChanged = true;
}

void deleteVolumes() {
    HelpScope help(deleteVolumesHelp);
    int m = countChildren(catalogRoot);
    if (freeMemory() <= entryListCharge(m) + 1) {
        tooLittleMemory();
        return;
    }
    EntryList list = childList(catalogRoot, m);
    int cursor = 1;
    redrawListPage();
    int key;
    do {
        showMemFree();
        menuRows("   Delete volume", "", 65, "<ESC> to exit");
        key = pickFromList(list, 28, 4, cursor);
        if (key != 'D' || cursor < 1) continue;
        CatalogNode* volume = list.entry(cursor);
        menuLine(1, 23, "delete " + textLeft(volume->name, volumeNameRoom));
        setForeground(settings.colors[menuText] + 128);
        writeText("Confirm? (Y/N)");
        key = readCharacterKey();
        if (key != 'Y') continue;
        catalogChanged = true;
        noteVolumeDeleted(volume->name);
        disposeSubtree(volume);
        list = childList(catalogRoot, countChildren(catalogRoot));
        redrawListPage();
    } while (key != keyEsc);
}

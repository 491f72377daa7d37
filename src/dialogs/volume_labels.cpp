#include "dialogs/volume_labels.h"

#include <string_view>
#include <unordered_map>

#include "screen/display.h"
#include "screen/keyboard.h"
#include "scan/directory_walk.h"
#include "base/settings.h"
#include "screen/console.h"
#include "screen/line_editor.h"
#include "base/text.h"

namespace {

void useWindowColors() {
    setBackground(settings.colors[windowBackground]);
    setForeground(settings.colors[windowText]);
}

void useBlinkingColors() {
    setBackground(settings.colors[windowBackground]);
    setForeground(settings.colors[windowText] + 128);
}

void writeAtCursor(int column, int row, std::string_view text) {
    moveCursor(column, row);
    writeText(text);
}

std::string uniqueLabel() {
    for (int n = 1;; ++n) {
        std::string label = "DISK" + std::to_string(n) + ":";
        if (!findChild(label, catalogRoot)) return label;
    }
}

using NameIndex = std::unordered_map<std::string_view, CatalogNode*>;

// The first child of each name, as findChild would find it.
NameIndex indexChildren(const CatalogNode* parent, bool byComment) {
    NameIndex index;
    for (CatalogNode* child = parent->firstChild; child; child = child->next) {
        if (byComment && !child->comment) continue;
        index.emplace(byComment ? std::string_view(*child->comment) : std::string_view(child->name), child);
    }
    return index;
}

}  // namespace

bool labelDialog(CatalogNode* volumeNode) {
    clearArea(13, 12, 66, 19, windowBackground);
    useWindowColors();
    // A long name is cut at the right end of the message area (column 66).
    writeAtCursor(13, 12, volumeNode->name == ":" ? std::string("This volume has no label")
                                                  : textLeft("Current volume label is " + volumeNode->name, 54));
    writeAtCursor(13, 13, "Enter a new label name or press <ENTER>");
    writeAtCursor(13, 14, "to generate a unique label: ");
    moveCursor(41, 14);
    EditedLine typed = editLine("", 11);
    if (typed.end == EditEnd::esc) return false;
    std::string label = upperCase(typed.text + ":");
    if (label == ":") label = uniqueLabel();
    useWindowColors();
    writeAtCursor(41, 14, label);
    writeAtCursor(19, 16, "Write label to disk? (Y/N)");
    int key = readAnswer("YN\x1B");
    if (key == keyEsc) return false;
    if (key == 'Y') writeVolumeLabel(label);
    renameNode(volumeNode, label);
    return true;
}

void writeVolumeLabel(const std::string& volumeName) {
    // Nothing to write to: say so, rather than leave the user to find the
    // question asked again at the next read.
    if (isPlainDirectory(scanVolume)) {
        acknowledgeMessage(" A DIRECTORY CANNOT CARRY A LABEL: THE CATALOG ALONE KEEPS IT ");
        return;
    }
    useBlinkingColors();
    writeAtCursor(19, 16, "   Writing label to disk   ");
    std::string label = volumeName.substr(0, volumeName.find(':'));
    // The outcome is not examined: the catalog takes the name in any case.
    (void)writeLabel(scanVolume, label);
}

void updateVolume(CatalogNode* volumeNode) {
    useBlinkingColors();
    writeAtCursor(31, 16, "Updating volume...");
    showGrid();
    CatalogNode* old = findChild(volumeNode->name, catalogRoot);
    if (!old) return;
    moveComment(old, volumeNode);
    NameIndex oldDirectories = indexChildren(old, true);
    std::unordered_map<CatalogNode*, NameIndex> oldEntries;
    for (CatalogNode* d = volumeNode->firstChild; d; d = d->next) {
        if (!d->comment) continue;
        auto found = oldDirectories.find(volumeNode->name + *d->comment);
        if (found == oldDirectories.end()) continue;
        auto [place, made] = oldEntries.try_emplace(found->second);
        if (made) place->second = indexChildren(found->second, false);
        for (CatalogNode* e = d->firstChild; e; e = e->next) {
            auto match = place->second.find(e->name);
            // An old entry without a comment leaves the new one's mark in place.
            if (match != place->second.end() && match->second->comment) moveComment(match->second, e);
        }
    }
    disposeSubtree(old);
}

namespace {

bool hasText(const CatalogNode* node) { return node->comment && !node->comment->empty(); }

std::string counted(int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

UpdateLoss emptyUpdateLoss(const CatalogNode* volumeNode) {
    for (const CatalogNode* d = volumeNode->firstChild; d; d = d->next)
        if (d->firstChild) return {};
    const CatalogNode* old = findChild(volumeNode->name, catalogRoot);
    if (!old) return {};
    UpdateLoss loss;
    loss.comments = hasText(old) ? 1 : 0;
    for (const CatalogNode* d = old->firstChild; d; d = d->next)
        for (const CatalogNode* e = d->firstChild; e; e = e->next) {
            ++loss.entries;
            if (hasText(e)) ++loss.comments;
        }
    if (loss.entries == 0) return {};
    return loss;
}

std::string updateLossText(const UpdateLoss& loss) {
    std::string text = counted(loss.entries, "entry", "entries");
    if (loss.comments) text += " and " + counted(loss.comments, "comment", "comments");
    return text;
}

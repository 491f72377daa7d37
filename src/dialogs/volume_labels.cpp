#include "dialogs/volume_labels.h"

#include <string_view>

#include "base/settings.h"
#include "base/text.h"
#include "scan/directory_walk.h"
#include "screen/console.h"
#include "screen/display.h"
#include "screen/keyboard.h"
#include "screen/line_editor.h"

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

}  // namespace

bool labelDialog(CatalogNode* volumeNode) {
    clearArea(13, 12, 66, 19, windowBackground);
    useWindowColors();
    // A long name is cut at the right end of the message area (column 66).
    writeAtCursor(13, 12,
                  volumeNode->name == ":" ? std::string("This volume has no label")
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

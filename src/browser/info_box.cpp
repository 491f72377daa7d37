#include "browser/info_box.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/settings.h"
#include "base/text.h"
#include "base/text_cells.h"
#include "screen/console.h"
#include "screen/grid.h"

bool infoBoxShown = false;
InfoBoxShift infoBoxShift;

void resetInfoBox() {
    infoBoxShown = false;
    infoBoxShift = {};
}

namespace {

constexpr int boxColumn = 31;
constexpr int valueColumn = 41;
// The last column inside the frame: values and the title stop here.
constexpr int innerRight = 79;
constexpr int valueRoom = innerRight - valueColumn + 1;
constexpr int pathRoom = 37;

const char* const frameRows[] = {
    "┌────────────────────────────────────────────────┐",
    "│ Volume:                                        │",
    "│ Path  :                                        │",
    "│ Size  :                                        │",
    "│ Date  :                                        │",
    "└────────────────────────────────────────────────┘",
    nullptr,
    "┌─┬ Comments: ───────────────────────────────┬───┐",
    "│░│                                          │░░░│",
    "│░│                                          │░░░│",
    "└─┴────────────────────┴─────────────────────┴───┘",
};

std::string wholeNumber(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
}

// The parent's location text split into the volume and the path shown. The
// volume is the entry's own, found by its name: a Linux name may hold colons.
void splitLocation(const CatalogNode* node, std::string& volume, std::string& path) {
    const CatalogNode* parent = node->parent;
    std::string location = parent && parent->comment ? *parent->comment : std::string();
    const CatalogNode* volumeNode = parent ? parent->parent : nullptr;
    if (volumeNode && isVolumeOf(volumeNode->name, location)) {
        volume = volumeNode->name.substr(0, volumeNode->name.size() - 1);
        path = location.substr(volumeNode->name.size());
    } else {
        volume.clear();
        path = location;
    }
}

// Row and column of the box on the standard screen, where it is now.
int rowAt(int row) { return row + infoBoxShift.rows; }
int columnAt(int column) { return column + infoBoxShift.columns; }

// A value from column 41, then blanks up to the frame.
void writeValueLine(int row, const std::string& text) {
    std::string shown = cutToCells(text, valueRoom);
    writeAt(rowAt(row), columnAt(valueColumn), windowColors(), shown);
    if (textCells(shown) == valueRoom) return;
    setBackground(settings.colors[windowBackground]);
    moveCursor(valueColumn + textCells(shown) - 1, row);  // the window starts at column 2, row 1
    clearToLineEnd();
}

std::string sizeText(const CatalogNode* node) {
    if (!(node->attr & attrDirectory)) return padLeft(wholeNumber(node->size), 8) + std::string(22, ' ');
    if (node->size == -1) return "    <DIR>                  ";
    return padLeft(wholeNumber(node->size), 8) + "     Free Space";
}

std::string dateText(const CatalogNode* node) {
    if (node->attr & attrDirectory) return std::string(26, ' ');
    unsigned packed = uint16_t(node->date);
    unsigned day = packed & 0x1F, month = (packed >> 5) & 0x0F, year = (packed >> 9) + 1980;
    return padLeft(std::to_string(month), 2) + "-" + padLeft(std::to_string(day), 2) + "-" + std::to_string(year);
}

}  // namespace

void setCommentWindow() { setWindow(columnAt(35), rowAt(11), columnAt(74), rowAt(12)); }

void showInfoFrame() {
    int row = 3;
    for (const char* text : frameRows) {
        if (text) writeAt(rowAt(row), columnAt(boxColumn), windowColors(), text);
        ++row;
    }
    infoBoxShown = true;
}

void hideInfoBox() {
    clearArea(columnAt(31), rowAt(3), columnAt(80), rowAt(13), screenBackground);
    infoBoxShown = false;
}

void toggleInfoBox() {
    if (infoBoxShown)
        hideInfoBox();
    else
        showInfoFrame();
}

void fillInfoBox(EntryList& list, int index) {
    if (index < 1 || index > list.count()) return;
    const CatalogNode* node = list.entry(index);
    int attr = windowColors();
    setForeground(settings.colors[windowText]);
    setBackground(settings.colors[windowBackground]);
    setWindow(columnAt(2), rowAt(1), columnAt(innerRight), std::min(rowAt(24), gridRows));

    // A blank, the name, and rule up to the frame's corner, which also wipes
    // a longer name shown before.
    std::string title = " " + node->name + "────────────";
    while (textCells(title) < innerRight - 34 + 1) title += "─";
    writeAt(rowAt(3), columnAt(34), attr, padToCells(title, innerRight - 34 + 1));

    std::string volume, path;
    splitLocation(node, volume, path);
    writeValueLine(4, volume);
    writeValueLine(5, cutToCells(path, pathRoom));
    writeAt(rowAt(6), columnAt(valueColumn), attr, textLeft(sizeText(node), valueRoom));
    writeAt(rowAt(7), columnAt(valueColumn), attr, dateText(node));

    setForeground(settings.colors[windowText]);
    setBackground(settings.colors[windowBackground]);
    setCommentWindow();
    clearWindow();
    if (node->comment) {
        // Cut between characters: a wide one that would straddle the lines
        // goes to the second.
        std::string first = cutToCells(*node->comment, 40);
        writeAt(rowAt(11), columnAt(35), keepAttributes, first);
        writeAt(rowAt(12), columnAt(35), keepAttributes,
                cutToCells(composedText(*node->comment).substr(first.size()), 40));
    }
    setWindow(1, 1, 80, 24);
}

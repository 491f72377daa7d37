// The one Settings record of the run. Start-up gives it its built-in values,
// the defaults file may replace them, and the settings screens change it in
// place; every other part only reads it.
#pragma once
#include <array>
#include <string>

enum ColorIndex : int {
    screenBackground = 0,
    screenText = 1,
    windowBackground = 2,
    windowText = 3,
    selectBackground = 4,
    selectText = 5,
    menuBackground = 6,
    menuText = 7,
    menuHighlights = 8,
};
constexpr int colorCount = 9;

using ColorSet = std::array<int, colorCount>;

struct PrintItem {
    char32_t selectedMark = U' ';  // "*" when selected
    int startCol = 0;
    int width = 0;
};

// Items 1-7 as indexed in the layout; index 0 is unused.
enum PrintItemIndex : int {
    printFilename = 1,
    printSize = 2,
    printDate = 3,
    printComments = 4,
    printVolume = 5,
    printPath = 6,
    printLinesPerPage = 7,
};
using PrintLayout = std::array<PrintItem, 8>;

// Masks 1-9; index 0 is unused.
using MaskList = std::array<std::string, 10>;

struct Settings {
    std::string defaultCatalog;
    ColorSet colors{};
    bool titleScreen = true;
    bool autoSort = false;
    bool archiveRead = true;
    bool includeActive = false;
    bool excludeActive = false;
    PrintLayout printLayout{};
    MaskList includeMasks;
    MaskList excludeMasks;
    std::string defaultsFile;
};

extern Settings settings;
// Display names of the colour entries, indexed like ColorSet.
extern const char* const colorNames[colorCount];

// The built-in values.
Settings builtInSettings();
// Gives settings the built-in values.
void resetSettings();

// Attributes built from the colour set (background x 16 + foreground).
int screenColors();
int windowColors();
int selectColors();
int colorPair(int backgroundIndex, int foregroundIndex);

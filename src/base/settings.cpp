#include "base/settings.h"

Settings settings = builtInSettings();

void resetSettings() { settings = builtInSettings(); }

const char* const colorNames[colorCount] = {
    "Screen background", "Screen text",     "Window background", "Window text",     "Select background",
    "Select text",       "Menu background", "Menu text",         "Menu highlights",
};

Settings builtInSettings() {
    Settings s;
    s.defaultCatalog = "CATALOG.CAT";
    s.colors = {0, 15, 1, 10, 7, 4, 3, 10, 14};
    s.titleScreen = true;
    s.autoSort = false;
    s.archiveRead = true;
    s.includeActive = false;
    s.excludeActive = false;
    s.printLayout[printFilename] = {U'*', 5, 14};
    s.printLayout[printSize] = {U'*', 20, 9};
    s.printLayout[printDate] = {U'*', 30, 9};
    s.printLayout[printComments] = {U'*', 40, 40};
    s.printLayout[printVolume] = {U' ', 0, 14};
    s.printLayout[printPath] = {U' ', 0, 65};
    s.printLayout[printLinesPerPage] = {U'*', 0, 60};
    const std::string blank(12, ' ');
    s.includeMasks = {"", "*.COM", "*.EXE", "*.TXT", "*.DOC", "*.ARC", blank, blank, blank, blank};
    for (int i = 1; i <= 9; ++i) s.excludeMasks[i] = blank;
    s.defaultsFile = "NELOX.DEF";
    return s;
}

int colorPair(int backgroundIndex, int foregroundIndex) {
    return settings.colors[backgroundIndex] * 16 + settings.colors[foregroundIndex];
}
int screenColors() { return colorPair(screenBackground, screenText); }
int windowColors() { return colorPair(windowBackground, windowText); }
int selectColors() { return colorPair(selectBackground, selectText); }

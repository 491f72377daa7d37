// The editor of the printed catalog's columns and page length.
#pragma once

// Runs until Esc, changing settings.printLayout in place.
void printLayoutEditor();
void drawPrintBox();
// Draws item's row (1-7) in currentAttr.
void drawPrintItem(int item);
// The letters of the selected columns in start-column order, on row 6.
void showPrintOrder();
// Asks for the item's start column (items 1-6) and width, then checks overlap.
void enterItemValues(int item);
// Reports (message and tones) when two selected columns overlap; changes nothing.
void checkOverlap();

struct HelpText;
// What F1 shows on this screen.
extern const HelpText printLayoutHelp;

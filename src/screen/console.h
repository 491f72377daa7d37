// The console layer (a text window, a text attribute and a cursor over the
// grid) and the screen primitives every screen is built from.
#pragma once
#include <string>
#include <string_view>

// The attribute the last screen code computed; showMemFree and menuLine leave
// it at the last attribute they used.
extern int currentAttr;
// Attribute used by clearWindow, clearToLineEnd and writeText.
extern int textAttr;

struct TextWindow {
    int left = 1, top = 1, right = 80, bottom = 25;
};
// The window moveCursor, clearWindow, clearToLineEnd and writeText are confined to.
extern TextWindow textWindow;

void setForeground(int color);
void setBackground(int color);
void setWindow(int left, int top, int right, int bottom);
// Column first, relative to the window.
void moveCursor(int column, int row);
void clearWindow();
void clearToLineEnd();
void writeText(std::string_view text);

void clearArea(int left, int top, int right, int bottom, int colorIndex);
void showMemFree();
void menuLine(int column, int row, std::string_view text);
// A menu row of the standard screen (23 or 24) on the grid: the same row
// from the bottom when the grid fills a larger terminal.
int menuRow(int standardRow);
// Rows 23 and 24 as menu lines (both blank by default), then the Esc hint
// (when hintColumn is given) on row 24 from hintColumn.
void menuRows(std::string_view row23 = {}, std::string_view row24 = {}, int hintColumn = 0, std::string_view hint = {});
// The same, row 23 last: the cursor waits right after the prompt.
void menuPrompt(std::string_view prompt, std::string_view row24 = {}, int hintColumn = 0, std::string_view hint = {});
void showMessage(std::string_view text);
inline constexpr std::string_view tooLittleMemoryText = "TOO LITTLE MEMORY FOR THIS OPERATION";
void tooLittleMemory();
// showMessage, then takes the key that closed it and puts the menu rows
// back: for screens where that key would act as a command (Enter would
// start the same work again, Esc would leave).
void acknowledgeMessage(std::string_view text);
void cursorOn();
void cursorOff();
// Reads keys, upper-cased, until one of answers comes; every other key is
// ignored, as Y/N questions do. Returns that key.
int readAnswer(std::string_view answers);

// Puts the console layer back to its start: window, attribute, cursor, and
// the screen as the observer of long work.
void resetConsole();

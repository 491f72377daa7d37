// Placeholder until the ncurses terminal lands: every call does nothing.
#include "platform/display.h"

bool terminalActive = false;

void showGrid() {}
void showGridIfDue() {}
bool startTerminal() { return false; }
void endTerminal() {}
void suspendTerminal() {}
void resumeTerminal() {}
void soundBell() {}

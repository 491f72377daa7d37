// Nelox from scripts: the command-line actions that answer without a
// terminal (find, list, export, duplicates, read), on the catalog code the
// screens use. Results go to standard output; each error is one line on
// standard error.
#pragma once

// Exit statuses of the actions.
constexpr int exitDone = 0;
constexpr int exitNothingFound = 1;
constexpr int exitUsage = 2;
constexpr int exitCatalog = 3;
constexpr int exitSource = 4;
constexpr int exitCatalogInUse = 5;

// Runs the action of commandLine.script; returns the exit status.
int runScriptAction();
// No progress shown and no medium failure kept.
void resetScriptMode();

// Nelox from scripts: the command-line actions that answer without a
// terminal (find, list, export, duplicates, read), on the catalog code the
// screens use. Results go to standard output; each error is one line on
// standard error.
#pragma once
#include <string>

// Exit statuses of the actions.
constexpr int exitDone = 0;
constexpr int exitNothingFound = 1;
constexpr int exitUsage = 2;
constexpr int exitCatalog = 3;
constexpr int exitSource = 4;
constexpr int exitCatalogInUse = 5;

// Runs the action of commandLine.script; returns the exit status.
int runScriptAction();
// The changes from scripts, run under the writer's lock (catalog_changes.cpp).
int setCommentLocked();
int deleteVolumeLocked();
// --import, under the writer's lock (import_action.cpp).
int importLocked();
// --mount: serves the catalog as a file system until it is unmounted
// (catalog_mount.cpp).
int mountCatalog();
// No progress shown and no medium failure kept.
void resetScriptMode();

// For the actions in other files: "nelox: what: why" on standard error,
// returning status; the catalog file loaded as the queries load it (0 or the
// status); the catalog saved atomically with ending signals held back (0 or
// the status).
int reportError(int status, const std::string& what, const std::string& why);
int loadScriptCatalog(bool missingIsEmpty);
int saveScriptCatalog();

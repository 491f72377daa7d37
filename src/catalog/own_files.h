// The program's own files, which nothing the user names may be written over
// with something else: the loaded catalog, the settings file and the rescue
// copies of unsaved changes. Every writer of a file the user names asks here
// first.
#pragma once
#include <string>

enum class OwnFile { none, catalog, settings, rescueCopy };

// Which own file path names, by any spelling or link (the catalog and the
// settings file also before they exist); none when it names none of them.
// A rescue copy is an existing file whose name ends in ".SAV".
OwnFile ownFileAt(const std::string& path);
// The refusal to write over it, as the message line shows it.
std::string ownFileRefusal(const std::string& path, OwnFile kind);
// True when a rescue copy is named that way (its name ends in ".SAV").
bool hasRescueName(const std::string& path);

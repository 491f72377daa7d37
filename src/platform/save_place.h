// Where an atomic save lands and the temporary file it is written to first.
// The temporary file is named after the file it replaces, so that a later
// save of the same file can find what a killed save left behind.
#pragma once
#include <string>

// The file a save replaces: the path given, or a symbolic link's target.
struct SavePlace {
    std::string finalPath;
    std::string directory;
    std::string tempPrefix;  // the temporary files' name before its random part
};

SavePlace findSavePlace(const std::string& path);
// The template mkostemp fills in.
std::string tempTemplate(const SavePlace& place);
// Removes temporary files of earlier saves of this place that nothing holds:
// a save in progress keeps its file locked.
void removeLeftoverTemporaries(const SavePlace& place);
// Locks a new temporary file for as long as it stays open.
void holdTemporary(int fd);

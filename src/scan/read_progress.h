// How far the reading of a volume has come, and whether the user stopped
// it: counted by the walk, told to the work observer.
#pragma once
#include <cstdint>
#include <vector>

#include "catalog/catalog_tree.h"

// Begins a reading; expectedBytes is what the medium holds (below zero when
// not known). Keys typed before this do not stop it.
void startReadProgress(double expectedBytes);
// The entries just made (directories, files, members); tells the observer
// at most a few times a second.
void countReadEntries(const std::vector<CatalogNode*>& made);
// Asks the observer, at most every 50 ms, whether the user stopped the
// reading; once stopped it stays stopped.
bool readStopWanted();
// The last figures shown again, so the screen ends with the true count.
void finishReadProgress();
void resetReadProgress();

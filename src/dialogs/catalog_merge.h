// A save over a catalog file that another program changed since this
// session loaded or saved it: merge it with this session's changes,
// overwrite it, or give up the save.
#pragma once

// Set by the browser while its lists hold nodes of the tree, which a merge
// would replace: its save then offers only to overwrite.
extern bool mergeHeldBack;
void resetCatalogMerge();

// True when the save may go on writing catalogFileName: the file is still
// the one loaded or saved, the user chose to overwrite it, or its content
// and this session's changes are merged into the tree now. False when the
// user gave up or the file could not be merged (said on the message line).
// Asks inside the save dialog at column c, row r, and puts it back.
bool settleChangedFile(int c, int r);

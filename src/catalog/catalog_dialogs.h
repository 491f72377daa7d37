// The load, save and unsaved-changes dialogs, each 46 x 7 from its corner.
#pragma once

void saveCatalogDialog(int column, int row);
void loadCatalogDialog(int column, int row);
// False when the user cancelled with Esc.
bool askSaveChanges(int column, int row);

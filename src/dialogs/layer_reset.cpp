#include "dialogs/layer_reset.h"

#include "dialogs/catalog_dialogs.h"
#include "dialogs/read_disks_screen.h"
#include "settings/settings_menu.h"

void resetDialogsLayer() {
    resetCatalogDialogs();
    resetReadDisksScreen();
    resetSettingsScreens();
}

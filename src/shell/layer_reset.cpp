#include "shell/layer_reset.h"

#include "base/layer_reset.h"
#include "browser/layer_reset.h"
#include "catalog/layer_reset.h"
#include "dialogs/layer_reset.h"
#include "platform/layer_reset.h"
#include "screen/layer_reset.h"
#include "shell/command_line.h"
#include "shell/script_mode.h"

void resetShellLayer() {
    resetCommandLine();
    resetScriptMode();
}

void resetAllLayers() {
    resetShellLayer();
    resetBrowserLayer();
    resetDialogsLayer();
    resetScreenLayer();
    resetCatalogLayer();
    resetPlatformLayer();
    resetBaseLayer();
}

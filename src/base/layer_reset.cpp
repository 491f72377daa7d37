#include "base/layer_reset.h"

#include "base/memory.h"
#include "base/settings.h"

void resetBaseLayer() {
    resetMemory();
    resetSettings();
}

#include "base/layer_reset.h"

#include "base/memory.h"
#include "base/settings.h"
#include "base/wildcard.h"

void resetBaseLayer() {
    resetMemory();
    resetSettings();
    matchPattern.clear();
}

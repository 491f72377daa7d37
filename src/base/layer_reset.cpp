#include "base/layer_reset.h"

#include "base/memory.h"
#include "base/settings.h"
#include "base/text_matching.h"

void resetBaseLayer() {
    resetMemory();
    resetSettings();
    resetTextMatching();
}

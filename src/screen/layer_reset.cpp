#include "screen/layer_reset.h"

#include "screen/console.h"
#include "screen/display.h"
#include "screen/grid.h"
#include "screen/help_box.h"
#include "screen/keyboard.h"
#include "screen/line_editor.h"

void resetScreenLayer() {
    resetKeyboard();
    resetHelp();
    resetLineEditor();
    resetDisplay();
    resetConsole();
    resetGrid();
}

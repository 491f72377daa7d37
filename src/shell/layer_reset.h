// The reset of all program state: one reset per layer.
#pragma once

// Puts the command line and the start-up screens back as a run starts.
void resetShellLayer();

// Puts every variable of every layer back as a run starts, top layer first so
// that what an upper layer holds goes back to the layers below before they
// are reset. Start-up and the test harness both call it; scripts/check_resets.py
// checks that it names every mutable variable.
void resetAllLayers();

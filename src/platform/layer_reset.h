// The reset of all state this layer owns.
#pragma once

// Puts the files, drives, printer, clock and terminal state back as a run
// starts. Not while the terminal runs: it forgets what the terminal shows.
void resetPlatformLayer();

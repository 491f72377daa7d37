// The reset of all state this layer owns.
#pragma once

// Puts the files, drives, clock and archive limits back as a run starts.
void resetPlatformLayer();

// The reset of all state the dialogs and settings folders own.
#pragma once

// Puts the catalog dialogs, the read-disks screen and the settings screens
// back as a run starts.
void resetDialogsLayer();

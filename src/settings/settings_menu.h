// The Set-defaults screen.
#pragma once

void settingsMenu();

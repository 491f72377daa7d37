// The browser's O key: runs the user's shell and brings the screen back.
#pragma once

void commandShell();

// The critical-error box for disk and device errors, and the start-up step
// that installs it with the exit handling.
#pragma once

void installErrorHandlers();

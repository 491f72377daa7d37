// The reset of all state the browser and errors folders own.
#pragma once

// Puts the browser screens and the error handling back as a run starts; the
// error handlers are removed.
void resetBrowserLayer();

// The reset of all state this layer owns.
#pragma once

// Puts the budget and the settings back as a run starts.
void resetBaseLayer();

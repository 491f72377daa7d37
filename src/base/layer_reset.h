// The reset of all state this layer owns.
#pragma once

// Puts the budget, the settings and the match pattern back as a run starts.
void resetBaseLayer();

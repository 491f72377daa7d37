// The reset of all state the catalog, scan and settings folders own.
#pragma once

// Frees the catalog and puts the catalog, scanning and settings screens back
// as a run starts; no catalog is loaded afterwards (catalogRoot is null).
void resetCatalogLayer();

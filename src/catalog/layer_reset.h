// The reset of all state the catalog and scan folders own.
#pragma once

// Frees the catalog and forgets what reading, saving and scanning left; no
// catalog is loaded afterwards (catalogRoot is null).
void resetCatalogLayer();

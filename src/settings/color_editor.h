// The colour sample and the colour editor of the Set-defaults screen.
#pragma once

// Draws the sample of the nine colours with its top-left corner at (row, column).
void colorPreview(int column, int row);
// Steps the colour entries through the palette until Esc; each step is stored
// in settings.colors at once.
void colorEditor();

struct HelpText;
// What F1 shows on this screen.
extern const HelpText colorsHelp;

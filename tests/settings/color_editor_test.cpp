#include "harness.h"

#include "base/settings.h"
#include "screen/console.h"
#include "screen/grid.h"
#include "settings/color_editor.h"
#include "settings/settings_menu.h"
#include "shell/main_menu.h"

namespace {

using ColorEditorTest = ProgramTest;

// Column of the pointer's corner under the swatch of a colour.
int cornerColumn(int value) { return 25 + 3 * value; }

TEST_F(ColorEditorTest, DrawsPaletteAndPointer) {
    // The keys run out while the editor waits, so its screen can be read.
    press(Right);
    EXPECT_TRUE(runsOutOfKeys(colorEditor));
    EXPECT_EQ(textAt(20, 24, 24), std::string(24, ' '));
    EXPECT_EQ(textAt(20, 48, 24), "████████████████████████");
    EXPECT_EQ(attrAt(20, 24) >> 4, 0);
    EXPECT_EQ(attrAt(20, 27) >> 4, 1);
    EXPECT_EQ(attrAt(20, 45) >> 4, 7);
    EXPECT_EQ(attrAt(20, 48), 8);
    EXPECT_EQ(attrAt(20, 71), 15);
    EXPECT_EQ(textAt(21, 1, 23), "Set: Screen background ");  // the pointer starts on column 24
    // The first entry is Screen background, 0; Right made it 1.
    EXPECT_EQ(settings.colors[screenBackground], 1);
    EXPECT_EQ(textAt(21, 24, 6), "────┘ ");
    EXPECT_EQ(textAt(21, cornerColumn(1), 1), "┘");
    EXPECT_EQ(textAt(23, 15, 34), "use arrows to select feature/color");
    EXPECT_EQ(textAt(24, 65, 13), "<ESC> to exit");
}

TEST_F(ColorEditorTest, ValuesAndEntriesWrapAround) {
    press(Down, Right, Esc);  // Screen text 15 -> 0
    colorEditor();
    EXPECT_EQ(settings.colors[screenText], 0);
    press(Left, Esc);  // Screen background 0 -> 15
    colorEditor();
    EXPECT_EQ(settings.colors[screenBackground], 15);
    press(Up);  // entry 0 -> entry 8
    EXPECT_TRUE(runsOutOfKeys(colorEditor));
    EXPECT_EQ(textAt(21, 1, 23), "Set: Menu highlights   ");
    EXPECT_EQ(textAt(21, cornerColumn(14), 1), "┘");
    resetProgramState();
    press(Up, Down, " ", Esc);  // entry 8 -> entry 0, Space steps up
    colorEditor();
    EXPECT_EQ(settings.colors[screenBackground], 1);
    EXPECT_EQ(settings.colors[menuHighlights], 14);
}

TEST_F(ColorEditorTest, LettersActAsArrowsOnlyInCapitals) {
    press("P", "M", "M", "K", Backspace, "m", "p", "H", "x", Esc);
    colorEditor();
    // Screen text: 15 +1 +1 -1 -1 = 15; "m" and "p" do nothing; "H" goes back.
    EXPECT_EQ(settings.colors[screenText], 15);
    EXPECT_EQ(settings.colors[screenBackground], 0);
    EXPECT_EQ(rowText(20), std::string(80, ' '));
    EXPECT_EQ(rowText(21), std::string(80, ' '));
}

TEST_F(ColorEditorTest, PreviewShowsEveryColourPair) {
    colorPreview(9, 7);
    EXPECT_EQ(textAt(7, 9, 28), "┌───── Screen Colors ──────┐");
    EXPECT_EQ(textAt(8, 9, 28), "│                          │");
    EXPECT_EQ(textAt(18, 9, 28), "└──────────────────────────┘");
    EXPECT_EQ(textAt(9, 12, 22), "┌────────────────────┐");
    EXPECT_EQ(textAt(11, 12, 22), "│    Window Items    │");
    EXPECT_EQ(textAt(15, 12, 22), "└────────────────────┘");
    EXPECT_EQ(textAt(13, 12, 22), "│   Selected Items   │");
    EXPECT_EQ(textAt(17, 9, 28), "│        Menu Items        │");
    EXPECT_EQ(attrAt(7, 9), 0x0F);
    EXPECT_EQ(attrAt(11, 12), 0x1A);
    EXPECT_EQ(attrAt(13, 13), 0x74);
    EXPECT_EQ(attrAt(13, 12), 0x1A);
    EXPECT_EQ(attrAt(17, 10), 0x3A);
    EXPECT_EQ(attrAt(17, 18), 0x3E);  // "M"
    EXPECT_EQ(attrAt(17, 23), 0x3E);  // "I"
    EXPECT_EQ(attrAt(17, 19), 0x3A);
}

TEST_F(ColorEditorTest, ChangedColourShowsOnTheNextDrawing) {
    // Menu background is entry 6: cyan (3) becomes red (4).
    press("C", Down, Down, Down, Down, Down, Down, Right, Esc, Esc);
    settingsMenu();
    EXPECT_EQ(settings.colors[menuBackground], 4);
    EXPECT_EQ(attrAt(23, 3), 0x4E);   // the Set-defaults menu, redrawn after the editor
    EXPECT_EQ(attrAt(17, 10), 0x4A);  // the sample's menu line
    // and the main menu, entered through S and drawn again afterwards
    resetProgramState();
    press("s", "C", Down, Down, Down, Down, Down, Down, Right, Esc, Esc, "x");
    EXPECT_FALSE(mainMenuPass());
    EXPECT_FALSE(mainMenuPass());
    EXPECT_EQ(textAt(23, 1, 12), "  View  Upda");
    EXPECT_EQ(attrAt(23, 3), 0x4E);
    EXPECT_EQ(attrAt(23, 4), 0x4A);
    EXPECT_EQ(attrAt(23, 80), 0x4A);
}

}  // namespace

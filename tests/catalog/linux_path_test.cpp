#include <gtest/gtest.h>

#include "catalog/linux_path.h"

namespace {

TEST(LinuxNameTest, PartsLinuxCannotHoldGetTheirStandIns) {
    struct Case {
        std::string part, shown;
    } cases[] = {
        {"IMG_0001.JPG", "IMG_0001.JPG"},
        {"AC/DC.MP3", "AC\u2215DC.MP3"},
        {std::string("a\0b", 3), "a\u2400b"},
        {".", ".\u2024"},
        {"..", "..\u2024"},
        {"...", "..."},
        {"", "\u2024"},
        {"back\\slash", "back\\slash"},  // Linux holds it; only catalog paths split on it
    };
    for (const Case& c : cases) EXPECT_EQ(linuxName(c.part), c.shown) << c.part;
}

TEST(LinuxNameTest, CatalogPathsSplitOnBackslashes) {
    std::string out = "VOL";
    appendLinuxParts(out, "\\DCIM\\a/b\\\\x");
    EXPECT_EQ(out, "VOL/DCIM/a\u2215b/x");
    out = "VOL";
    appendLinuxParts(out, "\\");
    EXPECT_EQ(out, "VOL");
}

}  // namespace

#include <gtest/gtest.h>

#include "base/text.h"
#include "errors/error_texts.h"

TEST(DosErrorTexts, EveryEntryIsFortyCharacters) {
    for (int code = 0; code < 90; ++code) EXPECT_EQ(textLength(dosErrorText(code)), 40) << code;
}

TEST(DosErrorTexts, BlanksBeforeTheText) {
    struct Case {
        int code;
        int blanks;
        std::string_view text;
    };
    const Case cases[] = {
        {0, 13, "No error occured"},
        {7, 5, "Memory control blocks destroyed"},
        {16, 3, "Attempt to remove current directory"},
        {19, 10, "Disk write protected"},
        {21, 10, "Disk drive not ready"},
        {29, 6, "Write error - Printer Error?"},
        {30, 15, "Read error"},
        {37, 16, "Reserved"},
        {49, 16, "Reserved"},
        {65, 13, "Access denied"},
        {72, 2, "Print or disk re-direction is paused"},
        {81, 16, "Reserved"},
        {89, 13, "Undefined Error"},
    };
    for (const Case& c : cases) {
        std::string expected = padRight(std::string(size_t(c.blanks), ' ') + std::string(c.text), 40);
        EXPECT_EQ(dosErrorText(c.code), expected) << c.code;
    }
}

TEST(DosErrorTexts, CodesBeyondTheTableAreUndefined) {
    for (int code : {89, 90, 255, 10000, -1}) EXPECT_EQ(dosErrorText(code), dosErrorText(89)) << code;
}

TEST(DosErrorTexts, ClassActionAndAreaTexts) {
    EXPECT_EQ(errorClassText(1), "Out of Resource");
    EXPECT_EQ(errorClassText(2), "Temporary situation");
    EXPECT_EQ(errorClassText(13), "Unknown Error");
    EXPECT_EQ(suggestedActionText(3), "User Action");
    EXPECT_EQ(suggestedActionText(7), "Retry");
    EXPECT_EQ(areaText(0), " dos communications area ");
    EXPECT_EQ(areaText(1), " disk directory area ");
    EXPECT_EQ(areaText(2), " files area ");
    for (int other : {0, 14, -1, 200}) EXPECT_EQ(errorClassText(other), "") << other;
    for (int other : {0, 8, -1}) EXPECT_EQ(suggestedActionText(other), "") << other;
    for (int other : {3, 4, -1}) EXPECT_EQ(areaText(other), "") << other;
}

TEST(FatalErrorTexts, KnownAndUnknownCodes) {
    EXPECT_EQ(fatalErrorText(2), "File not found");
    EXPECT_EQ(fatalErrorText(17), "Cannot rename across drives");
    EXPECT_EQ(fatalErrorText(101), "Disk write error - Disk Full ?");
    EXPECT_EQ(fatalErrorText(153), "Unkown command");
    EXPECT_EQ(fatalErrorText(200), "Division by zero");
    EXPECT_EQ(fatalErrorText(203), "Heap overflow");
    EXPECT_EQ(fatalErrorText(204), "Invalid pointer operation");
    EXPECT_EQ(fatalErrorText(207), "Invalid floating point operation");
    for (int other : {0, 1, 7, 99, 107, 163, 208, 255}) EXPECT_EQ(fatalErrorText(other), "Unknown Error # ") << other;
}

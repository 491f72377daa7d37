// Feeds arbitrary bytes to readDefaults as a defaults file. Whatever it
// holds, the settings read must be usable (colours in the palette, columns
// and widths a byte, texts valid UTF-8 of their lengths), and writing them
// and reading that file back must give the same settings.
#include <fcntl.h>
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/memory.h"
#include "base/settings.h"
#include "base/text.h"
#include "catalog/defaults_file.h"
#include "fuzz_support.h"

namespace {

std::string scratch;

bool isText(const std::string& text, int maxLength) {
    return isValidUtf8(text) && textLength(text) <= maxLength && text.find('\0') == std::string::npos;
}

bool sameSettings(const Settings& a, const Settings& b) {
    for (int i = 1; i <= 7; ++i) {
        const PrintItem &p = a.printLayout[i], &q = b.printLayout[i];
        if (p.selectedMark != q.selectedMark || p.startCol != q.startCol || p.width != q.width) return false;
    }
    return a.defaultCatalog == b.defaultCatalog && a.colors == b.colors && a.titleScreen == b.titleScreen &&
           a.autoSort == b.autoSort && a.archiveRead == b.archiveRead && a.includeActive == b.includeActive &&
           a.excludeActive == b.excludeActive && a.includeMasks == b.includeMasks && a.excludeMasks == b.excludeMasks &&
           a.defaultsFile == b.defaultsFile;
}

void checkUsable(const Settings& s) {
    // The catalog name is a whole line (a path may be long), up to 64 KiB.
    require(isText(s.defaultCatalog, 1 << 16), "the catalog name is a text of one line");
    for (int color : s.colors) require(color >= 0 && color <= 15, "colours are in the palette");
    for (int i = 1; i <= 7; ++i) {
        const PrintItem& p = s.printLayout[i];
        require(p.startCol >= 0 && p.startCol <= 255 && p.width >= 0 && p.width <= 255, "columns are a byte");
        require(p.selectedMark != U'\n' && p.selectedMark != U'\0' && p.selectedMark <= 0x10FFFF,
                "a mark is one character of its line");
    }
    for (int i = 1; i <= 9; ++i)
        require(isText(s.includeMasks[i], 12) && isText(s.excludeMasks[i], 12), "masks are texts of 12 characters");
    require(s.defaultsFile == "NELOX.DEF", "reading keeps the name of the active file");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    scratch = makeScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int freeFd = lowestFreeDescriptor();
    const int64_t charged = memoryInUse;
    resetSettings();
    writeBytes(scratch + "/IN.DEF", data, size);
    readDefaults(scratch + "/IN.DEF");
    checkUsable(settings);
    const Settings read = settings;
    (void)writeDefaults(scratch + "/OUT.DEF");
    resetSettings();
    readDefaults(scratch + "/OUT.DEF");
    require(sameSettings(settings, read), "written settings read back unchanged");
    require(memoryInUse == charged, "reading charges no memory");
    require(lowestFreeDescriptor() == freeFd, "no descriptor is left open");
    return 0;
}

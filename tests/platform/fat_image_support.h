// Images made with the real FAT tools (mkfs.fat and mtools), what those
// tools report about them, and a recursive reading of an image with the
// reader under test.
#pragma once
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "harness.h"
#include "platform/fat_image.h"

// Runs a program (no shell) with MTOOLS_SKIP_CHECK=1; its standard output,
// and in *status its exit status.
std::string runTool(const std::vector<std::string>& argv, int* status = nullptr);
// Runs a tool and fails the test when it does not exit with 0.
std::string runToolOk(const std::vector<std::string>& argv);
bool fatToolsInstalled();

// What one catalogued entry holds, keyed by its path below the root
// ("SUB/INNER.DAT").
struct SeenEntry {
    uint8_t attr = 0;  // directory, read-only, hidden, system, archive bits
    int64_t size = 0;  // -1 for a directory
    uint16_t date = 0;
    bool operator==(const SeenEntry&) const = default;
};
std::ostream& operator<<(std::ostream& out, const SeenEntry& e);
using SeenTree = std::map<std::string, SeenEntry>;

// The tree as `mdir -/ -a` and `mattrib -/` report it (every entry, system
// files included; directory sizes -1).
SeenTree mtoolsTree(const std::string& image);
// The tree as the reader gives it, descending into every directory.
SeenTree readerTree(FatImage& image, bool dosSearch);
// Free bytes as mdir reports them.
uint64_t mtoolsFreeBytes(const std::string& image);
// The label as `mlabel -s` reports it ("" for none).
std::string mtoolsLabel(const std::string& image);
// The boot sector's label field as minfo reports it.
std::string minfoBootLabel(const std::string& image);

// Writes the bytes of a file (fileBytes reads them).
void putFileBytes(const std::string& path, const std::string& bytes);
// Patches bytes of a file at an offset.
void patchFile(const std::string& path, uint64_t offset, const std::string& bytes);

// Test fixture: a temporary directory and helpers to build images in it.
class FatImageTest : public ProgramTest {
protected:
    void SetUp() override;
    // mkfs.fat -C image of sizeKiB; an empty label means none.
    std::string makeImage(const std::string& name, int sizeKiB, const std::string& label,
                          const std::vector<std::string>& extra = {});
    // A file of the given content on the host, copied into the image at target.
    void copyIn(const std::string& image, const std::string& target, const std::string& content);
    void makeDir(const std::string& image, const std::string& target);
};

// Raw layout figures of an image read straight from its boot sector.
struct RawLayout {
    uint64_t fatOffset = 0, fatBytes = 0, rootOffset = 0, dataOffset = 0;
    uint32_t clusterBytes = 0, fatCount = 0;
};
RawLayout rawLayout(const std::string& image);
// The FAT entry of cluster in every copy of the FAT set to value.
void setFatEntry(const std::string& image, FatType type, uint32_t cluster, uint32_t value);
// File offset of the entry with this 8.3 name (11 bytes, blank padded) in the
// directory stored at dirOffset; 0 when not found.
uint64_t findRawEntry(const std::string& image, uint64_t dirOffset, const std::string& name11);

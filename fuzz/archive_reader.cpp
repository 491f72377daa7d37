// Feeds arbitrary bytes to the disk reader as the one archive X.ARC of a
// directory, read as a volume through the volume layer. The members and the
// corrupted mark must be what a plain walk of the header chain finds, a read
// that runs out of memory must fail cleanly, and every byte charged and every
// descriptor opened must be given back.
#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "base/memory.h"
#include "base/settings.h"
#include "base/text.h"
#include "catalog/catalog_tree.h"
#include "fuzz_support.h"
#include "reader_fuzz_support.h"
#include "scan/archive_reader.h"
#include "scan/directory_walk.h"

namespace {

std::string scratch;

using Member = std::tuple<std::string, int64_t, int>;

struct Expected {
    std::vector<Member> members;
    bool corrupted = false;
};

uint32_t little32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The header chain walked over the bytes in memory.
Expected walkChain(const uint8_t* data, size_t size) {
    Expected out;
    uint64_t offset = 0;
    for (;;) {
        if (offset >= size) {  // beyond the end, or at it with nothing to read
            out.corrupted = true;
            return out;
        }
        const uint8_t* h = data + offset;
        if (h[0] != 0x1A) {
            out.corrupted = true;
            return out;
        }
        if (offset + 1 >= size) {
            out.corrupted = true;
            return out;
        }
        if (h[1] == 0) return out;
        if (offset + arcHeaderBytes > size) {
            out.corrupted = true;
            return out;
        }
        std::string raw;
        for (int i = 2; i < 15 && h[i] != 0 && raw.size() < 12; ++i) raw += char(h[i]);
        int date = int16_t(uint16_t(h[19] | h[20] << 8));
        out.members.emplace_back(decodeFileName(raw), int64_t(int32_t(little32(h + 25))), date);
        offset += uint64_t(little32(h + 15)) + arcHeaderBytes;
    }
}

void writeArchive(const uint8_t* data, size_t size) { writeBytes(scratch + "/disk/X.ARC", data, size); }

CatalogNode* nodeWithComment(CatalogNode* volume, const std::string& comment) {
    for (CatalogNode* c = volume->firstChild; c; c = c->next)
        if (c->comment && *c->comment == comment) return c;
    return nullptr;
}

// Reads the disk; the volume node, or none when the read failed.
CatalogNode* readDisk() {
    CatalogNode* volume = newNode();
    pathSource = true;
    bool ok = readVolume(volume, scratch + "/disk") == VolumeRead::read;
    closeScanVolume();
    if (!ok) {
        freeDetachedSubtree(volume);
        return nullptr;
    }
    return volume;
}

void checkWholeRead(const Expected& expected) {
    CatalogNode* volume = readDisk();
    require(volume != nullptr, "a disk with room to spare is read");
    CatalogNode* directory = nodeWithComment(volume, "");
    CatalogNode* archive = nodeWithComment(volume, "\\X.ARC");
    require(directory && archive, "the directory and the archive have their nodes");
    CatalogNode* entry = findChild("X.ARC", directory);
    require(entry != nullptr, "the archive has its file entry");
    bool marked = entry->comment && *entry->comment == corruptedArchiveText;
    require(marked == expected.corrupted, "the corrupted mark follows the header chain");

    std::vector<Member> seen;
    for (CatalogNode* m = archive->firstChild; m; m = m->next) {
        require(m->parent == archive && !m->firstChild && m->attr == 0 && !m->comment, "members are plain entries");
        require(!m->next || compareNames(m->name, m->next->name) <= 0, "members are in name order");
        seen.emplace_back(m->name, int64_t(m->size), m->date);
    }
    std::vector<Member> wanted = expected.members;
    std::sort(seen.begin(), seen.end());
    std::sort(wanted.begin(), wanted.end());
    require(seen == wanted, "the members are those of the header chain");
    freeDetachedSubtree(volume);
}

// With room for only a few members the read is refused, or succeeds with
// some of the members.
void checkShortOfMemory(const Expected& expected, int64_t empty) {
    int64_t saved = memoryBudget;
    memoryBudget = empty + scanReserve + 3 * nodeBytes + 3 * commentBytes + 7 * nodeBytes;
    CatalogNode* volume = readDisk();
    memoryBudget = saved;
    if (!volume) return;
    CatalogNode* archive = nodeWithComment(volume, "\\X.ARC");
    size_t count = 0;
    for (CatalogNode* m = archive ? archive->firstChild : nullptr; m; m = m->next) ++count;
    require(count <= expected.members.size(), "a short read has no more members than the chain");
    freeDetachedSubtree(volume);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    scratch = makeScratchDirectory();
    std::filesystem::create_directory(scratch + "/disk");
    prepareVolumeReading(4 << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int64_t empty = memoryInUse;
    const int freeFd = lowestFreeDescriptor();
    writeArchive(data, size);
    Expected expected = walkChain(data, size);
    checkWholeRead(expected);
    require(memoryInUse == empty, "freeing the volume gives back every byte");
    checkShortOfMemory(expected, empty);
    require(memoryInUse == empty, "freeing a short volume gives back every byte");
    require(lowestFreeDescriptor() == freeFd, "no descriptor is left open");
    return 0;
}

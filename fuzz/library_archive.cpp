// Feeds arbitrary bytes to the libarchive glue twice: as the one archive
// X.ZIP of a directory (the member list), and as a disc image read as a
// volume. Checked: the archive gets its node and at most one mark, members
// are files with showable names, sizes and dates a DOS entry can hold, an
// encrypted list has no members, a read short of memory fails cleanly, and
// every byte charged and every descriptor opened is given back.
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/memory.h"
#include "base/settings.h"
#include "base/text.h"
#include "catalog/catalog_tree.h"
#include "fuzz_support.h"
#include "platform/archive_stream.h"
#include "reader_fuzz_support.h"
#include "scan/archive_members.h"
#include "scan/archive_reader.h"
#include "scan/directory_walk.h"

namespace {

std::string scratch;

bool isShowableName(const std::string& name) {
    if (name.empty() || !isValidUtf8(name)) return false;
    for (char32_t c : toCodePoints(name))
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

bool isDosDate(int16_t packed) {
    int date = uint16_t(packed), month = (date >> 5) & 15, day = date & 31;
    return month >= 1 && month <= 12 && day >= 1;
}

CatalogNode* nodeWithComment(CatalogNode* volume, const std::string& comment) {
    for (CatalogNode* c = volume->firstChild; c; c = c->next)
        if (c->comment && *c->comment == comment) return c;
    return nullptr;
}

CatalogNode* readSource(const std::string& source) {
    CatalogNode* volume = newNode();
    pathSource = true;
    bool ok = readVolume(volume, source) == VolumeRead::read;
    closeScanVolume();
    if (!ok) {
        freeDetachedSubtree(volume);
        return nullptr;
    }
    return volume;
}

void checkEntries(const CatalogNode* parent) {
    for (const CatalogNode* e = parent->firstChild; e; e = e->next) {
        require(isShowableName(e->name), "entry names are showable");
        require(e->size >= -1 && isDosDate(e->date), "sizes and dates are a DOS entry's");
        require(!e->next || compareNames(e->name, e->next->name) <= 0, "entries are in name order");
    }
}

void checkMemberList() {
    CatalogNode* volume = readSource(scratch + "/disk");
    require(volume != nullptr, "a disk with room to spare is read");
    CatalogNode* archive = nodeWithComment(volume, "\\X.ZIP");
    CatalogNode* entry = findChild("X.ZIP", nodeWithComment(volume, ""));
    require(archive && entry, "the archive has its node and its file entry");
    bool encrypted = entry->comment && *entry->comment == encryptedArchiveText;
    require(!entry->comment || encrypted || *entry->comment == corruptedArchiveText, "the mark is one of two");
    require(!encrypted || !archive->firstChild, "an encrypted list has no members");
    checkEntries(archive);
    for (CatalogNode* m = archive->firstChild; m; m = m->next)
        require((m->attr & ~attrReadOnly) == attrArchive && !m->firstChild && m->size >= 0, "members are files");
    freeDetachedSubtree(volume);
}

void checkShortOfMemory(int64_t empty) {
    int64_t saved = memoryBudget;
    memoryBudget = empty + scanReserve + 3 * nodeBytes + 3 * commentBytes + 5 * nodeBytes;
    CatalogNode* volume = readSource(scratch + "/disk");
    memoryBudget = saved;
    if (volume) freeDetachedSubtree(volume);
}

void checkDiscImage() {
    CatalogNode* volume = readSource(scratch + "/image.iso");
    if (!volume) return;
    require(volume->size == 0, "a disc has no free space");
    for (CatalogNode* d = volume->firstChild; d; d = d->next) {
        require(d->comment != nullptr && d->name.empty(), "directories and archives have location texts");
        checkEntries(d);
    }
    freeDetachedSubtree(volume);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    scratch = makeScratchDirectory();
    std::filesystem::create_directory(scratch + "/disk");
    prepareVolumeReading(4 << 20);
    unpackAllowance = 8 << 20;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int64_t empty = memoryInUse;
    const int freeFd = lowestFreeDescriptor();
    writeBytes(scratch + "/disk/X.ZIP", data, size);
    writeBytes(scratch + "/image.iso", data, size);
    checkMemberList();
    require(memoryInUse == empty, "freeing the volume gives back every byte");
    checkShortOfMemory(empty);
    require(memoryInUse == empty, "freeing a short volume gives back every byte");
    checkDiscImage();
    require(memoryInUse == empty, "freeing a disc volume gives back every byte");
    require(lowestFreeDescriptor() == freeFd, "no descriptor is left open");
    return 0;
}

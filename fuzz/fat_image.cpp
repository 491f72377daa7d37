// Feeds arbitrary bytes to the image reader as a disk image file. An image
// it accepts is read with the reader's own calls (label, free space, every
// directory, the bytes of its files), then scanned into a volume node as the
// disk reader does, then labelled. Checked: what is listed and read stays
// within the image and matches its bytes, no directory cluster is read
// twice, a label write changes nothing but the label, and every byte charged
// and every descriptor opened is given back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "base/memory.h"
#include "base/settings.h"
#include "base/text.h"
#include "catalog/catalog_tree.h"
#include "fuzz_support.h"
#include "platform/fat_image.h"
#include "platform/fat_label.h"
#include "reader_fuzz_support.h"
#include "scan/directory_walk.h"

namespace {

std::string scratch, imagePath;
const uint8_t* input = nullptr;
size_t inputSize = 0;

void writeImage() { writeBytes(imagePath, input, inputSize); }

// Valid UTF-8 without control characters or path separators.
bool isShowableName(const std::string& name) {
    if (!isValidUtf8(name)) return false;
    for (char32_t c : toCodePoints(name))
        if (c < 0x20 || c == 0x7F || c == '/') return false;
    return true;
}

void checkLayout(const FatImage& image) {
    require(image.imageBytes == inputSize, "the image length is the file's");
    require(image.clusterBytes >= 512 && image.clusterBytes <= 65536 &&
                (image.clusterBytes & (image.clusterBytes - 1)) == 0,
            "the cluster size is a power of two of 512 to 64 KiB");
    require(image.clusterCount >= 1, "a volume has a cluster");
    require(image.fat.size() <= image.imageBytes, "the FAT was read from the image");
    require(image.directoryRead.size() == size_t(image.clusterCount) + 2, "one read mark per cluster");
    require(image.type == FatType::fat32 || image.rootEntries > 0, "a fixed root has entries");
}

void checkLabelAndFreeSpace(FatImage& image) {
    std::string label = fatVolumeLabel(image);
    require(isShowableName(label) && textLength(label) <= 11, "the label is a showable text of 11 characters");
    require(label.empty() || label.back() != ' ', "the label has no trailing blank");
    require(fatFreeBytes(image) <= uint64_t(image.clusterCount) * image.clusterBytes, "free space fits the volume");
}

// The file's bytes as its clusters hold them in the image, cut where the
// file or the image ends.
std::string expectedFileBytes(const FatImage& image, const FatFile& file, size_t limit) {
    std::string out;
    for (size_t i = 0; i < file.clusters.size() && out.size() < limit; ++i) {
        uint64_t at = image.dataOffset + uint64_t(file.clusters[i] - 2) * image.clusterBytes;
        uint64_t take = std::min<uint64_t>(image.clusterBytes, limit - out.size());
        if (at >= inputSize) break;
        uint64_t have = std::min<uint64_t>(take, inputSize - at);
        out.append(reinterpret_cast<const char*>(input + at), size_t(have));
        if (have < take) break;
    }
    return out;
}

void checkFile(FatImage& image, const FatEntry& entry, size_t& budget) {
    FatFile file;
    if (!openFatFile(image, entry, file)) return;
    uint64_t clustersNeeded = (uint64_t(entry.size) + image.clusterBytes - 1) / image.clusterBytes;
    require(file.clusters.size() <= clustersNeeded, "a chain is no longer than its file");
    for (uint32_t c : file.clusters) require(c >= 2 && c - 2 < image.clusterCount, "a chain stays on the volume");
    size_t limit = size_t(std::min<uint64_t>({entry.size, budget, 64 * 1024}));
    budget -= limit;
    std::string whole(limit, '\0');
    ssize_t n = readFatFile(file, 0, whole.data(), limit);
    require(n >= 0 && size_t(n) <= limit, "a read gives no more than asked");
    whole.resize(size_t(n));
    require(whole == expectedFileBytes(image, file, limit), "a file reads as its clusters hold it");
    // The same bytes read from an offset inside a cluster.
    if (n > 1) {
        size_t from = size_t(n) / 2 + 1;
        std::string rest(size_t(n) - from, '\0');
        ssize_t m = readFatFile(file, from, rest.data(), rest.size());
        require(m == ssize_t(rest.size()) && rest == whole.substr(from), "a read from an offset agrees");
    }
    char byte;
    require(readFatFile(file, entry.size, &byte, 1) == 0, "nothing is read at the end of a file");
}

// Every directory once, breadth first. No directory cluster is read twice,
// so the entries found cannot outnumber the slots the volume has.
void walkImage(FatImage& image) {
    uint64_t slots = uint64_t(image.rootEntries) + uint64_t(image.clusterCount) * image.clusterBytes / 32;
    uint64_t found = 0;
    size_t readBudget = 256 * 1024;
    std::deque<uint32_t> pending{fatRootDirectory};
    while (!pending.empty()) {
        uint32_t cluster = pending.front();
        pending.pop_front();
        std::vector<FatEntry> entries, again;
        if (!listFatDirectory(image, cluster, entries, false)) continue;
        require(!listFatDirectory(image, cluster, again, false) && again.empty(), "a directory is read once");
        found += entries.size();
        require(found <= slots, "no more entries than directory slots");
        for (const FatEntry& entry : entries) {
            require(isShowableName(entry.name), "names are showable");  // blanks in the image give ""
            require(textLength(entry.dosName) <= 12 && isShowableName(entry.dosName), "DOS names are 8.3");
            require(!(entry.attr & 0x08), "the label is not an entry");
            if (entry.attr & 0x10)
                pending.push_back(entry.firstCluster);
            else
                checkFile(image, entry, readBudget);
        }
    }
}

// The image scanned as the disk reader does it, archives included.
void scanImage() {
    int64_t empty = memoryInUse;
    CatalogNode* volume = newNode();
    pathSource = true;
    bool ok = readVolume(volume, imagePath) == VolumeRead::read;
    closeScanVolume();
    require(ok, "an image that opens is scanned");
    freeDetachedSubtree(volume);
    require(memoryInUse == empty, "freeing the volume gives back every byte");
}

// A new label changes the label and nothing the layout is read from.
void checkLabelWrite(const FatImage& before) {
    if (!writeFatLabel(imagePath, "FUZZ LABEL")) return;
    struct stat st;
    require(::stat(imagePath.c_str(), &st) == 0 && uint64_t(st.st_size) == inputSize,
            "a label write does not change the image length");
    FatImage after;
    require(openFatImage(after, imagePath), "a labelled image still opens");
    require(after.clusterCount == before.clusterCount && after.dataOffset == before.dataOffset &&
                after.fat == before.fat && after.type == before.type,
            "a label write leaves the layout and the FAT");
    require(fatVolumeLabel(after) == "FUZZ LABEL", "the written label reads back");
    closeFatImage(after);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    scratch = makeScratchDirectory();
    imagePath = scratch + "/disk.img";
    prepareVolumeReading(16 << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    input = data;
    inputSize = size;
    const int freeFd = lowestFreeDescriptor();
    writeImage();
    FatImage image;
    if (!openFatImage(image, imagePath)) {
        require(image.fd < 0, "a refused image is closed");
    } else {
        checkLayout(image);
        checkLabelAndFreeSpace(image);
        walkImage(image);
        scanImage();
        checkLabelWrite(image);
        closeFatImage(image);
    }
    require(lowestFreeDescriptor() == freeFd, "no descriptor is left open");
    return 0;
}

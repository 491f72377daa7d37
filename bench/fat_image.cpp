// Reads disk images: a 1.44 MB diskette image made with mkfs.fat and mcopy,
// and a sparse 2 GB FAT32 image holding 100,000 files in 100 directories
// (mkfs.fat makes it; the directories and the FAT are written here, which is
// far faster than mcopy). Each is read by the image reader alone and by the
// whole disk scan (readVolume), warm cache, best of several runs.
//
//   bench_fat_image [WORKDIR]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/memory.h"
#include "base/settings.h"
#include "bench_support.h"
#include "catalog/catalog_tree.h"
#include "platform/archive_worker.h"
#include "platform/fat_image.h"
#include "scan/directory_walk.h"

namespace {

constexpr int bigDirectories = 100;
constexpr int filesPerDirectory = 1000;

// The tools' exit status; what they print is of no use here.
int run(std::vector<std::string> args) { return runProgram(std::move(args), true).status; }

void makeDiskette(const std::string& dir, const std::string& image) {
    run({"mkfs.fat", "-C", "-n", "BENCH", image, "1440"});
    std::vector<std::string> copy = {"mcopy", "-s", "-i", image};
    std::string host = dir + "/host";
    mkdir(host.c_str(), 0755);
    for (int d = 0; d < 8; ++d) {
        std::string sub = host + "/Directory " + std::to_string(d);
        mkdir(sub.c_str(), 0755);
        for (int f = 0; f < 25; ++f) {
            std::string name = sub + "/file number " + std::to_string(f) + ".txt";
            int fd = open(name.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
            std::string content(size_t(f * 211), 'x');
            if (write(fd, content.data(), content.size()) < 0) perror("write");
            close(fd);
        }
        copy.push_back(sub);
    }
    copy.push_back("::");
    run(copy);
    run({"rm", "-r", host});
}

// --- writing a big FAT32 image straight into its structures ---------------

struct Layout {
    uint32_t sector, clusterBytes, reserved, fats, fatSectors, rootCluster;
    uint64_t dataOffset;
};

Layout layoutOf(int fd) {
    uint8_t b[512];
    if (pread(fd, b, 512, 0) != 512) std::exit(1);
    auto u16 = [&](int at) { return uint32_t(b[at] | (b[at + 1] << 8)); };
    auto u32 = [&](int at) { return u16(at) | (u16(at + 2) << 16); };
    Layout l;
    l.sector = u16(11);
    l.clusterBytes = b[13] * l.sector;
    l.reserved = u16(14);
    l.fats = b[16];
    l.fatSectors = u32(36);
    l.rootCluster = u32(44);
    l.dataOffset = (uint64_t(l.reserved) + uint64_t(l.fats) * l.fatSectors) * l.sector;
    return l;
}

void put16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }
void put32(uint8_t* p, uint32_t v) { put16(p, v & 0xFFFF), put16(p + 2, v >> 16); }

uint8_t checksum(const uint8_t* name) {
    uint8_t sum = 0;
    for (int i = 0; i < 11; ++i) sum = uint8_t(((sum & 1) << 7) + (sum >> 1) + name[i]);
    return sum;
}

// Appends the long-name entries (ASCII names only) and the short entry.
void addEntry(std::vector<uint8_t>& dir, const std::string& longName, const char* shortName, uint8_t attr,
              uint32_t cluster, uint32_t size) {
    uint8_t entry[32] = {};
    std::memcpy(entry, shortName, 11);
    int pieces = int(longName.size() + 12) / 13;
    for (int p = pieces; p >= 1; --p) {
        uint8_t lfn[32];
        std::memset(lfn, 0xFF, 32);
        lfn[0] = uint8_t(p | (p == pieces ? 0x40 : 0));
        lfn[11] = 0x0F, lfn[12] = 0, lfn[13] = checksum(entry), lfn[26] = lfn[27] = 0;
        static const int offsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
        for (int i = 0; i < 13; ++i) {
            size_t at = size_t(p - 1) * 13 + size_t(i);
            if (at < longName.size())
                put16(lfn + offsets[i], uint8_t(longName[at]));
            else if (at == longName.size())
                put16(lfn + offsets[i], 0);
        }
        dir.insert(dir.end(), lfn, lfn + 32);
    }
    entry[11] = attr;
    put16(entry + 24, (45 << 9) | (6 << 5) | 1);  // 1 June 2025
    put16(entry + 20, cluster >> 16);
    put16(entry + 26, cluster & 0xFFFF);
    put32(entry + 28, size);
    dir.insert(dir.end(), entry, entry + 32);
}

struct BigWriter {
    int fd;
    Layout l;
    std::vector<uint32_t> fat;
    uint32_t nextFree;

    // Writes bytes as a new chain of clusters; its first cluster.
    uint32_t writeChain(std::vector<uint8_t> bytes, uint32_t first = 0) {
        bytes.resize((bytes.size() + l.clusterBytes - 1) / l.clusterBytes * l.clusterBytes);
        uint32_t count = uint32_t(bytes.size() / l.clusterBytes);
        uint32_t start = nextFree;
        nextFree += count;
        if (first) {  // the root keeps its first cluster and continues in new ones
            if (pwrite(fd, bytes.data(), l.clusterBytes, off_t(l.dataOffset + uint64_t(first - 2) * l.clusterBytes)) <
                0)
                perror("pwrite");
            fat[first] = count > 1 ? start : 0x0FFFFFFF;
            bytes.erase(bytes.begin(), bytes.begin() + l.clusterBytes);
            --count;
            nextFree = start + count;
        }
        for (uint32_t i = 0; i < count; ++i) fat[start + i] = i + 1 < count ? start + i + 1 : 0x0FFFFFFF;
        if (!bytes.empty() &&
            pwrite(fd, bytes.data(), bytes.size(), off_t(l.dataOffset + uint64_t(start - 2) * l.clusterBytes)) < 0)
            perror("pwrite");
        return first ? first : start;
    }
};

void makeBigImage(const std::string& image) {
    unlink(image.c_str());
    run({"mkfs.fat", "-C", "-F", "32", "-n", "BIGDISK", image, "2097152"});
    int fd = open(image.c_str(), O_RDWR);
    BigWriter w{fd, layoutOf(fd), {}, 3};
    w.fat.resize(size_t(w.l.fatSectors) * w.l.sector / 4);
    if (pread(fd, w.fat.data(), w.fat.size() * 4, off_t(uint64_t(w.l.reserved) * w.l.sector)) < 0) perror("pread");
    std::vector<uint8_t> root;
    uint8_t label[32] = {};
    std::memcpy(label, "BIGDISK    ", 11);
    label[11] = 0x08;
    root.insert(root.end(), label, label + 32);
    char shortName[12];
    for (int d = 0; d < bigDirectories; ++d) {
        std::vector<uint8_t> dir;
        addEntry(dir, "", ".          ", 0x10, 0, 0);
        addEntry(dir, "", "..         ", 0x10, 0, 0);
        for (int f = 0; f < filesPerDirectory; ++f) {
            uint32_t cluster = w.nextFree++;
            w.fat[cluster] = 0x0FFFFFFF;
            std::snprintf(shortName, sizeof shortName, "F%07dDAT", f);
            std::string longName = f % 2 ? "" : "file number " + std::to_string(f) + ".data";
            addEntry(dir, longName, shortName, 0x20, cluster, uint32_t(100 + f));
        }
        put16(dir.data() + 20, w.nextFree >> 16);  // "." is the chain about to be written
        put16(dir.data() + 26, w.nextFree & 0xFFFF);
        uint32_t first = w.writeChain(dir);
        std::snprintf(shortName, sizeof shortName, "DIR%05d   ", d);
        addEntry(root, "Directory " + std::to_string(d), shortName, 0x10, first, 0);
    }
    w.writeChain(root, w.l.rootCluster);
    for (uint32_t copy = 0; copy < w.l.fats; ++copy)
        if (pwrite(fd, w.fat.data(), w.fat.size() * 4,
                   off_t((uint64_t(w.l.reserved) + uint64_t(copy) * w.l.fatSectors) * w.l.sector)) < 0)
            perror("pwrite");
    // The free count kept in FSInfo is now stale: mark it unknown.
    uint32_t unknown = 0xFFFFFFFF;
    if (pwrite(fd, &unknown, 4, 512 + 488) < 0) perror("pwrite");
    close(fd);
}

// --- reading ----------------------------------------------------------------

long walk(FatImage& image, uint32_t cluster) {
    std::vector<FatEntry> entries;
    if (!listFatDirectory(image, cluster, entries)) return 0;
    long n = long(entries.size());
    for (const FatEntry& e : entries)
        if (e.attr & 0x10) n += walk(image, e.firstCluster);
    return n;
}

void measure(const char* what, const std::string& image, int runs) {
    double bestReader = 1e9, bestScan = 1e9;
    long entries = 0, nodes = 0;
    std::string name;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        FatImage fat;
        if (!openFatImage(fat, image)) {
            std::printf("%s: cannot be read\n", what);
            return;
        }
        std::string label = fatVolumeLabel(fat);
        (void)fatFreeBytes(fat);
        entries = walk(fat, fatRootDirectory);
        closeFatImage(fat);
        bestReader = std::min(bestReader, secondsSince(start));

        newCatalog();
        pathSource = true;
        CatalogNode* volume = newNode();
        start = std::chrono::steady_clock::now();
        bool ok = readVolume(volume, image) == VolumeRead::read;
        bestScan = std::min(bestScan, secondsSince(start));
        closeScanVolume();
        nodes = ok ? countNodes(volume) : -1;
        name = volume->name;
        freeDetachedSubtree(volume);
    }
    std::printf("%s: %ld entries; reader %.2f ms; whole scan (volume %s, %ld nodes) %.2f ms\n", what, entries,
                bestReader * 1e3, name.c_str(), nodes, bestScan * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
    if (isArchiveWorker(argc, argv)) return runArchiveWorker();  // its own archive reader
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    std::string dir = argc > 1 ? argv[1] : "/tmp/nelox-bench-fat";
    mkdir(dir.c_str(), 0755);
    resetSettings();
    memoryBudget = int64_t(1) << 40;

    std::string diskette = dir + "/diskette.img";
    unlink(diskette.c_str());
    makeDiskette(dir, diskette);
    measure("1.44 MB diskette", diskette, 50);

    std::string big = dir + "/big32.img";
    auto start = std::chrono::steady_clock::now();
    makeBigImage(big);
    std::printf("2 GB FAT32 image written in %.2f s; fsck.fat -n says %s\n", secondsSince(start),
                run({"fsck.fat", "-n", big}) == 0 ? "clean" : "DAMAGED");
    measure("2 GB FAT32, 100,000 files", big, 5);
    if (!std::getenv("NELOX_BENCH_KEEP")) unlink(big.c_str());
    return 0;
}

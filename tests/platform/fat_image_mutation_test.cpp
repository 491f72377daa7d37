// Seeded random mutations of real images: whatever the bytes, the reader
// ends, stays inside its buffers (the sanitizers watch) and keeps its
// promises on sizes. Bounded in time; NELOX_MUTATION_SECONDS and
// NELOX_MUTATION_SEED run it longer or with another seed.
#include <fcntl.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "fat_image_support.h"
#include "platform/fat_label.h"
#include "platform/fat_layout.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsPerImage() {
    const char* s = std::getenv("NELOX_MUTATION_SECONDS");
    return s ? std::atof(s) : 1.0;
}

uint32_t baseSeed() {
    const char* s = std::getenv("NELOX_MUTATION_SEED");
    return s ? uint32_t(std::strtoul(s, nullptr, 0)) : 20261222u;
}

struct Region {
    uint64_t offset, length;
};

// Everything the walk and the archive reader would do with an image.
struct Exercise {
    FatImage& fat;
    std::mt19937& rng;
    int directories = 0;

    void walk(uint32_t cluster, int depth) {
        std::vector<FatEntry> entries;
        if (!listFatDirectory(fat, cluster, entries, depth % 2 == 0)) return;
        ++directories;
        ASSERT_LE(directories, int(fat.clusterCount) + 1) << "a directory was read twice";
        for (const FatEntry& e : entries) {
            if (e.attr & 0x10) {
                walk(e.firstCluster, depth + 1);
            } else {
                readFile(e);
            }
        }
    }

    void readFile(const FatEntry& e) {
        FatFile file;
        if (!openFatFile(fat, e, file)) return;
        ASSERT_LE(uint64_t(file.clusters.size()) * fat.clusterBytes, uint64_t(e.size) + fat.clusterBytes);
        char buffer[3000];
        for (int i = 0; i < 3; ++i) {
            uint64_t offset = i == 0 ? 0 : rng() % (uint64_t(e.size) + 100);
            ssize_t got = readFatFile(file, offset, buffer, sizeof buffer);
            ASSERT_GE(got, 0);
            ASSERT_LE(uint64_t(got), offset < e.size ? uint64_t(e.size) - offset : 0);
        }
    }
};

class FatImageMutation : public FatImageTest {
protected:
    std::string build(const std::string& name, int sizeKiB, const std::vector<std::string>& mkfs) {
        std::string image = makeImage(name, sizeKiB, "MUTANT", mkfs);
        std::string host = path("tree");
        std::filesystem::create_directories(host + "/Sub Dir/deeper");
        for (int i = 0; i < 30; ++i)
            putFileBytes(host + "/file " + std::to_string(i) + ".txt", std::string(i * 97, 'f'));
        for (int i = 0; i < 12; ++i)
            putFileBytes(host + "/Sub Dir/S" + std::to_string(i) + ".DAT", std::string(i * 700, 's'));
        putFileBytes(host + "/Sub Dir/deeper/PKG.ARC",
                     "\x1A\x02NAME.TXT\0\0\0\0\0\5\0\0\0\0\0\0\0\0\0\5\0\0\0hello\x1A");
        std::vector<std::string> argv = {"mcopy", "-s", "-i", image};
        for (auto& entry : std::filesystem::directory_iterator(host)) argv.push_back(entry.path().string());
        argv.push_back("::");
        runToolOk(argv);
        std::filesystem::remove_all(host);
        return image;
    }

    // Boot sector, the start of the FAT and the first directory clusters:
    // where a changed byte changes what the reader does.
    std::vector<Region> regions(const std::string& image) {
        RawLayout l = rawLayout(image);
        return {{0, 512},
                {l.fatOffset, std::min<uint64_t>(l.fatBytes, 1024)},
                {l.rootOffset, l.dataOffset > l.rootOffset ? l.dataOffset - l.rootOffset : 0},
                {l.dataOffset, uint64_t(l.clusterBytes) * 40}};
    }

    void mutateFor(const std::string& image, uint32_t seed) {
        std::mt19937 rng(seed);
        std::vector<Region> places = regions(image);
        std::string base = fileBytes(image);
        int fd = open(image.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        auto deadline = Clock::now() + std::chrono::duration<double>(secondsPerImage());
        int iterations = 0;
        opened = 0;
        while (Clock::now() < deadline || iterations < 20) {
            ++iterations;
            SCOPED_TRACE("seed " + std::to_string(seed) + " iteration " + std::to_string(iterations));
            std::vector<uint64_t> changed;
            int count = 1 + int(rng() % 8);
            for (int i = 0; i < count; ++i) {
                Region r = places[rng() % places.size()];
                if (r.length == 0) continue;
                uint64_t at = r.offset + rng() % r.length;
                if (at >= base.size()) continue;
                uint8_t byte;
                switch (rng() % 4) {
                    case 0:
                        byte = uint8_t(rng());
                        break;
                    case 1:
                        byte = uint8_t(base[at] ^ (1u << (rng() % 8)));
                        break;
                    case 2:
                        byte = 0x00;
                        break;
                    default:
                        byte = 0xFF;
                        break;
                }
                ASSERT_EQ(pwrite(fd, &byte, 1, off_t(at)), 1);
                changed.push_back(at);
            }
            auto start = Clock::now();
            exercise(image, rng, iterations % 5 == 0, changed);
            ASSERT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 2.0) << "too slow: a loop?";
            if (HasFatalFailure()) break;
            for (uint64_t at : changed) ASSERT_EQ(pwrite(fd, &base[at], 1, off_t(at)), 1);
            // The boot sectors, where a label is written too.
            if (iterations % 5 == 0) { ASSERT_EQ(pwrite(fd, base.data(), 1 << 16, 0), 1 << 16); }
        }
        close(fd);
        RecordProperty("iterations", iterations);
        RecordProperty("opened", opened);
    }
    int opened = 0;

    // Reads the image as the walk would; with writeLabel also writes a label,
    // adding the bytes it may change to changed.
    void exercise(const std::string& image, std::mt19937& rng, bool writeLabel, std::vector<uint64_t>& changed) {
        FatImage fat;
        if (!openFatImage(fat, image)) return;
        ++opened;
        ASSERT_GE(fat.clusterBytes, 512u);
        std::string label = fatVolumeLabel(fat);
        ASSERT_LE(label.size(), 33u);
        ASSERT_LE(fatFreeBytes(fat), uint64_t(fat.clusterCount) * fat.clusterBytes);
        Exercise run{fat, rng};
        run.walk(fatRootDirectory, 0);
        FatLabelSlot slot;
        if (writeLabel && findLabelSlot(fat, slot)) {
            for (uint64_t i = 0; i < 32; ++i) changed.push_back(slot.offset + i);
            if (slot.nextOffset) changed.push_back(slot.nextOffset);
        }
        closeFatImage(fat);
        if (writeLabel && writeFatLabel(image, "WRITTEN")) {
            ASSERT_TRUE(openFatImage(fat, image));
            closeFatImage(fat);
        }
    }
};

TEST_F(FatImageMutation, Fat12) { mutateFor(build("m12.img", 1440, {"-F", "12"}), baseSeed()); }
TEST_F(FatImageMutation, Fat16) { mutateFor(build("m16.img", 4096, {"-F", "16", "-s", "1"}), baseSeed() + 1); }
TEST_F(FatImageMutation, Fat32) { mutateFor(build("m32.img", 40000, {"-F", "32"}), baseSeed() + 2); }

}  // namespace

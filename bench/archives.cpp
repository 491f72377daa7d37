// Reads archives and a disc image as a disk holds them, side by side with
// the tool each format is usually listed with, warm cache, best of several
// runs:
//   - a zip of 100,000 members, against unzip -Z1;
//   - a .tar.gz of about 1 GB, against tar tzf (the stream has to be
//     unpacked to find every header);
//   - an ISO 9660 image of 50,000 files, against isoinfo -f and xorriso -find.
//
//   bench_archives [WORKDIR]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/memory.h"
#include "base/settings.h"
#include "bench_support.h"
#include "catalog/catalog_tree.h"
#include "platform/archive_worker.h"
#include "platform/clock.h"
#include "scan/directory_walk.h"

namespace {

int quiet(std::vector<std::string> args) { return runProgram(std::move(args), true).status; }

void writeFileOf(const std::string& path, size_t bytes) {
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    std::string content(bytes, 'x');
    if (write(fd, content.data(), content.size()) < 0) perror("write");
    close(fd);
}

// directories x files small files below dir.
void makeTree(const std::string& dir, int directories, int files) {
    mkdir(dir.c_str(), 0755);
    for (int d = 0; d < directories; ++d) {
        std::string sub = dir + "/directory " + std::to_string(d);
        mkdir(sub.c_str(), 0755);
        for (int f = 0; f < files; ++f) writeFileOf(sub + "/file number " + std::to_string(f) + ".txt", size_t(f % 7));
    }
}

// A ustar header for a file of size bytes.
std::string tarHeader(const std::string& name, uint64_t size) {
    char h[512] = {};
    std::snprintf(h, 100, "%s", name.c_str());
    std::snprintf(h + 100, 8, "%07o", 0644);
    std::snprintf(h + 108, 8, "%07o", 1000);
    std::snprintf(h + 116, 8, "%07o", 1000);
    std::snprintf(h + 124, 12, "%011llo", (unsigned long long)size);
    std::snprintf(h + 136, 12, "%011llo", 1750000000ULL);
    h[156] = '0';
    std::memcpy(h + 257,
                "ustar\0"
                "00",
                8);
    std::memset(h + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    std::snprintf(h + 148, 8, "%06o", sum);
    return std::string(h, 512);
}

// A .tar.gz of members with text-like content that packs to about half,
// written through gzip -1 without files on disk.
void makeTarGz(const std::string& archive, int members, size_t memberBytes) {
    std::string command = "gzip -1 > '" + archive + "'";
    FILE* gz = popen(command.c_str(), "w");
    std::string data(memberBytes, '\0');
    uint64_t x = 88172645463325252ULL;
    for (int m = 0; m < members; ++m) {
        for (char& c : data) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            c = "etaoinshrdlucmfwyp  \n"[x % 21];
        }
        std::string header = tarHeader("data/member " + std::to_string(m) + ".txt", memberBytes);
        fwrite(header.data(), 1, header.size(), gz);
        fwrite(data.data(), 1, data.size(), gz);
    }
    std::string end(1024, '\0');
    fwrite(end.data(), 1, end.size(), gz);
    pclose(gz);
}

// Nelox reading source (a directory holding one archive, or an image) as a
// typed path; the best time and the nodes made.
std::pair<double, long> readWithNelox(const std::string& source, int runs) {
    double best = 1e9;
    long nodes = 0;
    for (int i = 0; i < runs; ++i) {
        newCatalog();
        pathSource = true;
        CatalogNode* volume = newNode();
        auto start = std::chrono::steady_clock::now();
        bool ok = readVolume(volume, source) == VolumeRead::read;
        best = std::min(best, secondsSince(start));
        closeScanVolume();
        nodes = ok ? countNodes(volume) : -1;
        freeDetachedSubtree(volume);
    }
    return {best, nodes};
}

double bestOf(const std::vector<std::string>& peer, int runs) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        ProgramRun run = runProgram(peer, true);
        if (run.status != 0) std::printf("%s failed (status %d)\n", peer[0].c_str(), run.status);
        best = std::min(best, run.seconds);
    }
    return best;
}

void compare(const char* what, const std::string& source, const std::vector<std::string>& peer, int runs,
             double target) {
    auto [nelox, nodes] = readWithNelox(source, runs);
    double other = bestOf(peer, runs);
    std::printf("%-28s nelox %8.1f ms (%ld nodes)   %-10s %8.1f ms   ratio %.2f (target <= %.1f)\n", what, nelox * 1e3,
                nodes, peer[0].c_str(), other * 1e3, nelox / other, target);
}

}  // namespace

int main(int argc, char** argv) {
    if (isArchiveWorker(argc, argv)) return runArchiveWorker();  // its own archive reader
    std::string dir = argc > 1 ? argv[1] : "/tmp/nelox-bench-archives";
    mkdir(dir.c_str(), 0755);
    resetSettings();
    memoryBudget = int64_t(1) << 40;
    walkThreads = 0;
    readTimeZoneOnce();  // as the program does at start-up

    std::string zipDir = dir + "/zip", zip = zipDir + "/members.zip";
    if (access(zip.c_str(), R_OK) != 0) {
        mkdir(zipDir.c_str(), 0755);
        makeTree(dir + "/tree100k", 100, 1000);
        quiet({"sh", "-c", "cd '" + dir + "/tree100k' && zip -q -r -0 '" + zip + "' ."});
    }
    compare("zip, 100,000 members", zipDir, {"unzip", "-Z1", zip}, 5, 1.5);

    std::string tarDir = dir + "/targz", tarGz = tarDir + "/big.tar.gz";
    if (access(tarGz.c_str(), R_OK) != 0) {
        mkdir(tarDir.c_str(), 0755);
        makeTarGz(tarGz, 400, 5 << 20);
    }
    struct stat st;
    stat(tarGz.c_str(), &st);
    std::string what = "tar.gz, " + std::to_string(st.st_size >> 20) + " MiB";
    compare(what.c_str(), tarDir, {"tar", "tzf", tarGz}, 3, 1.2);

    std::string iso = dir + "/files50k.iso";
    if (access(iso.c_str(), R_OK) != 0) {
        makeTree(dir + "/tree50k", 50, 1000);
        quiet({"genisoimage", "-quiet", "-R", "-J", "-joliet-long", "-V", "BENCH", "-o", iso, dir + "/tree50k"});
    }
    compare("ISO image, 50,000 files", iso, {"isoinfo", "-f", "-R", "-i", iso}, 5, 1.5);
    compare("ISO image, 50,000 files", iso, {"xorriso", "-indev", "stdio:" + iso, "-find", "/"}, 5, 1.5);
    return 0;
}

// Reads archives and a disc image as a disk holds them, side by side with
// the tool each format is usually listed with, warm cache, in pairs run
// back to back:
//   - a zip of 100,000 members, against unzip -Z1;
//   - a .tar.gz of about 1 GB, against tar tzf (the stream has to be
//     unpacked to find every header);
//   - an ISO 9660 image of 50,000 files, against isoinfo -f and xorriso -find.
//
//   bench_archives [WORKDIR [zip|targz|iso]]   (the last: only that one)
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
// typed path once: the time taken and the nodes made.
std::pair<double, long> readWithNelox(const std::string& source) {
    newCatalog();
    pathSource = true;
    CatalogNode* volume = newNode();
    auto start = std::chrono::steady_clock::now();
    bool ok = readVolume(volume, source) == VolumeRead::read;
    double seconds = secondsSince(start);
    closeScanVolume();
    long nodes = ok ? countNodes(volume) : -1;
    freeDetachedSubtree(volume);
    return {seconds, nodes};
}

double peerRun(const std::vector<std::string>& peer) {
    ProgramRun run = runProgram(peer, true);
    if (run.status != 0) std::printf("%s failed (status %d)\n", peer[0].c_str(), run.status);
    return run.seconds;
}

// Pairs back to back (Nelox, then the peer): the medians, the best of each
// and the median of the pairs' ratios, with the load the runs saw.
void compare(const char* what, const std::string& source, const std::vector<std::string>& peer, int runs,
             double target) {
    std::vector<double> ours, theirs, ratios;
    long nodes = 0;
    readWithNelox(source);  // the first read starts the workers
    for (int i = 0; i < runs; ++i) {
        auto [seconds, made] = readWithNelox(source);
        nodes = made;
        ours.push_back(seconds);
        theirs.push_back(peerRun(peer));
        ratios.push_back(ours.back() / theirs.back());
    }
    std::printf(
        "%-24s nelox %7.1f ms (best %6.1f, %ld nodes)  %-8s %7.1f ms (best %6.1f)  ratio %.2f "
        "(target <= %.1f)  load %s\n",
        what, median(ours) * 1e3, *std::min_element(ours.begin(), ours.end()) * 1e3, nodes, peer[0].c_str(),
        median(theirs) * 1e3, *std::min_element(theirs.begin(), theirs.end()) * 1e3, median(ratios), target,
        machineLoad().c_str());
}

// The worker's part alone: the listing made in this process, frames thrown away.
void workerPart(const char* what, const std::string& file, int runs, ArchiveFormats formats = ArchiveFormats::members) {
    int fd = open(file.c_str(), O_RDONLY);
    struct stat st;
    fstat(fd, &st);
    ArchiveBytes read = [fd](uint64_t offset, void* buffer, size_t count) {
        return pread(fd, buffer, count, off_t(offset));
    };
    std::vector<double> times;
    size_t frames = 0;
    for (int i = 0; i < runs; ++i) {
        frames = 0;
        auto start = std::chrono::steady_clock::now();
        listArchiveFrames(read, uint64_t(st.st_size), formats, [&](const std::string&) {
            ++frames;
            return true;
        });
        times.push_back(secondsSince(start));
    }
    close(fd);
    std::printf("%-24s worker's part %7.1f ms (%zu frames)  load %s\n", what, median(times) * 1e3, frames,
                machineLoad().c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (isArchiveWorker(argc, argv)) return runArchiveWorker();  // its own archive reader
    std::string dir = argc > 1 ? argv[1] : "/tmp/nelox-bench-archives";
    std::string only = argc > 2 ? argv[2] : "";
    auto wanted = [&](const char* what) { return only.empty() || only == what; };
    mkdir(dir.c_str(), 0755);
    resetSettings();
    memoryBudget = int64_t(1) << 40;
    walkThreads = 0;
    readTimeZoneOnce();  // as the program does at start-up

    std::string zipDir = dir + "/zip", zip = zipDir + "/members.zip";
    if (wanted("zip") && access(zip.c_str(), R_OK) != 0) {
        mkdir(zipDir.c_str(), 0755);
        makeTree(dir + "/tree100k", 100, 1000);
        quiet({"sh", "-c", "cd '" + dir + "/tree100k' && zip -q -r -0 '" + zip + "' ."});
    }
    if (wanted("zip")) {
        compare("zip, 100,000 members", zipDir, {"unzip", "-Z1", zip}, 9, 1.0);
        workerPart("zip, 100,000 members", zip, 9);
    }

    std::string tarDir = dir + "/targz", tarGz = tarDir + "/big.tar.gz";
    if (wanted("targz") && access(tarGz.c_str(), R_OK) != 0) {
        mkdir(tarDir.c_str(), 0755);
        makeTarGz(tarGz, 400, 5 << 20);
    }
    if (wanted("targz")) {
        struct stat st;
        stat(tarGz.c_str(), &st);
        std::string what = "tar.gz, " + std::to_string(st.st_size >> 20) + " MiB";
        compare(what.c_str(), tarDir, {"tar", "tzf", tarGz}, 3, 1.2);
    }

    std::string iso = dir + "/files50k.iso";
    if (!wanted("iso")) return 0;
    if (access(iso.c_str(), R_OK) != 0) {
        makeTree(dir + "/tree50k", 50, 1000);
        quiet({"genisoimage", "-quiet", "-R", "-J", "-joliet-long", "-V", "BENCH", "-o", iso, dir + "/tree50k"});
    }
    compare("ISO image, 50,000 files", iso, {"isoinfo", "-f", "-R", "-i", iso}, 9, 4.0);
    workerPart("ISO image, 50,000 files", iso, 9, ArchiveFormats::discImage);
    compare("ISO image, 50,000 files", iso, {"xorriso", "-indev", "stdio:" + iso, "-find", "/"}, 5, 1.5);
    return 0;
}

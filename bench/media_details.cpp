// What media details cost:
//   bench_media_details photos DIR [WORKERS]
//                                    the details of every file in DIR by the
//                                    sandboxed workers, against one
//                                    `exiv2 -q -g Exif.Photo.DateTimeOriginal`
//                                    over the same files (target <= 1.0)
//   bench_media_details bytes DIR    bytes read per file, by kind: each file's
//                                    pages dropped from the cache, its details
//                                    read, then the pages in the cache counted
//   bench_media_details tree DIR     reading DIR as a volume with media details
//                                    against without (target <= 3.0)
//   bench_media_details types DIR    the type of every file in DIR against
//                                    `file --mime-type` (the count that differ)
//   bench_media_details search [N]   a search by type and date taken over N
//                                    entries with details (default 1,000,000;
//                                    target < 0.2 s)
// bench/make_media_tree.sh makes the files.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/memory.h"
#include "base/settings.h"
#include "bench_support.h"
#include "catalog/catalog_query.h"
#include "catalog/catalog_tree.h"
#include "catalog/entry_details.h"
#include "catalog/media_index.h"
#include "platform/archive_worker.h"
#include "platform/clock.h"
#include "platform/media_details.h"
#include "platform/media_pool.h"
#include "scan/directory_walk.h"
#include "scan/media_scan.h"

namespace {

std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file()) files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

void photos(const std::string& dir) {
    std::vector<MediaFile> files;
    for (const std::string& f : filesIn(dir)) files.push_back({f, std::filesystem::path(f).filename().string()});
    std::vector<std::string> exiv2 = {"exiv2", "-q", "-g", "Exif.Photo.DateTimeOriginal"};
    for (const MediaFile& f : files) exiv2.push_back(f.path);
    runProgram(exiv2);  // warms the cache
    double ours = 1e9, theirs = 1e9;
    for (int run = 0; run < 3; ++run) {
        auto start = std::chrono::steady_clock::now();
        std::vector<MediaDetails> got = readMediaDetails(files);
        ours = std::min(ours, secondsSince(start));
        theirs = std::min(theirs, runProgram(exiv2).seconds);
        if (run == 0 && !got.empty() && got[0].fields.empty())
            std::printf("warning: no details in %s\n", files[0].path.c_str());
    }
    std::printf("%zu files: nelox %.3f s (%d workers)   exiv2 %.3f s   ratio %.2f (target <= 1.0)\n", files.size(),
                ours, mediaWorkers, theirs, ours / theirs);
}

// Pages of fd in the page cache.
size_t cachedBytes(int fd, size_t size) {
    if (size == 0) return 0;
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) return 0;
    size_t page = size_t(::sysconf(_SC_PAGESIZE)), pages = (size + page - 1) / page;
    std::vector<unsigned char> resident(pages);
    size_t count = 0;
    if (::mincore(map, size, resident.data()) == 0)
        for (unsigned char r : resident) count += r & 1;
    ::munmap(map, size);
    return count * page;
}

void bytes(const std::string& dir) {
    struct Sum {
        double files = 0, read = 0, size = 0;
    };
    std::map<std::string, Sum> byKind;
    for (const std::string& path : filesIn(dir)) {
        int fd = ::open(path.c_str(), O_RDONLY);
        struct stat st;
        if (fd < 0 || ::fstat(fd, &st) != 0) continue;
        size_t size = size_t(st.st_size);
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        MediaDetails d = extractMediaDetailsOf(fd, std::filesystem::path(path).filename().string());
        Sum& s = byKind[mediaKindName(d.kind)];
        s.files += 1;
        s.read += double(cachedBytes(fd, size));
        s.size += double(size);
        ::close(fd);
    }
    for (const auto& [kind, s] : byKind)
        std::printf("%-9s %6.0f files: %9.0f bytes read on average of %11.0f (%.2f%%)\n", kind.c_str(), s.files,
                    s.read / s.files, s.size / s.files, 100 * s.read / std::max(1.0, s.size));
}

// The type of every file under dir as Nelox stores it, against what
// `file --mime-type` says of it; and the time of each.
void types(const std::string& dir) {
    std::vector<std::string> files;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(
             dir, std::filesystem::directory_options::skip_permission_denied, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        if (it->is_regular_file(error) && !it->is_symlink(error)) files.push_back(it->path().string());
    std::string list = std::filesystem::temp_directory_path() / "nelox-bench-types.list";
    std::string out = list + ".out";
    std::FILE* f = std::fopen(list.c_str(), "w");
    for (const std::string& path : files) std::fprintf(f, "%s\n", path.c_str());
    std::fclose(f);
    ProgramRun file = runProgram({"file", "-b", "--mime-type", "-f", list}, true, out);
    std::vector<std::string> theirs;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) theirs.push_back(line);
    auto start = std::chrono::steady_clock::now();
    size_t differ = 0, shown = 0, split = 0;
    for (size_t i = 0; i < files.size() && i < theirs.size(); ++i) {
        int fd = ::open(files[i].c_str(), O_RDONLY | O_NONBLOCK);
        if (fd < 0) continue;
        MediaDetails d = extractMediaDetailsOf(fd, std::filesystem::path(files[i]).filename().string());
        std::vector<unsigned char> head(1 << 20);
        ssize_t n = ::pread(fd, head.data(), head.size(), 0);
        ::close(fd);
        if (n > 0 && mediaTypeOf(head.data(), size_t(n)) != wholeDatabaseMimeType(head.data(), size_t(n))) {
            ++split;
            std::printf("  %s: split %s, whole %s\n", files[i].c_str(), mediaTypeOf(head.data(), size_t(n)).c_str(),
                        wholeDatabaseMimeType(head.data(), size_t(n)).c_str());
        }
        if (d.mime == theirs[i]) continue;
        ++differ;
        if (shown++ < 20) std::printf("  %s: nelox %s, file %s\n", files[i].c_str(), d.mime.c_str(), theirs[i].c_str());
    }
    double ours = secondsSince(start);
    std::printf(
        "%zu files: %zu typed otherwise than by file, %zu otherwise than by the whole database; nelox %.3f s "
        "in one thread (with details, and the comparison), file %.3f s\n",
        files.size(), differ, split, ours, file.seconds);
    std::filesystem::remove(list);
    std::filesystem::remove(out);
}

double readTree(const std::string& dir, bool withMedia) {
    newCatalog();
    mediaDetailsWanted = withMedia;
    pathSource = true;
    CatalogNode* volume = newNode();
    auto start = std::chrono::steady_clock::now();
    VolumeRead r = readVolume(volume, dir);
    double seconds = secondsSince(start);
    closeScanVolume();
    if (r != VolumeRead::read) std::printf("warning: %s was not read\n", dir.c_str());
    freeDetachedSubtree(volume);
    return seconds;
}

void tree(const std::string& dir) {
    readTree(dir, true);  // warms the cache
    double with = 1e9, without = 1e9;
    for (int run = 0; run < 3; ++run) {
        without = std::min(without, readTree(dir, false));
        with = std::min(with, readTree(dir, true));
    }
    std::printf("tree %s: without details %.3f s   with %.3f s   ratio %.2f (target <= 3.0)\n", dir.c_str(), without,
                with, with / without);
}

void search(long entries) {
    newCatalog();
    CatalogNode* volume = newNode("BIG:");
    insertChild(volume, catalogRoot);
    noteVolumeFacts(volume, VolumeFacts{});
    CatalogNode* holder = nullptr;
    NodeLink* tail = nullptr;
    for (long i = 0; i < entries; ++i) {
        if (i % 1000 == 0) {
            holder = newNode();
            setComment(holder, "BIG:\\D" + std::to_string(i / 1000));
            insertChild(holder, volume);
            tail = &holder->firstChild;
        }
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%07ld.JPG", i);
        CatalogNode* e = newNode(name);
        e->size = 1000;
        // Built in name order, as a reading links them: no search for the place.
        *tail = e;
        tail = &e->next;
        e->parent = holder;
        EntryFacts facts;  // as a reading notes them: the store keeps details of entries it knows
        facts.kind = EntryKind::file;
        noteEntryFacts(e, facts);
        MediaDetails d;
        bool photo = i % 3 == 0;
        d.mime = photo ? "image/jpeg" : "audio/mpeg";
        if (photo) d.set(media_key::taken, "2019-07-" + std::to_string(10 + i % 20) + "T10:00:00");
        noteMediaDetails(e, d);
    }
    CatalogQuery q;
    parseMediaType("image", &q.media.type);
    parseTakenDate("2019-07-15", &q.media.takenAfter);
    parseTakenDate("2019-07-20", &q.media.takenBefore);
    // The query is compiled with each search: that is where the details are looked through.
    auto searchOnce = [&](const char* where) {
        double best = 1e9;
        size_t hits = 0;
        for (int run = 0; run < 3; ++run) {
            auto start = std::chrono::steady_clock::now();
            CompiledQuery compiled;
            std::string error;
            compileQuery(q, &compiled, &error);
            hits = findEntries(compiled).size();
            best = std::min(best, secondsSince(start));
        }
        std::printf("search by type and date over %ld entries, details %s: %.3f s, %zu hits (target < 0.2 s)\n",
                    entries, where, best, hits);
    };
    searchOnce("of this session");
    // The same details saved to a store and read from it.
    std::string dir = std::filesystem::temp_directory_path() / "nelox-bench-search";
    std::filesystem::create_directories(dir);
    std::string catalog = dir + "/SEARCH.CAT";
    DetailsResult saved = saveDetailsStore(catalog, catalogRoot);
    if (!saved.ok) std::printf("warning: %s\n", saved.message.c_str());
    searchOnce("in the store");
    if (!std::getenv("KEEP")) std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
    if (isArchiveWorker(argc, argv)) return runArchiveWorker();  // its own media reader
    resetSettings();
    memoryBudget = int64_t(1) << 40;
    readTimeZoneOnce();
    std::string what = argc > 1 ? argv[1] : "";
    if (argc > 3) mediaWorkers = std::atoi(argv[3]);
    if (what == "photos" && argc > 2) return photos(argv[2]), 0;
    if (what == "bytes" && argc > 2) return bytes(argv[2]), 0;
    if (what == "tree" && argc > 2) return tree(argv[2]), 0;
    if (what == "types" && argc > 2) return types(argv[2]), 0;
    if (what == "search") return search(argc > 2 ? std::atol(argv[2]) : 1000000), 0;
    std::fprintf(stderr, "usage: bench_media_details photos|bytes|tree|types DIR, or search [N]\n");
    return 2;
}

// Full content checksums against plain reading: 8 files of 128 MiB, warm
// cache, hashed by one thread and by the walk's helper count (a hasher each,
// a file at a time), against `cat` of the
// same files to /dev/null and `xxhsum -H2` over them; best of five runs each.
//
//   bench_content_hash [WORKDIR]
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "platform/content_hash.h"

namespace {

constexpr int fileCount = 8;
constexpr size_t fileBytes = 128u << 20;

std::vector<std::string> makeFiles(const std::string& dir) {
    std::vector<std::string> files;
    std::vector<char> block(1 << 20);
    std::mt19937_64 gen(1);
    for (int i = 0; i < fileCount; ++i) {
        std::string path = dir + "/big" + std::to_string(i);
        FILE* f = fopen(path.c_str(), "wb");
        for (size_t done = 0; done < fileBytes; done += block.size()) {
            for (size_t k = 0; k < block.size(); k += 8) *reinterpret_cast<uint64_t*>(&block[k]) = gen();
            fwrite(block.data(), 1, block.size(), f);
        }
        fclose(f);
        files.push_back(path);
    }
    return files;
}

// Each thread takes the next file, as the walk's helpers do.
double hashAll(const std::vector<std::string>& files, HashMode mode, int threads) {
    std::atomic<size_t> next{0};
    auto work = [&] {
        ContentHasher hasher;
        for (size_t i; (i = next++) < files.size();) {
            int fd = openForHashing(AT_FDCWD, files[i].c_str());
            if (!hasher.hashDescriptor(mode, fd).ok()) fprintf(stderr, "hash failed: %s\n", files[i].c_str());
            close(fd);
        }
    };
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(work);
    for (std::thread& t : pool) t.join();
    return secondsSince(start);
}

template <class Run>
double best(Run run) {
    double best = 1e9;
    for (int i = 0; i < 5; ++i) best = std::min(best, run());
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : "/tmp/nelox-bench-hash";
    runProgram({"mkdir", "-p", dir});
    std::vector<std::string> files = makeFiles(dir);
    std::vector<std::string> cat = {"cat"}, xxh = {"xxhsum", "-H2"};
    cat.insert(cat.end(), files.begin(), files.end());
    xxh.insert(xxh.end(), files.begin(), files.end());
    runProgram(cat);  // warm the cache
    double catSeconds = best([&] { return runProgram(cat).seconds; });
    double xxhSeconds = best([&] { return runProgram(xxh, true).seconds; });
    double oneSeconds = best([&] { return hashAll(files, HashMode::full, 1); });
    // The helpers the walk starts: one per processor, at most four.
    int threads = int(std::min(4u, std::max(1u, std::thread::hardware_concurrency())));
    double fullSeconds = best([&] { return hashAll(files, HashMode::full, threads); });
    double megabytes = double(fileCount) * double(fileBytes) / 1e6;
    printf("full checksums of %d x %zu MiB, one thread: %.3f s (%.0f MB/s)\n", fileCount, fileBytes >> 20, oneSeconds,
           megabytes / oneSeconds);
    printf("full checksums, %d threads:    %.3f s (%.0f MB/s)\n", threads, fullSeconds, megabytes / fullSeconds);
    printf("cat to /dev/null:          %.3f s (%.0f MB/s), throughput ratio %.2f\n", catSeconds, megabytes / catSeconds,
           catSeconds / fullSeconds);
    printf("xxhsum -H2:                %.3f s (%.0f MB/s), throughput ratio %.2f\n", xxhSeconds, megabytes / xxhSeconds,
           xxhSeconds / fullSeconds);
    runProgram({"rm", "-rf", dir});
    return 0;
}

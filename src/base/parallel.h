// Splitting independent work over a few threads.
#pragma once
#include <algorithm>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

// Calls work(first, last) on pieces that cover [0, count), on up to eight
// threads, each piece at least minimum long; on this thread alone when there
// is only one piece or no thread can be started. Returns when all are done.
template <class Work>
void forPieces(size_t count, size_t minimum, Work work) {
    size_t cores = std::max(1u, std::thread::hardware_concurrency());
    size_t pieces = std::min({cores, size_t(8), count / std::max<size_t>(minimum, 1)});
    if (pieces <= 1) {
        work(size_t(0), count);
        return;
    }
    std::vector<std::thread> threads;
    size_t done = 0;  // pieces below this one run on threads
    try {
        for (; done + 1 < pieces; ++done)
            threads.emplace_back(work, count * done / pieces, count * (done + 1) / pieces);
    } catch (const std::system_error&) {}
    work(count * done / pieces, count);
    for (std::thread& t : threads) t.join();
}

// Calls each(i) for every i below count, pieces of at least 64 Ki indices
// on a few threads: for filling arrays whose elements do not depend on one
// another.
template <class Each>
void forEachIndex(size_t count, Each each) {
    forPieces(count, size_t(1) << 16, [&](size_t first, size_t last) {
        for (size_t i = first; i < last; ++i) each(i);
    });
}

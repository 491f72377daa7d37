/*
 * Shares a list of files among threads, each of which owns one worker process and asks it about
 * one file at a time over a socket. The threads draw indexes from a common counter and write to
 * that slot of the results, which keeps the files' order without a lock. A worker starts at its
 * thread's first request and serves until an exchange fails; then it is ended and the file gets
 * the reason. Meanwhile the calling thread reports progress, may stop the drawing, and joins the
 * threads before it returns.
 */
#include "platform/media_pool.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/archive_pool.h"
#include "platform/child_process.h"
#include "platform/worker_protocol.h"

std::chrono::milliseconds mediaFileLimit{2000};
int mediaWorkers = 0;

namespace {

using Clock = std::chrono::steady_clock;

// One worker process, owned by one thread of the pool.
class MediaWorker {
public:
    ~MediaWorker() { end(); }
    MediaDetails read(const MediaFile& file) {
        if (file.fd >= 0) return ask(file.fd, file.offset, file.length, file.name);
        MediaDetails details;
        // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; fstat then refuses
        // it. Checking the descriptor instead of the path makes sure that the file checked is the
        // file read.
        int fd = ::open(file.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            details.refusal = std::string("the file could not be opened: ") + std::strerror(errno);
            return details;
        }
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            details.refusal = "not a regular file";
            return details;
        }
        details = ask(fd, 0, uint64_t(st.st_size), file.name);
        ::close(fd);
        return details;
    }

private:
    MediaDetails ask(int fd, uint64_t offset, uint64_t length, const std::string& name) {
        MediaDetails details;
        std::string frame = mediaRequestFrame(offset, length, name);
        if (socket < 0 && !startSandboxedWorker(process, socket)) {
            details.refusal = "no reader could be started";
            return details;
        }
        if (!sendToWorker(socket, frame, fd)) {
            // It died while idle: one new one.
            end();
            // The same frame is sent again, and a second failure is final, so a worker that cannot
            // stay up does not cause an endless loop.
            if (!startSandboxedWorker(process, socket) || !sendToWorker(socket, frame, fd)) {
                details.refusal = "no reader could be started";
                return details;
            }
        }
        std::string why = answer(details);
        if (!why.empty()) {
            // A worker that failed is not used again: its late answer would be taken for that of
            // the next file.
            end();
            details = MediaDetails{};
            details.refusal = why;
        }
        return details;
    }
    // The worker's answer in details; the reason it gave none otherwise.
    std::string answer(MediaDetails& details) {
        // The deadline is fixed once for the whole answer, so bytes that trickle in do not extend
        // it.
        Clock::time_point deadline = Clock::now() + mediaFileLimit;
        std::string buffer;
        for (;;) {
            std::string_view pending = buffer;
            char type = 0;
            std::string payload, why;
            FrameResult r = takeFrame(pending, mediaFrameBytes, type, payload);
            if (r == FrameResult::fault) return "the reader sent a message too long";
            if (r == FrameResult::message) {
                // One request has one answer, so bytes left after the message are a fault too.
                if (type != 'I' || pending.size() != 0) return "the reader sent an unknown message";
                if (!parseMediaFrame(payload, details, why)) return "the reader sent " + why;
                return {};
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return "it took longer than " + std::to_string(mediaFileLimit.count()) + " ms";
            pollfd p{socket, POLLIN, 0};
            // A timeout or an interrupted poll goes back to the top, where the time left decides.
            if (::poll(&p, 1, int(left.count())) <= 0) continue;
            char bytes[64 * 1024];
            ssize_t n = ::recv(socket, bytes, sizeof bytes, 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) return died();
            buffer.append(bytes, size_t(n));
        }
    }
    std::string died() {
        int status = 0;
        // The status has to be taken at this kill, because the end() that ask calls next does not
        // ask for one.
        process.kill(&status);
        if (WIFSIGNALED(status)) return "the reader ended by signal " + std::to_string(WTERMSIG(status));
        return "the reader ended with status " + std::to_string(WEXITSTATUS(status));
    }
    void end() {
        process.kill();
        if (socket >= 0) ::close(socket);
        // A negative socket makes the next ask start a new worker.
        socket = -1;
    }
    ChildProcess process;
    int socket = -1;
};

int workerCount(size_t files) {
    // Half the hardware threads, held between 1 and 8: 6 give 3, 32 give 8, and an unknown count,
    // reported as 0, gives 1. No files means no threads.
    int wanted = mediaWorkers > 0 ? mediaWorkers : int(std::clamp(std::thread::hardware_concurrency() / 2, 1U, 8U));
    return int(std::min<size_t>(size_t(wanted), files));
}

}  // namespace

std::vector<MediaDetails> readMediaDetails(const std::vector<MediaFile>& files,
                                           const std::function<bool(size_t done)>& progress) {
    std::vector<MediaDetails> results(files.size());
    std::atomic<size_t> next{0}, done{0};
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::condition_variable finished;
    auto work = [&] {
        MediaWorker worker;
        // stop is tested before an index is drawn, so an index once drawn is also read. The
        // marking of the "stopped" files at the end relies on this order.
        for (size_t i; !stop && (i = next++) < files.size();) {
            results[i] = worker.read(files[i]);
            ++done;
            finished.notify_one();
        }
    };
    std::vector<std::thread> threads;
    int count = workerCount(files.size());
    for (int t = 0; t < count; ++t) threads.emplace_back(work);
    {
        std::unique_lock<std::mutex> hold(lock);
        while (done < files.size() && !stop) {
            // The notification is sent without the lock and can be missed; the time limit bounds
            // the delay and keeps progress coming during a slow file.
            finished.wait_for(hold, std::chrono::milliseconds(100));
            if (progress && !progress(done)) stop = true;
        }
    }
    // A file already begun is finished even after a stop. Only after the joins are next and the
    // results settled.
    for (std::thread& t : threads) t.join();
    for (size_t i = next; i < files.size(); ++i) results[i].refusal = "stopped";
    return results;
}

void resetMediaPool() {
    mediaFileLimit = std::chrono::milliseconds(2000);
    mediaWorkers = 0;
}

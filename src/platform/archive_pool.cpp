#include "platform/archive_pool.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/archive_sniff.h"
#include "platform/archive_worker.h"
#include "platform/child_process.h"
#include "platform/file_system_frames.h"
#include "platform/worker_sandbox.h"

extern char** environ;

ArchiveReadMode archiveReadMode = ArchiveReadMode::sandboxed;
const char* archiveWorkerProgram = "/proc/self/exe";
WorkerLimits workerLimits;

namespace {

using Clock = std::chrono::steady_clock;

// Workers kept for the next file: one for each of the walk's helpers and
// one for the walk itself.
constexpr size_t poolSize = 6;
constexpr auto tickInterval = std::chrono::milliseconds(50);

struct Worker {
    ChildProcess process;
    int socket = -1;
};

std::vector<Worker> idle;

// The walk's helpers read archives too: the idle workers are shared.
std::mutex& idleLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

// A sanitizer build holds its worker to the same memory through the
// sanitizer's options, and leaves leak checking out (it needs ptrace).
std::vector<std::string> workerEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (!addressSanitizerBuild || std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0) env.emplace_back(*e);
    if (addressSanitizerBuild) {
        const char* given = std::getenv("ASAN_OPTIONS");
        std::string options = "ASAN_OPTIONS=";
        if (given && *given) options += std::string(given) + ":";
        uint64_t mb = workerMemoryBytes >> 20;
        options += "detect_leaks=0:allocator_may_return_null=1:max_allocation_size_mb=" + std::to_string(mb) +
                   ":hard_rss_limit_mb=" + std::to_string(mb);
        // A run may hold its workers tighter still (a fuzz target's small images).
        if (const char* tighter = std::getenv("NELOX_WORKER_ASAN_OPTIONS")) options += std::string(":") + tighter;
        env.push_back(options);
    }
    return env;
}

void endWorker(Worker& w) {
    w.process.kill();
    if (w.socket >= 0) ::close(w.socket);
    w.socket = -1;
}

bool startWorker(Worker& w) { return startSandboxedWorker(w.process, w.socket); }

bool sendAll(int socket, const std::string& bytes, int fd = -1) { return sendToWorker(socket, bytes, fd); }

std::string deathOf(int status) {
    if (WIFSIGNALED(status)) return "the reader ended by signal " + std::to_string(WTERMSIG(status));
    return "the reader ended with status " + std::to_string(WEXITSTATUS(status));
}

// What the messages of one file mean to the job, in either mode.
struct Receiver {
    explicit Receiver(const ArchiveJob& job) : job(job) {}
    const ArchiveJob& job;
    ArchiveOutcome outcome;
    bool done = false;
    bool ended = false;  // by the worker's end message: the worker is free again
    uint64_t bytesRead = 0;
    std::function<bool(const std::string&)> reply;  // sandboxed: answers a read request

    void finish(ArchiveStep step, std::string reason) {
        outcome = {step, std::move(reason)};
        done = true;
    }
    void handle(const WorkerMessage& m) {
        if (isFileSystemFrame(m.type)) {
            if (!job.onFileSystemFrame || !job.onFileSystemFrame(m.type, m.payload))
                finish(ArchiveStep::damaged, "the reader sent a listing that does not parse");
            return;
        }
        switch (m.type) {
            case 'M':
                if (job.onMember && !job.onMember(m.member)) finish(ArchiveStep::end, "stopped");
                break;
            case 'P':
                bytesRead = m.number;
                if (job.onProgress && !job.onProgress(bytesRead)) finish(ArchiveStep::damaged, "stopped");
                break;
            case 'R':
                answer(m.number, m.count);
                break;
            default:
                finish(m.step, m.step == ArchiveStep::end ? "" : "the archive is damaged");
                ended = true;
                break;
        }
    }
    void answer(uint64_t offset, uint32_t count) {
        std::string data(count, '\0');
        ssize_t n = job.read(offset, data.data(), count);
        data.resize(n < 0 ? 0 : size_t(n));
        if (!reply || !reply(frameOf(n < 0 ? 'X' : 'D', data))) finish(ArchiveStep::damaged, "the reader is gone");
    }
    // Handles the whole messages at the front of buffer.
    void take(std::string& buffer) {
        WorkerMessage m;
        std::string why;
        FrameResult r = FrameResult::more;
        std::string_view pending = buffer;
        while (!done && (r = takeWorkerMessage(pending, m, why)) == FrameResult::message) handle(m);
        if (!done && r == FrameResult::fault) finish(ArchiveStep::damaged, "the reader sent " + why);
        buffer.erase(0, buffer.size() - pending.size());
    }
};

ArchiveOutcome readInProcess(const ArchiveJob& job) {
    Receiver receiver(job);
    std::string buffer;
    listArchiveFrames(
        job.read, job.length, job.formats,
        [&](const std::string& frame) {
            if (receiver.done) return false;
            buffer += frame;
            receiver.take(buffer);
            return !receiver.done;
        },
        job.hashMode);
    return receiver.outcome;
}

std::chrono::nanoseconds cpuTimeOf(clockid_t clock) {
    timespec t{};
    if (::clock_gettime(clock, &t) != 0) return {};
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// One file in one worker; the worker goes back to the pool only when the
// file ended as the protocol says, and is ended otherwise (an exception
// from the error box included).
class Session {
public:
    Session(const ArchiveJob& job, Worker w) : job(job), worker(std::move(w)), receiver(job) {
        receiver.reply = [this](const std::string& bytes) {
            heard = Clock::now();
            return sendAll(worker.socket, bytes);
        };
        ::clock_getcpuclockid(worker.process.pid(), &cpuClock);  // else the limit is on the wall clock
        cpuAtStart = cpuTimeOf(cpuClock);
        cpuLimit = workerLimits.cpuBase + std::chrono::seconds(job.length / workerLimits.bytesPerSecond);
    }
    // Only a worker that ended the file as the protocol says, and sent
    // nothing after, may take the next.
    ~Session() {
        if (worker.process.pid() < 0) return;
        bool kept = receiver.ended && buffer.empty();
        std::unique_lock<std::mutex> hold(idleLock());
        if (kept && idle.size() < poolSize) {
            idle.push_back(std::move(worker));
            return;
        }
        hold.unlock();
        endWorker(worker);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    ArchiveOutcome run() {
        while (!receiver.done) step();
        return receiver.outcome;
    }

private:
    void step() {
        pollfd p{worker.socket, POLLIN, 0};
        int ready = ::poll(&p, 1, int(tickInterval.count()));
        if (ready > 0) receive();
        if (!receiver.done && Clock::now() - ticked >= tickInterval) tick();
    }
    void receive() {
        char bytes[64 * 1024];
        ssize_t n = ::recv(worker.socket, bytes, sizeof bytes, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
        if (n <= 0) return died();
        heard = Clock::now();
        buffer.append(bytes, size_t(n));
        receiver.take(buffer);
    }
    void died() {
        int status = 0;
        worker.process.kill(&status);
        ::close(worker.socket);
        worker.socket = -1;
        fail(deathOf(status));
    }
    void fail(std::string reason) { receiver.finish(ArchiveStep::damaged, std::move(reason)); }
    void tick() {
        ticked = Clock::now();
        if (job.onProgress && !job.onProgress(receiver.bytesRead)) return fail("stopped");
        // The time the user took to answer whether to stop is not the reader's silence.
        Clock::time_point answered = Clock::now();
        heard += answered - ticked;
        ticked = answered;
        if (cpuTimeOf(cpuClock) - cpuAtStart > cpuLimit) return fail("the reader ran out of CPU time");
        if (ticked - heard > workerLimits.silence) return fail("the reader stopped answering");
    }

    const ArchiveJob& job;
    Worker worker;
    Receiver receiver;
    std::string buffer;
    clockid_t cpuClock = CLOCK_MONOTONIC;
    std::chrono::nanoseconds cpuAtStart{};
    std::chrono::nanoseconds cpuLimit{};
    Clock::time_point heard = Clock::now(), ticked = Clock::now();
};

bool takeIdle(Worker& w) {
    std::lock_guard<std::mutex> hold(idleLock());
    if (idle.empty()) return false;
    w = std::move(idle.back());
    idle.pop_back();
    return true;
}

// An idle worker or a new one, sent the request. An idle worker may have
// died while it waited: the kernel ends a worker with the thread that
// started it, and the walk's helpers end with every walk.
bool handOver(const ArchiveJob& job, Worker& w) {
    WorkerRequest request{job.length, job.formats, job.fd >= 0, job.seam, unpackAllowance, job.hashMode};
    request.base = job.base;
    std::string frame = requestFrame(request);
    while (takeIdle(w)) {
        if (sendAll(w.socket, frame, job.fd)) return true;
        endWorker(w);
    }
    if (!startWorker(w)) return false;
    if (sendAll(w.socket, frame, job.fd)) return true;
    endWorker(w);
    return false;
}

ArchiveOutcome readInWorker(const ArchiveJob& job) {
    Worker w;
    if (!handOver(job, w)) return {ArchiveStep::damaged, "no reader could be started"};
    Session session(job, std::move(w));
    return session.run();
}

}  // namespace

// Started with only the socket (as descriptor 3) and /dev/null for the
// terminal's three, in a process group of its own, signals as by default.
bool startSandboxedWorker(ChildProcess& process, int& socket) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
    ChildOptions options;
    options.descriptors = {{ends[1], archiveWorkerSocket}};
    options.ownGroup = true;
    options.allSignalsDefault = true;
    options.environment = workerEnvironment();
    int rc = process.start(archiveWorkerProgram, {archiveWorkerName}, quietStdio, options);
    ::close(ends[1]);
    if (rc != 0) {
        ::close(ends[0]);
        return false;
    }
    socket = ends[0];
    return true;
}

bool sendToWorker(int socket, const std::string& bytes, int fd) {
    size_t done = 0;
    while (done < bytes.size()) {
        iovec io{const_cast<char*>(bytes.data() + done), bytes.size() - done};
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        if (fd >= 0 && done == 0) {
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            cmsghdr* c = CMSG_FIRSTHDR(&message);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
        }
        ssize_t n = ::sendmsg(socket, &message, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

ArchiveOutcome readArchiveMembers(const ArchiveJob& job) {
    bool fileSystem = job.formats == ArchiveFormats::fileSystem || job.formats == ArchiveFormats::partitions;
    if (fileSystem) return archiveReadMode == ArchiveReadMode::inProcess ? readInProcess(job) : readInWorker(job);
    Sniffed sniffed = sniffArchive(job.read, job.length, job.formats, job.fd);
    if (sniffed == Sniffed::deviceFailed) return {ArchiveStep::deviceFailed, "the medium failed"};
    if (sniffed == Sniffed::notArchive) return {ArchiveStep::damaged, "not an archive"};
    if (sniffed == Sniffed::nothingToList) return {};
    return archiveReadMode == ArchiveReadMode::inProcess ? readInProcess(job) : readInWorker(job);
}

void endArchiveWorkers() {
    std::lock_guard<std::mutex> hold(idleLock());
    for (Worker& w : idle) endWorker(w);
    idle.clear();
}

size_t idleArchiveWorkers() {
    std::lock_guard<std::mutex> hold(idleLock());
    return idle.size();
}

void resetArchivePool() {
    endArchiveWorkers();
    idle.clear();
    archiveReadMode = ArchiveReadMode::sandboxed;
    archiveWorkerProgram = "/proc/self/exe";
    workerLimits = WorkerLimits{};
}

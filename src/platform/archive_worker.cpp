#include "platform/archive_worker.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/file_system_listing.h"
#include "platform/media_details.h"
#include "platform/worker_protocol.h"
#include "platform/worker_sandbox.h"

namespace {

std::string received;  // bytes from the program not yet taken as frames
std::string outgoing;  // frames not yet sent: members go out in batches

void flush() {
    size_t done = 0;
    while (done < outgoing.size()) {
        ssize_t n = ::send(archiveWorkerSocket, outgoing.data() + done, outgoing.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ::_exit(0);  // the program is gone
        done += size_t(n);
    }
    outgoing.clear();
}

// Members and entries wait for a batch to fill; progress, read requests and
// the end go out at once.
void sendOrLeave(const std::string& frame) {
    outgoing += frame;
    bool batched = frame[0] == 'M' || frame[0] == 'N';
    if (!batched || outgoing.size() >= workerBlockBytes) flush();
}

// Reads more from the program; a descriptor sent along is kept in fd.
void receiveMore(int& fd) {
    char bytes[4096];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    iovec io{bytes, sizeof bytes};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n;
    while ((n = ::recvmsg(archiveWorkerSocket, &message, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {}
    if (n <= 0) ::_exit(0);
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        int got;
        std::memcpy(&got, CMSG_DATA(c), sizeof got);
        if (fd >= 0)
            ::close(got);
        else
            fd = got;
    }
    received.append(bytes, size_t(n));
}

// Bytes the program reads for the worker: a medium without a descriptor of
// its own, or one whose read failed here (the program answers a failing
// medium with its error box).
ssize_t askProgram(uint64_t offset, void* buffer, size_t count) {
    count = std::min(count, workerBlockBytes);
    sendOrLeave(readRequestFrame(offset, uint32_t(count)));
    int none = -1;
    for (;;) {
        char type = 0;
        std::string payload;
        std::string_view pending = received;
        FrameResult r = takeFrame(pending, workerBlockBytes, type, payload);
        received.erase(0, received.size() - pending.size());
        if (r == FrameResult::fault || (r == FrameResult::message && type != 'D' && type != 'X')) ::_exit(2);
        if (r == FrameResult::more) {
            receiveMore(none);
            continue;
        }
        if (type == 'X' || payload.size() > count) return -1;
        std::memcpy(buffer, payload.data(), payload.size());
        return ssize_t(payload.size());
    }
}

#ifdef NELOX_TEST_FATAL
// The faults the tests need a worker to show, after one member has gone out.
void showSeam(WorkerSeam seam) {
    ArchiveMember first;
    first.rawPath = "FIRST";
    if (seam != WorkerSeam::probe) sendOrLeave(memberFrame(first));
    flush();
    switch (seam) {
        case WorkerSeam::killedMidFile:
            ::kill(::getpid(), SIGKILL);
            break;
        case WorkerSeam::garbage:
            outgoing = std::string(
                "\x7f"
                "garbage\xff\xff\xff\xff",
                12);
            flush();
            break;
        case WorkerSeam::sleeps:
            for (;;) ::sleep(1000);
        case WorkerSeam::allocates:
            for (;;) std::memset(new char[1 << 20], 1, 1 << 20);
        case WorkerSeam::probe: {
            // What the filter lets through: the answers travel as a member name.
            int file = ::open("/tmp/nelox-worker-probe", O_WRONLY | O_CREAT, 0600);
            int fileErrno = errno;
            int sock = ::socket(AF_INET, SOCK_STREAM, 0);
            int sockErrno = errno;
            int local = ::socket(AF_UNIX, SOCK_STREAM, 0);
            int localErrno = errno;
            first.rawPath = "open=" + std::to_string(file < 0 ? fileErrno : 0) +
                            " socket=" + std::to_string(sock < 0 ? sockErrno : 0) +
                            " unix=" + std::to_string(local < 0 ? localErrno : 0);
            sendOrLeave(memberFrame(first));
            break;
        }
        case WorkerSeam::none:
            break;
    }
}
#endif

void serveMedia(const WorkerRequest& request, int fd) {
    sendOrLeave(mediaFrame(extractMediaDetailsAt(fd, request.offset, request.length, request.name)));
}

void serve(const WorkerRequest& request, int fd) {
    if (request.media) return serveMedia(request, fd);
    unpackAllowance = request.unpackAllowance;
#ifdef NELOX_TEST_FATAL
    if (request.seam != WorkerSeam::none) {
        showSeam(request.seam);
        sendOrLeave(endFrame(ArchiveStep::end));
        return;
    }
#endif
    uint64_t base = request.base, length = request.length;
    ArchiveBytes read = [fd, base, length](uint64_t offset, void* buffer, size_t count) -> ssize_t {
        if (offset >= length) return 0;
        count = size_t(std::min<uint64_t>(count, length - offset));
        if (fd >= 0) {
            ssize_t n;
            while ((n = ::pread(fd, buffer, count, off_t(base + offset))) < 0 && errno == EINTR) {}
            if (n >= 0) return n;
        }
        return askProgram(offset, buffer, count);
    };
    listArchiveFrames(
        read, request.length, request.formats,
        [](const std::string& frame) {
            sendOrLeave(frame);
            return true;
        },
        request.hashMode);
}

}  // namespace

void resetArchiveWorker() {
    received.clear();
    outgoing.clear();
}

bool isArchiveWorker(int argc, char** argv) {
    struct stat st;
    return argc >= 1 && std::strcmp(argv[0], archiveWorkerName) == 0 && ::fstat(archiveWorkerSocket, &st) == 0 &&
           S_ISSOCK(st.st_mode);
}

int runArchiveWorker() {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::close_range(archiveWorkerSocket + 1, ~0U, 0);
    // The type database is read before the sandbox closes.
    if (!loadMimeDatabase() || !enterWorkerSandbox()) return 1;
    for (;;) {
        WorkerRequest request;
        int fd = -1;
        FrameResult r;
        std::string_view pending = received;
        while ((r = takeRequest(pending, request)) == FrameResult::more) {
            receiveMore(fd);
            pending = received;
        }
        received.erase(0, received.size() - pending.size());
        if (r == FrameResult::fault || request.withFd != (fd >= 0)) return 2;
        serve(request, fd);
        if (fd >= 0) ::close(fd);
    }
}

void listArchiveFrames(const ArchiveBytes& read, uint64_t length, ArchiveFormats formats,
                       const std::function<bool(const std::string&)>& send, HashMode hashMode) {
    if (formats == ArchiveFormats::fileSystem || formats == ArchiveFormats::partitions)
        return listFileSystemFrames(read, length, formats, send);
    ArchiveStream stream;
    stream.onRead = [&] {
        if (!send(progressFrame(stream.bytesRead))) stream.stopped = true;
    };
    ArchiveStep step = ArchiveStep::damaged;
    if (openArchiveStream(stream, read, length, formats)) {
        ArchiveMember m;
        while (!stream.stopped && (step = nextArchiveMember(stream, m)) == ArchiveStep::member) {
            memberChecksum(stream, m, hashMode);
            if (!send(memberFrame(m))) stream.stopped = true;
        }
        if (stream.stopped) step = ArchiveStep::damaged;
    } else {
        step = archiveFailure(stream);
    }
    send(endFrame(step));
}

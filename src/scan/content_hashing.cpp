#include "scan/content_hashing.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "catalog/content_copies.h"
#include "platform/file_io.h"
#include "scan/directory_walk.h"

HashMode readHashMode = HashMode::off;
bool hashErrorsAnswered = false;
std::vector<UnreadFile> unreadFiles;

namespace {

HashOutcome hashAt(ContentHasher& hasher, int dirFd, const std::string& rawName) {
    HashOutcome outcome;
    int fd = openForHashing(dirFd, rawName.c_str(), false);
    if (fd < 0) {
        outcome.failure = std::string("cannot open: ") + strerror(errno);
        return outcome;
    }
    outcome = hasher.hashDescriptor(readHashMode, fd);
    close(fd);
    return outcome;
}

// A directory whose files wait in the queue, open on a descriptor of its
// own until the last of them is done (the walk closes its own long before).
struct QueuedDirectory {
    int fd = -1;
    QueuedDirectory() = default;
    QueuedDirectory(const QueuedDirectory&) = delete;
    QueuedDirectory& operator=(const QueuedDirectory&) = delete;
    ~QueuedDirectory() {
        if (fd >= 0) ::close(fd);
    }
};

struct QueuedFile {
    CatalogNode* node = nullptr;
    std::shared_ptr<QueuedDirectory> directory;
    std::string rawName;
    bool lastOfDirectory = false;
    bool done = false;  // under the queue's lock
    HashOutcome outcome;
};

// Bounds on what waits, so that memory and open descriptors stay small
// however large the volume.
constexpr size_t maxQueuedFiles = 8192;
constexpr size_t maxQueuedDirectories = 128;

// The files of every directory the walk has listed, hashed by threads that
// stay for the whole read, in the order they came, while the walk goes on.
// The walk takes the outcomes back in the same order, and waits only when
// the queue is full and at the end of the volume. Each thread holds its own
// buffer.
class HashQueue {
public:
    ~HashQueue() { stop(); }

    void add(std::vector<QueuedFile>& files, int threads) {
        start(threads);
        {
            std::lock_guard lock(mutex_);
            for (QueuedFile& file : files) queue_.push_back(std::move(file));
            ++directories_;
        }
        wake_.notify_all();
    }

    // Hands the finished files at the front to take, in order; waits while
    // more than keepFiles files or keepDirectories directories wait.
    template <class Take>
    void collect(size_t keepFiles, size_t keepDirectories, Take take) {
        std::unique_lock lock(mutex_);
        for (;;) {
            while (!queue_.empty() && queue_.front().done) {
                QueuedFile file = std::move(queue_.front());
                queue_.pop_front();
                --begun_;
                if (file.lastOfDirectory) --directories_;
                lock.unlock();
                take(file);
                file = QueuedFile{};  // the directory closes here, on the walk's thread
                lock.lock();
            }
            if (queue_.size() <= keepFiles && directories_ <= keepDirectories) return;
            finished_.wait(lock, [&] { return queue_.front().done; });
        }
    }

    // Files not yet begun are dropped; those being hashed are waited for.
    void drop() {
        std::unique_lock lock(mutex_);
        while (queue_.size() > begun_) queue_.pop_back();
        finished_.wait(lock, [&] {
            for (const QueuedFile& file : queue_)
                if (!file.done) return false;
            return true;
        });
        queue_.clear();
        begun_ = 0;
        directories_ = 0;
    }

    void stop() {
        drop();
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
        threads_.clear();
        stopping_ = false;
    }

private:
    void start(int threads) {
        while (int(threads_.size()) < threads) threads_.emplace_back([this] { helper(); });
    }

    // A file is taken under the lock and stays in the queue (a deque, so it
    // does not move) until it is done.
    void helper() {
        ContentHasher hasher;
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || begun_ < queue_.size(); });
            if (stopping_) return;
            QueuedFile& file = queue_[begun_++];
            lock.unlock();
            HashOutcome outcome = hashAt(hasher, file.directory->fd, file.rawName);
            lock.lock();
            file.outcome = std::move(outcome);
            file.done = true;
            finished_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    std::deque<QueuedFile> queue_;
    size_t begun_ = 0;        // files at the front handed to a thread
    size_t directories_ = 0;  // directories with files in the queue
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

HashQueue hashQueue;

// One file through the volume, on this thread, so that a device error
// reaches the critical-error box: Retry reads again, Fail keeps no
// checksum, Abort ends the program. A file of a directory cannot be read
// "as if it had succeeded": Ignore fails there too.
// Without a box (scripts) a device error inside a file of an image is kept
// as the file's reason, as a directory's file's is, and the read goes on:
// the file layer gets no handler that would fail the whole read.
struct QuietWithoutBox {
    DeviceErrorHandler kept = deviceErrorHandler;
    QuietWithoutBox() {
        if (!hashErrorsAnswered) deviceErrorHandler = nullptr;
    }
    ~QuietWithoutBox() { deviceErrorHandler = kept; }
    QuietWithoutBox(const QuietWithoutBox&) = delete;
    QuietWithoutBox& operator=(const QuietWithoutBox&) = delete;
};

HashOutcome hashThroughVolume(ContentHasher& hasher, Volume& volume, const VolumeDirectory& directory,
                              const VolumeEntry& entry) {
    QuietWithoutBox quiet;
    VolumeFile file;
    HashOutcome outcome;
    if (!openVolumeFile(volume, directory, entry, file)) {
        outcome.failure = "cannot open";
        return outcome;
    }
    DeviceError context{0, false, false, file.path};
    context.noIgnore = true;
    ReadAt read = [&](uint64_t offset, void* buffer, size_t count) -> ssize_t {
        if (file.fd < 0) return readVolumeFile(volume, file, offset, buffer, count);
        if (hashErrorsAnswered)
            return deviceCall(context, [&] { return ::pread(file.fd, buffer, count, off_t(offset)); });
        // Without a box the error is kept, and a test's failure is met all the same.
        int injected;
        if (takeInjectedFailure(context, &injected)) {
            errno = injected;
            return -1;
        }
        return ::pread(file.fd, buffer, count, off_t(offset));
    };
    outcome = hasher.hash(readHashMode, file.length, read);
    if (!hashErrorsAnswered && outcome.readError && isDeviceError(outcome.readError))
        unreadFiles.push_back({file.path, outcome.failure});
    closeVolumeFile(volume, file);
    return outcome;
}

void hashEachThroughVolume(Volume& volume, const VolumeDirectory& directory, const std::vector<ListedFile>& files) {
    ContentHasher hasher;
    for (const auto& [node, entry] : files)
        noteDetailFields(node, DetailTable::checksums,
                         checksumFields(hashThroughVolume(hasher, volume, directory, *entry)));
}

// A helper's read that the user could act on: it is read again here.
bool answerable(const HashOutcome& outcome) {
    return hashErrorsAnswered && outcome.readError && isDeviceError(outcome.readError);
}

}  // namespace

void resetContentHashing() {
    readHashMode = HashMode::off;
    hashErrorsAnswered = false;
    unreadFiles.clear();
    hashQueue.stop();
}

namespace {

// Notes a queued file's outcome; a read the user can act on is read again
// here, through the box.
void noteQueuedFile(Volume& volume, QueuedFile& file, std::unique_ptr<ContentHasher>& again) {
    HashOutcome& outcome = file.outcome;
    if (answerable(outcome)) {
        if (!again) again = std::make_unique<ContentHasher>();
        VolumeDirectory directory;
        directory.fd = file.directory->fd;
        VolumeEntry entry;
        entry.rawName = file.rawName;
        outcome = hashThroughVolume(*again, volume, directory, entry);
    } else if (outcome.readError && isDeviceError(outcome.readError)) {
        const auto& dirVolume = std::get<DirectoryVolume>(volume);
        unreadFiles.push_back({volumeFilePath(dirVolume, file.directory->fd, file.rawName), outcome.failure});
    }
    noteDetailFields(file.node, DetailTable::checksums, checksumFields(outcome));
}

void collectQueued(Volume& volume, size_t keepFiles, size_t keepDirectories) {
    std::unique_ptr<ContentHasher> again;
    hashQueue.collect(keepFiles, keepDirectories, [&](QueuedFile& file) { noteQueuedFile(volume, file, again); });
}

}  // namespace

void hashListedFiles(Volume& volume, const VolumeDirectory& directory, const std::vector<ListedFile>& files) {
    if (readHashMode == HashMode::off || files.empty()) return;
    // A test's failing file operation is met in order, on this thread.
    if (!std::holds_alternative<DirectoryVolume>(volume) || directory.fd < 0 || fileFailurePending())
        return hashEachThroughVolume(volume, directory, files);
    auto queued = std::make_shared<QueuedDirectory>();
    queued->fd = fcntl(directory.fd, F_DUPFD_CLOEXEC, 0);
    if (queued->fd < 0) return hashEachThroughVolume(volume, directory, files);
    std::vector<QueuedFile> jobs(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        jobs[i].node = files[i].first;
        jobs[i].directory = queued;
        jobs[i].rawName = files[i].second->rawName;
    }
    jobs.back().lastOfDirectory = true;
    // Room first, so that what waits stays within its bounds.
    collectQueued(volume, maxQueuedFiles - std::min(maxQueuedFiles, files.size()), maxQueuedDirectories - 1);
    hashQueue.add(jobs, std::max(1, walkThreads));
    collectQueued(volume, SIZE_MAX, SIZE_MAX);
}

void finishListedHashing(Volume& volume, bool keep) {
    if (keep)
        collectQueued(volume, 0, 0);
    else
        hashQueue.drop();
}

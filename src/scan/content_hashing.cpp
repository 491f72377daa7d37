#include "scan/content_hashing.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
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

// One file of a directory of the running system, hashed on any thread.
struct HashJob {
    int dirFd;
    const std::string* rawName;
    HashOutcome outcome;
};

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

// Threads that stay for the whole read and hash one batch at a time with
// the caller; each holds its own buffer.
class HashHelpers {
public:
    ~HashHelpers() { stop(); }

    void run(std::vector<HashJob>& jobs, int threads) {
        start(threads);
        uint64_t generation;
        {
            std::lock_guard lock(mutex_);
            batch_ = &jobs;
            next_ = 0;
            finished_ = 0;
            generation = ++generation_;
        }
        wake_.notify_all();
        if (!callerHasher_) callerHasher_ = std::make_unique<ContentHasher>();
        work(*callerHasher_, generation);
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return finished_ == jobs.size(); });
        batch_ = nullptr;
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
        threads_.clear();
        stopping_ = false;
        callerHasher_.reset();
    }

private:
    void start(int threads) {
        while (int(threads_.size()) < threads - 1) threads_.emplace_back([this] { helper(); });
    }

    void helper() {
        ContentHasher hasher;
        uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return stopping_ || (batch_ && generation_ != seen); });
                if (stopping_) return;
                seen = generation_;
            }
            work(hasher, seen);
        }
    }

    // Takes jobs of the batch of this generation until none is left. A job
    // is taken under the lock, and the batch cannot end while it is hashed.
    void work(ContentHasher& hasher, uint64_t generation) {
        for (;;) {
            HashJob* job;
            {
                std::lock_guard lock(mutex_);
                if (!batch_ || generation_ != generation || next_ >= batch_->size()) return;
                job = &(*batch_)[next_++];
            }
            job->outcome = hashAt(hasher, job->dirFd, *job->rawName);
            std::lock_guard lock(mutex_);
            if (++finished_ == batch_->size()) done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    std::vector<HashJob>* batch_ = nullptr;
    size_t next_ = 0;
    size_t finished_ = 0;
    uint64_t generation_ = 0;
    bool stopping_ = false;
    std::unique_ptr<ContentHasher> callerHasher_;
};

HashHelpers hashHelpers;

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
    hashHelpers.stop();
}

void hashListedFiles(Volume& volume, const VolumeDirectory& directory, const std::vector<ListedFile>& files) {
    if (readHashMode == HashMode::off || files.empty()) return;
    // A test's failing file operation is met in order, on this thread.
    if (!std::holds_alternative<DirectoryVolume>(volume) || directory.fd < 0 || fileFailurePending())
        return hashEachThroughVolume(volume, directory, files);
    std::vector<HashJob> jobs;
    jobs.reserve(files.size());
    for (const auto& [node, entry] : files) jobs.push_back({directory.fd, &entry->rawName, {}});
    hashHelpers.run(jobs, std::max(1, walkThreads));
    std::unique_ptr<ContentHasher> again;
    for (size_t i = 0; i < files.size(); ++i) {
        HashOutcome& outcome = jobs[i].outcome;
        if (answerable(outcome)) {
            if (!again) again = std::make_unique<ContentHasher>();
            outcome = hashThroughVolume(*again, volume, directory, *files[i].second);
        } else if (outcome.readError && isDeviceError(outcome.readError)) {
            const auto& dirVolume = std::get<DirectoryVolume>(volume);
            unreadFiles.push_back({volumeFilePath(dirVolume, directory.fd, files[i].second->rawName), outcome.failure});
        }
        noteDetailFields(files[i].first, DetailTable::checksums, checksumFields(outcome));
    }
}

#include "scan/walk_read_ahead.h"

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include "base/settings.h"
#include "catalog/catalog_tree.h"
#include "platform/archive_pool.h"
#include "scan/archive_members.h"
#include "scan/archive_reader.h"
#include "scan/directory_walk.h"

enum class JobState { queued, running, listed, failed, taken };

struct AheadJob {
    int parentFd = -1;  // the parent's directory, open until this job is dropped
    std::string rawName;
    JobState state = JobState::queued;
    int fd = -1;
    std::vector<VolumeEntry> entries;
    size_t held = 0;                 // entries and archive members it holds for the walk
    std::atomic<bool> stop = false;  // dropped: an archive being read ahead for it ends
    AheadBranch branch;              // branch.key is this job's place in the walk's order
};

namespace {

// Helpers take the directory the walk will reach first: keys compare as
// the walk's preorder.
struct WalkOrder {
    bool operator()(const AheadJob* a, const AheadJob* b) const {
        if (a->branch.key != b->branch.key) return a->branch.key < b->branch.key;
        return a < b;
    }
};

// Listings waiting for the walk are bounded, so that memory and open
// descriptors stay small however large the tree.
constexpr size_t maxHeldEntries = 1 << 16;
constexpr size_t maxHeldDirectories = 256;
// Archives the helpers read whole: small ones, which take a worker no long
// while; the walk reads the others itself, showing how far it has come.
constexpr uint64_t maxArchiveBytesAhead = 16 << 20;
constexpr size_t maxMembersAhead = 1 << 14;

struct ReadAhead {
    std::mutex lock;
    std::condition_variable workReady;    // helpers wait here
    std::condition_variable jobFinished;  // the walk waits here
    std::set<AheadJob*, WalkOrder> queue;
    std::vector<std::vector<VolumeEntry>> discarded;  // listings the walk is done with, to free
    std::vector<std::thread> helpers;
    int wanted = 0;
    dev_t fsDevice = 0;
    uint64_t mountId = 0;
    bool probeArchives = false;  // archive reading is on: files it will read are probed here
    bool readArchives = false;   // and small archives are read here
    size_t heldEntries = 0;
    size_t heldDirectories = 0;
    bool active = false;
    bool stopping = false;
    ReadAheadCounts counts;
    std::string handBackName;
};

// Never destroyed: a program that ends during a walk (Abort in the
// critical-error box) must not meet running threads in a destructor.
ReadAhead& readAhead() {
    static ReadAhead* r = new ReadAhead;
    return *r;
}

// The walk visits subdirectories in the order of their listing, which is in
// walk order (prepareListing).
std::vector<size_t> walkOrderOf(const std::vector<VolumeEntry>& entries) {
    std::vector<size_t> order;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].isDirectory && !entries[i].otherDevice) order.push_back(i);
    return order;
}

std::vector<std::unique_ptr<AheadJob>> jobsFor(int fd, const std::vector<VolumeEntry>& entries,
                                               const std::vector<uint32_t>& key) {
    std::vector<std::unique_ptr<AheadJob>> jobs;
    std::vector<size_t> order = walkOrderOf(entries);
    if (order.empty()) return jobs;
    jobs.resize(entries.size());
    for (size_t rank = 0; rank < order.size(); ++rank) {
        auto job = std::make_unique<AheadJob>();
        job->parentFd = fd;
        job->rawName = entries[order[rank]].rawName;
        job->branch.key = key;
        job->branch.key.push_back(uint32_t(rank));
        jobs[order[rank]] = std::move(job);
    }
    return jobs;
}

// With the lock held.
void queueJobs(ReadAhead& r, const std::vector<std::unique_ptr<AheadJob>>& jobs) {
    for (const auto& job : jobs)
        if (job) r.queue.insert(job.get());
}

bool mayTakeWork(const ReadAhead& r) {
    return !r.queue.empty() && r.heldEntries < maxHeldEntries && r.heldDirectories < maxHeldDirectories;
}

// The files of a listing the walk will read as archives, probed so that
// the walk need not open those that hold nothing to list.
size_t probeArchivesOf(int fd, std::vector<VolumeEntry>& entries, const ProbeOptions& options) {
    size_t members = 0;
    for (VolumeEntry& entry : entries) {
        if (entry.isDirectory || (entry.attr & (attrSystem | attrVolume)) || !entry.archiveNamed ||
            !passesMasks(entry.name))
            continue;
        probeArchive(fd, entry, options);
        if (entry.membersRead) members += entry.membersRead->members.size();
    }
    return members;
}

struct Where {
    dev_t fsDevice;
    uint64_t mountId;
    bool probeArchives;
    bool readArchives;
};

// Opens and lists one directory without the lock; false hands it back.
bool listJob(int parentFd, const std::string& name, const Where& where, const std::vector<uint32_t>& key, int& fd,
             std::vector<VolumeEntry>& entries, size_t& members, const std::atomic<bool>& stop,
             std::vector<std::unique_ptr<AheadJob>>& jobs) {
    try {
        fd = openSubdirectoryQuietly(parentFd, name, where.fsDevice, where.mountId);
        if (fd < 0) return false;
        if (listDirectoryQuietly(fd, where.fsDevice, entries)) {
            prepareListing(entries);
            ProbeOptions options{where.readArchives, maxArchiveBytesAhead, maxMembersAhead, &stop};
            if (where.probeArchives) members = probeArchivesOf(fd, entries, options);
            jobs = jobsFor(fd, entries, key);
            return true;
        }
    } catch (...) {
        // Out of memory here: the walk lists it itself and meets it there.
    }
    if (fd >= 0) ::close(fd);
    fd = -1;
    entries.clear();
    jobs.clear();
    return false;
}

void helperLoop(ReadAhead& r) {
    std::unique_lock<std::mutex> hold(r.lock);
    for (;;) {
        r.workReady.wait(hold, [&] { return r.stopping || mayTakeWork(r) || !r.discarded.empty(); });
        if (r.stopping) return;
        if (!r.discarded.empty()) {
            std::vector<std::vector<VolumeEntry>> freed = std::move(r.discarded);
            r.discarded.clear();
            hold.unlock();
            freed.clear();
            hold.lock();
            continue;
        }
        AheadJob* job = *r.queue.begin();
        r.queue.erase(r.queue.begin());
        job->state = JobState::running;
        int parentFd = job->parentFd;
        std::string name = job->rawName;
        std::vector<uint32_t> key = job->branch.key;
        Where where{r.fsDevice, r.mountId, r.probeArchives, r.readArchives};
        bool handBack = !r.handBackName.empty() && name == r.handBackName;
        hold.unlock();

        int fd = -1;
        std::vector<VolumeEntry> entries;
        size_t members = 0;
        std::vector<std::unique_ptr<AheadJob>> jobs;
        bool listed = !handBack && listJob(parentFd, name, where, key, fd, entries, members, job->stop, jobs);

        hold.lock();
        if (listed) {
            job->fd = fd;
            job->entries = std::move(entries);
            job->branch.jobs = std::move(jobs);
            queueJobs(r, job->branch.jobs);
            job->held = job->entries.size() + members;
            r.heldEntries += job->held;
            ++r.heldDirectories;
            job->state = JobState::listed;
            if (!job->branch.jobs.empty()) r.workReady.notify_all();
        } else {
            job->state = JobState::failed;
        }
        r.jobFinished.notify_all();
    }
}

// With the lock held: the job is no longer queued or running afterwards,
// and what it held is given back.
bool settle(ReadAhead& r, std::unique_lock<std::mutex>& hold, AheadJob& job) {
    bool begun = job.state != JobState::queued;
    if (!begun) {
        r.queue.erase(&job);
        job.state = JobState::taken;
    }
    r.jobFinished.wait(hold, [&] { return job.state != JobState::running; });
    if (job.state == JobState::listed) {
        r.heldEntries -= job.held;
        --r.heldDirectories;
        job.state = JobState::taken;
        r.workReady.notify_all();
    }
    return begun;
}

void startHelpers(ReadAhead& r) {
    try {
        while (int(r.helpers.size()) < r.wanted) r.helpers.emplace_back(helperLoop, std::ref(r));
    } catch (const std::system_error&) {
        // No more threads: the walk takes over what stays queued.
        r.wanted = int(r.helpers.size());
    }
}

}  // namespace

AheadBranch::AheadBranch() = default;

AheadBranch::AheadBranch(AheadBranch&& other) noexcept : key(std::move(other.key)), jobs(std::move(other.jobs)) {}

AheadBranch& AheadBranch::operator=(AheadBranch&& other) noexcept {
    if (this != &other) {
        drop();
        key = std::move(other.key);
        jobs = std::move(other.jobs);
    }
    return *this;
}

AheadBranch::~AheadBranch() { drop(); }

void AheadBranch::drop() {
    if (jobs.empty()) return;
    ReadAhead& r = readAhead();
    std::vector<std::unique_ptr<AheadJob>> pending = std::move(jobs);
    jobs.clear();
    std::unique_lock<std::mutex> hold(r.lock);
    while (!pending.empty()) {
        std::unique_ptr<AheadJob> job = std::move(pending.back());
        pending.pop_back();
        if (!job) continue;
        job->stop = true;
        settle(r, hold, *job);
        if (job->fd >= 0) ::close(job->fd);
        for (auto& child : job->branch.jobs) pending.push_back(std::move(child));
        job->branch.jobs.clear();  // so that destroying it here needs no lock
    }
}

void startReadAhead(const Volume& volume, int threads) {
    ReadAhead& r = readAhead();
    std::lock_guard<std::mutex> hold(r.lock);
    const DirectoryVolume* directory = std::get_if<DirectoryVolume>(&volume);
    r.active = threads > 0 && directory;
    r.wanted = threads;
    r.fsDevice = directory ? directory->fsDevice : 0;
    r.mountId = directory ? directory->mountId : 0;
    r.probeArchives = settings.archiveRead;
    // Archives read in the program itself (the fuzz targets), or a worker's fault
    // armed for the next archive, stay with the walk.
    r.readArchives =
        r.probeArchives && archiveReadMode == ArchiveReadMode::sandboxed && archiveWorkerSeam == WorkerSeam::none;
    r.stopping = false;
    r.counts = ReadAheadCounts{};
}

void stopReadAhead() {
    ReadAhead& r = readAhead();
    std::vector<std::thread> helpers;
    {
        std::lock_guard<std::mutex> hold(r.lock);
        r.stopping = true;
        r.active = false;
        helpers = std::move(r.helpers);
        r.helpers.clear();
    }
    r.workReady.notify_all();
    for (std::thread& helper : helpers) helper.join();
    std::vector<std::vector<VolumeEntry>> freed;
    {
        std::lock_guard<std::mutex> hold(r.lock);
        freed = std::move(r.discarded);
        r.discarded.clear();
    }
    // The workers the helpers started die with them: none may wait for a file.
    if (!helpers.empty()) endArchiveWorkers();
}

bool readAheadRunning() {
    ReadAhead& r = readAhead();
    std::lock_guard<std::mutex> hold(r.lock);
    return r.active;
}

AheadBranch sendAhead(int fd, const std::vector<VolumeEntry>& entries, std::vector<uint32_t> key) {
    AheadBranch branch;
    branch.key = std::move(key);
    if (!readAheadRunning()) return branch;
    branch.jobs = jobsFor(fd, entries, branch.key);
    if (branch.jobs.empty()) return branch;
    ReadAhead& r = readAhead();
    {
        std::lock_guard<std::mutex> hold(r.lock);
        queueJobs(r, branch.jobs);
        startHelpers(r);
    }
    r.workReady.notify_all();
    return branch;
}

AheadListing takeAhead(AheadBranch& branch, size_t index) {
    AheadListing result;
    if (index >= branch.jobs.size() || !branch.jobs[index]) {
        result.branch.key = branch.key;
        result.branch.key.push_back(0);
        return result;
    }
    std::unique_ptr<AheadJob> job = std::move(branch.jobs[index]);
    ReadAhead& r = readAhead();
    std::unique_lock<std::mutex> hold(r.lock);
    bool begun = settle(r, hold, *job);
    ++(job->fd >= 0 ? r.counts.listedAhead : begun ? r.counts.handedBack : r.counts.notBegun);
    if (job->fd >= 0) {
        for (const VolumeEntry& entry : job->entries) {
            r.counts.archivesProbed += entry.probe != ArchiveProbe::notProbed;
            r.counts.archivesReadAhead += entry.probe == ArchiveProbe::membersRead;
        }
        result.listed = true;
        result.directory.fd = job->fd;
        job->fd = -1;
        result.entries = std::move(job->entries);
    }
    result.branch.key = std::move(job->branch.key);
    result.branch.jobs = std::move(job->branch.jobs);
    job->branch.jobs.clear();  // so that destroying the job needs no lock
    return result;
}

void discardListing(std::vector<VolumeEntry>&& entries) {
    ReadAhead& r = readAhead();
    std::vector<VolumeEntry> taken = std::move(entries);
    entries.clear();
    if (taken.empty()) return;
    {
        std::lock_guard<std::mutex> hold(r.lock);
        if (!r.active || r.helpers.empty()) return;  // freed here, as it goes
        r.discarded.push_back(std::move(taken));
    }
    r.workReady.notify_one();
}

ReadAheadCounts readAheadCounts() {
    ReadAhead& r = readAhead();
    std::lock_guard<std::mutex> hold(r.lock);
    return r.counts;
}

void handBackReadAheadOf(const std::string& rawName) {
    ReadAhead& r = readAhead();
    std::lock_guard<std::mutex> hold(r.lock);
    r.handBackName = rawName;
}

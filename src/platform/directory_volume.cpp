#include "platform/directory_volume.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

#include "platform/device_label.h"
#include "platform/file_io.h"

namespace {

constexpr size_t listingBufferBytes = 64 * 1024;

// What the catalog record and the entry's facts need, nothing more: no
// birth time, block counts or attributes the file system may have to fetch.
constexpr unsigned statxFields =
    STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_UID | STATX_GID | STATX_INO | STATX_NLINK;

uint8_t attributesOf(uint32_t mode, std::string_view name) {
    uint8_t attr;
    if (S_ISDIR(mode))
        attr = 0x10;
    else if (S_ISREG(mode) || S_ISLNK(mode))
        attr = 0x20;
    else
        attr = 0x04;  // devices, FIFOs, sockets: not catalogued
    if (!(mode & S_IWUSR) && !S_ISLNK(mode)) attr |= 0x01;
    if (!name.empty() && name[0] == '.') attr |= 0x02;
    return attr;
}

int statEntry(int directoryFd, const char* name, struct statx& stx) {
    return ::statx(directoryFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, statxFields, &stx);
}

dev_t deviceOf(const struct statx& stx) { return makedev(stx.stx_dev_major, stx.stx_dev_minor); }

// A link's target as it holds it; empty when it cannot be read.
std::string linkTargetOf(int directoryFd, const char* name, uint64_t size) {
    std::string target(size_t(std::clamp<uint64_t>(size, 1, 4096)), '\0');
    for (;;) {
        ssize_t n = ::readlinkat(directoryFd, name, target.data(), target.size());
        if (n < 0) return {};
        if (size_t(n) < target.size() || target.size() >= 65536) {
            target.resize(size_t(n));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

void fillFacts(EntryFacts& facts, const struct statx& stx, int directoryFd, const char* name) {
    facts.kind = entryKindOfMode(stx.stx_mode);
    facts.hasTime = (stx.stx_mask & STATX_MTIME) != 0;
    facts.mtimeSeconds = stx.stx_mtime.tv_sec;
    facts.mtimeNanos = stx.stx_mtime.tv_nsec;
    facts.hasOwner = (stx.stx_mask & (STATX_MODE | STATX_UID | STATX_GID)) == (STATX_MODE | STATX_UID | STATX_GID);
    facts.mode = stx.stx_mode;
    facts.uid = stx.stx_uid;
    facts.gid = stx.stx_gid;
    facts.hasIdentity = (stx.stx_mask & STATX_INO) != 0;
    facts.device = deviceOf(stx);
    facts.inode = stx.stx_ino;
    facts.links = stx.stx_nlink;
    if (S_ISLNK(stx.stx_mode)) facts.linkTarget = linkTargetOf(directoryFd, name, stx.stx_size);
}

// Where an open directory lies, or empty when the system cannot say.
std::string openDirectoryPath(int fd) {
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    char target[4096];
    ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    if (n <= 0 || size_t(n) >= sizeof target) return {};
    return std::string(target, size_t(n));
}

bool isDotName(const char* name) { return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)); }

// The mount a directory belongs to; 0 when the kernel does not say. A bind
// mount keeps the filesystem's device number, so only this tells it apart.
uint64_t mountIdOf(int fd) {
    struct statx stx;
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &stx) != 0 || !(stx.stx_mask & STATX_MNT_ID)) return 0;
    return stx.stx_mnt_id;
}

bool onMount(int fd, uint64_t mountId) { return mountId == 0 || mountIdOf(fd) == mountId; }

// The descriptor of a directory that lies on the volume's own filesystem and
// mount, else -1 (closed): a mount point inside the volume is not walked.
int keepIfOnVolume(int fd, dev_t fsDevice, uint64_t mountId) {
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_dev != fsDevice || !onMount(fd, mountId)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::vector<char>& listingBuffer() {
    thread_local std::vector<char> buffer(listingBufferBytes);
    return buffer;
}

void addEntry(std::vector<VolumeEntry>& entries, int directoryFd, const char* rawName, const struct statx& stx,
              dev_t fsDevice) {
    VolumeEntry& entry = entries.emplace_back();
    entry.rawName = rawName;
    entry.name = storedEntryName(entry.rawName);
    entry.attr = attributesOf(stx.stx_mode, entry.rawName);
    entry.isDirectory = S_ISDIR(stx.stx_mode);
    entry.otherDevice = entry.isDirectory && deviceOf(stx) != fsDevice;
    // A link holds no data of its own: its length is its target's name,
    // which the details keep.
    entry.size = S_ISLNK(stx.stx_mode) ? 0 : stx.stx_size;
    entry.date = dosDateOf(stx.stx_mtime.tv_sec);
    fillFacts(entry.facts, stx, directoryFd, rawName);
}

enum class Lookup { take, skip, stop };

// Goes through a directory's records: read fills the buffer (bytes, 0 at the
// end, -1 on failure), look stats one name and says whether to take it, pass
// over it or give up the listing.
template <class Read, class Look>
bool listRecords(int directoryFd, dev_t fsDevice, std::vector<VolumeEntry>& entries, Read read, Look look) {
    std::vector<char>& buffer = listingBuffer();
    for (;;) {
        ssize_t n = read(buffer);
        if (n < 0) return false;
        if (n == 0) return true;
        for (ssize_t pos = 0; pos < n;) {
            auto* d = reinterpret_cast<dirent64*>(buffer.data() + pos);
            pos += d->d_reclen;
            if (isDotName(d->d_name)) continue;
            struct statx stx;
            Lookup found = look(d->d_name, stx);
            if (found == Lookup::stop) return false;
            if (found == Lookup::take) addEntry(entries, directoryFd, d->d_name, stx, fsDevice);
        }
    }
}

// The context of a call that opens a descriptor or fills in a stat, which
// Ignore cannot stand in for.
DeviceError noIgnoreContext(const std::string& path) {
    DeviceError context{0, false, false, path};
    context.noIgnore = true;
    return context;
}

}  // namespace

// A file of the volume's tree by the volume's path as given and the
// directories below it, for messages.
std::string volumeFilePath(const DirectoryVolume& volume, int directoryFd, const std::string& rawName) {
    std::string root = openDirectoryPath(volume.rootFd), here = openDirectoryPath(directoryFd);
    std::string below;
    if (!root.empty() && here.starts_with(root) && (here.size() == root.size() || here[root.size()] == '/'))
        below = here.substr(root.size());
    return volume.path + below + "/" + rawName;
}

DirectoryVolume::~DirectoryVolume() {
    if (rootFd >= 0) ::close(rootFd);
}

bool DirectoryVolume::open(const std::string& directory, const MountedDevice& device) {
    path = directory;
    int fd =
        deviceCall(noIgnoreContext(path), [&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return false;
    }
    rootFd = fd;
    fsDevice = st.st_dev;
    mountId = mountIdOf(fd);
    mounted = device;
    return true;
}

std::string DirectoryVolume::label() { return mounted.device.empty() ? std::string() : mounted.label; }

double DirectoryVolume::freeBytes() const {
    struct statvfs vfs;
    if (::fstatvfs(rootFd, &vfs) != 0) return 0;
    return double(vfs.f_bavail) * double(vfs.f_frsize);
}

bool DirectoryVolume::openRoot(VolumeDirectory& directory) {
    directory.fd =
        deviceCall(noIgnoreContext(path), [&] { return ::openat(rootFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    return directory.fd >= 0;
}

bool DirectoryVolume::openSubdirectory(const VolumeDirectory& parent, const VolumeEntry& entry,
                                       VolumeDirectory& child) {
    int fd = deviceCall(noIgnoreContext(path), [&] {
        return ::openat(parent.fd, entry.rawName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    });
    child.fd = keepIfOnVolume(fd, fsDevice, mountId);
    return child.fd >= 0;
}

void DirectoryVolume::closeDirectory(VolumeDirectory& directory) {
    if (directory.fd >= 0) ::close(directory.fd);
}

bool DirectoryVolume::list(VolumeDirectory& directory, std::vector<VolumeEntry>& entries) {
    DeviceError context{0, false, false, path};
    DeviceError lookup = noIgnoreContext(path);  // Ignore cannot fill in a stat
    auto read = [&](std::vector<char>& buffer) {
        return deviceCall(context, [&] { return ::getdents64(directory.fd, buffer.data(), buffer.size()); });
    };
    auto look = [&](const char* name, struct statx& stx) {
        int r = deviceCall(lookup, [&] { return statEntry(directory.fd, name, stx); });
        return r == 0 ? Lookup::take : Lookup::skip;  // vanished meanwhile, or not ours to look at
    };
    return listRecords(directory.fd, fsDevice, entries, read, look);
}

bool DirectoryVolume::openFile(const VolumeDirectory& directory, const VolumeEntry& entry, VolumeFile& file) {
    file.path = volumeFilePath(*this, directory.fd, entry.rawName);
    int fd = deviceCall(noIgnoreContext(file.path), [&] {
        return ::openat(directory.fd, entry.rawName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    });
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    file.fd = fd;
    file.length = uint64_t(st.st_size);
    return true;
}

ssize_t DirectoryVolume::read(VolumeFile& file, uint64_t offset, void* buffer, size_t count) {
    DeviceError context{0, false, false, file.path};
    return deviceCall(context, [&] { return ::pread(file.fd, buffer, count, off_t(offset)); });
}

void DirectoryVolume::closeFile(VolumeFile& file) {
    if (file.fd >= 0) ::close(file.fd);
}

bool DirectoryVolume::writeLabel(const std::string& label) {
    if (mounted.device.empty()) return false;  // a plain directory holds no label
    return labelMountedDevice(mounted.device, mounted.fsType, label);
}

int openSubdirectoryQuietly(int parentFd, const std::string& rawName, dev_t fsDevice, uint64_t mountId) {
    return keepIfOnVolume(::openat(parentFd, rawName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC),
                          fsDevice, mountId);
}

bool listDirectoryQuietly(int fd, dev_t fsDevice, std::vector<VolumeEntry>& entries) {
    auto read = [&](std::vector<char>& buffer) { return ::getdents64(fd, buffer.data(), buffer.size()); };
    auto look = [&](const char* name, struct statx& stx) {
        if (statEntry(fd, name, stx) == 0) return Lookup::take;
        return isDeviceError(errno) ? Lookup::stop : Lookup::skip;  // the box is the main thread's
    };
    return listRecords(fd, fsDevice, entries, read, look);
}

int openFileQuietly(int directoryFd, const std::string& rawName, uint64_t& length) {
    int fd = ::openat(directoryFd, rawName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        fd = -1;
    }
    length = fd >= 0 ? uint64_t(st.st_size) : 0;
    return fd;
}

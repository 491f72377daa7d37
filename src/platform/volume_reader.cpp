#include "platform/volume_reader.h"

#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/child_process.h"
#include "platform/file_io.h"
#include "platform/fat_label.h"
#include "base/text.h"

namespace {

constexpr size_t listingBufferBytes = 64 * 1024;

bool isPlainName(std::string_view raw) {
    for (char c : raw)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
    return true;
}

std::string storedName(std::string_view raw) {
    return isPlainName(raw) ? std::string(raw) : decodeFileName(raw);
}

uint8_t attributesOf(const struct stat& st, std::string_view name) {
    uint8_t attr;
    if (S_ISDIR(st.st_mode)) attr = 0x10;
    else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) attr = 0x20;
    else attr = 0x04;  // devices, FIFOs, sockets: not catalogued
    if (!(st.st_mode & S_IWUSR) && !S_ISLNK(st.st_mode)) attr |= 0x01;
    if (!name.empty() && name[0] == '.') attr |= 0x02;
    return attr;
}

// Where an open directory lies, or empty when the system cannot say.
std::string openDirectoryPath(int fd) {
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    char target[4096];
    ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    if (n <= 0 || size_t(n) >= sizeof target) return {};
    return std::string(target, size_t(n));
}

// A file of the volume's tree by the volume's path as given and the
// directories below it, for messages.
std::string volumeFilePath(const Volume& volume, int directoryFd, const std::string& rawName) {
    std::string root = openDirectoryPath(volume.rootFd), here = openDirectoryPath(directoryFd);
    std::string below;
    if (!root.empty() && here.starts_with(root) && (here.size() == root.size() || here[root.size()] == '/'))
        below = here.substr(root.size());
    return volume.path + below + "/" + rawName;
}

bool isDotName(const char* name) {
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// The mount a directory belongs to; 0 when the kernel does not say. A bind
// mount keeps the filesystem's device number, so only this tells it apart.
uint64_t mountIdOf(int fd) {
    struct statx stx;
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &stx) != 0 || !(stx.stx_mask & STATX_MNT_ID)) return 0;
    return stx.stx_mnt_id;
}

bool onMount(int fd, uint64_t mountId) { return mountId == 0 || mountIdOf(fd) == mountId; }

std::vector<char>& listingBuffer() {
    thread_local std::vector<char> buffer(listingBufferBytes);
    return buffer;
}

void addEntry(std::vector<VolumeEntry>& entries, const char* rawName, const struct stat& st, dev_t fsDevice) {
    VolumeEntry& entry = entries.emplace_back();
    entry.rawName = rawName;
    entry.name = storedName(entry.rawName);
    entry.attr = attributesOf(st, entry.rawName);
    entry.isDirectory = S_ISDIR(st.st_mode);
    entry.otherDevice = entry.isDirectory && st.st_dev != fsDevice;
    entry.size = uint64_t(st.st_size);
    entry.date = dosDateOf(st.st_mtim.tv_sec);
}

enum class Lookup { take, skip, stop };

// Goes through a directory's records: read fills the buffer (bytes, 0 at the
// end, -1 on failure), look stats one name and says whether to take it, pass
// over it or give up the listing.
template <class Read, class Look>
bool listRecords(dev_t fsDevice, std::vector<VolumeEntry>& entries, Read read, Look look) {
    std::vector<char>& buffer = listingBuffer();
    for (;;) {
        ssize_t n = read(buffer);
        if (n < 0) return false;
        if (n == 0) return true;
        for (ssize_t pos = 0; pos < n;) {
            auto* d = reinterpret_cast<dirent64*>(buffer.data() + pos);
            pos += d->d_reclen;
            if (isDotName(d->d_name)) continue;
            struct stat st;
            Lookup found = look(d->d_name, st);
            if (found == Lookup::stop) return false;
            if (found == Lookup::take) addEntry(entries, d->d_name, st, fsDevice);
        }
    }
}

bool listSystemDirectory(Volume& volume, VolumeDirectory& directory, std::vector<VolumeEntry>& entries) {
    DeviceError context{0, false, false, volume.path};
    DeviceError lookup = context;  // Ignore cannot fill in a stat
    lookup.noIgnore = true;
    auto read = [&](std::vector<char>& buffer) {
        return deviceCall(context, [&] { return ::getdents64(directory.fd, buffer.data(), buffer.size()); });
    };
    auto look = [&](const char* name, struct stat& st) {
        int r = deviceCall(lookup, [&] { return ::fstatat(directory.fd, name, &st, AT_SYMLINK_NOFOLLOW); });
        return r == 0 ? Lookup::take : Lookup::skip;  // vanished meanwhile, or not ours to look at
    };
    return listRecords(volume.fsDevice, entries, read, look);
}

bool listImageDirectory(Volume& volume, VolumeDirectory& directory, std::vector<VolumeEntry>& entries) {
    std::vector<FatEntry> listed;
    bool ok = listFatDirectory(volume.image, directory.cluster, listed, false);
    for (FatEntry& f : listed) {
        VolumeEntry& entry = entries.emplace_back();
        entry.name = decodeFileName(f.name);
        entry.rawName = std::move(f.name);
        entry.attr = f.attr;
        entry.isDirectory = (f.attr & 0x10) != 0;
        entry.size = f.size;
        entry.date = f.date;
        entry.cluster = f.firstCluster;
    }
    return ok;
}

bool listDiscDirectory(Volume& volume, VolumeDirectory& directory, std::vector<VolumeEntry>& entries) {
    for (uint32_t index : volume.disc.files[directory.discFile].children) {
        const DiscFile& f = volume.disc.files[index];
        VolumeEntry& entry = entries.emplace_back();
        entry.rawName = f.rawName;
        entry.name = storedName(f.rawName);
        entry.attr = f.attr;
        entry.isDirectory = f.isDirectory;
        entry.size = f.size;
        entry.date = f.date;
        entry.discFile = index;
    }
    return true;
}

FatEntry imageEntryOf(const VolumeEntry& entry) {
    FatEntry f;
    f.name = entry.rawName;
    f.attr = entry.attr;
    f.size = uint32_t(entry.size);
    f.date = entry.date;
    f.firstCluster = entry.cluster;
    return f;
}

const char* labelTool(const std::string& fsType) {
    if (fsType == "vfat" || fsType == "msdos" || fsType == "fat") return "fatlabel";
    if (fsType == "exfat") return "exfatlabel";
    if (fsType == "ext2" || fsType == "ext3" || fsType == "ext4") return "e2label";
    if (fsType == "ntfs" || fsType == "ntfs3" || fsType == "fuseblk") return "ntfslabel";
    return nullptr;
}

// Runs the tool with its output kept off the screen; 0 when it succeeded.
int runLabelTool(const char* tool, const std::string& device, const std::string& label) {
    ChildProcess child;
    if (child.start(tool, {tool, device, label}, quietStdio) != 0) return -1;
    int status = 0;
    if (!child.wait(&status)) return -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

bool labelMountedDevice(const Volume& volume, const std::string& label) {
    const char* tool = labelTool(volume.fsType);
    DeviceError context{0, false, true, volume.device};
    int r = deviceCall(context, [&] {
        if (!tool) {
            errno = EROFS;  // a filesystem we cannot label
            return -1;
        }
        if (runLabelTool(tool, volume.device, label) == 0) return 0;
        errno = EIO;
        return -1;
    });
    return r == 0;
}

}  // namespace

uint16_t dosDateOf(int64_t seconds) {
    // Many files share a minute; time zones change their offset only on whole minutes.
    struct Slot {
        int64_t minute = INT64_MIN;
        uint16_t date = 0;
    };
    thread_local Slot cache[1024];
    int64_t minute = seconds >= 0 ? seconds / 60 : -((-seconds + 59) / 60);
    Slot& slot = cache[uint64_t(minute) % 1024];
    if (slot.minute == minute) return slot.date;
    time_t t = time_t(seconds);
    struct tm local;
    uint16_t date;
    if (!localtime_r(&t, &local) || local.tm_year < 80) {
        date = (1 << 5) | 1;
    } else if (local.tm_year > 207) {
        date = uint16_t((127 << 9) | (12 << 5) | 31);
    } else {
        date = uint16_t(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    }
    slot = {minute, date};
    return date;
}

bool openVolume(Volume& volume, const std::string& path, const std::string& device, const std::string& fsType) {
    closeVolume(volume);
    volume.path = path;
    DeviceError context{0, false, false, path};
    context.noIgnore = true;  // Ignore cannot stand in for a descriptor or a stat
    struct stat st;
    if (deviceCall(context, [&] { return ::stat(path.c_str(), &st); }) != 0) return false;
    if (S_ISREG(st.st_mode)) {
        if (openFatImage(volume.image, path)) {
            volume.kind = VolumeKind::fatImage;
            return true;
        }
        errno = 0;
        if (!openDiscImage(volume.disc, path)) {
            if (errno == 0 || !isDeviceError(errno)) errno = EMEDIUMTYPE;  // a file, but no image we read
            return false;
        }
        volume.kind = VolumeKind::discImage;
        return true;
    }
    int fd = deviceCall(context, [&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) return false;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return false;
    }
    volume.kind = VolumeKind::directory;
    volume.rootFd = fd;
    volume.fsDevice = st.st_dev;
    volume.mountId = mountIdOf(fd);
    volume.device = device;
    volume.fsType = fsType;
    return true;
}

void closeVolume(Volume& volume) {
    switch (volume.kind) {
    case VolumeKind::directory: ::close(volume.rootFd); break;
    case VolumeKind::fatImage: closeFatImage(volume.image); break;
    case VolumeKind::discImage: closeDiscImage(volume.disc); break;
    case VolumeKind::none: break;
    }
    volume = Volume{};
}

std::string volumeLabel(Volume& volume) {
    std::string label;
    switch (volume.kind) {
    case VolumeKind::directory: label = volume.device.empty() ? std::string() : volume.label; break;
    case VolumeKind::fatImage: label = fatVolumeLabel(volume.image); break;
    case VolumeKind::discImage: label = volume.disc.label; break;
    case VolumeKind::none: break;
    }
    while (!label.empty() && static_cast<unsigned char>(label.back()) < 0x21) label.pop_back();
    return label;
}

double volumeFreeBytes(const Volume& volume) {
    switch (volume.kind) {
    case VolumeKind::directory: {
        struct statvfs vfs;
        if (::fstatvfs(volume.rootFd, &vfs) != 0) return 0;
        return double(vfs.f_bavail) * double(vfs.f_frsize);
    }
    case VolumeKind::fatImage: return double(fatFreeBytes(volume.image));
    case VolumeKind::discImage: return 0;  // a disc has no room to write
    case VolumeKind::none: break;
    }
    return 0;
}

bool openRootDirectory(Volume& volume, VolumeDirectory& directory) {
    directory = VolumeDirectory{};
    switch (volume.kind) {
    case VolumeKind::directory: {
        DeviceError context{0, false, false, volume.path};
        context.noIgnore = true;  // Ignore cannot stand in for a descriptor or a stat
        directory.fd = deviceCall(context, [&] {
            return ::openat(volume.rootFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        });
        return directory.fd >= 0;
    }
    case VolumeKind::fatImage: directory.cluster = fatRootDirectory; return true;
    case VolumeKind::discImage: directory.discFile = 0; return true;
    case VolumeKind::none: break;
    }
    return false;
}

// The descriptor of a directory that lies on the volume's own filesystem and
// mount, else -1 (closed): a mount point inside the volume is not walked.
static int keepIfOnVolume(int fd, dev_t fsDevice, uint64_t mountId) {
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_dev != fsDevice || !onMount(fd, mountId)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool openSubdirectory(Volume& volume, const VolumeDirectory& parent, const VolumeEntry& entry,
                      VolumeDirectory& child) {
    child = VolumeDirectory{};
    switch (volume.kind) {
    case VolumeKind::directory: {
        DeviceError context{0, false, false, volume.path};
        context.noIgnore = true;  // Ignore cannot stand in for a descriptor or a stat
        int fd = deviceCall(context, [&] {
            return ::openat(parent.fd, entry.rawName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        });
        child.fd = keepIfOnVolume(fd, volume.fsDevice, volume.mountId);
        return child.fd >= 0;
    }
    case VolumeKind::fatImage: child.cluster = entry.cluster; return entry.isDirectory;
    case VolumeKind::discImage: child.discFile = entry.discFile; return entry.isDirectory;
    case VolumeKind::none: break;
    }
    return false;
}

void closeDirectory(Volume& volume, VolumeDirectory& directory) {
    if (volume.kind == VolumeKind::directory && directory.fd >= 0) ::close(directory.fd);
    directory = VolumeDirectory{};
}

int openSubdirectoryQuietly(int parentFd, const std::string& rawName, dev_t fsDevice, uint64_t mountId) {
    return keepIfOnVolume(::openat(parentFd, rawName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC),
                          fsDevice, mountId);
}

bool listDirectoryQuietly(int fd, dev_t fsDevice, std::vector<VolumeEntry>& entries) {
    auto read = [&](std::vector<char>& buffer) { return ::getdents64(fd, buffer.data(), buffer.size()); };
    auto look = [&](const char* name, struct stat& st) {
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) return Lookup::take;
        return isDeviceError(errno) ? Lookup::stop : Lookup::skip;  // the box is the main thread's
    };
    return listRecords(fsDevice, entries, read, look);
}

bool listDirectory(Volume& volume, VolumeDirectory& directory, std::vector<VolumeEntry>& entries) {
    switch (volume.kind) {
    case VolumeKind::directory: return listSystemDirectory(volume, directory, entries);
    case VolumeKind::fatImage: return listImageDirectory(volume, directory, entries);
    case VolumeKind::discImage: return listDiscDirectory(volume, directory, entries);
    case VolumeKind::none: break;
    }
    return false;
}

bool openVolumeFile(Volume& volume, const VolumeDirectory& directory, const VolumeEntry& entry,
                    VolumeFile& file) {
    file = VolumeFile{};
    file.path = volume.path + "/" + entry.rawName;
    switch (volume.kind) {
    case VolumeKind::directory: {
        file.path = volumeFilePath(volume, directory.fd, entry.rawName);
        DeviceError context{0, false, false, file.path};
        context.noIgnore = true;  // Ignore cannot stand in for a descriptor or a stat
        int fd = deviceCall(context, [&] {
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
    case VolumeKind::fatImage:
        if (!openFatFile(volume.image, imageEntryOf(entry), file.fatFile)) return false;
        file.length = file.fatFile.size;
        return true;
    case VolumeKind::discImage:
        if (volume.disc.files[entry.discFile].isDirectory) return false;
        file.discFile = entry.discFile;
        file.length = volume.disc.files[entry.discFile].size;
        return true;
    case VolumeKind::none: break;
    }
    return false;
}

ssize_t readVolumeFile(Volume& volume, VolumeFile& file, uint64_t offset, void* buffer, size_t count) {
    switch (volume.kind) {
    case VolumeKind::directory: {
        DeviceError context{0, false, false, file.path};
        return deviceCall(context, [&] { return ::pread(file.fd, buffer, count, off_t(offset)); });
    }
    case VolumeKind::fatImage: return readFatFile(file.fatFile, offset, buffer, count);
    case VolumeKind::discImage:
        return readDiscFile(volume.disc, volume.disc.files[file.discFile], offset, buffer, count);
    case VolumeKind::none: break;
    }
    return -1;
}

void closeVolumeFile(Volume& volume, VolumeFile& file) {
    if (volume.kind == VolumeKind::directory && file.fd >= 0) ::close(file.fd);
    file = VolumeFile{};
}

bool writeLabel(Volume& volume, std::string_view label) {
    std::string text = textLeft(label, 11);
    switch (volume.kind) {
    case VolumeKind::directory:
        if (volume.device.empty()) return false;  // a plain directory holds no label
        return labelMountedDevice(volume, text);
    case VolumeKind::fatImage: {
        bool ok = writeFatLabel(volume.path, text);
        if (ok) openFatImage(volume.image, volume.path);  // read the new label back
        return ok;
    }
    case VolumeKind::discImage: return false;  // a disc cannot be written
    case VolumeKind::none: break;
    }
    return false;
}

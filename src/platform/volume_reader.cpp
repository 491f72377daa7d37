#include "platform/volume_reader.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <cerrno>

#include "base/text.h"
#include "platform/file_io.h"

static_assert(VolumeReader<NoVolume>);
static_assert(VolumeReader<DirectoryVolume>);
static_assert(VolumeReader<FatVolume>);
static_assert(VolumeReader<DiscVolume>);

namespace {

// Runs call on the reader of the volume's kind.
template <class Call>
decltype(auto) onReader(Volume& volume, Call call) {
    return std::visit([&](auto& kind) -> decltype(auto) { return call(kind); }, volume);
}

// Back to no volume, errno kept for the caller.
bool closedWithErrno(Volume& volume, int err) {
    closeVolume(volume);
    errno = err;
    return false;
}

bool openImage(Volume& volume, const std::string& path) {
    if (volume.emplace<FatVolume>().open(path)) return true;
    DiscVolume& disc = volume.emplace<DiscVolume>();
    errno = 0;
    if (disc.open(path)) return true;
    int err = errno;
    if (err == 0 || !isDeviceError(err)) err = EMEDIUMTYPE;  // a file, but no image we read
    return closedWithErrno(volume, err);
}

}  // namespace

bool openVolume(Volume& volume, const std::string& path, const MountedDevice& mounted) {
    closeVolume(volume);
    DeviceError context{0, false, false, path};
    context.noIgnore = true;  // Ignore cannot stand in for a stat
    struct stat st;
    if (deviceCall(context, [&] { return ::stat(path.c_str(), &st); }) != 0) return false;
    if (S_ISREG(st.st_mode)) return openImage(volume, path);
    if (volume.emplace<DirectoryVolume>().open(path, mounted)) return true;
    return closedWithErrno(volume, errno);
}

void closeVolume(Volume& volume) { volume.emplace<NoVolume>(); }

bool isPlainDirectory(const Volume& volume) {
    const DirectoryVolume* directory = std::get_if<DirectoryVolume>(&volume);
    return directory && directory->mounted.device.empty();
}

std::string volumeLabel(Volume& volume) {
    std::string label = onReader(volume, [](auto& kind) { return kind.label(); });
    while (!label.empty() && static_cast<unsigned char>(label.back()) < 0x21) label.pop_back();
    return label;
}

double volumeFreeBytes(const Volume& volume) {
    return std::visit([](const auto& kind) { return kind.freeBytes(); }, volume);
}

double volumeUsedBytes(const Volume& volume) {
    const auto* directory = std::get_if<DirectoryVolume>(&volume);
    if (!directory || directory->rootFd < 0) return -1;
    // A directory below the top holds only part of what the file system uses.
    struct stat top, parent;
    if (::fstat(directory->rootFd, &top) != 0 || ::fstatat(directory->rootFd, "..", &parent, 0) != 0) return -1;
    bool isTop = top.st_dev != parent.st_dev || top.st_ino == parent.st_ino;
    struct statvfs vfs;
    if (!isTop || ::fstatvfs(directory->rootFd, &vfs) != 0) return -1;
    return double(vfs.f_blocks - vfs.f_bfree) * double(vfs.f_frsize);
}

bool openRootDirectory(Volume& volume, VolumeDirectory& directory) {
    directory = VolumeDirectory{};
    return onReader(volume, [&](auto& kind) { return kind.openRoot(directory); });
}

bool openSubdirectory(Volume& volume, const VolumeDirectory& parent, const VolumeEntry& entry, VolumeDirectory& child) {
    child = VolumeDirectory{};
    return onReader(volume, [&](auto& kind) { return kind.openSubdirectory(parent, entry, child); });
}

void closeDirectory(Volume& volume, VolumeDirectory& directory) {
    onReader(volume, [&](auto& kind) { kind.closeDirectory(directory); });
    directory = VolumeDirectory{};
}

bool listDirectory(Volume& volume, VolumeDirectory& directory, std::vector<VolumeEntry>& entries) {
    return onReader(volume, [&](auto& kind) { return kind.list(directory, entries); });
}

bool openVolumeFile(Volume& volume, const VolumeDirectory& directory, const VolumeEntry& entry, VolumeFile& file) {
    file = VolumeFile{};
    return onReader(volume, [&](auto& kind) { return kind.openFile(directory, entry, file); });
}

ssize_t readVolumeFile(Volume& volume, VolumeFile& file, uint64_t offset, void* buffer, size_t count) {
    return onReader(volume, [&](auto& kind) { return kind.read(file, offset, buffer, count); });
}

bool volumeFileWindow(Volume& volume, const VolumeFile& file, int* fd, uint64_t* offset) {
    return onReader(volume, [&](auto& kind) {
        if constexpr (requires { kind.window(file, fd, offset); })
            return kind.window(file, fd, offset);
        else
            return false;
    });
}

void closeVolumeFile(Volume& volume, VolumeFile& file) {
    onReader(volume, [&](auto& kind) { kind.closeFile(file); });
    file = VolumeFile{};
}

bool writeLabel(Volume& volume, std::string_view label) {
    std::string text = textLeft(label, 11);
    return onReader(volume, [&](auto& kind) { return kind.writeLabel(text); });
}

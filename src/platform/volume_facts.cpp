#include "platform/volume_facts.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

namespace {

std::string realPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return {};
    std::string out = resolved;
    std::free(resolved);
    return out;
}

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\0')) text.pop_back();
    return text;
}

// The model the kernel gives a disk (or the disk a partition lies on).
std::string deviceModel(const std::string& device) {
    std::string name = realPath(device);
    name = name.substr(name.rfind('/') + 1);
    if (name.empty()) return {};
    std::string block = realPath("/sys/class/block/" + name);
    for (const std::string& dir : {block, block.substr(0, block.rfind('/'))}) {
        std::string model = trimmed(fileText(dir + "/device/model"));
        if (!model.empty()) return model;
    }
    return {};
}

void directoryFacts(DirectoryVolume& volume, VolumeFacts& facts) {
    struct statvfs vfs;
    if (::fstatvfs(volume.rootFd, &vfs) == 0) {
        facts.capacity = uint64_t(vfs.f_blocks) * vfs.f_frsize;
        facts.used = uint64_t(vfs.f_blocks - vfs.f_bfree) * vfs.f_frsize;
    }
    MountFacts mount = mountFacts(fileText("/proc/self/mountinfo"), volume.mountId, volume.fsDevice);
    facts.fileSystem = mount.fileSystem;
    std::string device = !volume.mounted.device.empty() ? volume.mounted.device : mount.source;
    facts.readFrom = realPath(volume.path);
    if (facts.readFrom.empty()) facts.readFrom = volume.path;
    if (device.starts_with("/dev/")) {
        // A directory below the top of its file system is no disk of its
        // own: it shares the serial with every other one.
        if (facts.readFrom == mount.mountPoint) facts.serial = deviceUuid(device);
        std::string model = deviceModel(device);
        facts.readFrom += " on " + device + (model.empty() ? "" : " (" + model + ")");
    }
}

uint32_t littleEndian32(const unsigned char* b) { return b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24; }

void fatFacts(FatVolume& volume, VolumeFacts& facts) {
    const FatImage& image = volume.image;
    facts.fileSystem = image.type == FatType::fat12 ? "fat12" : image.type == FatType::fat16 ? "fat16" : "fat32";
    facts.capacity = uint64_t(image.clusterCount) * image.clusterBytes;
    facts.used = facts.capacity - std::min<uint64_t>(facts.capacity, uint64_t(volume.freeBytes()));
    facts.readFrom = realPath(image.path);
    unsigned char serial[4];
    // The serial number lies just before the boot sector's label.
    if (image.bootLabelOffset >= 4 && ::pread(image.fd, serial, 4, off_t(image.bootLabelOffset - 4)) == 4) {
        char text[10];
        uint32_t n = littleEndian32(serial);
        std::snprintf(text, sizeof text, "%04X-%04X", n >> 16, n & 0xFFFF);
        facts.serial = text;
    }
}

// The volume set identifier of the primary volume descriptor, in d-characters.
void discFacts(DiscVolume& volume, VolumeFacts& facts) {
    const DiscImage& disc = volume.disc;
    facts.fileSystem = "iso9660";
    facts.capacity = facts.used = disc.imageBytes;
    facts.readFrom = realPath(disc.path);
    unsigned char pvd[318];
    if (::pread(disc.fd, pvd, sizeof pvd, 16 * 2048) != ssize_t(sizeof pvd) || pvd[0] != 1 ||
        std::string_view(reinterpret_cast<char*>(pvd + 1), 5) != "CD001")
        return;
    std::string set;
    for (size_t i = 190; i < 318; ++i) set += pvd[i] >= 0x20 && pvd[i] < 0x7F ? char(pvd[i]) : '?';
    facts.serial = trimmed(set);
}

// A file system read through The Sleuth Kit: what its own records say.
void fileSystemFacts(FileSystemVolume& volume, VolumeFacts& facts) {
    const FileSystemInfo& info = volume.image.info;
    facts.fileSystem = info.fileSystem;
    facts.serial = info.serial;
    facts.capacity = info.capacity;
    facts.used = info.capacity - std::min(info.freeBytes, info.capacity);
    facts.readFrom = realPath(volume.image.path);
    if (volume.image.base) facts.readFrom += " at byte " + std::to_string(volume.image.base);
}

}  // namespace

std::string deviceUuid(const std::string& devicePath, const std::string& byUuidDirectory) {
    std::string device = realPath(devicePath);
    DIR* dir = ::opendir(byUuidDirectory.c_str());
    if (!dir || device.empty()) {
        if (dir) ::closedir(dir);
        return {};
    }
    std::string uuid;
    while (dirent* d = ::readdir(dir))
        if (d->d_name[0] != '.' && realPath(byUuidDirectory + "/" + d->d_name) == device) {
            uuid = d->d_name;
            break;
        }
    ::closedir(dir);
    return uuid;
}

MountFacts mountFacts(const std::string& mountinfo, uint64_t mountId, uint64_t dev) {
    std::istringstream lines(mountinfo);
    MountFacts byDevice;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        uint64_t id = 0;
        std::string parent, numbers, root, mountPoint, word;
        fields >> id >> parent >> numbers >> root >> mountPoint;
        unsigned major = 0, minor = 0;
        if (std::sscanf(numbers.c_str(), "%u:%u", &major, &minor) != 2) continue;
        while (fields >> word && word != "-") {}
        MountFacts found;
        found.mountPoint = mountPoint;
        fields >> found.fileSystem >> found.source;
        if (mountId && id == mountId) return found;
        if (byDevice.fileSystem.empty() && makedev(major, minor) == dev) byDevice = found;
    }
    return byDevice;
}

VolumeFacts volumeFacts(Volume& volume) {
    VolumeFacts facts;
    if (auto* d = std::get_if<DirectoryVolume>(&volume)) directoryFacts(*d, facts);
    if (auto* f = std::get_if<FatVolume>(&volume)) fatFacts(*f, facts);
    if (auto* c = std::get_if<DiscVolume>(&volume)) discFacts(*c, facts);
    if (auto* t = std::get_if<FileSystemVolume>(&volume)) fileSystemFacts(*t, facts);
    facts.readTime = std::time(nullptr);
    return facts;
}

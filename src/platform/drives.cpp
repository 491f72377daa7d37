/*
 * Turns a drive letter into the directory, image or device it stands for at the moment of asking.
 * resolveDrive tries the given mappings first; a letter without one is counted off against the
 * removable devices in the mount table, sorted by device name. Nothing found is cached: the mount
 * table, the label links and the block device directory are read again when needed, from the three
 * paths held in globals here, which resetDrives puts back as it drops the mappings.
 */
#include "platform/drives.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/text.h"

std::string mountTableFile = "/proc/self/mounts";
std::string byLabelDirectory = "/dev/disk/by-label";
std::string sysBlockDirectory = "/sys/block";

static std::vector<DriveOption> givenDrives;

void setGivenDrives(std::vector<DriveOption> drives) { givenDrives = std::move(drives); }

void resetDrives() {
    givenDrives.clear();
    mountTableFile = "/proc/self/mounts";
    byLabelDirectory = "/dev/disk/by-label";
    sysBlockDirectory = "/sys/block";
}

namespace {

bool isOctal(char c) { return c >= '0' && c <= '7'; }

// The mount table writes blanks, tabs, newlines and backslashes as \ooo.
std::string unescapeOctal(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // The size test comes first because size() - 4 is unsigned and would wrap for a short
        // field. A blank arrives as \040, which gives 0 * 64 + 4 * 8 + 0 = 32.
        if (field[i] == '\\' && field.size() >= 4 && i <= field.size() - 4 && isOctal(field[i + 1]) &&
            isOctal(field[i + 2]) && isOctal(field[i + 3])) {
            out += char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
            continue;
        }
        out += field[i];
    }
    return out;
}

// udev writes unsafe label characters as \xNN.
std::string unescapeHex(const std::string& name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && name.size() >= 4 && i <= name.size() - 4 && name[i + 1] == 'x' &&
            std::isxdigit(static_cast<unsigned char>(name[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(name[i + 3]))) {
            out += char(std::stoi(name.substr(i + 2, 2), nullptr, 16));
            i += 3;
            continue;
        }
        out += name[i];
    }
    return out;
}

// Works on the text alone, so the path need not exist and links are not followed:
// /dev/disk/by-label/../../sdb1 becomes /dev/sdb1.
std::string normalPath(const std::string& path) { return std::filesystem::path(path).lexically_normal().string(); }

bool sameDevice(const std::string& a, const std::string& b) {
    if (normalPath(a) == normalPath(b)) return true;
    struct stat sa, sb;
    // st_rdev is the number of the device a node stands for, so two nodes with different names
    // still match; st_dev would only tell which file system holds the node.
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && S_ISBLK(sa.st_mode) && S_ISBLK(sb.st_mode) &&
           sa.st_rdev == sb.st_rdev;
}

std::string realOrGiven(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : normalPath(path);
}

std::string readSmallFile(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Device names in the order a user counts them: sdb2 before sdb10.
bool deviceBefore(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
            size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
            std::string na = a.substr(i, ei - i), nb = b.substr(j, ej - j);
            // Digit runs are compared as text, so no number can overflow: with leading zeros gone,
            // the longer run is the larger, as 2 (one digit) comes before 10 (two). A run of zeros
            // alone has no other digit to find, and min then erases it whole.
            na.erase(0, std::min(na.find_first_not_of('0'), na.size()));
            nb.erase(0, std::min(nb.find_first_not_of('0'), nb.size()));
            if (na.size() != nb.size()) return na.size() < nb.size();
            if (na != nb) return na < nb;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i;
        ++j;
    }
    // One name has run out: the one with less left goes first, so sdb comes before sdb1.
    return a.size() - i < b.size() - j;
}

// letter must already be upper case. The search runs on after a match so that the last mapping
// wins, and the pointer is good only until givenDrives is changed.
const DriveOption* givenDrive(char letter) {
    const DriveOption* found = nullptr;
    for (const DriveOption& option : givenDrives)
        if (std::toupper(static_cast<unsigned char>(option.letter)) == letter) found = &option;
    return found;
}

// The mount points of removable and USB devices, one per device, in device order.
std::vector<MountEntry> removableMounts() {
    std::vector<MountEntry> found;
    for (const MountEntry& entry : readMountTable()) {
        if (entry.device.empty() || entry.device[0] != '/') continue;
        bool seen = false;
        for (const MountEntry& f : found) seen = seen || f.device == entry.device;
        if (!seen && isRemovableDevice(entry.device)) found.push_back(entry);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const MountEntry& a, const MountEntry& b) { return deviceBefore(a.device, b.device); });
    return found;
}

void fillFromMount(DriveTarget& target, const MountEntry& entry) {
    target.directory = entry.mountPoint;
    target.device = entry.device;
    target.fsType = entry.fsType;
    target.label = deviceLabel(entry.device);
}

}  // namespace

std::vector<MountEntry> readMountTable() {
    std::vector<MountEntry> table;
    std::ifstream in(mountTableFile);
    std::string line;
    while (std::getline(in, line)) {
        size_t a = line.find(' ');
        if (a == std::string::npos) continue;
        size_t b = line.find(' ', a + 1);
        if (b == std::string::npos) continue;
        size_t c = line.find(' ', b + 1);
        MountEntry entry;
        entry.device = unescapeOctal(line.substr(0, a));
        entry.mountPoint = unescapeOctal(line.substr(a + 1, b - a - 1));
        entry.fsType = line.substr(b + 1, c == std::string::npos ? std::string::npos : c - b - 1);
        table.push_back(std::move(entry));
    }
    return table;
}

// Each name in the directory is a label and its link leads to the device, so the search goes
// through the links until one reaches the device asked for.
std::string deviceLabel(const std::string& device) {
    DIR* dir = ::opendir(byLabelDirectory.c_str());
    if (!dir) return {};
    std::string label;
    while (dirent* d = ::readdir(dir)) {
        std::string name = d->d_name;
        if (name == "." || name == "..") continue;
        std::string link = byLabelDirectory + "/" + name;
        char target[PATH_MAX];
        ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n < 0) continue;
        std::string to(target, size_t(n));
        if (to.empty()) continue;
        // A relative target counts from the link's own directory; the .. parts left in it are
        // taken out by sameDevice.
        if (to[0] != '/') to = byLabelDirectory + "/" + to;
        if (sameDevice(to, device)) {
            label = decodeFileName(unescapeHex(name));
            break;
        }
    }
    ::closedir(dir);
    return label;
}

bool isRemovableDevice(const std::string& device) {
    std::string name = std::filesystem::path(realOrGiven(device)).filename().string();
    if (name.empty()) return false;
    DIR* dir = ::opendir(sysBlockDirectory.c_str());
    if (!dir) return false;
    std::string disk;
    while (dirent* d = ::readdir(dir)) {
        std::string entry = d->d_name;
        if (entry == "." || entry == "..") continue;
        struct stat st;
        // A whole disk is an entry itself, while a partition is a directory inside its disk's:
        // sdb1 is found as sdb/sdb1, which makes sdb the disk to ask about.
        if (entry == name || ::stat((sysBlockDirectory + "/" + entry + "/" + name).c_str(), &st) == 0) {
            disk = entry;
            break;
        }
    }
    ::closedir(dir);
    if (disk.empty()) return false;
    std::string base = sysBlockDirectory + "/" + disk;
    if (readSmallFile(base + "/removable") == "1") return true;
    char target[PATH_MAX];
    // A USB disk may report itself as not removable, as external hard disks do; the link's target,
    // the path through the buses, then shows it.
    ssize_t n = ::readlink(base.c_str(), target, sizeof target - 1);
    return n > 0 && std::string(target, size_t(n)).find("/usb") != std::string::npos;
}

MountEntry mountAt(const std::string& directory) {
    std::string wanted = realOrGiven(directory);
    MountEntry found;
    // Later matches replace earlier ones, since a mount made on top of another hides it.
    for (const MountEntry& entry : readMountTable())
        if (!entry.device.empty() && entry.device[0] == '/' && normalPath(entry.mountPoint) == wanted) found = entry;
    return found;
}

DriveTarget resolveDrive(char letter) {
    DriveTarget target;
    letter = char(std::toupper(static_cast<unsigned char>(letter)));
    if (letter < 'A' || letter > 'Z') return target;
    if (const DriveOption* option = givenDrive(letter)) {
        struct stat st;
        if (::stat(option->path.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
            for (const MountEntry& entry : readMountTable()) {
                if (sameDevice(entry.device, option->path)) {
                    fillFromMount(target, entry);
                    // The label was looked up by the table's name for the device; the caller gets
                    // the name that was given.
                    target.device = option->path;
                    return target;
                }
            }
            // Not mounted: read directly, by the reader that knows its file system.
            target.directory = option->path;
            target.device = option->path;
            target.notMounted = true;
            return target;
        }
        target.directory = option->path;
        // Only a path that is itself a mount point gets device, type and label; a folder below one
        // keeps just its directory.
        MountEntry mount = mountAt(option->path);
        if (!mount.device.empty()) {
            target.device = mount.device;
            target.fsType = mount.fsType;
            target.label = deviceLabel(mount.device);
        }
        return target;
    }
    std::vector<MountEntry> mounts = removableMounts();
    size_t index = 0;
    for (char l = 'A'; l <= 'Z'; ++l) {
        // A given letter uses up no mount: with B given and two devices mounted, A gets the first
        // and C the second.
        if (givenDrive(l)) continue;
        if (index >= mounts.size()) break;
        if (l == letter) {
            fillFromMount(target, mounts[index]);
            return target;
        }
        ++index;
    }
    return target;
}

std::string driveDescription(char letter) {
    DriveTarget target = resolveDrive(letter);
    return target.notMounted ? target.device : target.directory;
}

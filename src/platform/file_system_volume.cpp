/*
 * Presents a listed file system image through the volume interface. Opening builds the whole tree
 * in image, and after that directories and files are known by their index in image.files, carried
 * in discFile. Listing copies from that tree; only reading file contents goes back to the image.
 */
#include "platform/file_system_volume.h"

#include <cerrno>

FileSystemVolume::~FileSystemVolume() { closeFileSystemImage(image); }

bool FileSystemVolume::open(const std::string& path, uint64_t base, uint64_t length) {
    return openFileSystemImage(image, path, base, length);
}

bool FileSystemVolume::openRoot(VolumeDirectory& directory) {
    directory.discFile = 0;
    return true;
}

// Sets the child's index even when it returns false, so the result must be checked.
bool FileSystemVolume::openSubdirectory(const VolumeDirectory&, const VolumeEntry& entry, VolumeDirectory& child) {
    child.discFile = entry.discFile;
    return entry.isDirectory && entry.discFile < image.files.size();
}

bool FileSystemVolume::list(VolumeDirectory& directory, std::vector<VolumeEntry>& entries) {
    if (directory.discFile >= image.files.size()) return false;
    const std::vector<uint32_t>& children = image.files[directory.discFile].children;
    entries.reserve(entries.size() + children.size());
    for (uint32_t index : children) {
        const FileSystemFile& f = image.files[index];
        VolumeEntry& entry = entries.emplace_back();
        entry.rawName = f.rawName;
        entry.name = storedEntryName(f.rawName);
        entry.attr = f.attr;
        entry.isDirectory = f.isDirectory;
        entry.size = f.size;
        entry.date = dosDateOf(f.facts.mtimeSeconds);
        entry.discFile = index;
        entry.facts = f.facts;
    }
    return true;
}

bool FileSystemVolume::openFile(const VolumeDirectory&, const VolumeEntry& entry, VolumeFile& file) {
    file.path = image.path + "/" + entry.rawName;
    if (entry.discFile >= image.files.size()) return false;
    const FileSystemFile& f = image.files[entry.discFile];
    // An empty file has no content to find and still opens.
    if (f.isDirectory || (f.content == FileContent::none && f.size > 0)) {
        errno = EIO;
        return false;
    }
    file.discFile = entry.discFile;
    file.length = f.size;
    return true;
}

ssize_t FileSystemVolume::read(VolumeFile& file, uint64_t offset, void* buffer, size_t count) {
    // The index is not checked here, so file must come from a successful openFile.
    return readFileSystemFile(image, image.files[file.discFile], offset, buffer, count);
}

// Offers the descriptor only for a file that is one unbroken run of real data from its first byte
// to its last.
bool FileSystemVolume::window(const VolumeFile& file, int* fd, uint64_t* offset) const {
    if (file.discFile >= image.files.size()) return false;
    const FileSystemFile& f = image.files[file.discFile];
    if (f.content != FileContent::runs || f.runs.size() != 1 || image.fd < 0) return false;
    const FileRun& run = f.runs[0];
    if (run.hole || run.fileOffset != 0 || run.length != f.size) return false;
    // Written as a subtraction so that a huge offset cannot wrap around.
    if (run.imageOffset > image.length || f.size > image.length - run.imageOffset) return false;
    *fd = image.fd;
    *offset = image.base + run.imageOffset;
    return true;
}

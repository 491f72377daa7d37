/*
 * Answers the volume calls from the tree that openDiscImage has already built in disc.
 * Directories, entries and files are handed around as indexes into disc.files, so listing and
 * opening them only look things up there; read is what goes back to the image for bytes. open has
 * to succeed first, since the root is simply taken to be index 0.
 */
#include "platform/disc_volume.h"

DiscVolume::~DiscVolume() { closeDiscImage(disc); }

bool DiscVolume::open(const std::string& path) { return openDiscImage(disc, path); }

bool DiscVolume::openRoot(VolumeDirectory& directory) {
    directory.discFile = 0;
    return true;
}

bool DiscVolume::openSubdirectory(const VolumeDirectory&, const VolumeEntry& entry, VolumeDirectory& child) {
    child.discFile = entry.discFile;
    return entry.isDirectory;
}

bool DiscVolume::list(VolumeDirectory& directory, std::vector<VolumeEntry>& entries) {
    for (uint32_t index : disc.files[directory.discFile].children) {
        const DiscFile& f = disc.files[index];
        VolumeEntry& entry = entries.emplace_back();
        entry.rawName = f.rawName;
        entry.name = storedEntryName(f.rawName);
        entry.attr = f.attr;
        entry.isDirectory = f.isDirectory;
        entry.size = f.size;
        entry.date = f.date;
        entry.discFile = index;
        entry.facts.kind = f.isDirectory ? EntryKind::directory : EntryKind::file;
        entry.facts.hasTime = f.hasTime;
        entry.facts.mtimeSeconds = f.modified;
    }
    return true;
}

bool DiscVolume::openFile(const VolumeDirectory&, const VolumeEntry& entry, VolumeFile& file) {
    // read hands this path on as the place to name for a device error.
    file.path = disc.path + "/" + entry.rawName;
    if (disc.files[entry.discFile].isDirectory) return false;
    file.discFile = entry.discFile;
    file.length = disc.files[entry.discFile].size;
    return true;
}

bool DiscVolume::window(const VolumeFile& file, int* fd, uint64_t* offset) const {
    if (disc.fd < 0 || file.discFile >= disc.files.size()) return false;
    const DiscFile& f = disc.files[file.discFile];
    // Subtracting keeps offset plus size from wrapping: in an image of 1000 bytes, an offset of
    // 900 leaves room for a size of at most 100.
    if (f.isDirectory || f.dataOffset > disc.imageBytes || f.size > disc.imageBytes - f.dataOffset) return false;
    *fd = disc.fd;
    *offset = f.dataOffset;
    return true;
}

ssize_t DiscVolume::read(VolumeFile& file, uint64_t offset, void* buffer, size_t count) {
    return readDiscFile(disc, disc.files[file.discFile], offset, buffer, count, &file.path);
}

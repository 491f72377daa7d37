#include "platform/fat_volume.h"

#include <ctime>

#include "base/text.h"
#include "platform/fat_label.h"

namespace {

FatEntry imageEntryOf(const VolumeEntry& entry) {
    FatEntry f;
    f.name = entry.rawName;
    f.attr = entry.attr;
    f.size = uint32_t(entry.size);
    f.date = entry.date;
    f.firstCluster = entry.cluster;
    return f;
}

// FAT keeps the local date and time of the last write, to two seconds.
EntryFacts fatEntryFacts(const FatEntry& f) {
    EntryFacts facts;
    facts.kind = f.attr & 0x10 ? EntryKind::directory : EntryKind::file;
    if (f.date == 0) return facts;
    std::tm local{};
    local.tm_year = 80 + (f.date >> 9);
    local.tm_mon = ((f.date >> 5) & 15) - 1;
    local.tm_mday = f.date & 31;
    local.tm_hour = f.time >> 11;
    local.tm_min = (f.time >> 5) & 63;
    local.tm_sec = (f.time & 31) * 2;
    local.tm_isdst = -1;
    std::time_t seconds = std::mktime(&local);
    facts.hasTime = seconds != std::time_t(-1);
    facts.mtimeSeconds = seconds;
    return facts;
}

}  // namespace

FatVolume::~FatVolume() { closeFatImage(image); }

bool FatVolume::open(const std::string& path) { return openFatImage(image, path); }

std::string FatVolume::label() { return fatVolumeLabel(image); }

double FatVolume::freeBytes() const { return double(fatFreeBytes(image)); }

bool FatVolume::openRoot(VolumeDirectory& directory) {
    directory.cluster = fatRootDirectory;
    return true;
}

bool FatVolume::openSubdirectory(const VolumeDirectory&, const VolumeEntry& entry, VolumeDirectory& child) {
    child.cluster = entry.cluster;
    return entry.isDirectory;
}

bool FatVolume::list(VolumeDirectory& directory, std::vector<VolumeEntry>& entries) {
    std::vector<FatEntry> listed;
    bool ok = listFatDirectory(image, directory.cluster, listed, false);
    for (FatEntry& f : listed) {
        VolumeEntry& entry = entries.emplace_back();
        entry.name = decodeFileName(f.name);
        entry.rawName = std::move(f.name);
        entry.attr = f.attr;
        entry.isDirectory = (f.attr & 0x10) != 0;
        entry.size = f.size;
        entry.date = f.date;
        entry.cluster = f.firstCluster;
        entry.facts = fatEntryFacts(f);
    }
    return ok;
}

bool FatVolume::openFile(const VolumeDirectory&, const VolumeEntry& entry, VolumeFile& file) {
    file.path = image.path + "/" + entry.rawName;
    if (!openFatFile(image, imageEntryOf(entry), file.fatFile)) return false;
    file.length = file.fatFile.size;
    return true;
}

ssize_t FatVolume::read(VolumeFile& file, uint64_t offset, void* buffer, size_t count) {
    return readFatFile(file.fatFile, offset, buffer, count, &file.path);
}

bool FatVolume::window(const VolumeFile& file, int* fd, uint64_t* offset) const {
    const FatFile& f = file.fatFile;
    uint64_t clusters = (uint64_t(f.size) + image.clusterBytes - 1) / image.clusterBytes;
    if (!f.image || image.fd < 0 || f.clusters.size() < clusters) return false;  // a chain cut short
    for (size_t i = 1; i < f.clusters.size(); ++i)
        if (f.clusters[i] != f.clusters[i - 1] + 1) return false;
    uint64_t start = f.clusters.empty() ? 0 : image.dataOffset + uint64_t(f.clusters[0] - 2) * image.clusterBytes;
    if (start > image.imageBytes || f.size > image.imageBytes - start) return false;
    *fd = image.fd;
    *offset = start;
    return true;
}

bool FatVolume::writeLabel(const std::string& label) {
    if (partitionChosen) return false;
    std::string path = image.path;
    bool ok = writeFatLabel(path, label);
    if (ok) openFatImage(image, path);  // read the new label back
    return ok;
}

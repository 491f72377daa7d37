#include "platform/disc_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

#include "base/text.h"
#include "base/work_observer.h"
#include "platform/archive_pool.h"
#include "platform/file_io.h"
#include "platform/volume_entry.h"

namespace {

constexpr uint64_t sectorBytes = 2048;
constexpr uint64_t firstDescriptor = 16;

ssize_t readImage(const DiscImage& image, uint64_t offset, void* buffer, size_t count,
                  const std::string* where = nullptr) {
    DeviceError context{0, false, false, image.path};
    if (where) context.inside = *where;
    return deviceCall(context, [&] { return ::pread(image.fd, buffer, count, off_t(offset)); });
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

// The identifier of a supplementary descriptor with one of Joliet's escape
// sequences, in UCS-2 big-endian.
std::string jolietIdentifier(const unsigned char* d) {
    if (d[88] != '%' || d[89] != '/' || (d[90] != '@' && d[90] != 'C' && d[90] != 'E')) return {};
    std::string out;
    for (int i = 40; i + 1 < 72; i += 2) appendUtf8(out, char32_t(d[i] << 8 | d[i + 1]));
    return trimmed(out);
}

// Joliet's identifier holds 16 characters, the primary one 32: where the
// primary one goes on past a Joliet name it begins with, the rest is added.
std::string fullIdentifier(const std::string& primary, const std::string& joliet) {
    if (joliet.empty()) return primary;
    if (primary.size() <= joliet.size() || upperCase(primary.substr(0, joliet.size())) != upperCase(joliet))
        return joliet;
    return joliet + primary.substr(joliet.size());
}

// The volume identifier from the volume descriptors, which libarchive does
// not hand out.
std::string volumeIdentifier(const DiscImage& image) {
    std::string primary, joliet;
    unsigned char d[sectorBytes];
    for (uint64_t sector = firstDescriptor; sector < firstDescriptor + 32; ++sector) {
        if (readImage(image, sector * sectorBytes, d, sizeof d) != ssize_t(sizeof d)) break;
        if (std::string_view(reinterpret_cast<char*>(d + 1), 5) != "CD001" || d[0] == 255) break;
        if (d[0] == 1) primary = trimmed(std::string(reinterpret_cast<char*>(d + 40), 32));
        if (d[0] == 2 && joliet.empty()) joliet = jolietIdentifier(d);
    }
    return decodeFileName(fullIdentifier(primary, joliet));
}

// The directory of path ("a/b"), made with its parents where the image
// lists a file before its directory.
uint32_t directoryAt(DiscImage& image, std::unordered_map<std::string, uint32_t>& made, const std::string& path) {
    if (path.empty()) return 0;
    auto found = made.find(path);
    if (found != made.end()) return found->second;
    size_t cut = path.rfind('/');
    uint32_t parent = directoryAt(image, made, cut == std::string::npos ? std::string() : path.substr(0, cut));
    uint32_t index = uint32_t(image.files.size());
    DiscFile& d = image.files.emplace_back();
    d.rawName = cut == std::string::npos ? path : path.substr(cut + 1);
    d.isDirectory = true;
    d.attr = 0x10;
    image.files[parent].children.push_back(index);
    made.emplace(path, index);
    return index;
}

// "./a//b/" as "a/b".
std::string cleanPath(const std::string& raw) {
    std::string out;
    size_t start = 0;
    while (start <= raw.size()) {
        size_t end = raw.find('/', start);
        if (end == std::string::npos) end = raw.size();
        std::string part = raw.substr(start, end - start);
        if (!part.empty() && part != "." && part != "..") out += (out.empty() ? "" : "/") + part;
        start = end + 1;
    }
    return out;
}

// The file at path, when it was listed before.
const DiscFile* listedFile(const DiscImage& image, const std::unordered_map<std::string, uint32_t>& made,
                           const std::string& path) {
    size_t cut = path.rfind('/');
    auto dir = cut == std::string::npos ? made.end() : made.find(path.substr(0, cut));
    uint32_t parent = cut == std::string::npos ? 0 : dir == made.end() ? UINT32_MAX : dir->second;
    if (parent == UINT32_MAX) return nullptr;
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    for (uint32_t i : image.files[parent].children)
        if (!image.files[i].isDirectory && image.files[i].rawName == name) return &image.files[i];
    return nullptr;
}

void addFile(DiscImage& image, std::unordered_map<std::string, uint32_t>& made, const ArchiveMember& m) {
    std::string path = cleanPath(m.rawPath);
    if (path.empty()) return;
    uint16_t date = dosDateOf(m.hasDate ? m.modified : 0);
    if (m.isDirectory) {
        DiscFile& directory = image.files[directoryAt(image, made, path)];
        directory.date = date;
        directory.hasTime = m.hasDate;
        directory.modified = m.modified;
        return;
    }
    size_t cut = path.rfind('/');
    uint32_t parent = directoryAt(image, made, cut == std::string::npos ? std::string() : path.substr(0, cut));
    image.files[parent].children.push_back(uint32_t(image.files.size()));
    DiscFile& f = image.files.emplace_back();
    f.rawName = cut == std::string::npos ? path : path.substr(cut + 1);
    f.attr = uint8_t(0x20 | (m.ownerWritable ? 0 : 0x01) | (f.rawName[0] == '.' ? 0x02 : 0));
    f.size = m.size;
    f.date = date;
    f.hasTime = m.hasDate;
    f.modified = m.modified;
    f.dataOffset = m.dataOffset;
    // libarchive gives a file that shares its data with one before it
    // (a hard link in Rock Ridge) no size; the disc records the same.
    if (!m.hardlink.empty() && m.size == 0) {
        if (const DiscFile* target = listedFile(image, made, cleanPath(m.hardlink))) {
            image.files.back().size = target->size;
            image.files.back().dataOffset = target->dataOffset;
        }
    }
}

// The tree as a worker lists it. An image that ends damaged keeps what came before.
bool readTree(DiscImage& image) {
    std::unordered_map<std::string, uint32_t> made;
    bool any = false;
    ArchiveJob job;
    job.fd = image.fd;
    job.length = image.imageBytes;
    job.formats = ArchiveFormats::discImage;
    job.read = [&](uint64_t offset, void* buffer, size_t count) { return readImage(image, offset, buffer, count); };
    job.onMember = [&](const ArchiveMember& m) {
        addFile(image, made, m);
        return any = true;
    };
    job.onProgress = [](uint64_t) {
        workTick();  // what the screen shows reaches it while a big disc is listed
        return true;
    };
    return readArchiveMembers(job).step == ArchiveStep::end || any;
}

}  // namespace

bool openDiscImage(DiscImage& image, const std::string& path) {
    closeDiscImage(image);
    image.path = path;
    image.fd = openImageFile(path, image.imageBytes);
    if (image.fd < 0) {
        closeDiscImage(image);
        return false;
    }
    DiscFile& root = image.files.emplace_back();
    root.isDirectory = true;
    root.attr = 0x10;
    bool read;
    try {
        read = readTree(image);
    } catch (...) {  // the error box ended the listing
        closeDiscImage(image);
        throw;
    }
    if (!read) {
        closeDiscImage(image);
        return false;
    }
    image.label = volumeIdentifier(image);
    return true;
}

void closeDiscImage(DiscImage& image) {
    if (image.fd >= 0) ::close(image.fd);
    image = DiscImage{};
}

ssize_t readDiscFile(const DiscImage& image, const DiscFile& file, uint64_t offset, void* buffer, size_t count,
                     const std::string* where) {
    if (offset >= file.size) return 0;
    count = size_t(std::min<uint64_t>(count, file.size - offset));
    return readImage(image, file.dataOffset + offset, buffer, count, where);
}

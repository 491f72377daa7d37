#include "platform/media_details.h"

#include <magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/magic_split.h"
#include "platform/media_parsers.h"

namespace {

// The type database, used under the lock (a worker is one thread, the
// fuzz target and the benchmark may not be).
std::mutex mimeLock;

// libmagic looks at a file's first bytes; a megabyte holds every header it
// knows and keeps a text file from being scanned whole.
constexpr size_t mimeBytes = 1 << 20;

// No decompressors (they would be started as programs) and no text
// encodings beyond what the type needs.
constexpr int mimeFlags = MAGIC_MIME_TYPE | MAGIC_NO_CHECK_COMPRESS | MAGIC_NO_CHECK_ELF | MAGIC_ERROR;

// Types whose first bytes alone decide what libmagic would answer: a file
// of these skips its scan through every pattern it knows (a tenth of a
// millisecond or more), the part of typing a photo that costs most.
// libmagic wants a PNG's header chunk, and a JPEG of three bytes is text to it.
struct Signature {
    std::string_view bytes;
    const char* mime;
    size_t least = bytes.size();  // the fewest bytes of a file libmagic types so
};
using namespace std::string_view_literals;
constexpr Signature signatures[] = {
    {"\xff\xd8\xff", "image/jpeg", 4}, {"\x89PNG\r\n\x1a\n\0\0\0\rIHDR"sv, "image/png"},
    {"GIF87a", "image/gif"},           {"GIF89a", "image/gif"},
    {"%PDF-", "application/pdf"},      {"fLaC", "audio/flac"},
};

const char* signatureType(const unsigned char* data, size_t size) {
    std::string_view start(reinterpret_cast<const char*>(data), std::min<size_t>(size, 16));
    for (const Signature& s : signatures)
        if (size >= s.least && start.starts_with(s.bytes)) return s.mime;
    return nullptr;
}

}  // namespace

std::string mediaTypeOf(const unsigned char* data, size_t size) {
    // What `file` says of an empty file; libmagic says "application/x-empty" of no bytes.
    if (size == 0) return "inode/x-empty";
    if (const char* known = signatureType(data, size)) return known;
    std::lock_guard<std::mutex> hold(mimeLock);
    if (!openSplitMagic(mimeFlags, mimeBytes)) return {};
    const char* type = splitMagicType(data, std::min(size, mimeBytes));
    return type ? cleanMediaText(type) : std::string();
}

namespace {

struct Ending {
    const char* ending;
    const char* mime;
};
constexpr std::array endings = {
    Ending{"jpg", "image/jpeg"},
    Ending{"jpeg", "image/jpeg"},
    Ending{"png", "image/png"},
    Ending{"gif", "image/gif"},
    Ending{"tif", "image/tiff"},
    Ending{"tiff", "image/tiff"},
    Ending{"bmp", "image/bmp"},
    Ending{"webp", "image/webp"},
    Ending{"heic", "image/heic"},
    Ending{"heif", "image/heif"},
    Ending{"cr2", "image/x-canon-cr2"},
    Ending{"nef", "image/x-nikon-nef"},
    Ending{"arw", "image/x-sony-arw"},
    Ending{"dng", "image/x-adobe-dng"},
    Ending{"orf", "image/x-olympus-orf"},
    Ending{"rw2", "image/x-panasonic-rw2"},
    Ending{"mp3", "audio/mpeg"},
    Ending{"flac", "audio/flac"},
    Ending{"ogg", "audio/ogg"},
    Ending{"opus", "audio/ogg"},
    Ending{"m4a", "audio/mp4"},
    Ending{"wav", "audio/x-wav"},
    Ending{"wma", "audio/x-ms-wma"},
    Ending{"aif", "audio/x-aiff"},
    Ending{"aiff", "audio/x-aiff"},
    Ending{"mp4", "video/mp4"},
    Ending{"m4v", "video/mp4"},
    Ending{"mkv", "video/x-matroska"},
    Ending{"webm", "video/webm"},
    Ending{"mov", "video/quicktime"},
    Ending{"avi", "video/x-msvideo"},
    Ending{"mpg", "video/mpeg"},
    Ending{"mpeg", "video/mpeg"},
    Ending{"wmv", "video/x-ms-asf"},
    Ending{"pdf", "application/pdf"},
    Ending{"txt", "text/plain"},
    Ending{"htm", "text/html"},
    Ending{"html", "text/html"},
    Ending{"doc", "application/msword"},
    Ending{"odt", "application/vnd.oasis.opendocument.text"},
    Ending{"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    Ending{"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    Ending{"zip", "application/zip"},
    Ending{"gz", "application/gzip"},
};

bool startsWith(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

}  // namespace

const std::string* MediaDetails::field(std::string_view key) const {
    for (const auto& [k, v] : fields)
        if (k == key) return &v;
    return nullptr;
}

void MediaDetails::set(const char* key, std::string value) {
    value = cleanMediaText(value);
    if (value.empty() || fields.size() >= mediaMostFields) return;
    for (auto& [k, v] : fields)
        if (k == key) {
            v = std::move(value);
            return;
        }
    fields.emplace_back(key, std::move(value));
}

MediaKind mediaKindOf(std::string_view mime) {
    if (startsWith(mime, "image/")) return MediaKind::image;
    if (startsWith(mime, "audio/")) return MediaKind::audio;
    if (startsWith(mime, "video/")) return MediaKind::video;
    if (mime == "application/pdf" || startsWith(mime, "application/vnd.oasis.opendocument") ||
        startsWith(mime, "application/vnd.openxmlformats-officedocument") || mime == "application/msword" ||
        mime == "application/rtf" || mime == "text/rtf")
        return MediaKind::document;
    return MediaKind::other;
}

const char* mediaKindName(MediaKind kind) {
    switch (kind) {
        case MediaKind::image:
            return "image";
        case MediaKind::audio:
            return "audio";
        case MediaKind::video:
            return "video";
        case MediaKind::document:
            return "document";
        case MediaKind::other:
            break;
    }
    return "other";
}

std::string cleanMediaText(std::string_view text) {
    std::string out;
    for (char c : text.substr(0, mediaTextBytes)) out += (uint8_t(c) < 0x20 || c == 0x7f) ? ' ' : c;
    // Cut at a character boundary: drop a trailing partial UTF-8 sequence.
    if (text.size() > mediaTextBytes) {
        size_t end = out.size();
        while (end > 0 && (uint8_t(out[end - 1]) & 0xc0) == 0x80) --end;
        if (end > 0 && uint8_t(out[end - 1]) >= 0xc0) out.resize(end - 1);
    }
    size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

MediaDetails extractMediaDetails(const unsigned char* data, size_t size, std::string_view name) {
    MediaDetails details;
    details.mime = mediaTypeOf(data, size);
    if (details.mime.empty()) {
        details.refusal = "the type could not be read";
        return details;
    }
    details.kind = mediaKindOf(details.mime);
    switch (details.kind) {
        case MediaKind::image:
            readPhotoDetails(data, size, details);
            break;
        case MediaKind::audio:
            readAudioDetails(data, size, name, details);
            break;
        case MediaKind::video:
            readVideoDetails(data, size, details);
            break;
        case MediaKind::document:
            if (details.mime == "application/pdf")
                readDocumentDetails(data, size, details);
            else if (isOfficeType(details.mime))
                readOfficeDetails(data, size, details.mime, details);
            break;
        case MediaKind::other:
            break;
    }
    return details;
}

MediaDetails extractMediaDetailsOf(int fd, std::string_view name) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        MediaDetails details;
        details.refusal = "not a regular file";
        return details;
    }
    return extractMediaDetailsAt(fd, 0, uint64_t(st.st_size), name);
}

MediaDetails extractMediaDetailsAt(int fd, uint64_t offset, uint64_t length, std::string_view name) {
    struct stat st;
    MediaDetails details;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        details.refusal = "not a regular file";
        return details;
    }
    // A window past the file's end would fault when it is read.
    if (offset > uint64_t(st.st_size) || length > uint64_t(st.st_size) - offset) {
        details.refusal = "the file reaches past the end of its image";
        return details;
    }
    if (length == 0) return extractMediaDetails(nullptr, 0, name);
    uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE)), start = offset / page * page;
    size_t before = size_t(offset - start), size = size_t(length);
    void* map = ::mmap(nullptr, before + size, PROT_READ, MAP_PRIVATE, fd, off_t(start));
    if (map == MAP_FAILED) {
        details.refusal = std::string("the file could not be mapped: ") + std::strerror(errno);
        return details;
    }
    // Without this a fault reads the device's whole read-ahead window (often
    // megabytes): most of a song or a film for one header.
    ::madvise(map, before + size, MADV_RANDOM);
    details = extractMediaDetails(static_cast<const unsigned char*>(map) + before, size, name);
    ::munmap(map, before + size);
    return details;
}

std::string mimeTypeByName(std::string_view name) {
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    std::string ending;
    for (char c : name.substr(dot + 1)) ending += char(std::tolower(uint8_t(c)));
    for (const Ending& e : endings)
        if (ending == e.ending) return e.mime;
    return {};
}

bool loadMimeDatabase() {
    std::lock_guard<std::mutex> hold(mimeLock);
    return openSplitMagic(mimeFlags, mimeBytes);
}

std::string wholeDatabaseMimeType(const unsigned char* data, size_t size) {
    std::lock_guard<std::mutex> hold(mimeLock);
    if (!openSplitMagic(mimeFlags, mimeBytes)) return {};
    const char* type = wholeMagicType(data, std::min(size, mimeBytes));
    return type ? cleanMediaText(type) : std::string();
}

void resetMediaDetails() {
    std::lock_guard<std::mutex> hold(mimeLock);
    resetSplitMagic();
}

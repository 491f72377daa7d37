#include "platform/archive_stream.h"

#include "platform/file_io.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <sys/stat.h>
#include <xxhash.h>
#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace {
constexpr uint64_t startUnpackAllowance = uint64_t(1) << 30;
}
uint64_t unpackAllowance = startUnpackAllowance;

void resetArchiveStream() { unpackAllowance = startUnpackAllowance; }

namespace {

constexpr size_t readBlockBytes = 64 * 1024;

// libarchive converts names stored as UTF-16 or with a charset (7z, cab,
// Joliet, zip's UTF-8 flag) into the current locale's; under C.UTF-8 they
// come out as UTF-8 whatever the user's locale.
class Utf8Names {
public:
    Utf8Names() {
        static locale_t utf8 = newlocale(LC_ALL_MASK, "C.UTF-8", locale_t(0));
        if (utf8) saved = uselocale(utf8);
    }
    ~Utf8Names() {
        if (saved) uselocale(saved);
    }
    Utf8Names(const Utf8Names&) = delete;
    Utf8Names& operator=(const Utf8Names&) = delete;

private:
    locale_t saved = locale_t(0);
};

la_ssize_t readBlockOf(struct archive* a, ArchiveStream& s, const void** out) {
    if (s.stopped) {
        archive_set_error(a, EINTR, "stopped");
        return -1;
    }
    if (s.offset >= s.length) return 0;
    size_t want = size_t(std::min<uint64_t>(readBlockBytes, s.length - s.offset));
    ssize_t n = s.read(s.offset, s.buffer.data(), want);
    if (n < 0) {
        s.deviceFailed = true;
        archive_set_error(a, EIO, "read failed");
        return -1;
    }
    s.offset += uint64_t(n);
    s.bytesRead += uint64_t(n);
    *out = s.buffer.data();
    if (s.onRead) s.onRead();
    return n;
}

// The bytes of a compressed archive as they come out of the unpacking
// layer, counted: however few bytes hold them, no more than the limit are
// unpacked, and onRead (Esc, the screen) is called for every block.
la_ssize_t unpackedBlockOf(struct archive* a, ArchiveStream& s, const void** out) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t at = 0;
    int r = s.stopped ? ARCHIVE_FATAL : archive_read_data_block(s.unpacker, &block, &size, &at);
    if (r == ARCHIVE_EOF) return 0;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
        archive_set_error(a, s.deviceFailed ? EIO : EINVAL, "unpacking failed");
        return -1;
    }
    s.unpacked += size;
    if (s.unpacked > unpackAllowance + unpackRatio * s.length) {
        s.unpackedTooMuch = true;
        archive_set_error(a, EFBIG, "unpacks to too much");
        return -1;
    }
    if (s.onRead) s.onRead();
    if (s.stopped) {
        archive_set_error(a, EINTR, "stopped");
        return -1;
    }
    *out = block;
    return la_ssize_t(size);
}

// No exception may cross libarchive's frames: a callback that meets one
// returns libarchive's error code and keeps the reason beside the stream.
template <class Read>
la_ssize_t withoutThrowing(struct archive* a, ArchiveStream& s, Read read) {
    try {
        return read();
    } catch (const ProgramAborted& aborted) {
        s.interruption = ArchiveInterruption::aborted;
        s.abortStatus = aborted.status;
    } catch (const std::bad_alloc&) { s.interruption = ArchiveInterruption::outOfMemory; } catch (...) {
        s.interruption = ArchiveInterruption::unexpected;
        s.unexpected = std::current_exception();
    }
    archive_set_error(a, EINTR, "stopped");
    return -1;
}

la_ssize_t readBlock(struct archive* a, void* data, const void** out) {
    auto& s = *static_cast<ArchiveStream*>(data);
    return withoutThrowing(a, s, [&] { return readBlockOf(a, s, out); });
}

la_ssize_t readUnpacked(struct archive* a, void* data, const void** out) {
    auto& s = *static_cast<ArchiveStream*>(data);
    return withoutThrowing(a, s, [&] { return unpackedBlockOf(a, s, out); });
}

// Once libarchive has returned, what stopped a callback goes on as it began:
// the Abort ends the program, a lack of memory is the fatal error.
void actOnInterruption(ArchiveStream& s) {
    ArchiveInterruption met = std::exchange(s.interruption, ArchiveInterruption::none);
    switch (met) {
        case ArchiveInterruption::none:
            return;
        case ArchiveInterruption::aborted:
            throw ProgramAborted{s.abortStatus};
        case ArchiveInterruption::outOfMemory:
            throw std::bad_alloc();
        case ArchiveInterruption::unexpected:
            std::rethrow_exception(std::exchange(s.unexpected, nullptr));
    }
}

la_int64_t seekTo(struct archive*, void* data, la_int64_t offset, int whence) {
    auto& s = *static_cast<ArchiveStream*>(data);
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(s.offset) : int64_t(s.length);
    int64_t target = base + offset;
    if (target < 0) return ARCHIVE_FATAL;
    s.offset = uint64_t(target);
    return target;
}

// Skipping costs nothing: what lies between two headers (file data in a disc
// image, members libarchive passes over) is never read.
la_int64_t skipBytes(struct archive*, void* data, la_int64_t request) {
    auto& s = *static_cast<ArchiveStream*>(data);
    uint64_t room = s.length > s.offset ? s.length - s.offset : 0;
    uint64_t step = std::min<uint64_t>(uint64_t(std::max<la_int64_t>(request, 0)), room);
    s.offset += step;
    return la_int64_t(step);
}

// Only the formats we list; no external programs for filters whose
// libraries are missing, since hostile bytes would reach them.
void supportFilters(struct archive* a) {
    archive_read_support_filter_gzip(a);
    archive_read_support_filter_bzip2(a);
    archive_read_support_filter_xz(a);
    archive_read_support_filter_lzma(a);
    archive_read_support_filter_zstd(a);
    archive_read_support_filter_lz4(a);
    archive_read_support_filter_compress(a);
}

void supportFormats(struct archive* a, ArchiveFormats formats) {
    archive_read_support_format_iso9660(a);
    if (formats == ArchiveFormats::discImage) return;
    archive_read_support_format_7zip(a);
    archive_read_support_format_cab(a);
    archive_read_support_format_cpio(a);
    archive_read_support_format_lha(a);
    archive_read_support_format_rar(a);
    archive_read_support_format_rar5(a);
    archive_read_support_format_tar(a);
    archive_read_support_format_xar(a);
    archive_read_support_format_zip(a);
}

// The name in UTF-8, or as bytes in no known encoding (decodeFileName
// reads them as Latin-1).
std::string pathOf(archive_entry* e) {
    const char* path = archive_entry_pathname(e);
    if (!path) path = archive_entry_pathname_utf8(e);
    return path ? path : "";
}

bool isZip(struct archive* a) { return (archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP; }

// A zip's extended timestamp is a signed 32-bit count that libarchive reads
// as unsigned, so a date before 1970 comes out after 2038. A zip's own DOS
// dates end in 2107, past that range's start; read the count as signed.
int64_t signedZipTime(int64_t seconds) {
    constexpr int64_t wrap = int64_t(1) << 32;
    return seconds >= wrap / 2 && seconds < wrap ? seconds - wrap : seconds;
}

// Formats whose headers hold the owner's numbers (others give 0 for none).
bool recordsOwners(struct archive* a) {
    int base = archive_format(a) & ARCHIVE_FORMAT_BASE_MASK;
    return base == ARCHIVE_FORMAT_TAR || base == ARCHIVE_FORMAT_CPIO;
}

void fillMemberFacts(struct archive* a, archive_entry* e, ArchiveMember& m) {
    m.nanos = m.hasDate ? uint32_t(std::clamp<long>(archive_entry_mtime_nsec(e), 0, 999'999'999)) : 0;
    m.mode = uint32_t(archive_entry_mode(e));
    m.hasOwner = recordsOwners(a);
    m.uid = m.hasOwner ? uint32_t(archive_entry_uid(e)) : 0;
    m.gid = m.hasOwner ? uint32_t(archive_entry_gid(e)) : 0;
    const char* target = archive_entry_filetype(e) == AE_IFLNK ? archive_entry_symlink(e) : nullptr;
    m.symlink = target ? target : "";
}

void fillMember(struct archive* a, archive_entry* e, ArchiveMember& m) {
    m.rawPath = pathOf(e);
    const char* link = archive_entry_hardlink(e);
    m.hardlink = link ? link : "";
    m.isDirectory = archive_entry_filetype(e) == AE_IFDIR;
    m.size = archive_entry_size_is_set(e) && archive_entry_size(e) > 0 ? uint64_t(archive_entry_size(e)) : 0;
    m.hasDate = archive_entry_mtime_is_set(e);
    m.modified = m.hasDate ? int64_t(archive_entry_mtime(e)) : 0;
    if (isZip(a)) m.modified = signedZipTime(m.modified);
    m.ownerWritable = (archive_entry_mode(e) & S_IWUSR) != 0;
    // The ISO reader has moved up to the file's bytes when it hands out the header.
    m.dataOffset = uint64_t(archive_filter_bytes(a, 0));
    fillMemberFacts(a, e, m);
}

uint32_t little32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

// libarchive lists a zip from its local headers when the central directory
// is missing or lies outside the file; the archive is damaged all the same.
bool zipDirectoryFits(ArchiveStream& s) {
    constexpr uint64_t endRecord = 22, longestComment = 65535;
    uint64_t tail = std::min(s.length, endRecord + longestComment);
    std::string bytes(tail, '\0');
    ssize_t n = s.read(s.length - tail, bytes.data(), tail);
    if (n < 0) s.deviceFailed = true;
    if (n != ssize_t(tail)) return false;
    size_t at = bytes.rfind("PK\x05\x06");
    if (at == std::string::npos || at + endRecord > bytes.size()) return false;
    uint64_t size = little32(bytes, at + 12), offset = little32(bytes, at + 16);
    if (offset == 0xFFFFFFFF || size == 0xFFFFFFFF) return true;  // zip64 keeps them elsewhere
    return offset + size <= s.length - tail + at;
}

// A compressed archive is unpacked by a layer of its own (libarchive's raw
// format under its filters), so that the format reader above it gets the
// unpacked bytes through readUnpacked. Without compression the layer is
// dropped and the format reader reads the bytes themselves.
void openUnpacker(ArchiveStream& stream) {
    stream.unpacker = archive_read_new();
    if (!stream.unpacker) throw std::bad_alloc();
    supportFilters(stream.unpacker);
    archive_read_support_format_raw(stream.unpacker);
    archive_read_set_callback_data(stream.unpacker, &stream);
    archive_read_set_read_callback(stream.unpacker, readBlock);
    archive_read_set_skip_callback(stream.unpacker, skipBytes);
    archive_entry* e = nullptr;
    bool packed = archive_read_open1(stream.unpacker) == ARCHIVE_OK && archive_filter_count(stream.unpacker) > 1 &&
                  archive_read_next_header(stream.unpacker, &e) == ARCHIVE_OK;
    actOnInterruption(stream);
    if (packed) return;
    archive_read_free(stream.unpacker);
    stream.unpacker = nullptr;
    stream.offset = 0;
    stream.bytesRead = 0;
}

void openFormats(ArchiveStream& stream, ArchiveFormats formats) {
    stream.handle = archive_read_new();
    if (!stream.handle) throw std::bad_alloc();
    supportFormats(stream.handle, formats);
    archive_read_set_callback_data(stream.handle, &stream);
    if (stream.unpacker) {
        archive_read_set_read_callback(stream.handle, readUnpacked);
    } else {
        archive_read_set_read_callback(stream.handle, readBlock);
        archive_read_set_seek_callback(stream.handle, seekTo);
        archive_read_set_skip_callback(stream.handle, skipBytes);
    }
}

// The next header whose entry has a name. An entry without one (or whose
// name cannot be read) is left out, and the archive is damaged.
int nextNamedHeader(ArchiveStream& stream, archive_entry*& e) {
    for (;;) {
        int r = archive_read_next_header(stream.handle, &e);
        actOnInterruption(stream);
        if ((r != ARCHIVE_OK && r != ARCHIVE_WARN) || !pathOf(e).empty()) return r;
        stream.warned = true;
    }
}

}  // namespace

bool openArchiveStream(ArchiveStream& stream, ArchiveBytes read, uint64_t length, ArchiveFormats formats) {
    stream.read = std::move(read);
    stream.length = length;
    stream.buffer.resize(readBlockBytes);
    if (formats == ArchiveFormats::members) openUnpacker(stream);
    if (stream.deviceFailed) return false;
    openFormats(stream, formats);
    Utf8Names names;
    stream.opened = archive_read_open1(stream.handle) == ARCHIVE_OK;
    actOnInterruption(stream);
    return stream.opened;
}

ArchiveStep nextArchiveMember(ArchiveStream& stream, ArchiveMember& member) {
    archive_entry* e = nullptr;
    Utf8Names names;
    int r = nextNamedHeader(stream, e);
    if (r == ARCHIVE_EOF) {
        bool zip = isZip(stream.handle);
        // The tail of the file is the directory only where nothing was unpacked.
        if (!stream.deviceFailed && zip && !stream.unpacker && !zipDirectoryFits(stream)) return archiveFailure(stream);
        if (stream.deviceFailed) return ArchiveStep::deviceFailed;
        return stream.warned ? ArchiveStep::damaged : ArchiveStep::end;
    }
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return archiveFailure(stream);
    // A warning on an entry (a bad attribute, say), or a name that does not
    // convert from the encoding the archive declares, leaves the entry listed
    // and the archive damaged.
    if (r == ARCHIVE_WARN || !archive_entry_pathname(e)) stream.warned = true;
    fillMember(stream.handle, e, member);
    stream.anyMember = true;
    return ArchiveStep::member;
}

namespace {

// The unpacked data fed to state: want bytes, then (whole) one more to see
// that the member holds no more than its header says. The reason, or empty.
std::string feedMemberData(ArchiveStream& stream, XXH3_state_t* state, uint64_t want, bool whole) {
    std::vector<char> block(readBlockBytes);
    for (uint64_t got = 0; got < want + (whole ? 1 : 0);) {
        size_t ask = size_t(std::min<uint64_t>(block.size(), want + (whole ? 1 : 0) - got));
        la_ssize_t n = archive_read_data(stream.handle, block.data(), ask);
        actOnInterruption(stream);
        if (stream.deviceFailed) return "read error";
        if (n < 0) return std::string("cannot unpack: ") + (archive_error_string(stream.handle) ?: "damaged");
        if (n == 0) return got < want ? "ends before the size its header gives" : "";
        if (got + uint64_t(n) > want) return "holds more than the size its header gives";
        XXH3_128bits_update(state, block.data(), size_t(n));
        got += uint64_t(n);
    }
    return "";
}

}  // namespace

void memberChecksum(ArchiveStream& stream, ArchiveMember& member, HashMode mode) {
    if (mode == HashMode::off || member.isDirectory || !member.hardlink.empty()) return;
    std::unique_ptr<XXH3_state_t, XXH_errorcode (*)(XXH3_state_t*)> state(XXH3_createState(), XXH3_freeState);
    if (!state) throw std::bad_alloc();
    XXH3_128bits_reset(state.get());
    bool whole = mode == HashMode::full || member.size <= 2 * sampleBytes;
    if (!whole) {
        unsigned char sizeBytes[8];
        for (int i = 0; i < 8; ++i) sizeBytes[i] = uint8_t(member.size >> (8 * i));
        XXH3_128bits_update(state.get(), sizeBytes, sizeof sizeBytes);
    }
    member.hashFailure = feedMemberData(stream, state.get(), whole ? member.size : sampleBytes, whole);
    if (!member.hashFailure.empty()) return;
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(state.get()));
    member.hash.kind = whole ? HashMode::full : HashMode::sample;
    std::memcpy(member.hash.digest.data(), canonical.digest, 16);
}

ArchiveStep archiveFailure(const ArchiveStream& stream) {
    if (stream.deviceFailed) return ArchiveStep::deviceFailed;
    // Only a chosen format may be asked: after a failed open libarchive's
    // format pointer is left past the end of its table.
    if (stream.opened && !stream.unpackedTooMuch && !stream.stopped && !stream.anyMember &&
        archive_read_has_encrypted_entries(stream.handle) == 1)
        return ArchiveStep::encrypted;
    return ArchiveStep::damaged;
}

ArchiveStream::~ArchiveStream() { closeArchiveStream(*this); }

void closeArchiveStream(ArchiveStream& stream) {
    if (stream.handle) archive_read_free(stream.handle);
    stream.handle = nullptr;
    if (stream.unpacker) archive_read_free(stream.unpacker);
    stream.unpacker = nullptr;
}

/*
 * Builds the frames that the program and its worker exchange, and takes them apart again. The
 * frame builders append fields with putNumber and putText, and the parsers read them back in the
 * same order with PayloadReader, so the two sides of a record must change together. Received bytes
 * go from the caller's pending view through takeFrame, which cuts off one whole frame, to the
 * parser for its type letter. A read past the end makes the later reads of that payload fail too,
 * so parseMember and takeRequest can read all their fields first and ask whole() once.
 */
#include "platform/worker_protocol.h"

#include <algorithm>
#include <cstring>

#include "platform/file_system_frames.h"

namespace {

// Flags, size, time, offset, the lengths of path and hard link; the
// checksum; then the member's facts: nanoseconds, mode, uid, gid and the
// link target's length.
constexpr size_t memberFixedBytes = 1 + 8 + 8 + 8 + 4 + 4;
constexpr size_t memberHashBytes = 1 + 16 + 4 + memberFailureBytes;
constexpr size_t memberFactsBytes = 4 + 4 + 4 + 4 + 4;
// One limit serves all types in takeWorkerMessage, so it takes the larger of a member and a file
// system frame. The three paths are the name, the hard link and the symbolic link; with them a
// member comes to 33 + 98304 + 277 + 20 = 98634 bytes.
constexpr size_t longestPayload =
    std::max(memberFixedBytes + 3 * workerPathBytes + memberHashBytes + memberFactsBytes, fileSystemFrameBytes);
constexpr uint8_t flagDirectory = 1, flagDate = 2, flagWritable = 4, flagOwner = 8;
// A new flag must be added here as well, or parseMember refuses each member that sets it. Today 15
// passes and 16 does not.
constexpr uint8_t memberFlags = flagDirectory | flagDate | flagWritable | flagOwner;

// Reads the fields in the order memberFrame writes them and judges them afterwards. m is filled as
// it goes, so its contents count only when the result is true.
bool parseMember(const std::string& payload, ArchiveMember& m, std::string& why) {
    PayloadReader c{payload};
    uint64_t flags = c.number(1);
    m.size = c.number(8);
    m.modified = int64_t(c.number(8));
    m.dataOffset = c.number(8);
    m.rawPath = c.text();
    m.hardlink = c.text();
    uint64_t kind = c.number(1);
    // The digest is present only for these two kinds. An unknown kind reads none and is refused
    // below.
    if (kind == uint8_t(HashMode::sample) || kind == uint8_t(HashMode::full)) {
        m.hash.kind = HashMode(kind);
        for (uint8_t& b : m.hash.digest) b = uint8_t(c.number(1));
    }
    m.hashFailure = c.text(memberFailureBytes);
    m.isDirectory = flags & flagDirectory;
    m.hasDate = flags & flagDate;
    m.ownerWritable = flags & flagWritable;
    m.nanos = uint32_t(c.number(4));
    m.mode = uint32_t(c.number(4));
    m.hasOwner = flags & flagOwner;
    m.uid = uint32_t(c.number(4));
    m.gid = uint32_t(c.number(4));
    m.symlink = c.text();
    // The length is tested first because a short read yields zeros, which would pass the range
    // tests. Names with a zero byte are refused since a C call would see only the part before it.
    // The size limit of 2^62 keeps sizes within a signed 64-bit number.
    if (!c.whole())
        why = "a member record of the wrong length";
    else if (flags & ~uint64_t(memberFlags))
        why = "unknown member flags";
    else if (kind > uint8_t(HashMode::full))
        why = "an unknown checksum kind";
    else if (m.rawPath.find('\0') != std::string::npos || m.hardlink.find('\0') != std::string::npos ||
             m.symlink.find('\0') != std::string::npos)
        why = "a member name with a zero byte";
    else if (m.nanos > 999'999'999)
        why = "a member time out of range";
    else if (m.size > (uint64_t(1) << 62))
        why = "a member size out of range";
    else
        return true;
    return false;
}

bool parseMessage(char type, const std::string& payload, WorkerMessage& message, std::string& why) {
    message.type = type;
    // These payloads are passed on unparsed; the listing's reader has to check them.
    if (isFileSystemFrame(type)) {
        message.payload = payload;
        return true;
    }
    PayloadReader c{payload};
    switch (type) {
        case 'M':
            return parseMember(payload, message.member, why);
        case 'P':
            message.number = c.number(8);
            break;
        case 'R':
            message.number = c.number(8);
            message.count = uint32_t(c.number(4));
            if (message.count > workerBlockBytes) {
                why = "a read request too large";
                return false;
            }
            break;
        case 'E': {
            uint64_t step = c.number(1);
            // Checked before step is used as an index. The table's order must match the codes in
            // endFrame: 2 is encrypted in both.
            if (step > 3) {
                why = "an unknown end";
                return false;
            }
            constexpr ArchiveStep steps[] = {ArchiveStep::end, ArchiveStep::damaged, ArchiveStep::encrypted,
                                             ArchiveStep::deviceFailed};
            message.step = steps[step];
            break;
        }
        default:
            why = "an unknown message";
            return false;
    }
    // Catches surplus bytes as well as missing ones: a 'P' payload of 9 bytes leaves one unread
    // and is refused.
    if (!c.whole()) why = "a message of the wrong length";
    return c.whole();
}

// A key missing from this list makes parseMediaFrame refuse the whole frame, so a new detail has
// to be entered here too.
constexpr const char* mediaKeys[] = {
    media_key::taken,       media_key::make,       media_key::model,  media_key::width,    media_key::height,
    media_key::orientation, media_key::location,   media_key::artist, media_key::album,    media_key::title,
    media_key::year,        media_key::track,      media_key::genre,  media_key::duration, media_key::bitrate,
    media_key::videoCodec,  media_key::audioCodec, media_key::author, media_key::pages,
};

bool knownMediaKey(const std::string& key) {
    for (const char* k : mediaKeys)
        if (key == k) return true;
    return false;
}

}  // namespace

// Writes the low bytes first and drops what does not fit: 0x1234 in 2 bytes gives 34 12, and 300
// in 1 byte gives 44. bytes must not exceed 8, the size of the buffer.
void putNumber(std::string& out, uint64_t value, int bytes) {
    char b[8];
    for (int i = 0; i < bytes; ++i) b[i] = char(uint8_t(value >> (8 * i)));
    out.append(b, size_t(bytes));
}

void putText(std::string& out, const std::string& text, size_t most) {
    // The length written is that of the cut text, which keeps the reader in step with the fields
    // after it.
    size_t length = std::min(text.size(), most);
    putNumber(out, length, 4);
    out.append(text, 0, length);
}

uint64_t PayloadReader::number(int width) {
    // at never passes the end, so the subtraction cannot wrap. Moving at to the end makes the next
    // read fail as well, instead of picking up bytes from the middle of a field.
    if (bytes.size() - at < size_t(width)) {
        shortOf = true;
        at = bytes.size();
        return 0;
    }
    uint64_t value = 0;
    // The inner cast stops a byte from 0x80 up from being sign-extended; the outer one widens it
    // before shifts of 32 bits and more.
    for (int i = 0; i < width; ++i) value |= uint64_t(uint8_t(bytes[at + i])) << (8 * i);
    at += size_t(width);
    return value;
}

std::string PayloadReader::text(size_t most) {
    uint64_t length = number(4);
    // If the length itself was cut short, number gave 0 and an empty text comes back, with shortOf
    // already set.
    if (length > most || bytes.size() - at < length) {
        shortOf = true;
        at = bytes.size();
        return {};
    }
    std::string out = bytes.substr(at, size_t(length));
    at += size_t(length);
    return out;
}

std::string mediaRequestFrame(uint64_t offset, uint64_t length, const std::string& name) {
    std::string p;
    putNumber(p, offset, 8);
    putNumber(p, length, 8);
    putText(p, name, workerPathBytes);
    return frameOf('T', p);
}

std::string mediaFrame(const MediaDetails& details) {
    std::string p;
    putNumber(p, uint8_t(details.kind), 1);
    putText(p, details.mime, mediaTextBytes);
    putText(p, details.refusal, mediaTextBytes);
    // Limited before it is written, so the count byte agrees with the pairs that follow.
    size_t count = std::min(details.fields.size(), mediaMostFields);
    putNumber(p, count, 1);
    for (size_t i = 0; i < count; ++i) {
        putText(p, details.fields[i].first, mediaTextBytes);
        putText(p, details.fields[i].second, mediaTextBytes);
    }
    return frameOf('I', p);
}

bool parseMediaFrame(const std::string& payload, MediaDetails& details, std::string& why) {
    details = MediaDetails{};
    PayloadReader c{payload};
    uint64_t kind = c.number(1);
    details.mime = c.text(mediaTextBytes);
    details.refusal = c.text(mediaTextBytes);
    uint64_t count = c.number(1);
    // Stops at the first short read, so a count of 255 in a tiny payload does not run on.
    for (uint64_t i = 0; i < count && !c.shortOf; ++i) {
        std::string key = c.text(mediaTextBytes);
        std::string value = c.text(mediaTextBytes);
        // field finds a key stored by an earlier round, which is how a repeated one is noticed.
        if (!knownMediaKey(key) || details.field(key)) {
            why = "an unknown or repeated detail";
            return false;
        }
        details.fields.emplace_back(std::move(key), std::move(value));
    }
    details.kind = MediaKind(kind);
    if (!c.whole())
        why = "a details record of the wrong length";
    else if (kind > uint8_t(MediaKind::document) || count > mediaMostFields)
        why = "a details record out of range";
    else
        return true;
    return false;
}

std::string frameOf(char type, const std::string& payload) {
    std::string out(1, type);
    // The length leaves out the 5 header bytes: a progress frame is 13 bytes long and states 8.
    putNumber(out, payload.size(), 4);
    return out + payload;
}

// takeRequest reads these 28 bytes in the same order. The offset, name and media members are left
// out, as they belong to 'T'.
std::string requestFrame(const WorkerRequest& request) {
    std::string p;
    putNumber(p, request.length, 8);
    putNumber(p, uint8_t(request.formats), 1);
    putNumber(p, request.withFd ? 1 : 0, 1);
    putNumber(p, uint8_t(request.seam), 1);
    putNumber(p, request.unpackAllowance, 8);
    putNumber(p, uint8_t(request.hashMode), 1);
    putNumber(p, request.base, 8);
    return frameOf('F', p);
}

std::string memberFrame(const ArchiveMember& m) {
    // Written in place after the frame's header, whose length is set last:
    // the worker sends one of these for every member.
    std::string p(workerFrameHeader, 'M');
    // An upper bound for the finished frame, so the string need not grow while the fields are
    // appended.
    p.reserve(workerFrameHeader + memberFixedBytes + memberHashBytes + memberFactsBytes + m.rawPath.size() +
              m.hardlink.size() + m.symlink.size());
    putNumber(p,
              (m.isDirectory ? flagDirectory : 0) | (m.hasDate ? flagDate : 0) | (m.ownerWritable ? flagWritable : 0) |
                  (m.hasOwner ? flagOwner : 0),
              1);
    putNumber(p, m.size, 8);
    putNumber(p, uint64_t(m.modified), 8);
    putNumber(p, m.dataOffset, 8);
    // A name longer than a record holds is cut; no file system has one.
    auto text = [&](const std::string& value) {
        size_t length = std::min(value.size(), workerPathBytes);
        putNumber(p, length, 4);
        p.append(value, 0, length);
    };
    text(m.rawPath);
    text(m.hardlink);
    putNumber(p, uint8_t(m.hash.kind), 1);
    if (m.hash.kind != HashMode::off) p.append(reinterpret_cast<const char*>(m.hash.digest.data()), 16);
    putText(p, m.hashFailure, memberFailureBytes);
    putNumber(p, m.nanos, 4);
    putNumber(p, m.mode, 4);
    putNumber(p, m.uid, 4);
    putNumber(p, m.gid, 4);
    text(m.symlink);
    uint32_t length = uint32_t(p.size() - workerFrameHeader);
    // The header began as five 'M's: the first stays as the type and the other four are
    // overwritten here. A length of 300 becomes 44, 1, 0, 0.
    for (int i = 0; i < 4; ++i) p[size_t(1 + i)] = char(uint8_t(length >> (8 * i)));
    return p;
}

std::string progressFrame(uint64_t bytesRead) {
    std::string p;
    putNumber(p, bytesRead, 8);
    return frameOf('P', p);
}

std::string readRequestFrame(uint64_t offset, uint32_t count) {
    std::string p;
    putNumber(p, offset, 8);
    putNumber(p, count, 4);
    return frameOf('R', p);
}

std::string endFrame(ArchiveStep step) {
    // A step not named here is sent as 1, damaged.
    int code = step == ArchiveStep::end            ? 0
               : step == ArchiveStep::encrypted    ? 2
               : step == ArchiveStep::deviceFailed ? 3
                                                   : 1;
    return frameOf('E', std::string(1, char(code)));
}

FrameResult takeFrame(std::string_view& pending, size_t maxPayload, char& type, std::string& payload) {
    if (pending.size() < workerFrameHeader) return FrameResult::more;
    std::string header(pending.substr(0, workerFrameHeader));
    // The reader holds a reference, so header must be a named string that outlives it. Starting at
    // 1 skips the type byte.
    PayloadReader c{header, 1};
    uint64_t length = c.number(4);
    // Tested before waiting for the payload, so a length over the limit is refused from the header
    // alone. On fault and more, pending stays as it was.
    if (length > maxPayload) return FrameResult::fault;
    if (pending.size() < workerFrameHeader + length) return FrameResult::more;
    type = pending[0];
    // A copy, so the caller may reuse the buffer behind pending.
    payload = pending.substr(workerFrameHeader, size_t(length));
    pending.remove_prefix(workerFrameHeader + size_t(length));
    return FrameResult::message;
}

FrameResult takeWorkerMessage(std::string_view& pending, WorkerMessage& message, std::string& why) {
    char type = 0;
    std::string payload;
    FrameResult r = takeFrame(pending, longestPayload, type, payload);
    if (r == FrameResult::fault) why = "a message too long";
    if (r != FrameResult::message) return r;
    message = WorkerMessage{};
    // The frame has already left pending when its contents prove faulty, unlike one refused for
    // its length.
    return parseMessage(type, payload, message, why) ? FrameResult::message : FrameResult::fault;
}

FrameResult takeRequest(std::string_view& pending, WorkerRequest& request) {
    char type = 0;
    std::string payload;
    // Exactly the longest 'T' payload: two 8-byte numbers, a 4-byte length and the name.
    FrameResult r = takeFrame(pending, 20 + workerPathBytes, type, payload);
    if (r != FrameResult::message) return r;
    PayloadReader c{payload};
    if (type == 'T') {
        request = WorkerRequest{};
        request.offset = c.number(8);
        request.length = c.number(8);
        request.name = c.text();
        // 'T' has no descriptor field because the descriptor always comes with it, so withFd is
        // set here.
        request.media = request.withFd = true;
        return c.whole() ? FrameResult::message : FrameResult::fault;
    }
    // Declarators in one declaration are evaluated left to right, so these reads follow the order
    // on the wire.
    uint64_t length = c.number(8), formats = c.number(1), withFd = c.number(1), seam = c.number(1);
    uint64_t allowance = c.number(8), hashMode = c.number(1), base = c.number(8);
    // The numbers are checked before they become enums, and request is not touched when one is out
    // of range.
    if (type != 'F' || !c.whole() || formats > uint8_t(ArchiveFormats::partitions) || withFd > 1 ||
        seam > uint8_t(WorkerSeam::probe) || hashMode > uint8_t(HashMode::full))
        return FrameResult::fault;
    request.hashMode = HashMode(hashMode);
    request.length = length;
    request.formats = ArchiveFormats(formats);
    request.withFd = withFd;
    request.seam = WorkerSeam(seam);
    request.unpackAllowance = allowance;
    request.base = base;
    return FrameResult::message;
}

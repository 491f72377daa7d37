/*
 * Turns the records of a file system or partition listing into frames and back. Each frame
 * function appends its fields through a Writer and passes the bytes to frameOf with a type letter;
 * the matching parse function takes them in the same order through a Reader. The bytes carry no
 * field names, so a frame function and its parser must change together. When a parser returns
 * false, the record it was filling may be partly set and is not to be used.
 */
#include "platform/file_system_frames.h"

#include "platform/worker_protocol.h"

namespace {

constexpr uint8_t flagTime = 1, flagOwner = 2, flagIdentity = 4, flagRuns = 8, flagInline = 16;
// A new flag has to be added here too, or parseNode refuses every entry that carries it. The five
// bits make 31, so a flags value of 32 or more fails.
constexpr uint8_t knownFlags = flagTime | flagOwner | flagIdentity | flagRuns | flagInline;

// The limit given to text should match the one the parser gives for the same field.
struct Writer {
    std::string out;
    void number(uint64_t value, int bytes) { putNumber(out, value, bytes); }
    void text(const std::string& value, size_t most) { putText(out, value, most); }
};

using Reader = PayloadReader;

// Returns false in every case, so that a parser can set the reason and leave in one statement.
bool failed(std::string& why, const char* what) {
    why = what;
    return false;
}

bool usableName(const std::string& name) {
    // The length 2 is needed: without it the string would end at the zero byte and only the slash
    // would be searched for.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

// All fields are written at full width even when the flags call them unknown, so the position of
// what follows never depends on the flags.
void putFacts(Writer& w, const EntryFacts& f) {
    // A time before 1970 survives the casts: -1 travels as eight 0xFF bytes and takeFacts casts it
    // back to -1.
    w.number(uint64_t(f.mtimeSeconds), 8);
    w.number(f.mtimeNanos, 4);
    w.number(f.mode, 4);
    w.number(f.uid, 4);
    w.number(f.gid, 4);
    w.number(f.inode, 8);
    w.number(f.links, 4);
}

void takeFacts(Reader& r, EntryFacts& f, uint8_t flags) {
    f.mtimeSeconds = int64_t(r.number(8));
    f.mtimeNanos = uint32_t(r.number(4));
    f.mode = uint32_t(r.number(4));
    f.uid = uint32_t(r.number(4));
    f.gid = uint32_t(r.number(4));
    f.inode = r.number(8);
    f.links = uint32_t(r.number(4));
    f.hasTime = flags & flagTime;
    f.hasOwner = flags & flagOwner;
    f.hasIdentity = flags & flagIdentity;
}

bool takeRuns(Reader& r, FileSystemNode& node, std::string& why) {
    uint64_t count = r.number(4);
    // Checked before the resize, so that a wrong count cannot ask for a huge allocation.
    if (count > fileSystemRunsMax) return failed(why, "a file in too many pieces");
    node.runs.resize(size_t(count));
    for (FileRun& run : node.runs) {
        run.fileOffset = r.number(8);
        run.imageOffset = r.number(8);
        run.length = r.number(8);
        uint64_t hole = r.number(1);
        // With both values at most 2^62, the sum of offset and length in the order test below is
        // at most 2^63 and cannot wrap.
        if (hole > 1 || run.fileOffset > (uint64_t(1) << 62) || run.length > (uint64_t(1) << 62) ||
            run.imageOffset > (uint64_t(1) << 62))
            return failed(why, "a file piece out of range");
        run.hole = hole;
        // Runs must be sorted and may not overlap, but gaps are allowed: after a run of 4096 bytes
        // at 0, the next may start at 4096 or 8192, not at 4095. The binary search in
        // readFileSystemFile depends on this order.
        if (&run != &node.runs.front() && run.fileOffset < (&run - 1)->fileOffset + (&run - 1)->length)
            return failed(why, "file pieces out of order");
    }
    return true;
}

}  // namespace

bool isFileSystemFrame(char type) { return type == 'V' || type == 'N' || type == 'Q' || type == 'W'; }

std::string volumeInfoFrame(const FileSystemInfo& info) {
    Writer w;
    for (const std::string* text : {&info.fileSystem, &info.label, &info.serial}) w.text(*text, 256);
    w.number(info.capacity, 8);
    w.number(info.freeBytes, 8);
    return frameOf('V', w.out);
}

std::string nodeFrame(const FileSystemNode& node) {
    const EntryFacts& f = node.facts;
    uint8_t flags = (f.hasTime ? flagTime : 0) | (f.hasOwner ? flagOwner : 0) | (f.hasIdentity ? flagIdentity : 0) |
                    (node.content == FileContent::runs ? flagRuns : 0) |
                    (node.content == FileContent::inlineBytes ? flagInline : 0);
    Writer w;
    w.number(node.parent, 4);
    w.number(node.attr, 1);
    w.number(uint8_t(f.kind), 1);
    w.number(flags, 1);
    w.number(node.size, 8);
    putFacts(w, f);
    w.text(node.name, workerPathBytes);
    w.text(f.linkTarget, workerPathBytes);
    // The content comes last, and only the flags byte tells the parser which form follows, if any.
    if (node.content == FileContent::inlineBytes) w.text(node.inlineBytes, fileSystemInlineMax);
    if (node.content == FileContent::runs) {
        w.number(node.runs.size(), 4);
        for (const FileRun& run : node.runs) {
            w.number(run.fileOffset, 8);
            w.number(run.imageOffset, 8);
            w.number(run.length, 8);
            w.number(run.hole ? 1 : 0, 1);
        }
    }
    return frameOf('N', w.out);
}

std::string partitionFrame(const PartitionInfo& p) {
    Writer w;
    w.number(p.number, 4);
    w.number(p.start, 8);
    w.number(p.length, 8);
    for (const std::string* text : {&p.description, &p.fileSystem, &p.label}) w.text(*text, 256);
    return frameOf('Q', w.out);
}

std::string listingNoteFrame(const std::string& note) {
    Writer w;
    w.text(note, 1024);
    return frameOf('W', w.out);
}

bool parseVolumeInfo(const std::string& payload, FileSystemInfo& info, std::string& why) {
    Reader r{payload};
    info.fileSystem = r.text(256);
    info.label = r.text(256);
    info.serial = r.text(256);
    info.capacity = r.number(8);
    info.freeBytes = r.number(8);
    if (!r.whole()) return failed(why, "a volume record of the wrong length");
    return true;
}

bool parseNode(const std::string& payload, FileSystemNode& node, std::string& why) {
    Reader r{payload};
    // Clears what a reused node still holds, such as runs of an earlier entry.
    node = FileSystemNode{};
    node.parent = uint32_t(r.number(4));
    node.attr = uint8_t(r.number(1));
    uint64_t kind = r.number(1);
    uint64_t flags = r.number(1);
    node.size = r.number(8);
    takeFacts(r, node.facts, uint8_t(flags));
    node.name = r.text(workerPathBytes);
    node.facts.linkTarget = r.text(workerPathBytes);
    // Both content flags together (8 + 16) are refused because a node has room for one kind of
    // content only.
    if (flags & ~uint64_t(knownFlags) || (flags & flagRuns && flags & flagInline))
        return failed(why, "unknown entry flags");
    // The test has to precede the cast to EntryKind. It takes socket as the highest kind, so a
    // kind added after socket needs this bound moved.
    if (kind > uint64_t(EntryKind::socket)) return failed(why, "an unknown entry kind");
    node.facts.kind = EntryKind(kind);
    if (flags & flagInline) {
        node.content = FileContent::inlineBytes;
        node.inlineBytes = r.text(fileSystemInlineMax);
    } else if (flags & flagRuns) {
        node.content = FileContent::runs;
        if (!takeRuns(r, node, why)) return false;
    }
    if (!r.whole()) return failed(why, "an entry record of the wrong length");
    if (!usableName(node.name)) return failed(why, "an entry name that no directory can hold");
    // A target may be empty or contain slashes; only a zero byte is refused, as a C path would end
    // there.
    if (node.facts.linkTarget.find('\0') != std::string::npos) return failed(why, "a link with a zero byte");
    if (node.size > (uint64_t(1) << 62)) return failed(why, "an entry size out of range");
    return true;
}

// Start and length are not checked against the disk here, since its size is not known;
// listImagePartitions cuts them to fit.
bool parsePartition(const std::string& payload, PartitionInfo& p, std::string& why) {
    Reader r{payload};
    p.number = uint32_t(r.number(4));
    p.start = r.number(8);
    p.length = r.number(8);
    p.description = r.text(256);
    p.fileSystem = r.text(256);
    p.label = r.text(256);
    if (!r.whole()) return failed(why, "a partition record of the wrong length");
    return true;
}

bool parseListingNote(const std::string& payload, std::string& note, std::string& why) {
    Reader r{payload};
    note = r.text(1024);
    if (!r.whole()) return failed(why, "a note of the wrong length");
    return true;
}

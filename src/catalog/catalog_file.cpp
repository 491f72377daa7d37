#include "catalog/catalog_file.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/byte_span.h"
#include "base/memory.h"
#include "base/number_conversion.h"
#include "base/text.h"
#include "base/work_observer.h"
#include "platform/file_io.h"

namespace {

constexpr char endOfFileMark = '\x1A';
// Read in large blocks: a catalog of millions of entries is hundreds of MB.
constexpr size_t catalogInputBytes = size_t(1) << 20;

struct CatalogReader {
    InputFile file;
    bool ended = false;                           // end of the file, or its 1Ah mark, reached
    std::string_view text;                        // the line being taken apart
    std::string line;                             // a line joined from two blocks or more
    std::string decoded;                          // a line of code page 437 in UTF-8
    int64_t nodesRead = 0;                        // since the file was opened
    std::chrono::steady_clock::time_point shown;  // when the memory indicator was last due
    size_t pos = 0;                               // next unread byte of line
    int64_t lineNumber = 0;                       // of line, counted from 1
    CatalogResult result;                         // once not ok, no further node is read
};
CatalogReader reader;

struct CatalogWriter {
    OutputFile file;
    std::string lines;  // the buffer lines are made in, reused: writing allocates nothing
};
CatalogWriter saveWriter;

// ---- reading ----

// A line that lies in the block read, without an end-of-file mark, is
// taken apart where it lies. False, with nothing taken, for any other.
bool lineInBlock(size_t maxBytes) {
    InputFile& file = reader.file;
    const char* start = file.buffer.data() + file.pos;
    size_t avail = file.pos < file.len ? file.len - file.pos : 0;
    const char* lineEnd = static_cast<const char*>(std::memchr(start, '\n', avail));
    if (!lineEnd) return false;
    size_t take = size_t(lineEnd - start);
    if (std::memchr(start, endOfFileMark, take)) return false;
    file.pos += take + 1;
    ++reader.lineNumber;
    std::string_view text(start, std::min(take, maxBytes));
    if (take <= maxBytes)
        while (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    reader.text = text;
    return true;
}

// The next line of the file, at most maxBytes of it kept (the CRs before the
// LF dropped). False at the end of the file with nothing left to read.
bool fetchLine(size_t maxBytes) {
    InputFile& file = reader.file;
    reader.text = {};
    reader.pos = 0;
    if (reader.ended) return false;
    if (lineInBlock(maxBytes)) return true;
    reader.line.clear();
    bool any = false;
    size_t total = 0;
    for (;;) {
        if (file.pos >= file.len && peekByte(file) < 0) {
            reader.ended = true;
            break;
        }
        any = true;
        const char* start = file.buffer.data() + file.pos;
        size_t avail = file.len - file.pos;
        const char* lineEnd = static_cast<const char*>(std::memchr(start, '\n', avail));
        size_t take = lineEnd ? size_t(lineEnd - start) : avail;
        const char* mark = static_cast<const char*>(std::memchr(start, endOfFileMark, take));
        if (mark) {
            take = size_t(mark - start);
            reader.ended = true;
        }
        if (reader.line.size() < maxBytes) reader.line.append(start, std::min(take, maxBytes - reader.line.size()));
        total += take;
        file.pos += take;
        if (mark) break;
        if (lineEnd) {
            ++file.pos;
            break;
        }
    }
    if (any || file.error) ++reader.lineNumber;
    if (file.error && reader.result.err == 0) {
        reader.result.err = file.error;
        reader.result.line = reader.lineNumber;
    }
    if (total <= maxBytes) dropLineEndCrs(reader.line);
    reader.text = reader.line;
    return any;
}

// The file is not a well-formed catalog from the line being read on.
void markDamaged() {
    if (!reader.result.ok()) return;
    reader.result.damaged = true;
    reader.result.line = reader.lineNumber;
}

// What the writer writes, the reader keeps: a line is read whole. One
// longer than the free memory is cut there, and its charge then ends the
// load short of memory, so a damaged file cannot take more than the budget.
size_t wholeLineRoom() { return size_t(std::max<int64_t>(freeMemory(), 0)) + 1; }

bool isFieldEnd(char c) { return static_cast<unsigned char>(c) <= 32; }

// Skips codes 0-32, line ends included, up to the next field; false when the
// file ends first.
bool skipToField() {
    for (;;) {
        std::string_view line = reader.text;
        while (reader.pos < line.size() && isFieldEnd(line[reader.pos])) ++reader.pos;
        if (reader.pos < line.size()) return true;
        if (!fetchLine(wholeLineRoom())) return false;
    }
}

// The characters up to the next code 0-32, which is left unread.
bool readField(std::string_view& field) {
    if (!skipToField()) return false;
    size_t start = reader.pos;
    while (reader.pos < reader.text.size() && !isFieldEnd(reader.text[reader.pos])) ++reader.pos;
    field = reader.text.substr(start, reader.pos - start);
    return true;
}

struct NodeFlags {
    bool comment = false, next = false, children = false;
};

// The three number fields of a node line; false when one is missing or is
// not a number.
bool readNumberFields(CatalogNode* node) {
    std::string_view field;
    int64_t attr = 0, date = 0, wholeSize = 0;
    double size = 0;
    if (!readField(field) || !parseWholeNumber(field, attr)) return false;
    // A whole number is kept exact; any other real number as it reads.
    if (!readField(field)) return false;
    if (parseWholeNumber(field, wholeSize))
        node->size = wholeSize;
    else if (parseRealNumber(field, size))
        node->size = size;
    else
        return false;
    if (!readField(field) || !parseWholeNumber(field, date)) return false;
    node->attr = uint8_t(attr & 0xFF);
    node->date = int16_t(uint16_t(date & 0xFFFF));
    return true;
}

// A line's text as UTF-8: the bytes themselves when they are (as a saved
// catalog's are), else decoded as code page 437 into reader.decoded.
std::string_view decodedLine(std::string_view bytes) {
    if (isValidUtf8(bytes)) return bytes;
    reader.decoded = decodeFileLine(bytes);
    return reader.decoded;
}

// A node line into node; a damaged one marks the read damaged.
NodeFlags readNodeLine(CatalogNode* node) {
    if (!readNumberFields(node)) {
        markDamaged();
        return {};
    }
    // The blank after the date, then the three flags; they never reach into
    // the next line.
    std::string_view rest = reader.text.substr(reader.pos);
    auto flagAt = [&](size_t i) { return i < rest.size() && rest[i] == 'T'; };
    NodeFlags flags{flagAt(1), flagAt(2), flagAt(3)};
    if (rest.size() > 4) renameNode(node, decodedLine(rest.substr(4)));
    // Files keep no flag for it: the mark is the name itself, in UTF-8 or,
    // decoded above, in code page 437.
    node->erased = node->name == erasedName;
    reader.pos = reader.text.size();
    return flags;
}

// A comment or a location text, kept whole: a comment written longer than
// the editor's 80 (by hand, or by another program) is the user's text too,
// and a location text is as long as the path it names.
void readCommentLine(CatalogNode* node) {
    std::string_view text;
    if (fetchLine(wholeLineRoom())) text = decodedLine(reader.text);
    reader.pos = reader.text.size();
    setComment(node, text);
}

int levelOf(const CatalogNode* node) {
    int level = 0;
    for (; node->parent; node = node->parent) ++level;
    return level;
}

// ---- writing ----

void appendSize(std::string& out, double size) {
    double whole = std::isfinite(size) ? std::round(size) : 0;
    char digits[400];
    int n;
    if (std::fabs(whole) < 9e18) {
        n = int(std::to_chars(digits, digits + sizeof digits, int64_t(whole)).ptr - digits);
    } else {
        n = std::snprintf(digits, sizeof digits, "%.0f", whole);
    }
    if (n < 8) out.append(size_t(8 - n), ' ');
    out.append(digits, size_t(n));
}

void appendSize(std::string& out, const NodeSize& size) {
    if (size.odd()) return appendSize(out, double(size));
    char digits[24];
    size_t n = size_t(std::to_chars(digits, digits + sizeof digits, size.whole()).ptr - digits);
    if (n < 8) out.append(8 - n, ' ');
    out.append(digits, n);
}

// Lines are stored straight into the writer's buffer, which goes to the
// file in large pieces: a save writes millions of them.
constexpr size_t linesPerWrite = size_t(1) << 16;
constexpr size_t nodeLineRoom = 64;  // a line's numbers, blanks, flags and end

// A text on a line of its own: a line end or an end-of-file mark inside it
// would cut the file on the next load, and CRs at its end would be dropped.
void putText(ByteSpan& out, std::string_view text) {
    out.room(text.size() + 2);
    char* start = out.at;
    for (char c : text) *out.at++ = c == '\n' || c == endOfFileMark ? '?' : c;
    for (char* p = out.at; p > start && p[-1] == '\r'; --p) p[-1] = '?';
}

void putSize(ByteSpan& out, const NodeSize& size) {
    if (size.odd()) {
        std::string digits;
        appendSize(digits, size);
        out.room(digits.size());
        return out.put(digits);
    }
    char digits[24];
    size_t n = size_t(std::to_chars(digits, digits + sizeof digits, size.whole()).ptr - digits);
    for (size_t pad = n; pad < 8; ++pad) out.put(' ');
    out.put(std::string_view(digits, n));
}

void putNodeLine(ByteSpan& out, const CatalogNode* node) {
    out.room(nodeLineRoom);
    out.at = std::to_chars(out.at, out.at + 8, int(node->attr)).ptr;
    out.put(' ');
    putSize(out, node->size);
    out.room(nodeLineRoom);
    out.put(' ');
    out.at = std::to_chars(out.at, out.at + 8, int(node->date)).ptr;
    out.put(' ');
    out.put(node->comment ? 'T' : 'F');
    out.put(node->next ? 'T' : 'F');
    out.put(node->firstChild ? 'T' : 'F');
    putText(out, node->name);
    out.put(std::string_view("\r\n"));
}

// Nothing more is written once the file has failed; the walk still ends.
void writeSubtree(CatalogWriter& writer, ByteSpan& lines, const CatalogNode* node) {
    for (const CatalogNode* child = node->firstChild; child; child = child->next) {
        if (writer.file.error == 0) {
            putNodeLine(lines, child);
            if (child->comment) {
                putText(lines, *child->comment);
                lines.put(std::string_view("\r\n"));
            }
            if (lines.size() >= linesPerWrite) {
                writeOutput(writer.file, lines.made());
                lines.clear();
            }
        }
        if (child->firstChild) writeSubtree(writer, lines, child);
    }
}

// The memory indicator is due at the first node and then a few times a
// second: drawing it for every node would take longer than reading them.
void noteMemoryNowAndThen() {
    constexpr auto interval = std::chrono::milliseconds(200);
    if (reader.nodesRead++ % 1024 != 0) return;
    auto now = std::chrono::steady_clock::now();
    if (reader.nodesRead > 1 && now - reader.shown < interval) return;
    reader.shown = now;
    noteMemoryChanged();
}

// One list of siblings with their descendants, attached to parent.
void readSiblings(CatalogNode* parent) {
    int childLevel = levelOf(parent) + 1;
    CatalogNode* last = parent->firstChild;
    while (last && last->next) last = last->next;
    bool more = true;
    while (more && freeMemory() > catalogReadReserve && reader.result.ok() && !reader.result.outOfMemory) {
        if (!skipToField()) break;  // the end of the file, or a failed read
        CatalogNode* node = newNode();
        node->parent = parent;
        noteMemoryNowAndThen();
        NodeFlags flags = readNodeLine(node);
        if (last)
            last->next = node;
        else
            parent->firstChild = node;
        last = node;
        int64_t nodeLine = reader.lineNumber;
        if (flags.comment && reader.result.ok()) readCommentLine(node);
        if (flags.children) {
            // Entries are leaves: children below them mean a damaged file,
            // and following them would nest without end.
            if (childLevel < 3)
                readSiblings(node);
            else if (reader.result.ok())
                reader.result = CatalogResult{0, true, nodeLine};
        }
        more = flags.next;
    }
    if (freeMemory() <= catalogReadReserve) reader.result.outOfMemory = true;
}

CatalogResult failure(int err) { return CatalogResult{err ? err : EIO, false, 0}; }

// After the last volume only blank lines may follow: anything else (a second
// catalog appended, a next flag turned to F) would be lost by the next save.
void checkNothingFollows() {
    if (reader.result.ok() && !reader.result.outOfMemory && skipToField()) markDamaged();
}

// Nothing more is written once a step has failed.
CatalogResult writeWholeCatalog(CatalogWriter& writer, const std::string& path, const CatalogNode* root) {
    writer.lines.clear();
    if (!createOutput(writer.file, path, true)) return failure(errno);
    ByteSpan lines(writer.lines, linesPerWrite + 4096);
    if (root) writeSubtree(writer, lines, root);
    if (writer.file.error == 0) writeOutput(writer.file, lines.made());
    if (writer.file.error) {
        int err = writer.file.error;
        abandonOutput(writer.file);
        return failure(err);
    }
    if (!closeOutput(writer.file)) return failure(writer.file.error);
    return {};
}

}  // namespace

void resetCatalogFile() {
    closeInput(reader.file);
    abandonOutput(saveWriter.file);
    reader = CatalogReader{};
    saveWriter = CatalogWriter{};
}

std::string formatSize(double size) {
    std::string out;
    appendSize(out, size);
    return out;
}

bool openCatalogInput(const std::string& path) {
    reader.ended = false;
    reader.text = {};
    reader.line.clear();
    reader.pos = 0;
    reader.lineNumber = 0;
    reader.result = {};
    reader.nodesRead = 0;
    return openInput(reader.file, path, catalogInputBytes);
}

void closeCatalogInput() {
    closeInput(reader.file);
    reader.text = {};
    reader.line.clear();
    reader.line.shrink_to_fit();
    reader.ended = true;
}

CatalogResult readSubtree(CatalogNode* parent) {
    readSiblings(parent);
    checkNothingFollows();
    if (reader.nodesRead > 1) noteMemoryChanged();  // the figure the read ended with
    return reader.result;
}

CatalogResult writeCatalogFile(const std::string& path, const CatalogNode* root) {
    CatalogResult result = writeWholeCatalog(saveWriter, path, root);
    saveWriter.lines.clear();
    saveWriter.lines.shrink_to_fit();
    return result;
}

CatalogResult writeCatalogCopy(const std::string& path, const CatalogNode* root) {
    CatalogWriter writer;
    return writeWholeCatalog(writer, path, root);
}

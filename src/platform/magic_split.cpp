#include "platform/magic_split.h"

#include <fcntl.h>
#include <magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The compiled database as libmagic 5 writes it (version 18): a header the
// size of an entry, then the entries of its two sets (the tests, then the
// named tests the others call). The fields of an entry read here:
constexpr uint32_t magicNumber = 0xF11E041C, magicVersion = 18;
constexpr size_t entryBytes = 376;
constexpr size_t atLevel = 0, atFlag = 2, atRelation = 4, atValueLength = 5, atType = 6, atMaskOp = 9, atOffset = 12,
                 atMask = 24, atStringFlags = 28, atValue = 32;
constexpr uint8_t flagIndirect = 0x01, flagFromEnd = 0x80, flagTextTest = 0x40;
// String flags that let a byte match another: compacted blanks; and letters of either case.
constexpr uint32_t stringBlanks = 0x3, stringCase = 0xC;
constexpr uint8_t typeString = 5;

// The byte width of a number type, and whether it is stored big-endian.
struct NumberType {
    uint8_t type;
    int width;
    bool big;
};
constexpr NumberType numberTypes[] = {{1, 1, false},  {2, 2, false},  {4, 4, false},  {7, 2, true},   {8, 4, true},
                                      {10, 2, false}, {11, 4, false}, {24, 8, false}, {25, 8, false}, {26, 8, true}};

// A first-level test and the tests under it, and what can make it fail at once.
struct Test {
    size_t first = 0, count = 0;  // entries
    int byte = -1;                // the first byte a file must have; -1: any
    uint64_t need = 0;            // the fewest bytes a file must have
};

// The first bytes fall in groups, and sizes in classes (up to the bound):
// each pair has its own database, made when first needed (about 1.5 MB
// each). All are kept: libmagic does not give back the expressions it
// compiled for a database loaded from buffers when that is closed, so
// dropping one and making it again leaked for every file.
constexpr int groups = 16;
constexpr std::array<uint64_t, 4> sizeBounds = {32, 128, 512, UINT64_MAX};
constexpr size_t mostDatabases = groups * sizeBounds.size();

struct Split {
    magic_t cookie = nullptr;
    std::vector<unsigned char> entries;  // libmagic reads them where they lie
    uint64_t used = 0;                   // when last used, for making room
};

struct Database {
    int flags = 0;
    size_t bytesMax = 0;
    magic_t whole = nullptr;
    const unsigned char* compiled = nullptr;  // the file mapped, when it can be split
    size_t compiledSize = 0;
    std::vector<unsigned char> named;  // a database of the named tests alone, shared by the splits
    std::vector<Test> tests;
    std::array<uint8_t, 256> groupOf{};
    std::array<std::unique_ptr<Split>, groups * sizeBounds.size()> splits;
    size_t made = 0;
    uint64_t calls = 0;
};
Database db;

uint32_t read32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The bytes a test compares, in the file's order; empty when it is no
// plain comparison of fixed bytes at a fixed place from the start.
std::string comparedBytes(const unsigned char* e, bool* anyCase) {
    *anyCase = false;
    if (e[atFlag] & (flagIndirect | flagFromEnd | flagTextTest) || e[atRelation] != '=') return {};
    int32_t offset;
    std::memcpy(&offset, e + atOffset, 4);
    if (offset < 0) return {};
    const char* value = reinterpret_cast<const char*>(e + atValue);
    if (e[atType] == typeString) {
        uint32_t flags = read32(e + atStringFlags);
        if (flags & stringBlanks) return {};
        *anyCase = (flags & stringCase) != 0;
        return std::string(value, std::min<size_t>(e[atValueLength], 128));
    }
    uint64_t mask;
    std::memcpy(&mask, e + atMask, 8);
    if (mask != 0 || e[atMaskOp] != 0) return {};
    for (const NumberType& n : numberTypes)
        if (n.type == e[atType]) {
            std::string bytes(value, size_t(n.width));  // stored in the host's order, little-endian
            if (n.big) std::reverse(bytes.begin(), bytes.end());
            return bytes;
        }
    return {};
}

Test testAt(const unsigned char* e, size_t first, size_t count) {
    Test t{first, count};
    bool anyCase = false;
    std::string bytes = comparedBytes(e, &anyCase);
    if (bytes.empty()) return t;
    int32_t offset;
    std::memcpy(&offset, e + atOffset, 4);
    // Past the end a file reads as zeros to libmagic, or not at all: a byte
    // other than zero there never matches.
    for (size_t j = 0; j < bytes.size(); ++j)
        if (bytes[j] != 0) t.need = uint64_t(offset) + j + 1;
    if (offset == 0 && !anyCase) t.byte = uint8_t(bytes[0]);
    return t;
}

// Whether the path is a text magic file without a test (as /etc/magic is
// shipped), or none at all.
bool holdsNoTests(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return true;
    if (!S_ISREG(st.st_mode)) return false;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        size_t at = line.find_first_not_of(" \t\r");
        if (at != std::string::npos && line[at] != '#') return false;
    }
    return true;
}

// The one compiled file libmagic loads by default, and no tests besides.
std::string compiledPath() {
    const char* paths = ::magic_getpath(nullptr, 0);
    if (!paths) return {};
    std::string found;
    std::string_view rest = paths;
    while (!rest.empty()) {
        std::string part(rest.substr(0, rest.find(':')));
        rest.remove_prefix(std::min(rest.size(), part.size() + 1));
        struct stat st;
        if (::stat((part + ".mgc").c_str(), &st) == 0) {
            if (!found.empty() || !S_ISREG(st.st_mode)) return {};
            found = part + ".mgc";
        } else if (!holdsNoTests(part)) {
            return {};
        }
    }
    return found;
}

// The file mapped read-only: its pages are shared with the other workers
// and read only as the tests are looked at.
bool mapFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size <= 0) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    void* map = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return false;
    db.compiled = static_cast<const unsigned char*>(map);
    db.compiledSize = size_t(st.st_size);
    return true;
}

// The header of a database of n0 tests and n1 named ones.
void putHeader(std::vector<unsigned char>& out, uint32_t n0, uint32_t n1) {
    out.assign(db.compiled, db.compiled + entryBytes);
    std::memcpy(out.data() + 8, &n0, 4);
    std::memcpy(out.data() + 12, &n1, 4);
}

// Reads the compiled file into tests; false (and nothing kept) when it is
// not what this knows.
bool readCompiled(const std::string& path) {
    if (std::endian::native != std::endian::little || path.empty() || !mapFile(path)) return false;
    const unsigned char* c = db.compiled;
    size_t size = db.compiledSize;
    if (size < entryBytes || size % entryBytes != 0) return false;
    if (read32(c) != magicNumber || read32(c + 4) != magicVersion) return false;
    size_t n0 = read32(c + 8), n1 = read32(c + 12);
    if (n0 + n1 + 1 != size / entryBytes || n0 == 0) return false;
    auto entry = [&](size_t i) { return c + (i + 1) * entryBytes; };
    if (entry(0)[atLevel] != 0 || entry(0)[atLevel + 1] != 0) return false;
    for (size_t i = 0; i < n0;) {
        size_t end = i + 1;
        while (end < n0 && (entry(end)[atLevel] | entry(end)[atLevel + 1]) != 0) ++end;
        db.tests.push_back(testAt(entry(i), i, end - i));
        i = end;
    }
    putHeader(db.named, 0, uint32_t(n1));
    db.named.insert(db.named.end(), c + (n0 + 1) * entryBytes, c + size);
    // Bytes with many tests of their own spread over the groups.
    std::array<size_t, 256> perByte{};
    for (const Test& t : db.tests)
        if (t.byte >= 0) perByte[size_t(t.byte)] += t.count;
    std::array<int, 256> order;
    for (int b = 0; b < 256; ++b) order[size_t(b)] = b;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return perByte[size_t(a)] > perByte[size_t(b)]; });
    std::array<size_t, groups> load{};
    for (int b : order) {
        size_t g = size_t(std::min_element(load.begin(), load.end()) - load.begin());
        db.groupOf[size_t(b)] = uint8_t(g);
        load[g] += perByte[size_t(b)];
    }
    return true;
}

magic_t newCookie() {
    magic_t cookie = ::magic_open(db.flags);
    if (cookie) ::magic_setparam(cookie, MAGIC_PARAM_BYTES_MAX, &db.bytesMax);
    return cookie;
}

void unmapCompiled() {
    if (db.compiled) ::munmap(const_cast<unsigned char*>(db.compiled), db.compiledSize);
    db.compiled = nullptr;
    db.compiledSize = 0;
}

void closeSplit(std::unique_ptr<Split>& split) {
    if (split && split->cookie != db.whole) ::magic_close(split->cookie);
    split.reset();
}

// Room for one more database: the one used longest ago goes.
void makeRoom() {
    if (db.made < mostDatabases) return;
    std::unique_ptr<Split>* oldest = nullptr;
    for (std::unique_ptr<Split>& split : db.splits)
        if (split && (!oldest || split->used < (*oldest)->used)) oldest = &split;
    closeSplit(*oldest);
    --db.made;
}

// The database of the tests a file of the group and size class may match.
magic_t splitFor(size_t group, size_t sizeClass) {
    std::unique_ptr<Split>& split = db.splits[group * sizeBounds.size() + sizeClass];
    if (split) {
        split->used = ++db.calls;
        return split->cookie;
    }
    makeRoom();
    ++db.made;
    split = std::make_unique<Split>();
    split->used = ++db.calls;
    uint64_t bound = sizeBounds[sizeClass];
    size_t kept = 0;
    for (const Test& t : db.tests)
        if ((t.byte < 0 || db.groupOf[size_t(t.byte)] == group) && (bound == UINT64_MAX || t.need < bound))
            kept += t.count;
    putHeader(split->entries, uint32_t(kept), 0);
    split->entries.reserve(entryBytes * (kept + 1));
    for (const Test& t : db.tests)
        if ((t.byte < 0 || db.groupOf[size_t(t.byte)] == group) && (bound == UINT64_MAX || t.need < bound)) {
            const unsigned char* from = db.compiled + (t.first + 1) * entryBytes;
            split->entries.insert(split->entries.end(), from, from + t.count * entryBytes);
        }
    void* buffers[] = {split->entries.data(), db.named.data()};
    size_t sizes[] = {split->entries.size(), db.named.size()};
    split->cookie = newCookie();
    if (split->cookie && ::magic_load_buffers(split->cookie, buffers, sizes, 2) != 0) {
        ::magic_close(split->cookie);
        split->cookie = nullptr;
    }
    if (!split->cookie) split->cookie = db.whole;  // kept, so that it is not made again
    return split->cookie;
}

}  // namespace

bool openSplitMagic(int flags, size_t bytesMax) {
    if (db.whole) return true;
    db.flags = flags;
    db.bytesMax = bytesMax;
    db.whole = newCookie();
    if (!db.whole) return false;
    if (::magic_load(db.whole, nullptr) != 0) {
        resetSplitMagic();
        return false;
    }
    // Split databases are not made for now: libmagic does not give back what
    // it compiles for a database loaded from buffers (the fuzz target's leak
    // check found it), so every file is typed by the whole database.
    constexpr bool splitDatabases = false;
    if (!splitDatabases || !readCompiled(compiledPath())) {
        unmapCompiled();
        db.tests.clear();
    }
    return true;
}

const char* splitMagicType(const unsigned char* data, size_t size) {
    if (!db.whole) return nullptr;
    magic_t cookie = db.whole;
    if (size > 0 && !db.tests.empty()) {
        size_t sizeClass = 0;
        while (sizeBounds[sizeClass] <= size) ++sizeClass;
        cookie = splitFor(db.groupOf[data[0]], sizeClass);
    }
    return ::magic_buffer(cookie, data, size);
}

const char* wholeMagicType(const unsigned char* data, size_t size) {
    return db.whole ? ::magic_buffer(db.whole, data, size) : nullptr;
}

void resetSplitMagic() {
    for (std::unique_ptr<Split>& split : db.splits) closeSplit(split);
    if (db.whole) ::magic_close(db.whole);
    unmapCompiled();
    db = Database{};
}

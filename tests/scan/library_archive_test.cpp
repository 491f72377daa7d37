// Archives made by the real tools of each format, read as a disk holds
// them; every member list is checked against what another tool lists.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "base/memory.h"
#include "base/settings.h"
#include "base/text.h"
#include "browser/browser.h"
#include "browser/list_box.h"
#include "catalog/catalog_file.h"
#include "catalog/content_copies.h"
#include "catalog/entry_details.h"
#include "dialogs/read_disks_screen.h"
#include "platform/archive_stream.h"
#include "platform/disc_image.h"
#include "platform/file_io.h"
#include "scan/archive_members.h"
#include "scan/archive_reader.h"
#include "scan/content_hashing.h"
#include "scan/directory_walk.h"
#include "scan_fixture.h"
#include "screen/grid.h"
#include "screen/keyboard.h"

namespace {

// The tool gets TZ explicitly (empty when the test has none).
std::string run(const std::string& command) { return toolOutput("TZ=${TZ:-} " + command); }

bool haveTool(const char* tool) {
    return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

int dosDate(int year, int month, int day) {
    if (year < 1980) return (1 << 5) | 1;
    if (year > 2107) return (127 << 9) | (12 << 5) | 31;
    return ((year - 1980) << 9) | (month << 5) | day;
}

// Names that are not UTF-8 are Latin-1 (what Linux names usually are).
std::string asUtf8(const std::string& name) {
    bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return (unsigned char)c < 0x80; });
    if (ascii || name.find("\xc3") != std::string::npos) return name;
    std::string out;
    for (unsigned char c : name) {
        if (c < 0x80) {
            out += char(c);
        } else {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

int monthNumber(const std::string& name) {
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 12; ++i)
        if (name == months[i]) return i + 1;
    return 0;
}

// "Mon DD YYYY" or "Mon DD HH:MM" (this year), as ls-like listings print.
int lsDate(const std::string& month, const std::string& day, const std::string& yearOrTime) {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    int year = yearOrTime.find(':') != std::string::npos ? local.tm_year + 1900 : std::stoi(yearOrTime);
    return dosDate(year, monthNumber(month), std::stoi(day));
}

// The words of a line, and what follows the first n words (a name with blanks).
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}
std::string afterWords(const std::string& line, size_t n) {
    size_t pos = 0;
    for (size_t i = 0; i < n; ++i) {
        pos = line.find_first_not_of(' ', pos);
        pos = line.find(' ', pos);
    }
    return line.substr(line.find_first_not_of(' ', pos));
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

std::string member(std::string path, uint64_t size, int date) {
    while (path.starts_with("./")) path.erase(0, 2);
    std::replace(path.begin(), path.end(), '/', '\\');
    return asUtf8(path) + "|" + std::to_string(size) + "|" + (date < 0 ? "-" : std::to_string(date));
}

// Listings of the independent tools as "path|size|DOS date" (date "-" where
// the tool prints none), directories left out.
std::vector<std::string> unzipListing(const std::string& archive) {
    std::vector<std::string> out;
    for (const std::string& l : lines(run("unzip -Z -T '" + archive + "'"))) {
        auto w = words(l);
        if (w.size() < 8 || (l[0] != '-' && l[0] != 'd') || l[0] == 'd') continue;
        std::string stamp = w[6];
        out.push_back(member(
            afterWords(l, 7), std::stoull(w[3]),
            dosDate(std::stoi(stamp.substr(0, 4)), std::stoi(stamp.substr(4, 2)), std::stoi(stamp.substr(6, 2)))));
    }
    return out;
}

std::vector<std::string> sevenZipListing(const std::string& archive) {
    std::vector<std::string> out;
    std::string path, size, modified;
    bool inEntries = false;
    for (const std::string& l : lines(run("7z l -slt '" + archive + "'") + "\n")) {
        if (l.starts_with("----------")) inEntries = true;
        if (!inEntries) continue;
        if (l.starts_with("Path = ")) path = l.substr(7);
        if (l.starts_with("Size = ")) size = l.substr(7);
        if (l.starts_with("Modified = ")) modified = l.substr(11);
        if (l.starts_with("Attributes = ") && l[13] != 'D')
            out.push_back(member(path, std::stoull(size),
                                 dosDate(std::stoi(modified.substr(0, 4)), std::stoi(modified.substr(5, 2)),
                                         std::stoi(modified.substr(8, 2)))));
    }
    return out;
}

std::vector<std::string> tarListing(const std::string& archive) {
    std::vector<std::string> out;
    std::string filter = archive.ends_with(".lz4") ? "-I lz4 " : "";
    for (const std::string& l :
         lines(run("tar " + filter + "-tv --full-time --quoting-style=literal -f '" + archive + "'"))) {
        auto w = words(l);
        if (w.size() < 6 || l[0] == 'd') continue;
        std::string name = afterWords(l, 5);
        if (l[0] == 'l') name = name.substr(0, name.find(" -> "));
        if (l[0] == 'h') name = name.substr(0, name.find(" link to "));
        out.push_back(
            member(name, std::stoull(w[2]),
                   dosDate(std::stoi(w[3].substr(0, 4)), std::stoi(w[3].substr(5, 2)), std::stoi(w[3].substr(8, 2)))));
    }
    return out;
}

std::vector<std::string> cpioListing(const std::string& archive) {
    std::vector<std::string> out;
    for (const std::string& l : lines(run("cpio -itv --quiet < '" + archive + "'"))) {
        auto w = words(l);
        if (w.size() < 9 || l[0] == 'd') continue;
        out.push_back(member(afterWords(l, 8), std::stoull(w[4]), lsDate(w[5], w[6], w[7])));
    }
    return out;
}

std::vector<std::string> lhaListing(const std::string& archive) {
    std::vector<std::string> out;
    for (const std::string& l : lines(run("lha l '" + archive + "'"))) {
        if (!l.starts_with("[")) continue;
        auto w = words(l);
        std::string name = afterWords(l, 6);
        if (name.ends_with("/")) continue;
        out.push_back(member(name, std::stoull(w[1]), lsDate(w[3], w[4], w[5])));
    }
    return out;
}

std::vector<std::string> cabListing(const std::string& archive) {
    std::vector<std::string> out;
    for (const std::string& l : lines(run("cabextract -l '" + archive + "'"))) {
        size_t bar = l.find(" | ");
        if (bar == std::string::npos || l.find("File size") != std::string::npos) continue;
        std::string date = l.substr(bar + 3, 10);
        out.push_back(
            member(l.substr(bar + 25), std::stoull(l.substr(0, bar)),
                   dosDate(std::stoi(date.substr(6, 4)), std::stoi(date.substr(3, 2)), std::stoi(date.substr(0, 2)))));
    }
    return out;
}

// isoinfo lists one directory after the other; Rock Ridge names with -R.
std::vector<std::string> isoListing(const std::string& image) {
    std::vector<std::string> out;
    std::string directory;
    for (const std::string& l : lines(run("isoinfo -R -l -i '" + image + "'"))) {
        if (l.starts_with("Directory listing of ")) directory = l.substr(22);
        auto w = words(l);
        if (w.size() < 11 || l[0] == 'd' || l[0] != '-') continue;
        std::string name = l.substr(l.find(']') + 3);
        while (name.ends_with(" ")) name.pop_back();
        out.push_back(member(directory + name, std::stoull(w[4]), lsDate(w[5], w[6], w[7])));
    }
    return out;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

class LibraryArchiveTest : public ScanTest {
protected:
    void SetUp() override {
        ScanTest::SetUp();
        makeDir("src/sub/deep");
        makeDir("disk");
        writeFile("src/a.txt", "hello\n");
        writeFile("src/sub/b c.bin", std::string(5000, 'b'));
        writeFile("src/sub/deep/grüße.txt", "utf-8 name");
        writeFile("src/ro.txt", "read only");
        chmod(path("src/ro.txt").c_str(), 0444);
        setModified(path("src/a.txt"), localNoon(2001, 2, 3));
        setModified(path("src/sub/b c.bin"), localNoon(1994, 7, 8));
        setModified(path("src/sub/deep/grüße.txt"), localNoon(2020, 12, 31));
        setModified(path("src/ro.txt"), localNoon(1985, 1, 1));
    }
    // Makes an archive of src with command (run in src; %A is the archive).
    std::string make(const std::string& name, std::string command) {
        std::string archive = path("disk/" + name);
        command.replace(command.find("%A"), 2, "'" + archive + "'");
        run("cd '" + path("src") + "' && " + command);
        return archive;
    }
    CatalogNode* archiveNode(const std::string& name) {
        if (!read && !readPath("disk")) return nullptr;
        return directoryOf(read, "\\" + name);
    }
    // The members Nelox read, as "path|size|date"; attributes checked here.
    std::vector<std::string> members(const std::string& name, bool readOnlyKept = true) {
        CatalogNode* archive = archiveNode(name);
        if (!archive) return {"<no archive node>"};
        std::vector<std::string> out;
        for (CatalogNode* m = archive->firstChild; m; m = m->next) {
            EXPECT_EQ(m->attr & ~attrReadOnly, attrArchive) << m->name;
            if (readOnlyKept || m->name != "ro.txt") {
                EXPECT_EQ(m->attr & attrReadOnly, m->name == "ro.txt" ? attrReadOnly : 0) << name << " " << m->name;
            }
            std::string path = m->name;
            std::replace(path.begin(), path.end(), '\\', '/');
            out.push_back(member(path, uint64_t(m->size), m->date));
        }
        return sorted(out);
    }
    std::optional<std::string> mark(const std::string& name) {
        if (!read && !readPath("disk")) return std::nullopt;
        CatalogNode* entry = findChild(name, directoryOf(read, ""));
        if (!entry || !entry->comment) return std::nullopt;
        return std::string(*entry->comment);
    }
};

struct Format {
    const char* name;
    const char* tool;
    const char* command;
    std::vector<std::string> (*listing)(const std::string&);
    bool readOnlyKept;  // the format records the owner's write permission
};

const std::vector<Format>& everyFormat() {
    static const std::vector<Format> formats = {
        {"t.zip", "zip", "zip -qr %A .", unzipListing, true},
        {"t.jar", "zip", "zip -qr %A .", unzipListing, true},
        {"t.7z", "7z", "7z a %A . >/dev/null", sevenZipListing, true},
        {"t.tar", "tar", "tar cf %A .", tarListing, true},
        {"t.tar.gz", "gzip", "tar czf %A .", tarListing, true},
        {"t.tgz", "gzip", "tar czf %A .", tarListing, true},
        {"t.tar.bz2", "bzip2", "tar cjf %A .", tarListing, true},
        {"t.tar.xz", "xz", "tar cJf %A .", tarListing, true},
        {"t.tar.zst", "zstd", "tar --zstd -cf %A .", tarListing, true},
        {"t.tar.lz4", "lz4", "tar -I lz4 -cf %A .", tarListing, true},
        {"t.cpio", "cpio", "find . | cpio -o -H newc --quiet > %A", cpioListing, true},
        // The lha of jlha-utils writes other names in an encoding libarchive stops at.
        {"t.lzh", "lha", "lha aq %A a.txt ro.txt 'sub/b c.bin'", lhaListing, false},
        {"t.cab", "gcab", "gcab -c %A a.txt ro.txt 'sub/b c.bin' 'sub/deep/grüße.txt'", cabListing, false},
        {"t.iso", "genisoimage", "genisoimage -quiet -R -J -o %A .", isoListing, true},
    };
    return formats;
}

TEST_F(LibraryArchiveTest, EveryFormatListsWhatItsOwnToolLists) {
    const std::vector<Format>& formats = everyFormat();
    std::vector<std::string> made;
    for (const Format& f : formats) {
        if (!haveTool(f.tool)) {
            ADD_FAILURE() << f.tool << " is not installed (scripts/setup.sh installs it)";
            continue;
        }
        make(f.name, f.command);
        made.push_back(f.name);
    }
    for (const Format& f : formats) {
        if (std::find(made.begin(), made.end(), f.name) == made.end()) continue;
        SCOPED_TRACE(f.name);
        std::vector<std::string> expected = sorted(f.listing(path(std::string("disk/") + f.name)));
        EXPECT_GE(expected.size(), 3u);
        EXPECT_EQ(members(f.name, f.readOnlyKept), expected);
        EXPECT_EQ(mark(f.name), std::nullopt);
    }
}

TEST_F(LibraryArchiveTest, NamesInOtherEncodingsHugeMembersAndOldDates) {
    makeDir("odd");
    writeFile("odd/caf\xe9.txt", "latin-1 name");
    writeFile("odd/old.txt", "before 1980");
    ASSERT_EQ(link(path("odd/old.txt").c_str(), path("odd/same.txt").c_str()), 0);
    setModified(path("odd/old.txt"), localNoon(1975, 3, 4));
    writeFile("odd/huge.img", "");
    ASSERT_EQ(truncate(path("odd/huge.img").c_str(), int64_t(5) << 30), 0);
    run("cd '" + path("odd") + "' && tar --sparse -cf '" + path("disk/odd.tar") + "' .");
    std::vector<std::string> expected = sorted(tarListing(path("disk/odd.tar")));
    // tar lists a hard link with no size of its own; its data is the file's.
    std::replace(expected.begin(), expected.end(), std::string("same.txt|0|33"), std::string("same.txt|11|33"));
    EXPECT_EQ(members("odd.tar"), expected);
    EXPECT_TRUE(std::any_of(expected.begin(), expected.end(),
                            [](const std::string& m) { return m.starts_with("huge.img|5368709120|"); }));
    EXPECT_NE(std::find(expected.begin(), expected.end(), "old.txt|11|33"), expected.end()) << "clamped to 1980";
    CatalogNode* archive = archiveNode("odd.tar");
    ASSERT_NE(archive, nullptr);
    EXPECT_NE(findChild("café.txt", archive), nullptr) << "bytes that are not UTF-8 are read as Latin-1";
}

// What an archive records beyond the record is in the members' details: a
// link and its target, the time to the nanosecond, and the owner where the
// format keeps one (a zip keeps none).
TEST_F(LibraryArchiveTest, MembersKeepTheLinksTimesAndOwnersTheirArchiveRecords) {
    ASSERT_EQ(symlink("sub/b c.bin", path("src/shortcut").c_str()), 0);
    struct timespec times[2] = {{0, UTIME_OMIT}, {1'600'000'000, 123'456'789}};
    ASSERT_EQ(utimensat(AT_FDCWD, path("src/a.txt").c_str(), times, 0), 0);
    make("p.tar", "tar --format=pax --owner=1234 --group=5678 --mode=u=rw,g=r,o= -cf %A a.txt shortcut");
    make("q.zip", "zip -qy %A a.txt shortcut");
    auto details = [&](const char* archive, const char* name) {
        CatalogNode* holder = archiveNode(archive);
        CatalogNode* member = holder ? findChild(name, holder) : nullptr;
        return member ? entryDetails(member) : std::nullopt;
    };
    auto file = details("p.tar", "a.txt"), link = details("p.tar", "shortcut");
    ASSERT_TRUE(file && link);
    EXPECT_EQ(file->facts.kind, EntryKind::file);
    EXPECT_EQ(file->facts.mtimeSeconds, 1'600'000'000);
    EXPECT_EQ(file->facts.mtimeNanos, 123'456'789u);
    EXPECT_TRUE(file->facts.hasOwner);
    EXPECT_EQ(file->facts.uid, 1234u);
    EXPECT_EQ(file->facts.gid, 5678u);
    EXPECT_EQ(file->facts.mode & 07777, 0640u);
    EXPECT_EQ(link->facts.kind, EntryKind::link);
    EXPECT_EQ(link->facts.linkTarget, "sub/b c.bin");
    auto zipped = details("q.zip", "shortcut");
    ASSERT_TRUE(zipped);
    EXPECT_EQ(zipped->facts.kind, EntryKind::link);
    EXPECT_EQ(zipped->facts.linkTarget, "sub/b c.bin");
    EXPECT_EQ(zipped->size, 0u);
    EXPECT_FALSE(details("q.zip", "a.txt")->facts.hasOwner);
}

TEST_F(LibraryArchiveTest, ADiskOfEveryFormatSavesReadsBackAndOpensInTheBrowser) {
    for (const Format& f : everyFormat()) make(f.name, f.command);
    press("disk", Enter);
    ASSERT_EQ(acceptVolume("*"), "disk:");
    ASSERT_TRUE(writeCatalogFile(path("first.cat"), catalogRoot).ok());
    std::string saved = treeText(catalogRoot);
    newCatalog();
    ASSERT_TRUE(openCatalogInput(path("first.cat")));
    EXPECT_TRUE(readSubtree(catalogRoot).ok());
    closeCatalogInput();
    EXPECT_EQ(treeText(catalogRoot), saved);
    ASSERT_TRUE(writeCatalogFile(path("second.cat"), catalogRoot).ok());
    EXPECT_EQ(fileBytes(path("second.cat")), fileBytes(path("first.cat")));

    // Display-dir on each archive's entry in the volume's top directory.
    CatalogNode* top = findDirectoryNode("disk:");
    ASSERT_NE(top, nullptr);
    int row = 0;
    for (CatalogNode* e = top->firstChild; e; e = e->next, ++row) {
        CatalogNode* archive = findDirectoryNode("disk:\\" + e->name);
        ASSERT_NE(archive, nullptr) << e->name;
        SCOPED_TRACE(e->name);
        press("V", "D");
        for (int i = 0; i < row; ++i) press(Down);
        press("D");
        ASSERT_TRUE(runsOutOfKeys(viewCatalog));
        EXPECT_EQ(textAt(5, 4, 23), "┌─────────────────────┐") << screenDump();
        EXPECT_EQ(textAt(6, 5, 21), padRight("    1. " + textLeft(archive->firstChild->name, 12), 21));
        EXPECT_EQ(rowText(1).substr(0, 14 + std::to_string(countChildren(archive)).size()),
                  "     Entries: " + std::to_string(countChildren(archive)));
        resetBrowserState();
        clearGrid();
    }
    EXPECT_EQ(size_t(row), everyFormat().size());
}

TEST_F(LibraryArchiveTest, ADiscImageVolumeOpensItsDirectoriesInTheBrowser) {
    make("../disc.iso", "genisoimage -quiet -R -J -V DISC -o %A .");
    press("disc.iso", Enter);
    ASSERT_EQ(acceptVolume("*"), "DISC:");
    // Volume list, its top directory (a.txt, ro.txt, sub), then sub.
    press("V", "D", Down, Down, "D");
    ASSERT_TRUE(runsOutOfKeys(viewCatalog));
    EXPECT_EQ(textAt(6, 5, 21), "    1. b c.bin       ") << screenDump();
    EXPECT_EQ(textAt(7, 5, 21), "    2. deep          ");
    EXPECT_EQ(rowText(1).substr(0, 15), "     Entries: 2");
}

// RAR archives cannot be made here (no packaged tool writes them): these
// are stored-method RAR 4 archives built from the format's published layout.
uint32_t crc32Of(std::string_view bytes) {
    uint32_t crc = 0xFFFFFFFF;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}
std::string le(uint64_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += char((value >> (8 * i)) & 0xFF);
    return out;
}
// A block: its CRC (low half of the CRC-32 of the rest), then the rest.
std::string rarBlock(std::string_view afterCrc) { return le(crc32Of(afterCrc) & 0xFFFF, 2) + std::string(afterCrc); }
std::string rarFile(const std::string& name, const std::string& data, int year, int month, int day) {
    uint32_t dosTime = uint32_t(((year - 1980) << 25) | (month << 21) | (day << 16) | (12 << 11));
    std::string h = std::string("\x74") + le(0x8000, 2) + le(32 + name.size(), 2) + le(data.size(), 4) +
                    le(data.size(), 4) + "\x03" + le(crc32Of(data), 4) + le(dosTime, 4) + "\x14\x30" +
                    le(name.size(), 2) + le(0100644, 4) + name;
    return rarBlock(h) + data;
}
// mainFlags 0080h: the headers are encrypted with a password.
std::string rarArchive(const std::string& files, int mainFlags = 0) {
    return std::string("Rar!\x1a\x07\x00", 7) +
           rarBlock(std::string("\x73") + le(mainFlags, 2) + le(13, 2) + le(0, 6)) + files +
           rarBlock(std::string("\x7b") + le(0x4000, 2) + le(7, 2));
}

TEST_F(LibraryArchiveTest, RarArchivesWholeCutAndLocked) {
    std::string files =
        rarFile("dir/a.txt", "hello", 2001, 2, 3) + rarFile("b.bin", std::string(3000, 'b'), 1994, 7, 8);
    std::string whole = rarArchive(files);
    writeFile("disk/t.rar", whole);
    writeFile("disk/cut.rar", whole.substr(0, whole.size() - 3030));
    writeFile("disk/locked.rar", rarArchive(files, 0x0080));
    EXPECT_EQ(members("t.rar"), (std::vector<std::string>{"b.bin|3000|7400", "dir\\a.txt|5|10819"}));
    EXPECT_EQ(mark("t.rar"), std::nullopt);
    EXPECT_EQ(members("cut.rar", false), std::vector<std::string>{"dir\\a.txt|5|10819"});
    ASSERT_NE(mark("cut.rar"), std::nullopt);
    EXPECT_EQ(*mark("cut.rar"), corruptedArchiveText);
    EXPECT_EQ(members("locked.rar"), std::vector<std::string>{});
    ASSERT_NE(mark("locked.rar"), std::nullopt);
    EXPECT_EQ(*mark("locked.rar"), encryptedArchiveText);
}

// A 7z whose encoded header is packed (stored) in its own bytes: unpacking
// it gives the same encoded header again.
TEST_F(LibraryArchiveTest, ASevenZipHeaderPackedInItselfIsMarkedCorrupted) {
    std::string header = "\x17\x06" + std::string(1, '\0') + "\x01\x09" + "L" + std::string(1, '\0') + "\x07\x0b\x01" +
                         std::string(1, '\0') + "\x01\x01" + std::string(1, '\0') + "\x0c" + "L" + std::string(2, '\0');
    std::replace(header.begin(), header.end(), 'L', char(header.size()));
    std::string next = le(0, 8) + le(header.size(), 8) + le(crc32Of(header), 4);
    writeFile("disk/self.7z", std::string("7z\xbc\xaf\x27\x1c\x00\x04") + le(crc32Of(next), 4) + next + header);
    EXPECT_EQ(members("self.7z"), std::vector<std::string>{});
    ASSERT_NE(mark("self.7z"), std::nullopt);
    EXPECT_EQ(*mark("self.7z"), corruptedArchiveText);
}

// The bytes of file, changed by edit, written back.
void editFile(const std::string& file, const std::function<void(std::string&)>& edit) {
    std::string bytes = fileBytes(file);
    edit(bytes);
    FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

TEST_F(LibraryArchiveTest, DamageKeepsWhatCameBeforeItAndMarksTheArchive) {
    std::string noise(200000, '\0');
    uint32_t x = 12345;
    for (char& c : noise) c = char((x = x * 1103515245 + 12345) >> 24);  // packs badly: damage lands mid-stream
    writeFile("src/sub/z.bin", noise);
    struct Case {
        const char* name;
        const char* command;
        std::function<void(std::string&)> damage;
        size_t fewestKept;
    } cases[] = {
        {"cut.zip", "zip -qr %A .", [](std::string& b) { b.resize(b.size() / 2); }, 1},
        {"cut.tar.xz", "tar cJf %A a.txt ro.txt sub", [](std::string& b) { b.resize(b.size() / 2); }, 1},
        {"flipped.tar.gz", "tar czf %A a.txt ro.txt sub",
         [](std::string& b) {
             for (size_t i = b.size() - 90; i < b.size() - 40; ++i) b[i] = char(~b[i]);
         },
         1},
        {"pastend.zip", "zip -qr %A .",
         [](std::string& b) { b.replace(b.rfind("PK\x05\x06") + 16, 4, "\xff\xff\xff\x7f"); }, 0},
        {"cut.7z", "7z a %A . >/dev/null", [](std::string& b) { b.resize(b.size() - 40); }, 0},
        {"text.zip", "echo just text > %A", nullptr, 0},
        {"empty.7z", "true > %A", nullptr, 0},
    };
    for (const Case& c : cases) {
        std::string archive = make(c.name, c.command);
        if (c.damage) editFile(archive, c.damage);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(mark(c.name), std::nullopt);
        EXPECT_EQ(*mark(c.name), corruptedArchiveText);
        EXPECT_GE(members(c.name, false).size(), c.fewestKept);
    }
}

TEST_F(LibraryArchiveTest, EncryptedMemberListsAreMarkedReadableOnesListed) {
    make("secret.zip", "zip -qr -P secret %A .");
    make("secret.7z", "7z a -psecret %A . >/dev/null");
    make("headers.7z", "7z a -psecret -mhe=on %A . >/dev/null");
    EXPECT_EQ(members("secret.zip"), sorted(unzipListing(path("disk/secret.zip"))));
    EXPECT_EQ(mark("secret.zip"), std::nullopt);
    EXPECT_EQ(members("secret.7z"), sorted(sevenZipListing(path("disk/secret.7z"))));
    EXPECT_EQ(mark("secret.7z"), std::nullopt);
    EXPECT_EQ(members("headers.7z"), std::vector<std::string>{});
    ASSERT_NE(mark("headers.7z"), std::nullopt);
    EXPECT_EQ(*mark("headers.7z"), encryptedArchiveText);
}

TEST_F(LibraryArchiveTest, ADecompressionBombEndsWithTheCorruptedMark) {
    // 2 GiB of zeros packs into some 70 KB: more than the reader unpacks
    // for an archive of that size.
    ASSERT_EQ(truncate(path("src/sub/b c.bin").c_str(), int64_t(2) << 30), 0);
    make("bomb.tar.zst", "tar cf - a.txt sub | zstd -q -1 > %A");
    ASSERT_NE(mark("bomb.tar.zst"), std::nullopt);
    EXPECT_EQ(*mark("bomb.tar.zst"), corruptedArchiveText);
    EXPECT_EQ(members("bomb.tar.zst")[0], "a.txt|6|10819");
}

// The same when the whole archive comes in the first read: the limit is
// checked on what is unpacked, not between reads.
TEST_F(LibraryArchiveTest, ABombThatFitsTheFirstReadIsStoppedAtTheLimit) {
    uint64_t allowance = unpackAllowance;
    unpackAllowance = 1 << 20;
    writeFile("src/zeros.bin", "");
    ASSERT_EQ(truncate(path("src/zeros.bin").c_str(), int64_t(64) << 20), 0);
    for (const char* c : {"bomb.tar.bz2|bzip2", "bomb.tar.xz|xz"}) {
        std::string name = std::string(c).substr(0, std::string(c).find('|'));
        std::string tool = std::string(c).substr(name.size() + 1);
        SCOPED_TRACE(name);
        make(name, "tar cf - a.txt zeros.bin | " + tool + " -9 > %A");
        ASSERT_LT(fileBytes(path("disk/" + name)).size(), 60000u) << "one read holds it all";
    }
    for (const char* name : {"bomb.tar.bz2", "bomb.tar.xz"}) {
        SCOPED_TRACE(name);
        ASSERT_NE(mark(name), std::nullopt);
        EXPECT_EQ(*mark(name), corruptedArchiveText);
        EXPECT_EQ(members(name)[0], "a.txt|6|10819");
    }
    unpackAllowance = allowance;
}

namespace {
using Clock = std::chrono::steady_clock;
Clock::time_point readStarted;
bool escTyped = false;
struct Poll {
    int64_t ms;
    bool percentShown;
};
std::vector<Poll> polls;

int64_t msSinceStart() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - readStarted).count();
}

std::string question;  // row 17 when the program waited for the answer
char answer = 'Y';

// Each look for keys takes 100 ms, so that a small archive takes long. Esc
// is typed once the share is drawn (when the archive started is not known
// here: a loaded machine starts its worker late); the question it asks is
// answered at once.
void typeEscOnceTheShareShows(bool wait) {
    if (wait) {
        question = gridRowText(17);
        queueKey(answer);
        return;
    }
    if (!question.empty()) return;  // answered: the rest of the archive at full speed
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    bool shown = gridRowText(15).find('%') != std::string::npos;
    polls.push_back({msSinceStart(), shown});
    if (!escTyped && shown) {
        queueKey(keyEsc);
        escTyped = true;
    }
}
}  // namespace

// Esc typed during a long archive read asks whether to stop; yes stops the
// archive and the reading of its volume, which is dropped. No reads on to
// the end of the archive. Keys typed before the read stay for the screen.
// The share read so far shows, never in the first 250 ms, and the line is
// cleared when the archive is done.
TEST_F(LibraryArchiveTest, EscAsksToStopALongArchiveReadAndTheShareShowsMeanwhile) {
    writeFile("src/zeros.bin", "");
    ASSERT_EQ(truncate(path("src/zeros.bin").c_str(), int64_t(64) << 20), 0);
    make("long.tar.zst", "tar cf - a.txt zeros.bin | zstd -q -1 > %A");
    for (char said : {'N', 'Y'}) {
        SCOPED_TRACE(said);
        queueText("X");
        polls.clear();
        question.clear();
        answer = said;
        escTyped = false;
        keySource = typeEscOnceTheShareShows;
        readStarted = Clock::now();
        CatalogNode* v = readPath("disk");
        keySource = nullptr;
        EXPECT_NE(question.find("Stop reading and drop this volume? (Y/N)"), std::string::npos) << question;
        if (said == 'Y') {
            EXPECT_EQ(v, nullptr);
            EXPECT_EQ(lastRead, VolumeRead::stopped);
        } else {
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(mark("long.tar.zst"), std::nullopt) << "read to its end";
            EXPECT_EQ(members("long.tar.zst").size(), 2u);
        }
        ASSERT_EQ(queuedKeyCount(), 1);
        EXPECT_EQ(readKey(), 'X');
        EXPECT_TRUE(escTyped) << "the share was never drawn";
        for (const Poll& p : polls)
            if (p.ms < 250) { EXPECT_FALSE(p.percentShown) << "at " << p.ms << " ms"; }
        EXPECT_EQ(gridRowText(15).find('%'), std::string::npos) << "cleared after the archive";
    }
}

// Members are hashed from their unpacked data, in the workers: in full
// mode each checksum is the one `xxhsum -H2` gives of the same bytes as a
// file; in sample mode a member up to 128 KiB is hashed whole, a longer one
// by its size (8 bytes, little-endian) and its first 64 KiB.
TEST_F(LibraryArchiveTest, MembersAreHashedFromTheirUnpackedData) {
    std::string big;
    std::mt19937 random(3);
    for (int i = 0; i < 300000; ++i) big += char(random());
    writeFile("src/big.bin", big);
    std::string head;
    for (int i = 0; i < 8; ++i) head += char(uint64_t(big.size()) >> (8 * i));
    writeFile("head.sample", head + big.substr(0, 64 * 1024));
    auto xxhsum = [&](const std::string& file) { return run("xxhsum -H2 '" + file + "'").substr(0, 32); };
    const struct {
        const char* name;
        const char* command;
    } archives[] = {{"t.zip", "zip -qr %A ."}, {"t.tar.gz", "tar czf %A ."}};
    for (const auto& a : archives) {
        make(a.name, a.command);
        for (HashMode mode : {HashMode::full, HashMode::sample}) {
            readHashMode = mode;
            if (read) freeDetachedSubtree(read);
            read = nullptr;
            CatalogNode* archive = archiveNode(a.name);
            ASSERT_NE(archive, nullptr);
            int seen = 0;
            for (CatalogNode* m = archive->firstChild; m; m = m->next, ++seen) {
                std::string file = m->name;
                std::replace(file.begin(), file.end(), '\\', '/');
                ContentHash hash = checksumOf(detailFields(m, DetailTable::checksums));
                bool sampled = mode == HashMode::sample && file == "big.bin";
                EXPECT_EQ(hash.kind, sampled ? HashMode::sample : HashMode::full) << a.name << " " << file;
                EXPECT_EQ(hash.hex(), xxhsum(sampled ? path("head.sample") : path("src/" + file)))
                    << a.name << " " << file;
            }
            EXPECT_EQ(seen, 5) << a.name;
        }
        run("rm '" + path(std::string("disk/") + a.name) + "'");
    }
}

TEST_F(LibraryArchiveTest, AZipDateBefore1970IsNotReadAsOneAfter2038) {
    setModified(path("src/a.txt"), localNoon(1940, 5, 6));
    setModified(path("src/ro.txt"), localNoon(2030, 5, 6));
    make("old.zip", "zip -q %A a.txt ro.txt");
    EXPECT_EQ(members("old.zip"), (std::vector<std::string>{"a.txt|6|" + std::to_string(dosDate(1940, 5, 6)),
                                                            "ro.txt|9|" + std::to_string(dosDate(2030, 5, 6))}));
}

TEST_F(LibraryArchiveTest, MasksNestedArchivesAndTheMemoryReserve) {
    make("inner.zip", "zip -q %A a.txt");
    run("cp '" + path("disk/inner.zip") + "' '" + path("src/sub") + "'");
    make("outer.zip", "zip -qr %A .");
    settings.excludeActive = true;
    settings.excludeMasks[1] = "*.BIN";
    std::vector<std::string> listed = members("outer.zip");
    EXPECT_EQ(listed.size(), 4u);
    EXPECT_EQ(
        std::count_if(listed.begin(), listed.end(), [](const std::string& m) { return m.find(".bin") != m.npos; }), 0);
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(),
                            [](const std::string& m) { return m.starts_with("sub\\inner.zip|"); }));
    EXPECT_EQ(directoryOf(read, "\\outer.zip\\sub\\inner.zip"), nullptr) << "a nested archive is an entry only";

    // Room for the directory and a few members only: the volume is dropped.
    freeDetachedSubtree(read);
    read = nullptr;
    memoryBudget = memoryInUse + scanReserve + 6 * nodeBytes + 3 * commentBytes;
    press(" ");  // acknowledges the message
    EXPECT_EQ(readPath("disk"), nullptr);
    EXPECT_EQ(lastRead, VolumeRead::outOfMemory);
}

std::vector<std::string> boxPaths;
DeviceAnswer failAndRecord(const DeviceError& e) {
    boxPaths.push_back(e.path);
    return DeviceAnswer::fail;
}

TEST_F(LibraryArchiveTest, AFailingMediumReachesTheBoxAndMarksTheArchive) {
    make("t.tar.gz", "tar czf %A .");
    deviceErrorHandler = failAndRecord;
    for (int nth : {1, 2}) {  // the open, then the first read
        SCOPED_TRACE(nth);
        boxPaths.clear();
        failNextOperationOn("t.tar.gz", EIO, nth);
        ASSERT_NE(readPath("disk"), nullptr);
        EXPECT_EQ(boxPaths, std::vector<std::string>{"disk/t.tar.gz"});
        ASSERT_NE(mark("t.tar.gz"), std::nullopt);
        EXPECT_EQ(*mark("t.tar.gz"), corruptedArchiveText);
    }
    deviceErrorHandler = nullptr;
}

DeviceAnswer throwFromTheBox(const DeviceError&) { throw std::runtime_error("the box ended the read"); }

// Whatever leaves the critical-error box by an exception (a fatal error,
// the end of a test's keys) must pass back through libarchive's C code
// untouched and leave nothing open.
TEST_F(LibraryArchiveTest, AnExceptionFromTheBoxLeavesTheReaderCleanly) {
    make("t.tar.gz", "tar czf %A .");
    make("../d.iso", "genisoimage -quiet -R -o %A .");
    deviceErrorHandler = throwFromTheBox;
    failNextOperationOn("t.tar.gz", EIO, 2);  // the first read libarchive asks for
    EXPECT_THROW(readPath("disk"), std::runtime_error);
    int freeFd = ::open("/dev/null", O_RDONLY);
    ::close(freeFd);
    DiscImage image;
    failNextOperationOn("d.iso", EIO, 2);  // the open, then the first read of the listing
    EXPECT_THROW(openDiscImage(image, path("d.iso")), std::runtime_error);
    failNextOperationOn("", 0);
    deviceErrorHandler = nullptr;
    int now = ::open("/dev/null", O_RDONLY);
    ::close(now);
    EXPECT_EQ(now, freeFd) << "the image is not left open";
}

DeviceAnswer abortInTheBox(const DeviceError&) { return DeviceAnswer::abort; }
DeviceAnswer noMemoryInTheBox(const DeviceError&) { throw std::bad_alloc(); }

// Abort and a lack of memory met inside libarchive's callbacks come out of
// the reading as what they were, once libarchive has returned.
TEST_F(LibraryArchiveTest, AbortAndALackOfMemoryLeaveLibarchiveAsTheyCame) {
    make("t.tar.gz", "tar czf %A .");
    deviceErrorHandler = abortInTheBox;
    failNextOperationOn("t.tar.gz", EIO, 2);  // the first read libarchive asks for
    try {
        readPath("disk");
        ADD_FAILURE() << "Abort did not end the reading";
    } catch (const ProgramAborted& aborted) { EXPECT_EQ(aborted.status, 255); }
    deviceErrorHandler = noMemoryInTheBox;
    failNextOperationOn("t.tar.gz", EIO, 2);
    EXPECT_THROW(readPath("disk"), std::bad_alloc);
    failNextOperationOn("", 0);
    deviceErrorHandler = nullptr;
    ASSERT_NE(readPath("disk"), nullptr);  // and the next reading goes as ever
    EXPECT_EQ(mark("t.tar.gz"), std::nullopt);
}

}  // namespace

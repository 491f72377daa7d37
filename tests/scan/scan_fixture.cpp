#include "scan_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "dialogs/read_disks_screen.h"
#include "host_disks.h"
#include "platform/drives.h"
#include "scan/directory_walk.h"

int64_t localNoon(int year, int month, int day) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return int64_t(mktime(&t));
}

void setModified(const std::string& path, int64_t seconds) {
    struct timespec times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

static std::string little(uint64_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += char((value >> (8 * i)) & 0xFF);
    return out;
}

std::string arcMember(std::string_view name, std::string_view data, uint16_t date, uint32_t originalSize) {
    std::string header = "\x1a\x02";
    std::string field(name.substr(0, 13));
    field.resize(13, '\0');
    header += field;
    header += little(data.size(), 4);
    header += little(date, 2);
    header += little(0x1234, 2);  // time
    header += little(0xBEEF, 2);  // CRC
    header += little(originalSize, 4);
    return header + std::string(data);
}

std::string arcEnd() { return std::string("\x1a\x00", 2); }

std::string toolOutput(const std::string& command) {
    std::string out;
    FILE* p = popen(("LC_ALL=C.UTF-8 " + command + " 2>/dev/null").c_str(), "r");
    if (!p) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    EXPECT_EQ(pclose(p), 0) << command;
    return out;
}

std::string treeText(const CatalogNode* node, int level) {
    std::string out;
    for (const CatalogNode* c = node->firstChild; c; c = c->next) {
        char line[64];
        std::snprintf(line, sizeof line, "|%d|%.0f|%d|", c->attr, double(c->size), c->date);
        out += std::string(size_t(level) * 2, ' ') + c->name + line + (c->comment ? *c->comment : "<none>") + "\n";
        out += treeText(c, level + 1);
    }
    return out;
}

void ScanTest::SetUp() {
    ProgramTest::SetUp();
    hideHostDisks(dir);
}

void ScanTest::TearDown() {
    if (read) freeDetachedSubtree(read);
    read = nullptr;
    ProgramTest::TearDown();
}

void ScanTest::makeDir(std::string_view name) const { std::filesystem::create_directories(path(name)); }

void ScanTest::mapDriveA(std::string_view name) const { setGivenDrives({{'A', path(name)}}); }

CatalogNode* ScanTest::readPath(const std::string& typed) {
    if (read) freeDetachedSubtree(read);
    read = newNode();
    pathSource = true;
    lastRead = readVolume(read, typed);
    if (lastRead != VolumeRead::read) {
        freeDetachedSubtree(read);
        read = nullptr;
    }
    closeScanVolume();
    return read;
}

CatalogNode* ScanTest::volume(std::string_view name) const { return findChild(name, catalogRoot); }

CatalogNode* ScanTest::directoryOf(CatalogNode* volume, std::string_view relative) const {
    for (CatalogNode* c = volume->firstChild; c; c = c->next)
        if (c->comment && *c->comment == relative) return c;
    return nullptr;
}

#include "fat_image_support.h"

#include <fcntl.h>
#include <cstdlib>
#include <fstream>
// GCC 12 reports a false maybe-uninitialized inside libstdc++'s regex
// compiler (std::function in its state machine).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sstream>

extern char** environ;

std::string runTool(const std::vector<std::string>& argv, int* status) {
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return {};  // a daemon it starts keeps no copy
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while (rc == 0 && (n = read(pipeFds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    close(pipeFds[0]);
    int st = -1;
    if (rc == 0) waitpid(pid, &st, 0);
    if (status) *status = (rc == 0 && WIFEXITED(st)) ? WEXITSTATUS(st) : -1;
    return out;
}

std::string runToolOk(const std::vector<std::string>& argv) {
    int status;
    std::string out = runTool(argv, &status);
    std::string line;
    for (const std::string& a : argv) line += a + " ";
    EXPECT_EQ(status, 0) << line;
    return out;
}

bool fatToolsInstalled() {
    int a, b;
    runTool({"mkfs.fat", "--help"}, &a);
    runTool({"mdir", "-V"}, &b);
    return a >= 0 && b == 0;
}

std::ostream& operator<<(std::ostream& out, const SeenEntry& e) {
    return out << "{attr " << std::hex << int(e.attr) << std::dec << ", size " << e.size << ", date " << e.date << "}";
}

namespace {

uint16_t packDate(int year, int month, int day) { return uint16_t(((year - 1980) << 9) | (month << 5) | day); }

// Attribute letters of `mattrib -/`, keyed by path below the root.
std::map<std::string, uint8_t> mtoolsAttributes(const std::string& image) {
    std::map<std::string, uint8_t> attrs;
    std::istringstream in(runToolOk({"mattrib", "-/", "-i", image, "::"}));
    std::string line;
    while (std::getline(in, line)) {
        size_t at = line.find("::/");
        if (at == std::string::npos || line.size() == at + 3) continue;
        std::string flags = line.substr(0, at);
        uint8_t attr = 0;
        if (flags.find('A') != std::string::npos) attr |= 0x20;
        if (flags.find('R') != std::string::npos) attr |= 0x01;
        if (flags.find('H') != std::string::npos) attr |= 0x02;
        if (flags.find('S') != std::string::npos) attr |= 0x04;
        attrs[line.substr(at + 3)] = attr;
    }
    return attrs;
}

void readTree(FatImage& image, uint32_t cluster, const std::string& prefix, bool dosSearch, SeenTree& tree) {
    std::vector<FatEntry> entries;
    if (!listFatDirectory(image, cluster, entries, dosSearch)) return;
    for (const FatEntry& e : entries) {
        bool dir = e.attr & 0x10;
        tree[prefix + e.name] = {uint8_t(e.attr & 0x37), dir ? -1 : int64_t(e.size), e.date};
        if (dir) readTree(image, e.firstCluster, prefix + e.name + "/", dosSearch, tree);
    }
}

}  // namespace

SeenTree mtoolsTree(const std::string& image) {
    SeenTree tree;
    std::map<std::string, uint8_t> attrs = mtoolsAttributes(image);
    std::istringstream in(runToolOk({"mdir", "-/", "-a", "-i", image, "::"}));
    static const std::regex header("^Directory for ::/(.*)$");
    static const std::regex entry(
        "^(.{8}) (.{3}) +(<DIR>|[0-9]+) +([0-9]{4})-([0-9]{2})-([0-9]{2}) +[0-9]+:[0-9]{2} ?(?: (.+))?$");
    std::string line, dir;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_match(line, m, header)) {
            dir = m[1].str().empty() ? "" : m[1].str() + "/";
        } else if (std::regex_match(line, m, entry)) {
            auto trim = [](std::string s) { return s.erase(s.find_last_not_of(' ') + 1); };
            std::string base = trim(m[1]), ext = trim(m[2]);
            if (base == "." || base == "..") continue;
            std::string name = m[7].matched ? m[7].str() : (ext.empty() ? base : base + "." + ext);
            bool isDir = m[3] == "<DIR>";
            SeenEntry seen;
            seen.size = isDir ? -1 : std::stoll(m[3]);
            seen.date = packDate(std::stoi(m[4]), std::stoi(m[5]), std::stoi(m[6]));
            seen.attr = uint8_t(attrs[dir + name] | (isDir ? 0x10 : 0));
            tree[dir + name] = seen;
        }
    }
    return tree;
}

SeenTree readerTree(FatImage& image, bool dosSearch) {
    SeenTree tree;
    readTree(image, fatRootDirectory, "", dosSearch, tree);
    return tree;
}

uint64_t mtoolsFreeBytes(const std::string& image) {
    std::istringstream in(runToolOk({"mdir", "-i", image, "::"}));
    std::string line;
    while (std::getline(in, line)) {
        size_t at = line.find(" bytes free");
        if (at == std::string::npos) continue;
        std::string digits;
        for (char c : line.substr(0, at))
            if (c >= '0' && c <= '9') digits += c;
        return std::stoull(digits);
    }
    ADD_FAILURE() << "mdir gave no free space";
    return 0;
}

std::string mtoolsLabel(const std::string& image) {
    std::string out = runToolOk({"mlabel", "-s", "-i", image, "::"});
    static const std::regex labelLine(" Volume label is (.*?) *\n?$");
    std::smatch m;
    return std::regex_search(out, m, labelLine) ? m[1].str() : "";
}

std::string minfoBootLabel(const std::string& image) {
    std::string out = runToolOk({"minfo", "-i", image, "::"});
    static const std::regex labelLine("disk label=\"(.*)\"");
    std::smatch m;
    return std::regex_search(out, m, labelLine) ? m[1].str() : "";
}

void putFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

void patchFile(const std::string& path, uint64_t offset, const std::string& bytes) {
    int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), off_t(offset)), ssize_t(bytes.size()));
    close(fd);
}

void FatImageTest::SetUp() {
    ProgramTest::SetUp();
    if (!fatToolsInstalled()) GTEST_FAIL() << "dosfstools and mtools are needed: run scripts/setup.sh";
}

std::string FatImageTest::makeImage(const std::string& name, int sizeKiB, const std::string& label,
                                    const std::vector<std::string>& extra) {
    std::string image = path(name);
    std::vector<std::string> argv = {"mkfs.fat", "-C"};
    if (!label.empty()) argv.insert(argv.end(), {"-n", label});
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.insert(argv.end(), {image, std::to_string(sizeKiB)});
    runToolOk(argv);
    return image;
}

void FatImageTest::copyIn(const std::string& image, const std::string& target, const std::string& content) {
    std::string host = path("host-file");
    putFileBytes(host, content);
    runToolOk({"mcopy", "-i", image, host, "::" + target});
    unlink(host.c_str());
}

void FatImageTest::makeDir(const std::string& image, const std::string& target) {
    runToolOk({"mmd", "-i", image, "::" + target});
}

RawLayout rawLayout(const std::string& image) {
    std::string boot = fileBytes(image).substr(0, 512);
    auto u8 = [&](int at) { return uint32_t(uint8_t(boot[at])); };
    auto u16 = [&](int at) { return u8(at) | (u8(at + 1) << 8); };
    auto u32 = [&](int at) { return u16(at) | (u16(at + 2) << 16); };
    uint32_t sector = u16(11);
    uint64_t fatSectors = u16(22) ? u16(22) : u32(36);
    RawLayout l;
    l.fatCount = u8(16);
    l.fatOffset = uint64_t(u16(14)) * sector;
    l.fatBytes = fatSectors * sector;
    l.rootOffset = l.fatOffset + l.fatCount * l.fatBytes;
    l.dataOffset = l.rootOffset + (uint64_t(u16(17)) * 32 + sector - 1) / sector * sector;
    l.clusterBytes = u8(13) * sector;
    return l;
}

void setFatEntry(const std::string& image, FatType type, uint32_t cluster, uint32_t value) {
    RawLayout l = rawLayout(image);
    std::string bytes = fileBytes(image);
    for (uint32_t copy = 0; copy < l.fatCount; ++copy) {
        uint64_t fat = l.fatOffset + copy * l.fatBytes;
        if (type == FatType::fat12) {
            uint64_t at = fat + cluster + cluster / 2;
            uint16_t pair = uint16_t(uint8_t(bytes[at]) | (uint8_t(bytes[at + 1]) << 8));
            pair =
                (cluster & 1) ? uint16_t((pair & 0x000F) | (value << 4)) : uint16_t((pair & 0xF000) | (value & 0x0FFF));
            bytes[at] = char(pair & 0xFF), bytes[at + 1] = char(pair >> 8);
        } else {
            int width = type == FatType::fat16 ? 2 : 4;
            for (int i = 0; i < width; ++i) bytes[fat + cluster * width + i] = char((value >> (8 * i)) & 0xFF);
        }
    }
    putFileBytes(image, bytes);
}

uint64_t findRawEntry(const std::string& image, uint64_t dirOffset, const std::string& name11) {
    std::string bytes = fileBytes(image);
    for (uint64_t at = dirOffset; at + 32 <= bytes.size() && at < dirOffset + 65536; at += 32) {
        if (bytes[at] == 0) break;
        if (bytes.compare(at, 11, name11) == 0) return at;
    }
    return 0;
}

// The messages between the program and an archive worker: what the program
// takes from a worker, and what it refuses as a fault.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/archive_sniff.h"
#include "platform/worker_protocol.h"

namespace {

std::string le(uint64_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += char(i < 8 ? uint8_t(value >> (8 * i)) : 0);
    return out;
}

TEST(WorkerProtocol, MessagesComeBackAsSentAndInPieces) {
    ArchiveMember m;
    m.rawPath = "dir/naïve.txt";
    m.hardlink = "dir/other";
    m.size = 123456789012;
    m.hasDate = true;
    m.modified = -86400;
    m.ownerWritable = false;
    m.dataOffset = 77;
    m.nanos = 999'999'999;
    m.mode = 0120777;
    m.hasOwner = true;
    m.uid = 4'000'000'000u;
    m.gid = 7;
    m.symlink = "../target";
    std::string stream =
        memberFrame(m) + progressFrame(4096) + readRequestFrame(10, 65536) + endFrame(ArchiveStep::encrypted);
    std::string buffer;
    WorkerMessage got;
    std::string why;
    std::vector<WorkerMessage> messages;
    for (char c : stream) {  // a byte at a time, as a socket may give them
        buffer += c;
        std::string_view pending = buffer;
        FrameResult r = takeWorkerMessage(pending, got, why);
        ASSERT_NE(r, FrameResult::fault) << why;
        buffer.erase(0, buffer.size() - pending.size());
        if (r == FrameResult::message) messages.push_back(got);
    }
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_TRUE(buffer.empty());
    const ArchiveMember& back = messages[0].member;
    EXPECT_EQ(back.rawPath, m.rawPath);
    EXPECT_EQ(back.hardlink, m.hardlink);
    EXPECT_EQ(back.size, m.size);
    EXPECT_EQ(back.modified, m.modified);
    EXPECT_EQ(back.dataOffset, m.dataOffset);
    EXPECT_TRUE(back.hasDate);
    EXPECT_FALSE(back.ownerWritable);
    EXPECT_FALSE(back.isDirectory);
    EXPECT_EQ(back.nanos, m.nanos);
    EXPECT_EQ(back.mode, m.mode);
    EXPECT_TRUE(back.hasOwner);
    EXPECT_EQ(back.uid, m.uid);
    EXPECT_EQ(back.gid, m.gid);
    EXPECT_EQ(back.symlink, m.symlink);
    EXPECT_EQ(messages[1].number, 4096u);
    EXPECT_EQ(messages[2].number, 10u);
    EXPECT_EQ(messages[2].count, 65536u);
    EXPECT_EQ(messages[3].step, ArchiveStep::encrypted);
}

TEST(WorkerProtocol, DamagedMessagesAreFaults) {
    std::string member = memberFrame(ArchiveMember{});
    ArchiveMember zeroInName;
    zeroInName.rawPath = std::string("a\0b", 3);
    std::string withZero = memberFrame(zeroInName);
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"unknown type", frameOf('Z', "")},
        {"length past any message", std::string("M") + le(1 << 30, 4)},
        {"progress too short", frameOf('P', le(1, 4))},
        {"progress too long", frameOf('P', le(1, 8) + "x")},
        {"read request too large", frameOf('R', le(0, 8) + le(65537, 4))},
        {"end step out of range", frameOf('E', le(4, 1))},
        {"member cut short", frameOf('M', member.substr(workerFrameHeader, 20))},
        {"member with bytes after", frameOf('M', member.substr(workerFrameHeader) + "x")},
        {"member name longer than its record", frameOf('M', le(0, 25) + le(100, 4) + "abc" + le(0, 4))},
        {"member name over the limit", frameOf('M', le(0, 25) + le(workerPathBytes + 1, 4))},
        {"unknown member flags", frameOf('M', le(16, 1) + member.substr(workerFrameHeader + 1))},
        {"nanoseconds out of range", frameOf('M', member.substr(workerFrameHeader, 38) + le(1'000'000'000, 4) +
                                                      member.substr(workerFrameHeader + 42))},
        {"zero byte in a name", withZero},
        {"size out of range", frameOf('M', le(0, 1) + le(~uint64_t(0), 8) + member.substr(workerFrameHeader + 9))},
    };
    for (const Case& c : cases) {
        std::string_view pending = c.bytes;
        WorkerMessage got;
        std::string why;
        EXPECT_EQ(takeWorkerMessage(pending, got, why), FrameResult::fault) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }
}

TEST(WorkerProtocol, TheWorkerRefusesABadRequest) {
    std::string good = requestFrame({100, ArchiveFormats::discImage, true, WorkerSeam::none, 5000});
    WorkerRequest request;
    std::string_view pending = good;
    ASSERT_EQ(takeRequest(pending, request), FrameResult::message);
    EXPECT_EQ(request.length, 100u);
    EXPECT_EQ(request.formats, ArchiveFormats::discImage);
    EXPECT_TRUE(request.withFd);
    EXPECT_EQ(request.unpackAllowance, 5000u);
    for (std::string bad :
         {frameOf('D', good.substr(workerFrameHeader)), frameOf('F', good.substr(workerFrameHeader, 10)),
          frameOf('F', le(1, 8) + le(2, 1) + le(0, 10)), frameOf('F', le(1, 8) + le(0, 2) + le(99, 1) + le(0, 8))}) {
        pending = bad;
        EXPECT_EQ(takeRequest(pending, request), FrameResult::fault);
    }
}

// The first bytes decide whether a parser is asked at all.
TEST(ArchiveSniff, OnlyWhatCanBeAnArchiveGoesToAParser) {
    std::string tar(1024, '\0');
    std::string header = "a.txt";
    header.resize(512, '\0');
    header.replace(148, 8, "        ");
    header[156] = '0';
    unsigned sum = 0;
    for (unsigned char c : header) sum += c;
    char octal[8];
    snprintf(octal, sizeof octal, "%06o", sum);
    header.replace(148, 7, std::string(octal, 6) + '\0');
    std::string badSum = header;
    badSum[0] = 'b';
    std::string iso(40000, 'x');
    iso.replace(32769, 5, "CD001");
    std::string selfExtracting = "#!/bin/sh\nexit\n" + std::string("PK\x05\x06", 4) + std::string(18, '\0');
    struct Case {
        const char* what;
        std::string bytes;
        ArchiveFormats formats;
        Sniffed sniffed;
    } cases[] = {
        {"empty", "", ArchiveFormats::members, Sniffed::notArchive},
        {"text", "just some words in a file named .zip\n", ArchiveFormats::members, Sniffed::notArchive},
        {"zip", std::string("PK\x03\x04", 4) + "rest", ArchiveFormats::members, Sniffed::maybeArchive},
        {"gzip", "\x1f\x8b\x08", ArchiveFormats::members, Sniffed::maybeArchive},
        {"tar header", header, ArchiveFormats::members, Sniffed::maybeArchive},
        {"tar header with a wrong sum", badSum, ArchiveFormats::members, Sniffed::notArchive},
        {"zeros (an empty tar)", tar, ArchiveFormats::members, Sniffed::nothingToList},
        {"zeros with a zip end record", tar + selfExtracting, ArchiveFormats::members, Sniffed::maybeArchive},
        {"iso in an archive list", iso, ArchiveFormats::members, Sniffed::maybeArchive},
        {"zip end record after a script", selfExtracting, ArchiveFormats::members, Sniffed::maybeArchive},
        {"disc image", iso, ArchiveFormats::discImage, Sniffed::maybeArchive},
        {"zip as a disc image", std::string("PK\x03\x04", 4), ArchiveFormats::discImage, Sniffed::notArchive},
    };
    for (const Case& c : cases) {
        ArchiveBytes read = [&](uint64_t offset, void* buffer, size_t count) -> ssize_t {
            if (offset >= c.bytes.size()) return 0;
            size_t n = std::min<size_t>(count, c.bytes.size() - offset);
            c.bytes.copy(static_cast<char*>(buffer), n, offset);
            return ssize_t(n);
        };
        EXPECT_EQ(sniffArchive(read, c.bytes.size(), c.formats), c.sniffed) << c.what;
    }
    ArchiveBytes failing = [](uint64_t, void*, size_t) -> ssize_t { return -1; };
    EXPECT_EQ(sniffArchive(failing, 1000, ArchiveFormats::members), Sniffed::deviceFailed);
}

// A file of holes alone is answered without a read, as its zeros would be;
// a sparse file with data anywhere is read.
TEST(ArchiveSniff, AFileOfHolesIsAnsweredAsItsZerosWithoutReading) {
    char name[] = "/tmp/nelox-sniff-XXXXXX";
    int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::unlink(name);
    int reads = 0;
    ArchiveBytes read = [&](uint64_t offset, void* buffer, size_t count) {
        ++reads;
        return ::pread(fd, buffer, count, off_t(offset));
    };
    for (uint64_t length : {0, 100, 511, 512, 40000, 70000, 1 << 20}) {
        for (ArchiveFormats formats : {ArchiveFormats::members, ArchiveFormats::discImage}) {
            SCOPED_TRACE(std::to_string(length) + (formats == ArchiveFormats::members ? " members" : " disc"));
            ASSERT_EQ(::ftruncate(fd, 0), 0);
            ASSERT_EQ(::ftruncate(fd, off_t(length)), 0);
            Sniffed fromBytes = sniffArchive(read, length, formats);
            reads = 0;
            EXPECT_EQ(sniffArchive(read, length, formats, fd), fromBytes);
            if (length > 0) { EXPECT_EQ(reads, 0); }
        }
    }
    // Data at the end only: a zip's end record after a hole.
    ASSERT_EQ(::ftruncate(fd, 0), 0);
    ASSERT_EQ(::pwrite(fd, "PK\x05\x06", 4, 1 << 20), 4);
    ASSERT_EQ(::ftruncate(fd, (1 << 20) + 22), 0);
    EXPECT_EQ(sniffArchive(read, (1 << 20) + 22, ArchiveFormats::members, fd), Sniffed::maybeArchive);
    ::close(fd);
}

}  // namespace

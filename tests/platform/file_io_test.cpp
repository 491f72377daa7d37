#include "harness.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/file_io.h"

namespace {

class FileIoTest : public ProgramTest {};

TEST_F(FileIoTest, OnlyRegularFilesOpenForReading) {
    ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(path("dir").c_str(), 0700), 0);
    InputFile in;
    EXPECT_FALSE(openInput(in, path("pipe")));  // must not block waiting for a writer
    EXPECT_FALSE(openInput(in, path("dir")));
    EXPECT_FALSE(openInput(in, path("missing")));
    writeFile("text", "one\r\ntwo\nlast");
    ASSERT_TRUE(openInput(in, path("text")));
    std::string line;
    std::vector<std::string> lines;
    while (readLine(in, line)) lines.push_back(line);
    closeInput(in);
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "last"}));
}

TEST_F(FileIoTest, FailedAtomicSaveKeepsTheOldFile) {
    writeFile("cat", "old contents");
    OutputFile out;
    ASSERT_TRUE(createOutput(out, path("cat"), true));
    writeOutput(out, "new contents");
    failNextFileOperation(EIO);  // the flush
    EXPECT_FALSE(closeOutput(out));
    EXPECT_EQ(readFile("cat"), "old contents");
    ASSERT_TRUE(createOutput(out, path("cat"), true));
    writeOutput(out, "new contents");
    EXPECT_TRUE(closeOutput(out));
    EXPECT_EQ(readFile("cat"), "new contents");
}

}  // namespace

namespace {

// A hard-linked file is copied over in place; on a disk too full for the
// new text both names must keep the old text whole.
TEST_F(FileIoTest, InPlaceSaveOnAFullDiskKeepsTheOldText) {
    std::filesystem::create_directory(path("small"));
    if (::mount("tmpfs", path("small").c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    const std::string oldText(12 * 1024, 'o'), newText(40 * 1024, 'n');
    writeFile("small/C.CAT", oldText);
    ASSERT_EQ(::link(path("small/C.CAT").c_str(), path("small/LINK.CAT").c_str()), 0);
    OutputFile out;
    bool created = createOutput(out, path("small/C.CAT"), true);
    if (created) writeOutput(out, newText);
    bool saved = created && closeOutput(out);
    int err = errno;
    EXPECT_FALSE(saved);
    EXPECT_EQ(err, ENOSPC);
    std::string c = readFile("small/C.CAT"), link = readFile("small/LINK.CAT");
    ::umount2(path("small").c_str(), MNT_DETACH);
    EXPECT_EQ(c, oldText);
    EXPECT_EQ(link, oldText);
}

TEST_F(FileIoTest, TypedNamesTakeCaseOnlyWhereNoFileHasIt) {
    writeFile("my.cat", "");
    ASSERT_EQ(mkdir(path("sub").c_str(), 0700), 0);
    EXPECT_EQ(dosCaseName("my.cat"), "my.cat");
    EXPECT_EQ(dosCaseName("new.cat"), "NEW.CAT");
    EXPECT_EQ(dosCaseName("sub/new.cat"), "sub/NEW.CAT");
    EXPECT_EQ(dosCaseName(path("x.cat")), dir + "/X.CAT");
    EXPECT_EQ(dosCaseName("résumé.cat"), "RéSUMé.CAT");
}

}  // namespace

// Files named on the command line, hashed: directories taken whole and in
// name order, links inside them not followed, what cannot be read named.
#include "platform/local_hashing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Each test builds this tree in its constructor and drops it in the destructor. The path depends
// only on the process id, so two trees must not live at once in one process.
struct Tree {
    fs::path root = fs::temp_directory_path() / ("nelox-local-" + std::to_string(getpid()));
    Tree() {
        fs::create_directories(root / "b" / "deep");
        write("a.txt", "alpha");
        write("b/z.txt", "zulu");
        write("b/deep/same.txt", "alpha");
        // The walk must pass over these three: a link to a file, a link back to the root that
        // would recurse without end if followed, and a pipe, whose opening for reading can block
        // until a writer comes.
        fs::create_symlink(root / "a.txt", root / "b" / "link");
        fs::create_directory_symlink(root, root / "b" / "loop");
        mkfifo((root / "b" / "pipe").c_str(), 0600);
    }
    ~Tree() { fs::remove_all(root); }
    void write(const std::string& name, const std::string& text) { std::ofstream(root / name) << text; }
};

}  // namespace

TEST(LocalHashing, DirectoriesAreTakenWholeInNameOrderWithoutFollowingLinks) {
    Tree tree;
    // The order of the results must not depend on how many threads hash.
    for (int threads : {1, 4}) {
        std::vector<LocalFile> files =
            hashLocalPaths({(tree.root / "b").string(), (tree.root / "a.txt").string()}, HashMode::full, threads);
        std::vector<std::string> paths;
        for (const LocalFile& f : files) {
            paths.push_back(fs::path(f.path).lexically_relative(tree.root).string());
            EXPECT_TRUE(f.outcome.ok()) << f.path << ": " << f.outcome.failure;
        }
        // Names sort within a directory, so "deep" comes before "z.txt", while the arguments keep
        // their own order, which puts a.txt last.
        EXPECT_EQ(paths, (std::vector<std::string>{"b/deep/same.txt", "b/z.txt", "a.txt"})) << threads;
        ASSERT_EQ(files.size(), 3u);
        // Files 0 and 2 both hold "alpha".
        EXPECT_EQ(files[0].outcome.hash, files[2].outcome.hash);
        EXPECT_NE(files[0].outcome.hash, files[1].outcome.hash);
        EXPECT_EQ(files[1].size, 4u);
    }
}

TEST(LocalHashing, WhatCannotBeHashedSaysWhy) {
    Tree tree;
    // A pipe named outright gets an entry with its failure, unlike one met in a walk.
    std::vector<LocalFile> files =
        hashLocalPaths({(tree.root / "missing").string(), (tree.root / "b" / "pipe").string()}, HashMode::sample, 2);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].outcome.failure, "cannot read: No such file or directory");
    EXPECT_EQ(files[1].outcome.failure, "not a regular file");
    // A link named on the command line is followed to its file.
    files = hashLocalPaths({(tree.root / "b" / "link").string()}, HashMode::sample, 1);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].outcome.ok());
}

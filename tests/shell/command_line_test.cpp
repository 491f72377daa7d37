#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/command_line.h"

namespace {

struct Parsed {
    CommandLineAction action;
    CommandLine line;
    std::string error;
};

Parsed parse(std::vector<const char*> args) {
    args.insert(args.begin(), "nelox");
    Parsed p;
    p.action = parseCommandLine(int(args.size()), args.data(), &p.line, &p.error);
    return p;
}

TEST(CommandLineTest, BadArgumentsGiveOneUsageLine) {
    const std::vector<std::vector<const char*>> cases = {
        {"--bogus"},          {"-x"},           {"--memory"},        {"--memory", "abc"},
        {"--memory", "0"},    {"--memory=12Q"}, {"--memory", "-5"},  {"--memory", "99999999999999G"},
        {"--drive"},          {"--drive", "1=/x"}, {"--drive", "A"}, {"--drive", "A="},
        {"--drive", "AB=/x"}, {"--printer"},    {"--printer="},      {"--help=yes"},
        {"cat.cat", "--memory", "1X"},
    };
    for (const auto& args : cases) {
        Parsed p = parse(args);
        SCOPED_TRACE(args[0]);
        EXPECT_EQ(p.action, CommandLineAction::error);
        EXPECT_EQ(p.error.rfind("nelox: ", 0), 0u) << p.error;
        EXPECT_NE(p.error.find(usageLine), std::string::npos) << p.error;
        EXPECT_EQ(p.error.find('\n'), std::string::npos);
    }
}

TEST(CommandLineTest, Options) {
    Parsed p = parse({"--drive", "a=/mnt/stick", "--drive=B=/dev/sdb1", "--drive", "A=/srv/disks/a",
                      "--memory", "64K", "--printer", "/dev/usb/lp0", "my.cat", "ignored.cat"});
    ASSERT_EQ(p.action, CommandLineAction::run) << p.error;
    ASSERT_EQ(p.line.drives.size(), 2u);
    EXPECT_EQ(p.line.drives[0].letter, 'A');
    EXPECT_EQ(p.line.drives[0].path, "/srv/disks/a");  // the last one given wins
    EXPECT_EQ(p.line.drives[1].letter, 'B');
    EXPECT_EQ(p.line.drives[1].path, "/dev/sdb1");
    EXPECT_EQ(p.line.memory, 65536);
    EXPECT_EQ(p.line.printer, "/dev/usb/lp0");
    EXPECT_TRUE(p.line.hasCatalog);
    EXPECT_EQ(p.line.catalog, "my.cat");
}

TEST(CommandLineTest, CatalogArgumentForms) {
    struct Case {
        std::vector<const char*> args;
        bool hasCatalog;
        std::string catalog;
    } cases[] = {
        {{}, false, ""},
        {{"-"}, true, "-"},
        {{"--", "--odd.cat"}, true, "--odd.cat"},
        {{"--memory=9999", "x.cat"}, true, "x.cat"},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.args);
        ASSERT_EQ(p.action, CommandLineAction::run) << p.error;
        EXPECT_EQ(p.line.hasCatalog, c.hasCatalog);
        EXPECT_EQ(p.line.catalog, c.catalog);
    }
    EXPECT_EQ(parse({"--memory=9999"}).line.memory, 9999);
    // Suffixes count in powers of 1024.
    EXPECT_EQ(parse({"--memory", "2M"}).line.memory, 2 * 1024 * 1024);
    EXPECT_EQ(parse({"--memory=3G"}).line.memory, 3LL * 1024 * 1024 * 1024);
}

TEST(CommandLineTest, HelpAndVersion) {
    EXPECT_EQ(parse({"--help"}).action, CommandLineAction::help);
    EXPECT_EQ(parse({"-h"}).action, CommandLineAction::help);
    EXPECT_EQ(parse({"--version"}).action, CommandLineAction::version);
    EXPECT_EQ(parse({"--version", "--nope"}).action, CommandLineAction::error);
}

}  // namespace

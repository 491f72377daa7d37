#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/command_line.h"
#include "shell/program.h"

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

TEST(CommandLineTest, BadArgumentsGiveOneLinePointingToHelp) {
    const std::vector<std::vector<const char*>> cases = {
        {"--bogus"},
        {"-x"},
        {"--memory"},
        {"--memory", "abc"},
        {"--memory", "0"},
        {"--memory=12Q"},
        {"--memory", "-5"},
        {"--memory", "99999999999999G"},
        {"--drive"},
        {"--drive", "1=/x"},
        {"--drive", "A"},
        {"--drive", "A="},
        {"--drive", "AB=/x"},
        {"--printer"},
        {"--printer="},
        {"--help=yes"},
        {"cat.cat", "--memory", "1X"},
    };
    for (const auto& args : cases) {
        Parsed p = parse(args);
        SCOPED_TRACE(args[0]);
        EXPECT_EQ(p.action, CommandLineAction::error);
        EXPECT_EQ(p.error.rfind("nelox: ", 0), 0u) << p.error;
        EXPECT_EQ(p.error.find(usageLine), std::string::npos) << p.error;
        EXPECT_NE(p.error.find("--help"), std::string::npos) << p.error;
        EXPECT_EQ(p.error.find('\n'), std::string::npos);
    }
}

TEST(CommandLineTest, Options) {
    Parsed p = parse({"--drive", "a=/mnt/stick", "--drive=B=/dev/sdb1", "--drive", "A=/srv/disks/a", "--memory", "64K",
                      "--printer", "/dev/usb/lp0", "my.cat", "ignored.cat"});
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

TEST(CommandLineTest, ScriptActions) {
    Parsed find = parse({"--find", "*.jpg", "--size", "+1K", "--size=-2M", "--newer", "2024-02-29", "--comment", "Trip",
                         "--volume", "work:", "--format", "csv", "my.cat"});
    ASSERT_EQ(find.action, CommandLineAction::run) << find.error;
    const ScriptRequest& r = find.line.script;
    EXPECT_EQ(r.action, ScriptAction::find);
    EXPECT_EQ(r.query.namePattern, "*.JPG");  // upper-cased like the Find pattern
    EXPECT_TRUE(r.query.hasLargerThan && r.query.hasSmallerThan);
    EXPECT_EQ(r.query.largerThan, 1024);
    EXPECT_EQ(r.query.smallerThan, 2 * 1024 * 1024);
    EXPECT_EQ(r.query.dateFrom, ((2024 - 1980) << 9) | (2 << 5) | 29);
    EXPECT_EQ(r.query.dateBefore, -1);
    EXPECT_EQ(r.query.commentText, "TRIP");
    EXPECT_EQ(r.query.volumePattern, "WORK:");
    EXPECT_EQ(r.format, ExportFormat::csv);
    EXPECT_EQ(find.line.catalog, "my.cat");

    // Without a pattern when an option follows; the regex keeps its case.
    Parsed regex = parse({"--find", "--regex", "^Img", "x.cat"});
    ASSERT_EQ(regex.action, CommandLineAction::run) << regex.error;
    EXPECT_EQ(regex.line.script.query.namePattern, "");
    EXPECT_EQ(regex.line.script.query.regex, "^Img");
    EXPECT_EQ(regex.line.catalog, "x.cat");

    Parsed read = parse({"--read", "/media/stick", "--label", "Stick", "--update", "--wait", "30"});
    ASSERT_EQ(read.action, CommandLineAction::run) << read.error;
    EXPECT_EQ(read.line.script.action, ScriptAction::read);
    EXPECT_EQ(read.line.script.source, "/media/stick");
    EXPECT_EQ(read.line.script.label, "STICK");
    EXPECT_TRUE(read.line.script.update);
    EXPECT_EQ(read.line.script.waitSeconds, 30);
    EXPECT_FALSE(read.line.hasCatalog);

    Parsed dup = parse({"--duplicates", "--by", "name,size,date"});
    EXPECT_TRUE(dup.line.script.byDate);
    EXPECT_EQ(parse({"--export", "jsonl"}).line.script.format, ExportFormat::jsonl);
}

// The limit is a day, whichever digit takes the value past it.
TEST(CommandLineTest, WaitTakesUpToADay) {
    EXPECT_EQ(parse({"--read", "x", "--wait", "86400"}).line.script.waitSeconds, 86400);
    EXPECT_EQ(parse({"--read", "x", "--wait", "0"}).line.script.waitSeconds, 0);
    for (const char* value : {"86401", "864009", "99999999999999999999", "1e3"}) {
        Parsed p = parse({"--read", "x", "--wait", value});
        SCOPED_TRACE(value);
        EXPECT_EQ(p.action, CommandLineAction::error);
        EXPECT_NE(p.error.find("bad --wait value"), std::string::npos) << p.error;
    }
}

TEST(CommandLineTest, ScriptOptionsOutOfPlace) {
    const std::vector<std::vector<const char*>> cases = {
        {"--export", "text"},
        {"--list", "--export", "csv"},
        {"--size", "+1"},
        {"--find", "--by", "name,size"},
        {"--duplicates", "--by", "size"},
        {"--read", "x", "--format", "csv"},
        {"--update"},
        {"--read", "x", "--label", "A:B"},
        {"--read", "x", "--label", "TWELVE_CHARS"},
        {"--read", "x", "--wait", "-1"},
        {"--find", "a", "--newer", "2024-1-1"},
        {"--list", "a.cat", "b.cat"},
        {"--list=yes"},
        {"--find", "x", "--comment", "a", "--comment", "b"},
    };
    for (const auto& args : cases) {
        Parsed p = parse(args);
        SCOPED_TRACE(p.error);
        EXPECT_EQ(p.action, CommandLineAction::error);
        EXPECT_EQ(p.error.find('\n'), std::string::npos);
    }
}

// A value typed on the command line is shown in the usage error, not obeyed.
TEST(CommandLineTest, UsageErrorShowsControlCharactersAsQuestionMarks) {
    char name[] = "nelox", option[] = "--drive", value[] = "\x1b]0;owned\x07";
    char* argv[] = {name, option, value, nullptr};
    testing::internal::CaptureStderr();
    EXPECT_EQ(runProgram(3, argv), 2);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("'?]0;owned?'"), std::string::npos) << said;
}

}  // namespace

TEST(CommandLineTest, MediaOptions) {
    Parsed p = parse({"--find", "*.JPG", "--type", "Image", "--taken-after", "2019-07-01", "--taken-before=2019-08-01",
                      "--meta", "make=Canon*", "photos.cat"});
    ASSERT_EQ(p.action, CommandLineAction::run) << p.error;
    const MediaQuery& m = p.line.script.query.media;
    EXPECT_EQ(m.type, "IMAGE");
    EXPECT_EQ(m.takenAfter, "2019-07-01");
    EXPECT_EQ(m.takenBefore, "2019-08-01");
    EXPECT_EQ(m.key, "make");
    EXPECT_EQ(m.pattern, "CANON*");
    EXPECT_EQ(parse({"--export", "csv", "--meta", "Miles Davis"}).line.script.query.media.text, "MILES DAVIS");
    EXPECT_TRUE(parse({"--read", "/media/stick", "--metadata"}).line.metadata);
    EXPECT_TRUE(parse({"--metadata"}).line.metadata);  // the screens read with details too
    EXPECT_FALSE(parse({"--read", "/media/stick"}).line.metadata);

    struct Bad {
        std::vector<const char*> args;
        const char* says;
    };
    const std::vector<Bad> bad = {
        {{"--find", "--type", "pictures"}, "bad --type value 'pictures'"},
        {{"--find", "--taken-after", "July"}, "bad --taken-after value 'July'"},
        {{"--find", "--taken-before", "2019-02-30T25"}, "bad --taken-before value"},
        {{"--type", "image"}, "--type needs --find, --export or --duplicates"},
        {{"--read", "/x", "--meta", "canon"}, "--meta needs --find, --export or --duplicates"},
        {{"--list", "--metadata"}, "--metadata needs --read"},
        {{"--read", "/x", "--metadata=yes"}, "--metadata takes no value"},
        {{"--find", "--type", "image", "--type", "audio"}, "--type given twice"},
        {{"--find", "--meta"}, "--meta needs a value"},
    };
    for (const Bad& b : bad) {
        Parsed r = parse(b.args);
        EXPECT_EQ(r.action, CommandLineAction::error) << b.says;
        EXPECT_NE(r.error.find(b.says), std::string::npos) << r.error;
    }
}

TEST(CommandLineTest, WideIsForTheScreens) {
    EXPECT_TRUE(parse({"--wide", "photos.cat"}).line.wide);
    EXPECT_FALSE(parse({"photos.cat"}).line.wide);
    for (const auto& [args, says] : std::vector<std::pair<std::vector<const char*>, const char*>>{
             {{"--wide=yes"}, "--wide takes no value"},
             {{"--list", "--wide"}, "--wide is for the screens"},
         }) {
        Parsed r = parse(args);
        EXPECT_EQ(r.action, CommandLineAction::error) << says;
        EXPECT_NE(r.error.find(says), std::string::npos) << r.error;
    }
}

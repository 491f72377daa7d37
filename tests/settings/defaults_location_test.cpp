// Where the defaults file is read from and written to: the current directory,
// or the user's settings directory under $XDG_CONFIG_HOME (~/.config).
#include "harness.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "base/settings.h"
#include "catalog/defaults_file.h"
#include "defaults_example.h"

namespace {
namespace fs = std::filesystem;

// Sets an environment variable for one test and puts it back afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name(name) {
        if (const char* old = std::getenv(name)) saved = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (saved)
            setenv(name, saved->c_str(), 1);
        else
            unsetenv(name);
    }

private:
    const char* name;
    std::optional<std::string> saved;
};

class DefaultsLocationTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        fs::create_directories(path("work"));
        fs::current_path(path("work"));
    }
    // A defaults file whose default catalog tells where it was read from.
    void writeDefaultsNamed(const std::string& file, const std::string& catalog) {
        std::vector<std::string> lines = builtInDefaultsLines();
        lines[0] = catalog;
        fs::create_directories(fs::path(file).parent_path());
        std::ofstream(file, std::ios::binary) << joinCrLf(lines);
    }
};

// The first line of a defaults file: its default catalog; "" when absent.
std::string catalogIn(const std::string& file) {
    std::vector<std::string> lines = splitCrLf(fileBytes(file));
    return lines.empty() ? "" : lines[0];
}

struct Case {
    const char* what;
    const char* xdg;        // XDG_CONFIG_HOME below the test directory; "-" unset; "rel" relative
    bool userDir;           // the user's nelox settings directory exists
    bool userFile;          // ... and holds NELOX.DEF
    bool currentFile;       // the current directory holds NELOX.DEF
    const char* readFrom;   // whose catalog name reading gives: "cwd", "user" or "none"
    const char* writtenTo;  // where W puts the file: "cwd" or "user"
};

const Case cases[] = {
    {"neither file, no settings directory", "cfg", false, false, false, "none", "cwd"},
    {"neither file, settings directory made", "cfg", true, false, false, "none", "user"},
    {"only the user's file", "cfg", true, true, false, "user", "user"},
    {"both: the current directory wins", "cfg", true, true, true, "cwd", "cwd"},
    {"only the current directory's", "cfg", true, false, true, "cwd", "cwd"},
    {"XDG_CONFIG_HOME unset: ~/.config", "-", true, true, false, "user", "user"},
    {"XDG_CONFIG_HOME relative: ignored", "rel", true, true, false, "user", "user"},
};

TEST_F(DefaultsLocationTest, ReadsAndWritesWhereTheUserKeepsThem) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string home = path("home-" + std::to_string(&c - cases));
        std::string xdg = std::string(c.xdg) == "-" ? "" : std::string(c.xdg) == "rel" ? "cfg" : home + "/" + c.xdg;
        std::string userDir = (xdg.empty() || xdg == "cfg" ? home + "/.config" : xdg) + "/nelox";
        ScopedEnv homeVar("HOME", home);
        ScopedEnv xdgVar("XDG_CONFIG_HOME", xdg.empty() ? std::nullopt : std::optional<std::string>(xdg));
        fs::remove_all("NELOX.DEF");
        if (c.userDir) fs::create_directories(userDir);
        if (c.userFile) writeDefaultsNamed(userDir + "/NELOX.DEF", "USER.CAT");
        if (c.currentFile) writeDefaultsNamed(path("work/NELOX.DEF"), "HERE.CAT");

        settings = builtInSettings();
        readDefaults("NELOX.DEF");
        std::string expected = std::string(c.readFrom) == "cwd"    ? "HERE.CAT"
                               : std::string(c.readFrom) == "user" ? "USER.CAT"
                                                                   : "CATALOG.CAT";
        EXPECT_EQ(settings.defaultCatalog, expected);

        settings.defaultCatalog = "WRITTEN.CAT";
        EXPECT_TRUE(writeDefaults("NELOX.DEF").ok());
        bool toUser = std::string(c.writtenTo) == "user";
        std::string written = toUser ? userDir + "/NELOX.DEF" : path("work/NELOX.DEF");
        std::string other = toUser ? path("work/NELOX.DEF") : userDir + "/NELOX.DEF";
        EXPECT_EQ(catalogIn(written), "WRITTEN.CAT");
        EXPECT_NE(catalogIn(other), "WRITTEN.CAT");
        // Line 41 keeps the name, not the path it went to.
        std::vector<std::string> lines = splitCrLf(fileBytes(written));
        EXPECT_EQ(lines.size() == 41 ? lines[40] : "", "NELOX.DEF");
    }
}

TEST_F(DefaultsLocationTest, ANameWithADirectoryIsTakenAsItStands) {
    std::string home = path("home");
    ScopedEnv homeVar("HOME", home);
    ScopedEnv xdgVar("XDG_CONFIG_HOME", std::nullopt);
    fs::create_directories(home + "/.config/nelox/sub");
    writeDefaultsNamed(home + "/.config/nelox/sub/MY.DEF", "USER.CAT");
    readDefaults("sub/MY.DEF");
    EXPECT_EQ(settings.defaultCatalog, "CATALOG.CAT");
    fs::create_directories(path("work/sub"));
    EXPECT_TRUE(writeDefaults("sub/MY.DEF").ok());
    EXPECT_TRUE(fs::exists(path("work/sub/MY.DEF")));
}

TEST_F(DefaultsLocationTest, NoHomeMeansOnlyTheCurrentDirectory) {
    ScopedEnv homeVar("HOME", std::nullopt);
    ScopedEnv xdgVar("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_TRUE(writeDefaults("NELOX.DEF").ok());
    EXPECT_TRUE(fs::exists(path("work/NELOX.DEF")));
}

}  // namespace

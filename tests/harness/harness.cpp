#include "harness.h"

#include <unistd.h>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/text.h"
#include "catalog/catalog_tree.h"
#include "platform/archive_pool.h"
#include "screen/grid.h"
#include "shell/layer_reset.h"

const Key Up{{0, scanUp}}, Down{{0, scanDown}}, Left{{0, scanLeft}}, Right{{0, scanRight}}, Home{{0, scanHome}},
    End{{0, scanEnd}}, PgUp{{0, scanPgUp}}, PgDn{{0, scanPgDn}}, Ins{{0, scanIns}}, Del{{0, scanDel}}, F9{{0, scanF9}},
    F10{{0, scanF10}}, AltC{{0, scanAltC}};
const Key Enter{{keyEnter}}, Esc{{keyEsc}}, Backspace{{keyBackspace}}, CtrlA{{keyCtrlA}}, CtrlB{{keyCtrlB}};

const Key F1{{0, scanF1}};

Key ch(int code) { return Key{{code}}; }

std::vector<ScreenSnapshot> screensAtWaits;

namespace {
std::deque<Key> script;
std::function<void(bool wait)> keyReadWatch;

// Thrown when the program waits for a key after the script's last one. Its
// own type, so that no error of the program's can pass for it.
class ScriptRanOut : public std::exception {
public:
    ScriptRanOut() : message("the program waited for a key after the scripted keys ran out\n" + screenDump()) {}
    const char* what() const noexcept override { return message.c_str(); }

private:
    std::string message;
};

void scriptedSource(bool wait) {
    if (keyReadWatch) keyReadWatch(wait);
    if (!wait) return;
    if (script.empty()) throw ScriptRanOut();
    for (int code : script.front().codes) queueKey(code);
    script.pop_front();
}
}  // namespace

void press(std::string_view text) {
    for (char32_t c : toCodePoints(text)) script.push_back(Key{{int(c)}});
}
void press(const Key& key) { script.push_back(key); }
int scriptedKeysLeft() { return int(script.size()); }
bool runsOutOfKeys(const std::function<void()>& screen) {
    try {
        screen();
    } catch (const ScriptRanOut&) { return true; }
    return false;
}
void typeAhead(std::string_view text) { queueText(text); }

void watchKeyReads(std::function<void(bool wait)> look) { keyReadWatch = std::move(look); }

void recordScreensAtWaits() {
    screensAtWaits.clear();
    watchKeyReads([](bool wait) {
        if (!wait) return;
        ScreenSnapshot shot;
        for (int row = 1; row <= screenRows; ++row) {
            shot.text.push_back(rowText(row));
            shot.attrs.push_back(rowAttrs(row));
        }
        shot.cursorShown = cursorShown;
        screensAtWaits.push_back(shot);
    });
}

std::string rowText(int row) { return gridRowText(row); }
std::string textAt(int row, int column, int length) { return textMid(gridRowText(row), column - 1, length); }
std::string rowAttrs(int row) { return gridRowAttrs(row); }
int attrAt(int row, int column) { return screenGrid[cellIndex(row, column)].attr; }

std::string screenDump() {
    std::string out;
    for (int r = 1; r <= gridRows; ++r) {
        char label[16];
        std::snprintf(label, sizeof label, "%2d|", r);
        out += label + gridRowText(r) + "|\n";
    }
    return out;
}

void resetProgramState() {
    script.clear();
    keyReadWatch = nullptr;
    screensAtWaits.clear();
    resetAllLayers();
    keySource = scriptedSource;
    archiveWorkerProgram = NELOX_BINARY;  // see workerNamed below
    // Every test starts where the program does after start-up: an empty catalog.
    newCatalog();
    clearGrid();
}

void ProgramTest::SetUp() {
    char buf[4096];
    oldCwd = getcwd(buf, sizeof buf) ? buf : ".";
    std::string tmpl = (std::filesystem::temp_directory_path() / "nelox-test-XXXXXX").string();
    char* made = mkdtemp(tmpl.data());
    ASSERT_NE(made, nullptr);
    dir = made;
    ASSERT_EQ(chdir(dir.c_str()), 0);
    resetProgramState();
}

void ProgramTest::TearDown() {
    resetProgramState();
    (void)!chdir(oldCwd.c_str());
    std::error_code ec;
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(dir, ec);
}

void ProgramTest::writeFile(std::string_view name, std::string_view bytes) const {
    std::ofstream out(path(name), std::ios::binary);
    out << bytes;
}

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string ProgramTest::readFile(std::string_view name) const { return fileBytes(path(name)); }

namespace {

// The test programs cannot be archive workers themselves: the nelox binary
// of the same build is.
const bool workerNamed = [] {
    archiveWorkerProgram = NELOX_BINARY;
    return true;
}();

}  // namespace

#include "catalog/defaults_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/number_conversion.h"
#include "base/settings.h"
#include "base/text.h"
#include "catalog/own_files.h"
#include "platform/file_io.h"
#include "platform/user_dirs.h"

namespace {

constexpr int maskLength = 12;
// Lines are read up to this many bytes; the rest of a longer line is skipped.
constexpr size_t lineByteLimit = 1 << 16;
// The default catalog is a path, kept whole (one given on the command line
// may be longer than the 80 characters typed in a field).
constexpr int catalogNameLength = int(lineByteLimit);
// What a selection mark reads as past the end of the file: not selected.
constexpr char32_t endOfFileMark = U'\x1A';

// A line cut at the byte limit may end inside a UTF-8 sequence; dropping the
// partial sequence keeps the rest of the line readable as UTF-8.
void dropPartialSequence(std::string& bytes) {
    size_t n = bytes.size();
    for (size_t back = 1; back <= 4 && back <= n; ++back) {
        unsigned char b = static_cast<unsigned char>(bytes[n - back]);
        if ((b & 0xC0) == 0x80) continue;
        size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        if (need > back) bytes.resize(n - back);
        return;
    }
}

// Reads the file as the record's fields expect it: whole lines for texts,
// numbers as words that may stand after blanks and line ends. After the end
// of the file, or after a word that is not a number, every read gives the
// end-of-file value.
struct FieldReader {
    InputFile file;
    std::u32string line;
    size_t pos = 0;
    bool ended = false;

    void nextLine() {
        std::string raw;
        pos = 0;
        line.clear();
        if (ended || !readLine(file, raw, lineByteLimit)) {
            ended = true;
            return;
        }
        if (raw.size() >= lineByteLimit) dropPartialSequence(raw);
        line = toCodePoints(decodeFileLine(raw));
        // A NUL would cut a name short wherever it is handed to the system.
        std::replace(line.begin(), line.end(), U'\0', U'?');
    }

    std::string text(int maxLength) {
        if (ended) return "";
        std::u32string taken = line.substr(pos, size_t(maxLength));
        // A text cut inside its line loses the CRs at the cut, as a whole
        // line loses those before its end; written back they would be dropped.
        while (!taken.empty() && taken.back() == U'\r') taken.pop_back();
        nextLine();
        return toUtf8(taken);
    }

    void skipLine() {
        if (!ended) nextLine();
    }

    static bool isBlank(char32_t c) { return c == U' ' || c == U'\t'; }

    int integer() {
        for (;;) {
            if (ended) return 0;
            while (pos < line.size() && isBlank(line[pos])) ++pos;
            if (pos < line.size()) break;
            nextLine();
        }
        size_t end = pos;
        while (end < line.size() && !isBlank(line[end])) ++end;
        std::string word = toUtf8(line.substr(pos, end - pos));
        pos = end;
        int value;
        if (!parseInteger(word, value)) ended = true;
        return value;
    }

    // The first character of the line, whatever it is; an empty line gives a
    // blank (not selected) and leaves the line end for the numbers to skip.
    char32_t mark() {
        if (ended) return endOfFileMark;
        if (pos < line.size()) return line[pos++];
        return U' ';
    }
};

int within(int value, int low, int high) { return std::clamp(value, low, high); }

void readFields(FieldReader& in, Settings& s) {
    s.defaultCatalog = in.text(catalogNameLength);
    // Colours feed attribute bytes and the colour editor's pointer; values
    // outside the palette are brought into it.
    for (int& color : s.colors) {
        color = within(in.integer(), 0, 15);
        in.skipLine();
    }
    for (bool* flag : {&s.titleScreen, &s.autoSort, &s.archiveRead, &s.includeActive, &s.excludeActive}) {
        *flag = in.integer() != 0;
        in.skipLine();
    }
    // Printed columns are filled to their width, which must stay a byte.
    for (int item = printFilename; item <= printLinesPerPage; ++item) {
        PrintItem& p = s.printLayout[item];
        p.selectedMark = in.mark();
        p.startCol = within(in.integer(), 0, 255);
        p.width = within(in.integer(), 0, 255);
        in.skipLine();
    }
    for (int i = 1; i <= 9; ++i) {
        s.excludeMasks[i] = in.text(maskLength);
        s.includeMasks[i] = in.text(maskLength);
    }
    in.skipLine();  // the name the file was written under
}

void writeLine(OutputFile& out, std::string_view text) {
    writeOutput(out, text);
    writeOutput(out, "\r\n");
}

std::string printItemLine(const PrintItem& p) {
    std::string line;
    appendUtf8(line, p.selectedMark);
    return line + padLeft(std::to_string(p.startCol), 4) + padLeft(std::to_string(p.width), 4);
}

// The settings follow the user: a defaults file in the current directory
// is used when there is one, else the one in the user's settings directory.
// A name with a directory in it is taken as it stands.
std::string userDefaultsPath(const std::string& name) {
    if (name.find('/') != std::string::npos) return "";
    std::string dir = userConfigDirectory();
    return dir.empty() ? "" : dir + "/" + name;
}

std::string readPathOf(const std::string& name) {
    if (fileExists(name)) return name;
    std::string user = userDefaultsPath(name);
    return !user.empty() && fileExists(user) ? user : name;
}

// Writing goes back to the file that reading finds; a new file goes into
// the user's settings directory when the user has made one.
std::string writePathOf(const std::string& name) {
    std::string found = readPathOf(name);
    if (found != name || fileExists(name)) return found;
    std::string user = userDefaultsPath(name);
    if (!user.empty() && isDirectory(userConfigDirectory())) return user;
    return name;
}

DefaultsWrite notWritten(const std::string& path, int err) {
    return {" SETTINGS NOT SAVED: " + std::string(std::strerror(err)) + ": " + path + " "};
}

}  // namespace

std::string defaultsWritePath(const std::string& name) { return writePathOf(name); }

bool readDefaults(const std::string& name) {
    FieldReader in;
    if (!openInput(in.file, readPathOf(name))) return false;
    in.nextLine();
    Settings read = settings;
    readFields(in, read);
    closeInput(in.file);
    read.defaultsFile = settings.defaultsFile;
    settings = read;
    return true;
}

DefaultsWrite writeDefaults(const std::string& name) {
    std::string target = writePathOf(name);
    // The settings file may be named anything: never the catalog or a rescue copy.
    if (OwnFile own = ownFileAt(target); own == OwnFile::catalog || own == OwnFile::rescueCopy)
        return {ownFileRefusal(target, own)};
    OutputFile out;
    if (!createOutput(out, target, true)) return notWritten(target, errno);
    const Settings& s = settings;
    writeLine(out, s.defaultCatalog);
    for (int color : s.colors) writeLine(out, std::to_string(color));
    for (bool flag : {s.titleScreen, s.autoSort, s.archiveRead, s.includeActive, s.excludeActive})
        writeLine(out, flag ? "1" : "0");
    for (int item = printFilename; item <= printLinesPerPage; ++item)
        writeLine(out, printItemLine(s.printLayout[item]));
    for (int i = 1; i <= 9; ++i) {
        writeLine(out, s.excludeMasks[i]);
        writeLine(out, s.includeMasks[i]);
    }
    writeLine(out, name);
    // A failed write leaves the old file in place, and says so.
    if (!closeOutput(out)) return notWritten(target, errno);
    return {};
}

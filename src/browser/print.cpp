#include "browser/print.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "base/settings.h"
#include "base/text.h"
#include "catalog/own_files.h"
#include "devices/printer.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "screen/console.h"
#include "screen/display.h"
#include "screen/grid.h"
#include "screen/help_box.h"
#include "screen/keyboard.h"
#include "screen/line_editor.h"

// F1 on this screen.
const HelpText printHelp{"Help: Print",
                         {
                             "Prints this level's list in its current order.",
                             "  Y    to the printer (the system's print spooler)",
                             "  D    to a listing file: type its name, or Enter for the one shown",
                             "  N    no printing            Esc  no printing",
                             "  Esc while printing stops it.",
                             helpDiffers,
                             "  The columns come from Set-defaults, Print-settings.",
                             "  A listing name without an extension gets .LST.",
                         }};

std::string listingFileName = "NELOX.LST";
bool printToFile = false;

namespace {
// Where the lines of the current print go.
OutputFile listingFile;
PrintJob printerJob;
}  // namespace

void resetPrint() {
    listingFileName = "NELOX.LST";
    printToFile = false;
    abandonOutput(listingFile);
    listingFile = OutputFile{};
    if (printerJob.device >= 0) ::close(printerJob.device);
    printerJob = PrintJob{};
}

namespace {

constexpr int maxLineWidth = 255;
// Columns inside the Print Catalog box; a long file name is cut there.
constexpr int boxInside = 29;
// The listing name field: up to 80 characters, scrolling in the box's row
// after "    file -> ".
constexpr int nameLength = 80;
constexpr int nameColumns = boxInside - 12;

void emit(std::string_view bytes) {
    if (printToFile)
        writeOutput(listingFile, bytes);
    else
        writePrintJob(printerJob, bytes);
}

void emitLine(std::string_view line) {
    emit(line);
    emit("\r\n");
}

bool selected(int item) { return settings.printLayout[size_t(item)].selectedMark == U'*'; }
PrintItem& layoutItem(int item) { return settings.printLayout[size_t(item)]; }

// The largest end column of the selected items, at most 255.
int lineWidth() {
    int width = 0;
    for (int k = printFilename; k <= printPath; ++k)
        if (selected(k)) width = std::max(width, layoutItem(k).startCol + layoutItem(k).width);
    return std::min(width, maxLineWidth);
}

// Puts the first width characters of text into the line at the item's column.
void layItem(std::u32string& line, int item, std::string_view text) {
    const PrintItem& it = layoutItem(item);
    std::u32string points = toCodePoints(text);
    for (int i = 0; i < it.width && i < int(points.size()); ++i) {
        int position = it.startCol + i;
        if (position >= 1 && position <= int(line.size())) line[size_t(position - 1)] = points[size_t(i)];
    }
}

using ItemText = std::string (*)(const CatalogNode* node, int width);

// A line of width blanks with every selected item's text laid on it in item
// order, so a later item overwrites an earlier one.
std::string layOutLine(int width, const CatalogNode* node, const ItemText texts[]) {
    std::u32string line(size_t(std::max(width, 0)), U' ');
    for (int k = printFilename; k <= printPath; ++k) {
        if (!selected(k)) continue;
        clampPrintWidth(k);
        layItem(line, k, texts[k](node, layoutItem(k).width));
    }
    return toUtf8(line);
}

bool isVolumeNode(const CatalogNode* node) { return node && (node->attr & attrVolume); }

std::string locationOfParent(const CatalogNode* node) {
    if (!node->parent || !node->parent->comment) return {};
    return *node->parent->comment;
}

std::string sizeText(double size) {
    char digits[64];
    std::snprintf(digits, sizeof digits, "%.0f", size);
    return padLeft(digits, 8);
}

std::string dateText(int16_t packed) {
    unsigned value = uint16_t(packed);
    int day = int(value & 31), month = int((value >> 5) & 15), year = int(value >> 9) + 80;
    // From 2000 on the year keeps its two columns: 2005 prints as 05.
    std::string yearText = year < 100 ? padLeft(std::to_string(year), 2)
                                      : std::string(1, char('0' + year % 100 / 10)) + char('0' + year % 10);
    return padLeft(std::to_string(month), 2) + "-" + padLeft(std::to_string(day), 2) + "-" + yearText;
}

std::string nameText(const CatalogNode* e, int width) { return padRight(e->name, width); }
std::string sizeColumnText(const CatalogNode* e, int width) {
    if (isVolumeNode(e)) return padRight(sizeText(e->size) + "  bytes of Free Space", width);
    return padLeft(sizeText(e->size), width);
}
std::string dateColumnText(const CatalogNode* e, int width) { return padLeft(dateText(e->date), width); }
std::string commentText(const CatalogNode* e, int width) { return padRight(e->comment ? *e->comment : "", width); }
std::string volumeText(const CatalogNode* e, int width) {
    std::string location = locationOfParent(e);
    size_t colon = location.find(':');
    return padRight(colon == std::string::npos ? "" : location.substr(0, colon), width);
}
std::string pathText(const CatalogNode* e, int width) { return padRight(locationOfParent(e), width); }

const ItemText entryTexts[] = {nullptr, nameText, sizeColumnText, dateColumnText, commentText, volumeText, pathText};

// The headings take the place of the texts; the first entry's kind picks them.
std::string nameHeading(const CatalogNode* first, int width) {
    return padRight(isVolumeNode(first) ? "Volume" : "Filename", width);
}
std::string sizeHeading(const CatalogNode* first, int width) {
    return padLeft(isVolumeNode(first) ? "Free Space" : "Size", width);
}
std::string dateHeading(const CatalogNode*, int width) { return padLeft("Date", width); }
std::string commentHeading(const CatalogNode*, int width) { return padRight("  Comments", width); }
std::string volumeHeading(const CatalogNode*, int width) { return padRight("Volume", width); }
std::string pathHeading(const CatalogNode*, int width) { return padRight("Path", width); }

const ItemText headingTexts[] = {nullptr,        nameHeading,   sizeHeading, dateHeading,
                                 commentHeading, volumeHeading, pathHeading};

// The rest of a comment too long for its column, one line per column width;
// returns how many lines were written, since they fill the page too.
int printContinuationLines(const CatalogNode* e) {
    if (!selected(printComments) || !e->comment) return 0;
    const PrintItem& it = layoutItem(printComments);
    int length = textLength(*e->comment);
    if (it.width <= 0) return 0;
    int lines = 0;
    for (int p = it.width; p < length; p += it.width, ++lines) {
        std::string line = std::string(size_t(std::max(it.startCol - 1, 0)), ' ') +
                           padRight(textMid(*e->comment, p, it.width), it.width);
        emitLine(textLeft(line, maxLineWidth));
    }
    return lines;
}

// True when Esc has been typed; other typed keys are dropped.
bool abortRequested() {
    if (!keyWaiting()) return false;
    return readKey() == keyEsc;
}

// The default listing name: the catalog's file name without its directory
// and extension, with ".LST".
std::string defaultListingName() {
    std::string name = catalogFileName;
    size_t sep = name.find_last_of("\\/");
    if (sep != std::string::npos) name = name.substr(sep + 1);
    size_t dot = name.find('.');
    if (dot != std::string::npos) name = name.substr(0, dot);
    return name + ".LST";
}

bool endsNamePart(char32_t ch) { return ch < U'!' || ch > U'z'; }

// A file name built from what was typed: a name part, then either the
// typed extension or ".LST".
std::string listingFileFrom(std::string_view typed) {
    std::u32string input = toCodePoints(typed);
    std::u32string result;
    size_t i = 0;
    bool dotFound = false;
    while (i < input.size()) {
        char32_t ch = input[i++];
        if (ch == U'.') {
            dotFound = true;
            break;
        }
        result += ch;
        if (endsNamePart(ch)) break;
    }
    if (!dotFound) return toUtf8(result) + ".LST";
    result += U'.';
    while (i < input.size()) {
        char32_t ch = input[i++];
        result += ch;
        if (endsNamePart(ch) || ch == U'.') break;
    }
    return toUtf8(result);
}

// The typed directories are kept as typed; the name rules apply to the last
// component, and a typed directory alone gets the default name.
std::string listingNameFrom(std::string_view typed, const std::string& defaultName) {
    size_t slash = typed.rfind('/');
    if (slash == std::string_view::npos) return listingFileFrom(typed);
    std::string_view file = typed.substr(slash + 1);
    return std::string(typed.substr(0, slash + 1)) + (file.empty() ? defaultName : listingFileFrom(file));
}

// The listing's full path, as much of its end as the box has room for.
std::string shownListingPath() {
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(listingFileName, ec);
    std::string name = ec ? listingFileName : full.lexically_normal().string();
    int length = textLength(name);
    if (length > boxInside) return "…" + textMid(name, length - (boxInside - 1), boxInside - 1);
    return std::string(size_t(std::min(8, boxInside - length)), ' ') + name;
}

// Names are upper-cased as DOS had them, unless a file of the typed
// spelling is already there.
std::string listingPath(const std::string& built) { return dosCaseName(built); }

void drawPrintBox(int column, int row) {
    static const char* const lines[] = {
        "┌─────── Print Catalog ───────┐", "│ <Y>es - to printer          │", "│ <N>o  - abort printing      │",
        "│ <D>isk- to ASCII disk file  │", "│                             │", "│          Is printer ready?  │",
        "└─────────────────────────────┘",
    };
    for (int i = 0; i < 7; ++i) writeAt(row + i, column, windowColors(), lines[i]);
}

// The box's rows while the print runs.
void showPrinting(int column, int row) {
    setForeground(settings.colors[windowText] + 128);
    moveCursor(column + 1, row + 4);
    writeText("        Printing...       ");
    moveCursor(column + 1, row + 5);
    writeText(std::string(boxInside, ' '));
    setForeground(settings.colors[windowText]);
    if (printToFile) {
        moveCursor(column + 1, row + 5);
        writeText(shownListingPath());
    }
}

// The print's name in the queue. The scheduler keeps it as text: a catalog
// name that is no UTF-8 is read as Latin-1, as file names are.
std::string jobTitle() { return "Nelox: " + decodeFileName(catalogFileName); }

}  // namespace

void clampPrintWidth(int item) {
    static const int limits[] = {0, 14, 10, 10, 80, 14, 65};
    static const int setTo[] = {0, 12, 10, 10, 80, 14, 65};
    if (item < printFilename || item > printPath) return;
    PrintItem& it = layoutItem(item);
    if (it.width > limits[item]) it.width = setTo[item];
}

void printPageHeader(int page, const CatalogNode* first) {
    CalendarDate today = systemDate();
    int width = lineWidth();
    emitLine("CATALOG LIST of " + catalogFileName + "         " + " DATE: " + std::to_string(today.month) + "/" +
             std::to_string(today.day) + "/" + std::to_string(today.year));
    emitLine(padLeft("Page " + std::to_string(page), width));
    emitLine(layOutLine(width, first, headingTexts));
    emitLine(std::string(size_t(width), '-'));
}

void printList(EntryList& list) {
    menuRows("", "", 26, "press <ESC> to abort printing");
    // The box and the Esc hint are on the terminal before the first line
    // goes out, however long the printer or the list takes.
    showGrid();
    if (printToFile)
        (void)createOutput(listingFile, listingFileName, false);
    else
        (void)startPrintJob(printerJob, jobTitle());

    int width = lineWidth();
    int linesPerPage = layoutItem(printLinesPerPage).width;
    int page = 0, lineCount = linesPerPage + 1;
    bool aborted = false;
    for (int j = 1; j <= list.count() && !aborted; ++j) {
        if (lineCount > linesPerPage) {
            if (page > 0) emit("\f\r\n");
            printPageHeader(++page, list.entry(j));
            lineCount = 4;
        }
        const CatalogNode* e = list.entry(j);
        emitLine(layOutLine(width, e, entryTexts));
        lineCount += 1 + printContinuationLines(e);
        aborted = abortRequested();
    }

    if (printToFile) {
        (void)closeOutput(listingFile);
        printToFile = false;
    } else {
        emit("\f");
        (void)endPrintJob(printerJob);
    }
}

// A listing never goes over the catalog, the settings or a rescue copy.
static bool refusedListing() {
    OwnFile own = ownFileAt(listingFileName);
    if (own == OwnFile::none) return false;
    printToFile = false;
    showMessage(ownFileRefusal(listingFileName, own));
    return true;
}

void askListingName(int column, int row) {
    std::string defaultName = defaultListingName();
    listingFileName.clear();
    setForeground(settings.colors[windowText]);
    setBackground(settings.colors[windowBackground]);
    for (int r : {row, row + 1}) {
        moveCursor(column + 1, r);
        writeText(std::string(boxInside, ' '));
    }
    moveCursor(column + 4, row + 1);
    writeText(textLeft("  <ENTER> = " + defaultName, boxInside - 3));
    moveCursor(column + 1, row);
    writeText("    file -> ");
    EditedLine edited = editLine("", nameLength, nameColumns);
    const std::string& input = edited.text;
    bool escaped = edited.end == EditEnd::esc;
    if (escaped) printToFile = false;
    if (escaped || input.empty() || static_cast<unsigned char>(input[0]) < '!')
        listingFileName = defaultName;
    else
        listingFileName = listingPath(listingNameFrom(input, defaultName));
}

void printDialog(EntryList& list, int column, int row) {
    HelpScope help(printHelp);
    printToFile = false;
    menuRows("", "", 65, "<ESC> to abort");
    drawPrintBox(column, row);
    setForeground(140);
    setBackground(settings.colors[windowBackground]);
    moveCursor(column + 2, row + 5);
    writeText("CAUTION!");

    int key = readAnswer(
        "\x1B"
        "DNY");
    setForeground(settings.colors[windowText]);

    bool abandoned = key == keyEsc || key == 'N';
    if (key == 'D') {
        printToFile = true;
        askListingName(column, row + 4);
        abandoned = !printToFile || refusedListing();
    }
    if (!abandoned) {
        showPrinting(column, row);
        printList(list);
    }
    clearArea(column, row, column + 30, row + 6, screenBackground);
}

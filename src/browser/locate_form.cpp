// The Locate search form: seven fields, each through the line editor.
#include <string>

#include "base/settings.h"
#include "base/text.h"
#include "browser/locate.h"
#include "screen/console.h"
#include "screen/grid.h"
#include "screen/help_box.h"
#include "screen/keyboard.h"
#include "screen/line_editor.h"

// F1 on this screen.
const HelpText locateFormHelp{"Help: Locate",
                              {
                                  "Finds every entry of the whole catalog that passes all filled fields.",
                                  "  Name      * and ? as wildcards, case ignored; or / followed by a",
                                  "            regular expression (case counts unless it has (?i))",
                                  "  Size      more than / less than: digits with K M G or T",
                                  "  Modified  on or after / before: YYYY-MM-DD",
                                  "  Comment   a piece of the comment        Volume  a volume pattern",
                                  "  Enter     search                        Esc     leave Locate",
                                  "  PgDn Tab Down  next field               PgUp Up  previous field",
                                  "Empty fields do not filter. The fields are kept for the next Locate.",
                                  helpDiffers,
                                  "  A name without wildcards finds every name that begins with it.",
                                  "  Alt+C clears a field; typing always inserts.",
                                  "  Keys typed ahead are all acted on; a bad field is named below.",
                              }};

LocateFields locateFields;

namespace {

struct FormField {
    std::string LocateFields::*text;
    int row, column, width;
};

constexpr int boxLeft = 7, boxTop = 4, messageRow = 12;
const FormField formFields[] = {
    {&LocateFields::name, 6, 29, 40},    {&LocateFields::larger, 7, 29, 10}, {&LocateFields::smaller, 7, 54, 10},
    {&LocateFields::after, 8, 29, 10},   {&LocateFields::before, 8, 54, 10}, {&LocateFields::comment, 9, 29, 40},
    {&LocateFields::volume, 10, 29, 40},
};
constexpr int fieldCount = int(sizeof formFields / sizeof formFields[0]);

const char* const formRows[] = {
    "┌──────────────────────────── Locate ──────────────────────────────┐",
    "│                                                                  │",
    "│  Name             :                                              │",
    "│  Size more than   :              less than :                     │",
    "│  Modified after   :              before    :                     │",
    "│  Comment contains :                                              │",
    "│  Volume           :                                              │",
    "│                                                                  │",
    "│  Name: * and ? as wildcards, or / and a regular expression       │",
    "│  Sizes: 100K 1M 2G   Dates: YYYY-MM-DD   Empty fields: no filter │",
    "└──────────────────────────────────────────────────────────────────┘",
};

void drawMenu() {
    setWindow(1, 1, gridCols, gridRows);
    menuLine(1, gridRows - 2, "  <ENTER> search   PgDn next field   PgUp previous field");
    menuLine(1, gridRows - 1, "  F1 help");
    menuLine(gridCols - 12, gridRows - 1, "<ESC> to exit");
}

void drawForm(const std::string& message) {
    clearArea(1, 1, gridCols, gridRows, screenBackground);
    int attr = windowColors();
    int row = boxTop;
    for (const char* line : formRows) writeAt(row++, boxLeft, attr, line);
    for (const FormField& f : formFields) writeAt(f.row, f.column, attr, textLeft(locateFields.*(f.text), f.width));
    if (!message.empty())
        writeAt(messageRow, boxLeft + 3, colorPair(windowBackground, menuHighlights), padRight(message, 62));
    showMemFree();
    drawMenu();
}

// Edits one field; returns how the editor ended.
EditEnd editField(const FormField& f) {
    setWindow(1, 1, gridCols, gridRows);
    placeCursor(f.row, f.column);
    currentAttr = windowColors();
    EditedLine edited = editLine(locateFields.*(f.text), f.width, EditOptions{0, true, true});
    if (edited.end != EditEnd::esc) locateFields.*(f.text) = edited.text;
    return edited.end;
}

bool sizeField(const std::string& typed, bool larger, CatalogQuery& query) {
    if (typed.empty()) return true;
    std::string text = typed.front() == '+' || typed.front() == '-' ? typed.substr(1) : typed;
    bool isLarger;
    double bytes;
    if (!parseSizeFilter((larger ? "+" : "-") + upperCase(text), &isLarger, &bytes)) return false;
    (larger ? query.hasLargerThan : query.hasSmallerThan) = true;
    (larger ? query.largerThan : query.smallerThan) = bytes;
    return true;
}

// A date field: its day, and its midnight for entries whose details hold the whole time.
bool dateField(const std::string& typed, int32_t& packed, bool& hasTime, int64_t& time) {
    if (typed.empty()) return true;
    hasTime = typed.size() == 10 && parseTimeFilter(typed, &packed, &time);
    return hasTime;
}

std::string wholeUpper(std::string text) {
    upperCaseInPlace(text);
    return text;
}

}  // namespace

bool queryFromFields(const LocateFields& fields, CompiledQuery* compiled, int* badField, std::string* reason) {
    CatalogQuery query;
    if (!fields.name.empty() && fields.name.front() == '/')
        query.regex = fields.name.substr(1);
    else
        query.namePattern = wholeUpper(fields.name);
    query.commentText = wholeUpper(fields.comment);
    query.volumePattern = wholeUpper(fields.volume);
    auto fail = [&](int field, const std::string& why) {
        *badField = field;
        *reason = why;
        return false;
    };
    const std::string sizeWanted = ": digits with K, M, G or T, as 100K or 2G";
    const std::string dateWanted = ": a date YYYY-MM-DD, as 2024-02-29";
    if (!sizeField(fields.larger, true, query)) return fail(1, "Size more than" + sizeWanted);
    if (!sizeField(fields.smaller, false, query)) return fail(2, "Size less than" + sizeWanted);
    if (!dateField(fields.after, query.dateFrom, query.hasTimeFrom, query.timeFrom))
        return fail(3, "Modified after" + dateWanted);
    if (!dateField(fields.before, query.dateBefore, query.hasTimeBefore, query.timeBefore))
        return fail(4, "Modified before" + dateWanted);
    std::string error;
    // The library's reason is long; the line has room for it without the preamble.
    constexpr std::string_view preamble = "bad regular expression ";
    if (!compileQuery(query, compiled, &error))
        return fail(0, "Regular expression " + (error.starts_with(preamble) ? error.substr(preamble.size()) : error));
    return true;
}

bool editLocateForm(CompiledQuery* compiled) {
    HelpScope help(locateFormHelp);
    std::string message;
    int field = 0;
    for (;;) {
        drawForm(message);
        EditEnd end = editField(formFields[field]);
        if (end == EditEnd::esc) return false;
        if (end == EditEnd::pageUp) field = (field + fieldCount - 1) % fieldCount;
        if (end == EditEnd::pageDown) field = (field + 1) % fieldCount;
        if (end != EditEnd::enter) continue;
        if (queryFromFields(locateFields, compiled, &field, &message)) return true;
    }
}

void resetLocateState() { locateFields = LocateFields{}; }

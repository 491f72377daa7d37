// The Locate search form: seven fields on its first page and the media
// details on a second one (F2), each through the line editor.
#include <algorithm>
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
                                  "  Modified  on or after / before: YYYY-MM-DD, or at a local time",
                                  "            as 2024-02-29T10:00 (seconds if wanted)",
                                  "  Comment   a piece of the comment        Volume  a volume pattern",
                                  "  Enter     search                        Esc     leave Locate",
                                  "  PgDn Tab Down  next field               PgUp Up  previous field",
                                  "  F2        the media details page and back: type, date taken and",
                                  "            a text in any detail (of readings with --metadata)",
                                  "Empty fields do not filter. The fields are kept for the next Locate.",
                                  helpDiffers,
                                  "  A name without wildcards finds every name that begins with it.",
                                  "  Alt+C clears a field; typing always inserts.",
                                  "  Keys typed ahead are all acted on; a bad field is named below.",
                              }};

// One set of fields serves the whole program. The form stores each field here as soon as its
// editor ends, the result screen reads them for its top line, and the CSV name typed there is kept
// here too.
LocateFields locateFields;

namespace {

// One input field of the form. The text is named by a pointer to member, so the same table serves
// for drawing and for editing. A length of 0 means that width is also the limit of what can be
// typed.
struct FormField {
    std::string LocateFields::*text;
    int row, column, width;
    int page = 0;
    // Characters it takes, when more than it shows (it scrolls in width).
    int length = 0;
};

// YYYY-MM-DDTHH:MM:SS in the ten columns of a date.
constexpr int dateTimeLength = 19;

// Screen rows, not rows of the box. With the box's top on row 4, row 11 is a blank line of both
// pages and row 12 the first line of hints, which a message covers while it is shown.
constexpr int boxLeft = 7, boxTop = 4, messageRow = 12, summaryRow = 11;
// The order counts: queryFromFields and mediaFields report a bad field by its index here, and
// nextField takes each page as one unbroken run, the first page's fields first. Rows and columns
// must match the labels drawn by formRows and mediaRows.
const FormField formFields[] = {
    {&LocateFields::name, 6, 29, 40},
    {&LocateFields::larger, 7, 29, 10},
    {&LocateFields::smaller, 7, 54, 10},
    {&LocateFields::after, 8, 29, 10, 0, dateTimeLength},
    {&LocateFields::before, 8, 54, 10, 0, dateTimeLength},
    {&LocateFields::comment, 9, 29, 40},
    {&LocateFields::volume, 10, 29, 40},
    {&LocateFields::type, 6, 29, 40, 1},
    {&LocateFields::takenAfter, 7, 29, 19, 1},
    {&LocateFields::takenBefore, 8, 29, 19, 1},
    {&LocateFields::detail, 9, 29, 40, 1},
};
constexpr int fieldCount = int(sizeof formFields / sizeof formFields[0]);
// Written out, not computed: a field added to or taken from the first page must change this number
// too, or paging and the media page's error positions go astray.
constexpr int mediaPageField = 7;  // the first field of the media page

// Drawn from row boxTop down, so the Name line, third here, lands on row 6 as formFields says.
// Moving a label means changing the table as well.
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

const char* const mediaRows[] = {
    "┌────────────────────── Locate: media details ─────────────────────┐",
    "│                                                                  │",
    "│  Type             :                                              │",
    "│  Taken after      :                                              │",
    "│  Taken before     :                                              │",
    "│  Any detail holds :                                              │",
    "│                                                                  │",
    "│                                                                  │",
    "│  Type: image audio video document, or a MIME type as image/*     │",
    "│  Taken: YYYY-MM-DD[THH:MM]   Detail: a text, or as artist=Band*  │",
    "└──────────────────────────────────────────────────────────────────┘",
};

void drawMenu() {
    setWindow(1, 1, gridCols, gridRows);
    menuLine(1, gridRows - 2, "  <ENTER> search   PgDn next field   PgUp previous field");
    menuLine(1, gridRows - 1, "  F1 help   F2 media details");
    menuLine(gridCols - 12, gridRows - 1, "<ESC> to exit");
}

// On the first page, what the media page holds, so that a search it narrows
// does not surprise; the row stays blank while the media page is empty.
std::string mediaSummary() {
    // With image as the type and 2019-07-01 as taken after, the row reads "Media (F2): image,
    // taken after 2019-07-01".
    const LocateFields& f = locateFields;
    std::string out;
    auto add = [&](const char* label, const std::string& value) {
        // The inner parentheses matter: they make a std::string of label and value first, as two
        // plain character pointers cannot be added.
        if (!value.empty()) out += (out.empty() ? "" : ", ") + (label + value);
    };
    add("", f.type);
    add("taken after ", f.takenAfter);
    add("before ", f.takenBefore);
    add("detail ", f.detail);
    return out.empty() ? out : "Media (F2): " + out;
}

// Draws the whole screen anew for each edit. The box goes first, because the values, the summary
// and the message are written over it.
void drawForm(int page, const std::string& message) {
    clearArea(1, 1, gridCols, gridRows, screenBackground);
    int attr = windowColors();
    int row = boxTop;
    for (const char* line : page == 0 ? formRows : mediaRows) writeAt(row++, boxLeft, attr, line);
    for (const FormField& f : formFields)
        if (f.page == page) writeAt(f.row, f.column, attr, textLeft(locateFields.*(f.text), f.width));
    std::string summary = page == 0 ? mediaSummary() : std::string();
    if (!summary.empty()) writeAt(summaryRow, boxLeft + 3, attr, textLeft(summary, 62));
    // Padded to 62 columns so that the hint under a short message does not show behind it.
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
    // A scrolling width is passed only for a field that takes more than it shows: a modified date
    // gives 10 here and a limit of 19 below, the name gives 0 and a limit of 40.
    EditOptions options{f.length > f.width ? f.width : 0, true, true, scanF2};
    EditedLine edited = editLine(locateFields.*(f.text), std::max(f.width, f.length), options);
    // Any end but Esc stores the text, so moving on with PgUp, PgDn or F2 loses nothing. After Esc
    // the field keeps what it held before this edit.
    if (edited.end != EditEnd::esc) locateFields.*(f.text) = edited.text;
    return edited.end;
}

// Puts one size field into the query. An empty field succeeds and leaves the query's flag alone,
// so it does not filter.
bool sizeField(const std::string& typed, bool larger, CatalogQuery& query) {
    if (typed.empty()) return true;
    // The field decides the direction, not a typed sign: one leading sign is dropped and the
    // field's own put in front. Thus "+100k" typed under less than is parsed as "-100K".
    std::string text = typed.front() == '+' || typed.front() == '-' ? typed.substr(1) : typed;
    bool isLarger;
    double bytes;
    if (!parseSizeFilter((larger ? "+" : "-") + upperCase(text), &isLarger, &bytes)) return false;
    (larger ? query.hasLargerThan : query.hasSmallerThan) = true;
    (larger ? query.largerThan : query.smallerThan) = bytes;
    return true;
}

// A date field as --newer and --older take it: a date or a local date and
// time. Its day is what the catalog's dates are held to; entries whose
// details have the whole time are held to the time (a date's midnight).
bool dateField(const std::string& typed, int32_t& packed, bool& hasTime, int64_t& time) {
    if (typed.empty()) return true;
    // The flag is set for a plain date as well, whose time is its midnight, and so it can serve as
    // the result. An empty field returns earlier and leaves all three values as they were.
    hasTime = parseTimeFilter(typed, &packed, &time);
    return hasTime;
}

// Works on its own copy, so the form goes on showing the text in the case it was typed.
std::string wholeUpper(std::string text) {
    upperCaseInPlace(text);
    return text;
}

// The media details page's fields, into media.
bool mediaFields(const LocateFields& fields, MediaQuery& media, int* badField, std::string* reason) {
    // The first field that does not parse ends the check, and its index is where editLocateForm
    // puts the cursor next.
    auto fail = [&](int field, const std::string& why) {
        *badField = field;
        *reason = why;
        return false;
    };
    const std::string takenWanted = ": YYYY-MM-DD or YYYY-MM-DDTHH:MM, as 2019-07-01";
    if (!fields.type.empty() && !parseMediaType(fields.type, &media.type))
        return fail(mediaPageField, "Type: image, audio, video, document or a MIME type");
    if (!fields.takenAfter.empty() && !parseTakenDate(fields.takenAfter, &media.takenAfter))
        return fail(mediaPageField + 1, "Taken after" + takenWanted);
    if (!fields.takenBefore.empty() && !parseTakenDate(fields.takenBefore, &media.takenBefore))
        return fail(mediaPageField + 2, "Taken before" + takenWanted);
    // Nothing is checked here, so only the first three fields of this page can be reported as bad.
    if (!fields.detail.empty()) parseMetaFilter(fields.detail, &media);
    return true;
}

// The field an edit ending with end moves to: PgUp and PgDn go round the
// fields of one page, F2 to the first field of the other page.
int nextField(int field, EditEnd end) {
    int page = formFields[field].page;
    int first = page == 0 ? 0 : mediaPageField, count = page == 0 ? mediaPageField : fieldCount - mediaPageField;
    // Counted within the page, so that going round stays on it. Adding count before taking 1 away
    // avoids a negative remainder: PgUp on Name gives (0 + 7 - 1) % 7 = 6, Volume; PgDn on the
    // last media field gives (3 + 1) % 4 = 0, Type.
    int at = field - first;
    if (end == EditEnd::pageUp) return first + (at + count - 1) % count;
    if (end == EditEnd::pageDown) return first + (at + 1) % count;
    if (end == EditEnd::formKey) return page == 0 ? mediaPageField : 0;
    // Enter stays on its field; if the query then fails, queryFromFields moves it to the one at
    // fault.
    return field;
}

}  // namespace

bool queryFromFields(const LocateFields& fields, CompiledQuery* compiled, int* badField, std::string* reason) {
    CatalogQuery query;
    // The expression keeps its case, since upper case would change its meaning, while a wildcard
    // pattern is raised: "/^img" gives the expression "^img", "*.jpg" the pattern "*.JPG".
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
    const std::string dateWanted = ": YYYY-MM-DD or YYYY-MM-DDTHH:MM, as 2024-02-29";
    // Sizes, dates and media fields are checked before the expression is compiled, so with several
    // faults the name is the last to be reported.
    if (!sizeField(fields.larger, true, query)) return fail(1, "Size more than" + sizeWanted);
    if (!sizeField(fields.smaller, false, query)) return fail(2, "Size less than" + sizeWanted);
    if (!dateField(fields.after, query.dateFrom, query.hasTimeFrom, query.timeFrom))
        return fail(3, "Modified after" + dateWanted);
    if (!dateField(fields.before, query.dateBefore, query.hasTimeBefore, query.timeBefore))
        return fail(4, "Modified before" + dateWanted);
    // It fills in the field and the reason itself, with indexes that already count from the first
    // page.
    if (!mediaFields(fields, query.media, badField, reason)) return false;
    std::string error;
    // The library's reason is long; the line has room for it without the preamble.
    constexpr std::string_view preamble = "bad regular expression ";
    // A failure at this point is put down to the name field. The compiled query may be used only
    // when the result is true.
    if (!compileQuery(query, compiled, &error))
        return fail(0, "Regular expression " + (error.starts_with(preamble) ? error.substr(preamble.size()) : error));
    return true;
}

bool editLocateForm(CompiledQuery* compiled) {
    HelpScope help(locateFormHelp);
    std::string message;
    int field = 0;
    for (;;) {
        // The page follows from the field. A fault on the other page therefore brings that page up
        // by itself: Enter on the media page with a bad "less than" size moves to field 2 and
        // shows the first page.
        drawForm(formFields[field].page, message);
        EditEnd end = editField(formFields[field]);
        if (end == EditEnd::esc) return false;
        field = nextField(field, end);
        // Moving between fields checks nothing. A message from an earlier Enter stays on the
        // screen until the next Enter.
        if (end != EditEnd::enter) continue;
        if (queryFromFields(locateFields, compiled, &field, &message)) return true;
    }
}

// The CSV name goes back to its default along with the search fields.
void resetLocateState() { locateFields = LocateFields{}; }

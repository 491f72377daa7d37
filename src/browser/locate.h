// Locate: every entry of the whole catalog that passes a search, on one
// screen that uses the terminal's whole size; the hits can be opened in the
// browser, sorted, annotated, replaced by duplicate groups and written out.
#pragma once
#include <string>
#include <vector>

#include "catalog/catalog_query.h"

// The fields of the search form as typed; the last search is kept for the
// next Locate.
struct LocateFields {
    std::string name;                    // wildcard pattern, or "/" and a regular expression
    std::string larger;                  // size more than, with K M G T
    std::string smaller;                 // size less than
    std::string after;                   // modified on or after, YYYY-MM-DD
    std::string before;                  // modified before
    std::string comment;                 // contained in the comment
    std::string volume;                  // volume pattern
    std::string csvFile = "LOCATE.CSV";  // where X wrote the list last
    // The media details page (F2):
    std::string type{};         // a kind (image, audio, video, document) or a MIME pattern
    std::string takenAfter{};   // taken on or after, YYYY-MM-DD or YYYY-MM-DDTHH:MM
    std::string takenBefore{};  // taken before
    std::string detail{};       // a text in any detail, or KEY=PATTERN for one
};
extern LocateFields locateFields;

// The hits shown. group holds each hit's duplicate group (from 1) when the
// list shows duplicates, and is empty otherwise.
struct LocateResult {
    std::vector<CatalogHit> hits;
    std::vector<int> group;
    BudgetCharge charge{};  // for the hits, as for a browser list
    bool duplicates = false;
    int groups = 0;  // of the duplicates; a sort drops group, not this
    // Found by content: the groups from this one on (1-based, 0 for none)
    // share only a sample checksum, and are probable copies.
    bool byContent = false;
    int firstProbable = 0;
    int longestName = 0, longestVolume = 0, longestPath = 0;
};

// The L key of the main menu and the browser. insideView: a View command is
// running, which removes erased entries itself when it ends.
void locateScreen(bool insideView);

// The query of the fields; false with the field at fault and a short reason.
bool queryFromFields(const LocateFields& fields, CompiledQuery* compiled, int* badField, std::string* reason);
// The search form; false when the user leaves Locate with Esc.
bool editLocateForm(CompiledQuery* compiled);

// Takes the hits into the result, charged to the budget; false (and the
// hits dropped) when memory is short. The result gives the bytes back when
// it goes or takes other hits.
bool takeHits(LocateResult& result, std::vector<CatalogHit> hits);
// The result replaced by the duplicate groups of the whole catalog: by name
// and size, or by content (identical groups, then probable ones).
bool takeDuplicates(LocateResult& result, bool byContent = false);

// The columns of a result line for a screen width.
struct LocateColumns {
    int name = 0, volume = 0, path = 0;
};
constexpr int locateSizeWidth = 6, locateDateWidth = 10;
LocateColumns locateColumns(int width, const LocateResult& result);
// One line of the list: name, size, date, volume, path, width characters.
std::string locateLine(const CatalogHit& hit, const LocateColumns& columns, int width);
std::string locateHeading(const LocateColumns& columns, int width);

// The result screen until Esc (false) or F, back to the form (true).
bool runLocateResult(LocateResult& result, bool insideView);

// Back to empty fields (start-up and tests).
void resetLocateState();
// No Locate search running.
void resetLocateResult();

struct HelpText;
// What F1 shows on these screens.
extern const HelpText locateFormHelp;
extern const HelpText locateResultHelp;

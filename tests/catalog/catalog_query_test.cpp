/*
 * Exercises catalog searches end to end on small trees built in memory. A CatalogQuery is filled
 * in by hand or by the filter parsers, compileQuery turns it into a CompiledQuery or an error
 * text, and findEntries returns the hits in catalog order; these then go on to placing, ranking,
 * duplicate grouping or the export writers. The tree hangs from the global catalogRoot, which the
 * fixture rebuilds before each test, so tests may add volumes freely. Expected lists are compared
 * element by element, so a change of insertion or walking order fails them just as a wrong match
 * does. The larger tests work out the expected result a second, plainer way and compare.
 */
#include "harness.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "base/text.h"
#include "catalog/catalog_export.h"
#include "catalog/catalog_query.h"
#include "catalog/catalog_tree.h"

namespace {

// A double, like the sizes in the tree. Multiples such as 100 * mib = 104857600 are exact, so the
// tests may compare them with ==.
constexpr double mib = 1024.0 * 1024;

// Year since 1980 from bit 9 up, month in bits 5 to 8, day in bits 0 to 4, so later dates give
// larger numbers when read as unsigned. 1990-05-07 is 10 * 512 + 5 * 32 + 7 = 5287. From 2044 on
// the year part reaches 64 * 512 = 32768 and the int16_t turns negative; compare such values
// through uint16_t.
int16_t packed(int year, int month, int day) { return int16_t(((year - 1980) << 9) | (month << 5) | day); }

// The name is given with its colon, which the volume patterns match against and placeOf leaves
// off. The node's size field carries the free space, which is the size an export prints in the
// volume's record.
CatalogNode* addVolume(std::string_view name, double free = 0) {
    CatalogNode* volume = newNode(name);
    volume->attr = attrVolume | attrDirectory;
    volume->size = free;
    insertChild(volume, catalogRoot);
    return volume;
}

// A holder stands for one directory or archive and has no name of its own: its location is its
// comment, volume name plus path, as in "WORK:\DOCS". An empty path gives the root. Holders added
// later come earlier in catalog order.
CatalogNode* addHolder(CatalogNode* volume, std::string_view path) {
    CatalogNode* holder = newNode();
    setComment(holder, volume->name + std::string(path));
    insertChild(holder, volume);
    return holder;
}

// Pass size -1 for a directory, which has no size, and date 0 for no date. Archive members are
// added with attr 0. Entries of one holder come out sorted by name, capitals before small letters,
// whatever the order of these calls.
CatalogNode* addEntry(CatalogNode* holder, std::string_view name, double size, int16_t date,
                      uint8_t attr = attrArchive) {
    CatalogNode* entry = newNode(name);
    entry->size = size;
    entry->date = date;
    entry->attr = attr;
    insertChild(entry, holder);
    return entry;
}

// WORK: holds a root with files around 100 MiB, a subdirectory DOCS and an
// archive TOOLS.ARC; HOME: a copy of one file.
class CatalogQueryTest : public ProgramTest {
protected:
    // Handles into the tree that SetUp builds. A test that calls newCatalog() again starts another
    // tree and must not use them.
    CatalogNode *work, *home, *exact, *above, *readme, *member, *docsEntry;
    void SetUp() override {
        ProgramTest::SetUp();
        newCatalog();
        work = addVolume("WORK:", 123904);
        CatalogNode* root = addHolder(work, "");
        CatalogNode* docs = addHolder(work, "\\DOCS");
        CatalogNode* tools = addHolder(work, "\\TOOLS.ARC");
        // This size sits exactly on the 100 MiB limit and the next entry one byte above it, so a
        // filter using >= instead of > would be noticed. Their dates, 1 March and the leap day
        // before it, do the same for the date limits.
        exact = addEntry(root, "exact.bin", 100 * mib, packed(2024, 3, 1));
        above = addEntry(root, "ABOVE.BIN", 100 * mib + 1, packed(2024, 2, 29));
        // A subdirectory is present twice: as this entry in the root and as the holder "\DOCS"
        // that carries its files.
        docsEntry = addEntry(root, "DOCS", -1, packed(2020, 1, 1), attrDirectory);
        // The same pairing for an archive, but here the entry is a file with a size. That is what
        // makes the holder "\TOOLS.ARC" an archive and its entries members.
        addEntry(root, "TOOLS.ARC", 5000, packed(1990, 5, 7));
        readme = addEntry(docs, "readme.doc", 1536, packed(1990, 5, 7));
        setComment(readme, "First Version of the manual");
        // Size and date equal those of readme.doc but the name differs, so the two must not be
        // paired as duplicates.
        member = addEntry(tools, "X.EXE", 1536, packed(1990, 5, 7), 0);
        home = addVolume("HOME:");
        // Same name and size as the copy on WORK: but another date: a duplicate when dates are
        // ignored, none when they count.
        addEntry(addHolder(home, ""), "readme.doc", 1536, packed(1991, 1, 1));
    }

    // Gives volume name plus stored name, without the directory, in catalog order: volumes by
    // name, then holders with the latest added first, then entries by name. Hence HOME: precedes
    // WORK:, and X.EXE from the holder added last precedes the files of the root.
    std::vector<std::string> namesFound(const CatalogQuery& query) {
        CompiledQuery compiled;
        std::string error;
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and so
        // cannot stand in a function that returns one.
        EXPECT_TRUE(compileQuery(query, &compiled, &error)) << error;
        std::vector<std::string> names;
        for (const CatalogHit& hit : findEntries(compiled)) names.push_back(hitVolume(hit)->name + hit.entry->name);
        return names;
    }
};

using Names = std::vector<std::string>;

TEST_F(CatalogQueryTest, SizeFiltersAreStrictAndSkipSubdirectories) {
    CatalogQuery larger;
    // The parser reports the sign as a flag, true for "+", so for this filter the flag can go
    // straight into hasLargerThan.
    ASSERT_TRUE(parseSizeFilter("+100M", &larger.hasLargerThan, &larger.largerThan));
    EXPECT_EQ(namesFound(larger), (Names{"WORK:ABOVE.BIN"}));  // exactly 100 MiB is not more
    CatalogQuery smaller;
    // Starts as the wrong answer, so the check below passes only if the parser wrote the flag.
    bool isLarger = true;
    ASSERT_TRUE(parseSizeFilter("-100M", &isLarger, &smaller.smallerThan));
    EXPECT_FALSE(isLarger);
    // Has to be set by hand: for "-" the parsed flag is false and cannot serve as the switch for
    // this filter.
    smaller.hasSmallerThan = true;
    // DOCS (a subdirectory, size -1) has no size to compare.
    EXPECT_EQ(namesFound(smaller), (Names{"HOME:readme.doc", "WORK:X.EXE", "WORK:readme.doc", "WORK:TOOLS.ARC"}));
}

// A sign is required, then whole digits, then at most one unit letter, K, M, G or T in either
// case, each 1024 times the one before. "-1t" is thus 1024 * 1024 MiB. In the rejected rows the
// last two columns are fillers that nothing compares.
TEST_F(CatalogQueryTest, SizeFilterSyntax) {
    struct Case {
        const char* text;
        bool ok, larger;
        double bytes;
    } cases[] = {
        {"+100M", true, true, 100 * mib},
        {"-1K", true, false, 1024},
        {"+0", true, true, 0},
        {"+2G", true, true, 2048 * mib},
        {"-1t", true, false, 1024 * 1024 * mib},
        {"100M", false, false, 0},
        {"+", false, false, 0},
        {"+M", false, false, 0},
        {"+1.5M", false, false, 0},
        {"+10X", false, false, 0},
        {"+-1", false, false, 0},
    };
    for (const Case& c : cases) {
        // Both outputs start with values the row does not expect, so an output the parser left
        // untouched shows up as a failure.
        bool larger = !c.larger;
        double bytes = -1;
        EXPECT_EQ(parseSizeFilter(c.text, &larger, &bytes), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(larger, c.larger) << c.text;
        EXPECT_EQ(bytes, c.bytes) << c.text;
    }
}

// dateFrom includes its day and dateBefore excludes it, so the same date in both splits the
// catalog without overlap or gap: 2 newer and 5 older make up the 7 entries of the fixture.
// Directories take part here, unlike in the size filters, since DOCS has a date.
TEST_F(CatalogQueryTest, DateFiltersTakeTheDayItselfAsNewer) {
    CatalogQuery newer;
    ASSERT_TRUE(parseDateFilter("2024-02-29", &newer.dateFrom));
    EXPECT_EQ(namesFound(newer), (Names{"WORK:ABOVE.BIN", "WORK:exact.bin"}));
    CatalogQuery older;
    ASSERT_TRUE(parseDateFilter("2024-02-29", &older.dateBefore));
    EXPECT_EQ(namesFound(older),
              (Names{"HOME:readme.doc", "WORK:X.EXE", "WORK:readme.doc", "WORK:DOCS", "WORK:TOOLS.ARC"}));
    // Both together: one day.
    older.dateFrom = newer.dateFrom;
    // The upper limit is the following day because dateBefore is exclusive. exact.bin, dated 1
    // March, drops out and the leap day alone is left.
    ASSERT_TRUE(parseDateFilter("2024-03-01", &older.dateBefore));
    EXPECT_EQ(namesFound(older), (Names{"WORK:ABOVE.BIN"}));
}

// The form is strict, four, two and two digits with hyphens, and the day must exist in that month.
// Years outside 1980 to 2107, which the packed form cannot hold, are accepted and clamped to a
// value below or above all packed dates.
TEST_F(CatalogQueryTest, DateFilterSyntaxAndRange) {
    // Wider than a packed date, because the upper clamp value 65536 does not fit in 16 bits.
    int32_t value = 7;
    // 2100 is no leap year (divisible by 100), 2000 is one (by 400).
    for (const char* bad :
         {"2023-02-29", "2100-02-29", "2024-13-01", "2024-00-10", "2024-1-01", "24-01-01", "2024/01/01", ""})
        EXPECT_FALSE(parseDateFilter(bad, &value)) << bad;
    ASSERT_TRUE(parseDateFilter("2000-02-29", &value));
    EXPECT_EQ(value, packed(2000, 2, 29));
    // Inside the first and the last year the day is kept, not clamped.
    ASSERT_TRUE(parseDateFilter("1980-06-15", &value));
    EXPECT_EQ(value, packed(1980, 6, 15));
    ASSERT_TRUE(parseDateFilter("2107-05-01", &value));
    // packed() returns 127 * 512 + 5 * 32 + 1 = 65185 as an int16_t, which is -351. The cast
    // brings back the unsigned value that the filter uses.
    EXPECT_EQ(value, uint16_t(packed(2107, 5, 1)));
    ASSERT_TRUE(parseDateFilter("1970-01-01", &value));
    EXPECT_EQ(value, 0);  // before every date a catalog holds
    ASSERT_TRUE(parseDateFilter("2200-01-01", &value));
    // One more than the largest 16-bit number, so as a dateFrom it lets no entry through and as a
    // dateBefore it lets all of them through.
    EXPECT_EQ(value, 65536);  // after every one
    ASSERT_TRUE(parseDateFilter("1990-05-07", &value));
    EXPECT_EQ(value, 5287);
    EXPECT_EQ(isoDate(5287), "1990-05-07");
    EXPECT_EQ(isoDate(0), "");                                        // no date
    EXPECT_EQ(isoDate(int16_t(packed(2107, 12, 31))), "2107-12-31");  // the sign bit set
}

// A pattern without wildcards matches as a prefix, one with wildcards against the whole name.
// Names are folded before matching, so patterns in capitals find readme.doc and exact.bin, while
// the hit still shows the stored spelling.
TEST_F(CatalogQueryTest, NamePatternIsTheFindRuleOnTheUpperCasedName) {
    CatalogQuery query;
    query.namePattern = "README";  // prefix rule, case folded
    EXPECT_EQ(namesFound(query), (Names{"HOME:readme.doc", "WORK:readme.doc"}));
    query.namePattern = "*.BIN";
    EXPECT_EQ(namesFound(query), (Names{"WORK:ABOVE.BIN", "WORK:exact.bin"}));
    query.namePattern = "*.*";  // no dot, no match
    Names all = namesFound(query);
    // Looks for the one name without a dot and leaves the rest of the list unchecked.
    EXPECT_EQ(std::count(all.begin(), all.end(), "WORK:DOCS"), 0);
}

// In contrast to the name pattern, the expression may match anywhere in the name and sees its
// stored case, so anchors and (?i) have to be written out. "BIN" finds ABOVE.BIN but not
// exact.bin.
TEST_F(CatalogQueryTest, RegexSearchesTheStoredName) {
    CatalogQuery query;
    query.regex = "^read.*\\.doc$";
    EXPECT_EQ(namesFound(query), (Names{"HOME:readme.doc", "WORK:readme.doc"}));
    query.regex = "(?i)^exact";
    EXPECT_EQ(namesFound(query), (Names{"WORK:exact.bin"}));
    query.regex = "BIN";  // case counts
    EXPECT_EQ(namesFound(query), (Names{"WORK:ABOVE.BIN"}));
    query.regex = "(unclosed";
    CompiledQuery compiled;
    std::string error;
    EXPECT_FALSE(compileQuery(query, &compiled, &error));
    // The message has to say where in the expression the error lies, so that a user can find it.
    EXPECT_NE(error.find("offset"), std::string::npos);
}

// Catastrophic backtracking is cut off per name and counted, so the search
// ends and the caller can say that some names went undecided.
TEST_F(CatalogQueryTest, RegexBacktrackingIsBoundedAndCounted) {
    // Any holder will do, as the expression looks at names alone.
    CatalogNode* holder = work->firstChild;
    // Names of 40, 41 and 42 a's with a final "!" that rules out a match. Each way of splitting
    // the a's between the two nested repeats would be tried, which doubles the work with each
    // further letter.
    for (int i = 0; i < 3; ++i) addEntry(holder, std::string(size_t(40 + i), 'a') + "!", 1, packed(2020, 1, 1));
    addEntry(holder, "aaaa", 1, packed(2020, 1, 1));
    CatalogQuery query;
    query.regex = "^(a+)+$";
    CompiledQuery compiled;
    std::string error;
    ASSERT_TRUE(compileQuery(query, &compiled, &error)) << error;
    std::vector<CatalogHit> hits = findEntries(compiled);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].entry->name, "aaaa");
    // Read this after the search, since the count builds up while names are matched. An undecided
    // name is not among the hits, so the count is the one sign that the list may be incomplete.
    EXPECT_EQ(undecidedNames(compiled), 3);
    query.regex = "^read";
    ASSERT_TRUE(compileQuery(query, &compiled, &error));
    findEntries(compiled);
    // The same CompiledQuery is compiled anew, and the 3 from the search before must not carry
    // over.
    EXPECT_EQ(undecidedNames(compiled), 0);
}

// The limit lies between 100,000 and 10 million steps: ^(a+)+$ takes about
// 2^n steps on n a's and a "!" (n = 15: some 65,000; n = 19: about a million).
TEST_F(CatalogQueryTest, RegexMatchLimitLiesBetweenTheCheapAndTheCostlyName) {
    CatalogNode* holder = work->firstChild;
    addEntry(holder, std::string(15, 'a') + "!", 1, packed(2020, 1, 1));
    addEntry(holder, std::string(19, 'a') + "!", 1, packed(2020, 1, 1));
    CatalogQuery query;
    query.regex = "^(a+)+$";
    CompiledQuery compiled;
    std::string error;
    ASSERT_TRUE(compileQuery(query, &compiled, &error)) << error;
    // Neither name is a hit, but for different reasons: the short one was tried to the end and
    // does not match, the long one was given up. The count below tells them apart.
    EXPECT_TRUE(findEntries(compiled).empty());
    EXPECT_EQ(undecidedNames(compiled), 1);  // the 19 a's alone
}

// A member stored with its path is matched and paired by its own name, as
// the masks take it; a file whose name holds a backslash keeps its whole name.
TEST_F(CatalogQueryTest, PatternsAndDuplicatesSeeAMembersOwnName) {
    // The holder of TOOLS.ARC; what is added here is a member, whose own name starts after the
    // last backslash. The same kind of name added to the root belongs to a plain file and stays
    // whole.
    CatalogNode* tools = member->parent;
    CatalogNode* root = exact->parent;
    addEntry(tools, "pics\\IMG_0002.JPG", 2 * mib, packed(2020, 1, 1), 0);
    addEntry(root, "IMG_0002.JPG", 2 * mib, packed(2021, 1, 1));
    // Must not be found by "IMG" or "^IMG_": outside an archive the name searched begins with
    // "old".
    addEntry(root, "old\\IMG_0003.JPG", 2 * mib, packed(2021, 1, 1));
    CatalogQuery query;
    query.namePattern = "IMG";
    ASSERT_TRUE(parseSizeFilter("+1M", &query.hasLargerThan, &query.largerThan));
    Names both{"WORK:pics\\IMG_0002.JPG", "WORK:IMG_0002.JPG"};
    EXPECT_EQ(namesFound(query), both);
    query.namePattern = "IMG_000?.JPG";
    EXPECT_EQ(namesFound(query), both);
    query.namePattern.clear();
    query.regex = "^IMG_";
    EXPECT_EQ(namesFound(query), both);
    query.regex = "^pics";  // the path is not part of the name searched
    EXPECT_EQ(namesFound(query), Names{});
    CompiledQuery all;
    std::string error;
    // An empty query sets no filter, so the search returns the whole catalog, directories and
    // members included.
    ASSERT_TRUE(compileQuery({}, &all, &error));
    std::vector<DuplicateGroup> groups = findDuplicates(findEntries(all), false);
    ASSERT_FALSE(groups.empty());
    // The pair of pictures leads with a total of 4 MiB, ahead of the two copies of readme.doc with
    // 2 * 1536 = 3072 bytes.
    EXPECT_EQ(groups[0].size, 2 * mib);
    ASSERT_EQ(groups[0].members.size(), 2u);
    EXPECT_EQ(groups[0].members[0].entry->name, "pics\\IMG_0002.JPG");
    EXPECT_EQ(groups[0].members[1].entry->name, "IMG_0002.JPG");
    ExportSink sink;
    // The group's record shows the shared own name, although the first member is stored as
    // pics\IMG_0002.JPG.
    writeDuplicates(ExportFormat::jsonl, {groups[0]}, sink);
    EXPECT_EQ(sink.text.rfind("{\"name\":\"IMG_0002.JPG\",\"size\":", 0), 0u) << sink.text;
}

// The comment filter finds its text anywhere in the comment, whatever the case, and entries
// without a comment drop out. Filters that are set together must all hold, as the last query
// shows: WORK: and README leave one of the two copies.
TEST_F(CatalogQueryTest, CommentAndVolumeFilters) {
    CatalogQuery query;
    query.commentText = "VERSION OF";
    EXPECT_EQ(namesFound(query), (Names{"WORK:readme.doc"}));
    // Clears the comment filter, which would otherwise stay in force next to the volume filter.
    query = {};
    query.volumePattern = "HOME:";
    EXPECT_EQ(namesFound(query), (Names{"HOME:readme.doc"}));
    // The wildcard prefix rule: "HO" is the beginning of HOME:.
    query.volumePattern = "HO";
    EXPECT_EQ(namesFound(query), (Names{"HOME:readme.doc"}));
    query.volumePattern = "WORK:";
    query.namePattern = "README";
    EXPECT_EQ(namesFound(query), (Names{"WORK:readme.doc"}));
}

// Names, comments and volume names of any script, written composed or
// decomposed, as the screens and --find take them (a-z typed in capitals).
TEST_F(CatalogQueryTest, EveryFilterFoldsCaseAndAccentsByUnicodeRules) {
    CatalogNode* stick = addVolume("ÉTÉ:");
    CatalogNode* root = addHolder(stick, "");
    addEntry(root, "ünïcødé.txt", 10, packed(2024, 1, 1));
    // The accent is a separate combining character after the "e". The pattern below is typed with
    // the finished letter, so the two agree only once both are brought to one form, not byte by
    // byte.
    CatalogNode* photo = addEntry(root, "Cafe\u0301.jpg", 10, packed(2024, 1, 1));
    setComment(photo, "Photos d'e\u0301te\u0301 à Paris");
    CatalogQuery query;
    query.namePattern = "ÜNÏ";
    EXPECT_EQ(namesFound(query), (Names{"ÉTÉ:ünïcødé.txt"}));
    query.namePattern = "CAFÉ.JPG";
    EXPECT_EQ(namesFound(query), (Names{"ÉTÉ:Cafe\u0301.jpg"}));
    query = {};
    query.commentText = "D'ÉTÉ";
    EXPECT_EQ(namesFound(query), (Names{"ÉTÉ:Cafe\u0301.jpg"}));
    query = {};
    // The reverse case: the pattern is in small letters with separate accents, the volume name in
    // capitals.
    query.volumePattern = "e\u0301te\u0301:";
    query.namePattern = "*.TXT";
    EXPECT_EQ(namesFound(query), (Names{"ÉTÉ:ünïcødé.txt"}));
}

// placeOf splits a holder's location into volume without its colon, directory and archive. For
// X.EXE the directory is "\", where the archive lies, and TOOLS.ARC is given apart. The entries
// DOCS and TOOLS.ARC themselves belong to the root that lists them.
TEST_F(CatalogQueryTest, HitsKnowTheirDirectoryAndArchive) {
    CompiledQuery compiled;
    std::string error;
    ASSERT_TRUE(compileQuery({}, &compiled, &error));
    std::vector<std::string> places;
    for (const CatalogHit& hit : findEntries(compiled)) {
        HitPlace p = placeOf(hit);
        places.push_back(std::string(p.volume) + "|" + std::string(p.directory) + "|" + std::string(p.archive) + "|" +
                         hit.entry->name);
    }
    EXPECT_EQ(places, (Names{"HOME|\\||readme.doc", "WORK|\\|TOOLS.ARC|X.EXE", "WORK|\\DOCS||readme.doc",
                             "WORK|\\||ABOVE.BIN", "WORK|\\||DOCS", "WORK|\\||TOOLS.ARC", "WORK|\\||exact.bin"}));
}

TEST_F(CatalogQueryTest, ArchiveIsTheFileEntryNotTheName) {
    // A directory named like an archive is a directory; an archive in a
    // subdirectory of a volume whose name holds a backslash is found.
    CatalogNode* pathVolume = addVolume("C:\\UTIL:");
    // The volume's own name holds a backslash, so the path in a holder's comment begins after the
    // volume name and not at the first backslash.
    CatalogNode* root = addHolder(pathVolume, "");
    addEntry(root, "OLD.ARC", -1, packed(1990, 1, 1), attrDirectory);
    addEntry(root, "SUB", -1, packed(1990, 1, 1), attrDirectory);
    CatalogNode* sub = addHolder(pathVolume, "\\SUB");
    addEntry(sub, "IN.ARC", 10, packed(1990, 1, 1));
    // Both holders have names ending in .ARC. What differs is the entry in the directory above:
    // OLD.ARC is listed as a directory, IN.ARC as a file.
    CatalogNode* old = addHolder(pathVolume, "\\OLD.ARC");
    CatalogNode* in = addHolder(pathVolume, "\\SUB\\IN.ARC");
    addEntry(old, "A", 1, packed(1990, 1, 1));
    addEntry(in, "B", 1, packed(1990, 1, 1), 0);
    ArchiveIndex index;
    // The index has to be filled from the volume before isArchiveNode can be asked about its
    // holders.
    indexArchives(pathVolume, &index);
    EXPECT_FALSE(isArchiveNode(index, old));
    EXPECT_TRUE(isArchiveNode(index, in));
    EXPECT_FALSE(isArchiveNode(index, sub));
    EXPECT_FALSE(isArchiveNode(index, root));
    VolumeSummary summary = summarizeVolume(pathVolume);
    EXPECT_EQ(summary.files, 2);  // IN.ARC and A
    EXPECT_EQ(summary.directories, 2);
    EXPECT_EQ(summary.members, 1);
    // IN.ARC with 10 bytes and A with 1. The member B is left out, as its bytes are already inside
    // the archive, and the -1 of the two directories is not added.
    EXPECT_EQ(summary.bytes, 11);
}

TEST_F(CatalogQueryTest, DuplicatesBiggestTotalFirstAcrossVolumes) {
    CatalogNode* third = addVolume("THIRD:");
    CatalogNode* root = addHolder(third, "");
    // Agrees with the copy on WORK: in date as well, while the one on HOME: is from 1991. That
    // gives three copies without the date and two with it.
    addEntry(root, "readme.doc", 1536, packed(1990, 5, 7));
    addEntry(root, "exact.bin", 100 * mib, packed(2000, 1, 1));
    addEntry(root, "DOCS", -1, packed(2020, 1, 1), attrDirectory);  // directories never count
    CompiledQuery all;
    std::string error;
    ASSERT_TRUE(compileQuery({}, &all, &error));
    std::vector<DuplicateGroup> groups = findDuplicates(findEntries(all), false);
    // exact.bin with 2 * 100 MiB comes before readme.doc with 3 * 1536 = 4608 bytes: the order
    // follows the total, not the number of copies.
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].members[0].entry->name, "exact.bin");
    EXPECT_EQ(groups[0].total, 200 * mib);
    ASSERT_EQ(groups[1].members.size(), 3u);  // in catalog order
    EXPECT_EQ(hitVolume(groups[1].members[0])->name, "HOME:");
    EXPECT_EQ(hitVolume(groups[1].members[1])->name, "THIRD:");
    EXPECT_EQ(hitVolume(groups[1].members[2])->name, "WORK:");
    // With the date, only WORK: and THIRD: still agree on readme.doc.
    groups = findDuplicates(findEntries(all), true);
    // The exact.bin group is gone too, since its copies are dated 2024 and 2000.
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].members.size(), 2u);
}

// Names compare by character code, so X.EXE precedes exact.bin. In the path order the name follows
// the location: root entries continue "WORK:" directly, those of a subdirectory with a backslash.
// As the backslash sorts after the capitals and before the small letters, readme.doc in \DOCS
// lands behind TOOLS.ARC but ahead of exact.bin.
TEST_F(CatalogQueryTest, RankingByEachField) {
    CompiledQuery all;
    std::string error;
    ASSERT_TRUE(compileQuery({}, &all, &error));
    auto ranked = [&](char field, char order) {
        // Searches again on each call, because rankHits reorders the list in place and ties must
        // start from catalog order.
        std::vector<CatalogHit> hits = findEntries(all);
        rankHits(hits, field, order);
        Names names;
        for (const CatalogHit& hit : hits) names.push_back(hitVolume(hit)->name + hit.entry->name);
        return names;
    };
    EXPECT_EQ(ranked('S', 'D')[0], "WORK:ABOVE.BIN");
    // Ranking takes the stored -1 as it is, where the size filters pass directories over.
    EXPECT_EQ(ranked('S', 'A')[0], "WORK:DOCS");  // -1
    // Equal names keep catalog order.
    EXPECT_EQ(ranked('F', 'A'), (Names{"WORK:ABOVE.BIN", "WORK:DOCS", "WORK:TOOLS.ARC", "WORK:X.EXE", "WORK:exact.bin",
                                       "HOME:readme.doc", "WORK:readme.doc"}));
    EXPECT_EQ(ranked('D', 'D')[0], "WORK:exact.bin");
    // Volume first, then the browser's path key: location text and name.
    EXPECT_EQ(ranked('V', 'A'), (Names{"HOME:readme.doc", "WORK:ABOVE.BIN", "WORK:DOCS", "WORK:TOOLS.ARC",
                                       "WORK:readme.doc", "WORK:X.EXE", "WORK:exact.bin"}));
}

TEST_F(CatalogQueryTest, WritersQuoteEscapeAndReplace) {
    // Comma, quotes and an escape character in one name, and a line end in the comment, so that
    // the formats have to treat the same text differently.
    CatalogNode* odd = addEntry(addHolder(addVolume("ODD:"), ""), "a,\"b\"\x1B[31m.txt", 7, packed(2001, 2, 3));
    setComment(odd, "line\r\nnext é");
    CatalogQuery query;
    query.volumePattern = "ODD:";
    CompiledQuery compiled;
    std::string error;
    ASSERT_TRUE(compileQuery(query, &compiled, &error));
    auto written = [&](ExportFormat format) {
        // A sink collects the text written to it, so each format gets a fresh one.
        ExportSink sink;
        exportCatalog(format, compiled, sink);
        return sink.text;
    };
    // CSV doubles the quotes and keeps the control character and the line end as they are, inside
    // a quoted field.
    EXPECT_EQ(written(ExportFormat::csv),
              "kind,volume,directory,archive,name,size,date,comment\r\n"
              "volume,ODD,,,,0,,\r\n"
              "file,ODD,\\,,\"a,\"\"b\"\"\x1B[31m.txt\",7,2001-02-03,\"line\r\nnext é\"\r\n");
    EXPECT_EQ(written(ExportFormat::jsonl),
              "{\"kind\":\"volume\",\"volume\":\"ODD\",\"directory\":\"\",\"archive\":\"\",\"name\":\"\",\"size\":0,"
              "\"date\":null,\"comment\":null}\n"
              "{\"kind\":\"file\",\"volume\":\"ODD\",\"directory\":\"\\\\\",\"archive\":\"\",\"name\":"
              "\"a,\\\"b\\\"\\u001b[31m.txt\",\"size\":7,\"date\":\"2001-02-03\",\"comment\":\"line\\u000d\\u000anext "
              "é\"}\n");
    // The plain text form has one line per entry and tabs between columns, so control characters
    // become "?", one for each: CR LF gives two. It has no line for the volume itself.
    EXPECT_EQ(written(ExportFormat::text), "ODD\t\\\ta,\"b\"?[31m.txt\t7\t2001-02-03\tline??next é\n");
    EXPECT_EQ(written(ExportFormat::json).substr(0, 2), "[\n");
    ExportSink empty;
    query.volumePattern = "NONE:";
    ASSERT_TRUE(compileQuery(query, &compiled, &error));
    exportCatalog(ExportFormat::json, compiled, empty);
    // With no volume matched the output is still a complete JSON array, not an empty text.
    EXPECT_EQ(empty.text, "[]\n");
}

// Every kind of text, as name and comment, written as JSON and CSV have it:
// against plain encoders written from the rules (JSON escapes quote,
// backslash and controls; CSV quotes a field with a comma, quote or line end,
// an apostrophe before one a spreadsheet would run; invalid UTF-8 read as
// a legacy line). Long texts and big numbers too.
TEST_F(CatalogQueryTest, WritersGiveEveryTextAsTheFormatHasIt) {
    auto valid = [](std::string_view text) { return isValidUtf8(text) ? std::string(text) : decodeFileLine(text); };
    auto json = [&](std::string_view raw) {
        std::string out = "\"";
        // The cast below matters: where char is signed, the bytes of a letter such as é are
        // negative and would count as control characters. As it is, they are copied unchanged, and
        // so is 0x7F.
        for (char c : valid(raw)) {
            if (c == '"' || c == '\\') {
                out += '\\';
                out += c;
            } else if (static_cast<unsigned char>(c) < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(c));
                out += escape;
            } else {
                out += c;
            }
        }
        return out + '"';
    };
    auto csv = [&](std::string_view raw) {
        std::string text = valid(raw);
        // Looks at the first character alone: "+1" becomes "'+1" inside quotes, while a tab
        // further on, as in "tab\there", calls for neither apostrophe nor quotes.
        bool formula = !text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos;
        if (!formula && text.find_first_of(",\"\r\n") == std::string::npos) return text;
        std::string out = formula ? "\"'" : "\"";
        for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
        return out + '"';
    };
    const std::string texts[] = {"plain.txt",
                                 "a\\b\\c",
                                 "say \"hi\"",
                                 "tab\there",
                                 "ctl\x01\x1f",
                                 "\x7f del",
                                 "\xC3\xA9 \xC3\xBC \xE6\x97\xA5\xE6\x9C\xAC",
                                 "bad \xFF\xFE latin",
                                 "=cmd|' /C calc'!A0",
                                 "+1",
                                 "-2",
                                 "@x",
                                 "\tlead",
                                 "\rcr",
                                 "a,b",
                                 "line\nnext",
                                 "q\"uote,comma",
                                 std::string(9000, '"') + "\\" + std::string(9000, '\\')};
    for (size_t i = 0; i < std::size(texts); ++i) {
        std::string label = "T" + std::to_string(i);
        CatalogNode* entry = addEntry(addHolder(addVolume(label + ":"), ""), texts[i], 7, packed(2001, 2, 3));
        setComment(entry, texts[i]);
        CatalogQuery query;
        // The colon is needed: patterns match as prefixes, and "T1" would also select T10: to
        // T17:. With it, each export holds one volume record and one file record.
        query.volumePattern = label + ":";
        CompiledQuery compiled;
        std::string error;
        ASSERT_TRUE(compileQuery(query, &compiled, &error));
        ExportSink csvSink, jsonSink;
        exportCatalog(ExportFormat::csv, compiled, csvSink);
        exportCatalog(ExportFormat::jsonl, compiled, jsonSink);
        EXPECT_EQ(csvSink.text, "kind,volume,directory,archive,name,size,date,comment\r\nvolume," + label +
                                    ",,,,0,,\r\nfile," + label + ",\\,," + csv(texts[i]) + ",7,2001-02-03," +
                                    csv(texts[i]) + "\r\n")
            << i;
        EXPECT_EQ(jsonSink.text, "{\"kind\":\"volume\",\"volume\":\"" + label +
                                     "\",\"directory\":\"\",\"archive\":\"\",\"name\":\"\",\"size\":0,\"date\":null,"
                                     "\"comment\":null}\n{\"kind\":\"file\",\"volume\":\"" +
                                     label + "\",\"directory\":\"\\\\\",\"archive\":\"\",\"name\":" + json(texts[i]) +
                                     ",\"size\":7,\"date\":\"2001-02-03\",\"comment\":" + json(texts[i]) + "}\n")
            << i;
    }
    // A member below a directory whose name needs escaping, a size beyond
    // 64-bit integers, a directory without a size and an entry without a date.
    CatalogNode* volume = addVolume("BIG:");
    CatalogNode* root = addHolder(volume, "");
    // Above the unsigned 64-bit limit of about 1.8e19, yet exact as a double, so all 21 digits can
    // be compared.
    addEntry(root, "huge", 1e20, packed(2001, 2, 3));
    // Size -1 and date 0 stand for "none" and come out as empty CSV fields and as null in JSON,
    // not as numbers.
    addEntry(root, "q\"d", -1, 0, attrDirectory);
    addEntry(addHolder(volume, "\\q\"d"), "A.ZIP", 9, packed(2001, 2, 3));
    // The location splits into directory \q"d and archive A.ZIP. The name is written with its
    // inner path, although patterns look at the own name m.txt alone.
    addEntry(addHolder(volume, "\\q\"d\\A.ZIP"), "in\\m.txt", 5, packed(2001, 2, 3), 0);
    CatalogQuery query;
    query.volumePattern = "BIG:";
    CompiledQuery compiled;
    std::string error;
    ASSERT_TRUE(compileQuery(query, &compiled, &error));
    ExportSink csvSink, jsonSink;
    exportCatalog(ExportFormat::csv, compiled, csvSink);
    exportCatalog(ExportFormat::jsonl, compiled, jsonSink);
    // Holders in the order they were put in front of the volume's.
    EXPECT_EQ(csvSink.text,
              "kind,volume,directory,archive,name,size,date,comment\r\nvolume,BIG,,,,0,,\r\n"
              "member,BIG,\"\\q\"\"d\",A.ZIP,in\\m.txt,5,2001-02-03,\r\n"
              "file,BIG,\"\\q\"\"d\",,A.ZIP,9,2001-02-03,\r\n"
              "file,BIG,\\,,huge,100000000000000000000,2001-02-03,\r\n"
              "directory,BIG,\\,,\"q\"\"d\",,,\r\n");
    // Skips the volume record and compares from the first member on.
    EXPECT_EQ(jsonSink.text.substr(jsonSink.text.find("{\"kind\":\"member\"")),
              "{\"kind\":\"member\",\"volume\":\"BIG\",\"directory\":\"\\\\q\\\"d\",\"archive\":\"A.ZIP\","
              "\"name\":\"in\\\\m.txt\",\"size\":5,\"date\":\"2001-02-03\",\"comment\":null}\n"
              "{\"kind\":\"file\",\"volume\":\"BIG\",\"directory\":\"\\\\q\\\"d\",\"archive\":\"\",\"name\":\"A.ZIP\","
              "\"size\":9,\"date\":\"2001-02-03\",\"comment\":null}\n"
              "{\"kind\":\"file\",\"volume\":\"BIG\",\"directory\":\"\\\\\",\"archive\":\"\",\"name\":\"huge\","
              "\"size\":100000000000000000000,\"date\":\"2001-02-03\",\"comment\":null}\n"
              "{\"kind\":\"directory\",\"volume\":\"BIG\",\"directory\":\"\\\\\",\"archive\":\"\",\"name\":\"q\\\"d\","
              "\"size\":null,\"date\":null,\"comment\":null}\n");
}

// A catalog of many directories and archives is searched in pieces side by
// side: the hits, members told apart, are those of one walk in catalog order.
TEST_F(CatalogQueryTest, ManyDirectoriesGiveTheHitsOfOneWalk) {
    for (int v = 0; v < 3; ++v) {
        CatalogNode* volume = addVolume("BIG" + std::to_string(v) + ":");
        CatalogNode* root = addHolder(volume, "");
        for (int d = 0; d < 900; ++d) {
            std::string dir = "D" + std::to_string(d) + (d % 7 == 0 ? ".ZIP" : "");
            // Every seventh is an archive: its file entry in the root, its members below.
            addEntry(root, dir, d % 7 == 0 ? 4096 : -1, packed(2001, 1, 1), d % 7 == 0 ? attrArchive : attrDirectory);
            CatalogNode* holder = addHolder(volume, "\\" + dir);
            // Between 0 and 3 entries, so a quarter of the holders are empty. With f below 4, d *
            // 4 + f gives each file of a volume its own number.
            for (int f = 0; f < d % 4; ++f)
                addEntry(holder, (f % 2 ? "sub\\F" : "F") + std::to_string(d * 4 + f) + ".TXT", double(d % 50 + f),
                         packed(2001 + f, 1, 1));
        }
    }
    CatalogQuery queries[4];
    // Finds "sub\F1..." inside the archives, where the own name counts, but not in the plain
    // directories. A piece of the search that lost track of which kind its holder is would differ
    // from the walk here.
    queries[1].namePattern = "F1*";
    queries[2].hasLargerThan = true;
    queries[2].largerThan = 30;
    queries[3].volumePattern = "BIG1:";
    queries[3].dateFrom = packed(2002, 1, 1);
    for (CatalogQuery& query : queries) {
        upperCaseInPlace(query.namePattern);
        CompiledQuery compiled;
        std::string error;
        ASSERT_TRUE(compileQuery(query, &compiled, &error)) << error;
        // Nodes are compared by address, so equal names in different volumes cannot stand in for
        // one another, and the flag checks that members were recognised.
        std::vector<std::pair<CatalogNode*, bool>> walked, found;
        walkCatalog(
            compiled, [](CatalogNode*) {},
            [&](const CatalogHit& hit) {
                walked.push_back({hit.entry, hit.inArchive});
            });
        for (const CatalogHit& hit : findEntries(compiled)) found.push_back({hit.entry, hit.inArchive});
        // Guards against two empty or tiny lists agreeing without proving anything.
        EXPECT_GT(walked.size(), 100u) << query.namePattern;
        EXPECT_EQ(found, walked) << query.namePattern;
    }
}

// Many entries with few names, sizes and dates, so that groups tie on their
// totals and names: the groups and their order are those of sorting by
// biggest total, then name, size and date, members in catalog order.
TEST_F(CatalogQueryTest, DuplicatesOfManyEntriesAsAPlainGroupingGivesThem) {
    newCatalog();
    // The seed is fixed, so a failure can be repeated. Compilers may order the draws within one
    // call differently; that does no harm, as the expected groups are worked out from the nodes
    // actually built.
    std::mt19937 random(21);
    // "A" and "a" are separate names for grouping, and the two long ones differ in the last letter
    // alone, so comparing a beginning is not enough.
    const char* names[] = {"A",           "a", "B.TXT", "LONGER NAME THAN A WORD.DOC", "LONGER NAME THAN A WORD.DOX",
                           "\xC3\xA9.jpg"};
    // Chosen to tie: four copies of size 1 and two of size 2 both total 4, and groups of size 0
    // total 0 however many copies they have.
    const double sizes[] = {0, 1, 2, 4, 1e15, 9007199254740993.0};
    for (int v = 0; v < 4; ++v) {
        CatalogNode* volume = addVolume("V" + std::to_string(v) + ":");
        for (int d = 0; d < 300; ++d) {
            CatalogNode* holder = addHolder(volume, "\\D" + std::to_string(d));
            // The number of entries is drawn once, at the start. Drawing it in the condition would
            // change the limit on each round.
            for (int f = random() % 4; f > 0; --f)
                addEntry(holder, names[random() % std::size(names)], sizes[random() % std::size(sizes)],
                         packed(2000 + int(random() % 2), 1, 1), random() % 9 ? attrArchive : attrDirectory);
        }
    }
    CompiledQuery all;
    std::string error;
    ASSERT_TRUE(compileQuery({}, &all, &error));
    std::vector<CatalogHit> hits = findEntries(all);
    for (bool byDate : {false, true}) {
        using Key = std::tuple<double, int, std::string>;  // size, date, name
        // Without dates the date part of the key is 0 throughout, so entries that differ in date
        // fall together. Members are appended in the order of the hits, which is catalog order.
        std::map<Key, std::vector<CatalogNode*>> plain;
        for (const CatalogHit& hit : hits)
            if (!(hit.entry->attr & attrDirectory))
                plain[{hit.entry->size, byDate ? int(uint16_t(hit.entry->date)) : 0, std::string(hit.entry->name)}]
                    .push_back(hit.entry);
        std::vector<std::pair<Key, std::vector<CatalogNode*>>> expected;
        for (auto& [key, members] : plain)
            if (members.size() > 1) expected.push_back({key, members});
        // The map hands the groups over by size, then date. The stable sort keeps that order where
        // total and name are equal, which supplies the last two sorting keys.
        std::stable_sort(expected.begin(), expected.end(), [](const auto& x, const auto& y) {
            double tx = std::get<0>(x.first) * double(x.second.size()),
                   ty = std::get<0>(y.first) * double(y.second.size());
            if (tx != ty) return tx > ty;
            return std::get<2>(x.first) < std::get<2>(y.first);
        });
        std::vector<DuplicateGroup> groups = findDuplicates(hits, byDate);
        ASSERT_EQ(groups.size(), expected.size()) << byDate;
        for (size_t g = 0; g < groups.size(); ++g) {
            std::vector<CatalogNode*> members;
            for (const CatalogHit& hit : groups[g].members) members.push_back(hit.entry);
            EXPECT_EQ(members, expected[g].second) << "group " << g << (byDate ? " by date" : "");
            EXPECT_EQ(groups[g].size, std::get<0>(expected[g].first));
            EXPECT_EQ(groups[g].total, groups[g].size * double(members.size()));
        }
    }
}

// Enough copies that their records are written in pieces on several
// threads, from nodes made in another order than the catalog's: every group
// still lists its own members, in catalog order, in each format.
TEST_F(CatalogQueryTest, DuplicatesWrittenInPiecesKeepEachGroupsMembers) {
    newCatalog();
    // 24,000 entries are spread over at most 300 names * 3 sizes * 2 dates = 1800 keys, about 13
    // copies each, so well over 1000 groups are to be expected.
    std::mt19937 random(5);
    for (int v = 0; v < 3; ++v) {
        CatalogNode* volume = addVolume("V" + std::to_string(v) + ":");
        for (int d = 0; d < 400; ++d) {
            CatalogNode* holder = addHolder(volume, "\\D" + std::to_string(d));
            for (int f = 0; f < 20; ++f) {
                CatalogNode* entry = addEntry(holder, "N" + std::to_string(random() % 300) + ".TXT",
                                              double(random() % 3 * 1000), packed(2001, 1, 1 + int(random() % 2)));
                if (random() % 4 == 0) setComment(entry, "c" + std::to_string(random() % 1000));
            }
        }
    }
    CompiledQuery all;
    std::string error;
    ASSERT_TRUE(compileQuery({}, &all, &error));
    std::vector<DuplicateGroup> groups = findDuplicates(findEntries(all), true);
    ASSERT_GT(groups.size(), 1000u);
    std::string text, csv = "group,volume,directory,archive,name,size,date,comment\r\n", paths;
    for (size_t g = 0; g < groups.size(); ++g) {
        const DuplicateGroup& group = groups[g];
        text += std::string(group.members[0].entry->name) + "\t" + std::to_string(int64_t(group.size)) + "\t" +
                std::to_string(group.members.size()) + "\t" + std::to_string(int64_t(group.total)) + "\n";
        // In the paths format a blank line separates the groups, with none before the first.
        if (g > 0) paths += "\n";
        for (const CatalogHit& hit : group.members) {
            const CatalogNode* e = hit.entry;
            // Relies on volume names of two characters and a colon: from "V0:\D12" come "V0" and
            // "\D12".
            std::string volume = hitVolume(hit)->name.substr(0, 2),
                        directory = std::string(*hitHolder(hit)->comment).substr(3);
            std::string tail = std::string(e->name) + "\t" + std::to_string(int64_t(double(e->size))) + "\t" +
                               isoDate(e->date) + "\t" + (e->comment ? std::string(*e->comment) : "");
            text += "\t" + volume + "\t" + directory + "\t" + tail + "\n";
            std::string fields = tail;
            // Enough to turn the text columns into CSV, because no name, directory or comment made
            // here holds a tab, comma or quote.
            std::replace(fields.begin(), fields.end(), '\t', ',');
            csv += std::to_string(g + 1) + "," + volume + "," + directory + ",," + fields + "\r\n";
            // replace() changes directory itself, "\D12" to "/D12", so this has to come after the
            // text and CSV lines that need the backslash.
            paths += volume + directory.replace(0, 1, "/") + "/" + std::string(e->name) + "\n";
        }
    }
    for (auto [format, expected] :
         {std::pair{ExportFormat::text, &text}, {ExportFormat::csv, &csv}, {ExportFormat::paths, &paths}}) {
        ExportSink sink;
        writeDuplicates(format, groups, sink);
        EXPECT_EQ(sink.text, *expected) << int(format);
    }
}

}  // namespace

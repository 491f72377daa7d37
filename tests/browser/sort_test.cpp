// The Sort dialog and the order sortList gives.
#include <algorithm>
#include <random>
#include <string_view>

#include "base/settings.h"
#include "browser/sort.h"
#include "browser_test_support.h"
#include "catalog/entry_ranks.h"

namespace {

// Holds sortList to one exact permutation, entries that compare equal included, by running it
// beside a plain gap sort built on sortsAfter and comparing the results. Since both sides rest on
// sortsAfter, the random lists show that the two agree, while the small hand-written cases fix
// what the comparison itself means. textRanks is checked separately against a byte-wise sort of
// the same texts. The last tests feed scripted keys to viewCatalog and read the screen; those that
// run it twice call resetBrowserState in between, because browser state outlives a run.
class SortTest : public BrowserTest {};

// The exchange sort exactly as described, step by step, with sortsAfter.
void literalShellSort(std::vector<CatalogNode*>& e, char field, char order) {
    int n = int(e.size());
    // Integer halving gives the gaps: n = 7 runs passes with 3 and then 1, while n = 0 or 1 starts
    // at gap 0 and does nothing.
    for (int gap = n / 2; gap > 0; gap /= 2) {
        for (int i = 1; i <= n - gap; ++i) {
            // Positions count from 1, hence the -1 in each index. Equal entries are not exchanged
            // here, but a wide gap can still carry one past its equal, so the result depends on
            // the starting order.
            if (!sortsAfter(e[size_t(i - 1)], e[size_t(i + gap - 1)], field, order)) continue;
            int j = i;
            do {
                std::swap(e[size_t(j - 1)], e[size_t(j + gap - 1)]);
                // Follows the moved entry back one gap at a time. The loop must test j >= 1 before
                // it indexes, or j - 1 would fall below the start of the vector.
                j -= gap;
            } while (j >= 1 && sortsAfter(e[size_t(j - 1)], e[size_t(j + gap - 1)], field, order));
        }
    }
}

TEST_F(SortTest, RankedSortGivesTheLiteralPermutationWithTies) {
    std::mt19937 random(1234);
    CatalogNode* root = addVolume("WORK");
    std::vector<CatalogNode*> dirs = {root, addDirectory(root, "WORK:\\A"), addDirectory(root, "WORK:\\AB"),
                                      addDirectory(root, "WORK:\\a")};
    const char* names[] = {"README",    "READ.ME", "B.BAT", "A",     "C.ARC", "D.BAT", "a.bat",  "X.TOOLONG",
                           "»DELETED«", "é.txt",   "C.TXT", "Z.TXT", "",      "READ",  "B.BATCH"};
    const double sizes[] = {-1, 0, 100, 100, 2048, 1e12};
    const int dates[] = {0, 0x14A7, 0x14A7, 0x8000, 0xFFFF, 0x2000};
    std::vector<CatalogNode*> pool;
    // 1100 entries drawn from 15 names repeat many of them, so that lists hold real ties whose
    // places matter.
    for (int k = 0; k < 1100; ++k) {
        CatalogNode* e = addEntry(dirs[random() % dirs.size()], names[random() % std::size(names)],
                                  sizes[random() % std::size(sizes)], dates[random() % std::size(dates)]);
        pool.push_back(e);
    }
    for (int n : {0, 1, 2, 3, 7, 16, 33, 64, 100, 256, 400, 1000, 1024, 1100}) {
        for (char field : {'F', 'E', 'P', 'D', 'S', 'X'}) {
            for (char order : {'A', 'D'}) {
                std::vector<CatalogNode*> start(pool.begin(), pool.begin() + n);
                std::shuffle(start.begin(), start.end(), random);
                EntryList list;
                // Both sorts need the same starting arrangement, since that decides where ties end
                // up.
                list.items = start;
                sortList(list, field, order);
                std::vector<CatalogNode*> expected = start;
                literalShellSort(expected, field, order);
                // Compares node pointers, not names, so two equal entries in swapped places count
                // as a failure.
                EXPECT_EQ(list.items, expected) << "n " << n << " field " << field << " order " << order;
            }
        }
    }
}

// Sizes that are no whole numbers, or whole numbers beyond those a double
// holds (2^53 + 1 compares equal to 2^53), sort as the numbers compare.
TEST_F(SortTest, SizesOfEveryKindGiveTheLiteralPermutation) {
    std::mt19937 random(8);
    CatalogNode* root = addVolume("WORK");
    const int64_t wholes[] = {-1, 0, 100, int64_t(1) << 53, (int64_t(1) << 53) + 1, INT64_MAX};
    const double odds[] = {0.5, 1e30, 100.25};
    std::vector<CatalogNode*> pool;
    // Nine sizes and two names make only 18 different combinations, so 700 entries leave long runs
    // of full ties.
    for (int k = 0; k < 700; ++k) {
        CatalogNode* e = addEntry(root, random() % 2 ? "A" : "B", 0, 0);
        if (random() % 4)
            e->size = wholes[random() % std::size(wholes)];
        else
            e->size = odds[random() % std::size(odds)];
        pool.push_back(e);
    }
    // Whole sizes below INT64_MAX, then all whole sizes, then every size.
    for (int kinds : {0, 1, 2}) {
        std::vector<CatalogNode*> start;
        // whole() is asked only once odd() has ruled out the other kind of size.
        for (CatalogNode* e : pool)
            if (kinds == 2 || (!e->size.odd() && (kinds == 1 || e->size.whole() < INT64_MAX))) start.push_back(e);
        std::shuffle(start.begin(), start.end(), random);
        for (char order : {'A', 'D'}) {
            EntryList list;
            list.items = start;
            sortList(list, 'S', order);
            std::vector<CatalogNode*> expected = start;
            literalShellSort(expected, 'S', order);
            EXPECT_EQ(list.items, expected) << "sizes " << kinds << " order " << order;
        }
    }
}

// Lists long enough that gaps pass a few thousand and the work is split
// over threads; names share long beginnings, so that they differ only far in.
TEST_F(SortTest, LongListsGiveTheLiteralPermutation) {
    std::mt19937 random(99);
    CatalogNode* root = addVolume("WORK");
    std::vector<CatalogNode*> dirs = {root, addDirectory(root, "WORK:\\LONG"), addDirectory(root, "WORK:\\LONG\\ER")};
    std::vector<CatalogNode*> pool;
    for (int k = 0; k < 9000; ++k) {
        // Puts 0, 8 or 16 N's before a number from 0 to 299, as in NNNNNNNN17.
        std::string name = std::string(random() % 3 * 8, 'N') + std::to_string(random() % 300);
        if (random() % 4 == 0) name += ".TXT";
        pool.push_back(addEntry(dirs[random() % dirs.size()], name, double(random() % 40), int(random() % 3)));
    }
    // These lengths start with gaps of 2500, 4096 and 4500.
    for (int n : {5000, 8193, 9000}) {
        for (char field : {'F', 'E', 'P', 'D', 'S'}) {
            std::vector<CatalogNode*> start(pool.begin(), pool.begin() + n);
            std::shuffle(start.begin(), start.end(), random);
            EntryList list;
            list.items = start;
            char order = field == 'S' ? 'D' : 'A';
            sortList(list, field, order);
            // list.items already has its own copy, so the reference may sort start in place.
            literalShellSort(start, field, order);
            EXPECT_EQ(list.items, start) << "n " << n << " field " << field;
        }
    }
}

// Enough texts that their keys are made and counted on threads; lengths
// around the eight-byte words, bytes above 127, shared beginnings.
TEST_F(SortTest, TextRanksOfManyTextsCompareAsTheTexts) {
    std::mt19937 random(17);
    const std::string stems[] = {"", "ABCDEFGH", "ABCDEFGHIJKLMNOP", "\xC3\xA9t\xC3\xA9",
                                 "\xFF\xFF\xFF\xFF\xFF\xFF\xFF"};
    std::vector<std::string> texts(140000);
    for (std::string& t : texts) {
        t = stems[random() % std::size(stems)];
        // Adds 0 to 10 bytes to a stem, two thirds of them A to C and the rest from 0x80 up. With
        // no bytes added the bare stem repeats thousands of times, which supplies equal texts.
        for (size_t k = random() % 11; k > 0; --k) t += char(random() % 3 ? 'A' + random() % 3 : 0x80 + random() % 128);
    }
    // The views point into texts, which must not change from here on.
    std::vector<std::string_view> views(texts.begin(), texts.end());
    std::vector<int32_t> rank = textRanks(views);
    std::vector<size_t> order(texts.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // string_view compares bytes as unsigned, so 0x80 and above come after the letters even where
    // char is signed.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return views[a] < views[b]; });
    for (size_t k = 1; k < order.size(); ++k) {
        size_t a = order[k - 1], b = order[k];
        // Ranks must be dense: equal texts share one and the next different text is exactly one
        // higher, so A, A, B gives 0, 0, 1. With the first rank fixed at 0 below, this settles
        // every rank.
        ASSERT_EQ(rank[b] - rank[a], views[a] == views[b] ? 0 : 1) << k;
    }
    EXPECT_EQ(rank[order[0]], 0);
}

TEST_F(SortTest, KeysOfTheFields) {
    CatalogNode* root = addVolume("WORK");
    CatalogNode* ab = addDirectory(root, "WORK:\\AB");
    CatalogNode* a = addDirectory(root, "WORK:\\A");
    EXPECT_EQ(extensionOf("READ.ME"), ".ME");
    EXPECT_EQ(extensionOf("MAKEFILE"), "");
    // The extension runs from the first dot, not the last, and stops after four characters, dot
    // included.
    EXPECT_EQ(extensionOf("A.TOOLONG.X"), ".TOO");
    // The limit counts characters, not bytes: the result here is seven bytes of UTF-8.
    EXPECT_EQ(extensionOf("A.éèà»"), ".éèà");
    CatalogNode* c = addEntry(ab, "C.TXT");
    CatalogNode* z = addEntry(a, "Z.TXT");
    CatalogNode* top = addEntry(root, "README.DOC");
    EXPECT_EQ(pathKeyOf(c), "WORK:\\ABC.TXT");
    EXPECT_EQ(pathKeyOf(top), "WORK:README.DOC");
    EXPECT_EQ(pathKeyOf(root->parent), "WORK:");  // a volume: its name alone
    // The path key joins directory and name with nothing between, so WORK:\AZ.TXT is compared with
    // WORK:\ABC.TXT and Z.TXT comes later, although its directory \A alone would sort before \AB.
    EXPECT_TRUE(sortsAfter(z, c, 'P', 'A'));
    EXPECT_FALSE(sortsAfter(z, c, 'P', 'D'));
    // An entry is not after itself in descending order either; otherwise the exchange loop would
    // keep swapping ties.
    EXPECT_FALSE(sortsAfter(c, c, 'F', 'D'));
    // An unknown field puts nothing after anything.
    EXPECT_FALSE(sortsAfter(z, c, 'Q', 'A'));
}

// Ties in extension, size or date fall to the name, in the same direction as the order: SAME and
// ALSO are both 500 bytes, and come as ALSO, SAME ascending but SAME, ALSO descending.
TEST_F(SortTest, OrdersOfSmallLists) {
    CatalogNode* dir = addVolume("WORK");
    struct Case {
        char field, order;
        std::vector<std::string> start, sorted;
    } cases[] = {
        {'E', 'A', {"B.BAT", "A", "C.ARC", "D.BAT"}, {"A", "C.ARC", "B.BAT", "D.BAT"}},
        {'E', 'D', {"B.BAT", "A", "C.ARC", "D.BAT"}, {"D.BAT", "B.BAT", "C.ARC", "A"}},
        {'F', 'A', {"»DELETED«", "b", "Z", "9", "A"}, {"9", "A", "Z", "b", "»DELETED«"}},
        {'S', 'A', {"BIG", "DIR2", "SMALL", "DIR1", "SAME", "ALSO"}, {"DIR1", "DIR2", "SMALL", "ALSO", "SAME", "BIG"}},
        {'S', 'D', {"BIG", "DIR2", "SMALL", "DIR1", "SAME", "ALSO"}, {"BIG", "SAME", "ALSO", "SMALL", "DIR2", "DIR1"}},
        {'D', 'D', {"OLD", "X", "Y"}, {"Y", "X", "OLD"}},
        {'D', 'A', {"Y", "OLD", "X"}, {"OLD", "X", "Y"}},
        {'F', 'A', {}, {}},
        {'F', 'A', {"ONE"}, {"ONE"}},
    };
    auto attrs = [&](const std::string& name) {
        // Names without a special rule below keep this size and date, which is what makes them
        // tie. OLD gets the smaller date value and so sorts first when ascending.
        CatalogNode* e = addEntry(dir, name, 500, 0x14A7);
        if (name.starts_with("DIR")) e->size = -1;
        if (name == "BIG") e->size = 9000;
        if (name == "SMALL") e->size = 10;
        if (name == "OLD") e->date = 0x1021;
        return e;
    };
    for (const Case& c : cases) {
        EntryList list;
        for (const std::string& name : c.start) list.items.push_back(attrs(name));
        sortList(list, c.field, c.order);
        EXPECT_EQ(namesOf(list), c.sorted) << c.field << c.order;
    }
}

TEST_F(SortTest, DialogScreenAndSortInTheBrowser) {
    CatalogNode* dir = addVolume("WORK");
    for (const char* name : {"B.BAT", "A", "C.ARC", "D.BAT"}) addEntry(dir, name);
    // The tree is in name order; sort descending by name first, then by extension.
    press("S", "q", "f", "D", "S", "E");
    // The q is no field and is passed over, and a small f counts as F. The script ends after the
    // second S and E, so the dialog is still open at its order question, above a list already
    // sorted by the first round.
    ASSERT_TRUE(runUntilIdle(viewCatalog));
    EXPECT_EQ(textAt(15, 39, 32), "┌──────────── Sort ────────────┐");
    EXPECT_EQ(textAt(16, 39, 32), "│                              │");
    EXPECT_EQ(textAt(17, 39, 32), "│ Sort field: Extension        │");
    EXPECT_EQ(textAt(18, 39, 32), "│ Sort order?                  │");
    EXPECT_EQ(textAt(21, 39, 32), "└──────────────────────────────┘");
    EXPECT_EQ(attrAt(17, 41), 0x1A);
    EXPECT_EQ(rowText(23).substr(0, 24), "  Ascending  Descending ");
    EXPECT_EQ(textAt(24, 65, 13), "<ESC> to exit");
    EXPECT_EQ(textAt(3, 2, 20), "    1. D.BAT        ");  // descending by name

    resetBrowserState();
    press("S", "E", "a", Home);
    ASSERT_TRUE(runUntilIdle(viewCatalog));
    // Answering the order question must also clear the box from the screen.
    for (int row = 15; row <= 21; ++row) EXPECT_EQ(textAt(row, 39, 42), std::string(42, ' ')) << row;
    EXPECT_EQ(textAt(3, 2, 20), "    1. A            ");
    EXPECT_EQ(textAt(4, 2, 20), "    2. C.ARC        ");
    EXPECT_EQ(textAt(5, 2, 20), "    3. B.BAT        ");
    EXPECT_EQ(textAt(6, 2, 20), "    4. D.BAT        ");
    // Sorting rearranges only the list on view, so the catalog does not count as changed.
    EXPECT_FALSE(catalogChanged);
}

TEST_F(SortTest, EscAtEitherQuestionLeavesTheList) {
    CatalogNode* dir = addVolume("WORK");
    for (const char* name : {"A", "B", "C"}) addEntry(dir, name);
    for (const Key& firstAnswer : {Esc, ch('F')}) {
        resetBrowserState();
        press("S", firstAnswer);
        // Code 27 is Esc, which has already closed the dialog at the field question; after F a
        // second Esc is needed to leave at the order question.
        if (firstAnswer.codes[0] != 27) press(Esc);
        ASSERT_TRUE(runUntilIdle(viewCatalog));
        EXPECT_EQ(textAt(3, 2, 20), "    1. A            ");
        EXPECT_EQ(textAt(17, 39, 32), std::string(32, ' '));
        EXPECT_EQ(rowText(23).substr(0, 8), "  Info  ");
    }
}

TEST_F(SortTest, SortingANestedLevelLeavesTheLevelBelow) {
    CatalogNode* dir = addVolume("WORK");
    for (const char* name : {"A", "B", "C"}) addEntry(dir, name);
    addVolume("ZED");
    // V opens a level above the entry list, S F D reverses that level, and Esc returns to the list
    // below, which must still begin with A.
    press("V", "S", "F", "D", Esc);
    ASSERT_TRUE(runUntilIdle(viewCatalog));
    EXPECT_EQ(textAt(3, 2, 20), "    1. A            ");
}

TEST_F(SortTest, AutoSortOrdersTheViewList) {
    CatalogNode* one = addVolume("ONE");
    CatalogNode* two = addVolume("TWO");
    addEntry(one, "Z");
    addEntry(two, "A");
    settings.autoSort = true;
    ASSERT_TRUE(runUntilIdle(viewCatalog));
    EXPECT_EQ(textAt(3, 2, 20), "    1. A            ");
    // Without the setting the list keeps catalog order, so Z from the first volume comes before A
    // from the second.
    settings.autoSort = false;
    resetBrowserState();
    ASSERT_TRUE(runUntilIdle(viewCatalog));
    EXPECT_EQ(textAt(3, 2, 20), "    1. Z            ");
}

}  // namespace

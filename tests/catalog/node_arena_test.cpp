#include <chrono>
#include <string>
#include <vector>

#include "base/work_observer.h"
#include "catalog/catalog_file.h"
#include "catalog/catalog_tree.h"
#include "catalog/node_arena.h"
#include "catalog/text_arena.h"
#include "catalog_test_support.h"
#include "harness.h"

namespace {

class NodeArenaTest : public ProgramTest {};

size_t mappedChunks() {
    size_t n = 0;
    for (char* chunk : nodeChunks) n += chunk != nullptr;
    return n;
}

size_t heldPages(const TextArena& arena) {
    size_t n = 0;
    for (size_t i = 0; i < arena.pages.size(); ++i) n += arena.pages[i].bytes != nullptr;
    return n;
}

// A volume of files with a directory node, built in one go as a read does.
CatalogNode* buildVolume(const std::string& label, int files) {
    CatalogNode* volume = newNode(label);
    insertChild(volume, catalogRoot);
    CatalogNode* dir = newNode();
    setComment(dir, label);
    insertChild(dir, volume);
    for (int i = files; i > 0; --i) {
        CatalogNode* file = newNode("FILE-WITH-A-LONGER-NAME-" + std::to_string(i) + ".TXT");
        file->size = i;
        file->parent = dir;  // linked in front, as insertChild would walk the list
        file->next = dir->firstChild;
        dir->firstChild = file;
    }
    return volume;
}

TEST_F(NodeArenaTest, IndicesAndAddressesNameTheSameNodesAcrossChunks) {
    std::vector<CatalogNode*> made;
    for (uint32_t i = 0; i < 3 * nodesPerChunk; ++i) made.push_back(newNode("N" + std::to_string(i)));
    for (size_t i = 0; i < made.size(); i += 997) {
        EXPECT_EQ(nodeAt(indexOf(made[i])), made[i]);
        EXPECT_EQ(made[i]->name, "N" + std::to_string(i));
    }
    EXPECT_EQ(nodeAt(0), nullptr);
    EXPECT_EQ(indexOf(nullptr), 0u);
    // Links are indices, read back as the addresses they were given.
    made[0]->next = made.back();
    EXPECT_EQ(made[0]->next, made.back());
    EXPECT_EQ(made[0]->next.index(), indexOf(made.back()));
    for (CatalogNode* node : made) freeDetachedSubtree(node);
}

TEST_F(NodeArenaTest, AVolumeGivesItsChunksAndPagesBackWhenItGoes) {
    const size_t chunksBefore = mappedChunks(), pagesBefore = heldPages(nodeNames);
    const int64_t before = memoryInUse;
    CatalogNode* big = buildVolume("BIG:", 5 * int(nodesPerChunk));
    EXPECT_GE(mappedChunks(), chunksBefore + 5);
    EXPECT_GT(heldPages(nodeNames), pagesBefore + 2);
    disposeSubtree(big);
    EXPECT_EQ(memoryInUse, before);
    // The chunk and page still being filled stay; the rest go.
    EXPECT_LE(mappedChunks(), chunksBefore + 1);
    EXPECT_LE(heldPages(nodeNames), pagesBefore + 1);
}

TEST_F(NodeArenaTest, FreedSlotsAreReusedAndVisitsSeeOnlyLivingNodes) {
    CatalogNode* volume = buildVolume("V:", 100);
    CatalogNode* dir = volume->firstChild;
    std::vector<CatalogNode*> gone;
    bool take = true;
    for (CatalogNode* f = dir->firstChild; f; f = f->next, take = !take)
        if (take) gone.push_back(f);
    for (CatalogNode* f : gone) disposeSubtree(f);
    std::vector<CatalogNode*> visited;
    forEachNodeInMemoryOrder([&](CatalogNode* n) { visited.push_back(n); });
    EXPECT_EQ(visited.size(), liveNodeCount());
    EXPECT_EQ(visited.size(), size_t(countNodes(catalogRoot)) + 1);  // the root too
    for (size_t i = 1; i < visited.size(); ++i) EXPECT_LT(visited[i - 1], visited[i]);
    // Filling the chunk up takes the freed places too before another is mapped.
    const size_t chunks = mappedChunks();
    ASSERT_EQ(chunks, 1u);
    size_t room = nodesPerChunk - firstNodeSlot - liveNodeCount();
    for (size_t i = 0; i < room; ++i) insertChild(newNode(), volume);
    EXPECT_EQ(mappedChunks(), chunks);
    newNode("ONE MORE");
    EXPECT_EQ(mappedChunks(), chunks + 1);
}

TEST_F(NodeArenaTest, TextsOfEveryLengthReadBackAsStored) {
    CatalogNode* node = newNode();
    for (size_t length : {size_t(0), size_t(1), size_t(127), size_t(128), size_t(16383), size_t(16384),
                          size_t(textPageBytes - 3), size_t(textPageBytes), size_t(3 * textPageBytes + 5)}) {
        std::string text(length, 'x');
        if (length) text.back() = 'y';
        renameNode(node, text);
        setComment(node, text);
        EXPECT_EQ(node->name, text) << length;
        EXPECT_EQ(node->name.empty(), length == 0);
        ASSERT_TRUE(node->comment);
        EXPECT_EQ(*node->comment, text) << length;
        // A neighbour stored after a long text is not disturbed by it.
        CatalogNode* after = newNode("NEIGHBOUR");
        EXPECT_EQ(node->name, text);
        EXPECT_EQ(after->name, "NEIGHBOUR");
        freeDetachedSubtree(after);
    }
    freeDetachedSubtree(node);
}

TEST_F(NodeArenaTest, SizesThatAreNoWholeNumberSurviveALoadAndSave) {
    // The file's real number is written back as the nearest whole number,
    // however large; whole ones stay exact beyond a double's 53 bits.
    std::string file =
        "24 0 0 FFTV:\r\n0 0 0 FFT\r\n"
        "32 1.5 0 FTFHALF\r\n"
        "32 1e30 0 FTFHUGE\r\n"
        "32 -1e25 0 FTFNEGATIVE\r\n"
        "32 9223372036854775807 0 FTFLARGEST\r\n"
        "32 9007199254740993 0 FFFODDBIT\r\n";
    std::string expected =
        "24        0 0 FFTV:\r\n0        0 0 FFT\r\n"
        "32        2 0 FTFHALF\r\n"
        "32 1000000000000000019884624838656 0 FTFHUGE\r\n"
        "32 -10000000000000000905969664 0 FTFNEGATIVE\r\n"
        "32 9223372036854775807 0 FTFLARGEST\r\n"
        "32 9007199254740993 0 FFFODDBIT\r\n";
    writeFile("IN.CAT", file);
    ASSERT_TRUE(loadCatalogFrom(path("IN.CAT")));
    ASSERT_TRUE(lastLoad.ok());
    ASSERT_TRUE(writeCatalogFile(path("OUT.CAT"), catalogRoot).ok());
    EXPECT_EQ(readFile("OUT.CAT"), expected);
    CatalogNode* dir = catalogRoot->firstChild->firstChild;
    EXPECT_EQ(double(dir->firstChild->size), 1.5);
    // Copied and overwritten, a kept-aside size stays with its own node.
    CatalogNode* copy = newNode("COPY");
    copy->size = dir->firstChild->next->size;
    dir->firstChild->next->size = 7;
    EXPECT_EQ(double(copy->size), 1e30);
    EXPECT_EQ(dir->firstChild->next->size.whole(), 7);
    freeDetachedSubtree(copy);
}

#if defined(__SANITIZE_ADDRESS__)
TEST_F(NodeArenaTest, ANodeUsedAfterItWasFreedIsCaught) {
    CatalogNode* node = newNode("GONE");
    freeDetachedSubtree(node);
    EXPECT_DEATH(
        {
            volatile int16_t date = node->date;
            (void)date;
        },
        "use-after-poison");
}
#endif

}  // namespace

namespace {

struct IndicatorLog {
    std::vector<int64_t> figures;  // freeMemory() each time the indicator was due
};
IndicatorLog* indicatorLog = nullptr;
void noteFigure() { indicatorLog->figures.push_back(freeMemory()); }

TEST_F(NodeArenaTest, ALoadDrawsTheMemoryIndicatorNowAndThenAndLastWithTheFinalFigure) {
    std::string file = "24 0 0 FFTV:\r\n0 0 0 TFT\r\nV:\r\n";
    const int entries = 30000;
    for (int i = 0; i < entries; ++i) file += "32 1 0 F" + std::string(i + 1 < entries ? "T" : "F") + "FENTRY\r\n";
    writeFile("BIG.CAT", file);
    IndicatorLog log;
    indicatorLog = &log;
    const WorkObserver observer{noteFigure, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    setWorkObserver(&observer);
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(loadCatalogFrom(path("BIG.CAT")));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    setWorkObserver(nullptr);
    indicatorLog = nullptr;
    ASSERT_TRUE(lastLoad.ok());
    EXPECT_EQ(countNodes(catalogRoot), entries + 2);
    // The first node, five times a second at most, and the end.
    ASSERT_GE(log.figures.size(), 2u);
    EXPECT_LE(double(log.figures.size()), 2 + seconds * 5 + 1);
    EXPECT_EQ(log.figures.back(), freeMemory());
}

}  // namespace

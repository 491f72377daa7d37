/*
 * Checks how catalog nodes are linked, ordered, searched and freed, and that memoryInUse follows
 * what they hold. Volumes hang below catalogRoot, unnamed directory nodes below a volume with
 * their location as comment, and entries below those. A node is built detached and belongs to its
 * maker until insertChild links it. memoryInUse is shared by the whole program, so the budget
 * tests note it first and compare differences; only the newCatalog test expects an absolute
 * figure.
 */
#include "harness.h"

#include <vector>

#include "base/memory.h"
#include "base/settings.h"
#include "catalog/catalog_tree.h"
#include "tree_helpers.h"

namespace {

class CatalogTreeTest : public ProgramTest {};

CatalogNode* addVolume(std::string_view name) {
    CatalogNode* volume = newNode(name);
    volume->attr = 0x18;
    insertChild(volume, catalogRoot);
    return volume;
}

// The location is the full text with the volume's name in front. Nothing here checks that it fits
// the volume, which the lookup test uses to plant a wrong one.
CatalogNode* addDirectory(CatalogNode* volume, std::string_view location) {
    CatalogNode* dir = newNode();
    setComment(dir, location);
    insertChild(dir, volume);
    return dir;
}

TEST_F(CatalogTreeTest, InsertKeepsNameOrderAndPutsNewEqualNamesFirst) {
    CatalogNode* dir = addDirectory(addVolume("WORK:"), "WORK:");
    for (const char* name : {"C", "A", "B", "a", "Z"}) insertChild(newNode(name), dir);
    // Plain byte order: "Z" (0x5A) comes before "a" (0x61), so case is not folded.
    EXPECT_EQ(childNames(dir), (std::vector<std::string>{"A", "B", "C", "Z", "a"}));
    CatalogNode* second = newNode("A");
    insertChild(second, dir);
    EXPECT_EQ(dir->firstChild, second);
    EXPECT_EQ(second->parent, dir);
    // Bytes compare unsigned: a non-ASCII name sorts after every ASCII one.
    insertChild(newNode("É"), dir);
    // In UTF-8 this name starts with byte 0xC3, which as a signed char would be negative and sort
    // first.
    EXPECT_EQ(childNames(dir).back(), "É");
}

TEST_F(CatalogTreeTest, DirectoryNodesGoToTheFrontNewestFirst) {
    CatalogNode* volume = addVolume("WORK:");
    CatalogNode* first = addDirectory(volume, "WORK:");
    CatalogNode* second = addDirectory(volume, "WORK:\\DOS");
    // Both nodes have the empty name, so the rule for equal names puts the later one in front.
    EXPECT_EQ(volume->firstChild, second);
    EXPECT_EQ(second->next, first);
}

TEST_F(CatalogTreeTest, FindChildNeedsTheExactName) {
    CatalogNode* volume = addVolume("WORK:");
    EXPECT_EQ(findChild("WORK:", catalogRoot), volume);
    EXPECT_EQ(findChild("WORK", catalogRoot), nullptr);
    EXPECT_EQ(findChild("work:", catalogRoot), nullptr);
}

TEST_F(CatalogTreeTest, FindDirectoryNodeSearchesTheVolumeOfTheText) {
    CatalogNode* work = addVolume("WORK:");
    CatalogNode* workRoot = addDirectory(work, "WORK:");
    CatalogNode* workDos = addDirectory(work, "WORK:\\DOS");
    CatalogNode* pathVolume = addVolume("C:\\UTIL:");
    CatalogNode* sub = addDirectory(pathVolume, "C:\\UTIL:\\SUB");
    CatalogNode* drive = addVolume("C:");
    addDirectory(drive, "C:\\UTIL:\\SUB");  // same text under the wrong volume
    // Its comment is a null pointer, which a search comparing locations has to pass over.
    insertChild(newNode("NOCOMMENT"), work);
    // Linux names may hold colons.
    CatalogNode* colons = addDirectory(work, "WORK:\\a:b");
    CatalogNode* deeper = addDirectory(work, "WORK:\\a:b\\c:d:");

    struct Case {
        const char* text;
        CatalogNode* expected;
    } cases[] = {
        {"WORK:", workRoot},   {"WORK:\\DOS", workDos}, {"WORK:\\DOS\\UTIL", nullptr},
        {"WORK", nullptr},     {"", nullptr},           {"C:\\UTIL:\\SUB", sub},
        {"NOPE:\\X", nullptr}, {"WORK:\\a:b", colons},  {"WORK:\\a:b\\c:d:", deeper},
        {"WORK:\\a", nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(findDirectoryNode(c.text), c.expected) << c.text;
}

TEST_F(CatalogTreeTest, DisposeVolumeUnlinksItAndGivesBackAllMemory) {
    CatalogNode* a = addVolume("A:");
    int64_t before = memoryInUse;
    CatalogNode* b = addVolume("B:");
    CatalogNode* dir = addDirectory(b, "B:");
    CatalogNode* file = newNode("A-RATHER-LONG-FILE-NAME.TXT");
    setComment(file, "a comment");
    insertChild(file, dir);
    addDirectory(b, "B:\\ARCS.ARC");
    // Covers the volume, its two directory nodes, and the file with its name and comment.
    int64_t costOfB = memoryInUse - before;
    CatalogNode* c = addVolume("C:");
    EXPECT_GT(memoryInUse, before);
    int64_t withC = memoryInUse;
    disposeSubtree(b);
    EXPECT_EQ(childNames(catalogRoot), (std::vector<std::string>{"A:", "C:"}));
    // B stood between its siblings, so removing it has to join A to C.
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(memoryInUse, withC - costOfB);
    disposeSubtree(c);
    EXPECT_EQ(memoryInUse, before);
}

TEST_F(CatalogTreeTest, CommentAndNameChangesKeepTheBudgetRight) {
    int64_t start = memoryInUse;
    // What is really held: a 32-byte record, each text with a byte for its
    // length (two from 128 bytes on).
    CatalogNode* node = newNode("SHORT");
    EXPECT_EQ(memoryInUse - start, 32 + 6);
    renameNode(node, std::string(20, 'n'));
    EXPECT_EQ(memoryInUse - start, 32 + 21);
    setComment(node, "");
    // An empty comment still costs its length byte, unlike an empty name, which costs nothing
    // further down.
    EXPECT_EQ(memoryInUse - start, 32 + 21 + 1);
    setComment(node, std::string(100, 'x'));
    EXPECT_EQ(memoryInUse - start, 32 + 21 + 101);
    setComment(node, std::string(200, 'x'));
    // 200 characters need two length bytes, hence 202.
    EXPECT_EQ(memoryInUse - start, 32 + 21 + 202);
    renameNode(node, "");
    EXPECT_EQ(memoryInUse - start, 32 + 202);
    CatalogNode* other = newNode();
    // The text changes hands and its cost goes along, so freeing both nodes returns to the start.
    moveComment(node, other);
    EXPECT_EQ(node->comment, nullptr);
    ASSERT_NE(other->comment, nullptr);
    freeDetachedSubtree(node);
    freeDetachedSubtree(other);
    EXPECT_EQ(memoryInUse, start);
}

TEST_F(CatalogTreeTest, AnOwnedSubtreeGivesItsBudgetBackWhenItGoes) {
    const int64_t start = memoryInUse;
    CatalogNode* kept = nullptr;
    {
        NodeOwner volume(newNode("OWNED:"));
        CatalogNode* dir = newNode();
        setComment(dir, "OWNED:");
        insertChild(dir, volume.get());
        CatalogNode* file = newNode("A-RATHER-LONG-FILE-NAME.TXT");
        setComment(file, "a comment");
        insertChild(file, dir);
        // By node: "OWNED:" is 6 + 1, the directory's comment the same, the file's name 27 + 1 and
        // its comment 9 + 1.
        EXPECT_EQ(memoryInUse - start, (32 + 7) + (32 + 7) + (32 + 28 + 10));
        NodeOwner other(newNode("KEPT:"));
        setComment(other.get(), "its own");
        moveComment(file, other.get());  // other's first comment goes
        EXPECT_EQ(memoryInUse - start, (32 + 7) + (32 + 7) + (32 + 28) + (32 + 6 + 10));
        // After release the owner no longer frees the node, so the test must do it; volume still
        // takes its whole subtree along at the end of the block.
        kept = other.release();
    }
    EXPECT_EQ(memoryInUse - start, 32 + 6 + 10);  // the released node lives on
    EXPECT_EQ(*kept->comment, "a comment");
    freeDetachedSubtree(kept);
    EXPECT_EQ(memoryInUse, start);
}

TEST_F(CatalogTreeTest, NewCatalogStartsEmptyUnderTheDefaultName) {
    settings.defaultCatalog = "OTHER.CAT";
    addDirectory(addVolume("WORK:"), "WORK:");
    // Name and flag are set away from their defaults so that the reset shows.
    catalogFileName = "LOADED.CAT";
    catalogChanged = true;
    newCatalog();
    EXPECT_EQ(catalogRoot->firstChild, nullptr);
    EXPECT_EQ(catalogRoot->name, "root");
    ASSERT_NE(catalogRoot->comment, nullptr);
    EXPECT_EQ(*catalogRoot->comment, "");
    EXPECT_EQ(catalogFileName, "OTHER.CAT");
    EXPECT_FALSE(catalogChanged);
    // The record, "root" with its length byte, and the empty comment's one byte: nothing of WORK:
    // is left.
    EXPECT_EQ(memoryInUse, 32 + 5 + 1);
}

}  // namespace

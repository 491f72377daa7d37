// The catalog core linked alone, with no screen layer in the program: a
// volume walked into a tree, the tree saved, read back and written again;
// a volume read again updated in place, keeping its comments.
// This program links nelox_core_catalog only, so a core that called the
// screen would not build.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/layer_reset.h"
#include "base/memory.h"
#include "base/work_observer.h"
#include "catalog/catalog_file.h"
#include "catalog/catalog_tree.h"
#include "catalog/layer_reset.h"
#include "catalog/volume_update.h"
#include "platform/layer_reset.h"
#include "scan/directory_walk.h"

namespace fs = std::filesystem;

namespace {

std::string readWhole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Seen {
    int memory = 0, directories = 0, ticks = 0;
} seen;

const WorkObserver counting = {[] { ++seen.memory; },
                               [](std::string_view) { ++seen.directories; },
                               nullptr,
                               nullptr,
                               [] { ++seen.ticks; },
                               nullptr,
                               nullptr,
                               nullptr};

TEST(HeadlessCore, WalksSavesAndReadsBackWithoutAScreen) {
    fs::path dir = fs::temp_directory_path() / ("nelox-headless-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "disk/SUB");
    std::ofstream(dir / "disk/A.TXT") << "hello";
    std::ofstream(dir / "disk/SUB/B.TXT") << "bye";

    // The core layers' own resets, as the whole program's reset calls them.
    resetCatalogLayer();
    resetPlatformLayer();
    resetBaseLayer();
    seen = {};
    newCatalog();
    setWorkObserver(&counting);
    pathSource = true;
    walkThreads = 0;
    CatalogNode* volume = newNode();
    ASSERT_EQ(readVolume(volume, (dir / "disk").string()), VolumeRead::read);
    closeScanVolume();
    renameNode(volume, "DISK:");
    insertChild(volume, catalogRoot);
    EXPECT_EQ(seen.directories, 2);  // the root and SUB, told to the observer
    EXPECT_GT(seen.memory, 0);

    std::string first = (dir / "ONE.CAT").string(), second = (dir / "TWO.CAT").string();
    ASSERT_TRUE(writeCatalogFile(first, catalogRoot).ok());
    resetWorkObserver();  // none installed: the work runs unseen
    newCatalog();
    ASSERT_TRUE(openCatalogInput(first));
    CatalogResult read = readSubtree(catalogRoot);
    closeCatalogInput();
    ASSERT_TRUE(read.ok());
    EXPECT_FALSE(read.outOfMemory);
    ASSERT_TRUE(writeCatalogFile(second, catalogRoot).ok());
    EXPECT_EQ(readWhole(first), readWhole(second));
    EXPECT_NE(readWhole(first).find("B.TXT"), std::string::npos);
    resetCatalog();
    fs::remove_all(dir);
}

// A volume read again replaces the catalogued one with its comments, as
// the script actions do it: through the core alone.
TEST(HeadlessCore, UpdatesAVolumeKeepingItsComments) {
    resetMemory();
    newCatalog();
    CatalogNode* old = newNode("WORK:");
    setComment(old, "the work disk");
    CatalogNode* top = newNode();
    setComment(top, "WORK:");
    insertChild(top, old);
    CatalogNode* file = newNode("A.TXT");
    setComment(file, "kept");
    insertChild(file, top);
    insertChild(old, catalogRoot);
    catalogChanged = false;

    CatalogNode* again = newNode("WORK:");
    CatalogNode* newTop = newNode();
    setComment(newTop, "");  // the walk's location text, before the volume name goes in front
    insertChild(newTop, again);
    insertChild(newNode("A.TXT"), newTop);
    EXPECT_EQ(emptyUpdateLoss(again).entries, 0);
    EXPECT_TRUE(updateVolume(again));
    insertReadVolume(again);
    ASSERT_EQ(catalogRoot->firstChild, again);
    EXPECT_EQ(again->next, nullptr);
    EXPECT_EQ(*again->comment, "the work disk");
    EXPECT_EQ(*again->firstChild->comment, "WORK:");
    EXPECT_EQ(*again->firstChild->firstChild->comment, "kept");
    EXPECT_TRUE(catalogChanged);

    // A reading that found nothing would take the entry and both comments.
    CatalogNode* empty = newNode("WORK:");
    insertChild(newNode(), empty);
    UpdateLoss loss = emptyUpdateLoss(empty);
    EXPECT_EQ(loss.entries, 1);
    EXPECT_EQ(loss.comments, 2);
    EXPECT_EQ(updateLossText(loss), "1 entry and 2 comments");
    freeDetachedSubtree(empty);
    resetCatalog();
}

}  // namespace

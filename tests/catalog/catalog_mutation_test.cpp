// Damaged catalogs made by mutating valid ones with a fixed seed: the reader
// must neither crash nor leak, must build only the four-level tree, and
// whatever it accepts must write and read back to the same file.
#include <filesystem>
#include <fstream>
#include <random>

#include "base/memory.h"
#include "catalog_test_support.h"

namespace {

// Thousands of saves each end in an fsync; memory-backed storage keeps
// that cheap where the machine has it.
class CatalogMutationTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        std::string tmpl = "/dev/shm/nelox-mutation-XXXXXX";
        work = std::filesystem::is_directory("/dev/shm") && mkdtemp(tmpl.data()) ? tmpl : dir;
    }
    void TearDown() override {
        if (work != dir) std::filesystem::remove_all(work);
        ProgramTest::TearDown();
    }
    std::string at(std::string_view name) const { return work + "/" + std::string(name); }
    void put(std::string_view name, std::string_view bytes) const {
        std::ofstream(at(name), std::ios::binary) << bytes;
    }
    std::string get(std::string_view name) const {
        std::ifstream in(at(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string work;
};

std::string sampleCatalog() {
    std::string file = workedExample;
    file.replace(file.find("FFTWORK:"), 8, "FTTWORK:");
    file +=
        "24 1457664 0 TFT\xAF"
        "DISK\xAE:\r\nbackup of caf\x82\r\n"
        "0        0 0 TTT\r\n"
        "DISK:\\ARCS.ARC\r\n"
        "0      100 4481 FTFA.TXT\r\n"
        "0      200 -27615 TFFB.TXT\r\n"
        "\r\n"
        "0        0 0 TFT\r\n"
        "DISK:\r\n"
        "16       -1 5287 FTFSUB\r\n"
        "32 1099511627776 5287 FFFARCS.ARC\r\n";
    return file;
}

void checkShape(const CatalogNode* parent, int level, int& nodes) {
    for (const CatalogNode* n = parent->firstChild; n; n = n->next) {
        ASSERT_EQ(n->parent, parent);
        ASSERT_LE(level, 3);
        ++nodes;
        checkShape(n, level + 1, nodes);
    }
}

void mutate(std::string& bytes, std::mt19937& random) {
    static const std::string interesting = std::string("TFt \r\n\t-+.e9\x1A\xAF\xC3\xA9", 16) + std::string(1, '\0');
    auto pick = [&](size_t n) { return n ? size_t(random() % n) : 0; };
    int steps = 1 + int(random() % 4);
    for (int s = 0; s < steps; ++s) {
        size_t at = pick(bytes.size() + 1);
        switch (random() % 6) {
            case 0:
                if (at < bytes.size()) bytes[at] = interesting[pick(interesting.size())];
                break;
            case 1:
                bytes.insert(at, 1, char(random() & 0xFF));
                break;
            case 2:
                bytes.erase(at, pick(12));
                break;
            case 3:
                bytes.insert(at, bytes.substr(pick(bytes.size()), pick(40)));
                break;
            case 4:
                bytes.resize(at);
                break;
            case 5:
                bytes.insert(at, std::string(1 + pick(3), interesting[pick(interesting.size())]));
                break;
        }
    }
}

TEST_F(CatalogMutationTest, MutatedCatalogsNeverBreakTheReader) {
    const std::string seeds[] = {workedExample, sampleCatalog()};
    std::mt19937 random(20240601);
    const int64_t emptyCatalog = memoryInUse;
    int accepted = 0;
    for (int i = 0; i < 8000; ++i) {
        std::string bytes = seeds[i % 2];
        mutate(bytes, random);
        SCOPED_TRACE(testing::PrintToString(bytes));
        put("m.cat", bytes);
        ASSERT_TRUE(loadCatalogFrom(at("m.cat")));
        int nodes = 0;
        checkShape(catalogRoot, 1, nodes);
        ASSERT_LE(nodes, std::count(bytes.begin(), bytes.end(), '\n') + 1);
        if (lastLoad.ok() && !lastLoad.outOfMemory) {
            ++accepted;
            ASSERT_TRUE(writeCatalogFile(at("first.cat"), catalogRoot).ok());
            std::string first = get("first.cat");
            ASSERT_TRUE(loadCatalogFrom(at("first.cat")));
            ASSERT_TRUE(lastLoad.ok());
            ASSERT_TRUE(writeCatalogFile(at("second.cat"), catalogRoot).ok());
            ASSERT_EQ(get("second.cat"), first);
        }
        newCatalog();
        ASSERT_EQ(memoryInUse, emptyCatalog);
    }
    // Both kinds of outcome were exercised.
    EXPECT_GT(accepted, 800) << accepted;
    EXPECT_LT(accepted, 7800) << accepted;
}

}  // namespace

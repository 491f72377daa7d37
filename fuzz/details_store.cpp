// Feeds arbitrary bytes to the details store as the file beside a fixed
// catalog, then asks every question the screens and scripts ask of it (each
// entry's facts and rows, whole-catalog passes, exports, copies by content,
// a media filter) and saves it beside another catalog. A damaged store may
// give no details, but must never crash, leak or hand back rows for an
// entry whose recorded size differs from the catalog's.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/memory.h"
#include "base/settings.h"
#include "catalog/catalog_export.h"
#include "catalog/catalog_file.h"
#include "catalog/catalog_query.h"
#include "catalog/catalog_tree.h"
#include "catalog/content_copies.h"
#include "catalog/entry_details.h"
#include "catalog/media_filter.h"
#include "fuzz_support.h"

namespace {

// The catalog the seed store (fuzz/corpus-details) was saved with: a file,
// a link, a picture and a subdirectory with a file.
const char catalogText[] =
    "24 46789017600 0 FFTFZ:\r\n"
    "0        0 0 TTT\r\n"
    "FZ:\\sub\r\n"
    "32        7 21092 FFFb.txt\r\n"
    "0        0 0 TFT\r\n"
    "FZ:\r\n"
    "32        6 21092 FTFa.txt\r\n"
    "32        0 21092 FTFl\r\n"
    "32       71 21092 FTFp.png\r\n"
    "16       -1 21092 FFFsub\r\n";

std::string scratch;
int devNull = -1;
std::vector<ContentHash> checksums;  // of the entries visited

void visitEntries(const CatalogNode* holder, int level) {
    for (const CatalogNode* n = holder->firstChild; n; n = n->next) {
        if (level == 1) volumeDetails(n);
        if (level == 3) {
            std::optional<EntryDetails> details = entryDetails(n);
            if (details && !(n->attr & attrDirectory))
                require(double(details->size) == n->size, "an entry's details are those of its size");
            detailFields(n, DetailTable::media);
            ContentHash hash = checksumOf(detailFields(n, DetailTable::checksums));
            if (hash.kind != HashMode::off) checksums.push_back(hash);
            checksumFailure(detailFields(n, DetailTable::checksums));
        }
        visitEntries(n, level + 1);
    }
}

void askEverything() {
    checksums.clear();
    visitEntries(catalogRoot, 1);
    haveLinkDetails();
    std::vector<ContentHash> checksums;
    for (DetailTable table : {DetailTable::media, DetailTable::checksums}) {
        haveDetailFields(table);
        forEachDetailFields(table, [&](const CatalogNode*, const std::vector<DetailField>& fields) {
            if (table == DetailTable::checksums) checksums.push_back(checksumOf(fields));
        });
    }
    CatalogQuery query;
    parseMetaFilter("a", &query.media);
    CompiledQuery compiled;
    std::string error;
    require(compileQuery(query, &compiled, &error), "a media query compiles");
    std::vector<CatalogHit> hits = findEntries(compiled);
    findContentDuplicates(findEntries(CompiledQuery{}));
    ChecksumIndex index(checksums);
    for (const ContentHash& hash : checksums) index.copiesOf(hash);
    for (ExportFormat format : {ExportFormat::csv, ExportFormat::json}) {
        ExportSink sink = sinkFor(devNull);
        exportCatalog(format, CompiledQuery{}, sink);
        finishSink(sink);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    scratch = makeScratchDirectory();
    devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    resetSettings();
    writeBytes(scratch + "/IN.CAT", reinterpret_cast<const uint8_t*>(catalogText), sizeof catalogText - 1);
    newCatalog();
    require(openCatalogInput(scratch + "/IN.CAT"), "the catalog opens");
    require(readSubtree(catalogRoot).ok(), "the catalog loads");
    closeCatalogInput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int descriptors = lowestFreeDescriptor();
    writeBytes(scratch + "/IN.CAT.sqlite", data, size);
    attachDetailsStore(scratch + "/IN.CAT");
    askEverything();
    // What was read is carried into a new store, which must then open whole.
    saveDetailsCopy(scratch + "/OUT.CAT", catalogRoot);
    resetEntryDetails();
    writeBytes(scratch + "/OUT.CAT", reinterpret_cast<const uint8_t*>(catalogText), sizeof catalogText - 1);
    DetailsResult reopened = attachDetailsStore(scratch + "/OUT.CAT");
    require(reopened.ok, "a store this program wrote opens");
    askEverything();
    resetEntryDetails();
    ::unlink((scratch + "/OUT.CAT.sqlite").c_str());
    require(lowestFreeDescriptor() == descriptors, "no descriptor is left open");
    return 0;
}

// Media details as part of reading a volume, searched and exported: a
// directory of a photo with EXIF, a PDF, a text file and a zip whose
// members are typed by name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/work_observer.h"

#include "base/settings.h"
#include "base/text.h"
#include "catalog/catalog_export.h"
#include "catalog/catalog_query.h"
#include "catalog/entry_details.h"
#include "catalog/media_index.h"
#include "catalog/volume_update.h"
#include "scan/media_scan.h"
#include "scan_fixture.h"

namespace {

class MediaScanTest : public ScanTest {
protected:
    void SetUp() override {
        ScanTest::SetUp();
        makeDir("disk/pics");
        toolOutput("ffmpeg -v quiet -f lavfi -i color=red:s=64x48 -frames:v 1 " + path("disk/pics/photo.jpg"));
        toolOutput(
            "exiftool -q -overwrite_original -DateTimeOriginal='2019:07:14 10:30:00' -Make=Canon "
            "-Model='EOS 5D' " +
            path("disk/pics/photo.jpg"));
        std::ofstream(path("disk/doc.pdf"), std::ios::binary)
            << "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages /Kids [3 0 R] "
               "/Count 1 >>\nendobj\n3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] >>\nendobj\n4 0 obj\n"
               "<< /Title (Annual Report) >>\nendobj\ntrailer\n<< /Root 1 0 R /Info 4 0 R >>\n%%EOF\n";
        writeFile("disk/notes.txt", "plain words\n");
        toolOutput("cd " + path("disk") +
                   " && python3 -c \"import zipfile; z = zipfile.ZipFile('album.zip', 'w'); "
                   "z.writestr('a.jpg', 'not really'); z.writestr('b.flac', 'x'); z.close()\"");
        settings.archiveRead = true;
    }
    // Reads the volume into the catalog.
    void readDisk(bool withMedia, const std::string& source = "disk") {
        mediaDetailsWanted = withMedia;
        CatalogNode* v = readPath(source);
        ASSERT_NE(v, nullptr);
        insertReadVolume(v);
        read = nullptr;  // the catalog owns it now
    }
    static std::vector<std::string> namesFound(const CatalogQuery& query) {
        CompiledQuery compiled;
        std::string error;
        EXPECT_TRUE(compileQuery(query, &compiled, &error)) << error;
        std::vector<std::string> names;
        for (const CatalogHit& hit : findEntries(compiled)) names.emplace_back(ownName(hit));
        return names;
    }
    static const CatalogNode* entryNamed(const std::string& name) {
        CatalogQuery q;
        q.namePattern = upperCase(name);
        CompiledQuery compiled;
        std::string error;
        compileQuery(q, &compiled, &error);
        std::vector<CatalogHit> hits = findEntries(compiled);
        return hits.size() == 1 ? hits[0].entry : nullptr;
    }
};

TEST_F(MediaScanTest, FilesGetDetailsAndMembersATypeByName) {
    std::filesystem::create_symlink("pics/photo.jpg", path("disk/link.jpg"));
    readDisk(true);
    const CatalogNode* photo = entryNamed("photo.jpg");
    ASSERT_NE(photo, nullptr);
    std::optional<MediaDetails> d = mediaDetailsOf(photo);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->mime, "image/jpeg");
    EXPECT_EQ(*d->field(media_key::make), "Canon");
    EXPECT_EQ(*d->field(media_key::taken), "2019-07-14T10:30:00");
    EXPECT_EQ(mediaDetailsOf(entryNamed("notes.txt"))->mime, "text/plain");
    EXPECT_EQ(*mediaDetailsOf(entryNamed("doc.pdf"))->field(media_key::title), "Annual Report");
    // A link holds nothing of its own to type or read.
    EXPECT_FALSE(mediaDetailsOf(entryNamed("link.jpg")));
    // The members' content is not looked at: their names give the type.
    std::optional<MediaDetails> member = mediaDetailsOf(entryNamed("a.jpg"));
    ASSERT_TRUE(member);
    EXPECT_EQ(member->mime, "image/jpeg");
    EXPECT_TRUE(member->fields.empty());
    // The zip itself was read as a file.
    EXPECT_EQ(mediaDetailsOf(entryNamed("album.zip"))->mime, "application/zip");
}

TEST_F(MediaScanTest, OffUnlessAsked) {
    readDisk(false);
    EXPECT_FALSE(haveMediaDetails());
    CatalogQuery q;
    parseMediaType("image", &q.media.type);
    EXPECT_TRUE(namesFound(q).empty());
}

// The same searches over the details of this session and, once saved, over
// the store's (which checks the date taken or the kind before it reads rows).
TEST_F(MediaScanTest, FiltersCombine) {
    readDisk(true);
    struct Case {
        const char* type;
        const char* after;
        const char* before;
        const char* meta;
        std::vector<std::string> found;
    };
    const std::vector<Case> cases = {
        {"image", "", "", "", {"photo.jpg", "a.jpg"}},
        {"IMAGE/JPEG", "", "", "", {"photo.jpg", "a.jpg"}},
        {"audio", "", "", "", {"b.flac"}},
        {"application/pdf", "", "", "", {"doc.pdf"}},
        {"document", "", "", "annual", {"doc.pdf"}},
        {"", "2019-07-01", "", "", {"photo.jpg"}},
        {"", "2019-07-14T10:31", "", "", {}},
        {"", "", "2019-07-14", "", {}},
        {"", "", "2019-07-15", "", {"photo.jpg"}},
        {"", "2019-07-14", "2019-07-15", "eos", {"photo.jpg"}},
        {"", "", "", "make=can*", {"photo.jpg"}},
        {"", "", "", "model=Nikon*", {}},
        {"", "", "", "mime=text/*", {"notes.txt"}},
        {"", "", "", "nosuchkey=x", {}},  // a text to look for, then
    };
    for (int saved = 0; saved < 2; ++saved) {
        if (saved) { ASSERT_TRUE(saveDetailsStore(path("MEDIA.CAT"), catalogRoot).ok); }
        for (const Case& c : cases) {
            CatalogQuery q;
            EXPECT_TRUE(!*c.type || parseMediaType(c.type, &q.media.type)) << c.type;
            EXPECT_TRUE(!*c.after || parseTakenDate(c.after, &q.media.takenAfter)) << c.after;
            EXPECT_TRUE(!*c.before || parseTakenDate(c.before, &q.media.takenBefore)) << c.before;
            if (*c.meta) parseMetaFilter(c.meta, &q.media);
            std::vector<std::string> found = namesFound(q);
            std::sort(found.begin(), found.end());
            std::vector<std::string> expected = c.found;
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(found, expected) << c.type << " " << c.after << " " << c.before << " " << c.meta << " saved "
                                       << saved;
        }
    }
}

TEST(MediaFilterValues, BadValuesAreRefused) {
    std::string out;
    for (const char* bad : {"", "pictures", "image /jpeg"}) EXPECT_FALSE(parseMediaType(bad, &out)) << bad;
    for (const char* bad : {"2019-7-1", "2019-13-01", "2019-07-01T", "2019-07-01T10", "2019-07-01 10:00", "yesterday"})
        EXPECT_FALSE(parseTakenDate(bad, &out)) << bad;
    for (const char* good : {"2019-07-01", "2019-07-01T10:00", "2019-07-01T10:00:59"})
        EXPECT_TRUE(parseTakenDate(good, &out)) << good;
}

TEST_F(MediaScanTest, ExportsCarryTheDetails) {
    readDisk(true);
    CompiledQuery compiled;
    std::string error;
    CatalogQuery q;
    q.namePattern = "PHOTO";
    ASSERT_TRUE(compileQuery(q, &compiled, &error));
    ExportSink csv;
    exportCatalog(ExportFormat::csv, compiled, csv);
    EXPECT_NE(csv.text.find("kind,volume,directory,archive,name,size,date,comment,mime,taken,make,model,width,height"),
              std::string::npos)
        << csv.text;
    EXPECT_NE(csv.text.find(",image/jpeg,2019-07-14T10:30:00,Canon,EOS 5D,64,48,"), std::string::npos) << csv.text;
    ExportSink json;
    exportCatalog(ExportFormat::jsonl, compiled, json);
    EXPECT_NE(json.text.find("\"media\":{\"mime\":\"image/jpeg\",\"taken\":\"2019-07-14T10:30:00\",\"make\":\"Canon\""),
              std::string::npos)
        << json.text;
    EXPECT_NE(json.text.find("\"kind\":\"volume\""), std::string::npos);
    EXPECT_NE(json.text.find("\"media\":null"), std::string::npos);  // the volume record
}

// The files of FAT, ISO and ext4 images have no path: they reach the workers
// where they lie in the image, or, when a file's clusters are scattered, as
// a copy read through the volume. Both give what the file itself gives.
TEST_F(MediaScanTest, FilesInsideImagesGetTheDetailsTheFilesGive) {
    // Larger than a cluster, so that it can be scattered.
    toolOutput("ffmpeg -v quiet -f lavfi -i testsrc=s=320x240 -frames:v 1 " + path("disk/pics/scattered.jpg"));
    toolOutput("exiftool -q -overwrite_original -Make=Nikon " + path("disk/pics/scattered.jpg"));
    readDisk(true);
    auto detailsOf = [&](const char* name) {
        std::optional<MediaDetails> d = mediaDetailsOf(entryNamed(name));
        return d ? *d : MediaDetails{};
    };
    std::vector<MediaDetails> expected;
    const char* names[] = {"photo.jpg", "scattered.jpg", "doc.pdf", "notes.txt"};
    for (const char* name : names) expected.push_back(detailsOf(name));
    ASSERT_EQ(*expected[0].field(media_key::make), "Canon");
    ASSERT_EQ(*expected[1].field(media_key::make), "Nikon");
    resetProgramState();
    // An ISO image of the same files.
    toolOutput("cd " + path("disk") + " && genisoimage -quiet -R -J -V PHOTOS -o " + path("photos.iso") + " .");
    // A FAT image where scattered.jpg is laid in the gap of a file deleted
    // before it and after the next one.
    std::string fat = path("photos.img");
    toolOutput("mkfs.fat -C -s 1 " + fat + " 2048 >/dev/null");
    toolOutput("head -c 512 /dev/zero > " + path("gap.bin"));
    toolOutput("export MTOOLS_SKIP_CHECK=1; mcopy -i " + fat + " " + path("gap.bin") + " ::gap.bin && mcopy -i " + fat +
               " " + path("disk/pics/photo.jpg") + " " + path("disk/doc.pdf") + " " + path("disk/notes.txt") +
               " :: && mdel -i " + fat + " ::gap.bin && mcopy -i " + fat + " " + path("disk/pics/scattered.jpg") +
               " ::");
    // An ext4 image, read through The Sleuth Kit.
    toolOutput("truncate -s 16M " + path("photos.ext4") + " && mkfs.ext4 -q -d " + path("disk") + " " +
               path("photos.ext4"));
    for (const char* image : {"photos.iso", "photos.img", "photos.ext4"}) {
        resetProgramState();
        settings.archiveRead = true;
        readDisk(true, path(image));
        for (size_t i = 0; i < std::size(names); ++i)
            EXPECT_EQ(detailsOf(names[i]), expected[i]) << image << " " << names[i];
    }
}

// A stop asked while the details are read leaves every file not yet read
// with the reason: the files of an image too, beyond the batch being read.
namespace stop_during_media {
bool mediaBegun = false;
void directory(std::string_view line) { mediaBegun = mediaBegun || line.starts_with("media details"); }
int mark() { return 0; }
bool stopAsked(int) { return mediaBegun; }
}  // namespace stop_during_media

TEST_F(MediaScanTest, FilesNotReadWhenStoppedKeepTheReason) {
    makeDir("many");
    for (int i = 0; i < 600; ++i) writeFile("many/f" + std::to_string(i) + ".txt", "words\n");
    toolOutput("genisoimage -quiet -R -V MANY -o " + path("many.iso") + " " + path("many"));
    for (const char* source : {"many", "many.iso"}) {
        SCOPED_TRACE(source);
        stop_during_media::mediaBegun = false;
        WorkObserver observer{};
        observer.directory = stop_during_media::directory;
        observer.stopMark = stop_during_media::mark;
        observer.stopAskedSince = stop_during_media::stopAsked;
        setWorkObserver(&observer);
        mediaDetailsWanted = true;
        pathSource = true;
        CatalogNode* v = newNode();
        EXPECT_EQ(readVolume(v, path(source)), VolumeRead::stopped);
        closeScanVolume();
        setWorkObserver(nullptr);
        size_t files = 0, stopped = 0;
        std::vector<const CatalogNode*> pending = {v};
        while (!pending.empty()) {
            const CatalogNode* n = pending.back();
            pending.pop_back();
            for (const CatalogNode* c = n->firstChild; c; c = c->next) pending.push_back(c);
            if (n == v || !upperCase(n->name).ends_with(".TXT")) continue;
            ++files;
            std::optional<MediaDetails> d = mediaDetailsOf(n);
            ASSERT_TRUE(d) << n->name;
            if (d->refusal == "stopped")
                ++stopped;
            else
                EXPECT_EQ(d->mime, "text/plain") << n->name;
        }
        EXPECT_EQ(files, 600u);
        // The image's files go to the readers 256 at a time: the batches after the first are never begun.
        if (std::string_view(source) == "many.iso") { EXPECT_GE(stopped, 600u - 256u); }
        freeDetachedSubtree(v);
    }
}

}  // namespace

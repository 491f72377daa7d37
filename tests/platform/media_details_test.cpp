// Media details read from files that the tools make here, compared with
// what independent tools (file, exiftool, ffprobe, pdfinfo) say of the same
// files; and the sandboxed pool that reads them for the program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness.h"
#include "platform/media_details.h"
#include "platform/media_pool.h"
#include "platform/worker_protocol.h"

// GoogleTest finds this by argument-dependent lookup when a comparison of details fails, so it
// stands beside the type's namespace and not in the unnamed one below.
void PrintTo(const MediaDetails& d, std::ostream* out) {
    *out << "{" << d.mime << " refused '" << d.refusal << "'";
    for (const auto& [k, v] : d.fields) *out << " " << k << "=" << v;
    *out << "}";
}

namespace {

// Gives the command's standard output without trailing newlines and spaces, so that it compares
// directly with a field. A failing exit status fails the test, yet what was read is still
// returned. In a pipeline the locale setting reaches the first command only, and the status
// checked is the last command's.
std::string shell(const std::string& command) {
    std::string out;
    FILE* p = popen(("LC_ALL=C.UTF-8 " + command + " 2>/dev/null").c_str(), "r");
    if (!p) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    EXPECT_EQ(pclose(p), 0) << command;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// A PDF of two pages with a title and an author, offsets counted.
std::string smallPdf() {
    // An object's number is its index plus one, and the references rely on it: the catalog is 1,
    // the page tree 2, its pages 3 and 4, the information 5. Putting an object in between means
    // renumbering these and the trailer.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
        "<< /Title (Annual Report) /Author (J. Smith) >>",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object is appended, so it points at its number. The first
        // is 9, the length of the header line with its newline.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    size_t xref = pdf.size();
    // The table counts one entry more than there are objects, six for five, because entry 0 is the
    // head of the free list.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t o : offsets) {
        char line[32];
        // A cross-reference entry must be exactly 20 bytes, since readers seek into the table by
        // multiplication: 10 digits, a space, 5 digits, a space, the letter, a space and the
        // newline.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R /Info 5 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// The files, made once for the suite (read-only to every test).
std::string mediaDir;

// The suite's files are made once, since running the encoders for each test would be slow. Tests
// reach them by bare name through at() and extract(), and must not change them, as later tests
// compare the same bytes.
class MediaDetailsTest : public ProgramTest {
protected:
    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/nelox-media-XXXXXX";
        // mkdtemp writes the chosen name over the X's, so the template has to be a writable array
        // and not a literal.
        mediaDir = ::mkdtemp(tmpl);
        const std::string d = mediaDir + "/";
        shell("ffmpeg -v quiet -f lavfi -i color=red:s=64x48 -frames:v 1 " + d + "photo.jpg");
        // The tags go into the picture made just before. With -n the orientation is taken as the
        // number 6 and not as words.
        shell(
            "exiftool -q -overwrite_original -n -DateTimeOriginal='2019:07:14 10:30:00' -Make=Canon "
            "-Model='EOS 5D' -Orientation=6 -GPSLatitude=48.85 -GPSLatitudeRef=N " +
            d + "photo.jpg");
        shell("ffmpeg -v quiet -f lavfi -i color=blue:s=40x30 -frames:v 1 " + d + "plain.png");
        // The format is forced because the name ends in .png like the still picture's; only the
        // content tells the two apart.
        shell("ffmpeg -v quiet -f lavfi -i testsrc=s=32x32:d=0.3:r=10 -plays 0 -f apng " + d + "moving.png");
        shell("ffmpeg -v quiet -f lavfi -i testsrc=s=32x32:d=0.3:r=10 " + d + "moving.gif");
        // Only the first bytes of a JPEG: the type still, from them.
        std::ofstream(d + "stub.jpg", std::ios::binary) << "\xff\xd8\xff\xe1 not a picture";
        // The title holds a letter outside ASCII so that the tag's text encoding is tested too,
        // and the fixed bit rate gives the song test a number to expect.
        shell(
            "ffmpeg -v quiet -f lavfi -i sine=frequency=440:duration=3 -c:a libmp3lame -b:a 128k "
            "-metadata artist='The Band' -metadata album='First' -metadata title='Song Ü' -metadata date=2001 "
            "-metadata track=7 -metadata genre=Jazz " +
            d + "song.mp3");
        shell("ffmpeg -v quiet -f lavfi -i sine=duration=2 -c:a flac -metadata artist=Solo " + d + "tune.flac");
        shell(
            "ffmpeg -v quiet -f lavfi -i testsrc=size=320x240:duration=4:rate=10 -f lavfi -i sine=duration=4 "
            "-c:v mpeg4 -c:a aac -shortest " +
            d + "film.mp4");
        // Without a sound stream (-an), this is the file for which the audio codec must be absent.
        shell("ffmpeg -v quiet -f lavfi -i testsrc=size=160x120:duration=2:rate=10 -c:v libvpx -an " + d + "clip.webm");
        std::ofstream(d + "doc.pdf", std::ios::binary) << smallPdf();
        std::ofstream(d + "notes.txt") << "plain words\n";
        // Opening and closing the stream at once leaves a file of zero bytes.
        std::ofstream(d + "empty.txt");
        makeOfficeDocuments(d);
    }
    // An ODF text and an OOXML document as the office programs lay them out
    // (the type's members first), with a title, an author and pages.
    static void makeOfficeDocuments(const std::string& d) {
        // The stream is a temporary, so the script is flushed and closed at the end of this
        // statement, before python3 runs it. The script must not contain a closing parenthesis
        // directly followed by a double quote, which would end the raw string. Its directory
        // argument has to end in a slash, as file names are appended to it. The titles and one
        // author carry XML entities on purpose, to show that they are decoded.
        std::ofstream(d + "office.py") << R"(import sys, zipfile
d = sys.argv[1]
with zipfile.ZipFile(d + "report.odt", "w") as z:
    z.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.text")
    z.writestr("content.xml", "<office:document-content/>")
    z.writestr("meta.xml", '<?xml version="1.0"?><office:document-meta xmlns:office="o" xmlns:dc="d" '
               'xmlns:meta="m"><office:meta><meta:initial-creator>Ann &amp; Bob</meta:initial-creator>'
               '<dc:title>Plans for 2027 &#8211; draft</dc:title>'
               '<meta:document-statistic meta:table-count="0" meta:page-count="3"/></office:meta>'
               '</office:document-meta>', zipfile.ZIP_DEFLATED)
with zipfile.ZipFile(d + "letter.docx", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("[Content_Types].xml", '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/'
               'package/2006/content-types"><Override PartName="/word/document.xml" ContentType="application/'
               'vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
    z.writestr("_rels/.rels", "<Relationships/>")
    z.writestr("word/document.xml", "<w:document/>")
    z.writestr("docProps/core.xml", '<?xml version="1.0"?><cp:coreProperties xmlns:cp="c" xmlns:dc="d">'
               '<dc:title>Dear &lt;Sir&gt;</dc:title><dc:creator>C. Writer</dc:creator></cp:coreProperties>')
    z.writestr("docProps/app.xml", "<Properties><Pages>2</Pages></Properties>")
)";
        shell("python3 " + d + "office.py " + d);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(mediaDir); }

    static std::string at(const std::string& name) { return mediaDir + "/" + name; }
    // The details as the worker reads them, from the file mapped.
    static MediaDetails extract(const std::string& name) {
        // The string owns the bytes for the length of the call. The extractor gets the bare name,
        // without the directory, as the pool test passes it too.
        std::string bytes = fileBytes(at(name));
        return extractMediaDetails(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), name);
    }
    // A missing detail becomes "(none)", which keeps it apart from an empty one: if a tool prints
    // nothing and the detail is missing as well, the comparison still fails.
    static std::string field(const MediaDetails& d, const char* key) {
        const std::string* v = d.field(key);
        return v ? *v : "(none)";
    }
};

TEST_F(MediaDetailsTest, TypeAgreesWithFile) {
    for (const char* name : {"photo.jpg", "plain.png", "moving.png", "moving.gif", "stub.jpg", "song.mp3", "tune.flac",
                             "film.mp4", "clip.webm", "doc.pdf", "notes.txt", "empty.txt"}) {
        MediaDetails d = extract(name);
        // The expected type is asked of the tool at run time, so it follows the libmagic database
        // installed on the machine.
        EXPECT_EQ(d.mime, shell("file -b --mime-type " + at(name))) << name;
        // The stub has nothing behind its first bytes, so a refusal of its details is allowed; its
        // type is still compared above.
        if (std::string_view(name) != "stub.jpg") { EXPECT_EQ(d.refusal, "") << name; }
    }
    EXPECT_EQ(extract("photo.jpg").kind, MediaKind::image);
    EXPECT_EQ(extract("tune.flac").kind, MediaKind::audio);
    EXPECT_EQ(extract("clip.webm").kind, MediaKind::video);
    EXPECT_EQ(extract("doc.pdf").kind, MediaKind::document);
    EXPECT_EQ(extract("notes.txt").kind, MediaKind::other);
}

// Files are typed against the part of libmagic's database their first
// byte and size leave possible: the type is the one the whole database
// gives, for files of every kind cut to sizes about the split's bounds and
// with every first byte.
TEST_F(MediaDetailsTest, TypeByThePartOfTheDatabaseIsTheWholeOnes) {
    std::vector<std::string> files;
    // Directory order is unspecified, so the file index in a failure message can mean another file
    // on another machine.
    for (const auto& e : std::filesystem::directory_iterator(mediaDir)) files.push_back(fileBytes(e.path().string()));
    std::string random;
    // A fixed sequence, so that a failure can be repeated. As 251 is prime, all values from 0 to
    // 250 appear before it starts again: 13, 151, 38 and so on.
    for (int i = 0; i < 600; ++i) random += char((i * 7919 + 13) % 251);
    // Text in UTF-16 is typed by its tests after libmagic turns it to UTF-8.
    std::u16string wide = u"\ufeffwords in UTF-16, the same again and again";
    // U+FEFF is the byte order mark, which lies in memory as FF FE on a little-endian machine. The
    // strings are copied below as raw bytes, two for each unit.
    std::u16string wideXml = u"\ufeff<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<root><item/></root>\n";
    std::u16string wideSubtitles = u"\ufeffWEBVTT\n\n00:00.000 --> 00:01.000\nhello there\n";
    // The gzip header is given with its length because it holds zero bytes, which would end a
    // plain literal. The Latin-1 text is split before its last "e", which the hex escape would
    // otherwise take as another digit.
    files.insert(
        files.end(),
        {
            fileBytes("/bin/true"),
            "#!/bin/sh\necho hello\n",
            "<?xml version=\"1.0\"?>\n<root><item/></root>\n",
            "<!DOCTYPE html>\n<html><head><title>x</title></head><body></body></html>\n",
            "{\"key\": [1, 2, 3], \"other\": {\"a\": null}}\n",
            "name,size,date\nA,1,2020\nB,2,2021\nC,3,2022\n",
            std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2),
            std::string(reinterpret_cast<const char*>(wideXml.data()), wideXml.size() * 2),
            std::string(reinterpret_cast<const char*>(wideSubtitles.data()), wideSubtitles.size() * 2),
            // The same in EBCDIC: "<?xml version=..." from a byte that is "L" in ASCII.
            "\x4c\x6f\xa7\x94\x93\x40\xa5\x85\x99\xa2\x89\x96\x95\x7e\x7f\xf1\x4b\xf0\x7f\x6f\x6e\x25\x4c\x99\x96\x96"
            "\xa3\x61\x6e\x25",
            "caf\xe9 cr\xe8me br\xfb"
            "l\xe9"
            "e, Latin-1\n",
            "#include <stdio.h>\nint main(void) { return 0; }\n",
            "From someone@example.com Mon Jan  1 00:00:00 2024\nSubject: hi\n\nbody\n",
            std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10) + random,
            "PK\x03\x04" + random,
            std::string(600, '\0'),
            random,
        });
    // Mostly powers of two with the sizes just below and above them, where an error of one in a
    // bound would show.
    const size_t sizes[] = {1,  2,  3,  4,  5,   7,   8,   9,   15,  16,  17,  31, 32,
                            33, 63, 64, 65, 127, 128, 129, 255, 256, 511, 512, 513};
    size_t checked = 0, differ = 0;
    for (size_t f = 0; f < files.size(); ++f) {
        const std::string& whole = files[f];
        // The whole file is always the first cut, which the loop below relies on; only shorter
        // sizes are added, so it is not repeated.
        std::vector<std::string> cuts = {whole};
        for (size_t n : sizes)
            if (n < whole.size()) cuts.push_back(whole.substr(0, n));
        for (const std::string& cut : cuts) {
            // The address tells the whole file from its cuts. A whole file runs through 256
            // rounds, a cut only through 7 (0, 37, 74, up to 222), so a file of more than 513
            // bytes costs 256 + 25 * 7 = 431 checks. Empty files are skipped, having no first
            // byte.
            for (int first = 0; first < 256 && !cut.empty(); first += (&cut == &cuts.front() ? 1 : 37)) {
                std::string bytes = cut;
                // Round 0 keeps the file's own first byte; later rounds replace it.
                if (first > 0) bytes[0] = char(first);
                const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
                std::string ours = mediaTypeOf(data, bytes.size()), theirs = wholeDatabaseMimeType(data, bytes.size());
                // The counter rises only on a mismatch, and only the first ten are printed, so
                // that a broken split does not flood the log.
                if (ours != theirs && ++differ <= 10)
                    ADD_FAILURE() << ours << " instead of " << theirs << ": file " << f << ", " << bytes.size()
                                  << " bytes, first byte " << first;
                ++checked;
            }
        }
    }
    // Without this floor the test would pass when the files were missing and nothing was compared.
    EXPECT_GT(checked, 10000u);
    EXPECT_EQ(differ, 0u);
}

TEST_F(MediaDetailsTest, PhotoAgreesWithExiftool) {
    MediaDetails d = extract("photo.jpg");
    // The date format is set to the form in which the detail is kept. The literal below then pins
    // the value itself, so the two readers cannot merely agree on something wrong.
    std::string taken = shell("exiftool -s3 -d %Y-%m-%dT%H:%M:%S -DateTimeOriginal " + at("photo.jpg"));
    EXPECT_EQ(field(d, media_key::taken), taken);
    EXPECT_EQ(taken, "2019-07-14T10:30:00");
    EXPECT_EQ(field(d, media_key::make), shell("exiftool -s3 -Make " + at("photo.jpg")));
    EXPECT_EQ(field(d, media_key::model), shell("exiftool -s3 -Model " + at("photo.jpg")));
    // With -n exiftool prints the stored number instead of a description of the rotation.
    EXPECT_EQ(field(d, media_key::orientation), shell("exiftool -s3 -n -Orientation " + at("photo.jpg")));
    EXPECT_EQ(field(d, media_key::width), shell("exiftool -s3 -ImageWidth " + at("photo.jpg")));
    EXPECT_EQ(field(d, media_key::height), shell("exiftool -s3 -ImageHeight " + at("photo.jpg")));
    // The detail says only that the photo holds a position, not where it is.
    EXPECT_EQ(field(d, media_key::location), "yes");

    // No EXIF at all: the size alone, and no location claimed.
    MediaDetails plain = extract("plain.png");
    EXPECT_EQ(field(plain, media_key::width), "40");
    EXPECT_EQ(field(plain, media_key::taken), "(none)");
    EXPECT_EQ(field(plain, media_key::location), "(none)");
}

TEST_F(MediaDetailsTest, SongsAgreeWithFfprobe) {
    MediaDetails mp3 = extract("song.mp3");
    // The two output options drop the section lines and the key, leaving the bare value.
    auto tag = [](const std::string& file, const std::string& key) {
        return shell("ffprobe -v quiet -show_entries format_tags=" + key + " -of default=nw=1:nk=1 " + at(file));
    };
    EXPECT_EQ(field(mp3, media_key::artist), tag("song.mp3", "artist"));
    EXPECT_EQ(field(mp3, media_key::album), "First");
    EXPECT_EQ(field(mp3, media_key::title), tag("song.mp3", "title"));
    EXPECT_EQ(field(mp3, media_key::year), tag("song.mp3", "date"));
    EXPECT_EQ(field(mp3, media_key::track), tag("song.mp3", "track"));
    EXPECT_EQ(field(mp3, media_key::genre), "Jazz");
    // An average bit rate need not come out exact, so 125 to 131 passes. If the detail is missing,
    // stoi throws on "(none)" and the test fails there.
    EXPECT_NEAR(std::stoi(field(mp3, media_key::bitrate)), 128, 3);
    double seconds = std::stod(shell("ffprobe -v quiet -show_entries format=duration -of csv=p=0 " + at("song.mp3")));
    EXPECT_NEAR(std::stod(field(mp3, media_key::duration)), seconds, 1.0);

    MediaDetails flac = extract("tune.flac");
    EXPECT_EQ(field(flac, media_key::artist), "Solo");
    EXPECT_EQ(field(flac, media_key::duration), "2");
}

TEST_F(MediaDetailsTest, FilmsAgreeWithFfprobe) {
    struct Case {
        const char* file;
        const char* audio;
    };
    // The audio codec is a literal because for a film without sound ffprobe would print nothing,
    // while field() gives "(none)".
    for (Case c : {Case{"film.mp4", "aac"}, Case{"clip.webm", "(none)"}}) {
        MediaDetails d = extract(c.file);
        auto video = [&](const char* entry) {
            return shell(std::string("ffprobe -v quiet -select_streams v:0 -show_entries stream=") + entry +
                         " -of csv=p=0 " + at(c.file));
        };
        EXPECT_EQ(field(d, media_key::width), video("width")) << c.file;
        EXPECT_EQ(field(d, media_key::height), video("height")) << c.file;
        EXPECT_EQ(field(d, media_key::videoCodec), video("codec_name")) << c.file;
        EXPECT_EQ(field(d, media_key::audioCodec), c.audio) << c.file;
        double seconds = std::stod(shell("ffprobe -v quiet -show_entries format=duration -of csv=p=0 " + at(c.file)));
        EXPECT_NEAR(std::stod(field(d, media_key::duration)), seconds, 1.0) << c.file;
    }
}

TEST_F(MediaDetailsTest, PdfAgreesWithPdfinfo) {
    MediaDetails d = extract("doc.pdf");
    // sed prints only the line that starts with the key, with the key and padding removed: "Pages:
    // 2" becomes "2".
    auto info = [](const std::string& key) {
        return shell("pdfinfo " + at("doc.pdf") + " | sed -n 's/^" + key + ": *//p'");
    };
    EXPECT_EQ(field(d, media_key::title), info("Title"));
    EXPECT_EQ(field(d, media_key::author), info("Author"));
    EXPECT_EQ(field(d, media_key::pages), info("Pages"));
    EXPECT_EQ(field(d, media_key::pages), "2");
}

// ODF and OOXML titles from their zip members, against exiftool and file.
TEST_F(MediaDetailsTest, OfficeDocumentsAgreeWithExiftool) {
    // The two formats name the author differently, so each row brings the tag to ask exiftool for.
    struct Case {
        const char* name;
        const char* author;  // exiftool's tag for it
        const char* pages;
    } cases[] = {{"report.odt", "Initial-creator", "3"}, {"letter.docx", "Creator", "2"}};
    for (const Case& c : cases) {
        MediaDetails d = extract(c.name);
        EXPECT_EQ(d.mime, shell("file -b --mime-type " + at(c.name))) << c.name;
        EXPECT_EQ(d.kind, MediaKind::document) << c.name;
        EXPECT_EQ(field(d, media_key::title), shell("exiftool -s3 -Title " + at(c.name))) << c.name;
        EXPECT_EQ(field(d, media_key::author), shell(std::string("exiftool -s3 -") + c.author + " " + at(c.name)))
            << c.name;
        EXPECT_EQ(field(d, media_key::pages), c.pages) << c.name;
    }
    // The literals show the entities decoded: &#8211; is the en dash, &lt; and &gt; the angle
    // brackets.
    EXPECT_EQ(field(extract("report.odt"), media_key::title), "Plans for 2027 – draft");
    EXPECT_EQ(field(extract("letter.docx"), media_key::title), "Dear <Sir>");
}

// Damaged files: the type still, the details refused with a reason or
// simply fewer, and never a crash (the fuzz target goes further).
TEST_F(MediaDetailsTest, DamagedFilesAreRefusedOrShort) {
    for (const char* name : {"photo.jpg", "song.mp3", "film.mp4", "doc.pdf", "letter.docx"}) {
        std::string bytes = fileBytes(at(name));
        // Sixteen bytes leave little more than a signature. Half a file loses what stands at its
        // end, such as the cross-reference table of the PDF or the central directory of the zip.
        // Only the type is demanded, as the details that survive differ by format.
        for (size_t cut : {size_t(16), bytes.size() / 2}) {
            std::string part = bytes.substr(0, cut);
            MediaDetails d =
                extractMediaDetails(reinterpret_cast<const unsigned char*>(part.data()), part.size(), name);
            EXPECT_FALSE(d.mime.empty()) << name << " cut at " << cut;
        }
    }
    // With a length of 0 the pointer may be null, and the name's ending must not make it a JPEG.
    MediaDetails empty = extractMediaDetails(nullptr, 0, "x.jpg");
    EXPECT_EQ(empty.mime, "inode/x-empty");  // as `file` says of an empty file
}

TEST(MediaText, DetailsAreCleanedAndCut) {
    struct Case {
        std::string in, out;
    };
    // The first text is given with its length, 9, because it holds a zero byte. Control characters
    // at the ends vanish, the escape inside becomes a space, and a text of tabs alone ends up
    // empty.
    for (const Case& c :
         {Case{std::string("  Canon\0\n", 9), "Canon"}, Case{"a\x1b[2Jb", "a [2Jb"}, Case{"\t\t", ""}}) {
        EXPECT_EQ(cleanMediaText(c.in), c.out);
    }
    // A long text is cut at a character boundary.
    std::string longText = std::string(mediaTextBytes - 1, 'x') + "é";
    // "é" takes two bytes in UTF-8, so the text is one byte over the limit. A cut at the limit
    // would keep half the letter; instead all of it goes, leaving one byte less than allowed.
    std::string cut = cleanMediaText(longText);
    EXPECT_EQ(cut, std::string(mediaTextBytes - 1, 'x'));
}

TEST(MediaText, MembersAreTypedByName) {
    // Names inside archives may use backslashes and capitals. Only the last ending counts, and an
    // unknown or absent one gives an empty type, not a guess.
    EXPECT_EQ(mimeTypeByName("DCIM\\IMG_0001.JPG"), "image/jpeg");
    EXPECT_EQ(mimeTypeByName("a.tar.gz"), "application/gzip");
    EXPECT_EQ(mimeTypeByName("README"), "");
    EXPECT_EQ(mimeTypeByName("x.unknownext"), "");
}

// Through the sandboxed workers: what the libraries need gets past the
// filter, and a file over its time limit is refused with the reason while
// the next one is read by a new worker.
TEST_F(MediaDetailsTest, SandboxedPoolReadsEveryKind) {
    std::vector<MediaFile> files;
    for (const char* name :
         {"photo.jpg", "song.mp3", "film.mp4", "doc.pdf", "report.odt", "letter.docx", "notes.txt", "missing.jpg"})
        files.push_back({at(name), name});
    // With fewer workers than files, answers may finish in any order, yet each must come back at
    // its file's index.
    mediaWorkers = 3;
    std::vector<MediaDetails> got = readMediaDetails(files);
    ASSERT_EQ(got.size(), files.size());
    // The loop stops before the last file, which does not exist and so cannot be read for
    // comparison.
    for (size_t i = 0; i + 1 < files.size(); ++i) EXPECT_EQ(got[i], extract(files[i].name)) << files[i].name;
    EXPECT_EQ(got.back().refusal, "the file could not be opened: No such file or directory");
}

TEST_F(MediaDetailsTest, SlowFileIsRefusedAndTheNextRead) {
    mediaWorkers = 1;
    // A limit of zero makes any file too slow. It is a global, so it is raised again below before
    // the next files are read.
    mediaFileLimit = std::chrono::milliseconds(0);
    std::vector<MediaDetails> slow = readMediaDetails({{at("film.mp4"), "film.mp4"}});
    EXPECT_EQ(slow[0].refusal, "it took longer than 0 ms");
    // A file given up for time has no type either, unlike a damaged one.
    EXPECT_EQ(slow[0].mime, "");
    mediaFileLimit = std::chrono::milliseconds(2000);
    std::vector<MediaDetails> next = readMediaDetails({{at("doc.pdf"), "doc.pdf"}, {at("photo.jpg"), "photo.jpg"}});
    EXPECT_EQ(field(next[0], media_key::pages), "2");
    EXPECT_EQ(field(next[1], media_key::make), "Canon");
}

TEST_F(MediaDetailsTest, LinksAndDevicesAreNotFollowed) {
    // The link is made under path() and not at(), which keeps it out of the directory that the
    // suite shares.
    std::filesystem::create_symlink(at("photo.jpg"), path("link.jpg"));
    // /dev/zero never ends, so it has to be turned away by its kind and not by reading it.
    std::vector<MediaDetails> got = readMediaDetails({{path("link.jpg"), "link.jpg"}, {"/dev/zero", "zero"}});
    EXPECT_NE(got[0].refusal.find("could not be opened"), std::string::npos);
    EXPECT_EQ(got[1].refusal, "not a regular file");
}

// What a worker sends is outside input: an answer that does not parse
// exactly, or names a detail the program does not know, is a fault.
TEST(MediaFrame, ComesBackAsSentAndRefusesWhatIsWrong) {
    MediaDetails d;
    d.mime = "audio/mpeg";
    d.kind = MediaKind::audio;
    d.set(media_key::artist, "Ünïcode Band");
    d.set(media_key::duration, "180");
    // The parser takes the payload alone, so the frame's header is cut off first.
    std::string payload = mediaFrame(d).substr(workerFrameHeader);
    MediaDetails back;
    std::string why;
    ASSERT_TRUE(parseMediaFrame(payload, back, why)) << why;
    EXPECT_EQ(back, d);

    // A text travels as its length in four bytes, lowest first, and then its bytes: "width" is 05
    // 00 00 00 and five letters.
    auto text = [](const std::string& t) {
        std::string out;
        for (int i = 0; i < 4; ++i) out += char(uint8_t(t.size() >> (8 * i)));
        return out + t;
    };
    // Builds a payload in the order the parser reads: the kind, two texts, the count of details in
    // one byte, then key and value pairs. It checks nothing, so that a case can carry a count that
    // does not fit its pairs.
    auto frame = [&](uint8_t kind, uint8_t count, const std::string& pairs) {
        return std::string(1, char(kind)) + text("image/png") + text("") + std::string(1, char(count)) + pairs;
    };
    struct Bad {
        std::string payload;
        const char* what;
    };
    // Each case is meant to break one rule only, so that no other check hides the one under test.
    // The four ff bytes claim a text of 4294967295 bytes; the last case is the payload accepted
    // above, less its final byte.
    const std::vector<Bad> bad = {
        {frame(9, 0, ""), "a kind out of range"},
        {frame(1, 1, text("shell") + text("rm -rf")), "an unknown detail"},
        {frame(1, 2, text("width") + text("1") + text("width") + text("2")), "a repeated detail"},
        {frame(1, 2, text("width") + text("1")), "fewer details than counted"},
        {frame(1, 0, "") + "x", "bytes after the end"},
        {frame(1, 1, text("title") + std::string("\xff\xff\xff\xff")), "a text longer than allowed"},
        {payload.substr(0, payload.size() - 1), "cut short"},
    };
    for (const Bad& b : bad) EXPECT_FALSE(parseMediaFrame(b.payload, back, why)) << b.what;
}

}  // namespace

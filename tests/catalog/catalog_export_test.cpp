// What the writers put out for other programs and for terminals: fields a
// spreadsheet would run, escapes at the edges of their ranges, and texts
// that must not act on a terminal.
#include "harness.h"

#include <string>
#include <vector>

#include "base/text.h"
#include "catalog/catalog_export.h"
#include "catalog/catalog_query.h"
#include "catalog/catalog_tree.h"
#include "catalog/entry_details.h"
#include "screen/grid.h"

namespace {

class CatalogExportTest : public ProgramTest {
protected:
    CatalogNode* volume = nullptr;
    CatalogNode* root = nullptr;
    void SetUp() override {
        ProgramTest::SetUp();
        newCatalog();
        volume = newNode("V:");
        volume->attr = attrVolume | attrDirectory;
        insertChild(volume, catalogRoot);
        root = newNode();
        setComment(root, "V:");
        insertChild(root, volume);
    }
    CatalogHit fileNamed(std::string_view name, const char* comment = nullptr) {
        CatalogNode* entry = newNode(name);
        entry->attr = attrArchive;
        entry->size = 1;
        entry->date = int16_t((21 << 9) | (2 << 5) | 3);
        if (comment) setComment(entry, comment);
        insertChild(entry, root);
        return CatalogHit{entry, false};
    }
    // The hit's record without the header, as format writes it.
    static std::string record(ExportFormat format, const CatalogHit& hit, bool terminal = false) {
        ExportSink sink;
        sink.terminal = terminal;
        writeHits(format, {hit}, sink);
        if (format == ExportFormat::csv) return sink.text.substr(sink.text.find("\r\n") + 2);
        return sink.text;
    }
};

// Checksum columns come once the catalog holds a checksum: the hex and its
// kind, or why a file has none; JSON gives null where CSV leaves it empty.
TEST_F(CatalogExportTest, ChecksumColumnsGiveTheChecksumItsKindOrWhyThereIsNone) {
    CatalogHit full = fileNamed("FULL.BIN"), sample = fileNamed("SAMPLE.BIN"), bad = fileNamed("BAD.BIN"),
               none = fileNamed("NONE.BIN");
    ExportSink plain;
    writeHits(ExportFormat::csv, {none}, plain);
    EXPECT_EQ(plain.text.substr(0, plain.text.find("\r\n")), "kind,volume,directory,archive,name,size,date,comment");

    const std::string hex = "0a5d479ad42143e81136db234bf4b2b2";
    noteDetailFields(full.entry, DetailTable::checksums, {{"xxh3-128", hex}});
    noteDetailFields(sample.entry, DetailTable::checksums, {{"xxh3-128-sample", hex}});
    noteDetailFields(bad.entry, DetailTable::checksums, {{"unreadable", "read error: Input/output error"}});
    ExportSink csv;
    writeHits(ExportFormat::csv, {full, sample, bad, none}, csv);
    EXPECT_EQ(csv.text,
              "kind,volume,directory,archive,name,size,date,comment,checksum,checksum_kind,unreadable\r\n"
              "file,V,\\,,FULL.BIN,1,2001-02-03,," +
                  hex +
                  ",xxh3-128,\r\n"
                  "file,V,\\,,SAMPLE.BIN,1,2001-02-03,," +
                  hex +
                  ",xxh3-128-sample,\r\n"
                  "file,V,\\,,BAD.BIN,1,2001-02-03,,,,read error: Input/output error\r\n"
                  "file,V,\\,,NONE.BIN,1,2001-02-03,,,,\r\n");
    EXPECT_EQ(record(ExportFormat::jsonl, sample),
              "{\"kind\":\"file\",\"volume\":\"V\",\"directory\":\"\\\\\",\"archive\":\"\",\"name\":\"SAMPLE.BIN\","
              "\"size\":1,\"date\":\"2001-02-03\",\"comment\":null,\"checksum\":\"" +
                  hex + "\",\"checksum_kind\":\"xxh3-128-sample\",\"unreadable\":null}\n");
}

// A field a spreadsheet would take for a formula gets an apostrophe in front,
// inside quotes; any other field is written as it is.
TEST_F(CatalogExportTest, CsvFieldsThatSpreadsheetsWouldRunAreShownAsText) {
    struct Case {
        std::string name, field;
    } cases[] = {
        {"=cmd|'\\C calc'!A0.csv", "\"'=cmd|'\\C calc'!A0.csv\""},
        {"+1", "\"'+1\""},
        {"-2+3", "\"'-2+3\""},
        {"@SUM(A1)", "\"'@SUM(A1)\""},
        {"\tx", "\"'\tx\""},
        {"\rx", "\"'\rx\""},
        {"=a,\"b\"", "\"'=a,\"\"b\"\"\""},
        {"a=1+1", "a=1+1"},
        {"'=x", "'=x"},
        {" =x", " =x"},
    };
    for (const Case& c : cases) {
        CatalogHit hit = fileNamed(c.name, c.name.c_str());
        EXPECT_EQ(record(ExportFormat::csv, hit), "file,V,\\,," + c.field + ",1,2001-02-03," + c.field + "\r\n")
            << c.name;
    }
    // Labels too; JSON Lines keeps the text exact.
    renameNode(volume, "=HYPERLINK(1):");
    ExportSink sink;
    writeVolumeList(ExportFormat::csv, sink);
    EXPECT_NE(sink.text.find("\r\n\"'=HYPERLINK(1)\",0,"), std::string::npos) << sink.text;
    EXPECT_NE(record(ExportFormat::jsonl, fileNamed("=1+1")).find("\"name\":\"=1+1\""), std::string::npos);
}

// A CR alone ends a row in many readers as a CR LF does.
TEST_F(CatalogExportTest, CsvQuotesALoneCarriageReturn) {
    EXPECT_EQ(record(ExportFormat::csv, fileNamed("a\rb")), "file,V,\\,,\"a\rb\",1,2001-02-03,\r\n");
}

TEST_F(CatalogExportTest, JsonEscapesTheWholeC0RangeAndNothingAbove) {
    std::string line = record(ExportFormat::jsonl, fileNamed(std::string("\x00\x1f \x7f", 4)));
    EXPECT_NE(line.find("\"name\":\"\\u0000\\u001f \x7f\""), std::string::npos) << line;
}

// On a terminal every format shows controls and bidirectional formatting
// as "?"; elsewhere the data stays exact (JSON escapes C0 as it must).
TEST_F(CatalogExportTest, OnATerminalControlAndBidiCharactersBecomeQuestionMarks) {
    std::string hostile =
        "\x1b]0;x\x07"
        "a\u202e"
        "b\u2066"
        "c\u200f"
        "d\u061c"
        "e\u009b"
        "f";
    CatalogHit hit = fileNamed(hostile, hostile.c_str());
    std::string shown = "?]0;x?a?b?c?d?e?f";
    struct Case {
        ExportFormat format;
        std::string exact;
    } cases[] = {
        {ExportFormat::csv, hostile},
        {ExportFormat::jsonl,
         "\\u001b]0;x\\u0007a\u202e"
         "b\u2066"
         "c\u200f"
         "d\u061c"
         "e\u009b"
         "f"},
        {ExportFormat::text,
         "?]0;x?a\u202e"
         "b\u2066"
         "c\u200f"
         "d\u061c"
         "e?f"},
    };
    for (const Case& c : cases) {
        std::string onTerminal = record(c.format, hit, true);
        EXPECT_NE(onTerminal.find(shown), std::string::npos) << onTerminal;
        for (const char* raw : {"\x1b", "\x07", "\u202e", "\u2066", "\u200f", "\u061c", "\u009b"})
            EXPECT_EQ(onTerminal.find(raw), std::string::npos) << onTerminal;
        std::string exact = record(c.format, hit, false);
        EXPECT_NE(exact.find(c.exact), std::string::npos) << exact;
    }
    // Messages on standard error, whatever they name.
    EXPECT_EQ(printableText("a\u202eb\u2069c"), "a?b?c");
    EXPECT_EQ(shownText("a\u202eb\u2069c"), "a?b?c");
}

// The edges of the control ranges through every text that may reach a
// terminal: 1Fh, DEL, the first and last C1 code, and the first after.
TEST_F(CatalogExportTest, EveryTerminalSafeTextReplacesTheSameCharacters) {
    struct Case {
        char32_t point;
        bool replaced;
    } cases[] = {{0x1F, true}, {0x7F, true}, {0x80, true}, {0x9F, true}, {0xA0, false}};
    for (const Case& c : cases) {
        std::string raw;
        appendUtf8(raw, c.point);
        std::string text = "x" + raw + "y";
        std::string kept = c.replaced ? "x?y" : text;
        EXPECT_EQ(printableText(text), kept) << int(c.point);
        EXPECT_EQ(shownText(text), kept) << int(c.point);
        EXPECT_EQ(decodeFileName(text), kept) << int(c.point);
        EXPECT_EQ(displayableChar(c.point), c.replaced ? U'?' : c.point) << int(c.point);
        CatalogHit hit = fileNamed(text);
        EXPECT_NE(record(ExportFormat::text, hit).find("\t" + kept + "\t"), std::string::npos) << int(c.point);
        EXPECT_NE(record(ExportFormat::csv, hit, true).find("," + kept + ","), std::string::npos) << int(c.point);
        EXPECT_NE(record(ExportFormat::jsonl, hit, true).find("\"" + kept + "\""), std::string::npos) << int(c.point);
    }
}

}  // namespace

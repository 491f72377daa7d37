#include "browser/details_box.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/number_conversion.h"
#include "base/settings.h"
#include "base/text.h"
#include "base/text_cells.h"
#include "browser/media_lines.h"
#include "catalog/content_copies.h"
#include "catalog/entry_details.h"
#include "catalog/media_index.h"
#include "screen/console.h"
#include "screen/grid.h"
#include "screen/help_box.h"
#include "screen/keyboard.h"

namespace {

constexpr int boxTop = 6, boxLeft = 8, boxWidth = 66;
constexpr int inner = boxWidth - 2;

const HelpText detailsHelp{"Help: Details",
                           {
                               "What the details store keeps beside the catalog file for this",
                               "entry or volume. Any key closes the box.",
                               "An entry read before the store existed, or from a source that",
                               "records nothing more, has no details.",
                               "A reading with media details (--metadata, + on Update) adds",
                               "the type and a photo's, song's, film's or document's details.",
                           }};

using Lines = std::vector<std::pair<std::string, std::string>>;

// "-rw-r--r--" and the octal bits.
std::string modeText(uint32_t mode) {
    const char* kinds = "?pc?d?b?-?l?s???";
    std::string text(1, kinds[(mode >> 12) & 15]);
    const char* rwx = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i) text += mode & (0400u >> i) ? rwx[i] : '-';
    char octal[16];
    std::snprintf(octal, sizeof octal, "  (%04o)", mode & 07777);
    return text + octal;
}

Lines entryLines(const EntryDetails& d) {
    const EntryFacts& f = d.facts;
    Lines lines{{"Kind", entryKindName(f.kind)}};
    if (f.hasTime) lines.push_back({"Modified", isoDateTime(f.mtimeSeconds, f.mtimeNanos, true)});
    if (f.kind != EntryKind::directory)
        lines.push_back({"Size", groupedDigits(d.size) + (d.size == 1 ? " byte" : " bytes")});
    if (f.kind == EntryKind::link) lines.push_back({"Target", f.linkTarget});
    if (f.hasOwner) {
        lines.push_back({"Mode", modeText(f.mode)});
        lines.push_back({"Owner", "user " + std::to_string(f.uid) + ", group " + std::to_string(f.gid)});
    }
    if (f.hasIdentity) {
        char identity[96];
        std::snprintf(identity, sizeof identity, "device %llx, inode %llu, %u link%s",
                      static_cast<unsigned long long>(f.device), static_cast<unsigned long long>(f.inode), f.links,
                      f.links == 1 ? "" : "s");
        lines.push_back({"Identity", identity});
    }
    return lines;
}

Lines volumeLines(const VolumeFacts& v) {
    Lines lines{{"Type", v.fileSystem.empty() ? "unknown" : v.fileSystem}};
    lines.push_back({"Serial", v.serial.empty() ? "none recorded" : v.serial});
    if (v.capacity) {
        lines.push_back({"Capacity", groupedDigits(v.capacity) + " bytes"});
        lines.push_back({"Used", groupedDigits(v.used) + " bytes"});
    }
    lines.push_back({"Read from", v.readFrom});
    if (v.readTime) lines.push_back({"Read at", isoDateTime(v.readTime)});
    return lines;
}

// The checksum the store holds, with what it proves; or why there is none.
Lines checksumLines(const CatalogNode* entry) {
    std::vector<DetailField> fields = detailFields(entry, DetailTable::checksums);
    ContentHash hash = checksumOf(fields);
    if (hash.kind == HashMode::full) return {{"Checksum", hash.hex()}, {"Hashed", "XXH3-128 of the whole content"}};
    if (hash.kind == HashMode::sample)
        return {{"Checksum", hash.hex()}, {"Hashed", "XXH3-128 sample: equal ones are probable copies"}};
    std::string failure = checksumFailure(fields);
    if (!failure.empty()) return {{"Checksum", "none, " + failure}};
    return {};
}

bool isVolumeNode(const CatalogNode* node) { return node->parent && !node->parent->parent; }

// ---- media details: type, photo, song, film and document details ----
void addMediaLines(const CatalogNode* node, Lines& lines) {
    std::optional<MediaDetails> media = mediaDetailsOf(node);
    if (!media) return;
    for (auto& line : mediaDetailLines(*media)) lines.push_back(std::move(line));
}

Lines linesOf(const CatalogNode* node) {
    if (isVolumeNode(node)) {
        if (auto v = volumeDetails(node)) return volumeLines(*v);
        return {{"", "No details are recorded for this entry."}};
    }
    Lines lines;
    if (auto d = entryDetails(node)) lines = entryLines(*d);
    for (auto& line : checksumLines(node)) lines.push_back(std::move(line));
    addMediaLines(node, lines);
    if (lines.empty()) lines.push_back({"", "No details are recorded for this entry."});
    return lines;
}

std::string rule(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "─";
    return out;
}

// The rows of the lines: a long value goes on over the rows under it.
std::vector<std::string> boxRows(const Lines& lines) {
    constexpr int labelCells = 12, valueRows = 3;
    std::vector<std::string> rows;
    for (const auto& [label, value] : lines) {
        if (label.empty()) {
            rows.push_back(value);
            continue;
        }
        std::vector<std::string> parts = wrapToCells(value, inner - 2 - labelCells, valueRows);
        if (parts.empty()) parts.emplace_back();
        rows.push_back(padRight(label, labelCells - 2) + ": " + parts[0]);
        for (size_t i = 1; i < parts.size(); ++i) rows.push_back(std::string(labelCells, ' ') + parts[i]);
    }
    return rows;
}

void drawBox(const CatalogNode* node, const Lines& lines) {
    int attr = windowColors();
    std::vector<std::string> rows = boxRows(lines);
    // A long box moves up, and what still does not fit above the menu lines is cut.
    int most = std::max(1, gridRows - 6);
    if (int(rows.size()) > most) rows.resize(size_t(most));
    int top = std::max(1, std::min(boxTop, gridRows - 2 - int(rows.size()) - 3));
    std::string title = cutToCells(" Details: " + node->name + " ", inner - 2);
    writeAt(top, boxLeft, attr, "┌─" + title + rule(inner - 1 - textCells(title)) + "┐");
    int row = top + 1;
    writeAt(row++, boxLeft, attr, "│" + std::string(inner, ' ') + "│");
    for (const std::string& text : rows) writeAt(row++, boxLeft, attr, "│ " + padToCells(text, inner - 2) + " │");
    writeAt(row++, boxLeft, attr, "│" + std::string(inner, ' ') + "│");
    writeAt(row, boxLeft, attr, "└" + rule(inner) + "┘");
}

}  // namespace

void showDetailsBox(const CatalogNode* node) {
    if (!node) return;
    HelpScope help(detailsHelp);
    GridSnapshot under = snapshotGrid();
    drawBox(node, linesOf(node));
    readKey();
    restoreGrid(under);
}

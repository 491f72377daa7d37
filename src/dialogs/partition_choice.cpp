#include "dialogs/partition_choice.h"

#include <sys/stat.h>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/number_conversion.h"
#include "base/settings.h"
#include "base/text.h"
#include "platform/volume_reader.h"
#include "screen/console.h"
#include "screen/display.h"
#include "screen/line_editor.h"

namespace {

constexpr int listedMost = 5;  // rows 14-18 of the box

std::string sizeText(uint64_t bytes) {
    const char* units = "KMGTP";
    double value = double(bytes) / 1024;
    int unit = 0;
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    char text[16];
    std::snprintf(text, sizeof text, value < 10 ? "%.1f%c" : "%.0f%c", value, units[unit]);
    return text;
}

std::string partitionLine(const PartitionInfo& p) {
    return "  " + padLeft(std::to_string(p.number), 3) + "  " + padRight(textLeft(p.fileSystem, 8), 8) + "  " +
           padRight(textLeft(p.label, 24), 24) + "  " + padLeft(sizeText(p.length), 6);
}

void showList(const std::vector<PartitionInfo>& partitions) {
    clearArea(13, 12, 66, 19, windowBackground);
    setBackground(settings.colors[windowBackground]);
    setForeground(settings.colors[windowText]);
    moveCursor(13, 12);
    writeText("This disk holds several partitions:");
    moveCursor(13, 13);
    writeText("  No.  Type      Label                       Size");  // over the columns of partitionLine
    for (size_t i = 0; i < partitions.size() && i < size_t(listedMost); ++i) {
        moveCursor(13, 14 + int(i));
        writeText(partitionLine(partitions[i]));
    }
}

}  // namespace

int choosePartition(const std::string& path) {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) return 0;
    std::vector<PartitionInfo> all, partitions;
    if (!listPartitions(path, all)) return 0;
    for (const PartitionInfo& p : all)
        if (!p.fileSystem.empty()) partitions.push_back(p);
    if (partitions.size() < 2) return 0;
    showList(partitions);
    for (;;) {
        moveCursor(13, 19);
        writeText("Read partition number: ");
        EditedLine typed = editLine("", 3);
        if (typed.end == EditEnd::esc) return -1;
        int64_t number = 0;
        if (parseBoundedNumber(typed.text, 255, number))
            for (const PartitionInfo& p : partitions)
                if (int64_t(p.number) == number) return int(number);
        moveCursor(13, 19);
        writeText(std::string(54, ' '));  // the box's frame stays
    }
}

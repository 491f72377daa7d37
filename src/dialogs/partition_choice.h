// The choice of a partition on the Update screen, when the source is a disk
// (an image or an unmounted block device) with several partitions that
// hold a file system: they are listed in the screen's box (number, type,
// label, size) and the user types the number of the one to read.
#pragma once
#include <string>

// The partition to read from path: 0 when there is nothing to choose (no
// partition table, or one file system partition), -1 when the user backs
// out with Esc, else the partition's number.
int choosePartition(const std::string& path);

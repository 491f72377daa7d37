// Keeping the host's own disks out of tests that assign drive letters.
#pragma once
#include <fstream>
#include <string>

#include "platform/drives.h"

// Points the drive layer at stand-ins below dir: an empty mount table, and
// label and block-device directories that do not exist until a test makes
// them. The harness's reset puts the host's own tables back.
inline void hideHostDisks(const std::string& dir) {
    std::ofstream(dir + "/mounts", std::ios::binary);
    mountTableFile = dir + "/mounts";
    byLabelDirectory = dir + "/by-label";
    sysBlockDirectory = dir + "/sys-block";
}

// Labels of mounted devices, written by the labelling tool of their
// filesystem (fatlabel, exfatlabel, e2label, ntfslabel).
#pragma once
#include <string>

// Writes label to device, whose filesystem is fsType. A failure (no tool
// for that filesystem, or the tool failed) reaches the user through the
// critical-error box; false when nothing was written.
bool labelMountedDevice(const std::string& device, const std::string& fsType, const std::string& label);

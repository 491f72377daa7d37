// The words for how far a reading has come, shared by the Update screen and
// the progress line of --read.
#pragma once
#include <string>

#include "base/work_observer.h"

// "12345 entries, 1.2G, 35M/s" (the rate once a second has passed).
std::string progressText(const WorkProgress& progress);
// "about 1:23 left" for a medium of known size once the rate is known;
// empty otherwise.
std::string timeLeftText(const WorkProgress& progress);

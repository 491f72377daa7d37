// What a volume read again came to against its catalogued reading, as a
// list the user scrolls and prints (the Update screen's verify key).
#pragma once
#include <string>
#include <vector>

#include "catalog/volume_compare.h"

// Shows the list of volumeName's files until Esc; P prints it.
void showVerifyList(const std::string& volumeName, const std::vector<VerifiedEntry>& entries);

struct HelpText;
// What F1 shows on the list.
extern const HelpText verifyListHelp;

// An entry's media details as the details box shows them: a label and a
// text a line, related details together (the camera's make and model, a
// picture's size and orientation, a film's length and codecs).
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "platform/media_details.h"

std::vector<std::pair<std::string, std::string>> mediaDetailLines(const MediaDetails& details);

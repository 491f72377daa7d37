// The defaults file: Settings saved as 41 lines of text.
#pragma once
#include <string>

void readDefaults(const std::string& name);
void writeDefaults(const std::string& name);

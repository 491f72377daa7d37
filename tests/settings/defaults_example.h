// The defaults file written from the built-in values, line by line.
#pragma once
#include <string>
#include <vector>

inline std::vector<std::string> builtInDefaultsLines() {
    std::vector<std::string> lines = {
        "CATALOG.CAT", "0",         "15",        "1",         "10",        "7",         "4", "3",
        "10",          "14",        "1",         "0",         "1",         "0",         "0", "*   5  14",
        "*  20   9",   "*  30   9", "*  40  40", "    0  14", "    0  65", "*   0  60",
    };
    const char* include[] = {"*.COM", "*.EXE", "*.TXT", "*.DOC", "*.ARC"};
    const std::string blank(12, ' ');
    for (int i = 0; i < 9; ++i) {
        lines.push_back(blank);
        lines.push_back(i < 5 ? include[i] : blank);
    }
    lines.push_back("NELOX.DEF");
    return lines;
}

inline std::string joinCrLf(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\r\n";
    return out;
}

// Splits a file at CR LF; a last line without one is kept.
inline std::vector<std::string> splitCrLf(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(bytes.substr(start, end - start));
    if (start < bytes.size()) lines.push_back(bytes.substr(start));
    return lines;
}

#include "base/memory.h"

#include <cctype>

int64_t memoryBudget = defaultMemoryBudget;
int64_t memoryInUse = 0;

void resetMemory() {
    memoryBudget = defaultMemoryBudget;
    memoryInUse = 0;
}

int64_t freeMemory() { return memoryBudget - memoryInUse; }
void chargeMemory(int64_t bytes) { memoryInUse += bytes; }
void releaseMemory(int64_t bytes) { memoryInUse -= bytes; }

int64_t nodeCharge(std::string_view name) {
    return nodeBytes + (name.size() > 12 ? int64_t(name.size() - 12) : 0);
}

int64_t commentCharge(std::string_view text) {
    return text.size() > 80 ? int64_t(text.size()) + 1 : commentBytes;
}

bool parseMemorySize(std::string_view text, int64_t* bytes) {
    if (text.empty()) return false;
    int64_t multiplier = 1;
    char last = char(std::toupper(static_cast<unsigned char>(text.back())));
    if (last == 'K' || last == 'M' || last == 'G') {
        multiplier = last == 'K' ? 1024 : last == 'M' ? 1024 * 1024 : 1024LL * 1024 * 1024;
        text.remove_suffix(1);
    }
    if (text.empty() || text.size() > 12) return false;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value <= 0 || value > (int64_t(1) << 50) / multiplier) return false;
    *bytes = value * multiplier;
    return true;
}

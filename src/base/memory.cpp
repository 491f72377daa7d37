#include "base/memory.h"

#include <algorithm>

int64_t memoryBudget = defaultMemoryBudget;
int64_t memoryInUse = 0;

void resetMemory() {
    memoryBudget = defaultMemoryBudget;
    memoryInUse = 0;
}

int64_t freeMemory() { return memoryBudget - memoryInUse; }

BudgetCharge::BudgetCharge(int64_t bytes) { set(bytes); }

BudgetCharge& BudgetCharge::operator=(BudgetCharge&& other) noexcept {
    if (this != &other) {
        set(0);
        bytes_ = other.bytes_;
        other.bytes_ = 0;
    }
    return *this;
}

void BudgetCharge::set(int64_t bytes) {
    memoryInUse += bytes - bytes_;
    bytes_ = bytes;
}

void chargeBudget(int64_t bytes) { memoryInUse += bytes; }

int64_t storedTextBytes(std::string_view text) {
    int64_t countBytes = 1;
    for (size_t length = text.size(); length >= 0x80; length >>= 7) ++countBytes;
    return countBytes + int64_t(text.size());
}

int64_t nodeCharge(std::string_view name) { return nodeBytes + (name.empty() ? 0 : storedTextBytes(name)); }

int64_t commentCharge(std::string_view text) { return storedTextBytes(text); }

int64_t budgetForMeminfo(std::string_view meminfo) {
    constexpr std::string_view key = "MemTotal:";
    size_t at = meminfo.find(key);
    // The key starts a line; a longer key ending in it does not count.
    while (at != std::string_view::npos && at > 0 && meminfo[at - 1] != '\n') at = meminfo.find(key, at + 1);
    if (at == std::string_view::npos) return defaultMemoryBudget;
    size_t pos = at + key.size();
    while (pos < meminfo.size() && meminfo[pos] == ' ') ++pos;
    int64_t kilobytes = 0;
    size_t digits = 0;
    for (; pos < meminfo.size() && meminfo[pos] >= '0' && meminfo[pos] <= '9' && digits < 15; ++pos, ++digits)
        kilobytes = kilobytes * 10 + (meminfo[pos] - '0');
    if (digits == 0 || meminfo.substr(pos, 3) != " kB") return defaultMemoryBudget;
    return std::max(kilobytes * 1024 / 4, defaultMemoryBudget);
}

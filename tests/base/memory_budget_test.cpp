// The default memory budget, computed from the text of /proc/meminfo.
#include <gtest/gtest.h>

#include <string>

#include "base/memory.h"

namespace {

constexpr int64_t MiB = 1024 * 1024;

TEST(MemoryBudget, AQuarterOfTheMachineAtLeast64MiB) {
    struct Case {
        const char* meminfo;
        int64_t budget;
    } cases[] = {
        // A 24 GiB machine as the kernel writes it.
        {"MemTotal:       25165824 kB\nMemFree:         1048576 kB\nMemAvailable:   20971520 kB\n", 6144 * MiB},
        {"MemTotal: 4194304 kB\n", 1024 * MiB},
        // Small machines keep the fixed default.
        {"MemTotal:  131072 kB\n", 64 * MiB},
        {"MemTotal:  262144 kB\n", 64 * MiB},
        {"MemTotal:  262148 kB\n", 64 * MiB + 1024},
        // MemTotal need not be the first line.
        {"Foo: 1 kB\nMemTotal: 8388608 kB\n", 2048 * MiB},
        // No total, or one not in kB, or a key that only ends in MemTotal.
        {"", 64 * MiB},
        {"MemFree: 8388608 kB\n", 64 * MiB},
        {"MemTotal: lots\n", 64 * MiB},
        {"MemTotal: 8388608 MB\n", 64 * MiB},
        {"HugeMemTotal: 8388608 kB\n", 64 * MiB},
        {"MemTotal: 99999999999999999999999 kB\n", 64 * MiB},
    };
    for (const Case& c : cases) EXPECT_EQ(budgetForMeminfo(c.meminfo), c.budget) << c.meminfo;
}

}  // namespace

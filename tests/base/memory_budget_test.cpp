// The default memory budget, computed from the text of /proc/meminfo, and the
// charge that holds a block's bytes against it.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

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

TEST(BudgetCharge, HoldsItsBytesUntilItGoesAndMovingHandsThemOn) {
    const int64_t start = memoryInUse;
    auto held = [&] { return memoryInUse - start; };
    {
        BudgetCharge a(100);
        EXPECT_EQ(held(), 100);
        a.set(30);  // a block that shrank
        EXPECT_EQ(held(), 30);
        BudgetCharge b(std::move(a));
        EXPECT_EQ(held(), 30);
        EXPECT_EQ(a.bytes(), 0);
        BudgetCharge c(7);
        c = std::move(b);  // c's own 7 bytes go, b's 30 move in
        EXPECT_EQ(held(), 30);
        EXPECT_EQ(c.bytes(), 30);
        BudgetCharge& same = c;
        c = std::move(same);
        EXPECT_EQ(held(), 30);
        std::vector<BudgetCharge> many;
        for (int i = 1; i <= 100; ++i) many.emplace_back(i);  // moved as the vector grows
        EXPECT_EQ(held(), 30 + 5050);
        many.erase(many.begin(), many.begin() + 50);
        EXPECT_EQ(held(), 30 + 5050 - 1275);
    }
    EXPECT_EQ(held(), 0);
}

}  // namespace

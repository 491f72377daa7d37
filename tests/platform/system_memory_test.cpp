// The default memory budget of this machine, against what the kernel says
// through another door.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include "base/memory.h"
#include "platform/system_memory.h"

TEST(SystemMemory, BudgetIsAQuarterOfThisMachine) {
    int64_t total = int64_t(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE);
    ASSERT_GT(total, 0);
    EXPECT_EQ(machineMemoryBudget(), std::max(total / 4, defaultMemoryBudget));
}

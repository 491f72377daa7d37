// How much memory this machine has, for the default memory budget.
#pragma once
#include <cstdint>

// budgetForMeminfo of this machine's /proc/meminfo.
int64_t machineMemoryBudget();

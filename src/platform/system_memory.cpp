#include "platform/system_memory.h"

#include <string>

#include "base/memory.h"
#include "platform/file_io.h"

int64_t machineMemoryBudget() {
    InputFile file;
    if (!openInput(file, "/proc/meminfo")) return defaultMemoryBudget;
    std::string text, line;
    // MemTotal is the first line; a few lines are plenty.
    for (int i = 0; i < 8 && readLine(file, line, 256); ++i) text += line + "\n";
    closeInput(file);
    return budgetForMeminfo(text);
}

// The memory indicator of the real program: the machine's budget without
// --memory, shown in K, and the given budget with it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "base/memory.h"
#include "platform/system_memory.h"
#include "tmux_session.h"

namespace {
using namespace std::chrono_literals;
using namespace e2e;

class MemoryIndicatorTest : public TmuxTest {
protected:
    void SetUp() override {
        if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
        openSession("nelox-memory-", "set -g status off\nset -g escape-time 0\n");
        waitTimeout = 20s;
    }
    // What the indicator shows once the load dialog is up.
    std::string indicator(const std::string& arguments) {
        startSession("env LANG=C.UTF-8 " + shellQuote(NELOX_BINARY) + " " + arguments + "; exec sleep 600");
        EXPECT_TRUE(waitFor("Notice:")) << screen();
        keys("x");
        EXPECT_TRUE(waitFor("Enter catalog name")) << screen();
        std::string line = row(2);
        size_t at = line.find("Mem Free: ");
        return at == std::string::npos ? "" : line.substr(at + 10, line.find_last_not_of(' ') - at - 9);
    }
};

TEST_F(MemoryIndicatorTest, DefaultIsTheMachinesBudgetInK) {
    std::string shown = indicator("");
    ASSERT_FALSE(shown.empty()) << screen();
    int64_t budget = machineMemoryBudget();
    if (budget > 9999999) {
        ASSERT_EQ(shown.back(), 'K') << shown;
        // Nothing is charged yet but the dialog's screen save.
        int64_t kilobytes = std::atoll(shown.c_str());
        EXPECT_LE(kilobytes, budget / 1024);
        EXPECT_GE(kilobytes, budget / 1024 - 16);
    }
}

TEST_F(MemoryIndicatorTest, MemoryOptionStillSetsIt) {
    std::string shown = indicator("--memory 100K");
    ASSERT_FALSE(shown.empty()) << screen();
    EXPECT_NE(shown.back(), 'K');
    EXPECT_LE(std::atoll(shown.c_str()), 102400);
    EXPECT_GE(std::atoll(shown.c_str()), 102400 - 16 * 1024);
}

}  // namespace

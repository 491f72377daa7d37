// Seeded random keys and terminal resizes in a real terminal. The in-process
// walk covers far more keys; this one adds what only a terminal does: keys
// decoded from escape sequences, resizes and a grid too small to show.
// NELOX_WALK_SEED=S reruns one seed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "tmux_session.h"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace e2e;

class RandomKeysInTmux : public TmuxTest {
protected:
    void SetUp() override {
        if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
        openSession("nelox-walk-",
                    "set -g default-terminal tmux-256color\nset -g status off\n"
                    "set -g escape-time 0\n");
        fs::create_directories(dir / "tree/SUB");
        std::ofstream(dir / "tree/README.TXT") << "read me";
        std::ofstream(dir / "tree/SUB/INNER.DAT") << "inner";
        std::ofstream(dir / "CATALOG.CAT", std::ios::binary)
            << "24        0 0 FFTDISK1:\r\n0        0 0 TFT\r\nDISK1:\r\n"
               "32     1536 5287 FTFA.TXT\r\n32     1536 5287 FFFB.TXT\r\n";
    }
};

TEST_F(RandomKeysInTmux, KeysAndResizesNeverEndTheProgram) {
    const char* given = std::getenv("NELOX_WALK_SEED");
    uint64_t seed = given ? std::strtoull(given, nullptr, 10) : 1;
    std::mt19937_64 rng(seed);
    auto pick = [&](size_t n) { return size_t(std::uniform_int_distribution<uint64_t>(0, n - 1)(rng)); };

    // Every normal end starts the program again; any other status ends the loop.
    startSession("while :; do env LANG=C.UTF-8 SHELL=/bin/true '" NELOX_BINARY
                 "' --drive A=tree --printer printer.out 2>>stderr.log; s=$?; echo $s >> statuses; "
                 "[ $s -eq 0 ] || break; done; exec sleep 600");
    ASSERT_TRUE(waitFor("Notice:")) << screen();

    static const char* const named[] = {"Enter", "Escape", "Up",    "Down", "Left", "Right", "Home",
                                        "End",   "PPage",  "NPage", "IC",   "DC",   "F9",    "F10",
                                        "M-c",   "BSpace", "C-a",   "C-b",  "Tab",  "F1",    "F5"};
    const std::string typed = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const int steps = 400;
    std::string sent;
    for (int step = 0; step < steps; ++step) {
        std::string key = pick(3) == 0 ? named[pick(std::size(named))] : std::string(1, typed[pick(typed.size())]);
        keys(key);
        sent += key + " ";
        if (pick(40) == 0) {
            int width = 60 + int(pick(41)), height = 18 + int(pick(13));
            commandOutput(tmux() + " resize-window -t main -x " + std::to_string(width) + " -y " +
                          std::to_string(height));
            std::this_thread::sleep_for(30ms);
            commandOutput(tmux() + " resize-window -t main -x 80 -y 25");
        }
        std::this_thread::sleep_for(10ms);
        if (step % 50 == 49) {
            std::string now = screen();
            ASSERT_EQ(now.find("Fatal  Error"), std::string::npos) << "seed " << seed << "\n" << now << "\n" << sent;
        }
    }
    std::this_thread::sleep_for(500ms);
    std::ifstream statuses(dir / "statuses");
    int ends = 0;
    for (int status; statuses >> status; ++ends) EXPECT_EQ(status, 0) << "seed " << seed << "; keys: " << sent;
    std::printf("tmux walk: seed %llu, %d keys, %d normal ends\n", (unsigned long long)seed, steps, ends);
    std::ifstream errors(dir / "stderr.log");
    std::string errorText((std::istreambuf_iterator<char>(errors)), {});
    EXPECT_EQ(errorText, "") << "seed " << seed << "; keys: " << sent;
    EXPECT_EQ(screen().find("Fatal  Error"), std::string::npos) << screen();
}

}  // namespace

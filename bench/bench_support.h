// Pieces every benchmark uses: counting the tree it built or read, and
// timing a comparison program run without a shell.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "catalog/catalog_tree.h"

extern char** environ;

// Nodes below node, not counting node itself.
inline long countNodes(const CatalogNode* node) {
    long n = 0;
    for (const CatalogNode* c = node->firstChild; c; c = c->next) n += 1 + countNodes(c);
    return n;
}

inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct ProgramRun {
    int status = -1;         // exit status; -1 when it could not start or did not exit
    double seconds = -1;     // wall time; -1 when it could not start
    double cpuSeconds = -1;  // user + system time of the program
};

inline double cpuSecondsOf(const struct rusage& usage) {
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs args[0] from PATH with no input and its output into a file (thrown
// away by default; and its error output, when quietErrors), and waits for it.
inline ProgramRun runProgram(std::vector<std::string> args, bool quietErrors = false,
                             const std::string& output = "/dev/null") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (quietErrors) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ProgramRun run;
    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        struct rusage usage {};
        if (wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
        run.seconds = secondsSince(start);
        auto time = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
        run.cpuSeconds = time(usage.ru_utime) + time(usage.ru_stime);
    }
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

// The load averages of /proc/loadavg (1, 5 and 15 minutes), to print
// beside the figures: a loaded machine stretches every ratio.
inline std::string machineLoad() {
    char text[128] = "?";
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (!std::fgets(text, sizeof text, f)) text[0] = 0;
        std::fclose(f);
    }
    std::string load = text;
    size_t third = 0;
    for (int i = 0; i < 3 && third != std::string::npos; ++i) third = load.find(' ', third + 1);
    return load.substr(0, third);
}

// The middle value (the mean of the two middle ones for an even count); -1
// of none.
inline double median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

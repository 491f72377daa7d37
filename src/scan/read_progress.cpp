#include "scan/read_progress.h"

#include <chrono>

#include "base/work_observer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto showInterval = std::chrono::milliseconds(200);
constexpr auto pollInterval = std::chrono::milliseconds(50);

struct ReadState {
    WorkProgress progress;
    Clock::time_point started, shown, polled;
    int stopMark = 0;
};
ReadState state;

void show(Clock::time_point now) {
    state.shown = now;
    state.progress.seconds = std::chrono::duration<double>(now - state.started).count();
    noteProgress(state.progress);
}

}  // namespace

void startReadProgress(double expectedBytes) {
    state = ReadState{};
    state.progress.expectedBytes = expectedBytes;
    state.started = state.shown = Clock::now();
    state.polled = state.started - pollInterval;  // the first directory looks at once
    startStoppableWork();
    state.stopMark = workStopMark();
}

void countReadEntries(const std::vector<CatalogNode*>& made) {
    for (const CatalogNode* node : made) {
        ++state.progress.entries;
        if (node->size > 0) state.progress.bytes += node->size;
    }
    Clock::time_point now = Clock::now();
    if (now - state.shown >= showInterval) show(now);
}

bool readStopWanted() {
    if (workStopped()) return true;
    Clock::time_point now = Clock::now();
    if (now - state.polled < pollInterval) return false;
    state.polled = now;
    return workStopAskedSince(state.stopMark);
}

void finishReadProgress() { show(Clock::now()); }

void resetReadProgress() { state = ReadState{}; }

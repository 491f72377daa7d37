#include "base/work_observer.h"

namespace {
const WorkObserver* observer = nullptr;
bool stopChosen = false;
}  // namespace

void setWorkObserver(const WorkObserver* o) { observer = o; }
void resetWorkObserver() {
    observer = nullptr;
    stopChosen = false;
}

void noteMemoryChanged() {
    if (observer && observer->memoryChanged) observer->memoryChanged();
}

void noteDirectory(std::string_view path) {
    if (observer && observer->directory) observer->directory(path);
}

void noteArchive(std::string_view location, int percent) {
    if (observer && observer->archive) observer->archive(location, percent);
}

void noteVolumeName(std::string_view label) {
    if (observer && observer->volumeNamed) observer->volumeNamed(label);
}

void workTick() {
    if (observer && observer->tick) observer->tick();
}

int workStopMark() { return observer && observer->stopMark ? observer->stopMark() : 0; }

bool workStopAskedSince(int mark) {
    if (observer && observer->stopAskedSince && observer->stopAskedSince(mark)) stopChosen = true;
    return stopChosen;
}

void noteProgress(const WorkProgress& progress) {
    if (observer && observer->progress) observer->progress(progress);
}

void startStoppableWork() { stopChosen = false; }
bool workStopped() { return stopChosen; }

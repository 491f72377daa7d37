#include "base/work_observer.h"

namespace {
const WorkObserver* observer = nullptr;
}

void setWorkObserver(const WorkObserver* o) { observer = o; }
void resetWorkObserver() { observer = nullptr; }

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

bool workStopAskedSince(int mark) { return observer && observer->stopAskedSince && observer->stopAskedSince(mark); }

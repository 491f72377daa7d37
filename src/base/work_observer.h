// What long work in the catalog core (reading a catalog file, walking a
// volume, listing an archive or a disc) tells while it runs. The layers above
// install an observer: the screens draw the memory indicator and the
// directory line, the actions for scripts write progress to standard error.
// With none installed the work runs unseen and is never stopped.
#pragma once
#include <cstdint>
#include <string_view>

struct WorkProgress {
    int64_t entries = 0;        // directories, files and members read so far
    double bytes = 0;           // the sizes of the files and members among them
    double expectedBytes = -1;  // what the medium holds, when known
    double seconds = 0;         // since the reading began
};

struct WorkObserver {
    void (*memoryChanged)();                   // the budget moved: the indicator is due
    void (*directory)(std::string_view path);  // a directory is being read
    // An archive is being read; percent is the share read so far, or -1
    // when none is shown (at its start, and at its end after a share).
    void (*archive)(std::string_view location, int percent);
    void (*volumeNamed)(std::string_view label);  // the label of the volume being walked
    // Called often: a chance to show what was drawn and act on a signal.
    void (*tick)();
    // A mark to stop from, and whether the user asked to stop since it
    // (and, when asked, said yes).
    int (*stopMark)();
    bool (*stopAskedSince)(int mark);
    // How far a volume's reading has come; after every directory.
    void (*progress)(const WorkProgress& progress);
};
// Installs the observer (none: nullptr); it must outlive the work.
void setWorkObserver(const WorkObserver* observer);

// Each tells the installed observer, when it has that function.
void noteMemoryChanged();
void noteDirectory(std::string_view path);
void noteArchive(std::string_view location, int percent);
void noteVolumeName(std::string_view label);
void workTick();
int workStopMark();
bool workStopAskedSince(int mark);
void noteProgress(const WorkProgress& progress);
// Whether some work asked since startStoppableWork was told to stop: an
// archive that stopped its own reading lets the walk around it stop too.
void startStoppableWork();
bool workStopped();

// No observer.
void resetWorkObserver();

#include "shell/script_mode.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/progress_text.h"
#include "base/settings.h"
#include "base/text.h"
#include "base/work_observer.h"
#include "catalog/catalog_export.h"
#include "catalog/catalog_file.h"
#include "catalog/catalog_lock.h"
#include "catalog/catalog_query.h"
#include "catalog/catalog_stats.h"
#include "catalog/catalog_tree.h"
#include "catalog/content_copies.h"
#include "catalog/entry_details.h"
#include "catalog/volume_compare.h"
#include "catalog/volume_update.h"
#include "errors/signals.h"
#include "platform/drives.h"
#include "platform/file_io.h"
#include "platform/local_hashing.h"
#include "platform/volume_reader.h"
#include "scan/content_hashing.h"
#include "scan/directory_walk.h"
#include "screen/display.h"
#include "shell/command_line.h"
#include "shell/program.h"

namespace {

// "nelox: what: why" on standard error; the status is passed through.
int report(int status, const std::string& what, const std::string& why) {
    // why may hold names too (the catalog's, a volume's).
    std::string line = "nelox: " + shownText(what + ": " + why) + "\n";
    std::fputs(line.c_str(), stderr);
    return status;
}

std::string errnoText(int err) { return std::strerror(err ? err : EIO); }

// A FIFO, a device or a loop of links named as the catalog: a save would put
// a regular file in its place. 0 or the status.
int refuseNonFile(const std::string& path) {
    std::string why = notAFileReason(fileKind(path));
    return why.empty() ? 0 : report(exitCatalog, path, "not a catalog file: " + why);
}

// Loads the catalog file into the empty catalog as the load dialog reads it;
// a missing file is an empty catalog only where allowed. 0 or the status.
int loadCatalog(bool missingIsEmpty) {
    const std::string& path = catalogFileName;
    if (int status = refuseNonFile(path)) return status;
    errno = 0;
    if (!openCatalogInput(path)) {
        int err = errno;
        if (err == ENOENT && missingIsEmpty) return 0;
        return report(exitCatalog, path, "cannot open: " + errnoText(err));
    }
    CatalogResult read = readSubtree(catalogRoot);
    closeCatalogInput();
    if (read.outOfMemory) return report(exitCatalog, path, "too large for the memory budget (see --memory)");
    std::string where = "line " + std::to_string(read.line);
    if (read.damaged) return report(exitCatalog, path, "damaged catalog file at " + where + "; left as it is");
    if (read.err) return report(exitCatalog, path, "cannot read at " + where + ": " + errnoText(read.err));
    // The catalog answers without its details all the same.
    DetailsResult details = attachDetailsStore(path);
    if (!details.ok) report(0, detailsStorePath(path), details.message);
    return 0;
}

// A reader that stopped reading (| head) ends the run as SIGPIPE would have,
// without a word, even where the caller left SIGPIPE ignored.
int finish(ExportSink& sink, int status) {
    if (finishSink(sink)) return status;
    if (sink.error == EPIPE) {
        std::signal(SIGPIPE, SIG_DFL);
        std::raise(SIGPIPE);
        return 128 + SIGPIPE;
    }
    return report(exitCatalog, "standard output", errnoText(sink.error));
}

bool compiledQuery(CompiledQuery* compiled) {
    std::string error;
    if (compileQuery(commandLine.script.query, compiled, &error)) return true;
    report(exitUsage, "--regex", error);
    return false;
}

int writeQueryResult(const CompiledQuery& compiled) {
    const ScriptRequest& request = commandLine.script;
    ExportSink sink = sinkFor(STDOUT_FILENO);
    if (request.nullEnds) sink.recordEnd = '\0';
    switch (request.action) {
        case ScriptAction::find: {
            std::vector<CatalogHit> hits = findEntries(compiled);
            writeHits(request.format, hits, sink);
            return finish(sink, hits.empty() ? exitNothingFound : exitDone);
        }
        case ScriptAction::exportCatalog:
            exportCatalog(request.format, compiled, sink);
            break;
        case ScriptAction::list:
            writeVolumeList(request.format, sink);
            break;
        case ScriptAction::stats:
            writeStats(request.format, catalogStats(compiled), request.statsKey, sink);
            break;
        default: {
            std::vector<CatalogHit> hits = findEntries(compiled);
            std::vector<DuplicateGroup> groups =
                request.byContent ? findContentDuplicates(hits) : findDuplicates(hits, request.byDate);
            if (request.acrossVolumes) keepAcrossVolumes(groups);
            writeDuplicates(request.format, groups, sink, request.byContent);
            break;
        }
    }
    return finish(sink, exitDone);
}

// A result that left names out says so, whatever else went to the output.
void reportUndecided(const CompiledQuery& compiled) {
    if (int64_t n = undecidedNames(compiled))
        report(0, "--regex", "too much backtracking; names left out: " + std::to_string(n));
}

int runQuery() {
    CompiledQuery compiled;
    if (!compiledQuery(&compiled)) return exitUsage;  // a bad expression is named before the catalog is read
    if (int status = loadCatalog(false)) return status;
    // The media filter's passes are taken from the details of the catalog
    // just loaded: made before it, they would pass nothing.
    if (!compiledQuery(&compiled)) return exitUsage;
    int status = writeQueryResult(compiled);
    reportUndecided(compiled);
    return status;
}

// ---- copies of files of the running system ----

// Each file with its catalogued copies: identical by full checksum, probable
// by sample where the catalog knows only that.
std::vector<LocalCopies> findLocalCopies(const std::vector<std::string>& paths) {
    int threads = std::max(1, walkThreads);
    std::vector<LocalFile> full = hashLocalPaths(paths, HashMode::full, threads);
    std::vector<LocalFile> samples = hashLocalPaths(paths, HashMode::sample, threads);
    std::vector<ContentHash> wanted;
    for (const std::vector<LocalFile>* files : {&full, &samples})
        for (const LocalFile& f : *files)
            if (f.outcome.ok()) wanted.push_back(f.outcome.hash);
    ChecksumIndex index(wanted);
    std::vector<LocalCopies> found;
    for (size_t i = 0; i < full.size(); ++i) {
        LocalCopies& file = found.emplace_back();
        file.path = full[i].path;
        file.size = double(full[i].size);
        if (!full[i].outcome.ok()) {
            file.failure = full[i].outcome.failure;
            continue;
        }
        file.checksum = full[i].outcome.hash.hex();
        for (const CatalogHit& hit : index.copiesOf(full[i].outcome.hash)) file.copies.push_back({hit, false});
        bool sampled = i < samples.size() && samples[i].path == file.path && samples[i].outcome.ok() &&
                       samples[i].outcome.hash.kind == HashMode::sample;
        if (!sampled) continue;
        for (const CatalogHit& hit : index.copiesOf(samples[i].outcome.hash))
            if (hit.entry->size == file.size) file.copies.push_back({hit, true});
    }
    return found;
}

int runHas() {
    if (int status = loadCatalog(false)) return status;
    std::vector<LocalCopies> found = findLocalCopies(commandLine.script.hasPaths);
    ExportSink sink = sinkFor(STDOUT_FILENO);
    if (commandLine.script.nullEnds) sink.recordEnd = '\0';
    writeCopies(commandLine.script.format, found, sink);
    bool everyOne = std::all_of(found.begin(), found.end(), [](const LocalCopies& f) { return !f.copies.empty(); });
    return finish(sink, everyOne ? exitDone : exitNothingFound);
}

// ---- reading a volume ----

bool progressShown = false;
std::chrono::steady_clock::time_point lastProgress;
// What the line shows: the figures of the reading and the directory in it.
WorkProgress progressFigures;
std::string progressPath;

// One line on a terminal's standard error, redrawn at most ten times a
// second: entries, bytes, rate, time left, and the directory being read.
void showProgressLine() {
    auto now = std::chrono::steady_clock::now();
    if (progressShown && now - lastProgress < std::chrono::milliseconds(100)) return;
    lastProgress = now;
    progressShown = true;
    std::string figures = progressText(progressFigures);
    std::string left = timeLeftText(progressFigures);
    if (!left.empty()) figures += ", " + left;
    std::string line = "nelox: reading " + figures + "  " + shownText(progressPath.empty() ? "\\" : progressPath);
    std::fputs(("\r" + padRight(line, 76)).c_str(), stderr);
    std::fflush(stderr);
}

void showProgress(std::string_view path) {
    progressPath = path;
    showProgressLine();
}

void showFigures(const WorkProgress& figures) {
    progressFigures = figures;
    showProgressLine();
}

void actOnPendingSignal() {
    if (signalPendingHook) signalPendingHook();
}

// Long work draws nothing; a signal that comes meanwhile is acted on, as
// while a screen waits.
const WorkObserver unseenWork = {nullptr, nullptr, nullptr, nullptr, actOnPendingSignal, nullptr, nullptr, nullptr};
const WorkObserver progressWork = {nullptr, showProgress, nullptr,    nullptr, actOnPendingSignal,
                                   nullptr, nullptr,      showFigures};

void endProgress() {
    if (progressShown) std::fputs(("\r" + std::string(76, ' ') + "\r").c_str(), stderr);
    progressShown = false;
}

bool isDriveLetter(const std::string& s) {
    bool letter = !s.empty() && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
    return letter && (s.size() == 1 || (s.size() == 2 && s[1] == ':'));
}

// A one-letter source is a drive letter even when a file of that name is
// here; how to name the file instead.
std::string localPathHint(const std::string& source) {
    if (!isDriveLetter(source) || !fileExists(source)) return "";
    std::string kind = isDirectory(source) ? "the directory " : "the file ";
    return "; to read " + kind + source + ", name it ./" + source;
}

// The drive letter that stands for the source: its own for "X" and "X:",
// otherwise a letter no --drive names, mapped to the source as --drive maps
// it (a directory, an image, a block device and where it is mounted).
// 0 when there is none.
char driveForSource(const std::string& source) {
    if (isDriveLetter(source)) {
        char letter = char(source[0] & ~0x20);
        DriveTarget target = resolveDrive(letter);
        return target.directory.empty() && !target.notMounted ? 0 : letter;
    }
    std::string path = source;
    if (source.size() > 2 && source[1] == ':' && isDriveLetter(source.substr(0, 2))) {
        path = typedPathTarget(source);  // X:rest below drive X
        if (path.empty()) return 0;
    }
    for (char letter = 'Z'; letter >= 'A'; --letter) {
        bool taken = false;
        for (const DriveOption& drive : commandLine.drives) taken = taken || drive.letter == letter;
        if (taken) continue;
        commandLine.drives.push_back({letter, path});
        setGivenDrives(commandLine.drives);
        return letter;
    }
    return 0;
}

// A script has no one to answer a failing medium: the first error is kept
// for the report and every one fails at once, so the walk ends soon and the
// half-read volume is never saved (nor taken for a damaged archive).
bool mediumFailed = false;
DeviceError firstMediumError;

DeviceAnswer keepMediumError(const DeviceError& error) {
    if (!mediumFailed) firstMediumError = error;
    mediumFailed = true;
    return DeviceAnswer::fail;
}

// Each comment the update could not carry over, then the file that keeps them.
void reportDropped(const std::vector<DroppedComment>& dropped) {
    for (const DroppedComment& d : dropped)
        report(0, d.volume + ":" + d.location + "\\" + d.name, "comment not carried over: " + d.comment);
    std::string file = reportDroppedComments(catalogFileName, dropped);
    if (!dropped.empty())
        report(0, file.empty() ? catalogFileName : file, file.empty() ? "cannot list the comments" : "lists them");
}

// A disk catalogued under another label (the same serial) is updated, and
// the run says so.
void updateSameDisk(CatalogNode* volumeNode) {
    CatalogNode* twin = volumeWithSerial(volumeNode);
    if (!twin || findChild(volumeNode->name, catalogRoot)) return;
    std::string was = twin->name.substr(0, twin->name.size() - 1);
    std::vector<DroppedComment> dropped;
    updateVolumeFrom(twin, volumeNode, &dropped);
    report(0, volumeNode->name.substr(0, volumeNode->name.size() - 1),
           "the disk catalogued as " + was + " (the same serial): updated, under its new label");
    reportDropped(dropped);
}

// Names the volume just read; 0 or the status.
int nameVolume(CatalogNode* volumeNode, const ScriptRequest& request) {
    const std::string& label = request.label;
    if (volumeNode->name == ":") {
        if (label.empty())
            return report(exitUsage, request.source, "the volume has no label; name it with --label NAME");
        renameNode(volumeNode, label + ":");
    } else if (!label.empty() && volumeNode->name != label + ":") {
        std::string own = volumeNode->name.substr(0, volumeNode->name.size() - 1);
        return report(exitUsage, request.source,
                      "the volume has the label " + own + " already; --label names a volume without one");
    }
    if (findChild(volumeNode->name, catalogRoot)) {
        std::string shown = volumeNode->name.substr(0, volumeNode->name.size() - 1);
        if (!request.update)
            return report(exitUsage, request.source,
                          "volume " + shown + " is in " + catalogFileName +
                              " already; --update replaces it, keeping its comments");
        UpdateLoss loss = emptyUpdateLoss(volumeNode);
        if (loss.entries && !request.force)
            return report(exitSource, request.source,
                          "nothing found; updating " + shown + " would remove its " + updateLossText(loss) +
                              " (--force updates all the same)");
        std::vector<DroppedComment> dropped;
        updateVolume(volumeNode, &dropped);
        reportDropped(dropped);
    }
    updateSameDisk(volumeNode);
    return 0;
}

// The save with the signals that end a script held back until it is done,
// so that Ctrl+C or a kill leaves no temporary file beside the catalog.
// 0 or the status: a catalog saved without its details store fails too, as
// what the read found beyond the catalog (times, checksums, media) is lost.
int saveUninterrupted() {
    sigset_t ending, before;
    sigemptyset(&ending);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, sig);
    sigprocmask(SIG_BLOCK, &ending, &before);
    CatalogResult saved;
    DetailsResult details = saveCatalogAndDetails(catalogFileName, catalogRoot, [&] {
        saved = writeCatalogFile(catalogFileName, catalogRoot);
        return saved.ok();
    });
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (!saved.ok()) return report(exitCatalog, catalogFileName, "cannot save: " + errnoText(saved.err));
    catalogChanged = false;
    if (!details.ok) return report(exitCatalog, detailsStorePath(catalogFileName), details.message);
    return exitDone;
}

// ---- partitions ----

std::string shortSize(uint64_t bytes) {
    const char* units = "KMGTP";
    double value = double(bytes);
    int unit = -1;
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text,
                  unit < 0     ? "%.0f"
                  : value < 10 ? "%.1f%c"
                               : "%.0f%c",
                  value, unit < 0 ? ' ' : units[unit]);
    return text;
}

// "1 (ext4, ROOT, 100M), 2 (ntfs, 50M)" for the partitions with a file system.
std::string partitionsText(const std::vector<PartitionInfo>& partitions) {
    std::string text;
    for (const PartitionInfo& p : partitions) {
        if (p.fileSystem.empty()) continue;
        text += (text.empty() ? "" : ", ") + std::to_string(p.number) + " (" + p.fileSystem +
                (p.label.empty() ? "" : ", " + p.label) + ", " + shortSize(p.length) + ")";
    }
    return text.empty() ? "none with a file system" : text;
}

std::vector<PartitionInfo> partitionsOf(char letter) {
    std::vector<PartitionInfo> partitions;
    std::string path = resolveDrive(letter).directory;
    if (!path.empty()) listPartitions(path, partitions);
    return partitions;
}

// The partitions --all-partitions reads: those holding a file system.
int partitionsToRead(char letter, std::vector<int>& numbers) {
    numbers.clear();
    for (const PartitionInfo& p : partitionsOf(letter))
        if (!p.fileSystem.empty()) numbers.push_back(int(p.number));
    if (numbers.empty()) return report(exitSource, commandLine.script.source, "no partition with a file system found");
    return 0;
}

// A partition read with the others: one without a label is named after
// --label (else PART) and its number.
void namePartitionVolume(CatalogNode* volumeNode, int number) {
    if (volumeNode->name != ":") return;
    std::string suffix = std::to_string(number);
    std::string base = commandLine.script.label.empty() ? "PART" : commandLine.script.label;
    renameNode(volumeNode, textLeft(base, 11 - suffix.size()) + suffix + ":");
}

int unreadable(VolumeRead read, int err, char letter, int partition) {
    const ScriptRequest& request = commandLine.script;
    if (read == VolumeRead::outOfMemory)
        return report(exitSource, request.source, "too large for the memory budget (see --memory)");
    if (read == VolumeRead::stopped) return report(exitSource, request.source, "reading stopped");
    if (err == errNoFileSystem) return report(exitSource, request.source, noFileSystemText);
    if (err == errSeveralPartitions)
        return report(exitUsage, request.source,
                      "several partitions hold a file system: " + partitionsText(partitionsOf(letter)) +
                          "; choose one with --partition N or read them all with --all-partitions");
    if (err == errNoSuchPartition)
        return report(exitUsage, request.source,
                      "no partition " + std::to_string(partition) +
                          " with a file system; the partitions: " + partitionsText(partitionsOf(letter)));
    return report(exitSource, request.source, "cannot read: " + errnoText(err));
}

// Reads partition (0: the only one) of the drive into volumeNode. 0 or the status.
int readPartition(char letter, int partition, CatalogNode* volumeNode) {
    const ScriptRequest& request = commandLine.script;
    chosenPartition = partition;
    errno = 0;
    mediumFailed = false;
    deviceErrorHandler = keepMediumError;
    VolumeRead read = readVolume(volumeNode, std::string(1, letter));
    int err = errno;
    deviceErrorHandler = nullptr;
    chosenPartition = 0;
    // A file the medium failed inside keeps no checksum; the read goes on.
    for (const UnreadFile& f : unreadFiles) report(0, f.path, f.failure + "; no checksum kept");
    unreadFiles.clear();
    endProgress();
    std::string damage = volumeDamage(scanVolume);
    closeScanVolume();
    if (mediumFailed)
        return report(exitSource, firstMediumError.path, "cannot read: " + errnoText(firstMediumError.err));
    if (read != VolumeRead::read) return unreadable(read, err, letter, partition);
    if (!damage.empty()) report(exitDone, request.source, "damaged: " + damage + "; what was read before is kept");
    return 0;
}

// The drive of --read's (or --verify's) SOURCE, or 0 said.
char sourceDrive() {
    const ScriptRequest& request = commandLine.script;
    char letter = driveForSource(request.source);
    if (!letter) report(exitSource, "no such drive", request.source + localPathHint(request.source));
    pathSource = false;
    return letter;
}

// Reads the volume of --read's (or --verify's) SOURCE into volumeNode. 0 or the status.
int readSource(CatalogNode* volumeNode) {
    char letter = sourceDrive();
    if (!letter) return exitSource;
    if (isatty(STDERR_FILENO)) setWorkObserver(&progressWork);
    int status = readPartition(letter, commandLine.script.partition, volumeNode);
    setWorkObserver(&unseenWork);
    return status;
}

// Reads one partition as a volume of the catalog; 0 or the status.
int readOneVolume(char letter, int partition, std::vector<std::string>& names) {
    ScriptRequest request = commandLine.script;
    NodeOwner volumeNode(newNode());
    if (int status = readPartition(letter, partition, volumeNode.get())) return status;
    if (request.allPartitions) {
        namePartitionVolume(volumeNode.get(), partition);
        request.label.clear();
    }
    if (int status = nameVolume(volumeNode.get(), request)) return status;
    names.push_back(volumeNode->name);
    insertReadVolume(volumeNode.release());
    return 0;
}

int readLockedCatalog() {
    const ScriptRequest& request = commandLine.script;
    if (int status = loadCatalog(true)) return status;
    char letter = sourceDrive();
    if (!letter) return exitSource;
    if (isatty(STDERR_FILENO)) setWorkObserver(&progressWork);
    std::vector<int> partitions{request.partition};
    int status = request.allPartitions ? partitionsToRead(letter, partitions) : 0;
    std::vector<std::string> names;
    for (size_t i = 0; i < partitions.size() && !status; ++i) status = readOneVolume(letter, partitions[i], names);
    setWorkObserver(&unseenWork);
    if (status) return status;
    if (int saved = saveUninterrupted()) return saved;
    for (const std::string& name : names)
        if (isatty(STDERR_FILENO)) report(exitDone, name.substr(0, name.size() - 1), "read into " + catalogFileName);
    return exitDone;
}

// ---- a volume read again and checked against its catalogued reading ----

int runVerify() {
    const ScriptRequest& request = commandLine.script;
    if (int status = loadCatalog(false)) return status;
    readHashMode = verifyHashMode();
    NodeOwner reread(newNode());
    if (int status = readSource(reread.get())) return status;
    if (reread->name == ":" && request.label.empty())
        return report(exitUsage, request.source, "the volume has no label; name it with --label NAME");
    if (reread->name == ":") renameNode(reread.get(), request.label + ":");
    const CatalogNode* catalogued = cataloguedVolumeOf(reread.get());
    std::string shown(std::string_view(reread->name));
    shown.pop_back();
    if (!catalogued) return report(exitUsage, request.source, "volume " + shown + " is not in " + catalogFileName);
    std::vector<VerifiedEntry> entries = compareVolumes(catalogued, reread.get());
    ExportSink sink = sinkFor(STDOUT_FILENO);
    for (const VerifiedEntry& e : entries) {
        sink.text.append(verifyStatusName(e.status)).append("\t").append(shownText(e.path)).append("\n");
        flushSink(sink);
    }
    sink.text.append(verifySummary(entries)).append("\n");
    return finish(sink, volumeWhole(entries) ? exitDone : exitNothingFound);
}

// Runs work under the writer's lock of the catalog file: refused while an
// interactive Nelox has it loaded (or waits, with --wait).
// Only a read may make a new catalog file.
int underWriteLock(int (*work)(), bool mayCreate = false) {
    if (int status = refuseNonFile(catalogFileName)) return status;
    if (!mayCreate && !fileExists(catalogFileName))
        return report(exitCatalog, catalogFileName, "cannot open: " + errnoText(ENOENT));
    CatalogLock lock;
    LockResult locked = lockCatalogForWriting(catalogFileName, commandLine.script.waitSeconds, &lock);
    if (locked == LockResult::held)
        return report(exitCatalogInUse, catalogFileName, "in use by another Nelox (--wait SECONDS waits for it)");
    if (locked == LockResult::failed) return report(exitCatalog, catalogFileName, "cannot open: " + errnoText(errno));
    int status = work();
    // A new catalog file made only to be locked goes again when nothing was saved.
    if (status != exitDone) discardCreatedCatalog(&lock);
    return status;
}

}  // namespace

void resetScriptMode() {
    progressShown = false;
    lastProgress = {};
    progressFigures = {};
    progressPath.clear();
    mediumFailed = false;
    firstMediumError = DeviceError{};
}

int runScriptAction() {
    setWorkObserver(&unseenWork);
    quietFileSizeLimit();
    forceDeviceErrorFromEnvironment();
    setStartValues();
    newCatalog();
    if (catalogFileName.empty())
        return report(exitUsage, settings.defaultsFile, "names no catalog file; give CATALOG on the command line");
    switch (commandLine.script.action) {
        case ScriptAction::read:
            return underWriteLock(readLockedCatalog, true);
        case ScriptAction::setComment:
            return underWriteLock(setCommentLocked);
        case ScriptAction::deleteVolume:
            return underWriteLock(deleteVolumeLocked);
        case ScriptAction::has:
            return runHas();
        case ScriptAction::importList:
            return underWriteLock(importLocked, true);
        case ScriptAction::mount:
            return mountCatalog();
        case ScriptAction::verify:
            return runVerify();
        default:
            return runQuery();
    }
}

int reportError(int status, const std::string& what, const std::string& why) { return report(status, what, why); }

int loadScriptCatalog(bool missingIsEmpty) { return loadCatalog(missingIsEmpty); }

int saveScriptCatalog() { return saveUninterrupted(); }

// Reading one volume into a volume node: its label and free space, then
// every directory, file and subdirectory below its top directory, filtered
// by the include and exclude masks, archives handed to the archive reader.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog_tree.h"
#include "platform/volume_reader.h"

// True while the volume being read comes from a typed path; set by
// acceptVolume, read here.
extern bool pathSource;
// The volume being read, which stands for the DOS "current drive": opened
// by readVolume and kept open until acceptVolume has decided on the volume,
// so that a label can be written to it; closed by closeScanVolume.
extern Volume scanVolume;
// Helper threads that list directories ahead of the walk of a directory
// tree (0: the walk lists every directory itself). The catalog is the same
// either way. Set at start-up from the processor count; tests and the
// benchmark change it.
extern int walkThreads;
// Drive letters again, the volume closed, the default helper count.
void resetDirectoryWalk();

// What reading a volume came to. Short of memory, the walk stops where
// free memory fell to its reserve; the caller drops the node. Stopped: the
// user chose to stop (base/work_observer.h); the caller drops the node.
enum class VolumeRead { read, unreadable, outOfMemory, stopped };
// Reads the volume that source names (a drive letter, or the typed path
// when pathSource is true) into volumeNode. When it is unreadable, errno
// says why. What it reads goes to the work observer (base/work_observer.h).
VolumeRead readVolume(CatalogNode* volumeNode, const std::string& source);
void closeScanVolume();
// Name, attr, size, date of the volume node from the open volume.
void readVolumeLabel(CatalogNode* volumeNode, const std::string& source);
double diskFreeBytes();
// Adds the directory node for directory (path relative to the volume) and
// walks everything below it; false when memory ran out on the way.
bool walkDirectory(CatalogNode* volumeNode, const std::string& path, VolumeDirectory& directory);

// A directory's entry that the walk may have to open later.
struct ListedChild {
    CatalogNode* node;
    const VolumeEntry* entry;
};
// Adds the entries of directory under directoryNode; returns in children,
// in list order, the nodes made with the listing entry of each. False when
// memory fell to the reserve.
bool readDirectoryEntries(CatalogNode* directoryNode, VolumeDirectory& directory, std::vector<VolumeEntry>& listed,
                          std::vector<ListedChild>& children);

bool passesMasks(std::string_view name);

// Puts a listing in the order the walk links and visits its entries (by
// name, of equal names the later listed first) and marks the files named as
// archives. The read-ahead helpers do it for the listings they make, so the
// walk itself need not.
void prepareListing(std::vector<VolumeEntry>& entries);

// Links new nodes (given in the order they were made) under parent in
// exactly the order that inserting them one by one with insertChild gives,
// with one sort instead of a walk of the list per node.
void linkInNameOrder(const std::vector<CatalogNode*>& nodes, CatalogNode* parent);

// The directory (or image) a typed path stands for: "X:" and "X:rest" name
// drive X's directory (rest below it, "\" read as "/"); anything else is a
// path as typed; empty text is the current directory. Empty result: no
// such drive.
std::string typedPathTarget(const std::string& typed);
// The typed text as the source of a volume: the drive letter of an "X:"
// form upper-cased, the rest as typed unless only its upper-cased spelling
// exists.
std::string typedPathSource(const std::string& typed);

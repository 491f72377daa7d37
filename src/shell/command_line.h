// The command line: nelox [--drive X=PATH]... [--memory BYTES]
// [--printer DEST] [CATALOG], plus --help and --version, and the actions
// for scripts (--find, --list, --export, --duplicates, --read) that run
// without a terminal.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/content_hash.h"
#include "platform/drives.h"

#include "catalog/catalog_export.h"
#include "catalog/catalog_query.h"
#include "catalog/catalog_stats.h"

enum class ScriptAction {
    none,
    find,
    list,
    exportCatalog,
    duplicates,
    read,
    setComment,
    deleteVolume,
    importList,
    mount,
    // checksums
    has,
    verify,
    // statistics
    stats
};

// What a script asked for; action none runs the screens.
struct ScriptRequest {
    ScriptAction action = ScriptAction::none;
    CatalogQuery query;  // filters of --find, --export and --duplicates
    ExportFormat format = ExportFormat::text;
    bool byDate = false;  // --duplicates --by name,size,date
    std::string source;   // --read SOURCE
    std::string label;    // --label NAME, upper-cased
    bool update = false;
    bool force = false;     // --force: --update may leave the volume without entries
    int waitSeconds = 0;    // --wait: how long --read waits for a catalog in use
    bool nullEnds = false;  // -0, --null: records end with NUL

    // Changes from scripts.
    std::string target;       // --set-comment VOLUME:PATH
    std::string commentText;  // --set-comment's TEXT; empty removes the comment
    std::string volumeName;   // --delete-volume NAME
    // Lists of other tools.
    std::string importFormat;  // --import FORMAT
    std::string importFile;    // --import's FILE
    // --mount DIR
    std::string mountDir;
    // --partition N: which partition of a partitioned image or disk --read
    // reads (0: the only one with a file system); --all-partitions: each.
    int partition = 0;
    bool allPartitions = false;
    // Checksums: --duplicates --by content, --across-volumes, --has PATH...
    bool byContent = false;
    bool acrossVolumes = false;
    std::vector<std::string> hasPaths;
    // --stats --by KEY
    StatsKey statsKey = StatsKey::type;
};

struct CommandLine {
    std::vector<DriveOption> drives;
    int64_t memory = 0;   // 0: the default budget
    std::string printer;  // empty: the system's spooler
    std::string catalog;  // the one argument, as typed
    bool hasCatalog = false;
    HashMode hashMode = HashMode::off;  // --hash: checksums taken by reads
    ScriptRequest script;
    bool metadata = false;  // --metadata: readings collect media details
    bool wide = false;      // --wide: the browser starts with its wide lists
};

// What the program was started with; set once by the start-up code.
extern CommandLine commandLine;
void resetCommandLine();

enum class CommandLineAction { run, help, version, error };

// Reads the arguments into *result. On error *error holds a one-line
// message that points to --help.
CommandLineAction parseCommandLine(int argc, const char* const* argv, CommandLine* result, std::string* error);
// The short usage line and the --help text.
extern const char* const usageLine;
std::string helpText();

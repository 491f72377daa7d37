#include "shell/command_line.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>

#include "base/memory.h"
#include "base/number_conversion.h"
#include "base/text.h"

CommandLine commandLine;

void resetCommandLine() { commandLine = CommandLine{}; }

const char* const usageLine =
    "usage: nelox [--drive X=PATH]... [--memory BYTES] [--printer DEST] [CATALOG], "
    "or nelox --find|--list|--export|--duplicates|--read ... [CATALOG] (see --help)";

namespace {
struct Parser {
    int argc;
    const char* const* argv;
    int index = 1;
    CommandLine* result;
    std::string* error;

    bool fail(std::string message) {
        *error = "nelox: " + message + " (nelox --help shows the usage)";
        return false;
    }

    // The value of an option: after "=" in the same argument, or the next one.
    bool takeValue(std::string_view option, std::string_view attached, bool hasAttached, std::string* value) {
        if (hasAttached) {
            *value = std::string(attached);
        } else if (index + 1 < argc) {
            *value = argv[++index];
        } else {
            return fail(std::string(option) + " needs a value");
        }
        if (value->empty()) return fail(std::string(option) + " needs a value");
        return true;
    }

    bool addDrive(const std::string& value) {
        char letter = value[0];
        letter = char(upperKey(letter));
        if (letter < 'A' || letter > 'Z' || value.size() < 3 || value[1] != '=')
            return fail("bad --drive value '" + value + "', expected X=PATH");
        for (DriveOption& drive : result->drives)
            if (drive.letter == letter) {
                drive.path = value.substr(2);
                return true;
            }
        result->drives.push_back({letter, value.substr(2)});
        return true;
    }

    bool setMemory(const std::string& value) {
        int64_t bytes = 0;
        if (!parseByteCount(value, "KMG", largestMemoryBudget, bytes) || bytes == 0)
            return fail("bad --memory value '" + value + "'");
        result->memory = bytes;
        return true;
    }

    // One option argument; false on error.
    bool option(std::string_view argument, CommandLineAction* action) {
        std::string_view name = argument;
        std::string_view attached;
        size_t equals = argument.find('=');
        bool hasAttached = equals != std::string_view::npos;
        if (hasAttached) {
            name = argument.substr(0, equals);
            attached = argument.substr(equals + 1);
        }
        if ((name == "--help" || name == "-h") && !hasAttached) {
            *action = CommandLineAction::help;
            return true;
        }
        if ((name == "--version" || name == "-V") && !hasAttached) {
            *action = CommandLineAction::version;
            return true;
        }
        std::string value;
        if (name == "--drive") return takeValue(name, attached, hasAttached, &value) && addDrive(value);
        if (name == "--memory") return takeValue(name, attached, hasAttached, &value) && setMemory(value);
        if (name == "--printer") {
            if (!takeValue(name, attached, hasAttached, &value)) return false;
            result->printer = value;
            return true;
        }
        if (name == "--hash") return takeValue(name, attached, hasAttached, &value) && setHashMode(value);
        if (isMediaOption(name)) return mediaOption(name, attached, hasAttached);
        if (name == "--wide") return screensOption(name, hasAttached);
        if (name == "-0") name = "--null";
        if (isScriptOption(name)) return scriptOption(name, attached, hasAttached);
        return fail("unknown option '" + std::string(argument) + "'");
    }

    // ---- the screens ----

    bool wideGiven = false;
    bool screensOption(std::string_view name, bool hasAttached) {
        if (hasAttached) return fail(std::string(name) + " takes no value");
        wideGiven = true;
        return result->wide = true;
    }

    // ---- media details ----

    static constexpr std::string_view mediaOptions[] = {"--metadata", "--type", "--taken-after", "--taken-before",
                                                        "--meta"};
    bool mediaGiven[std::size(mediaOptions)] = {};
    static int mediaIndex(std::string_view name) {
        for (size_t i = 0; i < std::size(mediaOptions); ++i)
            if (mediaOptions[i] == name) return int(i);
        return -1;
    }
    static bool isMediaOption(std::string_view name) { return mediaIndex(name) >= 0; }

    bool mediaOption(std::string_view name, std::string_view attached, bool hasAttached) {
        int at = mediaIndex(name);
        if (mediaGiven[at]) return fail(std::string(name) + " given twice");
        mediaGiven[at] = true;
        if (name == "--metadata") {
            if (hasAttached) return fail("--metadata takes no value");
            return result->metadata = true;
        }
        std::string value;
        if (!takeValue(name, attached, hasAttached, &value)) return false;
        MediaQuery& media = script().query.media;
        if (name == "--meta") {
            parseMetaFilter(value, &media);
            return true;
        }
        if (name == "--type") {
            if (parseMediaType(value, &media.type)) return true;
            return fail("bad --type value '" + value +
                        "', expected image, audio, video, document or a MIME type such as image/jpeg");
        }
        std::string& taken = name == "--taken-after" ? media.takenAfter : media.takenBefore;
        if (parseTakenDate(value, &taken)) return true;
        return fail("bad " + std::string(name) + " value '" + value +
                    "', expected a date YYYY-MM-DD or YYYY-MM-DDTHH:MM");
    }

    bool checkMedia() {
        ScriptAction a = script().action;
        bool queries = a == ScriptAction::find || a == ScriptAction::exportCatalog || a == ScriptAction::duplicates;
        for (size_t i = 1; i < std::size(mediaOptions); ++i)
            if (mediaGiven[i] && !queries)
                return fail(std::string(mediaOptions[i]) + " needs --find, --export or --duplicates");
        if (mediaGiven[0] && a != ScriptAction::read && a != ScriptAction::none)
            return fail("--metadata needs --read (or no action: the screens)");
        return true;
    }

    // ---- the actions for scripts ----

    ScriptRequest& script() { return result->script; }

    static constexpr std::string_view scriptOptions[] = {
        "--find",
        "--list",
        "--export",
        "--duplicates",
        "--read",
        "--regex",
        "--size",
        "--newer",
        "--older",
        "--comment",
        "--volume",
        "--format",
        "--by",
        "--label",
        "--update",
        "--wait",
        "--force",
        // for other programs, changes from scripts, imports, the mount
        "--null",
        "--set-comment",
        "--delete-volume",
        "--import",
        "--mount",
        // partitioned images and disks
        "--partition",
        "--all-partitions",
        // checksums
        "--across-volumes",
        "--has",
        "--verify",
        "--stats",
    };
    bool scriptGiven[std::size(scriptOptions)] = {};  // which of scriptOptions were given
    static int scriptIndex(std::string_view name) {
        for (size_t i = 0; i < std::size(scriptOptions); ++i)
            if (scriptOptions[i] == name) return int(i);
        return -1;
    }
    static bool isScriptOption(std::string_view name) { return scriptIndex(name) >= 0; }
    bool given(std::string_view name) const { return scriptGiven[scriptIndex(name)]; }

    bool setAction(ScriptAction action) {
        if (script().action != ScriptAction::none)
            return fail(
                "give only one of --find, --list, --export, --duplicates, --read, --set-comment, --delete-volume, "
                "--import, --mount, --has, --verify and --stats");
        script().action = action;
        return true;
    }

    bool setFormat(std::string_view option, const std::string& value, bool exportFormats) {
        ExportFormat format = ExportFormat::text;
        bool known = parseExportFormat(value, &format);
        bool lines = format == ExportFormat::text || format == ExportFormat::paths;
        known = known && !(exportFormats && lines);
        if (!known)
            return fail("bad " + std::string(option) + " value '" + value + "', expected " +
                        (exportFormats ? "csv, json or jsonl" : "csv, json, jsonl, text or paths"));
        script().format = format;
        return true;
    }

    // --find takes the next argument as its pattern unless it is an option.
    bool takePattern(std::string_view attached, bool hasAttached) {
        std::string pattern;
        if (hasAttached)
            pattern = std::string(attached);
        else if (index + 1 < argc && std::string_view(argv[index + 1]).substr(0, 2) != "--" &&
                 std::string_view(argv[index + 1]) != "-0")
            pattern = argv[++index];
        upperCaseInPlace(pattern);
        script().query.namePattern = pattern;
        return true;
    }

    bool scriptOption(std::string_view name, std::string_view attached, bool hasAttached) {
        int at = scriptIndex(name);
        bool repeatable = name == "--size";
        if (scriptGiven[at] && !repeatable) return fail(std::string(name) + " given twice");
        scriptGiven[at] = true;
        CatalogQuery& query = script().query;
        if (name == "--find") return setAction(ScriptAction::find) && takePattern(attached, hasAttached);
        if (name == "--all-partitions") {
            if (hasAttached) return fail(std::string(name) + " takes no value");
            return script().allPartitions = true;
        }
        if (name == "--has") return setAction(ScriptAction::has) && takePaths(attached, hasAttached);
        if (name == "--across-volumes") {
            if (hasAttached) return fail("--across-volumes takes no value");
            return script().acrossVolumes = true;
        }
        if (name == "--stats") {
            if (hasAttached) return fail("--stats takes no value");
            return setAction(ScriptAction::stats);
        }
        bool flag =
            name == "--list" || name == "--duplicates" || name == "--update" || name == "--force" || name == "--null";
        if (flag) {
            if (hasAttached) return fail(std::string(name) + " takes no value");
            if (name == "--null") return script().nullEnds = true;
            if (name == "--update") return script().update = true;
            if (name == "--force") return script().force = true;
            return setAction(name == "--list" ? ScriptAction::list : ScriptAction::duplicates);
        }
        if (name == "--set-comment") return setAction(ScriptAction::setComment) && takeComment(attached, hasAttached);
        std::string value;
        if (!takeValue(name, attached, hasAttached, &value)) return false;
        if (name == "--delete-volume") {
            script().volumeName = value;
            return setAction(ScriptAction::deleteVolume);
        }
        if (name == "--import") return setAction(ScriptAction::importList) && takeImport(value);
        if (name == "--mount") {
            script().mountDir = value;
            return setAction(ScriptAction::mount);
        }
        if (name == "--export") return setAction(ScriptAction::exportCatalog) && setFormat(name, value, true);
        if (name == "--format") return setFormat(name, value, false);
        if (name == "--read" || name == "--verify") {
            script().source = value;
            return setAction(name == "--read" ? ScriptAction::read : ScriptAction::verify);
        }
        if (name == "--label") return setLabel(value);
        if (name == "--wait") return setWait(value);
        if (name == "--partition") return setPartition(value);
        if (name == "--by") {
            byText = value;
            if (parseStatsKey(value, &script().statsKey)) return true;
            if (value != "name,size" && value != "name,size,date" && value != "content")
                return fail("bad --by value '" + value +
                            "', expected name,size, name,size,date or content (--duplicates), or type, extension, "
                            "year, size, volume or mime (--stats)");
            script().byDate = value == "name,size,date";
            script().byContent = value == "content";
            return true;
        }
        if (name == "--regex") query.regex = value;
        if (name == "--comment") query.commentText = upperCase(value);
        if (name == "--volume") query.volumePattern = upperCase(value);
        if (name == "--size") return setSize(value);
        if (name == "--newer") {
            query.hasTimeFrom = parseTimeFilter(value, &query.dateFrom, &query.timeFrom);
            if (!query.hasTimeFrom) return badDate(name, value);
        }
        if (name == "--older") {
            query.hasTimeBefore = parseTimeFilter(value, &query.dateBefore, &query.timeBefore);
            if (!query.hasTimeBefore) return badDate(name, value);
        }
        return true;
    }

    // VOLUME:PATH, then TEXT, taken whatever it holds (empty removes).
    bool takeComment(std::string_view attached, bool hasAttached) {
        if (!takeValue("--set-comment", attached, hasAttached, &script().target)) return false;
        if (index + 1 >= argc) return fail("--set-comment needs VOLUME:PATH and TEXT (empty TEXT removes the comment)");
        script().commentText = argv[++index];
        return true;
    }

    // --has takes every following argument up to the next option as a path.
    bool takePaths(std::string_view attached, bool hasAttached) {
        std::vector<std::string>& paths = script().hasPaths;
        if (hasAttached) paths.emplace_back(attached);
        while (index + 1 < argc && (argv[index + 1][0] != '-' || argv[index + 1][1] == '\0'))
            paths.emplace_back(argv[++index]);
        if (paths.empty() || std::find(paths.begin(), paths.end(), "") != paths.end())
            return fail("--has needs one or more paths of files or directories");
        return true;
    }

    bool setHashMode(const std::string& value) {
        std::optional<HashMode> mode = parseHashMode(value);
        if (!mode) return fail("bad --hash value '" + value + "', expected off, sample or full");
        result->hashMode = *mode;
        hashGiven = true;
        return true;
    }
    bool hashGiven = false;

    // FORMAT, then FILE.
    bool takeImport(const std::string& format) {
        static constexpr std::string_view formats[] = {"ncdu", "rclone", "find", "csv", "jsonl"};
        bool known = false;
        for (std::string_view f : formats) known = known || f == format;
        if (!known) return fail("bad --import format '" + format + "', expected ncdu, rclone, find, csv or jsonl");
        if (index + 1 >= argc || std::string_view(argv[index + 1]).empty())
            return fail("--import needs FORMAT and FILE");
        script().importFormat = format;
        script().importFile = argv[++index];
        return true;
    }

    bool badDate(std::string_view option, const std::string& value) {
        return fail("bad " + std::string(option) + " value '" + value +
                    "', expected a date YYYY-MM-DD or a time YYYY-MM-DDTHH:MM[:SS]");
    }

    bool setSize(const std::string& value) {
        CatalogQuery& query = script().query;
        bool larger;
        double bytes;
        if (!parseSizeFilter(value, &larger, &bytes))
            return fail("bad --size value '" + value + "', expected +N or -N with an optional K, M, G or T");
        (larger ? query.hasLargerThan : query.hasSmallerThan) = true;
        (larger ? query.largerThan : query.smallerThan) = bytes;
        return true;
    }

    // A label as the label dialog takes it: up to 11 characters, upper-cased.
    bool setLabel(const std::string& value) {
        bool printable = value.find_first_of(":\\") == std::string::npos;
        for (char32_t c : toCodePoints(value))
            if (c < 0x20 || (c >= 0x7F && c < 0xA0)) printable = false;
        if (!printable || textLength(value) > 11)
            return fail("bad --label value '" + value + "', expected up to 11 characters without : or \\");
        script().label = upperCase(value);
        return true;
    }

    bool setPartition(const std::string& value) {
        int64_t number = 0;
        if (!parseBoundedNumber(value, 255, number) || number < 1)
            return fail("bad --partition value '" + value + "', expected a partition number from 1 to 255");
        script().partition = int(number);
        return true;
    }

    bool setWait(const std::string& value) {
        int64_t seconds = 0;
        if (!parseBoundedNumber(value, 86400, seconds))
            return fail("bad --wait value '" + value + "', expected seconds up to 86400");
        script().waitSeconds = int(seconds);
        return true;
    }

    // ---- statistics ----

    std::string byText = {};  // --by as given; its meaning depends on the action
    bool checkStats() {
        ScriptAction a = script().action;
        StatsKey key;
        bool statsKey = parseStatsKey(byText, &key);
        if (a == ScriptAction::stats && !byText.empty() && !statsKey)
            return fail("bad --by value '" + byText +
                        "' for --stats, expected type, extension, year, size, volume or mime");
        if (a == ScriptAction::duplicates && statsKey)
            return fail("bad --by value '" + byText +
                        "' for --duplicates, expected name,size, name,size,date or "
                        "content");
        if (a == ScriptAction::stats && script().format == ExportFormat::paths)
            return fail("--stats takes --format text, csv, json or jsonl");
        return true;
    }

    // NUL ends what would end with a line; CSV and JSON have their own ends.
    bool checkNull() {
        const ScriptRequest& r = script();
        ScriptAction a = r.action;
        if (!given("--null")) return true;
        bool lists = a == ScriptAction::find || a == ScriptAction::list || a == ScriptAction::duplicates ||
                     a == ScriptAction::exportCatalog;
        if (!lists) return fail("-0 needs --find, --list, --export or --duplicates");
        if (r.format == ExportFormat::csv || r.format == ExportFormat::json)
            return fail("-0 needs --format text, paths or jsonl");
        return true;
    }

    // Options that belong to an action given without it.
    bool checkScript() {
        const ScriptRequest& r = script();
        auto needs = [&](std::string_view option, bool allowed, const char* actions) {
            return !given(option) || allowed || fail(std::string(option) + " needs " + actions);
        };
        ScriptAction a = r.action;
        bool queries = a == ScriptAction::find || a == ScriptAction::exportCatalog || a == ScriptAction::duplicates ||
                       a == ScriptAction::stats;
        for (std::string_view filter : {"--regex", "--size", "--newer", "--older", "--comment", "--volume"})
            if (!needs(filter, queries, "--find, --export, --duplicates or --stats")) return false;
        bool formats = a == ScriptAction::find || a == ScriptAction::list || a == ScriptAction::duplicates ||
                       a == ScriptAction::has || a == ScriptAction::stats;
        if (!needs("--format", formats, "--find, --list, --duplicates, --has or --stats")) return false;
        if (!checkStats()) return false;
        if (!needs("--by", a == ScriptAction::duplicates || a == ScriptAction::stats, "--duplicates or --stats"))
            return false;
        if (!needs("--across-volumes", a == ScriptAction::duplicates, "--duplicates")) return false;
        if (hashGiven && a != ScriptAction::none && a != ScriptAction::read)
            return fail("--hash needs --read or the screens");
        if (wideGiven && a != ScriptAction::none) return fail("--wide is for the screens, not with a script action");
        if (!checkNull()) return false;
        bool labels = a == ScriptAction::read || a == ScriptAction::importList || a == ScriptAction::verify;
        if (!needs("--label", labels, "--read, --import or --verify")) return false;
        bool writes = a == ScriptAction::read || a == ScriptAction::setComment || a == ScriptAction::deleteVolume ||
                      a == ScriptAction::importList;
        if (!needs("--wait", writes, "--read, --set-comment, --delete-volume or --import")) return false;
        if (!needs("--update", a == ScriptAction::read, "--read")) return false;
        for (std::string_view option : {"--partition", "--all-partitions"})
            if (!needs(option, a == ScriptAction::read, "--read")) return false;
        if (r.partition && r.allPartitions) return fail("give --partition N or --all-partitions, not both");
        if (!needs("--force", r.update, "--update")) return false;
        if (!r.query.regex.empty() && !r.query.namePattern.empty())
            return fail("give a --find pattern or --regex, not both");
        return true;
    }
};
}  // namespace

CommandLineAction parseCommandLine(int argc, const char* const* argv, CommandLine* result, std::string* error) {
    *result = CommandLine{};
    error->clear();
    Parser parser{argc, argv, 1, result, error};
    CommandLineAction action = CommandLineAction::run;
    bool optionsEnded = false;
    for (; parser.index < argc; ++parser.index) {
        std::string_view argument = argv[parser.index];
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
            if (!parser.option(argument, &action)) return CommandLineAction::error;
        } else if (!result->hasCatalog) {
            // Only the first argument names the catalog; further ones are ignored.
            result->catalog = std::string(argument);
            result->hasCatalog = true;
        } else if (result->script.action != ScriptAction::none) {
            // A script's stray word is more likely a mistake than a second catalog.
            parser.fail("unexpected argument '" + std::string(argument) + "'");
            return CommandLineAction::error;
        }
    }
    if (action == CommandLineAction::run && !parser.checkScript()) return CommandLineAction::error;
    if (action == CommandLineAction::run && !parser.checkMedia()) return CommandLineAction::error;
    return action;
}

std::string helpText() {
    return std::string() +
           "usage: nelox [--drive X=PATH]... [--memory BYTES] [--printer DEST] [CATALOG]\n"
           "       nelox --find|--list|--export|--duplicates|--read ... [CATALOG]\n"
           "       nelox --set-comment|--delete-volume|--import|--mount ... [CATALOG]\n"
           "\n"
           "Nelox catalogues disks and directories in one browsable catalog file.\n\n"
           "  CATALOG            the catalog file (default CATALOG.CAT, or the one\n"
           "                     NELOX.DEF names)\n"
           "  --drive X=PATH     drive letter X stands for the directory, block device\n"
           "                     or disk image PATH (repeatable)\n"
           "  --memory BYTES     memory budget for the catalog, with suffix K, M or G\n"
           "                     (default: a quarter of the machine's memory, at least 64M)\n"
           "  --printer DEST     CUPS queue, else device or file, that printing goes to\n"
           "                     (default: the queue lp chooses)\n"
           "  --wide             the browser's levels as lists over the whole terminal\n"
           "                     (name, size, date and time, volume, path; Z switches)\n"
           "  --help             this text\n"
           "  -V, --version      the version\n"
           "\n"
           "From scripts (no terminal needed; results on standard output):\n"
           "  --find [PATTERN]   entries whose name matches PATTERN (* and ?, case ignored,\n"
           "                     a name beginning with PATTERN matches); one line each:\n"
           "                     volume, path, name, size, date, comment\n"
           "    --regex RE       a PCRE2 regular expression on the name instead (case counts\n"
           "                     unless RE starts with (?i))\n"
           "    --size +N|-N     larger / smaller than N bytes; suffix K, M, G or T are\n"
           "                     multiples of 1024; may be given twice for a range\n"
           "    --newer DATE     modified on DATE (YYYY-MM-DD) or later, or at a local\n"
           "                     time (YYYY-MM-DDTHH:MM[:SS]) or later\n"
           "    --older DATE     modified before DATE or that time\n"
           "    --comment TEXT   comment contains TEXT (case ignored)\n"
           "    --volume PATTERN volume name matches PATTERN (VOLUME: for exactly VOLUME)\n"
           "  --list             the volumes: free space, files, directories, archive\n"
           "                     members, bytes of the files, comment\n"
           "  --export FORMAT    the whole catalog as csv, json or jsonl (the filters of\n"
           "                     --find apply)\n"
           "  --duplicates       entries sharing name and size, biggest total first\n"
           "    --by KEY         name,size (default), name,size,date, or content: equal\n"
           "                     checksums (identical groups, then probable ones)\n"
           "    --across-volumes only groups found on two volumes or more\n"
           "  --format FORMAT    text (default), csv, json or jsonl for --find, --list,\n"
           "                     --duplicates and --has\n"
           "  --format paths     one path a line: VOLUME/DIR/NAME, an archive's members\n"
           "                     below it as below a directory\n"
           "  -0, --null         end each record with NUL instead of a line end (text,\n"
           "                     paths and jsonl), for xargs -0\n"
           "  --read SOURCE      read a drive letter (X:), directory, block device or disk\n"
           "                     image into the catalog and save it, with the masks and the\n"
           "                     archive setting of NELOX.DEF\n"
           "    --label NAME     the volume name for a volume without a label\n"
           "    --update         replace a volume already catalogued, keeping its comments\n"
           "    --force          let --update replace it by a reading that holds nothing\n"
           "                     (refused otherwise: the medium may be missing)\n"
           "    --wait SECONDS   wait for a catalog that another Nelox holds open\n"
           "    --partition N    read partition N of a partitioned image or disk (numbered\n"
           "                     as Linux numbers them: sdb1, sdb5, ...)\n"
           "    --all-partitions read each partition holding a file system as a volume of\n"
           "                     its own (named after its label, else --label or PART, and\n"
           "                     its number)\n"
           "  --hash MODE        checksums taken by --read (and by the screens' reads):\n"
           "                     off (default), sample (size, first and last 64 KiB) or\n"
           "                     full (the whole content), XXH3-128\n"
           "  --has PATH...      each file (directories whole) with its catalogued copies\n"
           "                     by checksum, then the files with none (status 1 if any);\n"
           "                     give CATALOG before --has; --format as for --find\n"
           "  --verify SOURCE    read SOURCE again (found by serial, else by label) and\n"
           "                     report each file unchanged, changed, missing, new or\n"
           "                     DAMAGED (same size and time, another checksum); the\n"
           "                     catalog is not changed; status 1 if missing or DAMAGED\n"
           "  --set-comment VOLUME:PATH TEXT\n"
           "                     set the comment of an entry (PHOTOS:/2019/IMG_0001.JPG)\n"
           "                     or of a volume (PHOTOS:); empty TEXT removes it\n"
           "  --delete-volume NAME\n"
           "                     remove the volume NAME and say what went\n"
           "  --import FORMAT FILE\n"
           "                     add the volumes of a list: ncdu (ncdu -o), rclone\n"
           "                     (rclone lsjson -R), find (find DIR -mindepth 1 -printf\n"
           "                     '%y\\t%s\\t%T@\\t%P\\n'), csv or jsonl (--export); --label\n"
           "                     names the volume; a damaged list adds nothing\n"
           "  --stats            how many files and bytes, by type (default), and the ten\n"
           "                     biggest files; the filters of --find apply\n"
           "    --by KEY         type, extension, year, size (classes), volume (with\n"
           "                     its free space) or mime (MIME types read with\n"
           "                     --metadata); --format text, csv, json or jsonl\n"
           "  --mount DIR        show the catalog as a read-only file system on DIR until\n"
           "                     fusermount3 -u DIR, Ctrl+C or SIGTERM; comments as the\n"
           "                     extended attribute user.comment\n"
           "\n"
           "Media details (MIME type; photos' date taken and camera, songs' tags, films'\n"
           "length and size, PDF title, author and pages):\n"
           "  --metadata         read them too, with --read or on the screens (slower)\n"
           "  --type TYPE        image, audio, video, document, or a MIME type pattern\n"
           "                     (image/*); with --find, --export, --duplicates\n"
           "  --taken-after DATE   photos taken on DATE (YYYY-MM-DD[THH:MM]) or later\n"
           "  --taken-before DATE  photos taken before DATE\n"
           "  --meta TEXT        TEXT in any detail (case ignored); --meta KEY=PATTERN\n"
           "                     for one detail: artist, album, title, make, model, ...\n"
           "\n"
           "Exit status: 0 done (for --find: something found), 1 nothing found, 2 usage,\n"
           "3 catalog or output cannot be read or written, 4 source (or list) cannot be read,\n"
           "5 catalog in use by another Nelox.\n";
}

// --import FORMAT FILE: a list made by another tool (or an export) read as
// volumes and added to the catalog under the writer's lock, whole or not
// at all.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "catalog/catalog_export.h"
#include "catalog/catalog_query.h"
#include "catalog/catalog_tree.h"
#include "catalog/entry_details.h"
#include "catalog/list_import.h"
#include "shell/command_line.h"
#include "shell/script_mode.h"

namespace {
// Room a JSON reader may read past the list's end.
constexpr size_t readPadding = 64;

// A list's bytes with readPadding bytes of room after them.
struct ListText {
    std::unique_ptr<char[]> bytes;
    size_t size = 0, capacity = 0;
    std::string_view view() const { return {bytes.get(), size}; }
    void reserve(size_t wanted) {
        if (wanted + readPadding <= capacity) return;
        size_t room = std::max(wanted, capacity * 2) + readPadding;
        std::unique_ptr<char[]> more(new char[room]);
        if (size) std::memcpy(more.get(), bytes.get(), size);
        bytes = std::move(more);
        capacity = room;
    }
};

// The whole file, read straight into its buffer; false with errno set.
bool readWhole(const std::string& path, ListText* text) {
    int fd = path == "-" ? dup(STDIN_FILENO) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    text->reserve(::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? size_t(st.st_size) : size_t(1) << 16);
    for (;;) {
        // A full buffer grows only when there is more: the end is looked
        // for in the padding first.
        size_t room = text->capacity - readPadding - text->size;
        ssize_t n = ::read(fd, text->bytes.get() + text->size, room ? room : readPadding);
        if (n == 0) break;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            errno = err;
            return false;
        }
        text->size += size_t(n);
        if (text->size + readPadding > text->capacity) text->reserve(text->size);
    }
    ::close(fd);
    return true;
}

std::string counted(int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Names the volumes (--label) and refuses one the catalog holds already;
// 0 or the status.
int nameVolumes(ListImport& list, const ScriptRequest& request, ListFormat format) {
    const std::string& file = request.importFile;
    if (!listNamesVolumes(format)) {
        if (request.label.empty())
            return reportError(exitUsage, file, "the list names no volume; name it with --label NAME");
        list.volumes[0].name = request.label;
    } else if (!request.label.empty()) {
        if (list.volumes.size() != 1)
            return reportError(exitUsage, file,
                               "--label names one volume; the list holds " + std::to_string(list.volumes.size()));
        list.volumes[0].name = request.label;
    }
    for (const ListedVolume& volume : list.volumes)
        if (findChild(volume.name + ":", catalogRoot))
            return reportError(exitUsage, file,
                               "volume " + volume.name + " is in " + catalogFileName +
                                   " already; remove it first with --delete-volume " + volume.name);
    return 0;
}
}  // namespace

int importLocked() {
    const ScriptRequest& request = commandLine.script;
    ListFormat format = ListFormat::ncdu;
    parseListFormat(request.importFormat, &format);
    // The catalog first: the list's entries become nodes as they are read.
    if (int status = loadScriptCatalog(true)) return status;
    ListText text;
    errno = 0;
    if (!readWhole(request.importFile, &text))
        return reportError(exitSource, request.importFile, std::string("cannot read: ") + std::strerror(errno));
    ListImport list = importList(format, text.view(), text.capacity - text.size);
    text = {};
    if (!list.ok())
        return reportError(exitSource, request.importFile,
                           "line " + std::to_string(list.line) + ": " + list.error + "; nothing imported");
    if (int status = nameVolumes(list, request, format)) return status;
    std::vector<NodeOwner> built;
    for (ListedVolume& volume : list.volumes) {
        built.emplace_back(buildVolume(volume));
        if (!built.back())
            return reportError(exitSource, request.importFile, "too large for the memory budget (see --memory)");
    }
    std::string said;
    for (NodeOwner& volume : built) {
        VolumeSummary summary = summarizeVolume(volume.get());
        said += "imported volume " + shownText(volume->name) + " " + counted(summary.files, "file", "files") + ", " +
                counted(summary.directories, "directory", "directories") + ", " +
                counted(summary.members, "archive member", "archive members") + "\n";
        // Its entries' facts are stored with the volume, as a reading's are.
        VolumeFacts facts;
        if (request.importFile != "-") facts.readFrom = request.importFile;
        facts.readTime = int64_t(std::time(nullptr));
        noteVolumeFacts(volume.get(), facts);
        insertChild(volume.release(), catalogRoot);
    }
    catalogChanged = true;
    if (int status = saveScriptCatalog()) return status;
    std::fputs(said.c_str(), stdout);
    return exitDone;
}

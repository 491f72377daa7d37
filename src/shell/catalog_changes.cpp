// The catalog changed from scripts: a comment set or removed, a volume
// deleted. Both run under the writer's lock and save as --read does.
#include <cstdio>
#include <string>

#include "base/text.h"
#include "catalog/catalog_export.h"
#include "catalog/catalog_query.h"
#include "catalog/catalog_tree.h"
#include "catalog/entry_path.h"
#include "shell/command_line.h"
#include "shell/script_mode.h"

namespace {
constexpr size_t longestComment = 80;

// Why a comment text cannot be stored, or empty.
std::string commentProblem(const std::string& text) {
    if (!isValidUtf8(text)) return "the comment is not UTF-8 text";
    std::u32string points = toCodePoints(text);
    if (points.size() > longestComment)
        return "the comment has " + std::to_string(points.size()) + " characters; at most 80 fit";
    for (char32_t c : points)
        if (isControlCharacter(c)) return "the comment holds a control character";
    return "";
}

std::string plural(int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

bool hasComment(const CatalogNode* node) { return node->comment && !node->comment->empty(); }

// The volume's own comment and its entries' (a directory's location text is none).
int64_t commentsOf(const CatalogNode* volume) {
    int64_t n = hasComment(volume);
    for (const CatalogNode* holder = volume->firstChild; holder; holder = holder->next)
        for (const CatalogNode* entry = holder->firstChild; entry; entry = entry->next) n += hasComment(entry);
    return n;
}
}  // namespace

int setCommentLocked() {
    const ScriptRequest& request = commandLine.script;
    if (std::string why = commentProblem(request.commentText); !why.empty())
        return reportError(exitUsage, "--set-comment", why);
    if (int status = loadScriptCatalog(false)) return status;
    EntryTarget target = findEntryTarget(request.target);
    if (!target.volume)
        return reportError(exitUsage, request.target,
                           "no volume of " + catalogFileName + " begins it (give VOLUME:PATH, as PHOTOS:/2019/A.JPG)");
    if (!target.entry) return reportError(exitUsage, request.target, "no such entry in " + catalogFileName);
    if (request.commentText.empty())
        clearComment(target.entry);
    else
        setComment(target.entry, request.commentText);
    catalogChanged = true;
    return saveScriptCatalog();
}

int deleteVolumeLocked() {
    const ScriptRequest& request = commandLine.script;
    if (int status = loadScriptCatalog(false)) return status;
    CatalogNode* volume = findVolumeNamed(request.volumeName);
    if (!volume) return reportError(exitUsage, request.volumeName, "no such volume in " + catalogFileName);
    VolumeSummary summary = summarizeVolume(volume);
    std::string said = "removed volume " + shownText(volume->name) + " " + plural(summary.files, "file", "files") +
                       ", " + plural(summary.directories, "directory", "directories") + ", " +
                       plural(summary.members, "archive member", "archive members") + ", " +
                       plural(commentsOf(volume), "comment", "comments") + "\n";
    disposeSubtree(volume);
    catalogChanged = true;
    if (int status = saveScriptCatalog()) return status;
    std::fputs(said.c_str(), stdout);
    return exitDone;
}

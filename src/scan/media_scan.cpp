#include "scan/media_scan.h"

#include <unistd.h>
#include <unordered_map>
#include <utility>

#include "base/work_observer.h"
#include "catalog/catalog_query.h"
#include "catalog/media_index.h"
#include "platform/media_pool.h"

bool mediaDetailsWanted = false;

namespace {

std::vector<const CatalogNode*> notedNodes;
std::vector<MediaFile> notedFiles;

// The path of an open directory, as the kernel knows it.
std::string pathOfDirectory(int fd) {
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    char buffer[4096];
    ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    if (n <= 0 || size_t(n) >= sizeof buffer || buffer[0] != '/') return {};
    return std::string(buffer, size_t(n));
}

void typeMembersByName(const CatalogNode* volumeNode) {
    ArchiveIndex archives;
    indexArchives(volumeNode, &archives);
    for (const CatalogNode* holder = volumeNode->firstChild; holder; holder = holder->next) {
        if (!isArchiveNode(archives, holder)) continue;
        for (const CatalogNode* member = holder->firstChild; member; member = member->next) {
            MediaDetails details;
            details.mime = mimeTypeByName(member->name);
            details.kind = mediaKindOf(details.mime);
            if (!details.mime.empty()) noteMediaDetails(member, details);
        }
    }
}

}  // namespace

void beginMediaScan() {
    notedNodes.clear();
    notedFiles.clear();
}

void noteMediaFiles(const CatalogNode* directoryNode, const VolumeDirectory& directory,
                    const std::vector<VolumeEntry>& entries) {
    if (directory.fd < 0) return;  // an image's files have no path of their own
    std::string path = pathOfDirectory(directory.fd);
    if (path.empty()) return;
    if (path != "/") path += '/';
    std::unordered_map<std::string_view, const VolumeEntry*> byName;
    for (const VolumeEntry& e : entries)
        if (!e.isDirectory) byName.emplace(e.name, &e);
    for (const CatalogNode* node = directoryNode->firstChild; node; node = node->next) {
        if (node->attr & attrDirectory) continue;
        auto it = byName.find(node->name);
        if (it == byName.end()) continue;
        notedNodes.push_back(node);
        notedFiles.push_back({path + it->second->rawName, node->name});
    }
}

void readNotedMedia(const CatalogNode* volumeNode) {
    int mark = workStopMark();
    size_t total = notedFiles.size();
    std::vector<MediaDetails> found = readMediaDetails(notedFiles, [&](size_t done) {
        noteDirectory("media details " + std::to_string(done) + " of " + std::to_string(total));
        workTick();
        return !workStopAskedSince(mark);
    });
    for (size_t i = 0; i < found.size(); ++i) noteMediaDetails(notedNodes[i], found[i]);
    typeMembersByName(volumeNode);
    beginMediaScan();
}

void resetMediaScan() {
    mediaDetailsWanted = false;
    notedNodes = {};
    notedFiles = {};
}

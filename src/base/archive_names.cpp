#include "base/archive_names.h"

#include <string>

#include "base/text.h"

namespace {

// Kept in step with the list in the README.
constexpr std::string_view librarySuffixes[] = {
    ".ZIP", ".JAR", ".APK", ".EPUB", ".DOCX", ".XLSX", ".PPTX", ".ODT", ".ODS", ".ODP",
    ".7Z", ".RAR", ".TAR", ".TAR.GZ", ".TGZ", ".TAR.BZ2", ".TBZ2", ".TBZ", ".TAR.XZ", ".TXZ",
    ".TAR.ZST", ".TZST", ".TAR.LZ4", ".TAR.LZMA", ".TAR.Z", ".CPIO", ".CAB", ".LZH", ".LHA",
    ".XAR", ".ISO",
};

}  // namespace

ArchiveType archiveTypeOf(std::string_view name) {
    std::string upper(name);
    upperCaseInPlace(upper);
    for (std::string_view suffix : librarySuffixes)
        if (upper.size() > suffix.size() && upper.ends_with(suffix)) return ArchiveType::library;
    if (upper.find(".ARC") != std::string::npos) return ArchiveType::arc;
    return ArchiveType::none;
}

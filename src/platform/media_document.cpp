// PDF details through poppler, over the mapped bytes (poppler reads the
// cross-reference table and the document information, not the pages).
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>

#include <climits>
#include <memory>

#include "platform/media_parsers.h"

namespace {

void quiet(const std::string&, void*) {}

// The bytes are copied by iterator range, so the length comes from the array and no terminating
// zero is needed.
std::string utf8(const poppler::ustring& s) {
    poppler::byte_array bytes = s.to_utf8();
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

void readDocumentDetails(const unsigned char* data, size_t size, MediaDetails& details) {
    // Takes poppler's messages about malformed files away from its default output.
    poppler::set_debug_error_function(quiet, nullptr);
    // load_from_raw_data takes its length as an int, so a greater size would change value in the
    // cast below.
    if (size > size_t(INT_MAX)) {
        details.refusal = "the document is too large";
        return;
    }
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_raw_data(reinterpret_cast<const char*>(data), int(size)));
    if (!doc) {
        details.refusal = "the document could not be read";
        return;
    }
    // A document that wants a password still loads, so a non-null pointer is not enough to go on.
    if (doc->is_locked()) {
        details.refusal = "the document is encrypted";
        return;
    }
    details.set(media_key::title, utf8(doc->get_title()));
    details.set(media_key::author, utf8(doc->get_author()));
    details.set(media_key::pages, std::to_string(doc->pages()));
}

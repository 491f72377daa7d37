// Feeds arbitrary bytes to the media details glue, as the worker does with
// a mapped file: the content picks the reader (exiv2, TagLib, libavformat,
// poppler, or libarchive for office documents), so one corpus of photos,
// songs, films, PDFs and office documents reaches them all. Checked: every text is cleaned and cut as the program
// expects, details are only the known ones, each at most once, and what the
// worker would send parses back to the same details.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/media_details.h"
#include "platform/worker_protocol.h"

namespace {

bool clean(const std::string& text) {
    if (text.size() > mediaTextBytes || text != cleanMediaText(text)) return false;
    for (char c : text)
        if (uint8_t(c) < 0x20) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks the name the libraries see: the content decides,
    // an ending only steers TagLib's first guess.
    static const char* names[] = {"file", "a.mp3", "a.flac", "a.m4a", "a.ogg", "a.jpg", "a.mp4", "a.pdf"};
    const char* name = names[size ? data[0] % 8 : 0];
    MediaDetails details = extractMediaDetails(data, size, name);
    require(clean(details.mime) && details.refusal.size() <= 4 * mediaTextBytes, "type and refusal are clean");
    require(details.fields.size() <= mediaMostFields, "a bounded number of details");
    for (const auto& [key, value] : details.fields) require(clean(value) && !value.empty(), "details are clean");
    std::string frame = mediaFrame(details);
    MediaDetails back;
    std::string why;
    require(parseMediaFrame(frame.substr(workerFrameHeader), back, why), "the worker's answer parses");
    require(back.fields == details.fields && back.mime == details.mime, "the answer carries the details");
    return 0;
}

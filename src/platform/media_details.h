// What a file holds, read from its content: its MIME type and, for photos,
// songs, films and documents, the few details people search by. The
// extraction runs on hostile bytes, so the program calls it only inside the
// sandboxed workers (media_pool.h); the fuzz target and the benchmark call
// it directly.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

enum class MediaKind : uint8_t { other, image, audio, video, document };

// The names of the details, as the filters and exports use them.
namespace media_key {
constexpr const char* taken = "taken";  // YYYY-MM-DDTHH:MM:SS as the camera recorded it
constexpr const char* make = "make";
constexpr const char* model = "model";
constexpr const char* width = "width";
constexpr const char* height = "height";
constexpr const char* orientation = "orientation";  // the EXIF number, 1 to 8
constexpr const char* location = "location";        // "yes" when GPS coordinates are recorded
constexpr const char* artist = "artist";
constexpr const char* album = "album";
constexpr const char* title = "title";
constexpr const char* year = "year";
constexpr const char* track = "track";
constexpr const char* genre = "genre";
constexpr const char* duration = "duration";  // whole seconds
constexpr const char* bitrate = "bitrate";    // kbit/s
constexpr const char* videoCodec = "video_codec";
constexpr const char* audioCodec = "audio_codec";
constexpr const char* author = "author";
constexpr const char* pages = "pages";
// The type, then every detail: the order of the export's columns and of the search in all details.
constexpr const char* all[] = {"mime", taken, make,  model, width,    height,  orientation, location,   artist, album,
                               title,  year,  track, genre, duration, bitrate, videoCodec,  audioCodec, author, pages};
}  // namespace media_key

struct MediaDetails {
    std::string mime;  // "image/jpeg"; empty when not known
    MediaKind kind = MediaKind::other;
    std::vector<std::pair<std::string, std::string>> fields;  // in a fixed order per kind
    std::string refusal;  // why the details could not be read; empty when they were (or none apply)

    const std::string* field(std::string_view key) const;
    void set(const char* key, std::string value);  // ignores an empty value
    bool operator==(const MediaDetails&) const = default;
};

// The longest text a detail keeps, and the most details a file has.
constexpr size_t mediaTextBytes = 1024;
constexpr size_t mediaMostFields = 24;

MediaKind mediaKindOf(std::string_view mime);
const char* mediaKindName(MediaKind kind);  // "image", "audio", ... ("other")

// The type of the size bytes at data by their content, and the details of
// its kind. name (the file's name) only helps a library that guesses by
// the ending; the content decides.
MediaDetails extractMediaDetails(const unsigned char* data, size_t size, std::string_view name);
// The same for an open file, read through a private read-only map with
// read-ahead off: the libraries touch only the pages they parse, and the
// kernel reads only those.
MediaDetails extractMediaDetailsOf(int fd, std::string_view name);
// The same for length bytes of fd from offset on: a file that lies in one
// piece inside an image file (or a copy of one).
MediaDetails extractMediaDetailsAt(int fd, uint64_t offset, uint64_t length, std::string_view name);
// The MIME type by the ending of a name alone (archive members); empty when
// the ending is not known.
std::string mimeTypeByName(std::string_view name);
// The text as a detail keeps it: cut to mediaTextBytes at a character
// boundary, control characters as spaces, leading and trailing spaces gone.
std::string cleanMediaText(std::string_view text);
// Loads the type database (a worker does it before its sandbox closes).
bool loadMimeDatabase();
// The type of the bytes alone: by their first bytes where those decide,
// else by libmagic.
std::string mediaTypeOf(const unsigned char* data, size_t size);
// The type libmagic gives the bytes against its whole database, without the
// signatures and the split (what the split is checked against).
std::string wholeDatabaseMimeType(const unsigned char* data, size_t size);
// Closes the type database.
void resetMediaDetails();

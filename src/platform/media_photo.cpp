// Photo details through libexiv2, over the mapped bytes (MemIo reads only
// what the parser asks for, so a photo costs its headers).
#include <exiv2/exiv2.hpp>

#include "platform/media_parsers.h"

namespace {

// "2019:07:14 10:30:00" as EXIF writes it, to "2019-07-14T10:30:00";
// anything else is not a date.
std::string isoDateTime(const std::string& exif) {
    // Text after the 19th character is dropped, and a shorter one, such as a date without seconds,
    // is refused.
    if (exif.size() < 19) return {};
    std::string out = exif.substr(0, 19);
    // Only the date's separators and the blank at 10 are rewritten. Positions 13 and 16 keep what
    // the file has, and the loop below merely demands that it is not a digit.
    for (size_t i : {4, 7}) out[i] = '-';
    out[10] = 'T';
    for (size_t i = 0; i < out.size(); ++i) {
        bool digit = out[i] >= '0' && out[i] <= '9';
        bool separator = i == 4 || i == 7 || i == 10 || i == 13 || i == 16;
        if (separator ? digit : !digit) return {};
    }
    if (out.compare(0, 4, "0000") == 0) return {};  // cameras write zeros for "not set"
    return out;
}

std::string exifText(const Exiv2::ExifData& exif, const char* key) {
    auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it == exif.end() || it->count() == 0) return {};
    return it->toString();
}

void silenceExiv2() {
    // The initializer of a local static runs once, even with several threads, so each photo can
    // call this cheaply. enableBMFF has to come before the open, as HEIF and AVIF photos are
    // refused without it.
    static bool done = [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::enableBMFF(true);
        return true;
    }();
    (void)done;
}

void readExif(const Exiv2::ExifData& exif, MediaDetails& details) {
    // The time of the exposure goes first. DateTime is the last resort because editing software
    // may set it to the time of the change.
    std::string taken = isoDateTime(exifText(exif, "Exif.Photo.DateTimeOriginal"));
    if (taken.empty()) taken = isoDateTime(exifText(exif, "Exif.Image.DateTimeOriginal"));
    if (taken.empty()) taken = isoDateTime(exifText(exif, "Exif.Image.DateTime"));
    details.set(media_key::taken, taken);
    details.set(media_key::make, exifText(exif, "Exif.Image.Make"));
    details.set(media_key::model, exifText(exif, "Exif.Image.Model"));
    std::string orientation = exifText(exif, "Exif.Image.Orientation");
    // Values outside 1 to 8 have no meaning in EXIF and are left out.
    if (orientation.size() == 1 && orientation[0] >= '1' && orientation[0] <= '8')
        details.set(media_key::orientation, orientation);
    // Only the presence of a latitude is noted; the coordinates themselves do not leave this
    // function.
    if (!exifText(exif, "Exif.GPSInfo.GPSLatitude").empty()) details.set(media_key::location, "yes");
}

}  // namespace

void readPhotoDetails(const unsigned char* data, size_t size, MediaDetails& details) {
    silenceExiv2();
    // Exiv2 reports damaged files by exceptions, which must not get past this reader.
    try {
        auto image = Exiv2::ImageFactory::open(data, long(size));
        if (!image.get()) {
            details.refusal = "the photo format is not known";
            return;
        }
        image->readMetadata();
        readExif(image->exifData(), details);
        int width = image->pixelWidth(), height = image->pixelHeight();
        // The size is kept as a pair or not at all; zero stands for a size the parser did not
        // find.
        if (width > 0 && height > 0) {
            details.set(media_key::width, std::to_string(width));
            details.set(media_key::height, std::to_string(height));
        }
    } catch (const std::exception& e) { details.refusal = "the photo could not be read: " + cleanMediaText(e.what()); }
}

#include "browser/media_lines.h"

#include <cstdlib>

namespace {

using Lines = std::vector<std::pair<std::string, std::string>>;

std::string valueOf(const MediaDetails& d, const char* key) {
    const std::string* value = d.field(key);
    return value ? *value : std::string();
}

// Parts joined by ", ", the empty ones left out.
std::string joined(std::initializer_list<std::string> parts) {
    std::string out;
    for (const std::string& part : parts)
        if (!part.empty()) out += (out.empty() ? "" : ", ") + part;
    return out;
}

std::string prefixed(const char* prefix, const std::string& value) { return value.empty() ? value : prefix + value; }

// Whole seconds as M:SS or H:MM:SS.
std::string clockText(const std::string& seconds) {
    if (seconds.empty()) return {};
    char* end = nullptr;
    long long s = std::strtoll(seconds.c_str(), &end, 10);
    if (*end != '\0' || s < 0) return seconds;
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}

// "Canon EOS 5D" from make "Canon" and model "Canon EOS 5D" or "EOS 5D".
std::string cameraText(const MediaDetails& d) {
    std::string make = valueOf(d, media_key::make), model = valueOf(d, media_key::model);
    if (make.empty() || model.starts_with(make)) return model.empty() ? make : model;
    return model.empty() ? make : make + " " + model;
}

std::string pictureText(const MediaDetails& d) {
    std::string width = valueOf(d, media_key::width), height = valueOf(d, media_key::height);
    std::string size = width.empty() || height.empty() ? std::string() : width + " x " + height;
    return joined({size, prefixed("orientation ", valueOf(d, media_key::orientation)),
                   valueOf(d, media_key::location) == "yes" ? "location recorded" : ""});
}

std::string lengthText(const MediaDetails& d) {
    std::string bitrate = valueOf(d, media_key::bitrate);
    return joined({clockText(valueOf(d, media_key::duration)), bitrate.empty() ? bitrate : bitrate + " kbit/s",
                   prefixed("video ", valueOf(d, media_key::videoCodec)),
                   prefixed("audio ", valueOf(d, media_key::audioCodec))});
}

}  // namespace

Lines mediaDetailLines(const MediaDetails& d) {
    Lines lines{{"Type", d.mime.empty() ? "unknown" : d.mime}};
    auto add = [&](const char* label, const std::string& text) {
        if (!text.empty()) lines.push_back({label, text});
    };
    add("Taken", valueOf(d, media_key::taken));
    add("Camera", cameraText(d));
    add("Picture", pictureText(d));
    add("Artist", valueOf(d, media_key::artist));
    add("Album", valueOf(d, media_key::album));
    add("Title", valueOf(d, media_key::title));
    add("Author", valueOf(d, media_key::author));
    add("Tags",
        joined({prefixed("track ", valueOf(d, media_key::track)), prefixed("year ", valueOf(d, media_key::year)),
                prefixed("genre ", valueOf(d, media_key::genre))}));
    add("Length", lengthText(d));
    add("Pages", valueOf(d, media_key::pages));
    add("Not read", d.refusal);
    return lines;
}

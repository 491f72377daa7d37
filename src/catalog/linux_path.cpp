#include "catalog/linux_path.h"

namespace {
constexpr std::string_view slashStandIn = "\u2215";
constexpr std::string_view nulStandIn = "\u2400";
constexpr std::string_view dotStandIn = "\u2024";
}  // namespace

std::string linuxName(std::string_view part) {
    std::string out;
    out.reserve(part.size());
    for (char c : part) {
        if (c == '/')
            out += slashStandIn;
        else if (c == '\0')
            out += nulStandIn;
        else
            out += c;
    }
    if (out.empty() || out == "." || out == "..") out += dotStandIn;
    return out;
}

void appendLinuxParts(std::string& out, std::string_view catalogPath) {
    while (!catalogPath.empty()) {
        size_t slash = catalogPath.find('\\');
        std::string_view part = catalogPath.substr(0, slash);
        if (!part.empty()) out.append("/").append(linuxName(part));
        if (slash == std::string_view::npos) break;
        catalogPath.remove_prefix(slash + 1);
    }
}

std::string linuxVolumeName(const CatalogNode* volume) {
    std::string_view name = volume->name;
    if (name.ends_with(':')) name.remove_suffix(1);
    return linuxName(name);
}

std::string linuxPath(const CatalogHit& hit) {
    HitPlace place = placeOf(hit);
    std::string path = linuxVolumeName(hitVolume(hit));
    appendLinuxParts(path, place.directory);
    if (hit.inArchive) {
        path.append("/").append(linuxName(place.archive));
        appendLinuxParts(path, hit.entry->name);
    } else {
        path.append("/").append(linuxName(hit.entry->name));
    }
    return path;
}

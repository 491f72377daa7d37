#include "base/progress_text.h"

#include <cmath>
#include <cstdio>

#include "base/number_conversion.h"

namespace {

// The rate needs a second of reading to mean anything.
constexpr double settledSeconds = 1.0;

std::string clockText(double seconds) {
    auto whole = int64_t(std::ceil(seconds));
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", (long long)(whole / 3600), (long long)(whole / 60 % 60),
                      (long long)(whole % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", (long long)(whole / 60), (long long)(whole % 60));
    return text;
}

}  // namespace

std::string progressText(const WorkProgress& p) {
    std::string text = std::to_string(p.entries) + (p.entries == 1 ? " entry, " : " entries, ") + humanSize(p.bytes);
    if (p.seconds >= settledSeconds) text += ", " + humanSize(p.bytes / p.seconds) + "/s";
    return text;
}

std::string timeLeftText(const WorkProgress& p) {
    if (p.expectedBytes <= 0 || p.seconds < settledSeconds || p.bytes <= 0) return {};
    double left = (p.expectedBytes - p.bytes) / (p.bytes / p.seconds);
    // The medium's used space counts whole blocks; the sizes read can pass it.
    if (left < 1) return "almost done";
    return "about " + clockText(left) + " left";
}

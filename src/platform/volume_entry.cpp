#include "platform/volume_entry.h"

#include <ctime>

#include "base/text.h"

namespace {

bool isPlainName(std::string_view raw) {
    for (char c : raw)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
    return true;
}

}  // namespace

std::string storedEntryName(std::string_view raw) { return isPlainName(raw) ? std::string(raw) : decodeFileName(raw); }

uint16_t dosDateOf(int64_t seconds) {
    // Many files share a minute; time zones change their offset only on whole minutes.
    struct Slot {
        int64_t minute = INT64_MIN;
        uint16_t date = 0;
    };
    thread_local Slot cache[1024];
    int64_t minute = seconds >= 0 ? seconds / 60 : -((-seconds + 59) / 60);
    Slot& slot = cache[uint64_t(minute) % 1024];
    if (slot.minute == minute) return slot.date;
    time_t t = time_t(seconds);
    struct tm local;
    uint16_t date;
    if (!localtime_r(&t, &local) || local.tm_year < 80) {
        date = (1 << 5) | 1;
    } else if (local.tm_year > 207) {
        date = uint16_t((127 << 9) | (12 << 5) | 31);
    } else {
        date = uint16_t(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    }
    slot = {minute, date};
    return date;
}

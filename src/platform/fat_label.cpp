// Writing a volume label into an image, as DOS does on a diskette: the root
// directory's label entry renamed or created, and the boot sector's label
// field kept in step.
#include "platform/fat_label.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "base/text.h"
#include "platform/clock.h"
#include "platform/fat_layout.h"
#include "platform/file_io.h"

namespace {

// The label as 11 bytes of code page 437, blank-padded; a character the code
// page lacks becomes "_".
void encodeLabel(std::string_view label, uint8_t out[11]) {
    std::memset(out, ' ', 11);
    std::u32string points = toCodePoints(label);
    for (size_t i = 0; i < points.size() && i < 11; ++i) {
        char32_t c = points[i];
        uint8_t byte = '_';
        if (c >= 0x20 && c < 0x7F) {
            byte = uint8_t(c);
        } else {
            for (int b = 0x80; b <= 0xFF; ++b)
                if (cp437ToUnicode(uint8_t(b)) == c) byte = uint8_t(b);
        }
        out[i] = byte;
    }
    if (out[0] == 0xE5) out[0] = 0x05;
}

void packNow(uint8_t* timeField, uint8_t* dateField) {
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    CalendarDate today = systemDate();
    int year = std::clamp(today.year, 1980, 2107);
    uint16_t date = uint16_t(((year - 1980) << 9) | (today.month << 5) | today.day);
    uint16_t time = uint16_t((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    timeField[0] = uint8_t(time), timeField[1] = uint8_t(time >> 8);
    dateField[0] = uint8_t(date), dateField[1] = uint8_t(date >> 8);
}

// Opens the image for writing. An image that may not be written is a
// write-protected disk: a file without write permission (for root too, who
// could otherwise write it), or one on a read-only filesystem.
int openForWriting(const std::string& path) {
    DeviceError context{0, false, true, path};
    int fd = -1;
    deviceCall(context, [&] {
        struct stat st;
        if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0) {
            errno = EROFS;
            return -1;
        }
        fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0 && (errno == EACCES || errno == EPERM)) errno = EROFS;
        return fd;
    });
    return fd;
}

bool writeBytes(int fd, const std::string& path, uint64_t offset, const uint8_t* bytes, size_t length) {
    DeviceError context{0, false, true, path};
    size_t done = 0;
    while (done < length) {
        ssize_t n =
            deviceCall(context, [&] { return ::pwrite(fd, bytes + done, length - done, off_t(offset + done)); });
        if (n < 0) return false;
        if (n == 0) return true;  // ignored by the user: go on as if written
        done += size_t(n);
    }
    return true;
}

// The directory entry to write into the slot: the name only for a label
// entry, a whole new entry for a free slot.
void fillLabelEntry(FatLabelSlot& slot, const uint8_t name[11]) {
    if (!slot.isLabel) {
        std::memset(slot.bytes, 0, 32);
        slot.bytes[11] = 0x08;
        packNow(slot.bytes + 22, slot.bytes + 24);
    }
    std::memcpy(slot.bytes, name, 11);
}

// After the label took the slot that ended the directory, the slot after it
// must end it.
bool keepDirectoryEnd(const FatImage& image, int fd, const FatLabelSlot& slot) {
    if (!slot.endMarker || slot.nextOffset == 0) return true;
    uint8_t first = 0;
    if (readImageBytes(image, slot.nextOffset, &first, 1) != 1 || first == 0) return true;
    static const uint8_t zero = 0;
    return writeBytes(fd, image.path, slot.nextOffset, &zero, 1);
}

// The boot sector's label field, and that of the FAT32 backup boot sector
// when there is one.
bool writeBootLabel(const FatImage& image, int fd, const uint8_t name[11]) {
    if (image.bootLabelOffset == 0) return true;
    if (!writeBytes(fd, image.path, image.bootLabelOffset, name, 11)) return false;
    if (image.type != FatType::fat32) return true;
    uint8_t boot[512], backup[512];
    if (readImageBytes(image, image.volumeOffset, boot, 512) != 512) return true;
    uint64_t backupSector = readLe16(boot + 50);
    if (backupSector == 0 || backupSector >= readLe16(boot + 14)) return true;
    uint64_t backupOffset = image.volumeOffset + backupSector * image.bytesPerSector;
    // Only a real copy is kept in step: everything before the label field matches.
    if (readImageBytes(image, backupOffset, backup, 512) != 512 || std::memcmp(boot, backup, 71) != 0) return true;
    return writeBytes(fd, image.path, backupOffset + 71, name, 11);
}

}  // namespace

bool writeFatLabel(const std::string& path, std::string_view label) {
    FatImage image;
    if (!openFatImage(image, path)) return false;
    FatLabelSlot slot;
    if (!findLabelSlot(image, slot)) {
        closeFatImage(image);
        return false;
    }
    int fd = openForWriting(path);
    if (fd < 0) {
        closeFatImage(image);
        return false;
    }
    uint8_t name[11];
    encodeLabel(label, name);
    fillLabelEntry(slot, name);
    bool ok = writeBytes(fd, path, slot.offset, slot.bytes, 32) && keepDirectoryEnd(image, fd, slot) &&
              writeBootLabel(image, fd, name);
    DeviceError context{0, false, true, path};
    if (ok) ok = deviceCall(context, [&] { return ::fsync(fd); }) >= 0;
    ::close(fd);
    closeFatImage(image);
    return ok;
}

// CD and DVD images (ISO 9660, with Rock Ridge and Joliet names) read as
// volumes without mounting them: libarchive lists the image once, and the
// tree it gives is kept, with where each file's bytes lie, so that archives
// inside the image are read straight from it. Reads go through the file
// layer's deviceCall, so a failing medium reaches the critical-error box.
#pragma once
#include <sys/types.h>
#include <cstdint>
#include <string>
#include <vector>

struct DiscFile {
    std::string rawName;  // as the image names it
    bool isDirectory = false;
    uint8_t attr = 0x20;  // DOS attribute byte
    uint64_t size = 0;
    uint16_t date = 0;  // DOS packed date
    bool hasTime = false;
    int64_t modified = 0;            // seconds since 1970, the image's whole range
    uint64_t dataOffset = 0;         // files: where the bytes begin in the image
    std::vector<uint32_t> children;  // directories: indexes into DiscImage::files
};

struct DiscImage {
    int fd = -1;
    std::string path;
    uint64_t imageBytes = 0;
    std::string label;            // the volume identifier, Joliet's where it has one
    std::vector<DiscFile> files;  // files[0] is the root directory
};

// Opens an image and reads its whole tree. False (closed) when the file is
// not an ISO 9660 image; an image damaged further on keeps what was read.
bool openDiscImage(DiscImage& image, const std::string& path);
void closeDiscImage(DiscImage& image);
// Up to count bytes of file at offset: the number read, 0 at its end, -1
// after a device error. where: the file's path in the image
// (DeviceError::inside).
ssize_t readDiscFile(const DiscImage& image, const DiscFile& file, uint64_t offset, void* buffer, size_t count,
                     const std::string* where = nullptr);

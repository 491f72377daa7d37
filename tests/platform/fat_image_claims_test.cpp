// Boot sectors that claim more than the image holds: the claim is refused
// before the reader makes room for it.
#include <algorithm>
#include <cstdlib>
#include <new>

#include "fat_image_support.h"

namespace {

// The largest single allocation made while watching is on.
bool watching = false;
size_t largestAllocation = 0;

}  // namespace

// Every unaligned form is replaced, so that each block is freed by the
// function family that made it. GCC takes the replaced new for the built-in
// one and calls its free a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t bytes) {
    if (watching) largestAllocation = std::max(largestAllocation, bytes);
    if (void* p = std::malloc(bytes ? bytes : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t bytes) { return operator new(bytes); }
void* operator new(size_t bytes, const std::nothrow_t&) noexcept {
    if (watching) largestAllocation = std::max(largestAllocation, bytes);
    return std::malloc(bytes ? bytes : 1);
}
void* operator new[](size_t bytes, const std::nothrow_t& tag) noexcept { return operator new(bytes, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

void putLe(std::string& bytes, size_t at, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) bytes[at + size_t(i)] = char((value >> (8 * i)) & 0xFF);
}

// A FAT32 boot sector: one reserved sector, one FAT of fatSectors sectors,
// totalSectors in all, 512-byte sectors of one cluster each.
std::string fat32BootSector(uint32_t fatSectors, uint32_t totalSectors) {
    std::string b(512, '\0');
    putLe(b, 11, 512, 2);
    b[13] = 1;
    putLe(b, 14, 1, 2);
    b[16] = 1;
    b[21] = char(0xF8);
    putLe(b, 32, totalSectors, 4);
    putLe(b, 36, fatSectors, 4);
    putLe(b, 44, 2, 4);
    return b;
}

class FatImageClaims : public ProgramTest {};

TEST_F(FatImageClaims, AHugeFatThatTheImageDoesNotHoldIsRefusedWithoutRoomMadeForIt) {
    putFileBytes("claims.img", fat32BootSector(0x200000, 0xFFFFFFFF));
    FatImage image;
    watching = true;
    largestAllocation = 0;
    bool opened = openFatImage(image, "claims.img");
    watching = false;
    EXPECT_FALSE(opened);
    EXPECT_LT(largestAllocation, 64u * 1024);
}

TEST_F(FatImageClaims, TheFatMustFitTheImageToTheLastByte) {
    // 16 data clusters: a FAT of (16 + 2) * 4 = 72 bytes after the boot sector.
    std::string boot = fat32BootSector(1, 1 + 1 + 16);
    struct Case {
        size_t length;
        bool opens;
    };
    for (Case c : {Case{512 + 72, true}, Case{512 + 71, false}, Case{512, false}}) {
        SCOPED_TRACE(c.length);
        std::string bytes = boot;
        bytes.resize(c.length, '\0');
        putFileBytes("edge.img", bytes);
        FatImage image;
        EXPECT_EQ(openFatImage(image, "edge.img"), c.opens);
        closeFatImage(image);
    }
}

}  // namespace

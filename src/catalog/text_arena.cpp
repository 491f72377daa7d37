#include "catalog/text_arena.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "base/memory.h"

TextArena nodeNames;
TextArena nodeComments;

namespace {

void emptyArena(TextArena& arena) {
    for (TextPage& page : arena.pages) std::free(page.bytes);
    arena.pages.release();
    arena.freePages.release();
    arena.current = 0;
}

size_t lengthBytes(size_t length) {
    size_t n = 1;
    while (length >= 0x80) {
        length >>= 7;
        ++n;
    }
    return n;
}

// A page of at least this many bytes, empty; its number plus one.
uint32_t newPage(TextArena& arena, size_t bytes) {
    size_t capacity = bytes;
    if (capacity > UINT32_MAX) throw std::bad_alloc();
    char* memory = static_cast<char*>(std::malloc(capacity));
    if (!memory) throw std::bad_alloc();
    uint32_t number;
    if (!arena.freePages.empty()) {
        number = arena.freePages.back();
        arena.freePages.pop_back();
    } else {
        // References keep 16 bits for the page number.
        if (arena.pages.size() >= (size_t(1) << (32 - textOffsetBits)) - 1) {
            std::free(memory);
            throw std::bad_alloc();
        }
        number = uint32_t(arena.pages.size());
        arena.pages.push_back(TextPage{});
    }
    arena.pages[number] = TextPage{memory, uint32_t(capacity), 0, 0};
    return number + 1;
}

void givePageBack(TextArena& arena, uint32_t number) {
    TextPage& page = arena.pages[number];
    std::free(page.bytes);
    page = TextPage{};
    arena.freePages.push_back(number);
}

}  // namespace

void resetTextArenas() {
    emptyArena(nodeNames);
    emptyArena(nodeComments);
}

TextRef storeText(TextArena& arena, std::string_view text) {
    size_t bytes = lengthBytes(text.size()) + text.size();
    uint32_t number;
    if (bytes > textPageBytes) {
        // Offsets have 16 bits: a longer text starts a page of its own, which
        // takes nothing else.
        number = newPage(arena, bytes);
        arena.pages[number - 1].used = arena.pages[number - 1].capacity;
    } else {
        if (!arena.current || arena.pages[arena.current - 1].used + bytes > textPageBytes)
            arena.current = newPage(arena, textPageBytes);
        number = arena.current;
    }
    TextPage& page = arena.pages[number - 1];
    uint32_t offset = bytes > textPageBytes ? 0 : page.used;
    unsigned char* at = reinterpret_cast<unsigned char*>(page.bytes) + offset;
    size_t length = text.size();
    while (length >= 0x80) {
        *at++ = uint8_t(length | 0x80);
        length >>= 7;
    }
    *at++ = uint8_t(length);
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    if (bytes <= textPageBytes) page.used += uint32_t(bytes);
    page.live += bytes;
    chargeBudget(int64_t(bytes));
    return (number << textOffsetBits) | offset;
}

void releaseText(TextArena& arena, TextRef ref) {
    if (!ref) return;
    uint32_t number = (ref >> textOffsetBits) - 1;
    size_t bytes = size_t(storedTextBytes(textAt(arena, ref)));
    TextPage& page = arena.pages[number];
    page.live -= bytes;
    chargeBudget(-int64_t(bytes));
    if (page.live > 0) return;
    if (arena.current == number + 1)
        page.used = 0;  // the page appended to starts again
    else
        givePageBack(arena, number);
}

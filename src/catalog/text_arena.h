// The texts of the catalog's nodes (names; comments and location texts) packed
// into pages: a text is found by a 32-bit reference (page and offset, 0 for
// none) to its length and bytes. Texts are never moved; a changed text is
// stored anew. A page whose texts have all been released is given back, so
// a volume read or loaded in one piece frees its pages with it. Each stored
// text is charged to the budget by its bytes, length included. Main thread
// only.
#pragma once
#include <cstdint>
#include <string_view>

#include "catalog/arena_array.h"

using TextRef = uint32_t;

struct TextPage {
    char* bytes = nullptr;
    uint32_t capacity = 0;
    uint32_t used = 0;
    uint64_t live = 0;  // bytes of texts not yet released
};

struct TextArena {
    ArenaArray<TextPage> pages;
    ArenaArray<uint32_t> freePages;  // numbers of pages given back, for reuse
    uint32_t current = 0;            // page appended to, plus one; 0 for none
};

// Names and comments, each in an arena of its own.
extern TextArena nodeNames;
extern TextArena nodeComments;
// Both arenas emptied, every page given back (whatever still refers to them).
void resetTextArenas();

constexpr unsigned textOffsetBits = 16;
constexpr uint32_t textPageBytes = 1u << textOffsetBits;

// Stores the text (an empty one too) and charges it; never returns 0.
TextRef storeText(TextArena& arena, std::string_view text);
// Releases a stored text and gives its charge back; 0 is ignored.
void releaseText(TextArena& arena, TextRef ref);

inline std::string_view textAt(const TextArena& arena, TextRef ref) {
    if (!ref) return {};
    const TextPage& page = arena.pages[(ref >> textOffsetBits) - 1];
    const unsigned char* at = reinterpret_cast<const unsigned char*>(page.bytes) + (ref & (textPageBytes - 1));
    size_t length = 0;
    for (unsigned shift = 0;; shift += 7) {
        unsigned char byte = *at++;
        length |= size_t(byte & 0x7F) << shift;
        if (!(byte & 0x80)) break;
    }
    return {reinterpret_cast<const char*>(at), length};
}

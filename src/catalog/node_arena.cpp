#include "catalog/node_arena.h"

#include <sys/mman.h>
#include <cstring>
#include <new>

#include "base/memory.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// Freed slots are poisoned, so that a node used after it was freed is caught
// as it is on the heap.
#define NODE_POISON(at, bytes) ASAN_POISON_MEMORY_REGION(at, bytes)
#define NODE_UNPOISON(at, bytes) ASAN_UNPOISON_MEMORY_REGION(at, bytes)
#else
#define NODE_POISON(at, bytes) ((void)(at), (void)(bytes))
#define NODE_UNPOISON(at, bytes) ((void)(at), (void)(bytes))
#endif

ArenaArray<char*> nodeChunks;

namespace {

struct ChunkHeader {
    uint32_t number;     // first, as indexOf reads it
    uint32_t live;       // slots in use
    uint32_t untouched;  // slots from here on were never used
    uint32_t freeSlot;   // a freed slot, which holds the next one; 0 for none
    bool partial;        // in partialChunks
};
static_assert(sizeof(ChunkHeader) <= nodeSlotBytes);

struct NodeArena {
    ArenaArray<uint32_t> freeNumbers;    // chunk numbers given back, for reuse
    ArenaArray<uint32_t> partialChunks;  // chunks with freed slots, not current
    uint32_t current = 0;                // chunk allocated from; 0 for none
    size_t liveNodes = 0;
};
NodeArena arena;

ChunkHeader& headerOf(char* chunk) { return *reinterpret_cast<ChunkHeader*>(chunk); }
unsigned char* liveBits(char* chunk) { return reinterpret_cast<unsigned char*>(chunk + nodeSlotBytes); }
char* slotAt(char* chunk, uint32_t slot) { return chunk + size_t(slot) * nodeSlotBytes; }

// A chunk aligned to its size: mapped twice as large, the rest unmapped.
char* mapChunk() {
    void* mapped = mmap(nullptr, 2 * nodeChunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
    uintptr_t aligned = (start + nodeChunkBytes - 1) & ~uintptr_t(nodeChunkBytes - 1);
    if (aligned > start) munmap(mapped, aligned - start);
    uintptr_t end = start + 2 * nodeChunkBytes;
    if (end > aligned + nodeChunkBytes)
        munmap(reinterpret_cast<void*>(aligned + nodeChunkBytes), end - aligned - nodeChunkBytes);
    return reinterpret_cast<char*>(aligned);
}

uint32_t newChunk() {
    // Chunk 0 would make index 0 a node: it is never used.
    if (nodeChunks.empty()) nodeChunks.push_back(nullptr);
    uint32_t number;
    if (!arena.freeNumbers.empty()) {
        number = arena.freeNumbers.back();
        arena.freeNumbers.pop_back();
    } else {
        if (nodeChunks.size() > (UINT32_MAX >> nodeChunkShift)) throw std::bad_alloc();
        number = uint32_t(nodeChunks.size());
        nodeChunks.push_back(nullptr);
    }
    char* chunk = mapChunk();
    headerOf(chunk) = ChunkHeader{number, 0, firstNodeSlot, 0, false};
    NODE_POISON(slotAt(chunk, firstNodeSlot), nodeChunkBytes - firstNodeSlot * nodeSlotBytes);
    nodeChunks[number] = chunk;
    return number;
}

void unmapChunk(uint32_t number) {
    char* chunk = nodeChunks[number];
    NODE_UNPOISON(chunk, nodeChunkBytes);
    munmap(chunk, nodeChunkBytes);
    nodeChunks[number] = nullptr;
}

bool hasRoom(uint32_t number) {
    if (!number || !nodeChunks[number]) return false;
    ChunkHeader& header = headerOf(nodeChunks[number]);
    return header.freeSlot || header.untouched < nodesPerChunk;
}

// The chunk to allocate from: the current one while it has room, else one
// with freed slots, else a new one.
char* chunkWithRoom() {
    while (!hasRoom(arena.current)) {
        if (arena.partialChunks.empty()) {
            arena.current = newChunk();
            break;
        }
        arena.current = arena.partialChunks.back();
        arena.partialChunks.pop_back();
        if (nodeChunks[arena.current]) headerOf(nodeChunks[arena.current]).partial = false;
    }
    return nodeChunks[arena.current];
}

}  // namespace

void resetNodeArena() {
    for (uint32_t n = 0; n < nodeChunks.size(); ++n)
        if (nodeChunks[n]) unmapChunk(n);
    nodeChunks.release();
    arena.freeNumbers.release();
    arena.partialChunks.release();
    arena = NodeArena{};
}

void* takeNodeSlot() {
    char* chunk = chunkWithRoom();
    ChunkHeader& header = headerOf(chunk);
    uint32_t slot;
    // Never-used slots first, so that a volume built in one go lies in memory
    // in the order it was built.
    if (header.untouched < nodesPerChunk) {
        slot = header.untouched++;
        NODE_UNPOISON(slotAt(chunk, slot), nodeSlotBytes);
    } else {
        slot = header.freeSlot;
        NODE_UNPOISON(slotAt(chunk, slot), nodeSlotBytes);
        std::memcpy(&header.freeSlot, slotAt(chunk, slot), sizeof header.freeSlot);
    }
    ++header.live;
    ++arena.liveNodes;
    liveBits(chunk)[slot >> 3] |= uint8_t(1u << (slot & 7));
    chargeBudget(int64_t(nodeSlotBytes));
    return slotAt(chunk, slot);
}

void giveNodeSlot(CatalogNode* node) {
    char* at = reinterpret_cast<char*>(node);
    char* chunk = reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(at) & ~uintptr_t(nodeChunkBytes - 1));
    ChunkHeader& header = headerOf(chunk);
    uint32_t slot = uint32_t((at - chunk) / nodeSlotBytes);
    liveBits(chunk)[slot >> 3] &= uint8_t(~(1u << (slot & 7)));
    chargeBudget(-int64_t(nodeSlotBytes));
    --arena.liveNodes;
    if (--header.live == 0 && header.number != arena.current) {
        uint32_t number = header.number;
        unmapChunk(number);
        arena.freeNumbers.push_back(number);
        return;
    }
    std::memcpy(at, &header.freeSlot, sizeof header.freeSlot);
    header.freeSlot = slot;
    NODE_POISON(at, nodeSlotBytes);
    if (header.number != arena.current && !header.partial) {
        header.partial = true;
        arena.partialChunks.push_back(header.number);
    }
}

size_t liveNodeCount() { return arena.liveNodes; }

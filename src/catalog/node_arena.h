// Where catalog nodes live: chunks of 8192 slots of 32 bytes, each chunk
// aligned to its size so that a node's address gives its chunk. A node is
// named by a 32-bit index (chunk number and slot; 0 is no node) and never
// moves while it lives, so its address is a stable handle too. Freed slots
// are reused; a chunk whose last node goes is given back to the system, so a
// volume read or loaded in one piece goes chunk by chunk. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "catalog/arena_array.h"

struct CatalogNode;
using NodeIndex = uint32_t;

constexpr unsigned nodeChunkShift = 13;
constexpr uint32_t nodesPerChunk = 1u << nodeChunkShift;
constexpr size_t nodeSlotBytes = 32;
constexpr size_t nodeChunkBytes = size_t(nodesPerChunk) * nodeSlotBytes;

// The base of each chunk by its number; null where the number is free.
extern ArenaArray<char*> nodeChunks;
// Every chunk given back, whatever still lives in them.
void resetNodeArena();

// A slot for a new node, charged to the budget; raw memory to build it in.
void* takeNodeSlot();
// Gives the slot of a node already destroyed back, and its charge.
void giveNodeSlot(CatalogNode* node);

inline CatalogNode* nodeAt(NodeIndex index) {
    if (!index) return nullptr;
    char* base = nodeChunks[index >> nodeChunkShift];
    return reinterpret_cast<CatalogNode*>(base + size_t(index & (nodesPerChunk - 1)) * nodeSlotBytes);
}

inline NodeIndex indexOf(const CatalogNode* node) {
    if (!node) return 0;
    uintptr_t at = reinterpret_cast<uintptr_t>(node);
    uintptr_t base = at & ~uintptr_t(nodeChunkBytes - 1);
    uint32_t chunk = *reinterpret_cast<const uint32_t*>(base);  // the chunk's header starts with it
    return (chunk << nodeChunkShift) | uint32_t((at - base) / nodeSlotBytes);
}

// Slot 0 of a chunk holds its header, the next 32 a bit per slot that lives.
constexpr uint32_t firstNodeSlot = 1 + nodesPerChunk / 8 / nodeSlotBytes;

inline bool nodeSlotLive(const char* chunk, uint32_t slot) {
    const unsigned char* live = reinterpret_cast<const unsigned char*>(chunk + nodeSlotBytes);
    return (live[slot >> 3] >> (slot & 7)) & 1;
}

// Every living node, in memory order; visit(CatalogNode*) may not free nodes.
template <class Visit>
void forEachNodeInMemoryOrder(Visit visit) {
    for (char* chunk : nodeChunks)
        if (chunk)
            for (uint32_t slot = firstNodeSlot; slot < nodesPerChunk; ++slot)
                if (nodeSlotLive(chunk, slot)) visit(reinterpret_cast<CatalogNode*>(chunk + slot * nodeSlotBytes));
}
// Living nodes in all chunks.
size_t liveNodeCount();

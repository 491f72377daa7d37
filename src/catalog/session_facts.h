// The facts of the entries read in this session, until a save stores them.
// They sit beside the node chunks: one table of compact records for each
// chunk that holds a node with facts, made when the first one is noted and
// freed when the last one goes, so that a lookup is two indexes and a read
// of a million entries costs about 40 bytes an entry. Devices are kept once
// in a small table (a volume has few), link targets by node (few entries
// are links).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalog/node_arena.h"
#include "platform/entry_facts.h"

class SessionFacts {
public:
    SessionFacts() = default;
    SessionFacts(SessionFacts&& other) noexcept;
    SessionFacts& operator=(SessionFacts&& other) noexcept;
    SessionFacts(const SessionFacts&) = delete;
    SessionFacts& operator=(const SessionFacts&) = delete;
    ~SessionFacts();

    // Replaces what the node had.
    void note(const CatalogNode* node, const EntryFacts& facts);
    // The node's facts; false when it has none.
    bool get(const CatalogNode* node, EntryFacts* facts) const;
    bool has(const CatalogNode* node) const { return recordOf(node) != nullptr; }
    void forget(const CatalogNode* node);
    void copy(const CatalogNode* from, const CatalogNode* to);

    bool empty() const { return count_ == 0; }
    size_t size() const { return count_; }
    // Nodes noted as symbolic links.
    size_t links() const { return links_; }
    // What the tables take, for the benchmarks.
    size_t bytes() const;

private:
    struct Record {
        int64_t seconds;
        uint64_t inode;
        uint32_t nanos, uid, gid, links;
        uint16_t mode;    // a statx mode fits
        uint16_t device;  // in devices_, or manyDevices: in otherDevices_
        uint8_t kind;     // EntryKind
        uint8_t flags;    // present, hasTime, hasOwner, hasIdentity
    };
    static_assert(sizeof(Record) == 40);
    // A bit per slot says which records are noted, so that noting a fact
    // never reads a page of records before it is written: a page first read
    // maps the shared zero page, and replacing that on the write stops every
    // processor the walk's helpers run on.
    struct Chunk {
        uint64_t* noted = nullptr;  // nodesPerChunk bits; the block also holds the records
        Record* records = nullptr;  // nodesPerChunk of them
        uint32_t used = 0;
    };
    // Devices beyond the table's room are kept by node.
    static constexpr uint16_t manyDevices = 256;

    const Record* recordOf(const CatalogNode* node) const;
    uint16_t deviceRef(uint64_t device, NodeIndex index);
    void release();

    std::vector<Chunk> chunks_;  // by chunk number
    std::vector<uint64_t> devices_;
    std::unordered_map<NodeIndex, uint64_t> otherDevices_;
    std::unordered_map<NodeIndex, std::string> targets_;
    size_t count_ = 0;
    size_t links_ = 0;
};

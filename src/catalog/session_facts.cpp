#include "catalog/session_facts.h"

#include <cstdlib>
#include <new>
#include <utility>

namespace {
constexpr uint8_t present = 1, hasTime = 2, hasOwner = 4, hasIdentity = 8;

uint32_t chunkOf(NodeIndex index) { return index >> nodeChunkShift; }
uint32_t slotOf(NodeIndex index) { return index & (nodesPerChunk - 1); }
constexpr size_t notedBytes = nodesPerChunk / 8;
}  // namespace

SessionFacts::SessionFacts(SessionFacts&& other) noexcept { *this = std::move(other); }

SessionFacts& SessionFacts::operator=(SessionFacts&& other) noexcept {
    if (this == &other) return *this;
    release();
    chunks_ = std::move(other.chunks_);
    devices_ = std::move(other.devices_);
    otherDevices_ = std::move(other.otherDevices_);
    targets_ = std::move(other.targets_);
    count_ = std::exchange(other.count_, 0);
    links_ = std::exchange(other.links_, 0);
    other.chunks_.clear();
    return *this;
}

SessionFacts::~SessionFacts() { release(); }

void SessionFacts::release() {
    for (Chunk& chunk : chunks_) std::free(chunk.noted);
    chunks_.clear();
    devices_.clear();
    otherDevices_.clear();
    targets_.clear();
    count_ = links_ = 0;
}

const SessionFacts::Record* SessionFacts::recordOf(const CatalogNode* node) const {
    NodeIndex index = indexOf(node);
    uint32_t chunk = chunkOf(index);
    if (!index || chunk >= chunks_.size() || !chunks_[chunk].noted) return nullptr;
    uint32_t slot = slotOf(index);
    if (!(chunks_[chunk].noted[slot / 64] >> (slot % 64) & 1)) return nullptr;
    return &chunks_[chunk].records[slot];
}

uint16_t SessionFacts::deviceRef(uint64_t device, NodeIndex index) {
    // A walk stays on one file system: the table is short.
    for (size_t i = devices_.size(); i-- > 0;)
        if (devices_[i] == device) return uint16_t(i);
    if (devices_.size() < manyDevices) {
        devices_.push_back(device);
        return uint16_t(devices_.size() - 1);
    }
    otherDevices_[index] = device;
    return manyDevices;
}

void SessionFacts::note(const CatalogNode* node, const EntryFacts& facts) {
    forget(node);
    NodeIndex index = indexOf(node);
    if (!index) return;
    uint32_t chunk = chunkOf(index);
    if (chunk >= chunks_.size()) chunks_.resize(chunk + 1);
    Chunk& table = chunks_[chunk];
    if (!table.noted) {
        // Zeroed pages of their own: a chunk partly used costs what it uses.
        void* block = std::calloc(1, notedBytes + nodesPerChunk * sizeof(Record));
        if (!block) throw std::bad_alloc();
        table.noted = static_cast<uint64_t*>(block);
        table.records = reinterpret_cast<Record*>(static_cast<char*>(block) + notedBytes);
    }
    uint32_t slot = slotOf(index);
    table.noted[slot / 64] |= uint64_t(1) << (slot % 64);
    Record& r = table.records[slot];
    r.seconds = facts.mtimeSeconds;
    r.nanos = facts.mtimeNanos;
    r.inode = facts.inode;
    r.uid = facts.uid;
    r.gid = facts.gid;
    r.links = facts.links;
    r.mode = uint16_t(facts.mode);
    r.kind = uint8_t(facts.kind);
    r.device = facts.hasIdentity ? deviceRef(facts.device, index) : 0;
    r.flags = uint8_t(present | (facts.hasTime ? hasTime : 0) | (facts.hasOwner ? hasOwner : 0) |
                      (facts.hasIdentity ? hasIdentity : 0));
    ++table.used;
    ++count_;
    if (facts.kind == EntryKind::link) {
        ++links_;
        if (!facts.linkTarget.empty()) targets_[index] = facts.linkTarget;
    }
}

bool SessionFacts::get(const CatalogNode* node, EntryFacts* facts) const {
    const Record* r = recordOf(node);
    if (!r) return false;
    NodeIndex index = indexOf(node);
    *facts = EntryFacts{};
    facts->kind = EntryKind(r->kind);
    facts->hasTime = r->flags & hasTime;
    facts->mtimeSeconds = r->seconds;
    facts->mtimeNanos = r->nanos;
    facts->hasOwner = r->flags & hasOwner;
    facts->mode = r->mode;
    facts->uid = r->uid;
    facts->gid = r->gid;
    facts->hasIdentity = r->flags & hasIdentity;
    if (facts->hasIdentity) facts->device = r->device == manyDevices ? otherDevices_.at(index) : devices_[r->device];
    facts->inode = r->inode;
    facts->links = r->links;
    if (facts->kind == EntryKind::link)
        if (auto target = targets_.find(index); target != targets_.end()) facts->linkTarget = target->second;
    return true;
}

void SessionFacts::forget(const CatalogNode* node) {
    const Record* found = recordOf(node);
    if (!found) return;
    NodeIndex index = indexOf(node);
    Chunk& table = chunks_[chunkOf(index)];
    uint32_t slot = slotOf(index);
    table.noted[slot / 64] &= ~(uint64_t(1) << (slot % 64));
    Record& r = table.records[slot];
    if (EntryKind(r.kind) == EntryKind::link) {
        --links_;
        targets_.erase(index);
    }
    if (r.device == manyDevices && (r.flags & hasIdentity)) otherDevices_.erase(index);
    r = Record{};
    --count_;
    if (--table.used == 0) {
        std::free(table.noted);
        table.noted = nullptr;
        table.records = nullptr;
    }
}

void SessionFacts::copy(const CatalogNode* from, const CatalogNode* to) {
    EntryFacts facts;
    if (get(from, &facts))
        note(to, facts);
    else
        forget(to);
}

size_t SessionFacts::bytes() const {
    size_t total = chunks_.capacity() * sizeof(Chunk) + devices_.capacity() * sizeof(uint64_t);
    for (const Chunk& chunk : chunks_)
        if (chunk.noted) total += notedBytes + nodesPerChunk * sizeof(Record);
    for (const auto& [index, target] : targets_) total += sizeof(index) + sizeof(target) + target.capacity();
    return total + otherDevices_.size() * (sizeof(NodeIndex) + sizeof(uint64_t));
}

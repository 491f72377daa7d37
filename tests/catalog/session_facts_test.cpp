// The facts of this session's entries, kept beside the node chunks: what is
// noted comes back whole, and a node that goes takes its facts along, also
// when its slot is used again.
#include <vector>

#include "catalog/catalog_tree.h"
#include "catalog/session_facts.h"
#include "harness.h"

namespace {

EntryFacts factsOf(uint64_t device, uint64_t inode, EntryKind kind = EntryKind::file) {
    EntryFacts f;
    f.kind = kind;
    f.hasTime = true;
    f.mtimeSeconds = -4'102'444'800;  // 1840: far outside the catalog's own dates
    f.mtimeNanos = 999'999'999;
    f.hasOwner = true;
    f.mode = (kind == EntryKind::link ? 0120000 : 0100000) | 06755;
    f.uid = 4'000'000'000u;
    f.gid = 65534;
    f.hasIdentity = true;
    f.device = device;
    f.inode = inode;
    f.links = 70000;
    if (kind == EntryKind::link) f.linkTarget = "../far/away/target name";
    return f;
}

void expectSame(const EntryFacts& a, const EntryFacts& b) {
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.hasTime, b.hasTime);
    EXPECT_EQ(a.mtimeSeconds, b.mtimeSeconds);
    EXPECT_EQ(a.mtimeNanos, b.mtimeNanos);
    EXPECT_EQ(a.hasOwner, b.hasOwner);
    EXPECT_EQ(a.mode, b.mode);
    EXPECT_EQ(a.uid, b.uid);
    EXPECT_EQ(a.gid, b.gid);
    EXPECT_EQ(a.hasIdentity, b.hasIdentity);
    EXPECT_EQ(a.device, b.device);
    EXPECT_EQ(a.inode, b.inode);
    EXPECT_EQ(a.links, b.links);
    EXPECT_EQ(a.linkTarget, b.linkTarget);
}

// Nodes of a volume read in this session: several chunks of them.
struct ReadNodes {
    NodeOwner volume{newNode("V:")};
    std::vector<CatalogNode*> nodes;
    explicit ReadNodes(size_t count) {
        for (size_t i = 0; i < count; ++i) {
            CatalogNode* node = newNode("F" + std::to_string(i));
            node->next = volume->firstChild;
            node->parent = volume.get();
            volume->firstChild = node;
            nodes.push_back(node);
        }
    }
};

class SessionFactsTest : public ProgramTest {};

TEST_F(SessionFactsTest, WhatIsNotedComesBackWholeAcrossChunksAndDevices) {
    ReadNodes read(3 * nodesPerChunk);
    SessionFacts facts;
    // More devices than the table keeps, links among them, and a node without facts.
    size_t links = 0;
    for (size_t i = 0; i < read.nodes.size(); ++i)
        if (i != 5) {
            links += i % 1000 == 7;
            facts.note(read.nodes[i], factsOf(0x800 + i % 300, i, i % 1000 == 7 ? EntryKind::link : EntryKind::file));
        }
    EXPECT_EQ(facts.size(), read.nodes.size() - 1);
    EXPECT_EQ(facts.links(), links);
    for (size_t i = 0; i < read.nodes.size(); ++i) {
        EntryFacts got;
        ASSERT_EQ(facts.get(read.nodes[i], &got), i != 5) << i;
        if (i != 5) expectSame(got, factsOf(0x800 + i % 300, i, i % 1000 == 7 ? EntryKind::link : EntryKind::file));
    }
    // Facts without a time, owner or identity stay without them.
    EntryFacts bare;
    bare.kind = EntryKind::fifo;
    facts.note(read.nodes[1], bare);
    EntryFacts got;
    ASSERT_TRUE(facts.get(read.nodes[1], &got));
    expectSame(got, bare);
}

TEST_F(SessionFactsTest, ANodeThatGoesTakesItsFactsAlongAndItsSlotComesClean) {
    SessionFacts facts;
    CatalogNode* link = newNode("L");
    facts.note(link, factsOf(1, 1, EntryKind::link));
    NodeIndex slot = indexOf(link);
    facts.forget(link);
    freeDetachedSubtree(link);
    EXPECT_TRUE(facts.empty());
    EXPECT_EQ(facts.links(), 0u);
    // A node made later in the freed slot has no facts of its own.
    std::vector<NodeOwner> made;
    while (made.size() < 2 * nodesPerChunk && (made.empty() || indexOf(made.back().get()) != slot))
        made.emplace_back(newNode("N"));
    CatalogNode* next = made.back().get();
    ASSERT_EQ(indexOf(next), slot);
    EntryFacts got;
    EXPECT_FALSE(facts.get(next, &got));

    NodeOwner copy(newNode("C"));
    facts.note(next, factsOf(9, 10, EntryKind::link));
    facts.copy(next, copy.get());
    ASSERT_TRUE(facts.get(copy.get(), &got));
    expectSame(got, factsOf(9, 10, EntryKind::link));
    EXPECT_EQ(facts.links(), 2u);
    // Noting again replaces; moving hands everything on.
    facts.note(copy.get(), factsOf(9, 11));
    EXPECT_EQ(facts.links(), 1u);
    SessionFacts moved = std::move(facts);
    EXPECT_TRUE(facts.empty());
    ASSERT_TRUE(moved.get(copy.get(), &got));
    EXPECT_EQ(got.inode, 11u);
    moved.forget(next);
    moved.forget(copy.get());
    EXPECT_TRUE(moved.empty());
    EXPECT_LT(moved.bytes(), nodesPerChunk * sizeof(uint64_t));  // no table of records left
}

}  // namespace

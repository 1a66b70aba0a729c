// The simulation's shared records on plain guest memory: the body lists and the pairing rule,
// the listener table's iterator, contact records added to by hand-placed records, and the
// link stale test.
#include <gtest/gtest.h>
#include <vector>
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "tests/support/guest_fixture.h"

namespace sim_records_unit_test {
constexpr u32 BASE = 0x08D00000u;  // scratch area
constexpr float TOL = 0.25f;       // stands in for the image's tolerance (0.5 squared)
constexpr float START = -1000.0f;  // stands in for the image's support start value

class SimRecords : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        put_float(entry::sim_contact_tolerance.addr, TOL);
        put_float(entry::sim_contact_support_start.addr, START);
    }
    void vec(u32 a, float x, float y, float z, float w = 0.0f) {
        put_float(a, x);
        put_float(a + 4, y);
        put_float(a + 8, z);
        put_float(a + 12, w);
    }
    // An empty contact record as the allocator leaves it.
    void empty_record(u32 r) {
        guest_fill(r, 0xEE, simcontact::size);
        set(r, simcontact::next, 0u);
        set(r, simcontact::count, 0u);
        set(r, simcontact::support, START);
    }
    u32 add(u32 r, u32 ref, u32 p, u32 n, float offset) {
        ctx.setf(12, offset);
        return call(sim_contact_add_point, entry::sim_contact_add_point.addr, {r, ref, p, n});
    }
};

TEST_F(SimRecords, BodyListsInsertAtTheFrontAndUnlinkFromAnywhere) {
    const u32 head = entry::sim_moving_bodies.addr;
    const u32 a = BASE, b = BASE + simbody::size, c = BASE + 2 * simbody::size;
    for (u32 x : {a, b, c}) sim_body_list_push_front(head, x);
    auto order = [&] {
        std::vector<u32> v;
        for (u32 x = rd32(head); x != 0 && v.size() < 8; x = get(x, simbody::list_next)) {
            EXPECT_EQ(rd32(get(x, simbody::list_back)), x) << "the back link points at the word naming the body";
            v.push_back(x);
        }
        return v;
    };
    EXPECT_EQ(order(), (std::vector<u32>{c, b, a}));
    EXPECT_EQ(get(c, simbody::list_back), head);
    sim_body_list_unlink(b);  // middle
    EXPECT_EQ(order(), (std::vector<u32>{c, a}));
    sim_body_list_unlink(c);  // first
    EXPECT_EQ(order(), (std::vector<u32>{a}));
    EXPECT_EQ(get(a, simbody::list_back), head);
    sim_body_list_unlink(a);  // last
    EXPECT_EQ(rd32(head), 0u);
}

TEST_F(SimRecords, PairingRuleNeedsBothMaskPairsAndNoIgnoredId) {
    const u32 a = BASE, b = BASE + simbody::size;
    struct Case {
        u32 a_cat, a_acc, b_cat, b_acc;
        i32 a_ignore, b_ignore;
        u32 a_flags;
        bool pair;
    } cases[] = {
        {~0u, ~0u, ~0u, ~0u, -1, -1, 0, true},
        {~0u, ~0u, ~0u, ~0x4u, -1, -1, 0, true},
        {0x4u, ~0u, ~0u, ~0x4u, -1, -1, 0, false},  // B accepts nothing A is
        {~0u, 0x8u, 0x7u, ~0u, -1, -1, 0, false},   // A accepts nothing B is
        {~0u, ~0u, ~0u, ~0u, 2, -1, 0, false},      // A ignores B
        {~0u, ~0u, ~0u, ~0u, -1, 1, 0, false},      // B ignores A
        {~0u, ~0u, ~0u, ~0u, -1, -1, simbody::bit(simbody::DISABLED), false},
    };
    for (const Case& k : cases) {
        set(a, simbody::id, 1);
        set(b, simbody::id, 2);
        set(a, simbody::category_mask, k.a_cat);
        set(a, simbody::accept_mask, k.a_acc);
        set(b, simbody::category_mask, k.b_cat);
        set(b, simbody::accept_mask, k.b_acc);
        set(a, simbody::ignored_id, k.a_ignore);
        set(b, simbody::ignored_id, k.b_ignore);
        set(a, simbody::flags, k.a_flags);
        set(b, simbody::flags, 0u);
        EXPECT_EQ(sim_bodies_may_pair(a, b), k.pair) << k.a_cat << " " << k.b_acc << " " << k.a_ignore;
        EXPECT_EQ(sim_bodies_may_pair(b, a), k.pair) << "either order";
    }
}

// Iterator {table, index, node} over four buckets: 0 empty, 1 two nodes, 2 empty, 3 one dead node.
TEST_F(SimRecords, HashIteratorWalksBucketOrderAndIgnoresTheLiveByte) {
    const u32 table = BASE, heads = BASE + 0x40, it = BASE + 0x80, n1 = BASE + 0x100, n2 = BASE + 0x110, n3 = BASE + 0x120;
    put_words(table, {heads, 4, 0, 0, 0, 0});
    put_words(heads, {0, n1, 0, n3});
    put_words(n1, {0x11, n2, 1});
    put_words(n2, {0x22, 0, 1});
    put_words(n3, {0x33, 0, 0});  // live byte 0: still visited
    struct Case {
        u32 index, node, want_index, want_node;
    } cases[] = {
        {0, 0, 1, n1},   // a fresh iterator lands on the first node
        {1, n1, 1, n2},  // along the bucket
        {1, n2, 3, n3},  // last of bucket 1, over empty bucket 2
        {3, n3, 4, 0},   // the end
        {4, 0, 4, 0},    // past the end stays there
    };
    for (const Case& k : cases) {
        put_words(it, {table, k.index, k.node});
        call(sim_hash_iter_advance, entry::sim_hash_iter_advance.addr, {it});
        EXPECT_EQ(rd32(it + 4), k.want_index) << k.index << " " << k.node;
        EXPECT_EQ(rd32(it + 8), k.want_node) << k.index << " " << k.node;
    }
}

// One table of offers to one record; each row sees the record the rows before it left.
TEST_F(SimRecords, ContactRecordTakesMergesAndRefusesPoints) {
    const u32 r = BASE, ref = BASE + 0x200, p = BASE + 0x210, n = BASE + 0x220;
    empty_record(r);
    vec(ref, 0.0f, 2.0f, 0.0f);
    struct Case {
        const char* what;
        float px, nx, ny, offset;
        u32 result, count;
        float support;
    } cases[] = {
        {"first point: record takes its normal", 1.0f, 0.0f, 1.0f, 0.5f, 1, 1, 2.5f},
        {"merged point still raises the support", 1.25f, 0.0f, 1.0f, 3.0f, 1, 1, 5.0f},
        {"a lower support leaves it", 3.0f, 0.0f, 1.0f, -10.0f, 1, 2, 5.0f},
        {"squared distance exactly T is a new point", 3.5f, 0.0f, 1.0f, 0.0f, 1, 3, 5.0f},
        {"normal at squared distance T is refused", 7.0f, 0.5f, 1.0f, 9.0f, 0, 3, 5.0f},
    };
    for (const Case& k : cases) {
        vec(p, k.px, 0.0f, 0.0f);
        vec(n, k.nx, k.ny, 0.0f, 123.0f);
        EXPECT_EQ(add(r, ref, p, n, k.offset), k.result) << k.what;
        EXPECT_EQ(get(r, simcontact::count), k.count) << k.what;
        EXPECT_EQ(get(r, simcontact::support), k.support) << k.what;
    }
    EXPECT_EQ(rdf(r + simcontact::normal + 12), 123.0f) << "the normal's fourth word is copied";
    vec(n, 0.0f, 1.0f, 0.0f, -5.0f);
    vec(p, 9.0f, 0.0f, 0.0f);
    EXPECT_EQ(add(r, ref, p, n, 0.0f), 1u) << "the fourth word is not compared";
    EXPECT_EQ(rdf(r + simcontact::points + 16 * 3), 9.0f);
    // Fill to 15; the 16th distinct point is refused by the full record.
    for (u32 i = 4; i < simcontact::MAX_POINTS; ++i) {
        vec(p, 20.0f + (float)i, 0.0f, 0.0f);
        EXPECT_EQ(add(r, ref, p, n, 0.0f), 1u);
    }
    EXPECT_EQ(get(r, simcontact::count), simcontact::MAX_POINTS);
    vec(p, 50.0f, 0.0f, 0.0f);
    EXPECT_EQ(add(r, ref, p, n, 0.0f), 0u);
    vec(p, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(add(r, ref, p, n, 0.0f), 0u) << "a full record refuses even a held point";
}

TEST_F(SimRecords, LinkIsStaleWhenItsStampIsNotTheStepStamp) {
    const u32 e = BASE;
    entry::sim_step_stamp.set(7);
    for (u32 stamp : {6u, 7u, 8u}) {
        set(e, simlink::stamp, stamp);
        EXPECT_EQ(call(sim_link_is_stale, entry::sim_link_is_stale.addr, {simlink::of_entry(e)}), stamp != 7 ? 1u : 0u);
    }
}
}  // namespace sim_records_unit_test

// The object query: the world result is kept field by field, then offered to the listed objects
// that pass every test; an object's test may drop it from the table mid-walk.
#include <gtest/gtest.h>
#include <bit>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/flow/catalogue/entries.h"
#include "game/math/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace flow_object_query_unit_test {

namespace {
constexpr u32 AREA = 0x09000000;
constexpr u32 WORLD_RESULT = 0x09300000;
constexpr u32 QUERY = 0x09310000;
constexpr u32 SLOT_YES = 0x09420000, SLOT_NO = 0x09420010, SLOT_TEST = 0x09420020, RELEASE_HOOK = 0x09420030;

struct Seen {
    u32 obj, query, result, model_flags;
};
std::vector<Seen> g_tested;
std::vector<u32> g_released;
u32 g_drop_node = 0;  // the node the next tested object marks as removed

enum : u32 { NOT_PARTICIPATING = 1, NOT_TAKING_PART = 2, EXCLUDED = 4, NO_BODY = 8, BODY_DISABLED = 16, BIT9 = 32, REMOVING = 64 };

class ObjectQueryTest : public GuestFixture {
protected:
    u32 next_ = AREA;
    void SetUp() override {
        GuestFixture::SetUp();
        g_tested.clear();
        g_released.clear();
        g_drop_node = 0;
        // A placed object's visibility change files it in the visible objects' lists, on the
        // game heap.
        use_real_heap();
        register_double(SLOT_YES, [](CpuContext& c, u32) { c.v0() = 1; });
        register_double(SLOT_NO, [](CpuContext& c, u32) { c.v0() = 0; });
        register_double(SLOT_TEST, [](CpuContext& c, u32) {
            const u32 obj = c.a0();
            g_tested.push_back({obj, c.a1(), c.a2(), rd32(obj + 0x40 + 80)});
            wrf(c.a2(), 2.5f);  // the object refines the kept result
            if (g_drop_node != 0) wr8(g_drop_node + 8, 1);
        });
        register_double(RELEASE_HOOK, [](CpuContext& c, u32) { g_released.push_back(c.a0()); });
        // The world cast is real, over an empty world mesh: a miss at the query's full
        // distance (the result's normal from the image's zero vector).
        image_table_put(entry::vec3_zero, {0, 0, 0});
        for (u32 i = 0; i < 64; i += 4) put_word(QUERY + i, 0);
        put_float(QUERY + 40, 123.5f);
        put_word(QUERY + 48, 0x00F0u);
        put_word(QUERY + 52, 0x0F00u);
    }
    u32 take(u32 n) {
        const u32 a = next_;
        next_ += (n + 15) & ~15u;
        return a;
    }
    // First virtual base: the object itself; second: the object + 0x40.
    u32 object(u32 traits = 0) {
        struct {
            bool participates;
            u32 flags;
            bool has_body, body_disabled, bit9, removing;
        } o{(traits & NOT_PARTICIPATING) == 0,
            (traits & NOT_TAKING_PART) != 0 ? 0u : (traits & EXCLUDED) != 0 ? 0x1002u : 0x2u,
            (traits & NO_BODY) == 0,
            (traits & BODY_DISABLED) != 0,
            (traits & BIT9) != 0,
            (traits & REMOVING) != 0};
        const u32 vtable = take(0x100) + 16;
        put_words(vtable - 16, {0, 0x40});
        put_word(vtable + 0x38, o.participates ? SLOT_YES : SLOT_NO);
        put_word(vtable + 0xD4, SLOT_TEST);
        const u32 obj = take(0xA0);
        put_word(obj, vtable);
        put_word(obj + 8, o.removing ? 0x10000u : 0u);
        put_word(obj + 28, o.flags);
        // The body's handle and the body itself (its disabled flag read by the real accessor).
        u32 handle = 0;
        if (o.has_body) {
            handle = take(simhandle::position_copy + 12);
            const u32 body = take(simbody::flags.offset + 4);
            set(handle, simhandle::body, body);
            set(body, simbody::flags, o.body_disabled ? simbody::bit(simbody::DISABLED) : simbody::bit(simbody::ASLEEP));
        }
        put_word(obj + 40, handle);
        // The placed object's flags: hide reason 9 or none, and not listed when visible.
        put_word(obj + 0x40 + 80, o.bit9 ? 0x210u : 0x10u);
        return obj;
    }
    // One bucket per node.
    std::vector<u32> fill(std::initializer_list<u32> objs, u32 deleted_index = ~0u) {
        const u32 buckets = take(4 * 16);
        std::vector<u32> nodes;
        u32 i = 0;
        for (u32 obj : objs) {
            const u32 node = take(12);
            put_words(node, {obj, 0, i == deleted_index ? 1u : 0u});
            put_word(buckets + 4 * i++, node);
            nodes.push_back(node);
        }
        put_words(entry::query_object_table, {buckets, 16, 0, (u32)objs.size(), 0, RELEASE_HOOK});
        return nodes;
    }
};

TEST_F(ObjectQueryTest, KeepsTheWorldResultFieldByField) {
    fill({});
    for (u32 i = 0; i < 10; ++i) put_word(entry::shared_query_result + 4 * i, 0x11111111u * (i + 1));
    put_word(entry::query_result_copy + 32, 0xABCDEF00u);  // bytes 34 and 35 are not taken
    EXPECT_EQ(call(object_query_run, entry::object_query_run, {QUERY}), (u32)entry::query_result_copy);
    // The cast used the query's masks and distance: a miss keeps the whole distance, no object,
    // the surface unknown, the zero normal.
    EXPECT_EQ(entry::query_exclude_mask_current.get(), 0x00F0u);
    EXPECT_EQ(entry::query_include_mask_current.get(), 0x0F00u);
    const u32 want[10] = {std::bit_cast<u32>(123.5f), 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFF0000u, 0, 0, 0, 0xABCD0000u, 0};
    for (u32 i = 0; i < 10; ++i) {
        EXPECT_EQ(rd32(entry::query_result_copy + 4 * i), want[i]) << i;
        if (i != 8) {
            EXPECT_EQ(rd32(entry::query_result_copy + 4 * i), rd32(entry::shared_query_result + 4 * i)) << i;
        }
    }
    EXPECT_TRUE(g_tested.empty());
}

TEST_F(ObjectQueryTest, OnlyQualifyingObjectsAreTested) {
    const u32 ok = object();
    const u32 with_bit9 = object(BIT9);
    const std::vector<u32> skipped = {object(NOT_PARTICIPATING), object(NOT_TAKING_PART), object(EXCLUDED),
                                      object(NO_BODY),           object(BODY_DISABLED),   object(REMOVING)};
    const u32 marked = object();
    fill({skipped[0], ok, skipped[1], skipped[2], with_bit9, skipped[3], skipped[4], skipped[5], marked}, 8);
    EXPECT_EQ(call(object_query_run, entry::object_query_run, {QUERY}), (u32)entry::query_result_copy);
    ASSERT_EQ(g_tested.size(), 2u);
    EXPECT_EQ(g_tested[0].obj, ok);
    EXPECT_EQ(g_tested[0].query, QUERY);
    EXPECT_EQ(g_tested[0].result, (u32)entry::query_result_copy);
    EXPECT_EQ(g_tested[1].obj, with_bit9);
    // Bit 9 (a hide reason of the placed object) is off during the object's own test and back
    // on afterwards; an object without it keeps its flags.
    EXPECT_EQ(g_tested[1].model_flags, 0x10u);
    EXPECT_EQ(rd32(with_bit9 + 0x40 + 80), 0x210u);
    EXPECT_EQ(g_tested[0].model_flags, 0x10u);
    EXPECT_EQ(rd32(ok + 0x40 + 80), 0x10u);
    EXPECT_EQ(rdf(entry::query_result_copy), 2.5f);
    // The node that was already marked is purged once the walk ends.
    EXPECT_EQ(g_released.size(), 1u);
    EXPECT_EQ(get(u32{entry::query_object_table}, idtab::count), 8u);
    EXPECT_EQ(get(u32{entry::query_object_table}, idtab::walks), 0u);
}

TEST_F(ObjectQueryTest, AnObjectDroppedByItsOwnTestIsFreedAfterTheWalk) {
    const u32 a = object(), b = object();
    const std::vector<u32> nodes = fill({a, b});
    g_drop_node = nodes[0];
    call(object_query_run, entry::object_query_run, {QUERY});
    // The walk went on past the marked node; it was freed at the end, not during the walk.
    ASSERT_EQ(g_tested.size(), 2u);
    EXPECT_EQ(g_tested[1].obj, b);
    EXPECT_EQ(g_released, (std::vector<u32>{nodes[0]}));
    EXPECT_EQ(get(u32{entry::query_object_table}, idtab::count), 1u);
    const u32 buckets = rd32(entry::query_object_table);
    EXPECT_EQ(rd32(buckets), 0u);
    EXPECT_EQ(rd32(buckets + 4), nodes[1]);
}
}  // namespace

}  // namespace flow_object_query_unit_test

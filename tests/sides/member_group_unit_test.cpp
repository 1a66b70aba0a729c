// The member group: creation into the group table, the per-frame update (strength, weights,
// pressure, dropping gone and dead members), the leader followed through the logic node, a group
// made before the node graph loaded, and destruction.
#include "game/effects/entries.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/pool/entries.h"
#include "game/match_events/entries.h"
#include "game/math/node_graph.h"
#include "game/objects/entries.h"
#include "game/players/records/entries.h"
#include "game/sides/member_formation.h"
#include "game/sides/entries.h"
#include "tests/sides/sides_fixture.h"
#include "tests/support/assumed_b_image_data.h"

using namespace sides_test;

namespace {
constexpr u32 F_OBJS = AREA + 0xC000;  // objects of table F, 0x100 apart
constexpr u32 ROT = AREA + 0xD000;     // the leader's orientation

class MemberGroupTest : public SidesFixture {
protected:
    void SetUp() override {
        SidesFixture::SetUp();
        gcall<entry::player_record_base_statics_ctor>(ctx);  // the all-objects table, as the start-up builds it
        entry::group_colour_base.set(0.5f);
        entry::group_initial_strength.set(7.0f);
        entry::formation_default_scale.set(1.0f);
        entry::frame_time.set(0.25f);
        // The object model's files build their sets first, as the start-up runs them.
        gcall<entry::engine_pools_init>(ctx);
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::objsets_static_init_fini_ctor>(ctx);
        gcall<entry::objmgr_static_init_fini_ctor>(ctx);
        call_at(entry::member_group_statics_ctor.addr);
        // A real run: pressure_accumulate logs once that it is not built and goes on with 0 here.
        stand_in_placeholder("pressure_accumulate", [](CpuContext& c, u32) {
            // One unit ahead of the member: quadrant 1 gains its weight.
            wrf(c.a1() + 4, rdf(c.a1() + 4) + 1.0f);
            g_log.push_back("pressure " + std::to_string(c.a0() - AREA) + " h" + std::to_string((int)c.getf(12)));
            c.setf(0, 1.0f);
        });
    }
    // An object of table F with the weight `w` at +76, for the member whose id word names it.
    u32 weighted(u32 i, u32 id, i16 w) {
        const u32 o = F_OBJS + 0x100 * i;
        for (u32 k = 0; k < 0x100; k += 4) put_word(o + k, 0);
        put_word(o + 4, id);
        wr16(o + 76, (u16)w);
        id_table_push(ctx, entry::all_objects_table, o, id);
        return o;
    }
    u32 create(u32 id) { return gcall<entry::type800b_create>(ctx, id); }
    void update(u32 g) { gcall<entry::member_group_update>(ctx, g); }
};

TEST_F(MemberGroupTest, CreateUpdateAndDestroyWithoutALogicNode) {
    EXPECT_EQ(get(entry::type800b_objects_by_id, idtab::size), 16u);
    EXPECT_EQ(rdf(entry::group_colours + 4), 54.0f);
    const u32 g = create(4000);
    EXPECT_EQ(rd32(g + 4), 4000u);
    EXPECT_EQ(gcall<entry::group_table_find>(ctx, u32{entry::type800b_objects_by_id}, 4000u, 0u), g);
    EXPECT_EQ(rd32(g), u32{entry::member_group_vtable});
    EXPECT_EQ(rd16(g + 8), 0x800Bu);
    EXPECT_EQ(get(g, member_list::tracked_kind), 1019);
    EXPECT_EQ(get(g, member_list::team), 4u);
    EXPECT_EQ(get(g, member_list::order_word), 999u);
    EXPECT_EQ(get(g, member_list::strength), 7.0f);
    EXPECT_EQ(get(g, member_list::owner), 0u) << "the node graph is not loaded: no logic node";
    EXPECT_EQ(rd32(g + member_list::formation), 2u);
    EXPECT_EQ(ids(g), "999 999 999 999 999 n0");
    EXPECT_EQ(rd8(g + 281), 1u);

    // Members: the first gone from the member table, the second weighted -3 in table F, the
    // third dead.
    member(0, 5000, 0.0f, false);
    const u32 b = member(1, 5001);
    member(2, 5002);
    put_word(b + 32, 77);
    weighted(0, 77, -3);
    put_word(b + 200, NODES);  // its behaviour node, whose record +44 names a graph position
    put_word(NODES + 44, NODES + 0x20);
    put_word(NODES + 0x24, AREA + 0x100);
    put_float(member_at(2) + M_BODY + 40, 0.0f);
    for (u32 i = 0; i < 3; ++i) add(g, 5000 + i);
    for (u32 q = 0; q < 4; ++q) put_float(g + member_list::scores + 4 * q, 9.0f);
    take_log();
    update(g);
    EXPECT_EQ(ids(g), "5001 5002 999 999 999 n1") << "slot 0 dropped, 5001 moved in and waits; the dead 5002 dropped";
    EXPECT_EQ(get(g, member_list::strength), 3.0f) << "three members counted, no weight: 5001 waited";
    EXPECT_EQ(take_log(), "");
    EXPECT_EQ(get(g, member_list::kind_time), 0.25f);
    update(g);
    EXPECT_EQ(get(g, member_list::strength), 1.0f - 3.0f);
    EXPECT_EQ(take_log(), "pressure 256 h0");
    EXPECT_EQ(rdf(g + member_list::scores), 0.0f) << "rebuilt from zero";
    EXPECT_EQ(rdf(g + member_list::scores + 4), 1.0f);
    EXPECT_EQ(link(b), "1/4000/0");
    EXPECT_EQ(gcall<entry::member_list_first_call>(ctx, g), u32{entry::vec3_zero}) << "no node: no leader";
    // While the session holds the groups, only the kind timer runs.
    entry::level_variant_b.set(1);
    put_float(g + member_list::scores + 4, 5.0f);
    update(g);
    EXPECT_EQ(get(g, member_list::kind_time), 0.75f);
    EXPECT_EQ(rdf(g + member_list::scores + 4), 5.0f);
    entry::level_variant_b.set(0);
    // An empty group counts nothing.
    gcall<entry::member_list_prune>(ctx, g, 5001u);
    update(g);
    EXPECT_EQ(get(g, member_list::strength), 0.0f);
    EXPECT_EQ(rdf(g + member_list::scores + 4), 0.0f);
    EXPECT_EQ(get(g, member_list::owner), 0u) << "no node started later either";
    gcall<entry::member_group_dtor>(ctx, g);
    EXPECT_EQ(gcall<entry::group_table_find>(ctx, u32{entry::type800b_objects_by_id}, 4000u, 0u), 0u);
    EXPECT_EQ(get(entry::type800b_objects_by_id, idtab::count), 0u);
}

TEST_F(MemberGroupTest, TheLeaderIsFollowedThroughTheLogicNode) {
    set(entry::node_graph_singleton, node_graph::loaded, u8{1});
    set(entry::node_graph_singleton, node_graph::node_count, u16{3});
    // Where the image holds the node class's methods: the start and retire slots (their routines
    // are not known) log; the deleting destructor is the class's own.
    register_double(FN + 0x40, [](CpuContext& c, u32) { g_log.push_back("node start"); });
    register_double(FN + 0x50, [](CpuContext& c, u32) { g_log.push_back("node retire"); });
    put_word(entry::logic_receiver_a_vtable + 0x08, FN + 0x40);
    put_word(entry::logic_receiver_a_vtable + 0x10, FN + 0x50);
    image_table_put(entry::logic_receiver_a_vtable + 0x04, {guest_entry_address(entry::logic_receiver_a_delete)});
    const u32 g = create(4001);
    const u32 node = get(g, member_list::owner);
    ASSERT_NE(node, 0u);
    EXPECT_EQ(get(node, logic_receiver::owner), g);
    EXPECT_EQ(take_log(), "node start");
    const u32 m = member(0, 5000, 4.0f);
    register_double(FN + 0x70, [](CpuContext& c, u32) { c.v0() = ROT; });
    put_word(BODY_VT + 0x18, FN + 0x70);
    put_float(ROT, 1.0f);
    put_float(ROT + 8, 1.0f);
    add(g, 5000);
    set(g, member_list::strength, 0.0f);
    wr8(g + 72, 1);  // its kind machinery already started
    update(g);
    EXPECT_EQ(get(g, member_list::heading), 0.0f) << "the formation does not ask for the leader";
    wr8(g + member_list::formation + member_formation::leader_tracking.offset, 1);
    update(g);
    EXPECT_EQ(rdf(g + member_list::centre), 4.0f);
    EXPECT_NEAR(get(g, member_list::heading), 0.7853982f, 1e-6f);
    EXPECT_EQ(gcall<entry::member_list_first_call>(ctx, g), m + M_POS);
    take_log();
    const auto live = [](u32 block) {
        const std::vector<u32> blocks = heap_live_blocks();
        return std::find(blocks.begin(), blocks.end(), block) != blocks.end();
    };
    ASSERT_TRUE(live(node));
    gcall<entry::member_group_dtor>(ctx, g);
    EXPECT_EQ(take_log(), "node retire");
    EXPECT_FALSE(live(node)) << "the node was deleted";
    EXPECT_EQ(get(g, member_list::owner), 0u);
}
}  // namespace

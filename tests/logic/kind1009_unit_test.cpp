// Node kind 1009: the engage order, keeping the target (take-over, drop), the range checks, the
// approach and back-off orders it gives as kind-1001 children, and its state cases.
#include <cmath>
#include <limits>
#include "game/entities/companion/entries.h"
#include "game/animation/controllers/entries.h"
#include "game/flow/level/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/math/node_graph.h"
#include "tests/logic/kind_node_fixture.h"
#include "tests/support/image_table.h"

namespace logic_kind1009_unit_test {
namespace {
using namespace logic_test;
namespace k9 = kind1009;
using UL = kind1009_update_label;
using SL = kind1009_set_state_label;

// Tests a guest kind-1009 node against a small world of members, id tables, state tables and one
// graph node, all laid out in guest memory by the fixture. A target id reaches the node by
// message, by a direct write or by take-over from the owner's entity; tracking then keeps or drops
// it. Updates choose between approach and back-off by horizontal distance, and entering either
// state normally hangs a kind-1001 child under the node, whose destination the tests read. State
// numbers such as 1 and 3 have their meaning from the tables filled in SetUp, which must be in
// place before a node is updated or moved to a state.
constexpr u32 OWNER = 1, ENTITY = 6, TARGET = 3, OTHER = 4;
constexpr u32 OWNER_ID = 6001, TARGET_ID = 6003, OTHER_ID = 6004;
constexpr u32 E_TARGET = 0x3E8, E_VETO = 0x3EC;  // what the test class answers
// The body starts 0x40 bytes after the header and the graph node 0x100 bytes after it, so clearing
// 0x60 bytes for a new message resets header and id but leaves the graph intact.
constexpr u32 MSG = 0x09BA0000u, BODY = MSG + 0x40, GRAPH_NODE = MSG + 0x100;

class Kind1009Test;
// SetUp points this at the running fixture. The drop cases are stored as plain function pointers,
// so their lambdas cannot capture this and reach aim_back through here.
inline Kind1009Test* g_self = nullptr;  // for the cases' plain functions

class Kind1009Test : public KindNodeFixture {
protected:
    void SetUp() override {
        g_self = this;
        KindNodeFixture::SetUp();
        mover_class();
        game_rng_seed_all();
        // Both doubles answer from words kept in the object itself, so a test changes one member's
        // target or veto by writing to that member, without replacing the method for the others.
        register_double(MOVER_FN + 0x100, [](CpuContext& c, u32) { c.v0() = rd32(kn::obj_of(c.a0()) + E_TARGET); });
        register_double(MOVER_FN + 0x110, [](CpuContext& c, u32) { c.v0() = rd8(kn::obj_of(c.a0()) + E_VETO); });
        put_word(MEMBER_VT + 0x15C, MOVER_FN + 0x100);
        put_word(MEMBER_VT + 0x1C, MOVER_FN + 0x110);
        // This test's layout of the image's three state tables.
        const UL update[] = {UL::at_0898C388, UL::at_0898C358, UL::at_0898C390, UL::at_0898C3C0, UL::at_0898C324, UL::at_0898C3A8};
        const SL exits[] = {SL::at_0898CD30, SL::at_0898CD14, SL::at_0898CD34, SL::at_0898D114, SL::at_0898CD30, SL::at_0898CD34};
        const SL entries[] = {SL::at_0898CD68, SL::at_0898CD5C, SL::at_0898CD6C, SL::at_0898CD84, SL::at_0898D0D0, SL::at_0898CD68};
        // Index i means the same state in all three tables, so a row moved in one array must move
        // in the others, and the literal state numbers in the tests with it. States that repeat a
        // label share that case, as 0 and 4 do on exit.
        for (u32 i = 0; i < 6; ++i) {
            image_table_put(entry::kind1009_update_table + 4 * i, {(u32)update[i]});
            image_table_put(entry::kind1009_exit_table + 4 * i, {(u32)exits[i]});
            image_table_put(entry::kind1009_entry_table + 4 * i, {(u32)entries[i]});
        }
        const std::pair<GuestVar<float>, float> values[] = {
            {entry::kind1009_param_a, 1.0f},           {entry::kind1009_param_b, 2.0f},
            {entry::kind1009_turn_rate, 0.3f},         {entry::kind1009_order_time_limit, 5.0f},
            {entry::kind1009_approach_distance, 4.0f}, {entry::kind1009_approach_param, 1.5f},
            {entry::kind1009_in_range_sq, 25.0f},      {entry::kind1009_reapproach_interval, 3.0f},
            {entry::kind1009_takeover_param_a, 7.0f},  {entry::kind1009_takeover_param_b, 8.0f},
            {entry::kind1009_veto_time, 10.0f},        {entry::kind1009_sidestep_scale, 1.0f},
            {entry::kind1009_draw_scale, 1.0f / 2147483648.0f}, {entry::kind1009_backoff_param, 2.5f},
            {entry::kind1009_sidestep_threshold, 0.5f}, {entry::kind1009_side_threshold, 0.25f},
            {entry::kind1009_backoff_min, 2.0f},       {entry::kind1009_backoff_max, 6.0f},
            {entry::kind1001_radius_default, 1.0f}};
        // The range limit is a square: 25 stands for a distance of 5. The approach distance of 4
        // is a plain length, which puts the near-side point for a target at x = 10 at x = 6.
        for (const auto& [var, v] : values) var.set(v);
        // One graph node around everything, so the order children keep walking.
        guest_fill(GRAPH_NODE, 0, graph_node::size);
        set(GRAPH_NODE, graph_node::node_size, u16{200});
        set(GRAPH_NODE, graph_node::links, GRAPH_NODE + graph_node::size);
        set(GRAPH_NODE, graph_node::link_count, u8{1});
        // The links pointer leads just past the node, so its single link record lies here and has
        // to be cleared along with it.
        guest_fill(GRAPH_NODE + graph_node::size, 0, 8);
        set(entry::node_graph_singleton, node_graph::node_count, u16{1});
        set(entry::node_graph_singleton, node_graph::nodes, GRAPH_NODE);
        set(entry::node_graph_singleton, node_graph::tree, 0u);
        entry::nearest_scan_start.set(1.0e30f);
        entry::nearest_scan_scale.set(1.0f);
        entry::contains_point_scale.set(1.0f);
        // The id tables are initialised before the members are filed. Targets go into the entity
        // table, the owner's entity into the other one.
        id_table_init(ctx, entry::entity_id_table, 2);
        id_table_init(ctx, entry::lod_entity_table, 2);
        add_member(OWNER, OWNER_ID, 0, 0, 0);
        companion_shape::turnable(member_at(OWNER), MEMBER_VT);  // turned as a companion is
        companion_shape::turn_settings(0.9999f, 0.9995f);
        set(RECV, logic_receiver::owner, member_at(OWNER));
        set(RECV, msg_receiver::owner_id, OWNER_ID);
        alive(member_at(OWNER));
        // The owner's entity, filed under the owner's id.
        add_member(ENTITY, OWNER_ID, 0, 0, 0, false, false);
        // 999 stands for no target, so the owner's entity offers nothing to take over until a test
        // gives it an id.
        put_word(member_at(ENTITY) + E_TARGET, 999u);
        wr32(member_at(ENTITY) + M_FIRST + 4, OWNER_ID);
        id_table_push(ctx, entry::lod_entity_table, member_at(ENTITY), OWNER_ID);
        target(TARGET, TARGET_ID, Vec3{10, 0, 0});
        target(OTHER, OTHER_ID, Vec3{0, 0, 20});
    }
    // Files the member in the entity table alone. A test that needs the target's own lock looked
    // up must also push it into lod_entity_table, as the drop cases do.
    void target(u32 i, u32 id, Vec3 at) {
        add_member(i, id, at.x, at.y, at.z, false, false);
        alive(member_at(i));
        id_table_push(ctx, entry::entity_id_table, member_at(i), id);
    }
    // Sets both conditions that the drop cases break, health and the active byte, so it also
    // revives a target between cases.
    static void alive(u32 m) {
        wrf(m + M_FIRST + mover::HEALTH, 10.0f);
        wr8(m + M_ACTIVE, 1);
    }
    // Writes the id after the constructor has run, which skips the engage message. The default of
    // 999 leaves the node without a target.
    u32 make_node(u32 target_id = 999) {
        const u32 e = node_pool_take();
        gcall<entry::kind1009_ctor>(ctx, e, u32{RECV});
        set(e, k9::target_id, target_id);
        return e;
    }
    // Clears the message first so no field survives from an earlier call, then writes the id,
    // because the body lies inside the cleared range. Returns the handler's answer.
    u32 engage(u32 n, u32 id, u32 size = 4, u16 kind = k9::MSG_ENGAGE) {
        guest_fill(MSG, 0, 0x60);
        set(MSG, netmsg::kind, kind);
        set(MSG, netmsg::size, size);
        set(MSG, netmsg::payload, BODY);
        wr32(BODY, id);
        return gcall<entry::kind1009_handle_message>(ctx, n, u32{MSG});
    }
    void update(u32 n, float dt = 0.1f) { gcall<entry::kind1009_update>(ctx, n, dt); }
    // Enters a state directly, so a test sees what the entry case does without an update's range
    // checks choosing the state.
    void to_state(u32 n, u32 s) { gcall<entry::kind1009_set_state>(ctx, n, s, 0u); }
    static bool finished(u32 n) { return node_has(n, logic_node::FLAG_DONE); }
    static u32 child(u32 n) { return get(n, logic_node::first_child); }
    // Reads the destination from the first child, so the caller has to make sure that there is
    // one.
    static Vec3 ordered(u32 n) { return vec3_at(child(n) + kind1001::destination); }
    // Returns the 0x805A posts but empties the whole list, other kinds included, so a second call
    // sees just what was posted since the first.
    std::vector<Posted> announced() {
        std::vector<Posted> out;
        for (const Posted& p : g_posted)
            if (p.kind == 0x805A) out.push_back(p);
        g_posted.clear();
        return out;
    }
};

void expect_vec(Vec3 got, Vec3 want) {
    EXPECT_NEAR(got.x, want.x, 1e-4f);
    EXPECT_NEAR(got.y, want.y, 1e-4f);
    EXPECT_NEAR(got.z, want.z, 1e-4f);
}

TEST_F(Kind1009Test, ConstructionAndTheEngageOrder) {
    const u32 n = make_node();
    EXPECT_EQ(get(n, logic_node::vtable), u32{entry::kind1009_vtable});
    EXPECT_EQ(get(n, logic_node::kind), 1009);
    EXPECT_EQ(get(n, k9::target_id), 999u);
    EXPECT_EQ(get(n, k9::param_a), 1.0f);
    EXPECT_EQ(get(n, k9::param_b), 2.0f);
    const struct {
        const char* what;
        u16 kind;
        u32 size;
        bool payload;
        u32 answer, target;
    } cases[] = {{"another kind", 0x805A, 4, true, 0, 999},
                 {"no payload", k9::MSG_ENGAGE, 4, false, 1, 999},
                 {"a payload short of the id", k9::MSG_ENGAGE, 3, true, 1, 999},
                 {"the order", k9::MSG_ENGAGE, 4, true, 1, TARGET_ID}};
    // One node serves all the cases, so the valid order comes last: its id would otherwise remain
    // and hide whether a rejected message left 999 alone. An answer of 1 means the kind was
    // recognised, even if the payload was missing or short.
    for (const auto& c : cases) {
        guest_fill(MSG, 0, 0x60);
        set(MSG, netmsg::kind, c.kind);
        set(MSG, netmsg::size, c.size);
        set(MSG, netmsg::payload, c.payload ? BODY : 0u);
        wr32(BODY, TARGET_ID);
        EXPECT_EQ(gcall<entry::kind1009_handle_message>(ctx, n, u32{MSG}), c.answer) << c.what;
        EXPECT_EQ(get(n, k9::target_id), c.target) << c.what;
    }
}

TEST_F(Kind1009Test, NoTargetFinishesAtOnceAndAFinishedNodeStaysDone) {
    const u32 n = make_node();
    update(n);
    EXPECT_TRUE(finished(n));
    // The order arrives after the node is done, so the state staying 0 and the missing child show
    // that the done flag stops the update even with a valid target.
    engage(n, TARGET_ID);
    update(n);
    EXPECT_EQ(get(n, k9::state), 0u) << "a finished node does no more work";
    EXPECT_EQ(child(n), 0u);
}

TEST_F(Kind1009Test, ATakeOverIsAnnouncedADropIsNot) {
    const u32 n = make_node(TARGET_ID);
    // The entity's own target now differs from the node's, which makes the node adopt that id
    // together with the two take-over parameters, 7 and 8.
    put_word(member_at(ENTITY) + E_TARGET, OTHER_ID);
    aim_back(member_at(ENTITY), OTHER_ID, 12);
    gcall<entry::kind1009_track_target>(ctx, n);
    EXPECT_EQ(get(n, k9::target_id), OTHER_ID);
    EXPECT_EQ(get(n, k9::param_a), 7.0f);
    EXPECT_EQ(get(n, k9::param_b), 8.0f);
    auto a = announced();
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].object_id, OTHER_ID);
    EXPECT_EQ(a[0].flag_a, 1u);
    EXPECT_EQ(a[0].flag_b, 1u);
    // Dropped: dead, refused, taken by someone else, refused by the target after a while.
    const struct {
        const char* what;
        void (*arrange)(u32 target, u32 node);
    } drops[] = {
        {"dead", [](u32 t, u32) { wrf(t + M_FIRST + mover::HEALTH, 0.0f); }},
        {"inactive", [](u32 t, u32) { wr8(t + M_ACTIVE, 0); }},
        {"engaged with another entity", [](u32 t, u32) {
             wr32(t + E_TARGET, 777u);
             g_self->aim_back(t, 777u, 13);
         }},
        {"its own veto after the engagement time", [](u32 t, u32 node) {
             // The engagement time is set to exactly the veto time of 10, so reaching the limit is
             // enough for the drop.
             wr8(t + E_VETO, 1);
             set(node, k9::engaged_time, 10.0f);
         }},
    };
    // Takes the entity's target away again; left in place, it would lead to another take-over
    // instead of the drops tested below.
    put_word(member_at(ENTITY) + E_TARGET, 999u);
    for (const auto& d : drops) {
        SCOPED_TRACE(d.what);
        const u32 t = member_at(TARGET);
        // Health, active byte, lock and veto go back to neutral, so a drop comes from the case at
        // hand and not from the one before.
        alive(t);
        wr32(t + E_TARGET, 999u);
        wr8(t + E_VETO, 0);
        // The target's entity answers for its own lock.
        id_table_clear(ctx, entry::lod_entity_table);
        id_table_push(ctx, entry::lod_entity_table, member_at(ENTITY), OWNER_ID);
        wr32(t + M_FIRST + 4, TARGET_ID);
        id_table_push(ctx, entry::lod_entity_table, t, TARGET_ID);
        const u32 m = make_node(TARGET_ID);
        // Runs after the node is made, since the veto case writes into the node as well as the
        // target.
        d.arrange(t, m);
        gcall<entry::kind1009_track_target>(ctx, m);
        EXPECT_EQ(get(m, k9::target_id), 999u);
        EXPECT_TRUE(finished(m));
        EXPECT_TRUE(announced().empty());
    }
    // A target locked with this node's own entity is kept; so is a veto before its time.
    const u32 t = member_at(TARGET);
    alive(t);
    wr32(t + E_TARGET, OWNER_ID);
    aim_back(t, OWNER_ID, 14);
    wr8(t + E_VETO, 1);
    const u32 m = make_node(TARGET_ID);
    gcall<entry::kind1009_track_target>(ctx, m);
    EXPECT_EQ(get(m, k9::target_id), TARGET_ID);
    EXPECT_FALSE(finished(m));
    // Dead is a health at or below 0: one that is no number keeps the target.
    wrf(t + M_FIRST + mover::HEALTH, std::numeric_limits<float>::quiet_NaN());
    // A comparison with NaN is false, so a check for health <= 0 keeps this target, while one
    // written as not (health > 0) would drop it.
    const u32 kept = make_node(TARGET_ID);
    gcall<entry::kind1009_track_target>(ctx, kept);
    EXPECT_EQ(get(kept, k9::target_id), TARGET_ID);
    EXPECT_FALSE(finished(kept));
}

// The approach point lies 4 units from the target on the line to the owner: 10 - 4 = 6 for a
// target that stands or comes closer, 10 + 4 = 14 for one that moves away. Directly above the
// target there is no horizontal direction, so no order is made.
TEST_F(Kind1009Test, ApproachOrdersMeetTheTargetOnTheNearOrFarSide) {
    const struct {
        const char* what;
        Vec3 owner_at, velocity;
        bool ordered;
        Vec3 point;
    } cases[] = {
        {"standing target", {0, 0, 0}, {0, 0, 0}, true, {6, 0, 0}},
        {"moving toward the owner", {0, 0, 0}, {-1, 0, 0}, true, {6, 0, 0}},
        {"moving away", {0, 0, 0}, {1, 0, 0}, true, {14, 0, 0}},
        {"right above the target", {10, 5, 0}, {0, 0, 0}, false, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vec3_put(member_at(OWNER) + M_POS, c.owner_at);
        vec3_put(member_at(TARGET) + M_VEL, c.velocity);
        const u32 n = make_node(TARGET_ID);
        to_state(n, 1);  // this test's approach state
        EXPECT_EQ(get(n, k9::state), 1u);
        EXPECT_EQ(get(n, k9::range_time), 0.0f);
        ASSERT_EQ(child(n) != 0, c.ordered);
        // Without a child the reads below would start from address 0.
        if (!c.ordered) continue;
        expect_vec(ordered(n), c.point);
        EXPECT_EQ(get(child(n), kind1001::radius), 1.5f);
        EXPECT_EQ(get(child(n), logic_node::kind), 1001);
    }
}

TEST_F(Kind1009Test, BackOffDrawsTwiceAndKeepsTheHeight) {
    vec3_put(member_at(OWNER) + M_POS, Vec3{0, 2, 0});
    // Target at (10, 0, 0): u = (-10, 2, 0) / |.|. Rolls picked by the thresholds below.
    const struct {
        const char* what;
        float sidestep, side;
        int side_sign;  // 0 = straight back
    } cases[] = {{"straight back", 0.0f, 0.0f, 0}, {"to the left", 2.0f, 0.0f, 1}, {"to the right", 2.0f, 2.0f, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        entry::kind1009_sidestep_threshold.set(c.sidestep);
        entry::kind1009_side_threshold.set(c.side);
        const u32 n = make_node(TARGET_ID);
        u32 s0 = rd32(entry::rng_main), s1 = rd32(entry::rng_main + 4);
        auto step = [&] {
            const u32 next = guest_sll(s0, 16) + guest_sra(s0, 16) + s1;
            s0 = next;
            s1 += next;
            return next >> 1;
        };
        // The first draw is stepped over because the thresholds settle its outcome; the second
        // sets the distance. All three steps are replayed before the state change, which advances
        // the real generator.
        step();
        // Maps the draw to the back-off range of 2 to 6; a fraction of 0.5 gives 4.
        const float dist = 2.0f + 4.0f * (u32_to_f32(step()) / 2147483648.0f);
        step();  // the kind-1001 child draws its report countdown
        to_state(n, 3);  // this test's back-off state
        EXPECT_EQ(rd32(entry::rng_main), s0) << "two draws, then the child's";
        ASSERT_NE(child(n), 0u);
        const float l = std::sqrt(104.0f);
        const Vec3 u{-10.0f / l, 2.0f / l, 0.0f};
        // A quarter turn of u in the ground plane. Here u.x is about -0.981, so sign 1 adds about
        // -0.981 to z, sign -1 the opposite, and 0 leaves the direction straight back.
        const Vec3 side = Vec3{-u.z, 0.0f, u.x} * (float)c.side_sign;
        const Vec3 dir = u + side;
        // The distance scales x and z but not y. Straight back with a distance of 4 gives about
        // (-3.92, 2.196, 0): the height changes by the unit direction's 0.196, not by four times
        // that.
        expect_vec(ordered(n), Vec3{dir.x * dist, 2.0f + dir.y, dir.z * dist});
        EXPECT_EQ(get(child(n), kind1001::radius), 2.5f);
    }
    // No order child can be made: the node moves to state 2 instead.
    const u32 n = make_node(TARGET_ID);
    // Empties the node pool after the tested node was taken from it, so creating the order child
    // must fail.
    while (node_pool_take() != 0) {
    }
    to_state(n, 3);
    EXPECT_EQ(get(n, k9::state), 2u);
}

TEST_F(Kind1009Test, UpdateCasesFollowRangeAndTheOrder) {
    // Out of range: approach; the target comes into range: the range state; its order ends: back.
    const u32 n = make_node(TARGET_ID);
    update(n);  // state 0's case asks for the approach state
    EXPECT_EQ(get(n, k9::state), 1u);
    ASSERT_NE(child(n), 0u);
    EXPECT_EQ(get(n, k9::target_dist_sq), 100.0f);
    // Horizontally the target is now 3 away, 9 squared. Counting the height would give 9 + 81 =
    // 90, beyond the limit of 25, so this position tells the two measures apart.
    vec3_put(member_at(OWNER) + M_POS, Vec3{7, 9, 0});
    update(n);
    EXPECT_EQ(get(n, k9::state), 3u) << "in range (9 < 25, the height left out)";
    const u32 backing = child(n);
    ASSERT_NE(backing, 0u);
    update(n);
    EXPECT_EQ(get(n, k9::state), 3u) << "the order still runs";
    // Ends the order by hand; the node reads the child's done flag on its next update.
    node_flags_set(backing, logic_node::FLAG_DONE);
    update(n);
    EXPECT_EQ(get(n, k9::state), 1u) << "the back-off ended";
    // A re-approach is due once the range time has run.
    vec3_put(member_at(OWNER) + M_POS, Vec3{-20, 0, 0});
    // 29 steps of 0.1 make about 2.9, short of the re-approach interval of 3, and the 0.2 that
    // follows makes about 3.1. Neither total lies near enough to 3 for rounding to decide. The
    // owner is 30 away, so range does not end the approach.
    for (u32 i = 0; i < 29; ++i) update(n);
    const size_t orders = g_modes.size();
    update(n, 0.2f);
    EXPECT_EQ(get(n, k9::state), 1u);
    EXPECT_EQ(g_modes.size(), orders + 1) << "a new approach order";
    EXPECT_EQ(get(n, k9::range_time), 0.0f);
    // An owner whose health is no number is not dead: the node goes on.
    wrf(member_at(OWNER) + M_FIRST + mover::HEALTH, std::numeric_limits<float>::quiet_NaN());
    update(n);
    EXPECT_FALSE(finished(n));
    EXPECT_EQ(get(n, k9::state), 1u);
    // A dead owner: the dying state finishes the node.
    wrf(member_at(OWNER) + M_FIRST + mover::HEALTH, 0.0f);
    update(n);
    EXPECT_TRUE(finished(n));
    // A state beyond the tables goes back to 1 without touching them.
    const u32 m = make_node(TARGET_ID);
    set(m, k9::state, 9u);
    // The owner was left dead above. It must live again, or the node would finish instead of
    // recovering from state 9, which lies past the six table rows.
    wrf(member_at(OWNER) + M_FIRST + mover::HEALTH, 10.0f);
    update(m);
    EXPECT_EQ(get(m, k9::state), 1u);
}

TEST_F(Kind1009Test, FaceTargetTurnsTheOwnerAndCountsTheTime) {
    vec3_put(member_at(OWNER) + M_POS, Vec3{1, 0, 1});
    // Facing +z; the target lies along (9, 0, -1), so the turn brings the facing round to it.
    const u32 m = member_at(OWNER);
    const float unit_matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (u32 i = 0; i < 9; ++i) wrf(m + M_ORIENT + 4 * i, unit_matrix[i]);
    const Vec3 want = Vec3{9, 0, -1} * (1.0f / std::sqrt(82.0f));
    // Dot product of the wanted direction with the matrix elements 2, 5 and 8, at byte offsets 8,
    // 20 and 32, which hold the facing. The identity matrix faces +z, so the starting value is -1
    // / sqrt(82), about -0.11.
    auto facing = [&] { return rdf(m + M_ORIENT + 8) * want.x + rdf(m + M_ORIENT + 20) * want.y + rdf(m + M_ORIENT + 32) * want.z; };
    const float before = facing();
    entry::game_delta.set(1.0f);
    const u32 n = make_node(TARGET_ID);
    gcall<entry::kind1009_face_target>(ctx, n, 0.5f);
    EXPECT_EQ(get(n, k9::engaged_time), 0.5f);
    EXPECT_EQ(kn::g_turns, 1u);
    // Asks for a facing closer to the target than before, not for a completed turn, so the check
    // does not depend on the exact turn rate.
    EXPECT_GT(facing(), before);
    EXPECT_EQ(call(kind1009_announce_target, entry::kind1009_announce_target.addr, {n}), 1u);
    EXPECT_EQ(announced().size(), 1u);
    entry::kind1009_colour_scale.set(1.0f);
    gcall<entry::kind1009_statics>(ctx, 1u, 0xFFFFu);
    EXPECT_EQ(rdf(entry::kind1009_colours + 16), 179.0f);
}

}  // namespace
}  // namespace logic_kind1009_unit_test

// Node kind 1006: construction and the update's early ways out, its state cases, the range check,
// the approach and back-off orders, the target it keeps (taken over, dropped, reselected), the
// candidate finders and the order it tries them in, the ranges a taken target sets, and the
// destinations it picks by game type.
#include <limits>
#include "game/objects/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/animation/controllers/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/logic/behaviour/roam_nodes.h"
#include "game/logic/rules/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/dlist.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/math/node_graph.h"
#include "game/resources/entries.h"
#include "tests/logic/roam_test_support.h"
#include "tests/support/running_component.h"
#include "tests/support/image_table.h"

namespace logic_kind1006_unit_test {
namespace {
using namespace logic_test;
namespace k6 = kind1006;
using UL = kind1006_update_label;
using SL = kind1006_set_state_label;

constexpr u32 OWNER = 1, ENTITY = 2, TARGET = 3, OTHER = 4;
constexpr u32 OWNER_ID = 6001, TARGET_ID = 6003, OTHER_ID = 6004;
constexpr u32 E_TARGET = 0x3E8;  // the test class's answer
constexpr u32 VEHICLE_ID = 7100;
constexpr u32 AREA = 0x09BA0000u;
constexpr u32 SHAPE = AREA + 0x200, BOX = AREA + 0x280, GRAPH_NODES = AREA + 0x400;
constexpr u32 SENSING = AREA + 0x800, VIEW = AREA + 0x840, STIMULUS = AREA + 0x8C0, NOTIFY = AREA + 0x940;
constexpr u32 RECORDS = AREA + 0xA00;  // percepts, 0x40 apart
constexpr u32 ZONE = AREA + 0x1000, ZONE_VT = ZONE + 0x100, ZONE_FN = ZONE + 0x200, CHANGED_FN = ZONE + 0x210;
constexpr u32 ZONE_ID = 7001;
constexpr u32 POINT = KN_SCRATCH + 0x100;
inline std::vector<u32> g_changed;  // what the node's slot +48 was handed
inline u32 g_zone_asks = 0;

class Kind1006Test : public KindNodeFixture {
protected:
    void SetUp() override {
        KindNodeFixture::SetUp();
        mover_class();
        game_rng_seed_all();
        g_changed.clear();
        g_zone_asks = 0;
        register_double(MOVER_FN + 0x100, [](CpuContext& c, u32) { c.v0() = rd32(kn::obj_of(c.a0()) + E_TARGET); });
        put_word(MEMBER_VT + 0x15C, MOVER_FN + 0x100);
        // The members' team words, read through the image's team mask (here letting all four bits
        // through); a team change asks the network layer to send the member again.
        image_table_put(entry::team_mask.addr, {0xFu});
        // The node's own slot +48 is the image's business: here it notes the id.
        register_double(CHANGED_FN, [](CpuContext& c, u32) { g_changed.push_back(c.a1()); });
        put_word(entry::kind1006_vtable + 0x30, CHANGED_FN);
        // This test's layout of the image's three state tables: 0 by the target, 1 approach,
        // 2 back-off, 3 again, 4 no target, 5 carried (finishes), 6 dead (counts down), 7 to 4.
        const UL update[] = {UL::at_08988544, UL::at_08988634, UL::at_089885F8, UL::at_089885D8,
                             UL::at_089886A0, UL::at_089886EC, UL::at_089884D8, UL::at_089884CC};
        const SL exits[] = {SL::at_08989094, SL::at_08989078, SL::at_08989078, SL::at_08989098,
                            SL::at_08989078, SL::at_08989094, SL::at_08989098, SL::at_08989094};
        const SL entries[] = {SL::at_089890CC, SL::at_089890C0, SL::at_089890F8, SL::at_089890CC,
                              SL::at_089894A4, SL::at_0898952C, SL::at_0898951C, SL::at_089890CC};
        for (u32 i = 0; i < 8; ++i) {
            image_table_put(entry::kind1006_update_table + 4 * i, {(u32)update[i]});
            image_table_put(entry::kind1006_exit_table + 4 * i, {(u32)exits[i]});
            image_table_put(entry::kind1006_entry_table + 4 * i, {(u32)entries[i]});
        }
        const std::pair<GuestVar<float>, float> values[] = {
            {entry::kind1006_range_a_start, 1.0f},     {entry::kind1006_range_b_start, 2.0f},
            {entry::kind1006_move_time, 5.0f},         {entry::kind1006_approach_distance, 4.0f},
            {entry::kind1006_approach_param, 1.5f},    {entry::kind1006_close_sq, 25.0f},
            {entry::kind1006_replan_interval, 3.0f},   {entry::kind1006_adopt_range_a, 3.0f},
            {entry::kind1006_adopt_range_b, 4.0f},     {entry::kind1006_reselect_interval, 10.0f},
            {entry::kind1006_backoff_spread, 0.5f},    {entry::kind1006_draw_scale, 1.0f / 2147483648.0f},
            {entry::kind1006_sidestep_scale, 1.0f},    {entry::kind1006_order_param, 2.5f},
            {entry::kind1006_sidestep_threshold, 0.5f}, {entry::kind1006_side_threshold, 0.25f},
            {entry::kind1006_backoff_min, 2.0f},       {entry::kind1006_backoff_max, 6.0f},
            {entry::kind1006_countdown_start, 7.0f},   {entry::kind1006_special_life, 0.5f},
            {entry::kind1006_post_range_a, 5.0f},      {entry::kind1006_post_range_b, 6.0f},
            {entry::kind1006_target_range_a, 7.0f},    {entry::kind1006_target_range_b, 8.0f},
            {entry::kind1006_post_limit, 100.0f},      {entry::kind1006_list_limit, 100.0f},
            {entry::kind1006_high_id_limit, 100.0f},   {entry::kind1006_unit_limit, 100.0f},
            {entry::kind1006_low_id_limit, 100.0f},    {entry::kind1006_clearance_sq, 25.0f},
            {entry::kind1006_size_scale, 0.5f},        {entry::kind1006_range_a_offset, 1.0f},
            {entry::kind1006_range_b_offset, 2.0f},    {entry::kind1006_range_a_default, 9.0f},
            {entry::kind1006_range_b_default, 16.0f},  {entry::variant_h_zero, 4.0f},
            {entry::variant_h_other, 4.0f},            {entry::variant_h_two, 4.0f},
            {entry::kind1001_radius_default, 1.0f}};
        for (const auto& [var, v] : values) var.set(v);
        graph({Vec3{50, 0, 0}});
        entry::nearest_scan_start.set(1.0e30f);
        entry::nearest_scan_scale.set(1.0f);
        entry::contains_point_scale.set(1.0f);
        for (const u32 table : {u32{entry::entity_id_table}, u32{entry::lod_entity_table}, u32{entry::objective_table},
                                u32{entry::home_marker_table}, u32{entry::area_table_a}, u32{entry::vehicle_table}})
            id_table_init(ctx, table, 2);
        add_member(OWNER, OWNER_ID, 0, 0, 0);
        alive(member_at(OWNER));
        set(member_at(OWNER), roamer::zone_id, OBJECT_ID_NONE);
        gcall<entry::object_team_set>(ctx, member_at(OWNER) + M_SECOND, 1);
        set(RECV, logic_receiver::owner, member_at(OWNER));
        set(RECV, msg_receiver::owner_id, OWNER_ID);
        target(TARGET, TARGET_ID, Vec3{10, 0, 0});
        target(OTHER, OTHER_ID, Vec3{0, 0, 20});
        // The zone answers from its own word.
        register_double(ZONE_FN, [](CpuContext& c, u32) {
            ++g_zone_asks;
            c.v0() = rd32(ZONE + 0x40);
        });
        guest_fill(ZONE, 0, 0x300);
        put_word(ZONE, ZONE_VT);
        put_word(ZONE + 4, ZONE_ID);
        put_word(ZONE_VT + 0x98, ZONE_FN);
        // The controller's senses: three empty containers of candidates.
        guest_fill(SENSING, 0, 0x200);
        set(SENSING, sensor_set::view, VIEW);
        set(SENSING, sensor_set::stimulus, STIMULUS);
        set(SENSING, sensor_set::notify, NOTIFY);
        id_table_init(ctx, VIEW + view_sensor::table, 2);
        id_table_init(ctx, NOTIFY + notify_sensor::table, 2);
        dlist_init(STIMULUS + stimulus_sensor::percepts, 0, 0);
        set(RECV, logic_receiver::sensor_set, SENSING);
    }
    void graph(std::initializer_list<Vec3> at, u16 node_size = 200) { roam_graph(GRAPH_NODES, at, node_size); }
    static void alive(u32 m) {
        wrf(m + M_FIRST + mover::HEALTH, 10.0f);
        wr8(m + M_ACTIVE, 1);
    }
    void target(u32 i, u32 id, Vec3 at) {
        add_member(i, id, at.x, at.y, at.z, false, false);
        alive(member_at(i));
        gcall<entry::object_team_set>(ctx, member_at(i) + M_SECOND, 1);
        id_table_push(ctx, entry::entity_id_table, member_at(i), id);
    }
    // The owner's carrier, filed under the owner's id, engaged with `engaged` (999 = none).
    void carrier(u32 engaged, bool mutual) {
        add_member(ENTITY, OWNER_ID, 0, 0, 0, false, false);
        wr32(member_at(ENTITY) + M_FIRST + 4, OWNER_ID);
        put_word(member_at(ENTITY) + E_TARGET, engaged);
        if (mutual) aim_back(member_at(ENTITY), engaged, 12);
        id_table_clear(ctx, entry::lod_entity_table);
        id_table_push(ctx, entry::lod_entity_table, member_at(ENTITY), OWNER_ID);
    }
    // A candidate percept `i` naming `id`, of `type`, at `at`.
    static u32 percept_rec(u32 i, u32 id, u32 type, Vec3 at) {
        const u32 r = RECORDS + 0x40 * i;
        guest_fill(r, 0, percept::size);
        set(r, percept::source_id, id);
        set(r, percept::kind, type);
        vec3_put(r + percept::where, at);
        return r;
    }
    u32 in_view(u32 i, u32 id, u32 type, Vec3 at) {
        const u32 r = percept_rec(i, id, type, at);
        id_table_push(ctx, VIEW + view_sensor::table, r, id);
        return r;
    }
    u32 in_notify(u32 i, u32 id, u32 type, Vec3 at) {
        const u32 r = percept_rec(i, id, type, at);
        id_table_push(ctx, NOTIFY + notify_sensor::table, r, id);
        return r;
    }
    u32 in_stimulus(u32 i, u32 id, Vec3 at) {
        const u32 r = percept_rec(i, id, 0, at);
        dlist_insert_value(ctx, STIMULUS + stimulus_sensor::percepts, r, false);
        return r;
    }
    u32 make_node(u32 target_id = 999) {
        const u32 e = node_pool_take();
        call(kind1006_ctor, entry::kind1006_ctor.addr, {e, u32{RECV}});
        set(e, k6::target_id, target_id);
        return e;
    }
    void update(u32 n, float dt = 0.1f) { gcall<entry::kind1006_update>(ctx, n, dt); }
    void to_state(u32 n, u32 s) { gcall<entry::kind1006_set_state>(ctx, n, s); }
    u32 refresh(u32 n) { return gcall<entry::kind1006_refresh_target>(ctx, n); }
    u32 choose(u32 n) {
        vec3_put(POINT, Vec3{-1, -1, -1});
        return gcall<entry::kind1006_choose_destination>(ctx, n, POINT);
    }
    static u32 mover(u32 n) { return get(n, logic_node::first_child); }
    static Vec3 ordered(u32 n) { return vec3_at(mover(n) + kind1001::destination); }
    std::vector<u32> target_orders() {
        std::vector<u32> ids;
        for (const Posted& p : g_posted)
            if (p.kind == 0x805A) ids.push_back(p.object_id);
        g_posted.clear();
        return ids;
    }
    static std::pair<u32, u32> after(u32 draws) { return rng_after(draws); }
    static std::pair<u32, u32> rng() { return rng_now(); }
};

void expect_vec(Vec3 got, Vec3 want) { expect_vec_near(got, want); }

TEST_F(Kind1006Test, ConstructionAndTheWaysOutOfTheUpdate) {
    wrf(entry::vec3_zero, 0.25f);
    const u32 n = make_node();
    wrf(entry::vec3_zero, 0.0f);
    EXPECT_EQ(get(n, logic_node::vtable), u32{entry::kind1006_vtable});
    EXPECT_EQ(get(n, logic_node::kind), 1006);
    EXPECT_EQ(get(n, k6::state), 0u);
    EXPECT_EQ(get(n, k6::destination_id), 999u);
    EXPECT_EQ(get(n, k6::target_id), 999u);
    EXPECT_EQ(rdf(n + k6::spare_vector), 0.25f) << "the image's vector";
    EXPECT_EQ(get(n, k6::range_a), 1.0f);
    EXPECT_EQ(get(n, k6::range_b), 2.0f);
    EXPECT_EQ(get(n, k6::backoff_duration), 4.0f) << "the session's rate";
    EXPECT_EQ(get(n, k6::target_flags), 0u);
    // On hold: only the base's tick, which itself holds.
    set(n, k6::state, 9u);
    node_flags_set(n, kind_b::FLAG_HOLD);
    update(n);
    EXPECT_EQ(get(n, k6::state), 9u);
    EXPECT_EQ(get(n, k6::reselect_time), 0.0f);
    set(n, logic_node::flags, get(n, logic_node::flags) & ~kind_b::FLAG_HOLD);
    // A state beyond the tables moves to 1 (the approach) at the next update.
    set(n, k6::target_id, TARGET_ID);
    update(n);
    EXPECT_EQ(get(n, k6::state), 1u);
    EXPECT_NE(mover(n), 0u);
    // No owner: neither the update nor a state change does anything.
    set(RECV, logic_receiver::owner, 0u);
    set(n, kind_b::elapsed, 2.0f);
    to_state(n, 4);
    EXPECT_EQ(get(n, k6::state), 1u);
    EXPECT_EQ(get(n, kind_b::elapsed), 2.0f);
    const float reselect = get(n, k6::reselect_time);
    update(n);
    EXPECT_EQ(get(n, k6::reselect_time), reselect);
    set(RECV, logic_receiver::owner, member_at(OWNER));
    // The file's colours.
    entry::kind1006_colour_scale.set(1.0f);
    gcall<entry::kind1006_statics>(ctx, 1u, 0xFFFFu);
    EXPECT_EQ(rdf(entry::kind1006_colours + 16), 179.0f);
}

TEST_F(Kind1006Test, ADeadOwnerEntersStateSixEveryFrameAndTheRefreshGoesOn) {
    const u32 n = make_node(TARGET_ID);
    wrf(member_at(OWNER) + M_FIRST + mover::HEALTH, 0.0f);
    for (u32 frame = 0; frame < 2; ++frame) {
        set(n, kind_b::elapsed, 1.0f);
        update(n, 0.5f);
        EXPECT_EQ(get(n, k6::state), 6u);
        EXPECT_EQ(get(n, k6::countdown), 7.0f) << "the entry of state 6 ran again, after the timers";
        EXPECT_EQ(get(n, kind_b::elapsed), 0.0f);
    }
    EXPECT_EQ(get(n, k6::reselect_time), 1.0f);
    // The refresh ran in both frames: without a carrier it changes nothing.
    EXPECT_EQ(get(n, k6::target_id), TARGET_ID);
    EXPECT_FLOAT_EQ(get(n, k6::target_dist_sq), 100.0f) << "and the range check after it";
}

TEST_F(Kind1006Test, StateCases) {
    const u32 top = AREA + 0x1800, marked = top + 0x100;
    const u32 old_top = get(RECV, msg_receiver::stack_top);
    const struct {
        const char* what;
        u32 state;
        Vec3 target_at;
        float replan, backoff_time, elapsed;
        bool with_child, child_done, part64, mark;
        u32 id, want;
        bool changes;
    } cases[] = {
        {"by the target, close", 0, {3, 0, 0}, 0, 0, 0, false, false, false, false, TARGET_ID, 2, true},
        {"by the target, re-plan due", 0, {10, 0, 0}, 3, 0, 0, false, false, false, false, TARGET_ID, 1, true},
        {"by the target, nothing due", 0, {10, 0, 0}, 0, 0, 0, false, false, false, false, TARGET_ID, 0, false},
        {"moving, the child runs", 1, {10, 0, 0}, 0, 0, 1, true, false, false, false, TARGET_ID, 1, false},
        {"moving, the child ended", 1, {10, 0, 0}, 0, 0, 1, true, true, false, false, TARGET_ID, 1, true},
        {"moving, too long", 1, {10, 0, 0}, 0, 0, 5.5f, true, false, false, false, TARGET_ID, 1, true},
        {"backing off, still close", 2, {3, 0, 0}, 0, 1, 0, false, false, false, false, TARGET_ID, 2, false},
        {"backing off, no longer close", 2, {10, 0, 0}, 0, 1, 0, false, false, false, false, TARGET_ID, 1, true},
        {"backing off, its time is up", 2, {3, 0, 0}, 0, 3.95f, 0, false, false, false, false, TARGET_ID, 3, true},
        {"state 3 goes back to the approach", 3, {10, 0, 0}, 0, 0, 0, false, false, false, false, TARGET_ID, 1, true},
        {"no target, yet a target came", 4, {10, 0, 0}, 0, 0, 0, false, false, false, false, TARGET_ID, 1, true},
        {"carried, the carrier active", 5, {10, 0, 0}, 0, 0, 0, false, false, true, false, TARGET_ID, 5, false},
        {"carried, the carrier not active", 5, {10, 0, 0}, 0, 0, 0, false, false, false, false, TARGET_ID, 1, true},
        {"the return case", 6, {10, 0, 0}, 0, 0, 0, false, false, false, false, TARGET_ID, 6, false},
        {"state 7 goes to 4", 7, {10, 0, 0}, 0, 0, 0, false, false, false, false, TARGET_ID, 4, true},
        {"a marked attack node stops the placing", 2, {3, 0, 0}, 0, 0, 0, false, false, false, true, TARGET_ID, 0, true},
        {"no target", 0, {10, 0, 0}, 0, 0, 0, false, false, false, false, 999u, 4, true},
    };
    entry::session_game_type.set(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vec3_put(member_at(TARGET) + M_POS, c.target_at);
        const u32 n = make_node(c.id);
        set(n, k6::state, c.state);
        set(n, k6::replan_time, c.replan);
        set(n, k6::backoff_time, c.backoff_time);
        set(n, k6::backoff_duration, 4.0f);
        set(n, kind_b::elapsed, c.elapsed + 0.5f);
        if (c.with_child) {
            gcall<entry::kind_b_base_send_order>(ctx, n, vec(1, 0, 0), 0u, 1u, 999u, 1u, 0.0f, 1.0f);
            ASSERT_NE(mover(n), 0u);
            if (c.child_done) node_flags_set(mover(n), logic_node::FLAG_DONE);
        }
        // The owner's carrier, engaged with no one.
        carrier(999, false);
        // The carrier runs a component, or none.
        running_component::set_running(ctx, gcall<entry::id_table_find_anon2>(ctx, u32{entry::lod_entity_table}, OWNER_ID, 1u),
                                       c.part64);
        // A marked kind-1007 child of the receiver's top.
        set(RECV, msg_receiver::stack_top, old_top);
        if (c.mark) {
            guest_fill(top, 0, 0x200);
            set(top, logic_node::first_child, marked);
            set(marked, logic_node::kind, 1007);
            wr8(marked + 160, 1);
            set(RECV, msg_receiver::stack_top, top);
        }
        update(n);
        EXPECT_EQ(get(n, k6::state), c.want);
        EXPECT_EQ(get(n, kind_b::elapsed) == 0.0f, c.changes) << "a change clears the time";
    }
    set(RECV, msg_receiver::stack_top, old_top);
}

TEST_F(Kind1006Test, TheRangeCheckIsStrictAndTheApproachMeetsTheTargetOnItsFacingSide) {
    // Exactly at the close distance (5 squared): not close; the re-plan timer resets when due.
    const u32 n = make_node(TARGET_ID);
    vec3_put(member_at(TARGET) + M_POS, Vec3{3, 9, 4});
    set(n, k6::replan_time, 3.0f);
    gcall<entry::kind1006_check_range>(ctx, n);
    EXPECT_EQ(get(n, k6::target_flags), k6::TARGET_REPLAN);
    EXPECT_EQ(get(n, k6::replan_time), 0.0f);
    EXPECT_EQ(get(n, k6::target_dist_sq), 25.0f) << "horizontal only";
    vec3_put(member_at(TARGET) + M_POS, Vec3{3, 0, 3.9f});
    gcall<entry::kind1006_check_range>(ctx, n);
    EXPECT_EQ(get(n, k6::target_flags), k6::TARGET_CLOSE);
    wrf(member_at(TARGET) + M_FIRST + mover::HEALTH, 0.0f);
    gcall<entry::kind1006_check_range>(ctx, n);
    EXPECT_EQ(get(n, k6::target_flags), 0u) << "a dead target is never close";
    // Only a life at or below 0 ends the check: one that is no number measures on.
    wrf(member_at(TARGET) + M_FIRST + mover::HEALTH, std::numeric_limits<float>::quiet_NaN());
    gcall<entry::kind1006_check_range>(ctx, n);
    EXPECT_EQ(get(n, k6::target_flags), k6::TARGET_CLOSE);
    alive(member_at(TARGET));
    // The approach: the target at (10, 0, 0), the owner at the origin, 4 away from the target.
    const struct {
        const char* what;
        Vec3 owner_at, facing;
        u32 result;
        Vec3 goal;
    } cases[] = {{"facing the owner: on the owner's side", {0, 0, 0}, {-1, 0, 0}, 1, {6, 0, 0}},
                 {"facing away: on the far side", {0, 0, 0}, {1, 0, 0}, 1, {14, 0, 0}},
                 {"no facing: on the owner's side", {0, 0, 0}, {0, 0, 0}, 1, {6, 0, 0}},
                 {"straight above the target: no order", {10, 5, 0}, {1, 0, 0}, 0, {0, 0, 0}}};
    vec3_put(member_at(TARGET) + M_POS, Vec3{10, 0, 0});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vec3_put(member_at(OWNER) + M_POS, c.owner_at);
        vec3_put(member_at(TARGET) + M_VEL, c.facing);
        const u32 m = make_node(TARGET_ID);
        EXPECT_EQ(gcall<entry::kind1006_approach>(ctx, m), c.result);
        if (c.result == 0) {
            EXPECT_EQ(mover(m), 0u);
            continue;
        }
        ASSERT_NE(mover(m), 0u);
        expect_vec(ordered(m), c.goal);
        EXPECT_EQ(get(mover(m), kind1001::radius), 1.5f) << "the order's second parameter";
    }
}

TEST_F(Kind1006Test, TheBackOffDrawsThreeTimes) {
    vec3_put(member_at(OWNER) + M_POS, Vec3{1, 2, 3});
    const struct {
        const char* what;
        Vec3 target_at;
        bool room;
    } cases[] = {{"away from the target", {1, 2, 13}, true},
                 {"on the target: a zero direction, the goal is the owner itself", {1, 2, 3}, true},
                 {"no order child: state 2", {1, 2, 13}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vec3_put(member_at(TARGET) + M_POS, c.target_at);
        const u32 n = make_node(TARGET_ID);
        set(n, k6::backoff_time, 3.0f);
        if (!c.room)
            while (node_pool_take() != 0) {
            }
        // The fraction of each of the next three draws.
        float r[3];
        const auto start = rng();
        for (u32 k = 0; k < 3; ++k) r[k] = u32_to_f32(after(k + 1).first >> 1) / 2147483648.0f;
        const float r1 = r[0], r2 = r[1], r3 = r[2];
        ASSERT_EQ(rng(), start);
        const auto want = after(3);
        to_state(n, 2);
        if (!c.room) { EXPECT_EQ(rng(), want) << "three draws, the order refused before any other"; }
        EXPECT_EQ(get(n, k6::backoff_time), 0.0f);
        EXPECT_FLOAT_EQ(get(n, k6::backoff_duration), 4.0f + 4.0f * 0.5f * (2.0f * r1 - 1.0f));
        if (!c.room) {
            EXPECT_EQ(get(n, k6::state), 2u);
            EXPECT_EQ(mover(n), 0u);
            continue;
        }
        ASSERT_NE(mover(n), 0u);
        const Vec3 u = c.target_at.z != 3 ? Vec3{0, 0, -1} : Vec3{0, 0, 0};
        Vec3 v = u;
        if (0.5f > r2) {
            Vec3 w{-u.z, 0, u.x};
            if (0.25f > r2) w = Vec3{-w.x, 0, -w.z};
            v = u + w;
        }
        const float g = r3 * 4.0f + 2.0f;
        expect_vec(ordered(n), Vec3{1 + g * v.x, 2 + v.y, 3 + g * v.z});
        EXPECT_EQ(get(mover(n), kind1001::radius), 2.5f);
    }
}

TEST_F(Kind1006Test, TheBackOffDirectionIsDividedByItsLength) {
    // No side-step and a fixed distance of 2, the owner at the origin: the goal is twice the
    // unit direction from the target, to the last bit.
    entry::kind1006_sidestep_threshold.set(-1.0f);
    entry::kind1006_backoff_min.set(2.0f);
    entry::kind1006_backoff_max.set(2.0f);
    vec3_put(member_at(OWNER) + M_POS, Vec3{0, 0, 0});
    vec3_put(member_at(TARGET) + M_POS, Vec3{-1.5f, -0.25f, -1.0f});
    const u32 n = make_node(TARGET_ID);
    to_state(n, 2);
    ASSERT_NE(mover(n), 0u);
    // 1.5 over the length 1.82002747 is 0x3F52FC5F; times the rounded reciprocal of the length
    // it would be 0x3F52FC5E.
    EXPECT_EQ(f2u(ordered(n).x), f2u(2.0f * 0.824163377f));
}

TEST_F(Kind1006Test, StateFourEnteredAgainEndsTheMoveAndPicksAnew) {
    entry::session_game_type.set(1);
    const u32 objective = member_at(6);
    add_member(6, 9006, 6, 0, 0, false, false);
    gcall<entry::object_team_set>(ctx, objective + M_SECOND, 1);
    set(objective, roamer::team, 3u);
    id_table_push(ctx, entry::objective_table, objective, 9006);
    const u32 n = make_node();
    to_state(n, 4);
    ASSERT_NE(mover(n), 0u);
    const u32 first = mover(n);
    expect_vec(ordered(n), Vec3{6, 0, 0});
    EXPECT_EQ(get(n, k6::destination_id), 9006u);
    set(n, kind_b::elapsed, 2.0f);
    to_state(n, 4);
    EXPECT_EQ(get(n, kind_b::elapsed), 0.0f);
    // The exit removed the old move; the only objective was the last one: no new destination.
    EXPECT_NE(mover(n), first);
    EXPECT_EQ(mover(n), 0u);
    EXPECT_EQ(get(n, k6::destination_id), 9006u);
}

TEST_F(Kind1006Test, TheRefreshAdoptsDropsReselectsAndReports) {
    const u32 n = make_node();
    // Engaged with the target: adopted with the adoption ranges, the post bit from its type.
    carrier(TARGET_ID, true);
    put_word(member_at(TARGET) + M_SECOND + 8, 0x8002);
    set(n, k6::target_flags, k6::TARGET_VEHICLE);
    EXPECT_EQ(refresh(n), 1u);
    EXPECT_EQ(get(n, k6::target_id), TARGET_ID);
    EXPECT_EQ(get(n, k6::range_a), 3.0f);
    EXPECT_EQ(get(n, k6::range_b), 4.0f);
    EXPECT_EQ(get(n, k6::target_flags), k6::TARGET_POST);
    EXPECT_EQ(g_changed, std::vector<u32>{TARGET_ID});
    EXPECT_EQ(target_orders(), std::vector<u32>{TARGET_ID});
    // The same engagement again, or one with an object table P does not hold: nothing changes.
    EXPECT_EQ(refresh(n), 0u);
    put_word(member_at(ENTITY) + E_TARGET, 6999u);
    EXPECT_EQ(refresh(n), 0u);
    EXPECT_EQ(get(n, k6::target_id), TARGET_ID);
    // Without the engagement, each way a target is let go; with no candidate the drop is still
    // reported.
    put_word(member_at(ENTITY) + E_TARGET, 999u);
    const struct {
        const char* what;
        float life;
        u8 active;
        u32 word192;
        bool busy;
        u32 want;
    } cases[] = {{"kept", 10, 1, 0, false, TARGET_ID},      {"dead", 0, 1, 0, false, 999u},
                 {"not active", 10, 0, 0, false, 999u},     {"marked dropped", 10, 1, 0x10, false, 999u},
                 {"engaged by another", 10, 1, 0, true, 999u}, {"another mark bit", 10, 1, 0x8, false, TARGET_ID},
                 {"a life that is no number is not dead", std::numeric_limits<float>::quiet_NaN(), 1, 0, false, TARGET_ID}};
    const u32 t = member_at(TARGET);
    const u32 t_carrier = member_at(5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_changed.clear();
        g_posted.clear();
        set(n, k6::target_id, TARGET_ID);
        wrf(t + M_FIRST + mover::HEALTH, c.life);
        wr8(t + M_ACTIVE, c.active);
        set(t, roamer::flags, c.word192);
        // The target's carrier, engaged with someone else (or with this owner) in turn.
        add_member(5, TARGET_ID, 0, 0, 0, false, false);
        wr32(t_carrier + M_FIRST + 4, TARGET_ID);
        put_word(t_carrier + E_TARGET, c.busy ? OTHER_ID : OWNER_ID);
        aim_back(t_carrier, c.busy ? OTHER_ID : OWNER_ID, c.busy ? 14 : 13);
        id_table_push(ctx, entry::lod_entity_table, t_carrier, TARGET_ID);
        EXPECT_EQ(refresh(n), c.want == TARGET_ID ? 0u : 1u);
        EXPECT_EQ(get(n, k6::target_id), c.want);
        if (c.want == 999u) {
            EXPECT_EQ(g_changed, std::vector<u32>{999u});
            EXPECT_EQ(target_orders(), std::vector<u32>{999u});
        }
        id_table_remove(ctx, entry::lod_entity_table, t_carrier, Flavour::shared);
        id_table_purge_deleted(ctx, entry::lod_entity_table);
    }
    wrf(t + M_FIRST + mover::HEALTH, 10.0f);
    wr8(t + M_ACTIVE, 1);
    set(t, roamer::flags, 0u);
    // An owner with a zone keeps a target only inside it (or inside its second zone).
    const u32 owner = member_at(OWNER);
    set(owner, roamer::zone_id, ZONE_ID);
    set(owner, roamer::zone2_id, OBJECT_ID_NONE);
    set(member_receiver(OWNER), logic_receiver::sensor_set, SENSING);
    id_table_push(ctx, entry::area_table_a, ZONE, ZONE_ID);
    for (const u32 inside : {1u, 0u}) {
        SCOPED_TRACE(inside);
        put_word(ZONE + 0x40, inside);
        set(n, k6::target_id, TARGET_ID);
        EXPECT_EQ(refresh(n), inside ^ 1u);
        EXPECT_EQ(get(n, k6::target_id), inside != 0 ? TARGET_ID : 999u);
    }
    set(owner, roamer::zone_id, OBJECT_ID_NONE);
    // The reselection timer: a nearer candidate replaces a kept target once it is due.
    in_view(0, OTHER_ID, 7, Vec3{0, 0, 5});
    set(n, k6::target_id, TARGET_ID);
    set(n, k6::reselect_time, 9.9f);
    EXPECT_EQ(refresh(n), 0u);
    set(n, k6::reselect_time, 10.0f);
    EXPECT_EQ(refresh(n), 1u);
    EXPECT_EQ(get(n, k6::target_id), OTHER_ID);
    EXPECT_EQ(get(n, k6::reselect_time), 0.0f);
    // No carrier for the owner: nothing at all.
    id_table_clear(ctx, entry::lod_entity_table);
    set(n, k6::target_id, 999u);
    EXPECT_EQ(refresh(n), 0u);
    EXPECT_EQ(get(n, k6::target_id), 999u);
}

TEST_F(Kind1006Test, FindersTakeTheNearestStrictlyInsideTheirLimit) {
    set(member_at(OWNER), roamer::team, 77u);
    const u32 n = make_node();
    auto unit = [&](u32 busy) { return gcall<entry::kind1006_nearest_unit>(ctx, n, busy); };
    // Limit 100: a candidate exactly 10 away is out, 9.9 is in.
    const u32 edge = in_view(0, 7001, 7, Vec3{0, 0, 10});
    EXPECT_EQ(unit(1), 0u);
    vec3_put(edge + percept::where, Vec3{0, 0, 9.9f});
    EXPECT_EQ(unit(1), edge);
    // Skipped by type: posts and fighters.
    const u32 post = in_view(1, 7005, 0x8002, Vec3{0, 0, 1});
    in_view(2, 7009, 0x8004, Vec3{0, 0, 1});
    EXPECT_EQ(unit(1), edge);
    EXPECT_EQ(gcall<entry::kind1006_nearest_post>(ctx, n, 1u), post);
    // Of two at one distance the first met wins (the stimulus list in its order).
    const u32 a = in_stimulus(3, TARGET_ID, Vec3{3, 0, 0});
    add_member(7, 7100, 0, 0, 0, false, false);
    const u32 b_obj = member_at(7);
    alive(b_obj);
    id_table_push(ctx, entry::entity_id_table, b_obj, 7100);
    in_stimulus(4, 7100, Vec3{-3, 0, 0});
    set(member_at(TARGET), member::id_word, 5000u);
    set(b_obj, member::id_word, 5000u);
    EXPECT_EQ(gcall<entry::kind1006_nearest_high_id>(ctx, n, 1u), a);
    EXPECT_EQ(gcall<entry::kind1006_nearest_low_id>(ctx, n, 1u), 0u) << "both in the high range";
    // The low-id finder takes what the high-id one leaves; the owner's own team is skipped.
    set(member_at(TARGET), member::id_word, 5u);
    EXPECT_EQ(gcall<entry::kind1006_nearest_low_id>(ctx, n, 1u), a);
    set(member_at(TARGET), roamer::team, 77u);
    set(b_obj, roamer::team, 77u);
    EXPECT_EQ(gcall<entry::kind1006_nearest_high_id>(ctx, n, 1u), 0u);
    // The busy check: a candidate engaged by someone else is passed over only when asked.
    add_member(5, 7001, 0, 0, 0, false, false);
    wr32(member_at(5) + M_FIRST + 4, 7001);
    put_word(member_at(5) + E_TARGET, OTHER_ID);
    aim_back(member_at(5), OTHER_ID, 12);
    id_table_push(ctx, entry::lod_entity_table, member_at(5), 7001);
    EXPECT_EQ(unit(1), 0u);
    EXPECT_EQ(unit(0), edge);
    // No senses: nothing.
    set(RECV, logic_receiver::sensor_set, 0u);
    EXPECT_EQ(unit(0), 0u);
}

TEST_F(Kind1006Test, AFinishedWalkPurgesOnlyWhenNoOtherIsOpen) {
    const u32 n = make_node();
    const u32 table = VIEW + view_sensor::table;
    const u32 gone = in_view(0, 7001, 7, Vec3{0, 0, 1});
    const u32 kept = in_view(1, 7002, 7, Vec3{0, 0, 2});
    auto entries = [&] {
        std::vector<u32> nodes;
        for (u32 b = 0; b < get(table, idtab::size); ++b)
            for (u32 e = rd32(get(table, idtab::buckets) + 4 * b); e != 0; e = get(e, idnode::next)) nodes.push_back(e);
        return nodes;
    };
    // The nearer one is marked deleted while another walk is open: passed over, its entry stays.
    for (const u32 e : entries())
        if (get(e, idnode::item) == gone) set(e, idnode::deleted, u8{1});
    set(table, idtab::walks, 1u);
    EXPECT_EQ(gcall<entry::kind1006_nearest_unit>(ctx, n, 0u), kept);
    EXPECT_EQ(get(table, idtab::walks), 1u);
    EXPECT_EQ(entries().size(), 2u);
    // The last walk out purges it.
    set(table, idtab::walks, 0u);
    EXPECT_EQ(gcall<entry::kind1006_nearest_unit>(ctx, n, 0u), kept);
    EXPECT_EQ(get(table, idtab::walks), 0u);
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_EQ(get(entries()[0], idnode::item), kept);
}

TEST_F(Kind1006Test, TheSelectionTriesTheFindersInTheOrderOfTheGameType) {
    // One candidate in each container, the nearest where it matters least.
    const u32 notify_post = in_notify(0, 7002, 0x8002, Vec3{0, 0, 5});
    const u32 notify_unit = in_notify(1, 7003, 7, Vec3{0, 0, 5});
    const u32 view_post = in_view(2, 7004, 0x8002, Vec3{0, 0, 5});
    const u32 view_unit = in_view(3, 7005, 0x8014, Vec3{0, 0, 5});
    auto run = [&](i32 game_type, std::vector<u32> present, u32 want, bool want_post) {
        entry::session_game_type.set(game_type);
        for (const u32 r : {notify_post, notify_unit, view_post, view_unit}) {
            const bool on = std::find(present.begin(), present.end(), r) != present.end();
            set(r, percept::source_id, on ? get(r, percept::source_id) % 10000 : get(r, percept::source_id) % 10000 + 10000);
        }
        // An absent candidate is one that is busy.
        const u32 n = make_node();
        GuestFrame frame(ctx, 4);
        wr8(frame.base(), 0);
        gcall<entry::kind1006_select_target>(ctx, n, frame.base());
        if (want == 0) {
            EXPECT_EQ(rd8(frame.base()), 0u);
            EXPECT_EQ(get(n, k6::target_id), 999u);
            return;
        }
        EXPECT_EQ(rd8(frame.base()), 1u);
        EXPECT_EQ(get(n, k6::target_id), get(want, percept::source_id));
        EXPECT_EQ((get(n, k6::target_flags) & k6::TARGET_POST) != 0, want_post);
    };
    // Busy candidates: every id above 10000 has a carrier engaged with someone else.
    for (u32 i = 0; i < 4; ++i) {
        const u32 id = 17002 + i;
        add_member(8 + i, id, 0, 0, 0, false, false);
        wr32(member_at(8 + i) + M_FIRST + 4, id);
        put_word(member_at(8 + i) + E_TARGET, 27002 + i);
        aim_back(member_at(8 + i), 27002 + i, 12 + i);
        id_table_push(ctx, entry::lod_entity_table, member_at(8 + i), id);
    }
    const struct {
        const char* what;
        i32 game_type;
        std::vector<u32> present;
        u32 want;
        bool post;
    } cases[] = {
        {"a listed post first", 1, {notify_post, notify_unit, view_post, view_unit}, notify_post, true},
        {"game type 3: a listed unit before a sighted post", 3, {notify_unit, view_post, view_unit}, notify_unit, false},
        {"other types: a sighted post before a listed unit", 1, {notify_unit, view_post, view_unit}, view_post, true},
        {"then a sighted unit", 1, {view_unit}, view_unit, false},
        {"nothing", 1, {}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        run(c.game_type, c.present, c.want, c.post);
    }
    // The special owners of game type 5 take what the in-list finder gives, posts included.
    entry::session_game_type.set(5);
    put_word(member_at(OWNER) + M_SECOND + 12, k6::SPECIAL_DEFINITION);
    wrf(member_at(OWNER) + M_FIRST + 44, 10.0f);  // alive 10 > 0.5 * 10
    wrf(member_at(OWNER) + M_FIRST + mover::HEALTH, 5.1f);
    run(5, {notify_post, view_post, view_unit}, notify_post, true);
    run(5, {view_post, view_unit}, view_unit, false);
    run(5, {view_post}, 0, false);  // the general order, which would take the post, is not tried
    // At or below the fraction the general order holds.
    wrf(member_at(OWNER) + M_FIRST + mover::HEALTH, 5.0f);
    run(5, {view_post}, view_post, true);
}

TEST_F(Kind1006Test, TakenTargetsSetTheirRanges) {
    const u32 n = make_node();
    const u32 rec = percept_rec(0, 7001, 0x8002, Vec3{0, 0, 0});
    set(n, k6::target_flags, k6::TARGET_VEHICLE | k6::TARGET_CLOSE);
    gcall<entry::kind1006_take_post_target>(ctx, n, rec);
    EXPECT_EQ(get(n, k6::target_id), 7001u);
    EXPECT_EQ(get(n, k6::range_a), 5.0f);
    EXPECT_EQ(get(n, k6::range_b), 6.0f);
    EXPECT_EQ(get(n, k6::target_flags), k6::TARGET_POST | k6::TARGET_CLOSE);
    // A vehicle without a measurable box gets the fallback pair, not the ordinary one.
    id_table_push(ctx, entry::vehicle_table, member_at(OTHER), OTHER_ID);
    const struct {
        const char* what;
        u32 id, type;
        float a, b;
        u32 flags;
    } cases[] = {{"an ordinary target", 7002, 7, 7.0f, 8.0f, k6::TARGET_CLOSE},
                 {"a walker without a shape record", OTHER_ID, 0x8014, 9.0f, 16.0f, k6::TARGET_VEHICLE | k6::TARGET_CLOSE},
                 {"a measured ground vehicle", OTHER_ID, 0x801E, 2.5f * 2.5f, 3.5f * 3.5f, k6::TARGET_VEHICLE | k6::TARGET_CLOSE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.a == 2.5f * 2.5f) {
            // A box spanning (0..2, 0..1, 0..2): a diagonal of 3.
            guest_fill(SHAPE, 0, 0x80);
            put_word(member_at(OTHER) + M_FIRST + 4, SHAPE);
            put_word(SHAPE + 16, BOX);
            const float corners[] = {0, 2, 0, 1, 0, 2};
            for (u32 i = 0; i < 6; ++i) put_float(BOX + 4 + 4 * i, corners[i]);
        }
        set(rec, percept::source_id, c.id);
        set(rec, percept::kind, c.type);
        gcall<entry::kind1006_take_target>(ctx, n, rec);
        EXPECT_EQ(get(n, k6::target_id), c.id);
        EXPECT_FLOAT_EQ(get(n, k6::range_a), c.a);
        EXPECT_FLOAT_EQ(get(n, k6::range_b), c.b);
        EXPECT_EQ(get(n, k6::target_flags), c.flags);
    }
}

TEST_F(Kind1006Test, GameTypeThreeDrawsAtMostThreeNodes) {
    entry::session_game_type.set(3);
    const u32 n = make_node();
    set(member_at(OWNER), roamer::zone_id, ZONE_ID);
    id_table_push(ctx, entry::area_table_a, ZONE, ZONE_ID);
    // The zone refuses every node: three draws, no route asked for, nothing.
    put_word(ZONE + 0x40, 0);
    auto want = after(3);
    EXPECT_EQ(choose(n), 0u);
    EXPECT_EQ(rng(), want);
    EXPECT_EQ(g_zone_asks, 3u);
    // It accepts: the node, at the first draw.
    put_word(ZONE + 0x40, 1);
    want = after(1);
    EXPECT_EQ(choose(n), 1u);
    EXPECT_EQ(rng(), want);
    expect_vec(vec3_at(POINT), Vec3{50, 0, 0});
    // Without a zone, a marker of another side within the clearance refuses the node.
    set(member_at(OWNER), roamer::zone_id, OBJECT_ID_NONE);
    add_member(6, 8001, 52, 0, 0, false, false);
    set(member_at(6), roamer::side, 1u);
    id_table_push(ctx, entry::home_marker_table, member_at(6), 8001);
    want = after(3);
    EXPECT_EQ(choose(n), 0u);
    EXPECT_EQ(rng(), want);
    // Two small nodes without a way between them: a route to the far one fails. With the first
    // two draws on it, the second failed query ends the choice before a third draw.
    set(member_at(6), roamer::side, 0u);
    graph({Vec3{0, 0, 0}, Vec3{50, 0, 0}}, 5);
    set(member_at(OWNER), roamer::zone_id, ZONE_ID);
    for (u32 seed = 1;; ++seed) {
        ASSERT_LT(seed, 1000u);
        put_word(entry::rng_main, seed * 0x9E3779B9u);
        put_word(entry::rng_main + 4, seed * 0x85EBCA6Bu);
        if ((after(1).first >> 1) % 2 == 1 && (after(2).first >> 1) % 2 == 1) break;
    }
    g_zone_asks = 0;
    want = after(2);
    EXPECT_EQ(choose(n), 0u);
    EXPECT_EQ(rng(), want);
    EXPECT_EQ(g_zone_asks, 2u);
    expect_vec(vec3_at(POINT), Vec3{50, 0, 0});  // the last node drawn
    set(member_at(OWNER), roamer::zone_id, OBJECT_ID_NONE);
    // A graph without nodes: released at the first draw, nothing divided.
    graph({});
    want = after(1);
    EXPECT_EQ(choose(n), 0u);
    EXPECT_EQ(rng(), want);
    // No owner: nothing drawn.
    set(RECV, logic_receiver::owner, 0u);
    want = rng();
    EXPECT_EQ(choose(n), 0u);
    EXPECT_EQ(rng(), want);
}

TEST_F(Kind1006Test, GameTypeFiveTakesTheOnlyQualifyingTeamMateWhateverTheDraw) {
    entry::session_game_type.set(5);
    set(member_at(OWNER), roamer::team, 2u);
    gcall<entry::session_count_limit_set>(ctx, 8u);  // draws 0..4
    // 5 qualifies; 6 is marked as no destination; 7 is not active.
    for (u32 i = 5; i < 8; ++i) {
        add_member(i, 8000 + i, (float)i, 0, 0, false, true);
        gcall<entry::object_team_set>(ctx, member_at(i) + M_SECOND, 1);
        wr8(member_at(i) + M_ACTIVE, i != 7 ? 1 : 0);
    }
    set(member_at(6), roamer::flags, roamer::NOT_A_DESTINATION);
    const u32 n = make_node();
    for (u32 draw = 0; draw < 6; ++draw) {
        ASSERT_EQ(choose(n), 1u);
        EXPECT_EQ(rdf(POINT), 5.0f);
    }
    // The owner's zone holds none of them.
    set(member_at(OWNER), roamer::zone_id, ZONE_ID);
    id_table_push(ctx, entry::area_table_a, ZONE, ZONE_ID);
    put_word(ZONE + 0x40, 0);
    EXPECT_EQ(choose(n), 0u);
    EXPECT_EQ(get(n, k6::destination_id), 999u) << "this branch keeps no destination";
}

TEST_F(Kind1006Test, OtherGameTypesNeverPickTheSameObjectiveTwiceInARow) {
    entry::session_game_type.set(1);
    set(member_at(OWNER), roamer::team, 2u);
    // 5: preferred (another team code); 6: the owner's own home, usable only.
    add_member(5, 9005, 5, 0, 0, false, false);
    add_member(6, 9006, 6, 0, 0, false, false);
    for (u32 i = 5; i < 7; ++i) gcall<entry::object_team_set>(ctx, member_at(i) + M_SECOND, 1);
    set(member_at(5), roamer::team, 3u);
    set(member_at(6), roamer::team, 2u);
    set(member_at(6), roamer::home_team, 2u);
    wr8(member_at(6) + M_ACTIVE, 1);
    for (u32 i = 5; i < 7; ++i) id_table_push(ctx, entry::objective_table, member_at(i), 9000 + i);
    const u32 n = make_node();
    EXPECT_EQ(choose(n), 1u);
    EXPECT_EQ(get(n, k6::destination_id), 9005u);
    expect_vec(vec3_at(POINT), Vec3{5, 0, 0});
    // The preferred one was the last: excluded; the usable set without it gives the home.
    EXPECT_EQ(choose(n), 1u);
    EXPECT_EQ(get(n, k6::destination_id), 9006u);
    // Nothing left once the home is the last and 5 is neither preferred nor usable.
    gcall<entry::object_team_set>(ctx, member_at(5) + M_SECOND, 2);
    EXPECT_EQ(choose(n), 0u);
    EXPECT_EQ(get(n, k6::destination_id), 9006u);
    expect_vec(vec3_at(POINT), Vec3{-1, -1, -1});
}

TEST_F(Kind1006Test, VehicleRangesGrowWithTheBoxOrFallBackToTheFixedPair) {
    const u32 node = make_node();
    // A vehicle whose box spans (0..2, 0..1, 0..2): a diagonal of 3.
    const u32 vehicle = member_at(6);
    add_member(6, VEHICLE_ID, 0, 0, 0, false, false);
    put_word(vehicle + M_FIRST + 4, SHAPE);
    guest_fill(SHAPE, 0, 0x80);
    const float corners[] = {0, 2, 0, 1, 0, 2};
    for (u32 i = 0; i < 6; ++i) put_float(BOX + 4 + 4 * i, corners[i]);
    id_table_push(ctx, entry::vehicle_table, vehicle, VEHICLE_ID);
    const struct {
        const char* what;
        u32 id, shape_box;
        bool shape;
        float a, b;
    } cases[] = {{"a measured vehicle: 0.5 * 3 plus each offset, squared", VEHICLE_ID, BOX, true, 2.5f * 2.5f, 3.5f * 3.5f},
                 {"no vehicle of that id", 7200, BOX, true, 9.0f, 16.0f},
                 {"a vehicle without a shape record", VEHICLE_ID, BOX, false, 9.0f, 16.0f},
                 {"a shape record without a box", VEHICLE_ID, 0, true, 9.0f, 16.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put_word(vehicle + M_FIRST + 4, c.shape ? SHAPE : 0u);
        put_word(SHAPE + 16, c.shape_box);
        set(node, k6::range_a, -1.0f);
        set(node, k6::range_b, -1.0f);
        gcall<entry::kind1006_vehicle_ranges>(ctx, node, c.id);
        EXPECT_FLOAT_EQ(get(node, k6::range_a), c.a);
        EXPECT_FLOAT_EQ(get(node, k6::range_b), c.b);
    }
}

}  // namespace
}  // namespace logic_kind1006_unit_test

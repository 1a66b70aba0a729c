// The control helpers of the steerable entities, on a small world: an entity of a test class whose
// methods the test answers, candidate objects of another test class in the table of active
// objects, one view looking along +x, and walls of the real static world mesh across that axis
// (so every line-of-sight test runs the real world cast).
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include "game/animation/skeletal/entries.h"
#include "game/console/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/engine/entries.h"
#include "game/netlayer/channels/channels.h"
#include "game/netlayer/channels/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/peers/entries.h"
#include "game/objects/entries.h"
#include "game/objects/placed.h"
#include "game/render/entries.h"
#include "game/render/render_context.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/carryable/entries.h"
#include "game/session/snapshot/entries.h"
#include "game/simulation/entries.h"
#include "game/text/entries.h"
#include "tests/flow/registry_file.h"
#include "tests/simulation/plane_world.h"
#include "game/players/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/ui/objects/ui_probe.h"
#include "game/ui/entries.h"
#include "game/ui/core/entries.h"
#include "tests/support/assumed_c_image_data.h"

namespace entities_control_helpers_unit_test {
namespace {

using namespace controllable;

// Base of the guest memory block these tests lay their data in. SetUp clears 0x20000 bytes from
// here, so an address derived from S has to stay below S + 0x20000 to start at zero in the next
// test.
constexpr u32 S = 0x09300000u;
// The entity's class: its bases at fixed offsets behind one primary table.
constexpr u32 SELF = S + 0x1000, SELF_VT = S + 0x100, SELF_ID_AT = 0x300;
// The candidates' class: primary table, the model base (with its own table) and the id base.
constexpr u32 OBJ_VT = S + 0x200, OBJ_MODEL_VT = S + 0x280, OBJ_MODEL_AT = 0x10, OBJ_ID_AT = 0x130, OBJ_POINT = 0x150;
// Candidate i lives at OBJS + 0x200 * i. The cleared block ends 0x10000 bytes after OBJS, which
// leaves room for 128 slots; the largest scene here uses 17.
constexpr u32 OBJS = S + 0x10000, OBJ_STRIDE = 0x200;
constexpr u32 PLAYER = S + 0x2000, PLAYER_VT = S + 0x380;
// LOOK_M is the answer of two methods, the entity's look matrix and the candidates' model
// rotation, so a test that writes it changes both. The look-rate test puts a single axis there,
// the visibility test an identity.
constexpr u32 LOOK_M = S + 0x3000, MAPPING = S + 0x3100, MAPPING_VT = S + 0x3200, PART72 = S + 0x3300;
// Code addresses this test hands out for the two test classes' methods.
constexpr u32 FN = S + 0x4000;
// An enumerator's position decides its address, so a method can be added anywhere as long as
// tables and doubles both go through fn().
enum Fn : u32 {
    F_TARGET_ID, F_SET_TARGET, F_MEASURE, F_WD, F_WA, F_LINK, F_AIM, F_LOOK, F_CONTROLLER, F_MAY, F_MODEL_POS,
    F_MODEL_ROT, F_BUILD, F_BLOCK_TAKES, F_BLOCK_TEST
};
// Addresses stand 0x10 apart, so no two methods share one: F_AIM is number 6 and gets FN + 0x60,
// and the last, F_BLOCK_TEST, gets FN + 0xE0.
constexpr u32 fn(Fn f) { return FN + 0x10 * f; }
constexpr u32 SELF_ID = 4000;
constexpr u32 SOLDIER_PART72_AT = 72;  // a soldier's record whose word +8 asks for the centre ray
// The id that stands for no target. A selection that finds nothing hands it to the setter, so no
// object in these tests may carry 999 as its id.
constexpr u32 NO_ID = 999;

// Keyed by guest address. An object has a second copy of its point in guest memory at OBJ_POINT,
// which the model position method returns. A test that moves an object has to change the copy its
// function reads: scoring and aiming read this map, the view window reads guest memory.
std::map<u32, Vec3> g_point;    // aim point of every object (the entity's too)
std::map<u32, bool> g_refuses;  // candidates the entity may not target
// The setter double writes g_target and the target id double reads it, so a selection made in one
// call is the held target in the next.
u32 g_target = NO_ID, g_controller = 0;
std::vector<u32> g_set;         // ids handed to the target setter
float g_wd = 1.0f, g_wa = 1.0f;
u32 g_link_allowed = 0;
int g_builds = 0;
std::vector<std::string> g_log;
// Receives the candidate's guest address. It lets a test change a table while the function under
// test is in the middle of walking it.
std::function<void(u32)> g_on_may;  // runs inside the candidate test

// The count test keeps a lookup from inserting an entry. An object without a point is taken to be
// at the origin.
Vec3 point_of(u32 obj) { return g_point.count(obj) ? g_point[obj] : Vec3{0, 0, 0}; }

class ControlHelpers : public GuestFixture {
protected:
    // The heap has to be in place before the tables and the wall mesh are built, because the mesh
    // takes its memory from the guest's operator new. Tests then change only what differs from
    // this scene.
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        // These are namespace globals and outlive a test, so whatever one test left in them would
        // leak into the next without this reset.
        g_point.clear(), g_refuses.clear(), g_set.clear(), g_log.clear();
        g_target = NO_ID, g_controller = 0, g_wd = 1.0f, g_wa = 1.0f, g_link_allowed = 0, g_builds = 0;
        g_on_may = nullptr;
        guest_fill(S, 0, 0x20000);
        // The image's constants this file reads (unknown values: the test's stand-ins).
        entry::target_cos_high.set(1.0f);
        // Each high and low pair spans the full range of a cosine, 1 to -1.
        entry::target_cos_low.set(-1.0f);
        entry::aim_cos_high.set(1.0f);
        entry::aim_cos_low.set(-1.0f);
        // Low enough that any score these scenes produce passes. The soft target test later raises
        // it to 100, above the best possible score, to show that nothing is then chosen.
        entry::soft_score_floor.set(-1000.0f);
        // Added to the distance of the target to give the length of the centre ray: a target at
        // sqrt(500), about 22.36, gives a reach of about 23.36.
        entry::soft_ray_extra.set(1.0f);
        // The angle the view window uses for a target exactly at the view position, where no
        // direction exists. The next constant is the base from which the angle of a target behind
        // the view is subtracted.
        entry::view_window_flat_angle.set(0.75f);
        entry::view_window_behind_base.set(3.0f);
        entry::look_factor_default.set(1.0f);
        entry::look_screen_scale.set(0.5f);
        put_words(entry::vec3_zero, {0, 0, 0});
        // The world cast's constants, with the values their roles call for.
        const std::pair<const GuestVar<float>*, float> cast_consts[] = {
            {&entry::ray_margin, 0.0f},          {&entry::tri_centroid_scale, 1.0f / 3.0f},
            {&entry::tri_parallel_hi, 1e-6f},    {&entry::tri_parallel_lo, -1e-6f},
            {&entry::tri_miss_value, -1.0f},     {&entry::tri_bound, 1.0f},
            {&entry::box_candidate_start, -1.0f}, {&entry::box_dir_low, 0.0f},
            {&entry::box_numerator, 1.0f},       {&entry::box_dir_high, 0.0f},
            {&entry::boxtree_up_y, 1.0f},        {&entry::boxtree_ray_scale, 1.0f / 127.0f},
            {&entry::boxtree_up_scale, 1.0f / 127.0f}, {&entry::boxtest_start, -1.0f},
            {&entry::boxtest_dir_low, 0.0f},     {&entry::boxtest_numerator, 1.0f},
            {&entry::boxtest_dir_high, 0.0f},    {&entry::obb_contains_identity_w, 1.0f},
            {&entry::obb_contains_half, 0.5f},   {&entry::quat_unit, 1.0f},
            {&entry::quat_half, 0.5f},
        };
        for (const auto& [var, v] : cast_consts) var->set(v);

        assumed_c_image_data_stand_in();
        // Tables: the active objects, the starfighters, the type-0x8018 objects, the global ids.
        gcall<entry::world_object_statics_ctor>(ctx);
        id_table_init(ctx, entry::flyer_table, 3);
        gcall<entry::carryable_statics_ctor>(ctx);  // the type-0x8018 objects' table
        gcall<entry::controller_file_statics_ctor>(ctx);  // the controllers' file: their table and the status table
        gcall<entry::controllable_static_init_ctor>(ctx);  // table O
        gcall<entry::sim_object_file_statics_ctor>(ctx);   // the simulation objects' list

        // One view at the origin looking along +x: its first axis is +z, the second +y.
        entry::view_count.set(1);
        entry::view_index.set(0);
        // The index and the record pointer describe the same view and have to be set together; the
        // view selection test checks both after a switch.
        entry::view_current.set(render_ctx_record(0));
        const u32 v = render_ctx_record(0);
        // The third row is the look direction, +x. A world point (10, 2, 8) therefore lies 8 along
        // the first axis, 2 along the second and 10 in front of the view.
        const float rows[9] = {0, 0, 1, 0, 1, 0, 1, 0, 0};
        for (u32 i = 0; i < 9; ++i) put_float(v + rctx::ROTATION + 4 * i, rows[i]);
        set(v, rctx::cot_h, 1.0f), set(v, rctx::aspect, 1.0f), set(v, rctx::rect_w, 1.0f), set(v, rctx::rect_h, 1.0f);
        // Builds an empty world mesh, so a sight line in a test without walls meets nothing. A
        // test that wants walls calls this again with its own list.
        walls({});

        // The entity.
        put_word(SELF_VT - 12, 0x200);
        // The words in front of a class's table hold the offsets from the object to its bases. The
        // one at -16 leads to the id base, which is how the entity's own id and type are found.
        put_word(SELF_VT - 16, SELF_ID_AT);
        put_word(SELF, SELF_VT);
        // An id base is three words: its table, the id, and the type at +8. The table address
        // points into cleared memory, since no method is called through it in these scenes.
        put_words(SELF + SELF_ID_AT, {S + 0x20, SELF_ID, 0x8005});
        const std::pair<VOff, Fn> self_slots[] = {
            {vslot::target_id, F_TARGET_ID}, {vslot::set_target, F_SET_TARGET}, {vslot::measure_point, F_MEASURE},
            {vslot::distance_weight, F_WD},  {vslot::angle_weight, F_WA},        {vslot::cone_link_allowed, F_LINK},
            {vslot::aim_point, F_AIM},       {vslot::look_matrix, F_LOOK},       {vslot::controller_id, F_CONTROLLER},
        };
        for (auto [slot, f] : self_slots) put_word(SELF_VT + slot.bytes, fn(f));
        // The one slot filled with the real function instead of a double, so the soft target tests
        // run the real score and their choices follow from the k constants they set.
        put_word(SELF_VT + vslot::soft_score.bytes, guest_entry_address(entry::soft_target_score));
        set(SELF, target_range, 100.0f), set(SELF, target_angle_max, 1.0f), set(SELF, target_inner_angle, 0.1f);
        set(SELF, hold_after_fresh, 2.0f), set(SELF, hold_after_cycle, 3.0f), set(SELF, cone_link_id, NO_ID);
        // Its aim frame: identity at the origin, so the aim axis is +z.
        for (u32 i = 0; i < 9; ++i) put_float(SELF + aim_rotation + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        g_point[SELF] = Vec3{0, 0, 0};

        // The candidates' class.
        put_word(OBJ_VT - 12, OBJ_MODEL_AT);
        put_word(OBJ_VT - 16, OBJ_ID_AT);
        put_word(OBJ_VT + vslot::may_target.bytes, fn(F_MAY));
        put_word(OBJ_VT + vslot::aim_point.bytes, fn(F_AIM));
        // Position and rotation sit in the model base's own table, so their doubles receive the
        // address of that base, 0x10 past the object. The position double goes back by that much
        // and then on to OBJ_POINT.
        put_word(OBJ_MODEL_VT + mobj::vslot::position.bytes, fn(F_MODEL_POS));
        put_word(OBJ_MODEL_VT + mobj::vslot::rotation.bytes, fn(F_MODEL_ROT));

        // The doubles follow the guest's calling convention: a0 is the object, a1 and a2 the
        // arguments, v0 an integer or address result, and f0 a float result.
        register_double(fn(F_TARGET_ID), [](CpuContext& c, u32) { c.v0() = g_target; });
        register_double(fn(F_SET_TARGET), [](CpuContext& c, u32) { g_target = c.a1(), g_set.push_back(c.a1()); });
        // The point asked for here is that of the object in a1, written to a2. The aim point
        // method further down answers for the object it is called on and writes to a1.
        register_double(fn(F_MEASURE), [](CpuContext& c, u32) { vec3_put(c.a2(), point_of(c.a1())); });
        register_double(fn(F_WD), [](CpuContext& c, u32) { c.setf(0, g_wd); });
        register_double(fn(F_WA), [](CpuContext& c, u32) { c.setf(0, g_wa); });
        register_double(fn(F_LINK), [](CpuContext& c, u32) { c.v0() = g_link_allowed; });
        register_double(fn(F_AIM), [](CpuContext& c, u32) { vec3_put(c.a1(), point_of(c.a0())); });
        register_double(fn(F_LOOK), [](CpuContext& c, u32) { c.v0() = LOOK_M; });
        register_double(fn(F_CONTROLLER), [](CpuContext& c, u32) { c.v0() = g_controller; });
        register_double(fn(F_MAY), [](CpuContext& c, u32) {
            // The hook runs before the answer is given, so whatever it does to the table is
            // already done when the scan goes on from this candidate.
            if (g_on_may) g_on_may(c.a0());
            c.v0() = g_refuses[c.a0()] ? 0u : 1u;
        });
        // The model base's position: the object's point, kept beside it.
        register_double(fn(F_MODEL_POS), [](CpuContext& c, u32) { c.v0() = c.a0() - OBJ_MODEL_AT + OBJ_POINT; });
        register_double(fn(F_MODEL_ROT), [](CpuContext& c, u32) { c.v0() = LOOK_M; });
        register_double(fn(F_BUILD), [](CpuContext& c, u32) { ++g_builds; });
    }

    void walls(std::vector<plane_world::Wall> ws) {
        // The allocator passed in is the guest's operator new, so the mesh lives in guest memory,
        // where the real cast can follow its pointers.
        plane_world::build(entry::sim_world_mesh, ws, [&](u32 n) { return gcall<entry::cxx_operator_new>(ctx, n); });
    }

    // Candidate i at point p with the given id and type, in the table of active objects.
    u32 object(u32 i, u32 id, Vec3 p, u32 type = 0x8005, bool active = true) {
        const u32 o = OBJS + OBJ_STRIDE * i;
        // Clears the slot, so an index can be used again within a test. Take the old object out of
        // its tables first, as the range test does with id_table_clear, or a table would still
        // refer to the rewritten slot.
        guest_fill(o, 0, OBJ_STRIDE);
        put_word(o, OBJ_VT);
        put_word(o + OBJ_MODEL_AT, OBJ_MODEL_VT);
        set(o + OBJ_MODEL_AT, mobj::attach_id, NO_ID);
        put_words(o + OBJ_ID_AT, {S + 0x20, id, type});
        vec3_put(o + OBJ_POINT, p);
        g_point[o] = p;
        // An inactive object is left out of this table, so a selection cannot choose it. The tests
        // use that for objects that matter only through another table, such as the linked
        // starfighter.
        if (active) id_table_insert(ctx, entry::active_object_table, o, ID_BASE);
        return o;
    }
    void select(bool cycle) { gcall<entry::target_select>(ctx, SELF, cycle ? 1u : 0u); }
    u32 visible(u32 o) { return gcall<entry::target_visible>(ctx, SELF, o); }
    // Appends to the entity's doubly linked history the way the real list is laid out: next at +0,
    // previous at +4, id at +8. The head is the oldest entry, which is the end that gets trimmed.
    u32 history_node(u32 id) {
        const u32 n = gcall<entry::cxx_operator_new>(ctx, 12u);
        // The old tail becomes the new node's previous link. In an empty list the tail is 0, so
        // the first node correctly gets no previous one.
        put_words(n, {0, get(SELF, target_history_tail), id});
        if (const u32 tail = get(SELF, target_history_tail))
            put_word(tail, n);
        else
            set(SELF, target_history_head, n);
        set(SELF, target_history_tail, n);
        return n;
    }
    // Walks only the next links, so it does not notice a wrong previous link; the cycling test
    // checks that of the new head separately.
    std::vector<u32> history_ids() {
        std::vector<u32> ids;
        for (u32 n = get(SELF, target_history_head); n != 0; n = rd32(n)) ids.push_back(rd32(n + 8));
        return ids;
    }
};

// ---- Views and input ------------------------------------------------------------------------------
TEST_F(ControlHelpers, ViewSelectionChangesTheViewOnlyForAnotherValidViewOfTheControllingPlayer) {
    // The player's id base is found through the word at -12, unlike the entity's, which uses -16.
    put_word(PLAYER_VT - 12, 0x40);
    put_word(PLAYER, PLAYER_VT);
    put_words(PLAYER + 0x40, {S + 0x20, 77, 0});
    // The controller's id is looked up in the global table, so id 77 finds this player and 78 in
    // the missing-controller case finds nobody.
    id_table_insert(ctx, entry::global_id_table, PLAYER, Flavour::shared);
    struct Case {
        const char* what;
        i32 players;
        u8 hold;
        u32 controller;
        u32 view_index;
        u32 views;
        bool switches;
    } cases[] = {
        {"one local player", 1, 0, 77, 1, 2, false},
        {"input held", 2, 1, 77, 1, 2, false},
        {"controller missing", 2, 0, 78, 1, 2, false},
        {"index past the view count", 2, 0, 77, 2, 2, false},
        {"index negative (unsigned compare)", 2, 0, 77, 0xFFFFFFFFu, 2, false},
        {"index is the current one", 2, 0, 77, 0, 2, false},
        {"another view", 2, 0, 77, 1, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        entry::local_player_count.set(c.players);
        entry::draw_override.set(c.hold);
        entry::view_count.set(c.views);
        entry::view_index.set(0);
        entry::view_current.set(render_ctx_record(0));
        // Marker values that a switch would never write here: it stores 1 and 1 << 1 = 2. If both
        // markers are still there afterwards, the function left without touching the view state.
        entry::view_dirty.set(0x55);
        entry::view_select_bit.set(0x66);
        g_controller = c.controller;
        // The player's word at +92 names the view it wants. It is compared with the view count as
        // unsigned, so 2 of 2 and 0xFFFFFFFF are both rejected.
        put_word(PLAYER + 92, c.view_index);
        gcall<entry::control_view_select>(ctx, SELF);
        if (c.switches) {
            EXPECT_EQ(entry::view_select_bit.get(), 1u << c.view_index);
            EXPECT_EQ(entry::view_dirty.get(), 1u);
            EXPECT_EQ(entry::view_index.get(), c.view_index);
            EXPECT_EQ(entry::view_current.get(), render_ctx_record(c.view_index));
        } else {
            EXPECT_EQ(entry::view_select_bit.get(), 0x66u);
            EXPECT_EQ(entry::view_dirty.get(), 0x55u);
            EXPECT_EQ(entry::view_index.get(), 0u);
            EXPECT_EQ(entry::view_current.get(), render_ctx_record(0));
        }
    }
    entry::draw_override.set(0);
}

TEST_F(ControlHelpers, InputIsHeldByConsoleFrontEndOrHoldByteAndSampledOtherwise) {
    // A mapping whose layouts are not built yet: sampling asks it to build them, holding does not.
    put_word(MAPPING, MAPPING_VT);
    // The number of build calls tells whether input was sampled. The doubled method only counts
    // and builds no layouts, so each sampling poll asks again and every case can start from 0.
    put_word(MAPPING_VT + 8, fn(F_BUILD));
    // A page with an id in the real table; a case with a screen focuses it, the others focus nothing.
    constexpr u32 PAGE_KEY = 0x51u;
    ui_probe::focused_page(ctx, PAGE_KEY, 1u);
    // A client in play whose host link has heard nothing for 6 s (the clock in ms) is stalled.
    const u32 link = S + 0x3400, channel = S + 0x3500;
    guest_fill(link, 0, netlink::record_size);
    set(link, netlink::channel, channel);
    set(channel, netchan::last_receive, 1000u);
    entry::net_link_records_word.set(link);
    entry::net_session_networked.set(1);
    entry::net_host_handler.set(0);
    // The link was last heard at 1000, so it stays silent for 6000 ms through all the cases. Only
    // the case with flow state 3 is held by it; the last case has the same silent link in state 0
    // and is sampled.
    entry::unit_count.set(7000);
    struct Case {
        const char* what;
        u8 console, hold;
        u32 screen;
        i32 flow_state;
        bool sampled;
    } cases[] = {
        {"console open", 1, 0, 0, 0, false},
        {"stalled link", 0, 0, 0, 3, false},
        {"front-end screen word", 0, 0, 1, 0, false},
        {"hold byte", 0, 1, 0, 0, false},
        {"nothing holds it", 0, 0, 0, 0, true},
    };
    set(SELF, input_mapping, 0u);
    // Runs before any hold is set up in the cases, so the missing mapping alone is what ends the
    // poll here.
    gcall<entry::control_input_poll>(ctx, SELF);  // no mapping: nothing to do
    EXPECT_EQ(g_builds, 0);
    set(SELF, input_mapping, MAPPING);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_builds = 0;
        entry::console_open_flag.set(c.console);
        entry::draw_override.set(c.hold);
        // Key 0 takes the focus away again, so the screen of one case does not hold the input in
        // the next.
        gcall<entry::ui_entry_screen_set>(ctx, c.screen != 0 ? PAGE_KEY : 0u);
        entry::flow_state.set(c.flow_state);
        gcall<entry::control_input_poll>(ctx, SELF);
        EXPECT_EQ(g_builds, c.sampled ? 1 : 0);
    }
    entry::draw_override.set(0);
    // The profile flag, 0 without a mapping.
    wr8(MAPPING + 108, 1);
    EXPECT_EQ(gcall<entry::input_mapping_flag>(ctx, SELF), 1u);
    set(SELF, input_mapping, 0u);
    EXPECT_EQ(gcall<entry::input_mapping_flag>(ctx, SELF), 0u);
}

// The first two tunables come from one of three property pairs, picked by the session value, and
// are multiplied by both mode scales. The other five do not depend on the session value.
TEST_F(ControlHelpers, ControlTunablesTakeTheHashPairOfTheSessionValue) {
    constexpr u32 TYPE = 0x5A5A0042u, FULL = 0x10, EMPTY = 0x11;
    flow_registry::RegistryFile f;
    f.start(1).type(TYPE, 2);
    f.entry(FULL, 8)
        .float_prop(0x04AA64E6u, 1.0f).float_prop(0xFBE9FED4u, 2.0f)
        .float_prop(0x93C514CBu, 3.0f).float_prop(0xB985EB39u, 4.0f)
        .float_prop(0x04ABC1CFu, 5.0f).float_prop(0xFBEB5BBDu, 6.0f)
        .float_prop(0x31164579u, 7.0f).float_prop(0x6A4D7CB3u, 8.0f);
    f.entry(EMPTY, 1).float_prop(0x1234u, 1.0f);
    flow_registry::load(ctx, f);
    // Together the scales multiply by 0.5 * 3 = 1.5. The products are exact in binary, which is
    // why the test can compare with EXPECT_EQ.
    entry::control_mode_scale_a.set(0.5f);
    entry::control_mode_scale_b.set(3.0f);
    // Two different defaults, so a result shows which one filled a missing property: -1 belongs to
    // the third tunable, -2 to the later ones that the full entry lacks.
    entry::control_tunable_default_a.set(-1.0f);
    entry::control_tunable_default_b.set(-2.0f);
    // Networked without a host handler makes this machine a client, so the session value is taken
    // from the remote word that the cases set.
    entry::net_session_networked.set(1);
    entry::net_host_handler.set(0);
    // Session 0 takes the pair 1 and 2, giving 1.5 and 3; session 1 takes 3 and 4, giving 4.5 and
    // 6; session 2 takes 5 and 6, giving 7.5 and 9. Session 7 gives the same as 2, so larger
    // values share the last pair.
    const struct {
        u32 session;
        float a, b;
    } cases[] = {{0, 1.5f, 3.0f}, {1, 4.5f, 6.0f}, {2, 7.5f, 9.0f}, {7, 7.5f, 9.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.session);
        entry::session_value_remote.set(c.session);
        gcall<entry::control_tunables_load>(ctx, SELF, flow_registry::find(ctx, TYPE, FULL));
        EXPECT_EQ(rdf(SELF + control_tunables), c.a);
        EXPECT_EQ(rdf(SELF + control_tunables + 4), c.b);
        const float rest[5] = {7.0f, -2.0f, 8.0f, -2.0f, -2.0f};
        for (u32 i = 0; i < 5; ++i) EXPECT_EQ(rdf(SELF + control_tunables + 8 + 4 * i), rest[i]) << i;
    }
    gcall<entry::control_tunables_load>(ctx, SELF, flow_registry::find(ctx, TYPE, EMPTY));
    // A missing pair counts as 0 and stays 0 after scaling, unlike the third tunable, which falls
    // back to its default.
    EXPECT_EQ(rdf(SELF + control_tunables), 0.0f);
    EXPECT_EQ(rdf(SELF + control_tunables + 4), 0.0f);
    EXPECT_EQ(rdf(SELF + control_tunables + 8), -1.0f);
}

// ---- Target selection -----------------------------------------------------------------------------
TEST_F(ControlHelpers, ScoreComparatorOrdersLargerScoresFirst) {
    // The result is a sort order: 0xFFFFFFFF is -1 as an unsigned word and puts the first score
    // ahead, so an ascending sort ends up with the best score at the front.
    const u32 a = S + 0x5000, b = S + 0x5010;
    const struct {
        float x, y;
        u32 want;
    } cases[] = {{2.0f, 1.0f, 0xFFFFFFFFu}, {1.0f, 1.0f, 0u}, {1.0f, 2.0f, 1u}};
    for (const auto& c : cases) {
        put_float(a, c.x);
        put_float(b, c.y);
        EXPECT_EQ(gcall<entry::target_score_compare>(ctx, a, b), c.want) << c.x << " vs " << c.y;
    }
}

TEST_F(ControlHelpers, OnlyTheFirstSixteenObjectsInTableOrderAreScored) {
    for (u32 i = 0; i < 17; ++i) object(i, 100 + i, Vec3{50.0f, 0.0f, 0.0f});
    // The object the scan meets last is the nearest, so it would win if it were scored.
    std::vector<u32> order;
    // The order is read from the table's own walk, because the order of insertion need not be the
    // order in which a scan meets the objects.
    IdIter it{entry::active_object_table, 0, 0};
    for (id_table_iter_step(it, true, ID_BASE); it.node != 0; id_table_iter_step(it, true, ID_BASE))
        order.push_back(get(it.node, idnode::item));
    ASSERT_EQ(order.size(), 17u);
    // At distance 5 this object would beat the one at 20 and the rest at 50. That the object at 20
    // wins shows that the seventeenth was never scored.
    g_point[order[16]] = Vec3{5.0f, 0.0f, 0.0f};
    g_point[order[3]] = Vec3{20.0f, 0.0f, 0.0f};
    select(false);
    ASSERT_EQ(g_set.size(), 1u);
    EXPECT_EQ(g_set[0], id_of(order[3]));
    // This is hold_after_fresh; a cycling selection would have stored hold_after_cycle, 3.
    EXPECT_EQ(get(SELF, target_hold), 2.0f);
    // The table counts the walks in progress. Back at 0, both the test's own walk and the scan
    // have released it, although the scan stopped scoring after 16 objects.
    EXPECT_EQ(get(entry::active_object_table, idtab::walks), 0u);
}

TEST_F(ControlHelpers, SelectionRangeConeAndModeFlags) {
    struct Case {
        const char* what;
        u32 self_type;
        Vec3 p;
        bool chosen;
    } cases[] = {
        {"exactly at the maximum distance", 0x8005, Vec3{100.0f, 0.0f, 0.0f}, true},
        {"just past it", 0x8005, Vec3{100.01f, 0.0f, 0.0f}, false},
        {"behind the view", 0x8005, Vec3{-10.0f, 0.0f, 0.0f}, false},
        {"behind the view of a starfighter", 0x8004, Vec3{-10.0f, 0.0f, 0.0f}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        id_table_clear(ctx, entry::active_object_table);
        put_word(SELF + SELF_ID_AT + 8, c.self_type);
        object(0, 321, c.p);
        g_set.clear();
        select(false);
        // The setter is called once even if no candidate passes, with NO_ID, so a selection also
        // clears an old target.
        ASSERT_EQ(g_set.size(), 1u);
        EXPECT_EQ(g_set[0], c.chosen ? 321u : NO_ID);
    }
    // A starfighter link that is present lifts the cone too, when the class allows it.
    put_word(SELF + SELF_ID_AT + 8, 0x8005);
    // Object 321 is still at (-10, 0, 0) from the last case, behind the view. The starfighter is
    // only in its own table, so it can lift the cone but cannot be chosen.
    const u32 flyer = object(1, 555, Vec3{0, 0, 0}, 0x8004, false);
    id_table_insert(ctx, entry::flyer_table, flyer, ID_BASE);
    set(SELF, cone_link_id, 555u);
    // Having the link present is not enough: the entity's class has to answer yes as well, or the
    // cone stays in force and 321 is refused.
    for (const u32 allowed : {0u, 1u}) {
        g_link_allowed = allowed;
        g_set.clear();
        select(false);
        EXPECT_EQ(g_set.at(0), allowed ? 321u : NO_ID) << allowed;
    }
}

TEST_F(ControlHelpers, HiddenCandidatesArePassedOverUnlessTheModeFlagsSaySo) {
    walls({{30.0f, 1}});
    object(0, 201, Vec3{40.0f, 0.0f, 0.0f});  // nearer the axis and nearer: the best, behind the wall
    // In front of the wall and off the axis by atan(8 / 20), about 0.38, which is within the
    // widest angle of 1.0. It is the fallback when the best candidate cannot be seen.
    object(1, 202, Vec3{20.0f, 0.0f, 8.0f});
    select(false);
    EXPECT_EQ(g_set.at(0), 202u);
    // With this bit set, the selection takes the best score even though the wall hides it. An
    // empty table still gives NO_ID, as the last selection shows.
    entry::mode_flags.set(0x4);
    g_set.clear();
    select(false);
    EXPECT_EQ(g_set.at(0), 201u);
    id_table_clear(ctx, entry::active_object_table);
    g_set.clear();
    select(false);
    EXPECT_EQ(g_set.at(0), NO_ID);
    entry::mode_flags.set(0);
}

TEST_F(ControlHelpers, CyclingPrefersObjectsOutsideTheHistoryAndTrimsItsHead) {
    object(0, 301, Vec3{10.0f, 0.0f, 0.0f});  // the best, but chosen before
    object(1, 302, Vec3{60.0f, 0.0f, 0.0f});
    object(2, 303, Vec3{90.0f, 0.0f, 0.0f});
    // 301 is appended first and so becomes the head. The other ids belong to no object and only
    // make the list long enough to be trimmed.
    for (const u32 id : {301u, 777u, 778u, 779u}) history_node(id);
    select(true);
    // Of the two objects outside the history, 302 at 60 beats 303 at 90. Object 301 at 10 would
    // win without the history.
    EXPECT_EQ(g_set.at(0), 302u);
    EXPECT_EQ(get(SELF, target_hold), 3.0f);
    // One cycling call takes two nodes off the head, 301 and 777. The new head must have its
    // previous link cleared, or it would still point at a removed node.
    EXPECT_EQ(history_ids(), (std::vector<u32>{778u, 779u}));
    EXPECT_EQ(rd32(get(SELF, target_history_head) + 4), 0u);
}

// The first tick goes from 1.0 to 0.5 and selects nothing. The second reaches 0 and selects
// afresh, which chooses 401 again, empties the history and restarts the timer at 2.
TEST_F(ControlHelpers, HoldTimerRunsDownWhileATargetIsHeldThenSelectsAfresh) {
    object(0, 401, Vec3{10.0f, 0.0f, 0.0f});
    entry::game_delta.set(0.5f);
    set(SELF, target_hold, 1.0f);
    g_target = 401;
    gcall<entry::target_hold_tick>(ctx, SELF);
    EXPECT_EQ(get(SELF, target_hold), 0.5f);
    EXPECT_TRUE(g_set.empty());
    history_node(555u);
    gcall<entry::target_hold_tick>(ctx, SELF);
    EXPECT_TRUE(history_ids().empty());  // a fresh selection empties the history
    EXPECT_EQ(g_set, std::vector<u32>{401u});
    EXPECT_EQ(get(SELF, target_hold), 2.0f);  // restarted by the fresh selection
    // The target gone: the timer drops to 0 at once.
    g_target = NO_ID, g_set.clear();
    set(SELF, target_hold, 5.0f);
    // Counting down by 0.5 would leave 4.5 and select nothing, so the setter call proves that a
    // lost target cuts the hold short.
    gcall<entry::target_hold_tick>(ctx, SELF);
    EXPECT_EQ(g_set, std::vector<u32>{401u});
}

TEST_F(ControlHelpers, VisibilityAcrossTheWorldAndSmallStaticObjects) {
    walls({{10.0f, 1}});
    const u32 near = object(0, 501, Vec3{5.0f, 0.0f, 0.0f});
    const u32 far_entity = object(1, 502, Vec3{20.0f, 0.0f, 0.0f});
    EXPECT_EQ(visible(near), 1u);
    EXPECT_EQ(visible(far_entity), 0u);
    // A small static object just behind the wall: its box decides. With a definition the model's
    // own box; without one, the instance record's local box moved to the model's position.
    const u32 prop = object(2, 503, Vec3{10.5f, 0.0f, 0.0f}, 0x7000);
    // The model component is embedded in the object's model base, so its address is a sum of
    // offsets and no pointer is followed.
    const u32 comp = prop + OBJ_MODEL_AT + mobj::model;
    const u32 box_at_model = comp + mcomp::box;
    set(comp, mcomp::def, 1u);
    // The wall stands at x = 10. This box starts at 9.5 and sticks out in front of it, so the
    // sight line meets the box first; the next box starts at 10.1 and stays hidden.
    box_put(box_at_model, MinMaxBox{{9.5f, -1.0f, -1.0f}, {11.5f, 1.0f, 1.0f}});
    EXPECT_EQ(visible(prop), 1u);
    box_put(box_at_model, MinMaxBox{{10.1f, -1.0f, -1.0f}, {11.5f, 1.0f, 1.0f}});
    EXPECT_EQ(visible(prop), 0u);
    set(comp, mcomp::def, 0u);
    EXPECT_EQ(visible(prop), 0u);  // no instance either
    const u32 inst = S + 0x6000, record = S + 0x6100;
    set(comp, mcomp::instance, inst);
    // The fallback follows the instance's word at +20 to its record and takes the local box at
    // +100.
    put_word(inst + 20, record);
    // The model's rotation method returns LOOK_M, so an identity there leaves the local box
    // unturned and it is only moved to the object's position.
    for (u32 i = 0; i < 9; ++i) put_float(LOOK_M + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
    box_put(record + 100, MinMaxBox{{-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}});  // around (10.5, 0, 0)
    EXPECT_EQ(visible(prop), 1u);
    // Moved by 10.5, the lower edge of -0.4 lands at 10.1, behind the wall. The box before it
    // began at 9.5, so the two repeat the pair tested with a definition.
    box_put(record + 100, MinMaxBox{{-0.4f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}});
    EXPECT_EQ(visible(prop), 0u);
}

// ---- View window ----------------------------------------------------------------------------------
TEST_F(ControlHelpers, ViewWindowAngles) {
    wrf(SELF + control_tunables, 0.5f);      // towards the first axis (z)
    wrf(SELF + control_tunables + 4, 0.5f);  // towards the second axis (y)
    const u32 t = object(0, 601, Vec3{0, 0, 0});
    g_target = 601;
    // Moves the object only in guest memory, because the view window takes the target's position
    // from its model and not from its aim point.
    auto inside = [&](Vec3 p) {
        vec3_put(t + OBJ_POINT, p);
        return gcall<entry::target_in_view_window>(ctx, SELF);
    };
    EXPECT_EQ(inside(Vec3{10.0f, 0.0f, 0.0f}), 1u);  // on the axis
    // At the view position: both angles are the image's constant (0.75 here, past 0.5).
    EXPECT_EQ(inside(Vec3{0.0f, 0.0f, 0.0f}), 0u);
    wrf(SELF + control_tunables, 0.75f), wrf(SELF + control_tunables + 4, 0.75f);
    EXPECT_EQ(inside(Vec3{0.0f, 0.0f, 0.0f}), 1u);  // equal to the limits
    // Straight behind: 3.0 - atan2(0, 10) = 3.0.
    EXPECT_EQ(inside(Vec3{-10.0f, 0.0f, 0.0f}), 0u);
    wrf(SELF + control_tunables, 3.0f), wrf(SELF + control_tunables + 4, 3.0f);
    EXPECT_EQ(inside(Vec3{-10.0f, 0.0f, 0.0f}), 1u);
    // One limit each way: a target off towards y fails the second, towards z the first.
    wrf(SELF + control_tunables, 0.5f), wrf(SELF + control_tunables + 4, 0.1f);
    // atan2(2, 10) is about 0.197. Towards y that is past the limit of 0.1, while the same offset
    // towards z stays within 0.5. An offset of 8 towards z gives about 0.675 and fails.
    EXPECT_EQ(inside(Vec3{10.0f, 2.0f, 0.0f}), 0u);
    EXPECT_EQ(inside(Vec3{10.0f, 0.0f, 2.0f}), 1u);
    EXPECT_EQ(inside(Vec3{10.0f, 0.0f, 8.0f}), 0u);
    g_target = 602;  // not live
    EXPECT_EQ(gcall<entry::target_in_view_window>(ctx, SELF), 0u);
}

// ---- Look-rate slowdown ---------------------------------------------------------------------------
TEST_F(ControlHelpers, LookRatesSlowNearTheTarget) {
    // The projection: the view fills a 480-pixel-wide screen, centre 0.5; world z moves a point
    // 24 pixels per unit at x = 10.
    entry::project_centre.set(0.5f);
    entry::project_limit.set(1.0f);
    entry::screen_width.set(480);
    entry::screen_height.set(272);
    for (u32 i = 0; i < 9; ++i) put_float(LOOK_M + 4 * i, 0.0f);
    put_float(LOOK_M + 24, 1.0f);  // the first column is +z
    constexpr u32 TYPE = 0x5A5A0043u, PROPS = 0x20, FLAT = 0x21;
    flow_registry::RegistryFile f;
    f.start(1).type(TYPE, 2);
    // In the order given: the factor of the first rate at the target, the factor of the second
    // rate, the outer radius and the inner radius. Between the radii both factors rise towards 1.
    f.entry(PROPS, 4).float_prop(0x4EE3ECA3u, 0.25f).float_prop(0x2575DF94u, 0.5f).float_prop(0x274323A6u, 7.0f).float_prop(0xFD266101u, 1.0f);
    f.entry(FLAT, 1).float_prop(0x4EE3ECA3u, 0.25f);
    flow_registry::load(ctx, f);
    const u32 props = flow_registry::find(ctx, TYPE, PROPS), flat = flow_registry::find(ctx, TYPE, FLAT);
    const u32 t = object(0, 701, Vec3{10.0f, 0.0f, 0.0f});
    id_table_insert(ctx, entry::render_object_table, t, ID_BASE);
    const u32 rates = S + 0x7000;
    struct Case {
        const char* what;
        u32 target, props;
        Vec3 at;
        float a, b;
    } cases[] = {
        {"no property table", 701, 0, Vec3{10, 0, 0}, 1.0f, 1.0f},
        {"no target", NO_ID, 1, Vec3{10, 0, 0}, 1.0f, 1.0f},
        {"target not live", 702, 1, Vec3{10, 0, 0}, 1.0f, 1.0f},
        {"no radii", 701, 2, Vec3{10, 0, 0}, 1.0f, 1.0f},
        {"behind the view", 701, 1, Vec3{-10, 0, 0}, 1.0f, 1.0f},
        {"centre on the outer radius", 701, 1, Vec3{10, 0, -7}, 1.0f, 1.0f},
        {"centre on the inner radius", 701, 1, Vec3{10, 0, -1}, 0.25f, 0.5f},
        {"centre on the target", 701, 1, Vec3{10, 0, 0}, 0.25f, 0.5f},
        {"halfway in squared distance", 701, 1, Vec3{10, 0, -5}, 0.625f, 0.75f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_target = c.target;
        // Here the target is moved through its aim point, not through the model position that the
        // view window test changes.
        g_point[t] = c.at;
        // One positive and one negative rate, so the test also shows that slowing scales a rate
        // and keeps its sign.
        put_float(rates, 2.0f), put_float(rates + 4, -4.0f);
        // Halfway case: the squared distance 25 lies midway between 1 and 49, so t = (25 - 1) /
        // (49 - 1) = 0.5. The factors become 0.25 + 0.5 * 0.75 = 0.625 and 0.5 + 0.5 * 0.5 = 0.75.
        gcall<entry::look_input_apply>(ctx, SELF, c.props == 0 ? 0u : c.props == 1 ? props : flat, rates, rates + 4);
        EXPECT_FLOAT_EQ(rdf(rates), 2.0f * c.a);
        EXPECT_FLOAT_EQ(rdf(rates + 4), -4.0f * c.b);
    }
}

// ---- Aim cone and soft target ---------------------------------------------------------------------
TEST_F(ControlHelpers, AimConeBoundsAreInclusiveAndTheNearestDistanceExcludes) {
    const u32 p = S + 0x7100, cone = S + 0x7200, out = S + 0x7300;
    vec3_put(p, Vec3{3.0f, 0.0f, 4.0f});
    gcall<entry::aim_frame_range_angle>(ctx, SELF, p, out, out + 4);
    // The measured values serve as the bounds of the first case below, so they equal what the cone
    // test computes bit for bit. A rounded constant could fall just inside or outside.
    const float dist = rdf(out), angle = rdf(out + 4);
    EXPECT_FLOAT_EQ(dist, 5.0f);
    EXPECT_NEAR(angle, std::acos(0.8f), 1e-5f);
    const struct {
        const char* what;
        float near, far, max_angle;
        u32 inside;
    } cases[] = {
        {"at the farthest distance and the widest angle", 1.0f, dist, angle, 1},
        {"nearer than the nearest distance", 5.5f, 10.0f, 1.5f, 0},
        {"farther than the farthest", 1.0f, 4.9f, 1.5f, 0},
        {"wider than the angle", 1.0f, 10.0f, angle - 0.01f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A cone is three consecutive floats: nearest distance, farthest distance, widest angle.
        // The entity's own aim fields have the same layout, so their address can be passed as a
        // cone.
        put_float(cone, c.near), put_float(cone + 4, c.far), put_float(cone + 8, c.max_angle);
        EXPECT_EQ(gcall<entry::aim_cone_contains_point>(ctx, SELF, cone, p), c.inside);
    }
    // A null object is simply outside the cone, so callers may pass a failed lookup straight on.
    EXPECT_EQ(gcall<entry::aim_cone_contains_object>(ctx, SELF, cone, 0u), 0u);
    // The entity's own cone with its current target.
    set(SELF, aim_near, 1.0f), set(SELF, aim_far, 10.0f), set(SELF, aim_angle, 1.0f);
    // On the aim axis at distance 6, within 1 to 10 and at angle 0, so both forms of the test have
    // to accept it.
    object(0, 801, Vec3{0.0f, 0.0f, 6.0f});
    g_target = 801;
    EXPECT_EQ(gcall<entry::target_in_aim_cone>(ctx, SELF), 1u);
    EXPECT_EQ(gcall<entry::target_in_aim_cone_b>(ctx, SELF), 1u);
    g_target = NO_ID;
    EXPECT_EQ(gcall<entry::target_in_aim_cone_b>(ctx, SELF), 0u);
}

// Three steps in order: the held target if it is in the cone, then the previous soft target if it
// still is, and only then the best score. The steps below reach each one by changing the held
// target.
TEST_F(ControlHelpers, SoftTargetKeepsTheTargetThenThePreviousThenTheBestScore) {
    entry::soft_score_k1.set(10.0f), entry::soft_score_k2.set(2.0f), entry::soft_score_k3.set(0.2f);
    entry::soft_score_k4.set(1.0f), entry::soft_score_k5.set(0.5f), entry::soft_score_k6.set(0.05f);
    entry::soft_score_k7.set(2.5f);
    set(SELF, aim_near, 1.0f), set(SELF, aim_far, 50.0f), set(SELF, aim_angle, 0.5f);
    // With these constants 901, at distance 20 on the axis, scores 4.5 + 2 = 6.5. Object 902, at
    // about 8.06 and 0.124 off the axis, scores about 5.97 + 1.38 = 7.35 and wins.
    const u32 a = object(0, 901, Vec3{0.0f, 0.0f, 20.0f}, 0x8006);
    object(1, 902, Vec3{0.0f, 1.0f, 8.0f}, 0x8006);
    object(2, 903, Vec3{0.0f, 0.0f, 70.0f}, 0x8006);  // past the cone
    for (const u32 o : {a, OBJS + OBJ_STRIDE, OBJS + 2 * OBJ_STRIDE}) id_table_insert(ctx, entry::render_object_table, o, ID_BASE);
    gcall<entry::soft_target_update>(ctx, SELF);
    EXPECT_EQ(get(SELF, soft_target), 902u);  // nearer and close to the axis
    // 901 scores less than 902 but is the held target, so it takes precedence. It then stays as
    // the previous soft target in the next step, again ahead of 902.
    g_target = 901;
    gcall<entry::soft_target_update>(ctx, SELF);
    EXPECT_EQ(get(SELF, soft_target), 901u);
    g_target = 903;  // outside the cone: the previous one stays
    gcall<entry::soft_target_update>(ctx, SELF);
    EXPECT_EQ(get(SELF, soft_target), 901u);
    // Nothing scoring above the floor.
    g_target = NO_ID;
    set(SELF, soft_target, NO_ID);
    // A score here is at most 10 + 2 = 12, so no candidate can pass this floor. The previous soft
    // target was cleared first, as it would otherwise be kept without being scored.
    entry::soft_score_floor.set(100.0f);
    gcall<entry::soft_target_update>(ctx, SELF);
    EXPECT_EQ(get(SELF, soft_target), NO_ID);
}

TEST_F(ControlHelpers, SoftScoreTerms) {
    entry::soft_score_k1.set(10.0f), entry::soft_score_k2.set(2.0f), entry::soft_score_k3.set(0.2f);
    entry::soft_score_k4.set(1.0f), entry::soft_score_k5.set(0.5f), entry::soft_score_k6.set(0.05f);
    entry::soft_score_k7.set(2.5f);
    // Angle 0.1 times 2.5 gives 0.25 and distance 4 times 0.05 gives 0.2, so the score is 1.5 + 8
    // = 9.5. Both terms reach 0.5 at their knees, angle 0.2 and distance 10, and then rise more
    // slowly until they are clamped at 1, where the score is 0.
    const struct {
        float d, a, want;
    } cases[] = {
        {4.0f, 0.1f, 2.0f * (1.0f - 0.25f) + 10.0f * (1.0f - 0.2f)},  // both below their knees
        {60.0f, 0.6f, 2.0f * (1.0f - 0.7f) + 10.0f * (1.0f - 0.75f)},  // (0.4 / 1.0), (50 / 100)
        {500.0f, 5.0f, 2.0f * (1.0f - 1.0f) + 10.0f * (1.0f - 1.0f)},  // both clamped
    };
    for (const auto& c : cases) {
        gcall<entry::soft_target_score>(ctx, SELF, c.d, c.a);
        EXPECT_FLOAT_EQ(ctx.getf(0), c.want) << c.d << ", " << c.a;
    }
}

// A blocker on the view's centre ray, offered the ray as every simulation object is.
constexpr u32 BLOCKER = S + 0x8000, BLOCKER_VT = S + 0x8100, BLOCKER_ROOT_VT = S + 0x8200;
// The soldier stands at (20, 0, 10), about 1.107 off the aim axis +z and inside the cone of 1.5.
// The ray runs along the view's +x and takes only its length from the soldier, so an object on it
// costs the target even if it is not in front of the soldier.
TEST_F(ControlHelpers, ASoldierTargetInTheCentreRayStateLosesItToAnythingOnTheRay) {
    set(SELF, aim_near, 1.0f), set(SELF, aim_far, 50.0f), set(SELF, aim_angle, 1.5f);
    const u32 soldier = object(0, 950, Vec3{20.0f, 0.0f, 10.0f}, 0x8005);
    wr32(soldier + SOLDIER_PART72_AT, PART72);
    put_word(PART72 + 8, 1);
    g_target = 950;
    // The near, far and angle fields lie next to each other in the entity, so the address of the
    // first is a complete cone.
    const u32 cone = aim_near.at(SELF);
    auto eval = [&] { return gcall<entry::soft_target_eval>(ctx, SELF, cone, NO_ID, 0u, 1u); };
    EXPECT_EQ(eval(), 950u);
    // The blocker: a simulation object that takes ray queries and is hit by the centre ray.
    put_word(BLOCKER_VT - 12, 0x40);
    put_word(BLOCKER, BLOCKER_VT);
    put_words(BLOCKER + 0x40, {BLOCKER_ROOT_VT, 951, 0});
    // The query question is asked through the table of the id base, the hit test through the
    // primary table, so the blocker needs both tables.
    put_word(BLOCKER_ROOT_VT + VT_TAKES_RAY_QUERIES.bytes, fn(F_BLOCK_TAKES));
    put_word(BLOCKER_VT + VT_SIM_RAY_TEST.bytes, fn(F_BLOCK_TEST));
    register_double(fn(F_BLOCK_TAKES), [](CpuContext& c, u32) { c.v0() = 1; });
    register_double(fn(F_BLOCK_TEST), [](CpuContext& c, u32) {
        const u32 q = c.a1(), r = c.a2();
        g_log.push_back("ray reach " + std::to_string(get(q, query::max_distance)));
        // The entity excludes itself by id, so its own body cannot count as something on the ray.
        EXPECT_EQ(get(q, query::excluded_id), SELF_ID);
        EXPECT_EQ(get(q, query::exclude_mask), 0x8000u);
        set(r, qresult::object_id, 951u);
    });
    id_table_insert(ctx, entry::object_list, BLOCKER, Flavour::shared);
    EXPECT_EQ(eval(), NO_ID);
    ASSERT_FALSE(g_log.empty());
    // The text "ray reach " is 10 characters long, so the number starts there. The expected length
    // is soft_ray_extra plus the soldier's distance, sqrt(20 * 20 + 10 * 10).
    EXPECT_FLOAT_EQ(std::stof(g_log.back().substr(10)), 1.0f + std::sqrt(500.0f));
    // The blocker is still in the list, so getting the soldier back shows that the ray is cast
    // only for state 1.
    put_word(PART72 + 8, 2);  // another state: no ray
    EXPECT_EQ(eval(), 950u);
}

// A table that is being walked must not unlink nodes, or the walk would lose its place. A removal
// in that time only marks the node, and the node leaves the table when the last walk ends.
TEST_F(ControlHelpers, RemovalDuringTheSoftTargetScanOnlyMarksUntilTheGuardFalls) {
    set(SELF, aim_near, 1.0f), set(SELF, aim_far, 50.0f), set(SELF, aim_angle, 1.5f);
    entry::soft_score_k1.set(10.0f), entry::soft_score_k2.set(2.0f), entry::soft_score_k3.set(0.2f);
    entry::soft_score_k4.set(1.0f), entry::soft_score_k5.set(0.5f), entry::soft_score_k6.set(0.05f);
    entry::soft_score_k7.set(2.5f);
    const u32 a = object(0, 961, Vec3{0.0f, 0.0f, 10.0f}, 0x8006);
    const u32 b = object(1, 962, Vec3{0.0f, 0.0f, 12.0f}, 0x8006);
    object(2, 963, Vec3{0.0f, 0.0f, 14.0f}, 0x8006);
    const u32 count = get(entry::active_object_table, idtab::count);
    u32 marked = 0;
    static CpuContext* cctx = nullptr;
    cctx = &ctx;
    g_on_may = [&](u32 obj) {
        // Acts on the first candidate test only, so the victim is removed before the scan has
        // reached it.
        if (marked != 0) return;
        // Picks an object other than the one being tested, so the scan has to pass over a marked
        // node further on.
        const u32 victim = obj == a ? b : a;
        id_table_remove(*cctx, entry::active_object_table, victim, ID_BASE);
        marked = victim;
        EXPECT_EQ(get(entry::active_object_table, idtab::count), count);  // still linked, only marked
    };
    const u32 id = gcall<entry::soft_target_eval>(ctx, SELF, aim_near.at(SELF), NO_ID, 0u, 1u);
    EXPECT_NE(id, id_of(marked));
    EXPECT_EQ(get(entry::active_object_table, idtab::walks), 0u);
    // The count drops by one only now, after the walk count has returned to 0; inside the hook it
    // was still unchanged.
    EXPECT_EQ(get(entry::active_object_table, idtab::count), count - 1);
    EXPECT_EQ(id_table_find(entry::active_object_table, id_of(marked), false, ID_BASE), 0u);
}

// ---- The linked type-0x8018 object ----------------------------------------------------------------
TEST_F(ControlHelpers, LinkedObjectIsFoundOnlyInTeamGamesAndGameTypeFive) {
    const u32 linked = object(0, 1001, Vec3{0, 0, 0}, 0x8018, false);
    // The word at +64 holds the id of the entity the object is linked to. The second object names
    // SELF_ID + 1, so a scan that ignored this word could return the wrong one.
    put_word(linked + 64, SELF_ID);
    const u32 other = object(1, 1002, Vec3{0, 0, 0}, 0x8018, false);
    put_word(other + 64, SELF_ID + 1);
    id_table_insert(ctx, entry::linked_object_table, other, ID_BASE);
    id_table_insert(ctx, entry::linked_object_table, linked, ID_BASE);
    // Both scan functions have to agree for each game type: one says whether a linked object
    // exists, the other returns its address or 0.
    const struct {
        i32 game_type;
        u32 found;
    } cases[] = {{0, 0}, {1, 1}, {3, 1}, {4, 0}, {5, 1}};
    for (const auto& c : cases) {
        entry::game_type.set(c.game_type);
        EXPECT_EQ(gcall<entry::object_scan_found>(ctx, SELF), c.found) << c.game_type;
        EXPECT_EQ(gcall<entry::object_scan_first>(ctx, SELF), c.found ? linked : 0u) << c.game_type;
    }
    // One being removed is passed over.
    put_word(linked + OBJ_ID_AT + 8, 0x8018 | oroot::REMOVING);
    // Game type 5 found the object a moment ago, so the 0 returned next comes from the removing
    // bit alone.
    entry::game_type.set(5);
    EXPECT_EQ(gcall<entry::object_scan_first>(ctx, SELF), 0u);
    // Covers all the scans above, including those that found the object: none of them left the
    // table marked as being walked.
    EXPECT_EQ(get(entry::linked_object_table, idtab::walks), 0u);
}

}  // namespace
}  // namespace entities_control_helpers_unit_test

// The soldier's control-side methods (the attached effects' switch, the cleared action bits with
// the console's stop, the control-state record, the re-entry that wakes the body, the stance bit
// and its reset, the driving-component test), its activation, deactivation and removal with the
// three current items, its transform, view, lock-on and body turning, and the update's steps
// (effects mask, orientation age, edge timer, regeneration, item steps), the stance index, the
// idle answers by stance and the ground test.
#include <cmath>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <tuple>
#include <vector>
#include "game/hud/entries.h"
#include "game/replicated/base/entries.h"
#include "game/weapons/carried_items.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/model_component.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/console/entries.h"
#include "game/entities/controllable/action_component.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/entities/vehicle/entries.h"
#include "game/players/entries.h"
#include "game/gameplay/gameplay.h"
#include "game/logic/sensors/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/render/render_context.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/math/entries.h"
#include "game/math/rotation.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/placed.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "game/animation/skeletal/bone_attach_node.h"
#include "game/animation/controllers/entries.h"
#include "game/effects/entries.h"
#include "game/engine/entries.h"
#include "game/replicated/base/world_object.h"
#include "game/libcxx/entries.h"
#include "game/resources/entries.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/live_effects.h"
#include "tests/support/stub_table.h"
#include "tests/weapons/weapon_image.h"
#include "tests/support/assumed_a_image_data.h"
#include "game/gameplay/entries.h"
#include "tests/support/assumed_c_image_data.h"
#include "tests/support/world_object_slots.h"

namespace entities_soldier_control_side_unit_test {
namespace {

using namespace soldier;

constexpr u32 S = 0x09300000u;
constexpr u32 SELF = S, VT = S + 0x800, HOST = S + 0xC00, COMP = S + 0xD00, COMP_VT = S + 0xE00;
constexpr u32 HANDLE = S + 0x1000, BODY = S + 0x1100, REC = S + 0x1400, HOLDER = S + 0x1480, POS = S + 0x1500;
constexpr u32 MAT = S + 0x1540, ITEMS = S + 0x1600, ITEM = S + 0x1700, ITEM_B = S + 0x1B00, ITEM_C = S + 0x1F00;
constexpr u32 INST = S + 0x5000, NODES = S + 0x5400, NODE_VT = S + 0x5800, MODEL_VT = S + 0x5C00;
constexpr u32 FN = S + 0x3000;  // the test's methods of the soldier class, 16 bytes apart
constexpr u32 FN_ANSWER = FN, FN_ITEM = FN + 0x10, FN_OTHER = FN + 0x20, FN_VELOCITY = FN + 0x30;
constexpr u32 FN_POSITION = FN + 0x40, FN_MATRIX = FN + 0x50, FN_COMP_DRIVES = FN + 0x60;

std::vector<std::string> g_log;
u32 g_item = 0, g_other = 0, g_refuse = 0, g_ground = 0, g_drives = 1;

std::string hex(u32 v) {
    char b[16];
    snprintf(b, sizeof b, "%X", v);
    return b;
}
// A text on the game heap.
u32 heap_text(CpuContext& ctx, const std::string& t) {
    const u32 p = gcall<entry::cxx_operator_new_array>(ctx, (u32)t.size() + 1);
    for (size_t i = 0; i <= t.size(); ++i) wr8(p + (u32)i, i < t.size() ? (u8)t[i] : 0);
    return p;
}
// Every other slot of the soldier's table answers 0.
std::vector<float> xyz(Vec3 v) { return {v.x, v.y, v.z}; }
void answer(CpuContext& c, u32) {
    c.v0() = 0;
    c.setf(0, 0.0f);
}

class SoldierSideTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // The image's data these tests do not look at, stood in for (it reads as zeros here).
        image_data_stand_in(entry::controllable_id_table);
        use_real_heap();
        g_log.clear();
        g_item = g_other = g_refuse = g_ground = 0;
        g_drives = 1;
        guest_fill(S, 0, 0x2400);
        put_word(VT - 12, MODEL_AT);
        put_word(VT - 16, REPLICATED_AT);
        for (u32 n = 0; n < 0x300; n += 4) put_word(VT + n, FN_ANSWER);
        register_double(FN_ANSWER, answer);
        const std::pair<u32, u32> slots[] = {{472, FN_ITEM}, {468, FN_OTHER}, {368, FN_VELOCITY}, {316, FN_POSITION},
                                             {104, FN_MATRIX}, {260, FN + 0x70}, {644, FN + 0x80}, {672, FN + 0x90},
                                             {676, FN + 0xA0}, {188, FN + 0xB0}};
        for (const auto& [slot, fn] : slots) put_word(VT + slot, fn);
        register_double(FN_ITEM, [](CpuContext& c, u32) { c.v0() = g_item; });
        register_double(FN_OTHER, [](CpuContext& c, u32) { c.v0() = g_other; });
        register_double(FN_VELOCITY, [](CpuContext& c, u32) { vec3_put(c.a1(), Vec3{1.0f, 2.0f, 3.0f}); });
        register_double(FN_POSITION, [](CpuContext& c, u32) { c.v0() = POS; });
        register_double(FN_MATRIX, [](CpuContext& c, u32) { c.v0() = MAT; });
        register_double(FN + 0x70, [](CpuContext& c, u32) { c.v0() = g_refuse; });
        register_double(FN + 0x80, [](CpuContext& c, u32) { c.v0() = g_ground; });
        register_double(FN + 0x90, [](CpuContext& c, u32) { g_log.push_back("672 " + hex(rd32(c.a1())) + hex(rd32(c.a1() + 8))); });
        register_double(FN + 0xA0, [](CpuContext& c, u32) { g_log.push_back("676"); });
        register_double(FN + 0xB0, [](CpuContext& c, u32) { g_log.push_back("reentry " + hex(c.a1()) + "," + hex(c.a2())); });
        // The test's component class: every method answers 0, its leave logs, and slot 80 says
        // whether it drives.
        for (u32 n = 0; n < 0x100; n += 4) put_word(COMP_VT + n, FN_ANSWER);
        put_word(COMP_VT + action_comp::vslot::leave.bytes, FN + 0xE0);
        register_double(FN + 0xE0, [](CpuContext& c, u32) {
            g_log.push_back("leave " + hex(c.a0()));
            c.v0() = 1;
        });
        put_word(COMP_VT + 80, FN_COMP_DRIVES);
        register_double(FN_COMP_DRIVES, [](CpuContext& c, u32) { c.v0() = g_drives; });

        set(SELF, world_obj::vtable, VT);
        set(SELF, controllable::components, HOST);
        set(HOST, compholder::current, 0u);
        set(COMP, action_comp::vtable, COMP_VT);
        set(SELF, world_obj::sim_handle, HANDLE);
        set(HANDLE, simhandle::body, BODY);
        entry::sim_world_step_scale.set(1.0f);
        put_words(POS, {f2u(4.0f), f2u(5.0f), f2u(6.0f)});
        mat3_put(MAT, matrix_from_euler(0.25f, -0.5f, 0.125f));
        assumed_c_image_data_stand_in();
        gcall<entry::world_object_statics_ctor>(ctx);  // the world objects' tables, as the start-up makes them

        // The three items are weapon records as a load leaves them: no model child, no voices.
        for (const u32 w : {ITEM, ITEM_B, ITEM_C}) {
            set(w, weapon::model_child, -1);
            set(w, weapon::loop_voice, -1);
            set(w, weapon::carried_voice, -1);
            set(w, weapon::pending_state, -1);
        }
        // The display's object lists, as the start-up makes them.
        gcall<entry::marker_file_init_ctor>(ctx);
        gcall<entry::radar_file_init_ctor>(ctx);
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        // The model part, a placed object listed while visible and hidden while the soldier is
        // out of play: the world object's activation shows it and its deactivation hides it, and
        // the class's visibility hook logs each change.
        gcall<entry::objsets_static_init_fini_ctor>(ctx);
        gcall<entry::placed_unit_static_init_fini_ctor>(ctx);
        const u32 model = SELF + MODEL_AT;
        put_word(MODEL_VT - 12, REPLICATED_AT - MODEL_AT);
        for (u32 n = 0; n < 0x100; n += 4) put_word(MODEL_VT + n, FN_ANSWER);
        put_word(MODEL_VT + mobj::vslot::position.bytes, FN_POSITION);
        put_word(MODEL_VT + VT_PLACED_VISIBILITY_CHANGED.bytes, FN + 0xD0);
        register_double(FN + 0xD0, [](CpuContext& c, u32) {
            const std::string d = drawn_items(false);
            g_log.push_back(std::string((get(c.a0(), placed::flags) & placed::HIDDEN_BYTE) == 0 ? "base on" : "base off") +
                            (d.empty() ? "" : " with " + d + " drawn"));
        });
        set(model, mobj::vtable, MODEL_VT);
        set(model, placed::flags, placed::LISTED_WHEN_VISIBLE | 1u << (placed::HIDE_SHIFT + 3));
    }
    // The items among ITEM, ITEM_B and ITEM_C whose drawn bit is set, by offset; `reset` puts
    // them away again by hand.
    static std::string drawn_items(bool reset) {
        std::string s;
        for (const u32 w : {ITEM, ITEM_B, ITEM_C}) {
            if ((get(w, weapon::flags) & weapon::DRAWN) == 0) continue;
            s += (s.empty() ? "" : " ") + hex(w - S);
            if (reset) set(w, weapon::flags, get(w, weapon::flags) & ~weapon::DRAWN);
        }
        return s;
    }
    // The items are carried by the soldier, whose class offers a draw animation: a draw that is
    // not quiet would enter the draw's state 5 (each item's state shows it).
    void draw_animation_offered() {
        for (const u32 w : {ITEM, ITEM_B, ITEM_C}) set(w, weapon::carrier, SELF);
        put_word(VT + 392, FN + 0x1F0);
        register_double(FN + 0x1F0, [](CpuContext& c, u32) { c.v0() = 7; });
        weapon_test::entry_table_put();
    }
    std::string log() {
        std::string s;
        for (const std::string& l : g_log) s += (s.empty() ? "" : "; ") + l;
        g_log.clear();
        return s;
    }
    u32 state() const { return get(SELF, state_flags); }
    // The soldier's model made for real, with the effect code started: a definition "soldier"
    // filed in a resource context, with named points (key, first coordinate; rotations the
    // identity, no bone), and an instance of it as the model component's; effect definitions
    // registered under `effects`. The soldier's default attach point is DEFAULT_POINT. The image's
    // words go in for the slots the spawn and release reach: the root layer's evaluation and the
    // effect-carrying node's delete, attach and detach.
    static constexpr u32 DEFAULT_POINT = 0x0D0D0D0Du, FX_CONTEXT = 0x51u;
    u32 model_with_points(std::initializer_list<std::pair<u32, float>> points, std::initializer_list<u32> effects) {
        // The id map's lock behind the effect registry asks the system which thread runs: one
        // thread, whose semaphore waits always succeed.
        one_thread_lock_stubs();
        live_fx::start(ctx, FX_CONTEXT);
        for (const u32 e : effects) live_fx::add_live_effect(ctx, e);
        gcall<entry::resource_context_begin>(ctx, 1u, 0u);
        GuestFrame f(ctx, 8);
        gcall<entry::model_registry_add_def>(ctx, entry::current_model_registry.get(), heap_text(ctx, "soldier"), f.at(0));
        const u32 def = rd32(f.at(0));
        gcall<entry::array_new_named_points>(ctx, mdef::points.at(def), (u32)points.size());
        u32 i = 0;
        for (const auto& [key, x] : points) {
            const u32 p = get(def, mdef::points) + mdef::point_stride * i++;
            wrf(p + mpoint::position, x);
            for (u32 k = 0; k < 9; k += 4) wrf(p + mpoint::rotation + 4 * k, 1.0f);
            set(p, mpoint::bone, -1);
            set(p, mpoint::key, key);
        }
        set(def, mdef::point_count, (i32)points.size());
        image_table_put(entry::anim_layer_vtable + 24, {guest_entry_address(entry::anim_layer_evaluate_root)});
        image_table_put(entry::effect_attach_node_vtable + 4, {guest_entry_address(entry::effect_node_delete)});
        image_table_put(entry::effect_attach_node_vtable + 12, {guest_entry_address(entry::animnode_attach),
                                                               guest_entry_address(entry::animnode_detach)});
        // The held-model slot the class inherits from the plain node, whose
        // routine is not known; a plain node holds no model, so the test's answers 0.
        image_table_put(entry::effect_attach_node_vtable + anode::vslot::held_model.bytes, {FN + 0x100});
        register_double(FN + 0x100, answer);
        image_table_put(entry::quat_identity, {0, 0, 0, f2u(1.0f)});  // a new instance starts from it
        const u32 inst = gcall<entry::cxx_operator_new>(ctx, minst::size);
        gcall<entry::model_instance_construct>(ctx, inst, gcall<entry::hash_path>(ctx, heap_text(ctx, "soldier")));
        set(SELF + MODEL_AT + mobj::model, mcomp::instance, inst);
        wobj_slots::give();
        put_word(VT + wobj_slots::default_attach_key.bytes, FN + 0xF0);
        register_double(FN + 0xF0, [](CpuContext& c, u32) { wr32(c.a1(), DEFAULT_POINT); });
        return inst;
    }
    // The effect-carrying nodes on the instance, from the head (the last hung) on.
    static std::vector<u32> carried(u32 inst) {
        std::vector<u32> nodes;
        for (u32 n = get(inst, minst::nodes); n != 0 && nodes.size() < 16; n = get(n, anode::next)) nodes.push_back(n);
        return nodes;
    }
    // The live effect a node carries (0: none).
    u32 effect_of(u32 node) { return gcall<entry::keyed_table_get>(ctx, entry::effect_table, get(node, effect_anode::handle)); }
    // The soldier's model instance, carrying one node for each attached effect started on it
    // (keyed by the effect, as the spawn files them); the node's class logs its detach and
    // leaves the instance's list.
    void hang_effect_nodes(std::initializer_list<u32> keys) {
        guest_fill(INST, 0, 0x400);
        set(SELF + MODEL_AT + mobj::model, mcomp::instance, INST);
        put_word(NODE_VT + anode::vslot::held_model.bytes, FN + 0xC0);
        put_word(NODE_VT + anode::vslot::detach.bytes, FN + 0xD0);
        register_double(FN + 0xC0, [](CpuContext& c, u32) { c.v0() = 0; });
        register_double(FN + 0xD0, [](CpuContext& c, u32) {
            const u32 node = c.a0();
            g_log.push_back(std::string("stop ") + hex(get(node, anode::key)) +
                            ((get(node, anode::flags) & anode::OWNED) != 0 ? "" : " (kept)"));
            u32 at = minst::nodes.at(INST);
            while (rd32(at) != node) at = anode::next.at(rd32(at));
            wr32(at, get(node, anode::next));
        });
        u32 prev = 0, node = NODES;
        for (const u32 k : keys) {
            set(node, anode::vtable, NODE_VT);
            set(node, anode::key, k);
            set(node, anode::owner, INST);
            if (prev == 0) set(INST, minst::nodes, node);
            else set(prev, anode::next, node);
            prev = node;
            node += 0x50;
        }
    }
};

TEST_F(SoldierSideTest, AttachedEffectsSwitchOnTogetherAndAnyLaterCallSwitchesThemOff) {
    const u32 effect = 0x5000, on = 0x1000000, point_a = 0x19A99, point_b = 0x6055E5A;
    const u32 inst = model_with_points({{point_a, 1.0f}, {point_b, 2.0f}}, {effect});
    const u32 made = live_fx::effect_count();
    gcall<entry::soldier_toggle_attached_effects>(ctx, SELF, effect, 0x100u);  // the low byte is 0
    EXPECT_EQ(live_fx::effect_count(), made) << "off stays off";
    EXPECT_EQ(get(inst, minst::nodes), 0u);
    gcall<entry::soldier_toggle_attached_effects>(ctx, SELF, effect, 1u);
    EXPECT_NE(state() & on, 0u);
    EXPECT_EQ(live_fx::effect_count(), made + 2);
    const std::vector<u32> nodes = carried(inst);
    ASSERT_EQ(nodes.size(), 2u);
    // From the head: point B's node was hung last.
    std::vector<u32> effects;
    for (u32 i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const u32 node = nodes[i], e = effect_of(node);
        ASSERT_NE(e, 0u);
        effects.push_back(e);
        EXPECT_EQ(get(node, anode::key), effect) << "filed under the effect";
        EXPECT_EQ(get(node, anode::point), (i32)(1 - i));
        EXPECT_EQ(get(node, anode::flags) & anode::FIXED_ROTATION, 0u) << "the point's rotation is followed";
        EXPECT_EQ(live_fx::position_x(e), 2.0f - (float)i) << "made at its own point";
        EXPECT_EQ(live_fx::flags(e) & 0xFFu, 143u);
    }
    gcall<entry::soldier_toggle_attached_effects>(ctx, SELF, effect, 1u);
    EXPECT_EQ(state() & on, 0u) << "on twice: the second call removes them";
    EXPECT_EQ(get(inst, minst::nodes), 0u);
    for (const u32 e : effects) EXPECT_TRUE(live_fx::marked_removed(e));
    // No definition for the effect: neither spawn starts one, and the bit stays clear.
    gcall<entry::soldier_toggle_attached_effects>(ctx, SELF, effect + 0x100, 1u);
    EXPECT_EQ(state() & on, 0u) << "neither spawned: the bit stays clear";
    EXPECT_EQ(get(inst, minst::nodes), 0u);
}

TEST_F(SoldierSideTest, ClearedActionBitsAndTheConsolesStop) {
    put_words(entry::vec3_zero, {0, 0, 0});
    vec3_put(BODY + simbody::step_velocity, Vec3{7.0f, 7.0f, 7.0f});
    set(SELF, state_flags, 0xFFFFFFFFu);
    gcall<entry::soldier_clear_action_flags>(ctx, SELF);
    EXPECT_EQ(state(), 0xFFBFFE63u);
    EXPECT_EQ(log(), "") << "outside the console the velocities stay";
    EXPECT_EQ(vec3_at(BODY + simbody::step_velocity).x, 7.0f);

    entry::console_open_flag.set(1);
    gcall<entry::soldier_clear_action_flags>(ctx, SELF);
    EXPECT_EQ(log(), "672 00; 676");
    EXPECT_EQ(vec3_at(BODY + simbody::step_velocity).x, 0.0f);

    set(HOST, compholder::current, COMP);  // a component that drives the motion
    g_drives = 0;
    gcall<entry::soldier_clear_action_flags>(ctx, SELF);
    EXPECT_EQ(log(), "");
    g_drives = 1;  // active but not driving
    gcall<entry::soldier_clear_action_flags>(ctx, SELF);
    EXPECT_EQ(log(), "672 00; 676");
}

TEST_F(SoldierSideTest, ControlStateRecord) {
    ctx.v0() = 7;
    EXPECT_EQ(gcall<entry::soldier_write_control_state>(ctx, SELF, HOLDER), 1u) << "no record";
    EXPECT_EQ(rd32(REC + 52), 0u);
    put_word(HOLDER + 24, REC);
    put_word(REC + 52, 0xF0000400u | 0x20u);  // bits outside the table stay, 0x20 is copied (clear)
    set(SELF, state_flags, 0x1u | 0x4u | 0x200u | 0x2u);
    g_ground = 3;
    g_item = ITEM;
    put_word(ITEM, 2);
    wr8(ITEM + 345, 0x21);
    g_other = ITEM_B;
    wr8(ITEM_B + 345, 0x42);
    set(HOST, compholder::current, COMP);
    set(COMP, action_comp::id, 0x9A450832u);
    wrf(COMP + 172, 2.5f);
    EXPECT_EQ(gcall<entry::soldier_write_control_state>(ctx, SELF, HOLDER), 1u);
    const Vec3 a = vec3_at(REC);
    EXPECT_NEAR(a.x, 0.25f, 1e-5f);
    EXPECT_NEAR(a.y, -0.5f, 1e-5f);
    EXPECT_NEAR(a.z, 0.125f, 1e-5f);
    EXPECT_EQ(xyz(vec3_at(REC + 12)), xyz(Vec3{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(xyz(vec3_at(REC + 24)), xyz(Vec3{4.0f, 5.0f, 6.0f}));
    EXPECT_EQ(rd32(REC + 52), 0xF0000400u | 0x1u | 0x2u | 0x10u | 0x80u | 0x100u | 0x200u);
    EXPECT_EQ(rd8(REC + 56), 0x21u);
    EXPECT_EQ(rd8(REC + 57), 0x42u);
    EXPECT_EQ(rdf(REC + 60), 2.5f);

    g_item = g_other = 0;
    set(COMP, action_comp::id, 1u);
    g_ground = 2;  // bit 0 clear
    gcall<entry::soldier_write_control_state>(ctx, SELF, HOLDER);
    EXPECT_EQ(rd32(REC + 52) & 0x300u, 0u) << "no item, not on the ground";
    EXPECT_EQ(rd8(REC + 56) | rd8(REC + 57), 0u);
    EXPECT_EQ(rdf(REC + 60), 0.0f);
}

TEST_F(SoldierSideTest, ReentryStopsTheComponentAndWakesTheBodyUnlessItKeepsItsState) {
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        gcall<entry::simbody_set_disabled>(ctx, HANDLE, 1u);
        set(SELF, world_obj::flags, keep ? 0x200u : 0u);
        set(SELF, body_test_age, 3.0f);
        set(HOST, compholder::current, COMP);
        gcall<entry::soldier_body_activate>(ctx, SELF, 0x11u, 0x22u);
        EXPECT_EQ(log(), "leave " + hex(COMP) + "; reentry 11,22") << "the running component is ended, unasked";
        EXPECT_EQ(get(HOST, compholder::current), 0u);
        EXPECT_EQ(gcall<entry::simbody_is_disabled>(ctx, HANDLE), keep ? 1u : 0u);
        EXPECT_EQ(get(SELF, body_test_age), 0.0f);
    }
}

TEST_F(SoldierSideTest, StanceBit) {
    entry::soldier_stance_time.set(1.5f);
    entry::soldier_stance_change_time.set(0.75f);
    entry::soldier_aim_interval.set(1.0f);
    put_word(ITEM_B + 520, 0x80000);  // an item that holds the stance
    // The aim test answers from its cache: blocked.
    set(SELF, carried_items, ITEMS);
    set(SELF, aim_retest, 10.0f);
    struct Case {
        const char* what;
        u32 on, item, before, refuse, local;
        u32 want, want_state;
        float want_timer, want_delay;
    };
    const Case cases[] = {
        {"no item", 1, 0, 0, 0, 0, 0, 0, 9, 9},
        {"an item that holds it, on", 1, ITEM_B, 0, 0, 0, 0, 0, 9, 9},
        {"an item that holds it, off", 0, ITEM_B, 2, 0, 0, 0, 2, 9, 9},
        {"the class refuses", 1, ITEM, 0, 1, 0, 0, 0, 9, 9},
        {"off", 0, 0, 2, 0, 0, 1, 0, 0, 9},
        {"on, remote: no aim test", 1, ITEM, 0, 0, 0, 1, 2, 1.5f, 0.75f},
        {"on, local, aim blocked", 1, ITEM, 0, 0, 1, 0, 0, 9, 9},
        {"again, local: already in it", 1, ITEM, 2, 0, 1, 1, 2, 1.5f, 9},
        {"the low byte only: off", 0x100, ITEM, 2, 0, 0, 1, 0, 0, 9},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        g_item = k.item;
        g_refuse = k.refuse;
        set(SELF, state_flags, k.before);
        set(SELF, controllable::control_flags, k.local ? controllable::LOCAL_CONTROL : 0u);
        set(SELF, stance_timer, 9.0f);
        set(SELF, primary_delay, 9.0f);
        EXPECT_EQ(gcall<entry::soldier_set_stance_flag>(ctx, SELF, k.on), k.want);
        EXPECT_EQ(state() & STANCE, k.want_state);
        EXPECT_EQ(get(SELF, stance_timer), k.want_timer);
        EXPECT_EQ(get(SELF, primary_delay), k.want_delay);
    }
}

TEST_F(SoldierSideTest, StanceResetAndTheDrivingComponent) {
    entry::soldier_stance_reset_time.set(0.5f);
    set(SELF, state_flags, 0x4002u | 0x1u);
    set(SELF, stance_timer, 3.0f);
    gcall<entry::soldier_reset_stance>(ctx, SELF);
    EXPECT_EQ(state(), 0x4000u | 0x1u);
    EXPECT_EQ(get(SELF, primary_delay), 0.5f);
    EXPECT_EQ(get(SELF, stance_timer), 0.0f);

    EXPECT_EQ(gcall<entry::soldier_active_component_check>(ctx, SELF), 0u) << "none active";
    set(HOST, compholder::current, COMP);
    set(COMP, action_comp::id, 0xE5E03916u);
    EXPECT_EQ(gcall<entry::soldier_active_component_check>(ctx, SELF), 1u);
    set(COMP, action_comp::id, 0xE5E03917u);
    EXPECT_EQ(gcall<entry::soldier_active_component_check>(ctx, SELF), 0u);
    set(SELF, controllable::components, 0u);
    EXPECT_EQ(gcall<entry::soldier_active_component_check>(ctx, SELF), 0u) << "no host";
}

TEST_F(SoldierSideTest, ActivationSwitchesTheThreeCurrentItemsWithTheSoldier) {
    gcall<entry::soldier_activate>(ctx, SELF);
    EXPECT_EQ(log(), "base on") << "no carried items: only the base";
    gcall<entry::soldier_deactivate>(ctx, SELF);
    EXPECT_EQ(log(), "base off");
    set(SELF, carried_items, ITEMS);
    put_word(ITEMS + 4 * 2, ITEM);         // primary 2
    put_word(ITEMS + 48 + 4 * 1, ITEM_B);  // secondary 1
    put_word(ITEMS + 72 + 4 * 2, ITEM_C);  // paired 2
    set(ITEMS, items::current_primary, u8{2});
    wr8(ITEMS + 121, 1);
    draw_animation_offered();
    gcall<entry::soldier_activate>(ctx, SELF);
    EXPECT_EQ(log(), "base on") << "the base first, then the items, drawn quietly";
    EXPECT_EQ(drawn_items(false), "1700 1B00 1F00");
    for (const u32 w : {ITEM, ITEM_B, ITEM_C}) EXPECT_EQ(get(w, weapon::state), 0) << "drawn quietly: no state 5";
    gcall<entry::soldier_deactivate>(ctx, SELF);
    EXPECT_EQ(log(), "base off") << "the items are put away before the base";
    EXPECT_EQ(drawn_items(false), "");
    // Indexes past the slots mean no item; an empty slot is passed over.
    set(ITEMS, items::current_primary, u8{12});
    wr8(ITEMS + 121, 0);
    gcall<entry::soldier_activate>(ctx, SELF);
    EXPECT_EQ(log(), "base on");
    gcall<entry::soldier_deactivate>(ctx, SELF);
    EXPECT_EQ(log(), "base off");
}

TEST_F(SoldierSideTest, RemovalLeavesTheTableAndStopsEffectsAndSound) {
    id_table_insert(ctx, entry::active_object_table, SELF, controllable::ID_BASE);
    set(SELF, attached_effect, 0x6000u);
    set(SELF, state_flags, 0x1000000u);
    hang_effect_nodes({0x6000, 0x6000});
    // The looping sound is wanted and playing, with no voice held.
    const auto loop_on = [] {
        set(SELF, loop_wanted, u8{1});
        set(SELF, loop_playing, u8{1});
        set(SELF, loop_voice, -1);
    };
    const auto loop_off = [] { return get(SELF, loop_wanted) == 0 && get(SELF, loop_playing) == 0; };
    loop_on();
    gcall<entry::soldier_remove>(ctx, SELF);
    EXPECT_EQ(id_table_find(entry::active_object_table, 0u, false, controllable::ID_BASE), 0u) << "out of the active table";
    EXPECT_EQ(log(), "stop 6000; stop 6000");
    EXPECT_TRUE(loop_off()) << "the loop is switched off";
    EXPECT_EQ(state(), 0u);
    loop_on();
    gcall<entry::soldier_remove>(ctx, SELF);
    EXPECT_EQ(log(), "") << "effects already off";
    EXPECT_TRUE(loop_off()) << "the loop is switched off again";
}


// The transform methods: a target in the active-object table whose aim point the test names, the
// soldier's eye at the origin looking along +z.
constexpr u32 T = S + 0x4000, TVT = S + 0x4800, T_MODEL = 0x200, T_ID_AT = 0x300, T_ID = 77;
constexpr u32 FN_AIM_POINT = FN + 0x100, FN_T_POSITION = FN + 0x110, FN_TARGET = FN + 0x120, FN_POSE = FN + 0x130;
constexpr u32 FN_BODY = FN + 0x140, FN_FACES = FN + 0x150;
constexpr u32 EYE = S + 0x1580, OUT = S + 0x15C0, T_POINT = S + 0x5000, T_POS = S + 0x5010;
u32 g_target_id = 999, g_faces = 0;
std::vector<float> g_pose_args;

class SoldierTransformTest : public SoldierSideTest {
protected:
    void SetUp() override {
        SoldierSideTest::SetUp();
        assumed_a_image_data_stand_in();  // the image's float constants these paths read
        // The image's data these tests do not look at, stood in for (it reads as zeros here).
        image_data_stand_in(entry::controllable_id_table);
        g_target_id = 999;
        g_faces = 0;
        g_pose_args.clear();
        guest_fill(T, 0, 0x1100);
        put_word(TVT - 12, T_MODEL);
        put_word(TVT - 16, T_ID_AT);
        set(T, world_obj::vtable, TVT);
        set(T + T_MODEL, world_obj::vtable, TVT);
        set(T + T_ID_AT, oroot::id, T_ID);
        put_word(TVT + 120, FN_AIM_POINT);
        put_word(TVT + 28, FN_T_POSITION);
        register_double(FN_AIM_POINT, [](CpuContext& c, u32) { vec3_put(c.a1(), vec3_at(T_POINT)); });
        register_double(FN_T_POSITION, [](CpuContext& c, u32) { c.v0() = T_POS; });
        id_table_insert(ctx, entry::active_object_table, T, controllable::ID_BASE);
        put_word(VT + controllable::vslot::target_id.bytes, FN_TARGET);
        register_double(FN_TARGET, [](CpuContext& c, u32) { c.v0() = g_target_id; });
        put_word(VT + 680, FN_POSE);
        register_double(FN_POSE, [](CpuContext& c, u32) { g_pose_args = {(float)c.a1(), (float)(c.a2() - S), (float)(c.a3() - S)}; });
        put_word(VT + controllable::vslot::rotation.bytes, FN_BODY);
        register_double(FN_BODY, [](CpuContext& c, u32) { c.v0() = MAT + 0x40; });
        put_word(VT + 648, FN_FACES);
        register_double(FN_FACES, [](CpuContext& c, u32) { c.v0() = g_faces; });
        entry::quat_unit.set(1.0f);  // the image's constants of the quaternion conversion
        entry::quat_half.set(0.5f);
        entry::soldier_lock_one.set(1.0f);
        entry::soldier_lock_slerp_limit.set(0.9995f);
        entry::soldier_lock_same_height.set(0.5f);
        entry::soldier_lock_flat_range.set(4.0f);
        entry::soldier_lock_flat_scale.set(0.25f);
        entry::soldier_turn_limit.set(0.0001f);
        entry::soldier_turn_rate.set(1.0f);
        entry::soldier_turn_half.set(0.5f);
        entry::soldier_turn_slerp_limit.set(0.9995f);
        entry::game_delta.set(0.25f);
        set(SELF, controllable::control_flags, 0x8000u);  // the look is locked
        put_words(EYE, {0, 0, 0});
        put_words(POS, {0, 0, 0});
        mat3_put(SELF + heading, matrix_from_euler(0.0f, 0.0f, 0.0f));
        quat_put(SELF + orientation, Quat{0.0f, 0.0f, 0.0f, 1.0f});
    }
    // The lock-on's matrix; NaN-filled when it answers 0.
    bool lock(Vec3 point) {
        vec3_put(T_POINT, point);
        for (u32 i = 0; i < 9; ++i) wrf(OUT + 4 * i, 9.0f);
        return gcall<entry::soldier_lock_on_orientation>(ctx, SELF, OUT, EYE) == 1;
    }
    // The yaw the matrix faces, as the angle of (-pi, pi] that names the same turn.
    float out_yaw() { return std::remainder(euler_from_matrix(mat3_at(OUT)).y, 6.2831853f); }
    float out_pitch() { return euler_from_matrix(mat3_at(OUT)).x; }
};

TEST_F(SoldierTransformTest, LockOnFacesTheTargetOrBlendsTowardIt) {
    EXPECT_FALSE(lock(Vec3{1, 0, 0})) << "no target";
    EXPECT_EQ(rdf(OUT), 9.0f);
    g_target_id = T_ID;
    set(SELF, controllable::control_flags, 0u);
    EXPECT_FALSE(lock(Vec3{1, 0, 0})) << "not locked";
    set(SELF, controllable::control_flags, 0x8000u);

    // Past the blend time the matrix faces the target at once.
    set(SELF, reset_age, 2.0f);
    wrf(SELF + control_tunables, 1.0f);
    ASSERT_TRUE(lock(Vec3{1, 0, 1}));
    EXPECT_NEAR(out_yaw(), 0.7853982f, 1e-5f);
    // Half-way through it the orientation is half-way too.
    set(SELF, reset_age, 0.5f);
    ASSERT_TRUE(lock(Vec3{1, 0, 0}));
    EXPECT_NEAR(out_yaw(), 0.7853982f, 1e-4f);
    // No blend time: the factor is the image's one.
    wrf(SELF + control_tunables, 0.0f);
    set(SELF, reset_age, -1.0f);
    ASSERT_TRUE(lock(Vec3{1, 0, 0}));
    EXPECT_NEAR(out_yaw(), 1.5707964f, 1e-4f);
    // Opposite quaternions take the shorter way round: the same rotation comes out.
    quat_put(SELF + orientation, Quat{0.0f, 0.0f, 0.0f, -1.0f});
    wrf(SELF + control_tunables, 1.0f);
    set(SELF, reset_age, 0.5f);
    ASSERT_TRUE(lock(Vec3{1, 0, 0}));
    EXPECT_NEAR(out_yaw(), 0.7853982f, 1e-4f);
}

TEST_F(SoldierTransformTest, LockOnBlendDividesByTheLengthToTheLastBit) {
    g_target_id = T_ID;
    wrf(SELF + control_tunables, 1.0f);
    // Straight ahead, past the blend time: the target's own orientation is the unit one.
    set(SELF, reset_age, 2.0f);
    ASSERT_TRUE(lock(Vec3{0, 0, 1}));
    const Mat3 ahead = mat3_at(OUT);
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(ahead.m[i], i % 4 == 0 ? 1.0f : 0.0f) << i;
    // Half-way from a slightly rolled orientation, where the weights are the straight ones: the
    // blend is renormalised by a division, which here differs in the last bit from a product
    // with the length's reciprocal.
    entry::soldier_lock_slerp_limit.set(0.9f);
    const Quat q0{7 * 0.00001f, 0.0f, 0.0f, 0.99f};
    quat_put(SELF + orientation, q0);
    set(SELF, reset_age, 0.5f);
    ASSERT_TRUE(lock(Vec3{0, 0, 1}));
    const Quat r{0.5f * q0.x, 0.0f, 0.0f, 0.5f * q0.w + 0.5f * 1.0f};
    const float len = std::sqrt(r.x * r.x + r.w * r.w);
    const Mat3 want = mat3_of_quat(Quat{r.x / len, 0.0f, 0.0f, r.w / len});
    const Mat3 by_reciprocal = mat3_of_quat(Quat{r.x * (1.0f / len), 0.0f, 0.0f, r.w * (1.0f / len)});
    ASSERT_NE(want.m[5], by_reciprocal.m[5]) << "the case tells the two apart";
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(f2u(rdf(OUT + 4 * i)), f2u(want.m[i])) << i;
}

TEST_F(SoldierTransformTest, ASoldierTargetCloseAtTheSameHeightFlattensThePitch) {
    g_target_id = T_ID;
    set(SELF, reset_age, 2.0f);
    wrf(SELF + control_tunables, 1.0f);
    set(T + T_ID_AT, oroot::type_id, u16{0x8005});
    struct Case {
        const char* what;
        float target_y, point_y, point_z, want_dy;
    };
    // d = (0, y, z): s = max(0, (4 - z) / 4), the pitch's y scaled by 1 - s.
    const Case cases[] = {
        {"close, same height: flattened", 0.2f, 1.0f, 2.0f, 0.5f},
        {"far: the full pitch", 0.2f, 1.0f, 8.0f, 1.0f},
        {"same range, far above: the full pitch", 3.0f, 1.0f, 2.0f, 1.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        put_words(T_POS, {0, f2u(k.target_y), 0});
        ASSERT_TRUE(lock(Vec3{0.0f, k.point_y, k.point_z}));
        const Vec3 fwd{rdf(OUT + 8), rdf(OUT + 20), rdf(OUT + 32)};  // the forward column
        EXPECT_NEAR(fwd.y / fwd.z, k.want_dy / k.point_z, 1e-5f);
    }
}

TEST_F(SoldierTransformTest, ViewTransformMakesTheCameraOnceAndTurnsTheAimToTheTarget) {
    // The camera's starting values, which the image holds and nothing gives yet.
    for (const GuestVar<float>* v : {&entry::camera_unit_zoom, &entry::camera_default_full_speed, &entry::camera_default_fade_start,
                                     &entry::camera_default_fade_end, &entry::camera_default_rate_in, &entry::camera_default_distance})
        v->set(1.0f);
    // The camera's place and turn as the entity's view hands them out.
    constexpr u32 CAM_POSITION = 44, CAM_ROTATION = 56;
    const auto handed_the_camera = [](u32 cam) {
        for (u32 i = 0; i < 3; ++i)
            if (rd32(EYE + 4 * i) != rd32(cam + CAM_POSITION + 4 * i)) return false;
        for (u32 i = 0; i < 9; ++i)
            if (rd32(OUT + 4 * i) != rd32(cam + CAM_ROTATION + 4 * i)) return false;
        return true;
    };
    set(SELF, controllable::controller_id, 999u);
    set(SELF + REPLICATED_AT, oroot::id, 55u);
    mat3_put(SELF + aim_matrix, matrix_from_euler(0.0f, 0.3f, 0.0f));
    set(SELF, controllable::view_refresh_frame, entry::frame_count.get() + 1);
    for (u32 i = 0; i < 9; ++i) wrf(OUT + 4 * i, 9.0f);
    gcall<entry::soldier_get_view_transform>(ctx, SELF, EYE, OUT);
    const u32 cam = get(SELF, controllable::view_object);
    ASSERT_NE(cam, 0u);
    EXPECT_EQ(get(cam, camera::owner), 55u);
    EXPECT_EQ(get(cam, camera::view), 0u) << "no controller: player 0";
    EXPECT_EQ(get(SELF, controllable::view_refresh_frame), entry::frame_count.get()) << "the camera was brought up to this frame";
    EXPECT_TRUE(handed_the_camera(cam)) << "the eye and the turn are the camera's";
    EXPECT_NEAR(euler_from_matrix(mat3_at(SELF + aim_matrix)).y, 0.3f, 1e-5f) << "no target: the aim stays";

    g_target_id = T_ID;
    set(SELF, reset_age, 2.0f);
    wrf(SELF + control_tunables, 1.0f);
    const Vec3 eye = vec3_at(EYE);
    vec3_put(T_POINT, Vec3{eye.x + 1.0f, eye.y, eye.z + 1.0f});
    gcall<entry::soldier_get_view_transform>(ctx, SELF, EYE, OUT);
    EXPECT_EQ(get(SELF, controllable::view_object), cam) << "made once";
    EXPECT_EQ(vec3_at(EYE).x, eye.x) << "the same frame: the camera is not moved again";
    EXPECT_NEAR(euler_from_matrix(mat3_at(SELF + aim_matrix)).y, 0.7853982f, 1e-5f);
}

TEST_F(SoldierTransformTest, BodyTurnsAtItsRateAndAlwaysHandsThePose) {
    set(controllable::model_base_of(SELF), Field<u32, 104>{}, 0x1234u);
    const auto yaw = [&] { return euler_from_matrix(mat3_at(SELF + heading)).y; };
    struct Case {
        const char* what;
        Vec3 dir;
        u32 faces;
        float want;
    };
    const Case cases[] = {
        {"straight up: no turn", {0, 1, 0}, 0, 0.0f},
        {"a quarter turn: a quarter of it this frame", {1, 0, 0}, 0, 0.25f * 1.5707964f},
        {"walking backwards turns the other way", {1, 0, 0}, 1, -0.25f * 1.5707964f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        mat3_put(SELF + heading, matrix_from_euler(0.0f, 0.0f, 0.0f));
        g_faces = k.faces;
        g_pose_args.clear();
        vec3_put(OUT, k.dir);
        gcall<entry::soldier_turn_body_toward>(ctx, SELF, OUT);
        EXPECT_NEAR(yaw(), k.want, 1e-4f);
        EXPECT_EQ(g_pose_args, (std::vector<float>{(float)0x1234u, (float)(MAT + 0x40 - S), (float)(MAT - S)}));
    }
}

TEST_F(SoldierTransformTest, SetTransformPlacesBodyHeadingAimAndInstance) {
    static std::string s_log;
    s_log.clear();
    put_word(VT + 568, FN + 0x170);
    register_double(FN + 0x170, [](CpuContext& c, u32) { s_log += "568 " + std::to_string(c.a1()) + ";"; });
    const Mat3 r = matrix_from_euler(0.2f, 0.6f, 0.1f);
    mat3_put(OUT, r);
    vec3_put(EYE, Vec3{1.0f, 2.0f, 3.0f});
    gcall<entry::soldier_set_transform>(ctx, SELF, EYE, OUT);
    EXPECT_EQ(s_log, "568 1;");
    EXPECT_EQ(xyz(vec3_at(BODY + simbody::origin)), (std::vector<float>{1.0f, 2.0f, 3.0f})) << "the body stands where the soldier is placed";
    const u32 model = wobj::model_of(SELF);
    EXPECT_EQ(xyz(vec3_at(model + placed::position)), (std::vector<float>{1.0f, 2.0f, 3.0f})) << "so does its model object";
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(rdf(model + placed::rotation + 4 * i), r.m[i]) << "turned as handed, " << i;
    EXPECT_NEAR(euler_from_matrix(mat3_at(SELF + heading)).y, 0.6f, 1e-5f);
    EXPECT_NEAR(euler_from_matrix(mat3_at(SELF + heading)).x, 0.0f, 1e-6f);
    EXPECT_EQ(mat3_at(SELF + aim_matrix).m[1], r.m[1]);
}


// The update's steps.
class SoldierStepsTest : public SoldierSideTest {
protected:
    void SetUp() override {
        SoldierSideTest::SetUp();
        // The image's data these tests do not look at, stood in for (it reads as zeros here).
        image_data_stand_in(entry::controllable_id_table);
        entry::game_delta.set(0.25f);
        entry::quat_unit.set(1.0f);
        entry::quat_half.set(0.5f);
        // The edge's pick of a target starts by asking whether the soldier is usable: the answer
        // "no" shows the pick ran and ends it there.
        put_word(VT + 116, FN + 0xC0);
        register_double(FN + 0xC0, [](CpuContext& c, u32) {
            g_log.push_back("edge");
            c.v0() = 0;
        });
        // The items are real weapons carried by the soldier, still cooling down: a use request
        // marks the use as held and goes no further.
        for (const u32 w : {ITEM, ITEM_B, ITEM_C}) {
            set(w, weapon::carrier, SELF);
            set(w, weapon::interval, 1.0f);
            set(w, weapon::cooldown, 1.0f);
        }
        set(SELF, controllable::control_flags, controllable::LOCAL_CONTROL);
        set(controllable::model_base_of(SELF), mobj::level, 10.0f);
        for (u32 i = 0; i < 4; ++i) put_word(SELF + effect_refs + 4 * i, 0x100u + i);
    }
    // The items whose use was requested since the last look ("update" and the item's offset),
    // their held bits cleared again.
    static std::string used() {
        std::string s;
        for (const u32 w : {ITEM, ITEM_B, ITEM_C}) {
            if ((get(w, weapon::flags) & weapon::USE_HELD) == 0) continue;
            s += (s.empty() ? "update " : "; update ") + hex(w - S);
            set(w, weapon::flags, get(w, weapon::flags) & ~weapon::USE_HELD);
        }
        return s;
    }
};

TEST_F(SoldierStepsTest, EffectsFollowTheMaskAndADeadSoldiersGo) {
    // The four effects start at the soldier's default point, keep a fixed rotation, and carry
    // the creator flags 15.
    const u32 refs[4] = {0x100, 0x110, 0x120, 0x130};
    for (u32 i = 0; i < 4; ++i) put_word(SELF + effect_refs + 4 * i, refs[i]);
    const u32 inst = model_with_points({{0x77u, 1.0f}, {DEFAULT_POINT, 3.0f}}, {refs[0], refs[1], refs[2], refs[3]});
    const auto keys = [&] {
        std::vector<u32> k;
        for (const u32 n : carried(inst)) {
            k.push_back(get(n, anode::key));
            const u32 e = effect_of(n);
            EXPECT_NE(e, 0u) << hex(k.back());
            if (e == 0) continue;
            EXPECT_EQ(live_fx::position_x(e), 3.0f) << hex(k.back());
            EXPECT_EQ(live_fx::flags(e) & 0xFFu, 15u) << hex(k.back());
            EXPECT_NE(get(n, anode::flags) & anode::FIXED_ROTATION, 0u) << hex(k.back());
        }
        return k;
    };
    using K = std::vector<u32>;
    const u32 made = live_fx::effect_count();
    gcall<entry::soldier_set_effects>(ctx, SELF, 0x5u);
    EXPECT_EQ(keys(), (K{0x120, 0x100}));
    EXPECT_EQ(get(SELF, effects_on), 0x5u);
    gcall<entry::soldier_set_effects>(ctx, SELF, 0x5u);
    EXPECT_EQ(live_fx::effect_count(), made + 2) << "the same mask";
    EXPECT_EQ(keys(), (K{0x120, 0x100}));
    const u32 first = effect_of(carried(inst)[1]);
    gcall<entry::soldier_set_effects>(ctx, SELF, 0x6u);
    EXPECT_EQ(keys(), (K{0x110, 0x120}));
    EXPECT_TRUE(live_fx::marked_removed(first));
    const std::vector<u32> nodes = carried(inst);
    const u32 second = effect_of(nodes[0]), third = effect_of(nodes[1]);
    set(controllable::model_base_of(SELF), mobj::level, 0.0f);
    gcall<entry::soldier_set_effects>(ctx, SELF, 0x6u);
    EXPECT_EQ(keys(), K{}) << "dead: every effect goes";
    EXPECT_TRUE(live_fx::marked_removed(second));
    EXPECT_TRUE(live_fx::marked_removed(third));
    EXPECT_EQ(get(SELF, effects_on), 0u);
    gcall<entry::soldier_set_effects>(ctx, SELF, 0x8u);
    EXPECT_EQ(keys(), K{0x130}) << "dead with none on: the mask is taken";
    EXPECT_EQ(get(SELF, effects_on), 0x8u);
}

TEST_F(SoldierStepsTest, OrientationRebuildsOrAgesWithinTheBlendTime) {
    mat3_put(SELF + aim_matrix, matrix_from_euler(0.0f, 1.5707964f, 0.0f));
    set(SELF, reset_age, 3.0f);
    set(SELF, state_flags, REBUILD_ORIENTATION | 0x1u);
    set(SELF, controllable::control_flags, 0u);
    gcall<entry::soldier_orientation_step>(ctx, SELF);
    EXPECT_EQ(get(SELF, reset_age), 3.0f) << "a remote soldier keeps it";
    set(SELF, controllable::control_flags, controllable::LOCAL_CONTROL);
    gcall<entry::soldier_orientation_step>(ctx, SELF);
    EXPECT_EQ(get(SELF, reset_age), 0.0f);
    EXPECT_EQ(get(SELF, state_flags), 0x1u);
    EXPECT_NEAR(rdf(SELF + orientation + 4), 0.70710677f, 1e-5f);
    EXPECT_NEAR(rdf(SELF + orientation + 12), 0.70710677f, 1e-5f);
    struct Case {
        const char* what;
        float age;
        u32 bits;
        float hold, blend, want;
    };
    const Case cases[] = {
        {"no item in use: it grows", 1.0f, 0, 5.0f, 0.5f, 1.25f},
        {"an item in use, within the hold: held at the blend time", 1.0f, PRIMARY_ITEM, 5.0f, 0.5f, 0.5f},
        {"past the hold: it grows", 1.0f, SECONDARY_ITEM, 1.0f, 0.5f, 1.25f},
        {"below 0 comes up to 0", -2.0f, PRIMARY_ITEM, 5.0f, 0.5f, 0.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        set(SELF, state_flags, k.bits);
        set(SELF, reset_age, k.age);
        wrf(SELF + control_tunables, k.blend);
        wrf(SELF + control_tunables + 4, k.hold);
        gcall<entry::soldier_orientation_step>(ctx, SELF);
        EXPECT_EQ(get(SELF, reset_age), k.want);
    }
}

TEST_F(SoldierStepsTest, EdgeTimerRunsTheActionOnARisingEdgeOnce) {
    entry::soldier_edge_time.set(2.0f);
    set(SELF, state_flags, EDGE_NOW);
    set(SELF, edge_timer, 0.1f);
    gcall<entry::soldier_edge_timer_step>(ctx, SELF);
    EXPECT_EQ(log(), "edge") << "the timer ran out this frame";
    EXPECT_EQ(get(SELF, edge_timer), 2.0f);
    EXPECT_EQ(get(SELF, state_flags), EDGE_NOW | EDGE_BEFORE);
    gcall<entry::soldier_edge_timer_step>(ctx, SELF);
    EXPECT_EQ(log(), "") << "no new edge";
    EXPECT_EQ(get(SELF, edge_timer), 1.75f);
    set(SELF, state_flags, EDGE_BEFORE);
    gcall<entry::soldier_edge_timer_step>(ctx, SELF);
    EXPECT_EQ(get(SELF, state_flags), 0u);
    set(SELF, state_flags, EDGE_NOW);
    gcall<entry::soldier_edge_timer_step>(ctx, SELF);
    EXPECT_EQ(log(), "") << "a new edge while the timer runs";
}

TEST_F(SoldierStepsTest, RegenerationAndTheItemSteps) {
    set(SELF, regen_rate, 2.0f);
    set(SELF, regen_value, 1.0f);
    set(SELF, regen_limit, 1.25f);
    gcall<entry::soldier_regen_step>(ctx, SELF);
    EXPECT_EQ(get(SELF, regen_value), 1.25f) << "up to the limit";
    set(SELF, regen_limit, 9.0f);
    set(SELF, state_flags, REGEN_STOP_B);
    gcall<entry::soldier_regen_step>(ctx, SELF);
    EXPECT_EQ(get(SELF, regen_value), 1.25f) << "stopped";

    gcall<entry::soldier_primary_items_step>(ctx, SELF);
    gcall<entry::soldier_secondary_item_step>(ctx, SELF);
    EXPECT_EQ(log(), "") << "no carried items";
    entry::soldier_secondary_reload.set(0.75f);
    set(SELF, carried_items, ITEMS);
    put_word(ITEMS, ITEM);
    put_word(ITEMS + 48, ITEM_B);
    put_word(ITEMS + 72, ITEM_C);
    for (const u32 kind : {0u, 1u, 8u, 2u}) {
        SCOPED_TRACE(kind);
        put_word(ITEM_B, kind);
        gcall<entry::soldier_primary_items_step>(ctx, SELF);
        EXPECT_EQ(log(), "");
        EXPECT_EQ(used(), kind == 1 || kind == 8 ? "" : "update 1700; update 1F00");
    }
    gcall<entry::soldier_secondary_item_step>(ctx, SELF);
    EXPECT_EQ(log(), "");
    EXPECT_EQ(used(), "update 1B00");
    EXPECT_EQ(get(SELF, secondary_timer), 0.75f);

    EXPECT_EQ(gcall<entry::soldier_item_held_back>(ctx, SELF), 1u) << "no item";
    g_item = ITEM;
    EXPECT_EQ(gcall<entry::soldier_item_held_back>(ctx, SELF), 1u);
    put_word(ITEM + 520, 1u << 19);
    EXPECT_EQ(gcall<entry::soldier_item_held_back>(ctx, SELF), 0u);
}

TEST_F(SoldierSideTest, StanceIndexFromTheItemOrTheClass) {
    constexpr u32 ANIMS = S + 0x2000, FN_ANIMS = FN + 0x180;
    static u32 s_table = 0;
    s_table = ANIMS;
    put_word(VT + 328, FN_ANIMS);
    register_double(FN_ANIMS, [](CpuContext& c, u32) { c.v0() = s_table; });
    set(SELF, Field<u32, 92>{}, ANIMS);  // the default table
    g_item = ITEM;
    struct Case {
        const char* what;
        u32 item_bits, flags, want;
    };
    const Case by_item[] = {
        {"bit 20", 1u << 20, 0x10, 1}, {"bit 24", 1u << 24, 0x10, 3}, {"bit 21", 1u << 21, 0, 2},
        {"bit 22", 1u << 22, 0x10, 5}, {"bit 22, no edge", 1u << 22, 0, 4}, {"none", 0, 0x10, 1},
    };
    for (const Case& k : by_item) {
        SCOPED_TRACE(k.what);
        put_word(ITEM + 520, k.item_bits);
        set(SELF, state_flags, k.flags);
        EXPECT_EQ(gcall<entry::soldier_stance_index>(ctx, SELF), k.want);
    }
    s_table = ANIMS + 0x100;  // another table: the class and the bits decide
    const struct {
        u32 cls, flags, want;
    } by_class[] = {{0xC51C7177u, 0, 0}, {0xC51C7177u, 0x1, 2}, {0xC51C7177u, 0x2, 1}, {0xC51C7177u, 0x3, 3},
                    {0xEC9419D1u, 0x3, 11}, {0xEC9419D1u, 0x4002, 8}, {5u, 0x2, 5}, {5u, 0x1, 6}};
    for (const auto& k : by_class) {
        SCOPED_TRACE(k.want);
        set(SELF, controllable::word200, k.cls);
        set(SELF, state_flags, k.flags);
        EXPECT_EQ(gcall<entry::soldier_stance_index>(ctx, SELF), k.want);
    }
}

TEST_F(SoldierSideTest, IdleAnswersComeFromTheImagesTableAndGroundHasAGraceTime) {
    // The image's table: stance 0 answers yes through the label, stance 1 through the routine
    // that answers no; stance 11 lies past the table.
    put_word(entry::stance_idle_answers, (u32)stance_allows_idle_label::at_08A25C6C);
    put_word(entry::stance_idle_answers + 4, guest_entry_address(entry::soldier_return_false));
    EXPECT_EQ(gcall<entry::stance_allows_idle>(ctx, SELF, 0u), 1u);
    EXPECT_EQ(gcall<entry::stance_allows_idle>(ctx, SELF, 1u), 0u);
    ctx.v0() = 1;
    EXPECT_EQ(gcall<entry::stance_allows_idle>(ctx, SELF, 11u), 0u);

    // The body test: the soldier's body is of the kind that asks the ground under its model. Its
    // instance probes the level below it; the level has no ground here, so the probe reports the
    // image's distance for a miss (near for a soldier on its body, far otherwise), and a probe that
    // ran leaves the instance's ground cache bit set.
    guest_fill(INST, 0, minst::size);
    set(HANDLE, simhandle::motion_type, u32{simbody::MOTION_KINEMATIC});
    set(SELF + MODEL_AT + mobj::model, mcomp::instance, INST);
    entry::body_ground_reach.set(2.0f);
    entry::body_ground_threshold.set(0.5f);
    entry::ground_probe_height.set(-1.0f);
    constexpr u32 GROUND_CACHED = 1u;
    entry::soldier_ground_grace_local.set(0.5f);
    entry::soldier_ground_grace_remote.set(1.0f);
    entry::soldier_ground_view_range.set(10.0f);
    entry::view_count.set(1);
    entry::view_current.set(render_ctx_record(0));
    entry::view_range_best.set(1e9f);
    entry::view_range_radius.set(1.0f);  // the view sees the soldier's point
    struct Case {
        const char* what;
        bool local, grounded_bit;
        u32 body;
        float age, view_x;
        u32 want, tests;
    };
    const Case cases[] = {
        {"local on its body", true, false, 1, 9.0f, 0.0f, 1, 1},
        {"local, off, within its grace", true, false, 0, 0.25f, 0.0f, 1, 1},
        {"local, off, past it", true, false, 0, 0.75f, 0.0f, 0, 1},
        {"remote near a view: its body decides", false, false, 0, 0.75f, 0.0f, 1, 1},
        {"remote far from every view: only the grace", false, false, 1, 2.0f, 100.0f, 0, 0},
        {"remote with the grounded bit", false, true, 0, 2.0f, 100.0f, 1, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        entry::ground_probe_miss.set(k.body != 0 ? 0.25f : 1.0f);
        set(INST, minst::flags, get(INST, minst::flags) & ~GROUND_CACHED);
        set(SELF, controllable::control_flags, k.local ? controllable::LOCAL_CONTROL : 0u);
        set(SELF, state_flags, k.grounded_bit ? 1u << 25 : 0u);
        set(SELF, body_test_age, k.age);
        set(render_ctx_record(0), rctx::pos_x, k.view_x);
        EXPECT_EQ(gcall<entry::soldier_on_ground>(ctx, SELF), k.want);
        EXPECT_EQ(get(INST, minst::flags) & GROUND_CACHED, k.tests) << "the ground probed";
    }
}


// The whole frame update with the real base step; the class's methods log what the update asks.
class SoldierUpdateTest : public SoldierStepsTest {
protected:
    void SetUp() override {
        SoldierStepsTest::SetUp();
        // The image's data these tests do not look at, stood in for (it reads as zeros here).
        image_data_stand_in(entry::controllable_id_table);
        const std::pair<u32, const char*> logged[] = {{660, "raise"}, {656, "lower"}, {568, "aim step"}};
        for (u32 i = 0; i < 3; ++i) {
            put_word(VT + logged[i].first, FN + 0x100 + 0x10 * i);
            static const char* names[3];
            names[i] = logged[i].second;
            register_double(FN + 0x100 + 0x10 * i, [](CpuContext& c, u32 fn) { g_log.push_back(names[(fn - FN - 0x100) / 0x10]); });
        }
        put_word(VT + 500, FN + 0x140);
        register_double(FN + 0x140, [](CpuContext& c, u32) {
            g_log.push_back("use " + hex(c.a1()));
            c.v0() = g_use;
        });
        g_use = 0;
        set(HOST, compholder::current, COMP);  // an active component: no velocity hand-over
        set(HOST, compholder::owner, 0u);
    }
    std::string frame() {
        gcall<entry::soldier_update>(ctx, SELF);
        return log();
    }
    // The soldier stands: its class says so, and its body rests on a surface.
    static void on_ground() {
        g_ground = 1;
        set(BODY, simbody::flags, get(BODY, simbody::flags) | simbody::bit(simbody::SUPPORTED_BY_SURFACE));
    }
    static inline u32 g_use = 0;
};

TEST_F(SoldierUpdateTest, RaiseDecisionHoldsBackWhenForbiddenOrTheAimIsBlocked) {
    struct Case {
        const char* what;
        u32 flags, state, item_flags;
        bool held;
    };
    const Case cases[] = {
        {"nothing forbids it", 0, 0, 0, false},
        {"state 18 forbids it", 0, 18, 0, true},
        {"the item overrides the forbidding bit", FLAG_13, 0, 1u << 19, false},
        {"a blocked aim holds back even when allowed", STANCE, 0, 0, true},
    };
    put_word(ITEM + 520, 0);
    g_item = ITEM;
    set(SELF, carried_items, ITEMS);
    put_word(ITEMS, ITEM);  // primary slot 0, with no casts: the aim test answers from its cache
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        set(SELF, state_flags, k.flags);
        set(SELF, state_number, k.state);
        put_word(ITEM + 520, k.item_flags);
        set(SELF, aim_retest, 1.0f);
        const std::string l = frame();
        EXPECT_EQ(l.substr(0, l.find("; aim step")), k.held ? "lower; use 0" : "raise");
        EXPECT_EQ((state() & ITEM_HELD_BACK) != 0, k.held);
        EXPECT_EQ(get(SELF, aim_retest), (k.flags & STANCE) != 0 ? 0.75f : 0.0f);
    }
    set(SELF, controllable::control_flags, 0u);
    set(SELF, state_flags, STANCE);
    EXPECT_EQ(frame().substr(0, 8), "aim step") << "a remote soldier makes no raise decision";
}

TEST_F(SoldierUpdateTest, WithoutItemsTheTimersRunAndMayEndBelowZero) {
    set(SELF, controllable::control_flags, 0u);
    entry::game_delta.set(0.033f);
    for (const u32 at : {look_hold.offset, target_cooldown.offset, secondary_timer.offset, countdown560.offset})
        wrf(SELF + at, 0.01f);
    set(SELF, body_test_age, 1.0f);
    EXPECT_EQ(frame(), "aim step") << "no record: no item steps, no slot switch";
    EXPECT_FLOAT_EQ(get(SELF, look_hold), 0.01f - 0.033f);
    EXPECT_FLOAT_EQ(get(SELF, countdown560), 0.01f - 0.033f);
    EXPECT_FLOAT_EQ(get(SELF, body_test_age), 1.033f);
    on_ground();
    frame();
    EXPECT_FLOAT_EQ(get(SELF, secondary_timer), 0.01f - 0.033f) << "below 0 it stays";
    EXPECT_EQ(get(SELF, body_test_age), 0.0f);
}

TEST_F(SoldierUpdateTest, ItemsInUseSetTheirBitsAndSwitchSlots) {
    set(SELF, controllable::control_flags, 0u);
    set(SELF, carried_items, ITEMS);
    // One primary item and three secondary slots, the middle one empty.
    put_word(ITEMS, ITEM);
    put_word(ITEMS + 48, ITEM_B);
    put_word(ITEMS + 56, ITEM_C);
    set(ITEMS, citems::primary_count, u8{1});
    set(ITEMS, citems::secondary_count, u8{3});
    put_word(ITEM + 372, 1);  // the primary item has a use pending
    for (const u32 w : {ITEM_B, ITEM_C}) wrf(w + 380, 0.5f);  // the secondary items' use time runs
    // Every item of the record takes its state step each frame, which runs its state timer down.
    const auto timers = [] {
        std::string t;
        for (const u32 w : {ITEM, ITEM_B, ITEM_C}) t += (t.empty() ? "" : " ") + std::to_string(get(w, weapon::timer));
        return t;
    };
    for (const u32 w : {ITEM, ITEM_B, ITEM_C}) set(w, weapon::timer, 1.0f);
    g_use = 1;
    set(SELF, primary_delay, 0.1f);
    // The primary item in hand still holds its use from before: the frame's release lets it go
    // before the secondary item's use is asked (a release after it would clear that one too).
    set(ITEM, weapon::flags, get(ITEM, weapon::flags) | weapon::USE_HELD);
    EXPECT_EQ(frame(), "aim step; use 1; use 1") << "no current item holds nothing back: the use is asked again, no primary step";
    EXPECT_EQ(used(), "update 1B00") << "the old use released, the new one held";
    EXPECT_EQ(state() & (PRIMARY_ITEM | SECONDARY_ITEM), PRIMARY_ITEM | SECONDARY_ITEM);
    EXPECT_EQ(timers(), "0.750000 0.750000 0.750000");
    EXPECT_EQ(get(ITEMS, citems::current_secondary), 0u) << "the wanted slot is the current one";

    // The soldier wants secondary slot 2. Slot 2's item polls its carrier while it is drawn, and
    // the soldier answers that it no longer holds it (the use slot hears of it): the poll in the
    // same frame shows that the switch drew the item before the items' steps ran.
    set(SELF, wanted_secondary, u8{2});
    set(ITEM_C, weapon::flags, get(ITEM_C, weapon::flags) | weapon::DRAWN_POLL);
    EXPECT_EQ(frame(), "aim step; use 1; use 1; use 1");
    EXPECT_EQ(get(ITEMS, citems::current_secondary), 2u);
    EXPECT_EQ(drawn_items(false), "1F00") << "the old item put away, slot 2's drawn";
    EXPECT_EQ(used(), "") << "putting the old item away let its new use go";
    EXPECT_EQ(timers(), "0.500000 0.500000 0.500000");
    set(ITEM_C, weapon::flags, get(ITEM_C, weapon::flags) & ~weapon::DRAWN_POLL);

    put_word(ITEM + 524, 1u << 8);
    put_word(ITEM + 520, 1u << 19);  // the current item does not hold the soldier back
    g_item = ITEM;
    EXPECT_EQ(frame(), "aim step");
    EXPECT_EQ(used(), "update 1700; update 1F00");
    EXPECT_EQ(get(SELF, primary_delay), 0.0f);

    // The view's zoom follows the level only while the level has a factor.
    set(SELF, controllable::view_object, REC);
    put_word(REC + 8, 1);
    wrf(REC + 108, 7.0f);
    put_words(ITEM + 316, {f2u(1.0f), f2u(2.0f), f2u(3.0f), f2u(4.0f)});
    for (const auto& [count, level, want] : {std::tuple{3u, 2u, 3.0f}, std::tuple{3u, 3u, 3.0f}, std::tuple{9u, 4u, 3.0f},
                                            std::tuple{9u, 3u, 4.0f}}) {
        put_word(ITEM + 312, count);
        put_word(ITEM + 332, level);
        frame();
        EXPECT_EQ(rdf(REC + 108), want) << count << " factors, level " << level;
    }
}

TEST_F(SoldierUpdateTest, ADeadSoldierDropsItsItemBitsAndItsBodyComesToRest) {
    set(SELF, controllable::control_flags, 0u);
    set(controllable::model_base_of(SELF), mobj::level, 0.0f);
    set(SELF, state_flags, PRIMARY_ITEM | SECONDARY_ITEM);
    frame();
    EXPECT_EQ(state(), DEAD);
    EXPECT_EQ(gcall<entry::simbody_test_flag29>(ctx, HANDLE), 1u) << "gravity on";
    EXPECT_EQ(gcall<entry::simbody_is_disabled>(ctx, HANDLE), 0u) << "the class did not say it rests";
    on_ground();
    frame();
    EXPECT_EQ(gcall<entry::simbody_is_disabled>(ctx, HANDLE), 1u);
}

// Health that is not a number is not at or below 0: the body is not put to rest.
TEST_F(SoldierUpdateTest, HealthThatIsNotANumberLeavesTheBodyAlone) {
    set(SELF, controllable::control_flags, 0u);
    set(controllable::model_base_of(SELF), mobj::level, std::nanf(""));
    on_ground();
    const u32 gravity = gcall<entry::simbody_test_flag29>(ctx, HANDLE);
    frame();
    EXPECT_EQ(gcall<entry::simbody_test_flag29>(ctx, HANDLE), gravity);
    EXPECT_EQ(gcall<entry::simbody_is_disabled>(ctx, HANDLE), 0u);
}

TEST_F(SoldierUpdateTest, OwnedObjectIsTakenOverOrLetGoAndARiderIsSeated) {
    // The vehicle the look-up finds: an object without a definition, so its seat choice is the
    // class's default clip key. It is filed in the table of every vehicle, and it carries this
    // soldier only once its rider word names the soldier's id.
    constexpr u32 V = S + 0x7000, V_VT = S + 0x7800, V_ROOT = 0x100, DEFAULT_SEAT = 0x381B5229u;
    constexpr u32 V_FLAGS = 1164, REFUSES_POSE = 1, V_RIDER = 784, ME = 11, V_ID = 12;
    guest_fill(V, 0, 0x1000);
    put_word(V, V_VT);
    put_word(V_VT - 16, V_ROOT);
    gcall<entry::vehicle_base_static_init_ctor>(ctx);  // the table of every vehicle, as the start-up makes it
    const u32 table = entry::vehicle_state_table;
    set(SELF, object_id, ME);
    put_word(V + V_RIDER, ME + 1);  // someone else rides it: the look-up finds nothing
    ASSERT_TRUE(id_table_push(ctx, table, V, V_ID));
    // Each look-up holds the table while it walks it, and the last one to leave purges the nodes
    // marked as removed meanwhile. Before each step a marked node is left in the table: whether
    // it is still there after the step shows whether the soldier looked its vehicle up.
    constexpr u32 GONE = 0x0D00D000u, GONE_ID = 99;  // a removed vehicle (a marked node is never read)
    const auto node_of = [&](u32 item) -> u32 {
        for (u32 b = 0; b < get(table, idtab::size); ++b)
            for (u32 n = rd32(get(table, idtab::buckets) + 4 * b); n != 0; n = get(n, idnode::next))
                if (get(n, idnode::item) == item) return n;
        return 0;
    };
    const auto step = [&] {
        if (node_of(GONE) == 0) {
            ASSERT_TRUE(id_table_push(ctx, table, GONE, GONE_ID));
        }
        set(node_of(GONE), idnode::deleted, u8{1});
        gcall<entry::soldier_aboard_step>(ctx, SELF);
    };
    const auto looked_up = [&] { return node_of(GONE) == 0; };
    set(SELF, carried_items, ITEMS);
    put_word(ITEMS, ITEM);
    set(SELF, model_owned, 0x77u);
    set(SELF, owned_mirror, 0x66u);
    set(SELF, seat, 3u);
    set(ITEM, weapon::flags, get(ITEM, weapon::flags) | weapon::DRAWN);
    draw_animation_offered();
    step();
    EXPECT_EQ(log(), "");
    EXPECT_EQ(drawn_items(false), "") << "the items go to rest";
    EXPECT_TRUE(looked_up()) << "no vehicle carries the soldier: refused";
    EXPECT_EQ(get(SELF, owned_mirror), 0x66u) << "refused: the old one stays";
    EXPECT_EQ(get(SELF, seat), 0u) << "on foot";
    EXPECT_EQ(get(table, idtab::walks), 0u) << "the table is let go";
    put_word(ITEMS, 0);

    put_word(V + V_RIDER, ME);
    put_word(V + V_FLAGS, REFUSES_POSE);
    step();
    EXPECT_EQ(log(), "");
    EXPECT_TRUE(looked_up());
    EXPECT_EQ(get(SELF, owned_mirror), 0x77u) << "taken over";
    EXPECT_EQ(get(SELF, seat), 0u) << "the vehicle refuses the pose: no seat";

    set(SELF, owned_mirror, 0x66u);
    put_word(V + V_FLAGS, 0);
    step();
    EXPECT_TRUE(looked_up());
    EXPECT_EQ(get(SELF, owned_mirror), 0x77u);
    EXPECT_EQ(get(SELF, seat), DEFAULT_SEAT) << "the vehicle's seat choice";
    step();
    EXPECT_TRUE(looked_up()) << "riding: looked up each frame";
    EXPECT_EQ(get(SELF, seat), DEFAULT_SEAT);
    set(SELF, seat, 0u);
    step();
    EXPECT_FALSE(looked_up()) << "on foot: no look-up";
    EXPECT_EQ(log(), "");
    // Let go: the real detach takes the selected slot's item up again; the soldier's model has
    // no instance, so no pose is stopped and the seat stays.
    set(SELF, carried_items, ITEMS);
    put_word(ITEMS, ITEM);
    set(SELF, model_owned, 0u);
    step();
    EXPECT_EQ(log(), "") << "taken up quietly";
    EXPECT_EQ(drawn_items(true), "1700");
    EXPECT_FALSE(looked_up()) << "let go: no look-up";
    EXPECT_EQ(get(SELF, owned_mirror), 0u);
    EXPECT_EQ(get(SELF, seat), 0u);
    set(SELF, seat, 5u);
    set(SELF, owned_mirror, 0x77u);
    step();
    EXPECT_EQ(log(), "");
    EXPECT_EQ(drawn_items(true), "1700");
    EXPECT_EQ(get(SELF, seat), 5u) << "no model instance: the seat's key stays";
}

TEST_F(SoldierSideTest, NewControllerDropsTheItemBitsAndKeepsThePersonBit) {
    // Items in every list, carried by nobody yet: the hand-over binds each to the soldier.
    put_word(ITEMS, ITEM);
    put_word(ITEMS + 48, ITEM_B);
    put_word(ITEMS + 72, ITEM_C);
    const auto carriers = [] {
        std::string s;
        for (const u32 w : {ITEM, ITEM_B, ITEM_C}) s += (s.empty() ? "" : " ") + hex(get(w, weapon::carrier));
        return s;
    };
    gcall<entry::controller_file_statics_ctor>(ctx);  // the start-up makes the controllers' table
    set(SELF, controllable::controller_id, 999u);
    set(SELF, controllable::control_flags, 0u);
    set(SELF, state_flags, PRIMARY_ITEM | SECONDARY_ITEM | STANCE);
    set(SELF, primary_delay, 2.0f);
    EXPECT_EQ(gcall<entry::soldier_set_controller>(ctx, SELF, 5u), 0u) << "nobody here steers it";
    EXPECT_EQ(state(), STANCE);
    EXPECT_EQ(get(SELF, primary_delay), 0.0f);
    EXPECT_EQ(get(SELF, controllable::controller_id), 5u);
    EXPECT_EQ(carriers(), "0 0 0") << "no carried items";
    set(SELF, carried_items, ITEMS);
    set(SELF, controllable::control_flags, 0x10u);
    set(SELF, state_flags, PRIMARY_ITEM);
    EXPECT_EQ(gcall<entry::soldier_set_controller>(ctx, SELF, 5u), 1u);
    EXPECT_EQ(carriers(), hex(SELF) + " " + hex(SELF) + " " + hex(SELF)) << "the record's items handed to the soldier";
    set(SELF, controllable::control_flags, 0u);
    EXPECT_EQ(gcall<entry::soldier_set_controller>(ctx, SELF, 5u), 1u) << "once steered by a person, always";
    EXPECT_EQ(state(), 1u << 15);
}

TEST_F(SoldierSideTest, AimViewSwitchSetsTheRecordAndResetsItsZoomWhenOff) {
    put_word(VT + 352, FN + 0x150);
    register_double(FN + 0x150, [](CpuContext& c, u32) { g_log.push_back("view target " + std::to_string(c.a1())); });
    entry::soldier_aim_off_zoom.set(1.5f);
    set(SELF, controllable::view_object, REC);
    set(SELF, controllable::control_flags, 0u);
    wrf(REC + 104, 3.0f);
    wrf(REC + 108, 4.0f);
    gcall<entry::soldier_set_aim_record_state>(ctx, SELF, 0x100u);  // off: only the low byte counts
    EXPECT_EQ(log(), "");
    EXPECT_EQ(rdf(REC + 108), 1.5f);
    wrf(REC + 108, 4.0f);
    gcall<entry::soldier_set_aim_record_state>(ctx, SELF, 1u);
    EXPECT_EQ(log(), "view target 999") << "the view was off";
    EXPECT_EQ(rd32(REC + 8), 1u);
    EXPECT_EQ(rdf(REC + 108), 4.0f);
    gcall<entry::soldier_set_aim_record_state>(ctx, SELF, 1u);
    EXPECT_EQ(log(), "") << "already on";
    // The low byte itself is compared with the view's state: 2 is not the 1 of the aim view.
    gcall<entry::soldier_set_aim_record_state>(ctx, SELF, 2u);
    EXPECT_EQ(log(), "view target 999");
    EXPECT_EQ(rd32(REC + 8), 1u);
    gcall<entry::soldier_set_aim_record_state>(ctx, SELF, 0u);
    EXPECT_EQ(log(), "view target 999");
    EXPECT_EQ(rd32(REC + 8), 0u);
    wrf(REC + 104, 3.0f);
    gcall<entry::soldier_set_aim_record_state>(ctx, SELF, 0u);
    EXPECT_EQ(log(), "");
    EXPECT_EQ(rdf(REC + 104), 1.5f) << "off again: the zooms still go back";
    EXPECT_EQ(rdf(REC + 108), 1.5f);
}
}  // namespace
}  // namespace entities_soldier_control_side_unit_test

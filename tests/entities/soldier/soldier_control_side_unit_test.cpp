// The soldier's control-side methods (the attached effects' switch, the cleared action bits with
// the console's stop, the control-state record, the re-entry that wakes the body, the stance bit
// and its reset, the driving-component test) and its activation, deactivation and removal with
// the three current items.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/console/entries.h"
#include "game/entities/controllable/action_component.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/entries.h"
#include "game/math/rotation.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "tests/support/guest_fixture.h"

namespace entities_soldier_control_side_unit_test {
namespace {

using namespace soldier;

constexpr u32 S = 0x09300000u;
constexpr u32 SELF = S, VT = S + 0x800, HOST = S + 0xC00, COMP = S + 0xD00, COMP_VT = S + 0xE00;
constexpr u32 HANDLE = S + 0x1000, BODY = S + 0x1100, REC = S + 0x1400, HOLDER = S + 0x1480, POS = S + 0x1500;
constexpr u32 MAT = S + 0x1540, ITEMS = S + 0x1600, ITEM = S + 0x1700, ITEM_B = S + 0x1B00, ITEM_C = S + 0x1F00;
constexpr u32 FN = S + 0x3000;  // the test's methods of the soldier class, 16 bytes apart
constexpr u32 FN_ANSWER = FN, FN_ITEM = FN + 0x10, FN_OTHER = FN + 0x20, FN_VELOCITY = FN + 0x30;
constexpr u32 FN_POSITION = FN + 0x40, FN_MATRIX = FN + 0x50, FN_COMP_DRIVES = FN + 0x60;

std::vector<std::string> g_log;
u32 g_item = 0, g_other = 0, g_refuse = 0, g_ground = 0, g_drives = 1, g_spawn[2] = {1, 1}, g_spawns = 0;

std::string hex(u32 v) {
    char b[16];
    snprintf(b, sizeof b, "%X", v);
    return b;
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
        use_real_heap();
        g_log.clear();
        g_item = g_other = g_refuse = g_ground = g_spawns = 0;
        g_drives = 1;
        g_spawn[0] = g_spawn[1] = 1;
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
        id_table_init(ctx, entry::active_object_table, 3);

        // The unbuilt callees.
        register_double(entry::effect_spawn_on_object.addr, [](CpuContext& c, u32) {
            g_log.push_back("spawn " + hex(c.a2()) + " " + hex(c.a3()) + " " + std::to_string(c.r[R_T0]));
            c.v0() = g_spawn[g_spawns++ % 2];
        });
        stand_in_placeholder("effect_stop_on_object", [](CpuContext& c, u32) { g_log.push_back("stop " + hex(c.a1())); });
        register_double(entry::component_host_stop_active.addr, [](CpuContext& c, u32) { g_log.push_back("stop active " + hex(c.a1())); });
        register_double(entry::part64_active.addr, [](CpuContext& c, u32) { c.v0() = get(HOST, compholder::current) != 0; });
        register_double(entry::weapon_draw.addr, [](CpuContext& c, u32) { g_log.push_back("draw " + hex(c.a0()) + " " + hex(c.a1())); });
        register_double(entry::weapon_holster.addr, [](CpuContext& c, u32) { g_log.push_back("holster " + hex(c.a0())); });
        register_double(entry::soldier_loop_sound_stop.addr, [](CpuContext&, u32) { g_log.push_back("loop stop"); });
        register_double(entry::world_object_activate.addr, [](CpuContext&, u32) { g_log.push_back("base on"); });
        register_double(entry::object_list_add_a.addr, [](CpuContext&, u32) {});
        register_double(entry::world_object_deactivate.addr, [](CpuContext&, u32) { g_log.push_back("base off"); });
        register_double(entry::object_list_remove_a.addr, [](CpuContext&, u32) {});
    }
    std::string log() {
        std::string s;
        for (const std::string& l : g_log) s += (s.empty() ? "" : "; ") + l;
        g_log.clear();
        return s;
    }
    u32 state() const { return get(SELF, state_flags); }
};

TEST_F(SoldierSideTest, AttachedEffectsSwitchOnTogetherAndAnyLaterCallSwitchesThemOff) {
    const u32 effect = 0x5000, on = 0x1000000;
    gcall<entry::soldier_toggle_attached_effects>(ctx, SELF, effect, 0x100u);  // the low byte is 0
    EXPECT_EQ(log(), "") << "off stays off";
    gcall<entry::soldier_toggle_attached_effects>(ctx, SELF, effect, 1u);
    EXPECT_EQ(log(), "spawn 19A99 1 143; spawn 6055E5A 1 143");
    EXPECT_NE(state() & on, 0u);
    gcall<entry::soldier_toggle_attached_effects>(ctx, SELF, effect, 1u);
    EXPECT_EQ(log(), "stop 5000; stop 5000") << "on twice: the second call removes them";
    EXPECT_EQ(state() & on, 0u);
    g_spawn[0] = g_spawn[1] = 0;
    gcall<entry::soldier_toggle_attached_effects>(ctx, SELF, effect, 1u);
    EXPECT_EQ(state() & on, 0u) << "neither spawned: the bit stays clear";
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
        gcall<entry::soldier_body_activate>(ctx, SELF, 0x11u, 0x22u);
        EXPECT_EQ(log(), "stop active 1; reentry 11,22");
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
    set(SELF, carried_items, ITEMS);
    put_word(ITEMS + 4 * 2, ITEM);         // primary 2
    put_word(ITEMS + 48 + 4 * 1, ITEM_B);  // secondary 1
    put_word(ITEMS + 72 + 4 * 2, ITEM_C);  // paired 2
    set(ITEMS, items::current_primary, u8{2});
    wr8(ITEMS + 121, 1);
    gcall<entry::soldier_activate>(ctx, SELF);
    EXPECT_EQ(log(), "base on; draw 9301700 1; draw 9301B00 1; draw 9301F00 1");
    gcall<entry::soldier_deactivate>(ctx, SELF);
    EXPECT_EQ(log(), "holster 9301700; holster 9301B00; holster 9301F00; base off");
    // Indexes past the slots mean no item; an empty slot is passed over.
    set(ITEMS, items::current_primary, u8{12});
    wr8(ITEMS + 121, 0);
    gcall<entry::soldier_deactivate>(ctx, SELF);
    EXPECT_EQ(log(), "base off");
}

TEST_F(SoldierSideTest, RemovalLeavesTheTableAndStopsEffectsAndSound) {
    id_table_insert(ctx, entry::active_object_table, SELF, controllable::ID_BASE);
    set(SELF, attached_effect, 0x6000u);
    set(SELF, state_flags, 0x1000000u);
    gcall<entry::soldier_remove>(ctx, SELF);
    EXPECT_EQ(id_table_find(entry::active_object_table, 0u, false, controllable::ID_BASE), 0u) << "out of the active table";
    EXPECT_EQ(log(), "stop 6000; stop 6000; loop stop");
    EXPECT_EQ(state(), 0u);
    gcall<entry::soldier_remove>(ctx, SELF);
    EXPECT_EQ(log(), "loop stop") << "effects already off";
}

}  // namespace
}  // namespace entities_soldier_control_side_unit_test

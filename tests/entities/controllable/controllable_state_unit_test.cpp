// The steerable entity's replicated bit with its rising sound, the fade start, the on-demand part
// +60, and the small services: view transform without a camera, point ahead, the may-affect
// rules, the ready answer, the handler gate and the console flags.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/objects/entries.h"
#include "game/console/console.h"
#include "game/engine/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/session/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/geometry.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/sound/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/world_object.h"
#include "tests/platform/services_fixture.h"
#include "tests/support/world_object_slots.h"
#include "game/weapons/entries.h"

namespace entities_controllable_state_unit_test {
namespace {

using namespace controllable;

constexpr u32 S = 0x09600000u;
constexpr u32 SPAN = 0x2000;
constexpr u32 MODEL_AT = 1176, ID_AT = 1476;
constexpr u32 FN = S + 0x100;
enum Slot : u32 {
    M_USABLE, M_CONTROLLER, M_RISING, M_POSITION, M_MAY_FADE, M_ROTATION, M_MAY, M_ITEM, M_TEST_A, M_LEFT_OUT,
    M_TEAM, M_CLASS, M_MAY_TARGET, M_STILL_VALID, M_COUNT
};
constexpr u32 fn(Slot s) { return FN + 0x10 * s; }
constexpr u32 A_USABLE = 0x1800, A_CONTROLLER = 0x1804, A_MAY_FADE = 0x1808, A_MAY = 0x180C, A_ITEM = 0x1810,
              A_TEST_A = 0x1814, A_LEFT_OUT = 0x1818, A_POS = 0x1820, A_ROT = 0x1830, A_TEAM = 0x1860, A_CLASS = 0x1864,
              A_MAY_TARGET = 0x1868;
// Where each entity's game object keeps its own table.
constexpr u32 ROOT_TABLE_AT = SPAN - 0x100;
constexpr u32 SOLDIER = 0x8005, STARFIGHTER = 0x8004, GROUND = 0x801E;

std::vector<std::string> g_calls;
void put_wide(u32 at, const char* s) {
    u32 i = 0;
    for (; s[i] != 0; ++i) wr16(at + 2 * i, (u16)s[i]);
    wr16(at + 2 * i, 0);
}
template <u32 Off>
void answer(CpuContext& c, u32) { c.v0() = rd32(c.a0() + Off); }
template <u32 Off>
void address(CpuContext& c, u32) { c.v0() = c.a0() + Off; }

class ControllableState : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        guest_fill(S, 0, SPAN * 8);
        g_calls.clear();
        register_double(fn(M_USABLE), answer<A_USABLE>);
        register_double(fn(M_CONTROLLER), answer<A_CONTROLLER>);
        register_double(fn(M_MAY_FADE), answer<A_MAY_FADE>);
        register_double(fn(M_MAY), answer<A_MAY>);
        register_double(fn(M_ITEM), answer<A_ITEM>);
        register_double(fn(M_TEST_A), answer<A_TEST_A>);
        register_double(fn(M_LEFT_OUT), answer<A_LEFT_OUT>);
        register_double(fn(M_POSITION), address<A_POS>);
        register_double(fn(M_ROTATION), address<A_ROT>);
        register_double(fn(M_RISING), [](CpuContext&, u32) { g_calls.push_back("rising"); });
        register_double(fn(M_TEAM), answer<A_TEAM>);
        register_double(fn(M_CLASS), answer<A_CLASS>);
        register_double(fn(M_MAY_TARGET), answer<A_MAY_TARGET>);
        register_double(fn(M_STILL_VALID), [](CpuContext& c, u32) { c.v0() = 1; });
        gcall<entry::vehicle_base_static_init_ctor>(ctx);  // the table of every vehicle
        gcall<entry::player_replica_statics_ctor>(ctx);
        entry::session_game_type.set(1);
    }
    u32 make(u32 i, u32 id, u32 type) {
        const u32 o = S + 0x1000 + SPAN * i, t = o + SPAN - 0x400;
        set(o, world_obj::vtable, t);
        put_word(t - 12, MODEL_AT);
        put_word(t - 16, ID_AT);
        const std::pair<u32, Slot> slots[] = {{16, M_TEST_A}, {56, M_CONTROLLER}, {112, M_LEFT_OUT}, {116, M_USABLE},
                                             {268, M_MAY},   {312, M_ROTATION},   {316, M_POSITION}, {472, M_ITEM},
                                             {560, M_RISING}, {636, M_MAY_FADE}};
        for (const auto& [off, s] : slots) put_word(t + off, fn(s));
        // What the world-object base asks: a team of its own per entity, no special class, a
        // live model, the gate open, a game object that is still valid.
        put_word(t + wobj::vslot::team_code.bytes, fn(M_TEAM));
        wobj_slots::give();
        // The first class query is the entity's slot +16 above (no class while its word is 0).
        for (const VOff v : {wobj::vslot::is_class_b, wobj_slots::is_class_c}) put_word(t + v.bytes, fn(M_CLASS));
        put_word(t + wobj::vslot::may_target.bytes, fn(M_MAY_TARGET));
        put_word(o + A_TEAM, i);
        put_word(o + A_MAY_TARGET, 1);
        set(o, wobj::flags, wobj::GATE_FLAG);
        set(o + MODEL_AT, mobj::level, 1.0f);
        const u32 rt = o + ROOT_TABLE_AT;
        put_word(rt + VT_STILL_VALID.bytes, fn(M_STILL_VALID));
        set(o + ID_AT, oroot::vtable, rt);
        set(o + ID_AT, oroot::id, id);
        set(o + ID_AT, oroot::type_id, (u16)type);
        put_word(o + A_CONTROLLER, OBJECT_ID_NONE);
        put_word(o + A_USABLE, 1);
        put_word(o + A_MAY, 1);
        return o;
    }
    bool flag40(u32 e) { return (get(e, control_flags) & REPLICATED_FLAG) != 0; }
    void apply(u32 e, bool value, bool check) { gcall<entry::controllable_flag40_apply>(ctx, e, value ? 1u : 0u, check ? 1u : 0u); }
};

TEST_F(ControllableState, TheReplicatedBitAndItsRisingEdge) {
    const u32 e = make(0, 210, SOLDIER);
    // Unchecked, or in game type 4: the bit follows silently.
    apply(e, true, false);
    EXPECT_TRUE(flag40(e));
    apply(e, false, false);
    entry::session_game_type.set(4);
    apply(e, true, true);
    EXPECT_TRUE(flag40(e));
    EXPECT_TRUE(g_calls.empty());
    apply(e, false, true);
    EXPECT_FALSE(flag40(e));
    entry::session_game_type.set(1);
    // A usable entity's rising edge tells the class (no class sound here: nothing plays).
    apply(e, true, true);
    EXPECT_TRUE(flag40(e));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"rising"}));
    // A soldier that is not usable and rides no vehicle: set quietly.
    g_calls.clear();
    apply(e, false, true);
    put_word(e + A_USABLE, 0);
    apply(e, true, true);
    EXPECT_TRUE(flag40(e));
    EXPECT_TRUE(g_calls.empty());
    // ... riding a vehicle that takes passengers: the edge is told.
    const u32 v = make(1, 220, 0x8010);
    put_word(v + 784, 210);
    id_table_insert(ctx, entry::vehicle_state_table, v, Flavour::id_vbase);
    apply(e, false, true);
    apply(e, true, true);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"rising"}));
    EXPECT_EQ(get(u32{entry::vehicle_state_table}, idtab::walks), 0u);  // the guard is lowered again
    // ... a vehicle whose bit 0 is set does not count.
    g_calls.clear();
    put_word(v + 1164, 1);
    apply(e, false, true);
    apply(e, true, true);
    EXPECT_TRUE(g_calls.empty());
    // A controlling player whose replica keeps it quiet: set without telling.
    put_word(e + A_USABLE, 1);
    const u32 p = make(2, 230, 0x8002);
    put_word(p + 88, 4);
    put_word(p + MODEL_AT + 4, 230);  // the replica table finds its objects by the base 12 bytes back
    id_table_insert(ctx, entry::player_replica_table, p, Flavour::shared);
    put_word(e + A_CONTROLLER, 230);
    apply(e, false, true);
    apply(e, true, true);
    EXPECT_TRUE(flag40(e));
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(ControllableState, TheFadeStartsOnceForADeadEntityAndThePartIsMadeOnDemand) {
    entry::fade_unset_time.set(-1.0f);
    entry::game_time.set(12.5f);
    const u32 e = make(0, 210, SOLDIER);
    set(e, fade_start_time, -1.0f);
    put_word(e + A_MAY_FADE, 1);
    put_float(e + MODEL_AT + 84, 3.0f);
    gcall<entry::controllable_fade_start_apply>(ctx, e, 1u);
    EXPECT_EQ(get(e, fade_start_time), -1.0f);  // alive
    put_float(e + MODEL_AT + 84, 0.0f);
    gcall<entry::controllable_fade_start_apply>(ctx, e, 0u);
    EXPECT_EQ(get(e, fade_start_time), -1.0f);  // not dead in the record
    gcall<entry::controllable_fade_start_apply>(ctx, e, 1u);
    EXPECT_EQ(get(e, fade_start_time), 12.5f);
    entry::game_time.set(20.0f);
    gcall<entry::controllable_fade_start_apply>(ctx, e, 1u);
    EXPECT_EQ(get(e, fade_start_time), 12.5f);  // stamped once
    // The part +60: made once, marked when the entity is steered here.
    gcall<entry::part60_ensure>(ctx, e);
    const u32 part = get(e, part60);
    ASSERT_NE(part, 0u);
    EXPECT_EQ(rd8(part + 11), 0u);
    gcall<entry::part60_ensure>(ctx, e);
    EXPECT_EQ(get(e, part60), part);
    const u32 local = make(1, 220, SOLDIER);
    set(local, control_flags, LOCAL_CONTROL);
    gcall<entry::part60_ensure>(ctx, local);
    EXPECT_EQ(rd8(get(local, part60) + 11), 1u);
    EXPECT_EQ(rd32(get(local, part60) + 4), local);
}

TEST_F(ControllableState, WhoMayActOnWhom) {
    const u32 soldier = make(0, 210, SOLDIER), fighter = make(1, 220, STARFIGHTER), g1 = make(2, 230, GROUND),
              g2 = make(3, 240, GROUND);
    const u32 item = S + 0x400;
    auto may = [&](u32 a, u32 b) { return gcall<entry::controllable_may_affect>(ctx, a, b); };
    EXPECT_EQ(may(soldier, fighter), 0u);
    EXPECT_EQ(may(g1, g2), 1u);  // no item: the world-object base answers
    put_word(g2 + 1172, 1);
    EXPECT_EQ(may(g1, g2), 0u);
    put_word(g2 + 1172, 0);
    put_word(g1 + A_MAY, 0);
    EXPECT_EQ(may(g1, g2), 0u);
    put_word(g1 + A_MAY, 1);
    // With an item the item's flags decide first.
    put_word(g2 + A_ITEM, item);
    struct Case {
        u32 self, flags, flags_b, want;
    };
    const Case cases[] = {
        {g1, 0x0, 0, 0},              {g1, 0x4, 0, 1},
        {soldier, 0xC, 0, 0},         {g1, 0x20004, 0, 0},
        {soldier, 0x20004, 0, 1},     {g1, 0x8000004, 0, 0},
        {fighter, 0x8000004, 0x80, 1}, {fighter, 0x4, 0x80, 0},
    };
    for (const Case& k : cases) {
        put_word(item + 520, k.flags);
        put_word(item + 524, k.flags_b);
        EXPECT_EQ(may(k.self, g2), k.want) << std::hex << k.flags;
    }
    // The world-object base has the last word: a shut gate, the same team or a dead model say no.
    put_word(item + 520, 0x4);
    set(g1, wobj::flags, 0u);
    EXPECT_EQ(may(g1, g2), 0u) << "gate shut";
    set(g1, wobj::flags, wobj::GATE_FLAG);
    put_word(g2 + A_TEAM, 2);
    EXPECT_EQ(may(g1, g2), 0u) << "same team";
    put_word(g2 + A_TEAM, 3);
    set(g1 + MODEL_AT, mobj::level, 0.0f);
    EXPECT_EQ(may(g1, g2), 0u) << "dead model";
    // The special item kind with slot +16 yes and +112 no answers at once, before the base
    // (whose dead model would say no).
    put_word(item + 520, 0);
    put_word(item + 40, 0xDA0CAE3Bu);
    put_word(g1 + A_TEST_A, 1);
    EXPECT_EQ(may(g1, g2), 1u);
    put_word(g1 + A_LEFT_OUT, 1);
    EXPECT_EQ(may(g1, g2), 0u);
}

TEST_F(ControllableState, ReadinessViewAndGate) {
    entry::part60_limit.set(2.0f);
    const u32 e = make(0, 210, SOLDIER);
    auto ready = [&] { return gcall<entry::controllable_ready_check>(ctx, e); };
    EXPECT_EQ(ready(), 1u);  // countdown 0, no component, no part
    set(e, ready_countdown, 0.5f);
    EXPECT_EQ(ready(), 0u);
    set(e, ready_countdown, 0.0f);
    const u32 part = S + 0x500, holder = S + 0x600, comp = S + 0x700;
    set(e, part60, part);
    put_float(part + 12, 2.0f);
    EXPECT_EQ(ready(), 1u);
    put_float(part + 12, 1.5f);
    EXPECT_EQ(ready(), 0u);
    set(e, part60, 0u);
    set(e, components, holder);
    set(holder, compholder::current, comp);
    EXPECT_EQ(ready(), 0u);
    put_word(comp + 128, 0x40000);
    EXPECT_EQ(ready(), 1u);
    // Without a camera the view is the entity's own pose; the point ahead runs along its third column.
    vec3_put(e + A_POS, Vec3{1, 2, 3});
    for (u32 i = 0; i < 9; ++i) put_float(e + A_ROT + 4 * i, (float)i);
    gcall<entry::controllable_view_transform>(ctx, e, S + 0x80, S + 0xA0);
    EXPECT_EQ(vec3_at(S + 0x80).z, 3.0f);
    EXPECT_EQ(rdf(S + 0xA0 + 32), 8.0f);
    entry::ctrl_ahead_distance.set(2.0f);
    gcall<entry::controllable_point_ahead>(ctx, e, S + 0x80);
    EXPECT_EQ(vec3_at(S + 0x80).x, 1.0f + 2.0f * 2.0f);
    EXPECT_EQ(vec3_at(S + 0x80).z, 3.0f + 8.0f * 2.0f);
    // The handler gate stays open while its bit is clear or input is not held.
    EXPECT_EQ(gcall<entry::controllable_handler_gate>(ctx, e) & 0xFFu, 1u);
    set(e, control_flags, HANDLER_GATE);
    EXPECT_EQ(gcall<entry::controllable_handler_gate>(ctx, e) & 0xFFu, 1u);
}

TEST_F(ControllableState, TheConsoleFlagsAreRegisteredOnce) {
    put_wide(entry::reserve_free_name, "Ctrl.FreeReserve");
    put_wide(entry::ctrl_console_flag_b_name, "Ctrl.FlagB");
    put_wide(entry::ctrl_console_flag_c_name, "Ctrl.FlagC");
    gcall<entry::controllable_register_console>(ctx);
    const u32 first = console::find_variable(ctx, entry::reserve_free_name);
    ASSERT_NE(first, 0u);
    gcall<entry::controllable_register_console>(ctx);
    EXPECT_EQ(console::find_variable(ctx, entry::reserve_free_name), first);
    EXPECT_NE(console::find_variable(ctx, entry::ctrl_console_flag_c_name), 0u);
}

}  // namespace
}  // namespace entities_controllable_state_unit_test

// The vehicle base's small services, effects and contacts: the weapon-group answers, the holder's
// current-component test and stop, the occupant step, the engine-effect walks and level, the
// damage effects' switch-off, the impact damage with its event pair, the top-face test, the
// responses chosen through the image's table, the contact walk with its overturn check, and the
// administrator's sweep over the soldier table.
#include <gtest/gtest.h>
#include <cmath>
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>
#include "game/replicated/base/entries.h"
#include "game/replicated/base/world_object.h"
#include "game/weapons/entries.h"
#include "game/animation/controllers/entries.h"
#include "game/effects/entries.h"
#include "game/entities/controllable/action_component.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/libcxx/cxx_new.h"
#include "game/gameplay/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/players/ref_slot.h"
#include "game/sides/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_body.h"
#include "game/simulation/sim_records.h"
#include "game/math/game_rng.h"
#include "game/sound/cues/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/manager/manager.h"
#include "tests/flow/registry_file.h"
#include "tests/platform/services_fixture.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/live_effects.h"
#include "tests/support/image_table.h"
#include "tests/weapons/weapon_image.h"
#include "tests/support/assumed_c_image_data.h"

namespace entities_vehicle_services_unit_test {
namespace {

using namespace vehicle;

constexpr u32 S = 0x09300000u;
constexpr u32 SPAN = 0x2000;                 // one vehicle and its table
constexpr u32 MODEL_AT = size, ID_AT = size + 300;
constexpr u32 FN = S + 0x100;                // code addresses of the test class's methods
constexpr u32 FN_MESSAGE = FN, FN_IMMUNE = FN + 0x10, FN_CONTROLLER = FN + 0x20, FN_ROTATION = FN + 0x30,
              FN_POSITION = FN + 0x40, FN_THRESHOLD = FN + 0x50, FN_FACTOR = FN + 0x60, FN_ANGLE = FN + 0x70,
              FN_HI = FN + 0x80, FN_LO = FN + 0x90, FN_MAILBOX = FN + 0xA0, FN_MAY_LEAVE = FN + 0xB0,
              FN_LEAVE = FN + 0xC0;
constexpr u32 MAILBOX_VT = S + 0x400, MAILBOXES = S + 0x500;  // receivers of the messages sent
constexpr u32 COMP_VT = S + 0x700, HOLDER = S + 0x800, COMPONENT = S + 0x900;
constexpr u32 WEAPONS = S + SPAN * 6;        // six weapon records, 0x300 apart (past the vehicles used)
// Object ids lie above the network layer's route values (0..11).
constexpr u32 V_ID = 110, O_ID = 120, F_ID = 111;
constexpr u32 STARFIGHTER = 0x8004, TYPE_801D = 0x801D, GROUND = 0x8010;

// Per-vehicle answers of the test class, kept in the vehicle's spare words past its record.
constexpr u32 A_CONTROLLER = 0x1800, A_IMMUNE = 0x1804, A_THRESHOLD = 0x1808, A_FACTOR = 0x180C, A_ANGLE = 0x1810,
              A_HI = 0x1814, A_LO = 0x1818, A_ROT = 0x1820, A_POS = 0x1850;

struct Mail {
    u32 to;
    u16 kind;
    u32 route, id, bits;
    std::vector<u32> payload;
};
std::vector<Mail> g_mail;
std::vector<std::string> g_calls;
u32 g_may_leave = 1;

u32 vehicle_at(u32 i) { return S + SPAN * (i + 1); }
template <u32 Off>
void answer(CpuContext& c, u32) { c.v0() = rd32(c.a0() + Off); }
template <u32 Off>
void answer_f(CpuContext& c, u32) { c.setf(0, rdf(c.a0() + Off)); }
float as_float(u32 bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
u32 table_of(u32 v) { return v + SPAN - 0x400; }

// An effect object as the keyed effect table keeps it: its flags (the constructor-finished bit)
// and its handle.
constexpr Field<u16, 20> fx_flags;
constexpr Field<u32, 24> fx_handle;
constexpr u16 FX_CONSTRUCTED = 0x1000;
constexpr u32 FX_BYTES = 0x80;

class VehicleServices : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        use_real_heap();
        // The effect table, with its insertion constants at plain values.
        live_fx::table_constants_put();
        wr32(entry::rng_main, 12345u);
        wr32(entry::rng_main + 4, 0x9E3779B9u);
        gcall<entry::effect_statics_ctor>(ctx);
        guest_fill(S, 0, SPAN * 8);
        g_mail.clear();
        g_calls.clear();
        g_may_leave = 1;
        register_double(FN_CONTROLLER, answer<A_CONTROLLER>);
        register_double(FN_IMMUNE, answer<A_IMMUNE>);
        register_double(FN_THRESHOLD, answer_f<A_THRESHOLD>);
        register_double(FN_FACTOR, answer_f<A_FACTOR>);
        register_double(FN_ANGLE, answer_f<A_ANGLE>);
        register_double(FN_HI, answer_f<A_HI>);
        register_double(FN_LO, answer_f<A_LO>);
        register_double(FN_ROTATION, [](CpuContext& c, u32) { c.v0() = c.a0() + A_ROT; });
        register_double(FN_POSITION, [](CpuContext& c, u32) { c.v0() = c.a0() + A_POS; });
        register_double(FN_MESSAGE, [](CpuContext& c, u32) {
            g_calls.push_back("handler " + std::to_string(get(c.a1(), netmsg::kind)));
        });
        // Whatever the vehicles send is delivered here, on the host, to a receiver per id.
        register_double(FN_MAILBOX, [](CpuContext& c, u32) {
            const u32 m = c.a1(), p = get(m, netmsg::payload);
            Mail mail{get(c.a0(), oroot::id), get(m, netmsg::kind), get(m, netmsg::route), get(m, netmsg::id),
                      get(m, netmsg::bits), {}};
            for (u32 i = 0; i < get(m, netmsg::size) / 4; ++i) mail.payload.push_back(rd32(p + 4 * i));
            g_mail.push_back(mail);
        });
        put_word(MAILBOX_VT + VT_HANDLE_MESSAGE.bytes, FN_MAILBOX);
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::objsets_static_init_fini_ctor>(ctx);
        entry::net_is_host.set(1);
        entry::net_host_handler.set(1);
        // The components' two slots the holder asks.
        put_word(COMP_VT + action_comp::vslot::may_leave.bytes, FN_MAY_LEAVE);
        put_word(COMP_VT + action_comp::vslot::leave.bytes, FN_LEAVE);
        register_double(FN_MAY_LEAVE, [](CpuContext& c, u32) { c.v0() = g_may_leave; });
        register_double(FN_LEAVE, [](CpuContext& c, u32) { g_calls.push_back("leave " + std::to_string(c.a1())); });
        set(COMPONENT, action_comp::vtable, COMP_VT);
        // The image's constants these routines read.
        entry::game_delta.set(0.5f);
        entry::impact_least_amount.set(2.0f);
        entry::impact_amount_cap.set(50.0f);
        entry::voice_scale_default.set(1.0f);
        entry::top_face_lift.set(0.5f);
        entry::top_face_inset.set(0.25f);
        entry::top_face_edge_height.set(1.0f);
        entry::top_face_damage.set(7.0f);
        entry::surface_forward_probe.set(1.0f);
        entry::surface_cosine_floor.set(-1.0f);
        entry::overturn_probe_length.set(1.0f);
        entry::overturn_probe_offset.set(1.0f);
        entry::overturn_tolerance.set(0.25f);
    }

    // A vehicle laid out like the complete object, with a table of the test class's methods.
    u32 make(u32 i, u32 id, u32 type = GROUND) {
        const u32 v = vehicle_at(i), t = table_of(v);
        set(v, world_obj::vtable, t);
        put_word(t - 12, MODEL_AT);
        put_word(t - 16, ID_AT);
        const std::pair<u32, u32> slots[] = {{8, FN_MESSAGE},        {24, FN_IMMUNE},     {56, FN_CONTROLLER},
                                             {312, FN_ROTATION},     {316, FN_POSITION},  {644, FN_HI},
                                             {648, FN_LO},           {712, FN_ANGLE},     {716, FN_THRESHOLD},
                                             {720, FN_FACTOR}};
        for (const auto& [off, fn] : slots) put_word(t + off, fn);
        set(v + ID_AT, oroot::vtable, t);
        set(v + ID_AT, oroot::id, id);
        set(v + ID_AT, oroot::type_id, (u16)type);
        set(v, occupant_id, OBJECT_ID_NONE);
        set(v, body_link_id, OBJECT_ID_NONE);
        set(v, group_id, OBJECT_ID_NONE);
        set(v, cone_link_id, OBJECT_ID_NONE);
        set(v, voice_896, -1);
        set(v, voice_908, -1);
        set(v, voice_912, -1);
        wr32(v + A_CONTROLLER, OBJECT_ID_NONE);
        wrf(v + A_FACTOR, 1.0f);
        for (u32 k = 0; k < 9; ++k) wrf(v + A_ROT + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
        set(v, world_obj::max_health, 10.0f);
        mailbox(id);
        return v;
    }
    // A receiver for the messages addressed to `id`.
    void mailbox(u32 id) {
        const u32 box = MAILBOXES + 0x10 * (id % 16);
        set(box, oroot::vtable, MAILBOX_VT);
        set(box, oroot::id, id);
        id_table_insert(ctx, entry::game_objects_by_id, box, Flavour::game);
    }
    // A constructed effect filed in the effect table under handle `h`.
    u32 make_effect(u32 h) {
        const u32 e = gcall<entry::cxx_operator_new>(ctx, FX_BYTES);
        guest_fill(e, 0, FX_BYTES);
        set(e, fx_flags, FX_CONSTRUCTED);
        set(e, fx_handle, h);
        gcall<entry::keyed_table_insert>(ctx, entry::effect_table, e, h);
        return e;
    }
    void impact(u32 v, u32 partner, float amount) { gcall<entry::vehicle_impact_damage>(ctx, v, partner, amount); }
};

// The class definition the vehicles' tunables come from, given as a registry file.
constexpr u32 CLASS_KIND = 0x5A5A0042u, CLASS = 0x42;
void class_put(CpuContext& ctx, u32 v, flow_registry::RegistryFile& f) {
    flow_registry::load(ctx, f);
    set(v + ID_AT, oroot::ref_name, CLASS);
    set(v + ID_AT, oroot::ref_category, CLASS_KIND);
}

// ---- Voices -------------------------------------------------------------------------------------
// The one-shot class sound reaches the player only with more than six device voices free. The
// definition's chance of 0 makes the player refuse after one draw of the game's generator, so
// the draw shows whether the sound was asked for.
TEST_F(VehicleServices, TheOneShotSoundNeedsMoreThanSixFreeVoices) {
    const u32 v = make(0, V_ID);
    constexpr u32 SOUND = 0x7711u, BANK = S + 0x1000, DEF = S + 0x1100, LOW = S + 0x1200, HIGH = S + 0x1220;
    flow_registry::RegistryFile f;
    f.start(1).type(CLASS_KIND, 1).entry(CLASS, 1).ref_prop(0x73A44BACu, SOUND, 0);
    class_put(ctx, v, f);
    guest_fill(BANK, 0, sbank::size);
    guest_fill(DEF, 0, sdef::size);
    set(DEF, sdef::name, SOUND);
    set(DEF, sdef::chance, u8{0});
    gcall<entry::sound_bank_add_def>(ctx, BANK, DEF);
    entry::sound_default_bank.set(BANK);
    guest_fill(LOW, 0, 0x40);
    auto asked = [&] {
        const u32 before = rd32(entry::rng_main);
        gcall<entry::vehicle_voice_play_896>(ctx, v);
        return rd32(entry::rng_main) != before;
    };
    struct Case {
        i32 voices, low, high;
        bool pools, asked;
    };
    const Case cases[] = {
        {16, 6, 4, true, false},  // 6 free
        {16, 5, 4, true, true},   // 7 free
        {6, 9, 9, false, false},  // no low pool: nothing counts as taken
        {7, 9, 9, false, true},
    };
    for (const Case& k : cases) {
        entry::sound_device_channel_count.set(k.voices);
        set(LOW, ipool::taken, k.low);
        set(HIGH, ipool::taken, k.high);
        entry::sound_device_pool_low.set(k.pools ? LOW : 0u);
        entry::sound_device_pool_high.set(HIGH);
        EXPECT_EQ(asked(), k.asked) << k.voices << " " << k.low << " " << k.high;
        EXPECT_EQ(get(v, voice_896), -1);
    }
    // A class without the sound, or a sound the bank does not know, asks for nothing.
    entry::sound_device_pool_low.set(0u);
    set(DEF, sdef::name, SOUND);
    entry::sound_default_bank.set(0u);
    EXPECT_FALSE(asked());
}

// ---- Engine effects' count ----------------------------------------------------------------------
TEST_F(VehicleServices, ANegativeEngineEffectCountMakesNoEffect) {
    const u32 v = make(0, V_ID);
    flow_registry::RegistryFile f;
    f.start(1).type(CLASS_KIND, 1).entry(CLASS, 1).int_prop(0x659B700Du, 0xFFFFFFFDu);  // -3
    class_put(ctx, v, f);
    for (u32 i = 0; i < 4; ++i) wr32(v + engine_effects + 4 * i, 0x99u);
    set(v, engine_effect_count, 3u);
    gcall<entry::vehicle_engine_effects_start>(ctx, v);
    EXPECT_EQ(get(v, engine_effect_count), 0u);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rd32(v + engine_effects + 4 * i), 0x99u) << i;
}

// ---- Weapon groups ------------------------------------------------------------------------------
namespace gw {
constexpr u32 KIND = 0, USED_A = 76, FULL_A = 100, AMOUNT = 116, HAVE_B = 144, FULL_B = 148, FACTOR = 160, KEY = 244;
}
u32 weapon(u32 i) { return WEAPONS + 0x300 * i; }

TEST_F(VehicleServices, WeaponGroupAnswersReadTheFirstWeaponAndTheSharedKey) {
    const u32 v = make(0, V_ID);
    entry::group_factor_scale.set(2.0f);
    entry::group_factor_limit.set(3.0f);
    entry::group_ratio_a_limit.set(1.0f);
    entry::group_ratio_b_limit.set(0.75f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // No weapon at all: zeros.
    EXPECT_EQ(gcall_f<entry::weapon_group0_factor>(ctx, v), 0.0f);
    EXPECT_EQ(gcall_f<entry::weapon_group0_ratio_a>(ctx, v), 0.0f);
    EXPECT_EQ(gcall_f<entry::weapon_group0_ratio_b>(ctx, v), 0.0f);
    EXPECT_EQ(gcall<entry::weapon_group0_is_kind2>(ctx, v), 0u);
    EXPECT_EQ(gcall<entry::weapon_group0_total>(ctx, v), 0u);

    const u32 w0 = weapon(0);
    wr32(v + weapons_0, w0);
    wr32(w0 + gw::KIND, 4);
    wrf(w0 + gw::FACTOR, 1.0f);
    wrf(w0 + gw::USED_A, 0.25f);
    wrf(w0 + gw::FULL_A, 1.0f);
    wrf(w0 + gw::HAVE_B, 0.5f);
    wrf(w0 + gw::FULL_B, 1.0f);
    // The factor needs a count; the ratios and kinds look only at the pointer.
    EXPECT_EQ(gcall_f<entry::weapon_group0_factor>(ctx, v), 0.0f);
    EXPECT_EQ(gcall<entry::weapon_group0_is_kind4>(ctx, v), 1u);
    EXPECT_EQ(gcall<entry::weapon_group0_is_kind2>(ctx, v), 0u);
    EXPECT_EQ(gcall_f<entry::weapon_group0_ratio_a>(ctx, v), 0.75f);
    EXPECT_EQ(gcall_f<entry::weapon_group0_ratio_b>(ctx, v), 0.5f);
    set(v, weapon_count_0, 1u);
    EXPECT_EQ(gcall_f<entry::weapon_group0_factor>(ctx, v), 2.0f);
    wrf(w0 + gw::FACTOR, 5.0f);
    EXPECT_EQ(gcall_f<entry::weapon_group0_factor>(ctx, v), 3.0f) << "held to its limit";
    wrf(w0 + gw::FACTOR, -5.0f);
    EXPECT_EQ(gcall_f<entry::weapon_group0_factor>(ctx, v), 0.0f);
    // Divisors not above 0, NaN among them, give the limit; a share above it is held there.
    for (const float full : {0.0f, -1.0f, nan}) {
        wrf(w0 + gw::FULL_A, full);
        wrf(w0 + gw::FULL_B, full);
        EXPECT_EQ(gcall_f<entry::weapon_group0_ratio_a>(ctx, v), 1.0f) << full;
        EXPECT_EQ(gcall_f<entry::weapon_group0_ratio_b>(ctx, v), 0.75f) << full;
    }
    wrf(w0 + gw::FULL_B, 0.25f);
    EXPECT_EQ(gcall_f<entry::weapon_group0_ratio_b>(ctx, v), 0.75f);

    // Totals: the weapons sharing the first slot's key; an empty first slot sums key 0.
    const u32 keys[] = {7, 7, 9, 0};
    for (u32 i = 0; i < 4; ++i) {
        wr32(v + weapons_1 + 4 * i, weapon(i));
        wr32(weapon(i) + gw::KEY, keys[i]);
        wr32(weapon(i) + gw::AMOUNT, 1u << i);
    }
    set(v, weapon_count_1, 4u);
    EXPECT_EQ(gcall<entry::weapon_group1_total>(ctx, v), 3u);
    wr32(v + weapons_1, 0);
    EXPECT_EQ(gcall<entry::weapon_group1_total>(ctx, v), 8u);
    set(v, weapon_count_1, 0u);
    EXPECT_EQ(gcall<entry::weapon_group1_total>(ctx, v), 0u);
    EXPECT_EQ(gcall<entry::weapon_group0_count>(ctx, v), 1u);

    // Every weapon below each count is drawn, not quietly: with the vehicle as their carrier,
    // whose class offers a draw animation, each one not yet drawn enters the draw's state 5.
    weapon_test::entry_table_put();
    register_double(FN + 0x2F0, [](CpuContext& c, u32) { c.v0() = 7; });
    put_word(table_of(v) + 392, FN + 0x2F0);
    for (u32 i = 0; i < 4; ++i) {
        const u32 w = weapon(i);
        set(w, weapon::state, 0);
        set(w, weapon::carrier, v);
        set(w, weapon::model_child, -1);
        set(w, weapon::loop_voice, -1);
        set(w, weapon::carried_voice, -1);
        set(w, weapon::pending_state, -1);
    }
    set(v, weapon_count_1, 2u);
    wr32(v + weapons_1, weapon(0));  // the first weapon of group 0 again
    gcall<entry::vehicle_weapons_deactivate>(ctx, v);
    std::vector<bool> drawn;
    for (u32 i = 0; i < 4; ++i) drawn.push_back((get(weapon(i), weapon::flags) & weapon::DRAWN) != 0);
    EXPECT_EQ(drawn, (std::vector<bool>{true, true, false, false}));
    std::vector<i32> states, pending;
    for (u32 i = 0; i < 4; ++i) {
        states.push_back(get(weapon(i), weapon::state));
        pending.push_back(get(weapon(i), weapon::pending_state));
    }
    EXPECT_EQ(states, (std::vector<i32>{5, 5, 0, 0}));
    EXPECT_EQ(pending, (std::vector<i32>{0, 0, -1, -1})) << "each entered once, from idle";
}

TEST_F(VehicleServices, StateAnswersFollowTheFlagsAndTheCacheSlot) {
    const u32 v = make(0, V_ID);
    static u32 cache;
    register_double(FN + 0x1F0, [](CpuContext& c, u32) { c.v0() = cache; });
    put_word(table_of(v) + 660, FN + 0x1F0);
    // The vehicle's own body, of the dynamic kind its class describes. The pose push waits for
    // the resync timer here, so a frame that pushes the pose shows as the timer running down by
    // the frame time, and one that does not leaves it.
    const u32 handle = v + 0x1900;
    put_word(table_of(v) + wobj::vslot::body_description.bytes, FN + 0x200);
    register_double(FN + 0x200, [](CpuContext& c, u32) { c.v0() = simbody::MOTION_DYNAMIC; });
    guest_fill(handle, 0, simhandle::size);
    set(handle, simhandle::motion_type, u32{simbody::MOTION_DYNAMIC});
    set(v, world_obj::sim_handle, handle);
    entry::body_sync_timer_on.set(1);
    entry::game_delta.set(0.25f);  // the game's step of the frame
    struct Case {
        u32 cache, local, state, step;
    };
    for (const Case k : {Case{0, 1, 1, 0}, Case{0, 0, 3, 1}, Case{1, 1, 3, 1}, Case{1, 0, 3, 1}}) {
        cache = k.cache;
        set(v, controllable::control_flags, k.local != 0 ? controllable::LOCAL_CONTROL : 0u);
        EXPECT_EQ(gcall<entry::vehicle_control_state>(ctx, v), k.state) << k.cache << k.local;
        set(v, wobj::resync_timer, 10.0f);
        gcall<entry::vehicle_world_step>(ctx, v);
        EXPECT_EQ(get(v, wobj::resync_timer), k.step != 0 ? 9.75f : 10.0f) << k.cache << k.local;
    }
    set(v, controllable::class_tunable, 4.0f);
    EXPECT_EQ(gcall_f<entry::vehicle_tunable160>(ctx, v), 4.0f);
    set(v, flags, NO_TUNABLE160);
    EXPECT_EQ(gcall_f<entry::vehicle_tunable160>(ctx, v), 0.0f);
}

// ---- Holder and occupant ------------------------------------------------------------------------
TEST_F(VehicleServices, HolderStopAsksTheComponentUnlessForced) {
    const u32 v = make(0, V_ID);
    EXPECT_EQ(gcall<entry::part64_active>(ctx, v), 0u);
    EXPECT_EQ(gcall<entry::component_current_is>(ctx, v, 0u), 0u) << "no holder";
    set(v, controllable::components, HOLDER);
    EXPECT_EQ(gcall<entry::component_current_is>(ctx, v, 0u), 0u) << "no current component";
    EXPECT_EQ(gcall<entry::holder_stop_current>(ctx, HOLDER, 1u), 0u);
    set(HOLDER, compholder::current, COMPONENT);
    set(COMPONENT, action_comp::id, 0x42u);
    EXPECT_EQ(gcall<entry::part64_active>(ctx, v), 1u);
    EXPECT_EQ(gcall<entry::component_current_is>(ctx, v, 0x42u), 1u);
    EXPECT_EQ(gcall<entry::component_current_is>(ctx, v, 0x43u), 0u);
    g_may_leave = 0;
    EXPECT_EQ(gcall<entry::holder_stop_current>(ctx, HOLDER, 0u), 0u);
    EXPECT_EQ(get(HOLDER, compholder::current), COMPONENT);
    EXPECT_EQ(g_calls, std::vector<std::string>{});
    EXPECT_EQ(gcall<entry::holder_stop_current>(ctx, HOLDER, 0x101u), 1u) << "only the low byte is the force flag";
    EXPECT_EQ(get(HOLDER, compholder::current), 0u);
    EXPECT_EQ(g_calls, std::vector<std::string>{"leave 0"});
}

TEST_F(VehicleServices, OnlyALivingOccupantTakesItsStep) {
    const u32 v = make(0, V_ID);
    const u32 soldier = make(1, O_ID);
    id_table_init(ctx, entry::lod_entity_table, 2);
    id_table_insert(ctx, entry::lod_entity_table, soldier, Flavour::id_vbase);
    // The occupant's own step runs for real: its owned object differs from the one it holds, so
    // each step takes it over. The take-over finds no vehicle that carries it here, so it puts
    // the soldier on foot: a seat word other than 0 going to 0 shows a step.
    constexpr u32 SEAT_MARK = 0x5EA7u;
    const auto stepped = [&] {
        const bool s = get(soldier, soldier::seat) == 0;
        set(soldier, soldier::seat, SEAT_MARK);
        return s;
    };
    set(soldier, soldier::seat, SEAT_MARK);
    set(soldier, soldier::model_owned, 0x1234u);
    set(v, occupant_id, O_ID);
    set(v, flags, NO_OCCUPANT_STEP);
    gcall<entry::occupant_update>(ctx, v);
    EXPECT_FALSE(stepped()) << "the class flag from construction holds it back";
    set(v, flags, 0u);
    gcall<entry::occupant_update>(ctx, v);
    EXPECT_FALSE(stepped()) << "0 hit points";
    set(soldier + MODEL_AT, mobj::level, 1.0f);
    gcall<entry::occupant_update>(ctx, v);
    EXPECT_TRUE(stepped());
    set(v, always_active, u8{1});
    gcall<entry::occupant_update>(ctx, v);
    EXPECT_FALSE(stepped()) << "always active: no step";
    set(v, always_active, u8{0});
    set(v, occupant_id, O_ID + 1);
    gcall<entry::occupant_update>(ctx, v);
    EXPECT_FALSE(stepped()) << "no such occupant";
}

TEST_F(VehicleServices, SilencingStopsBothEffectsThenEveryVoiceAndTheSharedFlagHasThreeVetoes) {
    const u32 v = make(0, V_ID);
    // The turret voice and its two bytes, the two event voices and the loop pair all stop; the
    // class's own three voices are not this routine's.
    constexpr u32 STOPPED[] = {voice_a.offset, voice_b.offset, voice_c.offset, voice_900.offset, voice_904.offset};
    for (const u32 f : STOPPED) put_word(v + f, 5);
    put_word(v + voice_908.offset, 5);
    set(v, byte880, u8{1});
    set(v, byte881, u8{1});
    set(v, damage_effect_a, 0x77u);
    set(v, damage_effect_b, 0x78u);
    gcall<entry::vehicle_stop_all_fx>(ctx, v);
    EXPECT_EQ(get(v, damage_effect_a), 0u);
    EXPECT_EQ(get(v, damage_effect_b), 0u);
    for (const u32 f : STOPPED) EXPECT_EQ((i32)rd32(v + f), -1) << f;
    EXPECT_EQ(rd32(v + voice_908.offset), 5u);
    EXPECT_EQ(get(v, byte880) + get(v, byte881), 0u);

    static u32 veto;
    register_double(FN + 0x1E0, [](CpuContext& c, u32) { c.v0() = veto; });
    put_word(table_of(v) + 112, FN + 0x1E0);
    struct Case {
        u8 class_flag;
        u32 flags, veto, replicated, want;
    };
    for (const Case k : {Case{0, 0, 0, SHARED_FLAG, 1}, Case{0, 0, 0, 0, 0}, Case{1, 0, 0, SHARED_FLAG, 0},
                         Case{0, NO_SHARED_FLAG, 0, SHARED_FLAG, 0}, Case{0, 0, 1, SHARED_FLAG, 0}}) {
        set(v, always_active, k.class_flag);
        set(v, flags, k.flags);
        veto = k.veto;
        set(v, flags_c, k.replicated);
        EXPECT_EQ(gcall<entry::vehicle_shared_flag_test>(ctx, v), k.want) << +k.class_flag << k.flags << k.veto;
    }
}

// ---- Effects ------------------------------------------------------------------------------------
TEST_F(VehicleServices, EngineEffectWalksStayWithinTheFourSlots) {
    const u32 v = make(0, V_ID);
    const u32 keys[] = {0x000188DEu, 0x05C2CF5Fu, 0x05C2CF60u, 0x05C2CF61u, 0x000188DEu, 0x000188DEu, 0x000188DEu};
    for (u32 i = 0; i < 7; ++i) EXPECT_EQ(gcall<entry::attach_point_key>(ctx, i), keys[i]) << i;
    EXPECT_EQ(gcall<entry::attach_point_key>(ctx, 0xFFFFFFFFu), 0x000188DEu);
    u32 e[5];
    for (u32 i = 0; i < 5; ++i) e[i] = make_effect(i + 1);
    for (u32 i = 0; i < 4; ++i) wr32(v + engine_effects + 4 * i, i + 1);
    // Where a walk past the four slots would read its sixth id.
    set(v, view_effect, 5u);
    entry::draw_override.set(1);  // the level is 0 while input is held
    for (const u32 count : {6u, 0xFFFFFFFFu}) {
        for (u32 i = 0; i < 5; ++i) wrf(e[i] + 60, 9.0f);
        set(v, engine_effect_count, count);
        gcall<entry::vehicle_engine_effects_update>(ctx, v);
        for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rdf(e[i] + 60), 0.0f) << count;
        EXPECT_EQ(rdf(e[4] + 60), 9.0f) << count;
    }
    // A running component holds the level.
    set(v, engine_effect_count, 1u);
    wrf(e[0] + 60, 9.0f);
    set(v, controllable::components, HOLDER);
    set(HOLDER, compholder::current, COMPONENT);
    gcall<entry::vehicle_engine_effects_update>(ctx, v);
    EXPECT_EQ(rdf(e[0] + 60), 9.0f);
}

TEST_F(VehicleServices, EngineLevelFollowsTheSpeedBand) {
    const u32 v = make(0, V_ID);
    entry::engine_level_floor.set(0.5f);
    entry::vtun_22614.set(2.0f);  // the gain's default: the test class names none
    struct Case {
        float hi, lo, speed, want;
    };
    const Case cases[] = {
        {4.0f, 0.0f, 2.0f, 0.5f + 0.5f * 2.0f},   // halfway
        {4.0f, 0.0f, 9.0f, 0.5f + 1.0f * 2.0f},   // above the band
        {4.0f, -2.0f, 2.0f, 0.5f + 0.5f * 2.0f},  // a negative lower bound counts as 0
        {3.0f, 3.0f, 3.0f, 0.5f + 0.5f * 2.0f},   // equal bounds: K + K g
        {4.0f, 1.0f, 0.5f, 0.5f + 0.0f * 2.0f},   // below the band with a non-empty band
    };
    for (const Case& k : cases) {
        wrf(v + A_HI, k.hi);
        wrf(v + A_LO, k.lo);
        vec3_put(v + local_velocity, {0.0f, k.speed, 0.0f});
        EXPECT_FLOAT_EQ(gcall_f<entry::vehicle_engine_effect_level>(ctx, v), k.want) << k.hi << " " << k.lo << " " << k.speed;
    }
    entry::draw_override.set(1);
    EXPECT_EQ(gcall_f<entry::vehicle_engine_effect_level>(ctx, v), 0.0f);
}

TEST_F(VehicleServices, DamageEffectsEndOnceTheRatioIsNoLongerBelowTheirThreshold) {
    const u32 v = make(0, V_ID);
    entry::damage_threshold_a.set(0.25f);
    entry::damage_threshold_b.set(0.5f);  // B lies above A
    entry::damage_ratio_held.set(0.4f);
    set(v, flags, DAMAGE_EFFECTS);
    // Two running effects (ids nothing in the table answers to: the stop only empties the slot).
    auto run = [&](float health) {
        set(v + MODEL_AT, mobj::level, health);
        gcall<entry::vehicle_damage_effects_update>(ctx, v);
        return std::pair<bool, bool>{get(v, damage_effect_a) != 0, get(v, damage_effect_b) != 0};
    };
    set(v, damage_effect_a, 0x77u);
    set(v, damage_effect_b, 0x78u);
    EXPECT_EQ(run(10.0f), (std::pair<bool, bool>{false, false}));
    set(v, damage_effect_a, 0x77u);
    set(v, damage_effect_b, 0x78u);
    EXPECT_EQ(run(4.0f), (std::pair<bool, bool>{false, true})) << "A ends first on the way up";
    set(v, damage_effect_a, 0x77u);
    entry::draw_override.set(1);  // the held ratio 0.4 lies between the thresholds
    EXPECT_EQ(run(1.0f), (std::pair<bool, bool>{false, true}));
    entry::draw_override.set(0);
    set(v, damage_effect_a, 0x77u);
    EXPECT_EQ(run(std::numeric_limits<float>::quiet_NaN()), (std::pair<bool, bool>{false, false})) << "NaN is never below";
    set(v, flags, 0u);
    set(v, damage_effect_a, 0x77u);
    EXPECT_EQ(run(10.0f), (std::pair<bool, bool>{true, false})) << "the class's switch is off";
}

// ---- Impact damage ------------------------------------------------------------------------------
TEST_F(VehicleServices, AnImpactEffectClassSendsItsEventPairOnceThenTakesDamage) {
    const u32 v = make(0, V_ID);
    net_message_pool_open(8);
    set(v, dynamics_key, 0xABCu);
    set(v, body_link_id, 33u);
    impact(v, 33u, 100.0f);  // the partner it is bound to: nothing
    EXPECT_TRUE(g_mail.empty());
    EXPECT_EQ(get(v, flags) & IMPACT_EVENT_SENT, 0u);
    impact(v, OBJECT_ID_NONE, 0.0f);
    ASSERT_EQ(g_mail.size(), 1u);
    EXPECT_EQ(g_mail[0].kind, 0x809E);
    EXPECT_EQ(g_mail[0].to, V_ID);
    EXPECT_EQ(g_mail[0].id, V_ID);
    EXPECT_EQ(g_mail[0].bits & netmsg::BIT_RELIABLE, netmsg::BIT_RELIABLE);
    EXPECT_EQ(g_mail[0].payload, (std::vector<u32>{0xABCu, OBJECT_ID_NONE}));
    EXPECT_EQ(g_calls, std::vector<std::string>{"handler " + std::to_string(0x809F)});
    EXPECT_NE(get(v, flags) & IMPACT_EVENT_SENT, 0u);
    // From now on the vehicle is damaged.
    g_mail.clear();
    wrf(v + A_THRESHOLD, 1.0f);
    impact(v, 44u, 3.0f);
    ASSERT_EQ(g_mail.size(), 1u);
    EXPECT_EQ(g_mail[0].kind, 0x8001);
    EXPECT_EQ(g_mail[0].payload[0], 0x9E500986u);
    EXPECT_EQ(g_mail[0].payload[1], V_ID);
    EXPECT_EQ(g_mail[0].payload[2], OBJECT_ID_NONE);
    EXPECT_EQ(as_float(g_mail[0].payload[3]), 3.0f * 10.0f * 0.5f * 1.0f);
    EXPECT_EQ(net_messages_out(), 0u);
}

TEST_F(VehicleServices, DamageNeedsTheThresholdAndRaisesSmallAmounts) {
    const u32 v = make(0, V_ID);
    net_message_pool_open(8);
    wr32(v + A_CONTROLLER, 77u);
    wrf(v + A_FACTOR, 2.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        float threshold, amount;
        u32 immune;
        bool damaged;
        float used;  // the amount the damage is computed from
    };
    const Case cases[] = {
        {"below the threshold", 5.0f, 4.0f, 0, false, 0.0f},
        {"at the threshold", 4.0f, 4.0f, 0, true, 4.0f},
        {"immune", 0.0f, 4.0f, 1, false, 0.0f},
        {"small amounts are raised", -1.0f, 0.0f, 0, true, 2.0f},
        {"NaN passes and is raised", 5.0f, nan, 0, true, 2.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        g_mail.clear();
        wrf(v + A_THRESHOLD, k.threshold);
        wr32(v + A_IMMUNE, k.immune);
        impact(v, OBJECT_ID_NONE, k.amount);
        ASSERT_EQ(g_mail.size(), k.damaged ? 1u : 0u);
        if (!k.damaged) continue;
        EXPECT_EQ(g_mail[0].payload[2], 77u);
        EXPECT_EQ(as_float(g_mail[0].payload[3]), k.used * 10.0f * 0.5f * 2.0f);
    }
}

// ---- Top face -----------------------------------------------------------------------------------
TEST_F(VehicleServices, TopFaceTestPassesOnThePlanesAndFailsForCrossedCorners) {
    const u32 v = make(0, V_ID, STARFIGHTER);
    const u32 other = make(1, O_ID);
    net_message_pool_open(8);
    const u32 handle = S + 0xE00, shape = S + 0xE40;
    set(v, world_obj::sim_handle, handle);
    wr32(handle + 16, shape);
    const float bounds[] = {-1.0f, 1.0f, -1.0f, 1.0f, -2.0f, 2.0f};
    for (u32 i = 0; i < 6; ++i) wrf(shape + 4 + 4 * i, bounds[i]);
    struct Case {
        const char* what;
        Vec3 at;       // the other object's origin (the test point lies 0.5 above it)
        float inset;
        bool hit;
    };
    const Case cases[] = {
        {"above the face", {0.0f, 2.0f, 0.0f}, 0.25f, true},
        {"on the face's plane", {0.0f, 0.5f, 0.0f}, 0.25f, true},
        {"on a side plane", {0.75f, 3.0f, 0.0f}, 0.25f, true},
        {"outside a side", {0.9f, 3.0f, 0.0f}, 0.25f, false},
        {"below the face", {0.0f, 0.0f, 0.0f}, 0.25f, false},
        {"corners crossed in x", {0.0f, 2.0f, 0.0f}, 1.5f, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        g_mail.clear();
        entry::top_face_inset.set(k.inset);
        vec3_put(other + A_POS, k.at);
        gcall<entry::vehicle_top_contact_damage>(ctx, v, other);
        ASSERT_EQ(g_mail.size(), k.hit ? 1u : 0u);
        if (!k.hit) continue;
        EXPECT_EQ(g_mail[0].to, O_ID);
        EXPECT_EQ(g_mail[0].id, V_ID);
        EXPECT_EQ(g_mail[0].payload[0], 0u);
        EXPECT_EQ(g_mail[0].payload[1], V_ID);
    }
    // A face whose x extent is 0: the face normal and two side normals are zero and pass; the
    // other two hold the point to the face's x.
    wrf(shape + 4, 0.25f);
    wrf(shape + 8, 0.25f);
    entry::top_face_inset.set(0.0f);
    g_mail.clear();
    vec3_put(other + A_POS, {0.25f, 2.0f, 1.0f});
    gcall<entry::vehicle_top_contact_damage>(ctx, v, other);
    EXPECT_EQ(g_mail.size(), 1u);
    // A ground vehicle never sends from here.
    set(v + ID_AT, oroot::type_id, u16{GROUND});
    g_mail.clear();
    gcall<entry::vehicle_top_contact_damage>(ctx, v, other);
    EXPECT_TRUE(g_mail.empty());
}

// ---- Responses and contacts ---------------------------------------------------------------------
// The image's table of responses by type, as a fixture: each of the six labels once, the rest
// "none". Label addresses are what the image's words hold.
constexpr u32 L_TOP = 0x08A73F18u, L_NONE_A = 0x08A73F24u, L_NONE_B = 0x08A73F28u, L_NONE_C = 0x08A73F2Cu,
              L_OWN = 0x08A73F40u, L_COLLIDE = 0x08A73F58u;

class VehicleContacts : public VehicleServices {
protected:
    void SetUp() override {
        VehicleServices::SetUp();
        net_message_pool_open(16);
        for (u32 i = 0; i < 27; ++i) image_table_put(entry::body_contact_responses + 4 * i, {L_NONE_A});
        respond(STARFIGHTER, L_TOP);
        respond(TYPE_801D, L_COLLIDE);
        respond(GROUND, L_OWN);
        respond(0x8005, L_NONE_B);
        respond(0x8006, L_NONE_C);
        assumed_c_image_data_stand_in();
        gcall<entry::world_object_statics_ctor>(ctx);  // the world objects' tables, as the start-up makes them
    }
    void respond(u32 type, u32 label) { image_table_put(entry::body_contact_responses + 4 * (type - STARFIGHTER), {label}); }
    // A vehicle the object-id table finds, that takes damage from any impact.
    u32 listed(u32 i, u32 id, u32 type) {
        const u32 v = make(i, id, type);
        id_table_insert(ctx, entry::object_id_table, v, Flavour::id_vbase);
        wrf(v + A_THRESHOLD, -1.0f);
        return v;
    }
    u32 touch(u32 owner_id) {
        const u32 e = S + 0x1E00;
        wr32(e + 4, owner_id);
        wr32(e + 8, 0);
        return e;
    }
    // (receiver, damage) of every damage message sent.
    std::vector<std::pair<u32, float>> damage() const {
        std::vector<std::pair<u32, float>> out;
        for (const Mail& m : g_mail)
            if (m.kind == 0x8001) out.push_back({m.to, as_float(m.payload[3])});
        return out;
    }
};

TEST_F(VehicleContacts, BodyContactsAnswerByThePartnersTypeThroughTheTable) {
    const u32 v = listed(0, V_ID, GROUND);
    vec3_put(v + local_velocity, {0.0f, 0.0f, 4.0f});  // impact speed 4, the damage 4·10·0.5·1 = 20
    using D = std::vector<std::pair<u32, float>>;
    struct Case {
        const char* what;
        u32 type;
        D want;
    };
    const Case cases[] = {
        {"own damage", GROUND, {{V_ID, 20.0f}}},
        {"a type with no response", 0x8005, {}},
        {"another type with none", 0x8006, {}},
        {"below the table: own damage", 0x8003, {{V_ID, 20.0f}}},
        {"above the table: own damage", 0x8004 + 27, {{V_ID, 20.0f}}},
        {"a vehicle: both take the summed speeds", TYPE_801D, {{O_ID, 10.0f * 3.0f}, {V_ID, 10.0f * 3.0f}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        g_mail.clear();
        const u32 o = listed(1, O_ID, k.type);
        vec3_put(o + local_velocity, {0.0f, 2.0f, 0.0f});
        gcall<entry::vehicle_body_contact>(ctx, v, touch(O_ID));
        EXPECT_EQ(damage(), k.want);
        id_table_remove(ctx, entry::object_id_table, o, Flavour::id_vbase);
    }
    // The amounts: the vehicle's +1092 raises its speed, the cap holds the sum, bit 17 drops the
    // vehicle's own part.
    const u32 o = listed(1, O_ID, TYPE_801D);
    vec3_put(o + local_velocity, {0.0f, 2.0f, 0.0f});
    set(v, speed, 100.0f);
    g_mail.clear();
    gcall<entry::vehicle_body_contact>(ctx, v, touch(O_ID));
    EXPECT_EQ(damage(), (D{{O_ID, 50.0f * 5.0f}, {V_ID, 50.0f * 5.0f}}));
    set(v, speed, 0.0f);
    set(v, flags, NO_STATE_CLIPS);
    g_mail.clear();
    gcall<entry::vehicle_body_contact>(ctx, v, touch(O_ID));
    EXPECT_EQ(damage(), (D{{O_ID, 2.0f * 5.0f}, {V_ID, 2.0f * 5.0f}}));
    // Linked vehicles and one group take nothing from each other.
    set(v, flags, 0u);
    set(o, cone_link_id, V_ID);
    g_mail.clear();
    gcall<entry::vehicle_body_contact>(ctx, v, touch(O_ID));
    EXPECT_EQ(damage(), D{});
    set(o, cone_link_id, OBJECT_ID_NONE);
    set(o, group_id, 5u);
    set(v, group_id, 5u);
    g_mail.clear();
    gcall<entry::vehicle_body_contact>(ctx, v, touch(O_ID));
    EXPECT_EQ(damage(), D{});
    // A partner not in the table: only the impact-effect call, for a class with an effect.
    set(v, dynamics_key, 0x55u);
    g_mail.clear();
    gcall<entry::vehicle_body_contact>(ctx, v, touch(O_ID + 1));
    ASSERT_EQ(g_mail.size(), 1u);
    EXPECT_EQ(g_mail[0].kind, 0x809E);
    EXPECT_EQ(g_mail[0].payload, (std::vector<u32>{0x55u, O_ID + 1}));
}

TEST_F(VehicleContacts, ATableWordNamingNoResponseIsFatal) {
    const u32 v = listed(0, V_ID, GROUND);
    listed(1, O_ID, 0x8007);
    image_table_put(entry::body_contact_responses + 4 * 3, {0x08A73F30u});
    EXPECT_THROW(gcall<entry::vehicle_body_contact>(ctx, v, touch(O_ID)), FatalError);
}

TEST_F(VehicleContacts, SurfacesDamageHeadOnButNotWhenSliding) {
    const u32 v = make(0, V_ID, GROUND), f = make(1, F_ID, STARFIGHTER);
    const u32 e = S + 0x1E40;
    wrf(v + A_ANGLE, 1.0f);
    wrf(f + A_ANGLE, 1.0f);
    for (const u32 x : {v, f}) {
        vec3_put(x + local_velocity, {0.0f, 0.0f, 3.0f});
        wrf(x + A_THRESHOLD, -1.0f);
    }
    struct Case {
        const char* what;
        Vec3 normal;
        bool ground_hit;
    };
    const Case cases[] = {
        {"head-on", {0.0f, 0.0f, -1.0f}, true},
        {"sliding along", {1.0f, 0.0f, 0.0f}, false},
        {"NaN normal", {std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        vec3_put(e, k.normal);
        g_mail.clear();
        gcall<entry::vehicle_surface_contact>(ctx, v, e);
        gcall<entry::vehicle_surface_contact>(ctx, f, e);
        std::vector<std::pair<u32, float>> want;
        if (k.ground_hit) want.push_back({V_ID, 15.0f});
        want.push_back({F_ID, 15.0f});  // a starfighter takes every surface
        EXPECT_EQ(damage(), want);
    }
    // An impact-effect class is not spared by the angle: its first contact sends the pair.
    set(v, dynamics_key, 0x55u);
    vec3_put(e, {1.0f, 0.0f, 0.0f});
    g_mail.clear();
    gcall<entry::vehicle_surface_contact>(ctx, v, e);
    ASSERT_EQ(g_mail.size(), 1u);
    EXPECT_EQ(g_mail[0].payload, (std::vector<u32>{0x55u, OBJECT_ID_NONE}));
}

TEST_F(VehicleContacts, TheContactWalkStopsTheWatchedActionWhenOverturned) {
    const u32 v = listed(0, V_ID, GROUND);
    const u32 partner = listed(1, O_ID, GROUND);
    (void)partner;
    // The simulation's start-up, for a real body and its two contact lists.
    put_words(entry::vec3_zero, {0, 0, 0, 0});
    for (u32 i = 0; i < 9; ++i) put_float(entry::mat3_identity + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
    put_vtable(entry::index_pool_vtable, {entry::index_pool_dtor, entry::index_pool_delete, entry::index_pool_give_back});
    image_table_put(entry::index_stack_vtable, {entry::index_pool_dtor, entry::index_pool_delete, IMAGE_INDEX_STACK_GIVE_BACK});
    index_stack_give_back_put();
    for (GuestFn init : {sim_static_init_contact_pool, sim_static_init_proxy_pools, sim_body_map_static_init,
                         sim_link_pool_static_init, sim_handle_map_static_init})
        call(init, 0, {1u, 0xFFFFu});
    const u32 handle = gcall<entry::sim_handle_create>(ctx, 2u);
    ASSERT_NE(handle, 0u);
    set(v, world_obj::sim_handle, handle);
    set(v, controllable::control_flags, controllable::LOCAL_CONTROL);
    vec3_put(v + local_velocity, {0.0f, 0.0f, 4.0f});
    // One touching body and one surface, head-on.
    const u32 body = S + 0x1E00, surface = S + 0x1E40;
    wr32(body + 4, O_ID);
    wr32(body + 8, 0u);
    vec3_put(surface, {0.0f, 0.0f, -1.0f});
    wr32(surface + 20, 0u);
    const u32 b = simbody_ops::body_of(handle);
    set(v, controllable::components, HOLDER);
    auto watch = [&](bool on) {
        set(HOLDER, compholder::current, COMPONENT);
        set(COMPONENT, action_comp::id, on ? 0x409B8404u : 0x409B8405u);
    };
    watch(false);
    auto lists = [&](bool bodies, bool surfaces) {
        set(b, simbody::body_touches, bodies ? body : 0u);
        set(b, simbody::surface_touches, surfaces ? surface : 0u);
    };
    auto run = [&] {
        g_mail.clear();
        g_calls.clear();
        gcall<entry::vehicle_contacts_process>(ctx, v);
        return damage().size();
    };
    lists(true, true);
    EXPECT_EQ(run(), 2u) << "the body and the surface";
    set(v, flags, NO_STATE_CLIPS);
    EXPECT_EQ(run(), 1u) << "bit 17: bodies only";
    set(v, flags, 0u);
    set(v, flags_b, BLEND_PAUSED);
    EXPECT_EQ(run(), 1u) << "the second flag word's bit 3: bodies only";
    set(v, flags_b, 0u);
    // On its back: the rotation's middle element -1 gives |-1 + 1| below the tolerance.
    wrf(v + A_ROT + 16, -1.0f);
    EXPECT_EQ(run(), 2u) << "without the watched action no check is made";
    watch(true);
    EXPECT_EQ(run(), 0u);
    EXPECT_EQ(g_calls, std::vector<std::string>{"leave 0"});
    EXPECT_NE(get(v, flags) & FOUND_OVERTURNED, 0u);
    set(v, flags, 0u);
    set(HOLDER, compholder::current, COMPONENT);
    lists(false, true);
    EXPECT_EQ(run(), 0u);
    EXPECT_EQ(g_calls, std::vector<std::string>{"leave 0"});
    EXPECT_EQ(get(v, flags) & FOUND_OVERTURNED, 0u) << "surfaces leave the flag alone";
    set(HOLDER, compholder::current, COMPONENT);
    lists(false, false);
    EXPECT_EQ(run(), 0u);
    EXPECT_EQ(g_calls, std::vector<std::string>{}) << "no entry, no check";
    // Who handles contacts at all.
    lists(true, true);
    watch(false);
    set(v, controllable::control_flags, controllable::PLAYER_CONTROLLER);
    EXPECT_EQ(gcall<entry::vehicle_contacts_enabled>(ctx, v), 0u);
    EXPECT_EQ(run(), 0u);
    set(v, controllable::control_flags, 0u);
    EXPECT_EQ(gcall<entry::vehicle_contacts_enabled>(ctx, v), 1u) << "network play";
    entry::net_host_handler.set(0);
    EXPECT_EQ(gcall<entry::vehicle_contacts_enabled>(ctx, v), 0u);
    set(v, controllable::control_flags, controllable::LOCAL_CONTROL);
    EXPECT_EQ(gcall<entry::vehicle_contacts_enabled>(ctx, v), 1u);
    set(v, world_obj::sim_handle, 0u);
    EXPECT_EQ(gcall<entry::vehicle_contacts_enabled>(ctx, v), 0u);
}

// ---- The administrator's sweep ------------------------------------------------------------------
TEST_F(VehicleServices, TheSweepDamagesEverySoldierNoPlayerSteers) {
    const u32 table = entry::lod_entity_table;
    id_table_init(ctx, table, 2);
    entry::sweep_damage_amount.set(12.5f);
    net_message_pool_open(8);
    gcall<entry::unowned_damage_all>(ctx);
    EXPECT_TRUE(g_mail.empty());
    EXPECT_EQ(get(table, idtab::walks), 0u);
    const u32 a = make(0, 130), b = make(1, 131), c = make(2, 132);
    wr32(b + A_CONTROLLER, 5u);  // steered by player 5
    for (const u32 s : {a, b, c}) id_table_insert(ctx, table, s, Flavour::id_vbase);
    gcall<entry::unowned_damage_all>(ctx);
    ASSERT_EQ(g_mail.size(), 2u);
    std::vector<u32> to;
    for (const Mail& m : g_mail) {
        to.push_back(m.to);
        EXPECT_EQ(m.kind, 0x8001);
        EXPECT_EQ(m.id, m.to) << "sent in its own name";
        EXPECT_EQ(m.payload[0], 0u);
        EXPECT_EQ(m.payload[1], m.to);
        EXPECT_EQ(m.payload[2], OBJECT_ID_NONE);
        EXPECT_EQ(as_float(m.payload[3]), 12.5f);
    }
    std::sort(to.begin(), to.end());
    EXPECT_EQ(to, (std::vector<u32>{130, 132}));
    EXPECT_EQ(get(table, idtab::walks), 0u);
    // An empty pool: every soldier is skipped, nothing breaks, the guard comes back.
    g_mail.clear();
    net_message_pool_open(0);
    gcall<entry::unowned_damage_all>(ctx);
    EXPECT_TRUE(g_mail.empty());
    EXPECT_EQ(get(table, idtab::walks), 0u);
    EXPECT_EQ(get(table, idtab::count), 3u);
}
}  // namespace
}  // namespace entities_vehicle_services_unit_test

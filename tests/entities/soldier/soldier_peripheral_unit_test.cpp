// The soldier's peripheral routines on a soldier laid out as the class is and filed in the real
// soldier table: the two console actions over every soldier (and every companion), the settings'
// defaults and quirks, the movement loop's curve, stop, missing sound and ended voice, and the
// held items.
#include <gtest/gtest.h>
#include <vector>
#include "game/animation/controllers/entries.h"
#include "game/engine/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/entries.h"
#include "game/session/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "game/sound/cues/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/manager/manager.h"
#include "game/sound/manager/players.h"
#include "tests/entities/soldier/soldier_action_fixture.h"
#include "tests/flow/registry_file.h"

namespace entities_soldier_peripheral_unit_test {
namespace {
using namespace soldier_action_test;

constexpr u32 HANDLE = 0x09507000u, BODY = 0x09507100u;
constexpr u32 SOL2 = 0x09510000u;                      // a second soldier, sharing the class table
constexpr u32 CMP = 0x09512000u, CVT = 0x09512400u;    // a companion and its class table
constexpr u32 CMP_BODY_AT = 0x40, CMP_ROOT_AT = 0x80;
constexpr Field<u32, 40> sim_body;                    // the object's body handle
constexpr u32 FN_VELOCITY = FN + 0x60, FN_FIRST_DEFAULT = FN + 0x70, FN_TINT_LOCAL = FN + 0x80;
Vec3 g_velocity{};

class SoldierPeripheral : public SoldierActionFixture {
protected:
    void SetUp() override {
        SoldierActionFixture::SetUp();
        guest_fill(HANDLE, 0, simhandle::size);
        guest_fill(BODY, 0, 0x200);
        set(HANDLE, simhandle::body, BODY);
        entry::sim_world_step_scale.set(1.0f);
        entry::soldier_admin_launch_speed.set(3.0f);
        entry::soldier_admin_hit_amount.set(25.0f);
        slot(368_vb, FN_VELOCITY, [](CpuContext& c, u32) { vec3_put(c.a1(), g_velocity); });
        // What the controllable part of the load asks: a tunable's default, and whether the
        // colours are worked out here (no: nothing to tint).
        slot(584_vb, FN_FIRST_DEFAULT, [](CpuContext& c, u32) { c.setf(0, 1.0f); });
        slot(272_vb, FN_TINT_LOCAL, [](CpuContext& c, u32) { c.v0() = 0; });
    }
    float pushed_y() { return rdf(BODY + simbody::step_velocity + 4); }
    void second_soldier(u32 id) {
        guest_fill(SOL2, 0, soldier::size);
        put_word(SOL2, SVT);
        set(SOL2 + soldier::REPLICATED_AT, oroot::id, id);
        gcall<entry::soldier_table_insert>(ctx, u32{entry::lod_entity_table}, SOL2);
    }
    // A companion in the companion table under `id` whose body word is `body`.
    void companion(u32 id, u32 body) {
        gcall<entry::soldier_companion_table_construct>(ctx, u32{entry::member_table}, 5u);
        guest_fill(CMP, 0, 0x100);
        put_word(CMP, CVT);
        put_word(CVT - 16, CMP_ROOT_AT);
        put_word(CVT - 12, CMP_BODY_AT);
        set(CMP + CMP_ROOT_AT, oroot::id, id);
        wr32(CMP + CMP_BODY_AT + 4, body);
        gcall<entry::soldier_companion_table_insert>(ctx, u32{entry::member_table}, CMP);
    }
};

// The kick reaches every live soldier with a body once, and an object that is also a companion
// a second time; soldiers being removed and bodiless objects are passed over; the walk counters
// are back at zero afterwards.
TEST_F(SoldierPeripheral, TheKickReachesEveryBodyOncePerTable) {
    set(SOL, sim_body, HANDLE);
    second_soldier(78);  // no body
    companion(90, HANDLE);
    gcall<entry::soldier_table_typed_action>(ctx);
    EXPECT_FLOAT_EQ(pushed_y(), 6.0f) << "once as a soldier, once as a companion";
    EXPECT_EQ(get(u32{entry::lod_entity_table}, idtab::walks), 0u);
    EXPECT_EQ(get(u32{entry::member_table}, idtab::walks), 0u);

    removing(true);
    wr32(CMP + CMP_BODY_AT + 4, 0u);
    gcall<entry::soldier_table_typed_action>(ctx);
    EXPECT_FLOAT_EQ(pushed_y(), 6.0f) << "a soldier being removed and a bodiless companion get nothing";
}

// The hit event's walk over two soldiers leaves the table as it was; without soldiers neither
// action does anything.
TEST_F(SoldierPeripheral, TheHitEventWalkLeavesTheTableAsItWas) {
    second_soldier(78);
    gcall<entry::soldier_table_damage_all>(ctx);
    EXPECT_EQ(get(u32{entry::lod_entity_table}, idtab::walks), 0u);
    EXPECT_EQ(get(u32{entry::lod_entity_table}, idtab::count), 2u);

    gcall<entry::soldier_table_remove>(ctx, u32{entry::lod_entity_table}, SOL);
    gcall<entry::soldier_table_remove>(ctx, u32{entry::lod_entity_table}, SOL2);
    gcall<entry::soldier_table_damage_all>(ctx);
    gcall<entry::soldier_table_typed_action>(ctx);
    EXPECT_EQ(get(u32{entry::lod_entity_table}, idtab::walks), 0u);
}

// The settings from an empty definition: the reserve defaults, the state flag cleared, the
// range kept, the cone scaled on every load, the effect's default and the loop curve's.
TEST_F(SoldierPeripheral, SettingsFallBackToTheirDefaultsAndScaleTheConeEachLoad) {
    entry::soldier_reserve_default.set(40.0f);
    entry::soldier_reserve_rate_default.set(2.0f);
    entry::soldier_cone_scale.set(0.5f);
    entry::soldier_effect_default.set(0xABCDu);
    entry::soldier_loop_volume_base.set(0.25f);
    entry::soldier_loop_param_factor.set(3.0f);
    entry::soldier_pitch_min.set(-7.0f);
    set(SOL, soldier::state_flags, 0xFFFFFFFFu);
    set(SOL, controllable::target_range, 11.0f);
    set(SOL, controllable::target_angle_max, 8.0f);
    set(SOL, soldier::loop_wanted, u8{1});
    for (int load = 0; load < 2; ++load) gcall<entry::soldier_load_properties>(ctx, SOL, 0u);
    EXPECT_FLOAT_EQ(get(SOL, soldier::regen_value), 40.0f);
    EXPECT_FLOAT_EQ(get(SOL, soldier::regen_limit), 40.0f);
    EXPECT_FLOAT_EQ(get(SOL, soldier::regen_rate), 2.0f);
    EXPECT_EQ(get(SOL, soldier::state_flags), 0xFF7FFFFFu);
    EXPECT_FLOAT_EQ(get(SOL, controllable::target_range), 11.0f);
    EXPECT_FLOAT_EQ(get(SOL, controllable::target_angle_max), 2.0f) << "scaled on both loads";
    EXPECT_EQ(get(SOL, soldier::attached_effect), 0xABCDu);
    EXPECT_EQ(get(SOL, soldier::loop_wanted), 1u) << "a load never switches the loop off";
    EXPECT_FLOAT_EQ(rdf(SOL + soldier::loop_curve), 0.25f);
    EXPECT_FLOAT_EQ(rdf(SOL + soldier::loop_curve + 12), 3.0f);
    EXPECT_FLOAT_EQ(entry::soldier_pitch_min.get(), -7.0f) << "no shared record: the tunables keep their values";
}

// The curve: base at rest, base times factor from the top speed on; with a top speed not above
// its least value the factor holds at any speed.
TEST_F(SoldierPeripheral, TheLoopCurveFollowsSpeed) {
    entry::soldier_loop_volume_top.set(10.0f);
    entry::soldier_loop_volume_least_top.set(1.0f);
    entry::soldier_loop_volume_one.set(1.0f);
    wrf(SOL + soldier::loop_curve, 2.0f);
    wrf(SOL + soldier::loop_curve + 4, 3.0f);
    constexpr u32 OUT = 0x09509000u;
    const struct {
        Vec3 v;
        float top, expected;
    } cases[] = {
        {{0, 0, 0}, 10.0f, 2.0f},   {{3, 0, 4}, 10.0f, 4.0f},  {{0, -10, 0}, 10.0f, 6.0f},
        {{0, 0, 40}, 10.0f, 6.0f},  {{0, 0, 0}, 0.5f, 6.0f},
    };
    for (const auto& k : cases) {
        g_velocity = k.v;
        entry::soldier_loop_volume_top.set(k.top);
        gcall<entry::soldier_move_sound_volume_target>(ctx, SOL, OUT);
        EXPECT_FLOAT_EQ(rdf(OUT), k.expected) << k.v.x << " " << k.v.y << " " << k.v.z << " top " << k.top;
    }
}

// A class without a loop sound: the start leaves no voice, and every later step stops there.
// The stop switches the loop off.
TEST_F(SoldierPeripheral, ALoopWithoutSoundNeverPlays) {
    set(SOL, soldier::loop_wanted, u8{1});
    set(SOL, soldier::loop_voice, 5);
    for (int frame = 0; frame < 2; ++frame) gcall<entry::soldier_loop_sound_step>(ctx, SOL);
    EXPECT_EQ(get(SOL, soldier::loop_voice), -1);
    EXPECT_EQ(get(SOL, soldier::loop_playing), 0u);
    EXPECT_EQ(get(SOL, soldier::loop_wanted), 1u);
    gcall<entry::soldier_loop_sound_stop>(ctx, SOL);
    EXPECT_EQ(get(SOL, soldier::loop_wanted), 0u);
}

// A loop whose voice ended by itself, on the sound manager's real voice table, voice pool and
// player pool. The class names the loop sound (the default bank holds its definition, which
// carries 50 units) and a listener stands 10 units away. The voice is left as a playing one
// holds it: its active byte and its root player, whose definition is the loop's; the voice's
// own frame then ends it. Once it has ended, the step lets it go back to the pool: the handle
// word is all that names it, and the restart on the next step writes a new handle there. That
// new voice has no sample behind it, so it reaches no listener and the same call stops it; the
// pool ends where it started.
TEST_F(SoldierPeripheral, AnEndedLoopVoiceGoesBackToThePoolBeforeTheLoopRestarts) {
    constexpr u32 AT = 0x09520000u, BANK = AT + 0x100, DEF = AT + 0x200, LOW = AT + 0x400, POS = AT + 0x500;
    constexpr u32 CLASS_KIND = 0x5A5A0042u, CLASS = 0x42, SOUND = 0x7711u, LOOP_SOUND = 0xDBB39DB1u;
    flow_registry::RegistryFile f;
    f.start(1).type(CLASS_KIND, 1).entry(CLASS, 1).ref_prop(LOOP_SOUND, SOUND, 0);
    flow_registry::load(ctx, f);
    set(SOL + soldier::REPLICATED_AT, oroot::ref_name, CLASS);
    set(SOL + soldier::REPLICATED_AT, oroot::ref_category, CLASS_KIND);
    guest_fill(AT, 0, 0x600);
    set(DEF, sdef::name, SOUND);
    set(DEF, sdef::chance, u8{100});
    wrf(DEF + 96, 50.0f);
    gcall<entry::sound_bank_add_def>(ctx, BANK, DEF);
    entry::sound_default_bank.set(BANK);
    index_stack_give_back_put();
    gcall<entry::sound_voices_init>(ctx);
    gcall<entry::sound_player_pool_static>(ctx, 1u, 0xFFFFu);
    entry::sound_listener_count.set(1);
    vec3_put(entry::sound_listener_positions, Vec3{0.0f, 0.0f, 10.0f});
    entry::sound_device_pool_low.set(LOW);
    entry::sound_device_pool_high.set(0u);
    entry::sound_device_channel_count.set(32);
    slot(controllable::vslot::position, FN + 0x90, [](CpuContext& c, u32) { c.v0() = POS; });
    set(SOL, controllable::control_flags, controllable::LOCAL_CONTROL);

    const u32 pool = entry::sound_voice_pool.get();
    const i32 before = get(pool, ipool::taken);
    const i32 h = index_pool_take(pool);
    const u32 v = entry::sound_voice_table.get() + svoice::size * (u32)h;
    set(v, svoice::active, u8{1});
    set(v, svoice::released, u8{0});
    set(v, svoice::distance_scale, 1.0f);
    gcall<entry::sound_player_alloc>(ctx, v + svoice::roots.offset);
    set(rd32(v + svoice::roots.offset), splayer::owner, DEF);
    // The voice's own frame finds its player no longer playing (it was never started): the voice
    // has ended, but a handle still holds it, so its index stays taken.
    gcall<entry::sound_voice_service>(ctx, (u32)h);
    ASSERT_EQ(get(v, svoice::active), 0u);
    ASSERT_EQ(get(pool, ipool::taken), before + 1);
    set(SOL, soldier::loop_voice, h);
    set(SOL, soldier::loop_playing, u8{1});
    set(SOL, soldier::loop_wanted, u8{1});

    gcall<entry::soldier_loop_sound_step>(ctx, SOL);
    EXPECT_EQ(get(SOL, soldier::loop_playing), 0u);
    EXPECT_EQ(get(SOL, soldier::loop_wanted), 1u);
    EXPECT_EQ(get(SOL, soldier::loop_voice), -1);
    EXPECT_EQ(get(v, svoice::released), 1u);
    EXPECT_EQ(get(pool, ipool::taken), before) << "the ended voice went back";

    gcall<entry::soldier_loop_sound_step>(ctx, SOL);
    EXPECT_EQ(get(SOL, soldier::loop_voice), -1) << "the restarted voice reached nobody";
    EXPECT_EQ(get(SOL, soldier::loop_playing), 0u);
    EXPECT_EQ(get(SOL, soldier::loop_wanted), 1u) << "still wanted";
    EXPECT_EQ(get(pool, ipool::taken), before) << "no voice is left held by nobody";
    gcall<entry::sound_player_pool_static>(ctx, 0u, 0xFFFFu);
}

// Without a weapon holder the item halves do nothing, and a soldier linked to nothing answers 0
// and forgets its pose key; a stop without a model keeps the key.
TEST_F(SoldierPeripheral, TheLinkPoseWithoutHolderOrLink) {
    set(SOL, soldier::seat, 0x55u);
    gcall<entry::soldier_table_construct>(ctx, u32{entry::vehicle_state_table}, 5u);
    EXPECT_EQ(gcall<entry::soldier_owned_object_attach>(ctx, SOL), 0u);
    EXPECT_EQ(get(SOL, soldier::seat), 0u);
    set(SOL, soldier::seat, 0x55u);
    gcall<entry::soldier_owned_object_detach>(ctx, SOL);
    EXPECT_EQ(get(SOL, soldier::seat), 0x55u);
}
}  // namespace
}  // namespace entities_soldier_peripheral_unit_test

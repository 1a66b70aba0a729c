// The starfighter's boost-sound messages, the offset its aim adds to a target point, and the
// vehicles' sounds: the alternating event sound's slots and fade, and the engine sound's start
// within the device's voice budget.
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/entities/companion/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/starfighter/flyer.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/netlayer/messages/net_message.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"
#include "game/replicated/base/world_object.h"
#include "game/sound/cues/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/manager/manager.h"
#include "game/sound/manager/players.h"
#include "game/engine/keyed_tree.h"
#include "tests/flow/registry_file.h"
#include "tests/support/guest_fixture.h"
#include "game/weapons/entries.h"

namespace entities_flyer_messages_unit_test {
namespace {

constexpr u32 S = 0x09300000u;
constexpr u32 CRAFT = S, CRAFT_T = S + 0x800, TARGET = S + 0x1000, TARGET_T = S + 0x1100, MSG = S + 0x1200;
constexpr u32 VIEW = S + 0x1400, FN = S + 0x1800, FN_POS = FN, FN_TPOS = FN + 0x10, FN_CTRL = FN + 0x20;
constexpr u32 CRAFT_POS = S + 0x1600, TARGET_POS = S + 0x1610, ID_AT = 0x700;
constexpr u32 FN_GATE = FN + 0x30, FN_ROT = FN + 0x40, FN_TARGET = FN + 0x50, CRAFT_ROT = S + 0x1640, RECORD = S + 0x1D00;
constexpr u32 BANK = S + 0x1900, DEF = S + 0x1A00, LOW = S + 0x1C00, SOUND = 0x7711u;
constexpr u32 CLASS_KIND = 0x5A5A0042u, CLASS = 0x42;
std::vector<std::string> g_log;

class FlyerMessages : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_log.clear();
        guest_fill(S, 0, 0x2000);
        set(CRAFT, world_obj::vtable, CRAFT_T);
        // Every slot of the craft's class that a case does not name answers 0.
        for (u32 n = 0; n < 0x300; n += 4) put_word(CRAFT_T + n, FN + 0x100);
        register_double(FN + 0x100, [](CpuContext& c, u32) {
            c.v0() = 0;
            c.setf(0, 0.0f);
        });
        put_word(CRAFT_T - 16, ID_AT);
        put_word(CRAFT_T + controllable::vslot::position.bytes, FN_POS);
        register_double(FN_POS, [](CpuContext& c, u32) { c.v0() = CRAFT_POS; });
        put_word(CRAFT_T + controllable::vslot::controller_id.bytes, FN_CTRL);  // nobody steers it
        register_double(FN_CTRL, [](CpuContext& c, u32) { c.v0() = OBJECT_ID_NONE; });
        // The target's model object is the target itself; its slot 28 gives its position.
        set(TARGET, world_obj::vtable, TARGET_T);
        put_word(TARGET_T + 28, FN_TPOS);
        register_double(FN_TPOS, [](CpuContext& c, u32) { c.v0() = TARGET_POS; });
        // What the shared handler's record apply asks of the craft: its gate lets records in,
        // its rotation for the first record's pose copy, the target it is told.
        put_word(CRAFT_T + 12, FN_GATE);
        register_double(FN_GATE, [](CpuContext& c, u32) { c.v0() = 1; });
        put_word(CRAFT_T + wobj::vslot::accepts_state.bytes, FN_GATE);  // it takes pose records
        put_word(CRAFT_T + controllable::vslot::rotation.bytes, FN_ROT);
        register_double(FN_ROT, [](CpuContext& c, u32) { c.v0() = CRAFT_ROT; });
        put_word(CRAFT_T + controllable::vslot::set_target.bytes, FN_TARGET);
        register_double(FN_TARGET, [](CpuContext&, u32) {});
    }
    u32 send(u16 kind) {
        set(MSG, netmsg::kind, kind);
        return gcall<entry::flyer_handle_message>(ctx, CRAFT, MSG);
    }
};

TEST_F(FlyerMessages, BoostMessagesSwitchTheBitOnceAndAnswerOne) {
    set(CRAFT, vehicle::voice_900, 5);
    EXPECT_EQ(send(0x80B6), 1u);  // no boost running: nothing to stop
    EXPECT_EQ(get(CRAFT, vehicle::voice_900), 5);
    EXPECT_EQ(send(0x80B5), 1u);
    EXPECT_EQ(send(0x80B5), 1u);
    EXPECT_EQ(get(CRAFT, vehicle::flags) & 0x4u, 0x4u);
    EXPECT_EQ(send(0x80B6), 1u);
    EXPECT_EQ(get(CRAFT, vehicle::voice_900), -1) << "the boost's end stops the event voices";
    set(CRAFT, vehicle::voice_900, 5);
    EXPECT_EQ(send(0x80B6), 1u);
    EXPECT_EQ(get(CRAFT, vehicle::voice_900), 5);
    EXPECT_EQ(get(CRAFT, vehicle::flags) & 0x4u, 0u);
}

TEST_F(FlyerMessages, AStateMessageRunsAStepOnlyWhenTheStateBitChanges) {
    set(CRAFT, vehicle::assist_pitch, 3.0f);
    set(CRAFT, vehicle::flags, 0x4u);
    send(108);  // no record: the bit stays clear, nothing
    EXPECT_EQ(get(CRAFT, vehicle::assist_pitch), 3.0f);
    guest_fill(RECORD, 0, 236);
    put_word(RECORD + 200, OBJECT_ID_NONE);  // nobody aboard
    put_word(RECORD + 212, 0x400u);          // the record's replicated flags
    put_word(RECORD + 164, 0xC1A55u);        // the definition the sender's craft names
    set(MSG, netmsg::payload, RECORD);
    set(MSG, netmsg::size, 236u);
    send(109);  // set now: the steering rests and the boost is off
    EXPECT_EQ(get(CRAFT, vehicle::assist_pitch), 0.0f);
    EXPECT_EQ(get(CRAFT, vehicle::flags) & 0x4u, 0u);
    EXPECT_EQ(get(CRAFT + ID_AT, oroot::ref_name), 0xC1A55u) << "the shared record apply ran on the craft";
}

// The lead aim point runs first, for the weapon the method is handed: one that aims at a
// soldier's model puts the point on the soldier's position. The point then moves across the view
// by the distance times the tangent of each offset; a right angle, whose cosine is 0, adds
// nothing instead of an infinite term.
TEST_F(FlyerMessages, TheAimOffsetsMoveTheTargetPointAcrossTheView) {
    constexpr u32 WEAPON = S + 0x2000, TARGET_ID_AT = 0x80, SOLDIER = 0x8005, AIM_AT_MODEL = 0x8000;
    guest_fill(WEAPON, 0, 0x400);
    wr32(WEAPON + 520, AIM_AT_MODEL);
    put_word(TARGET_T - 16, TARGET_ID_AT);
    set(TARGET + TARGET_ID_AT, oroot::type_id, u16{SOLDIER});
    entry::view_current.set(VIEW);
    for (u32 i = 0; i < 9; ++i) wrf(VIEW + rctx::ROTATION + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
    vec3_put(CRAFT_POS, Vec3{0.0f, 0.0f, 0.0f});
    vec3_put(TARGET_POS, Vec3{0.0f, 0.0f, 10.0f});
    const u32 point = S + 0x1700;
    struct Case {
        float x, y;
        Vec3 want;
        u32 flags;
    };
    const float pi = 3.14159265f;
    const Case cases[] = {{0.0f, 0.0f, {0.0f, 0.0f, 10.0f}, controllable::LOCAL_CONTROL},
                          {0.0f, pi / 4.0f, {10.0f, 0.0f, 10.0f}, controllable::LOCAL_CONTROL},
                          {pi / 4.0f, 0.0f, {0.0f, 10.0f, 10.0f}, controllable::LOCAL_CONTROL},
                          {0.0f, pi / 4.0f, {0.0f, 0.0f, 10.0f}, 0u}};  // a remote copy: the lead point only
    for (const Case& k : cases) {
        set(CRAFT, flyer::aim_offset_x, k.x);
        set(CRAFT, flyer::aim_offset_y, k.y);
        set(CRAFT, controllable::control_flags, k.flags);
        vec3_put(point, Vec3{1.0f, 2.0f, 3.0f});
        gcall<entry::flyer_target_point_adjust>(ctx, CRAFT, point, TARGET, WEAPON);
        const Vec3 p = vec3_at(point);
        EXPECT_NEAR(p.x, k.want.x, 1e-4f) << k.x << " " << k.y;
        EXPECT_NEAR(p.y, k.want.y, 1e-4f) << k.x << " " << k.y;
        EXPECT_EQ(p.z, k.want.z);
    }
    // A null target: nothing at all.
    vec3_put(point, Vec3{1.0f, 2.0f, 3.0f});
    gcall<entry::flyer_target_point_adjust>(ctx, CRAFT, point, 0u, WEAPON);
    EXPECT_EQ(vec3_at(point).x, 1.0f);
    EXPECT_EQ(vec3_at(point).z, 3.0f);
    // An offset whose cosine comes out 0 is skipped; the point stays finite.
    set(CRAFT, controllable::control_flags, controllable::LOCAL_CONTROL);
    set(CRAFT, flyer::aim_offset_x, 0.0f);
    set(CRAFT, flyer::aim_offset_y, 1.57079637f);
    vec3_put(point, Vec3{1.0f, 2.0f, 3.0f});
    gcall<entry::flyer_target_point_adjust>(ctx, CRAFT, point, TARGET, WEAPON);
    EXPECT_TRUE(std::isfinite(rdf(point)));
}

// After a start into slot 0 the voice of slot 1 fades one unit per second and stays at 0; slot 0
// stays where it is.
TEST_F(FlyerMessages, TheOlderEventVoiceFadesByTheFrameTimeToZero) {
    entry::game_delta.set(0.25f);
    set(CRAFT, vehicle::voice_900, -1);
    set(CRAFT, vehicle::voice_904, 3);
    wrf(CRAFT + 920, 0.6f);
    wrf(CRAFT + 924, 0.9f);
    wr8(CRAFT + 928, 1);
    const float want[] = {0.35f, 0.1f, 0.0f, 0.0f};
    for (const float w : want) {
        gcall<entry::vehicle_crossfade_sound_step>(ctx, CRAFT);
        EXPECT_NEAR(rdf(CRAFT + 920), w, 1e-6f);
    }
    EXPECT_EQ(rdf(CRAFT + 924), 0.9f);
}
// The class names `hash` as a sound the default bank knows; its definition refuses to play, so a
// start leaves the handle at -1 and only the state bytes show that it was asked for.
void class_sound(CpuContext& ctx, u32 hash) {
    flow_registry::RegistryFile f;
    f.start(1).type(CLASS_KIND, 1).entry(CLASS, 1).ref_prop(hash, SOUND, 0);
    flow_registry::load(ctx, f);
    set(CRAFT + ID_AT, oroot::ref_name, CLASS);
    set(CRAFT + ID_AT, oroot::ref_category, CLASS_KIND);
    guest_fill(BANK, 0, sbank::size);
    guest_fill(DEF, 0, sdef::size);
    set(DEF, sdef::name, SOUND);
    set(DEF, sdef::chance, u8{0});
    wrf(DEF + 96, 50.0f);  // how far it carries
    gcall<entry::sound_bank_add_def>(ctx, BANK, DEF);
    entry::sound_default_bank.set(BANK);
    entry::voice_scale_default.set(1.0f);
}

TEST_F(FlyerMessages, EventSoundStartsAlternateSlotsAndTheThirdStopsSlotZero) {
    class_sound(ctx, 0x14AE7A52u);
    entry::vehicle_event_sound_level.set(0.8f);
    set(CRAFT, vehicle::voice_900, -1);
    set(CRAFT, vehicle::voice_904, -1);
    struct Want {
        u8 toggle, fading1, fading0;
    };
    const Want want[] = {{1, 1, 0}, {0, 0, 1}, {1, 1, 0}};
    for (const Want& w : want) {
        if (&w == &want[2]) set(CRAFT, vehicle::voice_900, 5);  // slot 0 still holds a voice
        gcall<entry::vehicle_crossfade_sound_start>(ctx, CRAFT);
        EXPECT_EQ(rd8(CRAFT + 916), w.toggle);
        EXPECT_EQ(rd8(CRAFT + 928), w.fading1);
        EXPECT_EQ(rd8(CRAFT + 929), w.fading0);
    }
    EXPECT_EQ(get(CRAFT, vehicle::voice_900), -1);
    EXPECT_EQ(rdf(CRAFT + 920), 0.8f);
    EXPECT_EQ(rdf(CRAFT + 924), 0.8f);
}

// Starting the engine sound needs seven free voices (six are not enough) and a listener within
// the sound's reach; without the sound in the class the handle is cleared and nothing starts.
TEST_F(FlyerMessages, TheEngineSoundStartsOnlyWithSevenFreeVoicesAndAListenerInReach) {
    class_sound(ctx, 0xDBB39DB1u);
    entry::sound_listener_count.set(1);
    vec3_put(entry::sound_listener_positions, Vec3{0.0f, 0.0f, 10.0f});
    guest_fill(LOW, 0, 0x40);
    entry::sound_device_pool_low.set(LOW);
    entry::sound_device_pool_high.set(0u);
    struct Case {
        i32 total;
        float listener_z;
        u8 started;
    };
    const Case cases[] = {{6, 10.0f, 0}, {7, 10.0f, 1}, {7, 60.0f, 0}};
    for (const Case& k : cases) {
        entry::sound_device_channel_count.set(k.total);
        vec3_put(entry::sound_listener_positions, Vec3{0.0f, 0.0f, k.listener_z});
        set(CRAFT, vehicle::byte880, u8{0});
        set(CRAFT, vehicle::voice_a, -1);
        gcall<entry::vehicle_sound_state>(ctx, CRAFT);
        EXPECT_EQ(get(CRAFT, vehicle::byte881), 1u);
        EXPECT_EQ(get(CRAFT, vehicle::byte880), k.started) << k.total << " " << k.listener_z;
    }
    class_sound(ctx, 0x1234u);
    set(CRAFT, vehicle::voice_a, 9);
    gcall<entry::vehicle_sound_state>(ctx, CRAFT);
    EXPECT_EQ(get(CRAFT, vehicle::voice_a), -1);
}

// A running engine voice, on the manager's real voice table, voice pool and player pool: it keeps
// running with six free voices (though a start needs seven) and stops, to start again when it
// can, with five. One that has ended goes back to the pool at once and the sound is started
// afresh on a later call once seven are free. The voice's player is taken from the pool but not
// started (that needs the device's channels): the test leaves in the voice what a playing one
// holds, its active byte and its root player, whose definition is the engine sound's.
TEST_F(FlyerMessages, ARunningEngineVoiceNeedsSixFreeVoicesAndAnEndedOneRestarts) {
    class_sound(ctx, 0xDBB39DB1u);
    set(DEF, sdef::chance, u8{100});
    index_stack_give_back_put();
    gcall<entry::sound_voices_init>(ctx);
    gcall<entry::sound_player_pool_static>(ctx, 1u, 0xFFFFu);
    entry::sound_listener_count.set(1);
    vec3_put(entry::sound_listener_positions, Vec3{0.0f, 0.0f, 10.0f});
    guest_fill(LOW, 0, 0x40);
    entry::sound_device_pool_low.set(LOW);
    entry::sound_device_pool_high.set(0u);
    entry::vehicle_engine_ramp_rate.set(1.0f);
    entry::game_delta.set(0.25f);
    // The craft's speed band (two methods of its class) the engine's levels are read against.
    put_word(CRAFT_T + 644, FN + 0x60);
    put_word(CRAFT_T + 648, FN + 0x70);
    register_double(FN + 0x60, [](CpuContext& c, u32) { c.setf(0, 10.0f); });
    register_double(FN + 0x70, [](CpuContext& c, u32) { c.setf(0, 0.0f); });
    const auto running = [&](i32 h) {
        const u32 v = entry::sound_voice_table.get() + svoice::size * (u32)h;
        set(v, svoice::active, u8{1});
        set(v, svoice::released, u8{0});
        set(v, svoice::distance_scale, 1.0f);
        set(v, svoice::volume, 0.5f);
        gcall<entry::sound_player_alloc>(ctx, v + svoice::roots.offset);
        set(rd32(v + svoice::roots.offset), splayer::owner, DEF);
        return v;
    };
    const i32 h = index_pool_take(entry::sound_voice_pool.get());
    const u32 v = running(h);
    set(CRAFT, vehicle::voice_a, h);
    set(CRAFT, vehicle::byte880, u8{1});
    set(CRAFT, vehicle::byte881, u8{1});
    const auto step = [&] { gcall<entry::vehicle_engine_sound_step>(ctx, CRAFT); };

    entry::sound_device_channel_count.set(6);
    step();
    EXPECT_EQ(get(CRAFT, vehicle::voice_a), h) << "six free voices keep it";
    EXPECT_EQ(get(CRAFT, vehicle::byte880), 1u);
    EXPECT_NE(get(v, svoice::volume), 0.5f) << "it follows its level";
    EXPECT_EQ(get(v, svoice::released), 0u);

    entry::sound_device_channel_count.set(5);
    step();
    EXPECT_EQ(get(CRAFT, vehicle::voice_a), -1) << "five do not";
    EXPECT_EQ(get(CRAFT, vehicle::byte880), 0u);
    EXPECT_EQ(get(CRAFT, vehicle::byte881), 1u) << "still wanted";
    EXPECT_EQ(get(entry::sound_voice_pool.get(), ipool::taken), 0) << "its voice went back";

    // A voice that has ended: the step notes it and lets the voice go back to the pool (the
    // handle word is the only thing that names it, and the restart writes over that word); the
    // next step starts the sound afresh, but only once seven voices are free.
    const i32 h2 = index_pool_take(entry::sound_voice_pool.get());
    const u32 v2 = running(h2);
    set(v2, svoice::active, u8{0});
    set(CRAFT, vehicle::voice_a, h2);
    set(CRAFT, vehicle::byte880, u8{1});
    entry::sound_device_channel_count.set(6);
    step();
    EXPECT_EQ(get(CRAFT, vehicle::byte880), 0u);
    EXPECT_EQ(get(CRAFT, vehicle::voice_a), -1);
    EXPECT_EQ(get(v2, svoice::released), 1u);
    EXPECT_EQ(get(entry::sound_voice_pool.get(), ipool::taken), 0) << "the ended voice went back";
    step();
    EXPECT_EQ(get(CRAFT, vehicle::byte880), 0u) << "six free voices start nothing";
    EXPECT_EQ(get(CRAFT, vehicle::voice_a), -1);
    // With seven the sound starts afresh on a new voice; that voice has no sample playing here
    // (the definition names none), so it reaches no listener and the same call stops it again,
    // which leaves the handle at -1 and the sound still wanted.
    entry::sound_device_channel_count.set(7);
    const i32 taken = get(entry::sound_voice_pool.get(), ipool::taken);
    step();
    EXPECT_EQ(get(CRAFT, vehicle::voice_a), -1);
    EXPECT_EQ(get(CRAFT, vehicle::byte880), 0u);
    EXPECT_EQ(get(CRAFT, vehicle::byte881), 1u);
    EXPECT_EQ(get(entry::sound_voice_pool.get(), ipool::taken), taken) << "the new voice went back";
    EXPECT_EQ(taken, 0) << "no voice is left held by nobody";
    gcall<entry::sound_player_pool_static>(ctx, 0u, 0xFFFFu);
}
}  // namespace
}  // namespace entities_flyer_messages_unit_test

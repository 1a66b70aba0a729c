// Test support for running effect instances: one instance at a fixed address with a definition
// of up to four elements, their emitters (each with a particle store on the heap), emitter and
// particle definitions, and a sound set. Lights come from the real dynamic light pool; the emitter
// frame and the prewarm are the real ones; the voices are the sound manager's real voice table
// and pool, played, stopped and queried for real, and voice sounds are found in a real default
// bank. The emitters draw for real into the effect layer on the started render device. A sound set's names are looked up for real in the current
// registry's name tree. The sound channels run for real on a channel table over the real sound
// device, taken from a real sound-key tree, and are placed against one listener and started on
// the device for real.
#pragma once
#include <string>
#include "game/console/entries.h"
#include "game/effects/effect_control.h"
#include "game/engine/entries.h"
#include "game/sound/cues/channel_place.h"
#include "game/sound/cues/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/manager/manager.h"
#include "game/sound/manager/players.h"
#include "game/render/lighting/entries.h"
#include "game/render/lighting/lighting.h"
#include "tests/effects/effects_fixture.h"
#include "tests/sound/sound_channel_table.h"

namespace fxrun_test {
constexpr u32 INST = 0x09220000u, DEF = 0x09221000u, ELEMS = 0x09221100u, SOUNDS = 0x09221400u,
              KEYS = 0x09221440u, EMITTERS = 0x09221500u, EMITTER_ARRAY = 0x09221480u, EDEFS = 0x09222000u,
              PDEFS = 0x09223000u, COLOURS = 0x09225000u, INTENSITY = 0x09225100u;
constexpr u32 PDEF_TABLES = 0x09228000u;  // tables and frames of particle definitions the layer draws
constexpr u32 MAX_ELEMS = 4, EDEF_SIZE = 0x100, PDEF_SIZE = 0x100, PARTS_PER = 16;
inline std::string num(u32 v) { return std::to_string((i32)v); }
inline std::string fl(float f) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", (double)f);
    return b;
}
constexpr u32 LOOP_DEF = 0x0923A100u;
constexpr u32 SOUND_BANK = 0x0923B000u, VOICE_DEF = 0x0923B100u;  // the default bank, holding sound 0x33
constexpr u32 VOICE_SOUND = 0x33u;
constexpr u32 CHANNELS = 0x09230000u, SOUND_KEYS = 0x09236000u, SOUND_SLOTS = 0x09237000u;
constexpr i32 BUSY_CHANNEL = 7;  // taken and held on a playing device channel
constexpr i32 BUSY_DEVICE = 2;
constexpr u32 UNKNOWN_KEY = 0x5A5Au;  // no channel can be taken for it
}  // namespace fxrun_test

class EffectRunFixture : public EffectsFixture {
protected:
    void SetUp() override {
        EffectsFixture::SetUp();
        using namespace fxrun_test;
        entry::game_delta.set(0.5f);
        entry::effect_age_limit.set(1.0f);
        entry::emitter_unit.set(1.0f);  // an image constant, as a plain value
        for (auto v : {entry::effect_start_delay_scale, entry::effect_rearm_delay_scale, entry::effect_volume_scale})
            v.set(1.0f / 2147483648.0f);
        entry::effect_voice_param.set(1.0f);
        entry::effect_channel_idle_delay.set(-1.0f);
        entry::effect_light_blend_one.set(1.0f);
        for (u32 off = 0; off < fxinst::size; off += 4) wr32(INST + off, 0);
        set(INST, fxinst::def, DEF);
        set(INST, fxinst::channel, -1);
        set(INST, fxinst::voice, -1);
        set(INST, fxinst::emitters, EMITTER_ARRAY);
        for (u32 k = 0; k < 9; ++k) wrf(INST + fxinst::basis + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
        set(DEF, fxdef::selected, -1);
        set(DEF, fxdef::duration, 2.0f);
        set(DEF, fxdef::sound_set, SOUNDS);
        set(DEF, fxdef::elements, ELEMS);
        set(DEF + fxdef::light_colour, sampled::count, 0u);
        set(DEF + fxdef::light_intensity, sampled::count, 0u);
        set_elements(1);

        // Sound channels: the real ones over the real device, taken from a sound-key tree that
        // holds key 0x41 (the slot of the device's resident sample) and not UNKNOWN_KEY. One
        // listener, and every distance within the near limit: a channel is heard fully.
        sound_image::lock_calls_install();
        sound_channels::keys_put(ctx, SOUND_KEYS, {{0x41u, (i32)sound_channels::SAMPLE_ID}});
        // The registry's names, as the sound sets give them: each stands for the key of the same
        // number (UNKNOWN_KEY's key is not in the key tree).
        guest_fill(SOUND_KEYS + sreg::NAMES, 0, ktree::size);
        for (u32 name : {0x41u, UNKNOWN_KEY}) ASSERT_EQ(gcall<entry::sound_registry_add_name>(ctx, SOUND_KEYS, name, name), 1u);
        sound_channels_put();
        const std::pair<const GuestVar<float>*, float> place[] = {
            {&entry::place_unit, 1.0f}, {&entry::place_centre, 0.5f}, {&entry::place_near_limit, 1.0e6f},
            {&entry::falloff_unit, 1.0f}, {&entry::sound_global_level_scale, 1.0f},
        };
        for (const auto& [var, v] : place) var->set(v);
        entry::sound_listener_count.set(1);
        guest_fill(sound_listener_position(0), 0, 12);
        // The sound manager's voices as its voice start-up leaves them, and its player pool.
        // Voices 0 .. 9 are handed out by real plays of the default bank's sound 0x33 (a plain
        // one-shot with no elements, always played); all but 8 and 9 have ended since (a frame
        // of a voice with no players ends it). Voice 9 is flagged: a root player of its own
        // belongs to a looping definition.
        index_stack_give_back_put();
        gcall<entry::sound_voices_init>(ctx);
        gcall<entry::sound_player_pool_static>(ctx, 1u, 0xFFFFu);
        entry::sound_device_channel_count.set((i32)snd::VOICES);
        entry::sound_channel_reserve.set(0);
        entry::default_sound_group_key.set(0);
        entry::sound_play_audible_min.set(0.0f);
        guest_fill(SOUND_BANK, 0, sbank::size);
        guest_fill(VOICE_DEF, 0, sdef::size);
        set(VOICE_DEF, sdef::name, VOICE_SOUND);
        set(VOICE_DEF, sdef::chance, u8{100});
        gcall<entry::sound_bank_add_def>(ctx, SOUND_BANK, VOICE_DEF);
        entry::sound_default_bank.set(SOUND_BANK);
        for (i32 h = 0; h < 10; ++h) {
            ASSERT_EQ(voice_play(), h);
            if (h < 8) gcall<entry::sound_voice_update>(ctx, voice_record(h), 0u);
        }
        ASSERT_EQ(gcall<entry::sound_player_alloc>(ctx, voice_record(9) + svoice::roots.offset), 1u);
        guest_fill(LOOP_DEF, 0, sdef::size);
        set(LOOP_DEF, sdef::looping, u8{1});
        set(rd32(voice_record(9) + svoice::roots.offset), splayer::owner, LOOP_DEF);
        players_in_use_at_start = players_in_use();
        // The dynamic light pool, as the lighting module's start makes it, with dynamic lights on.
        gcall<entry::container_module_init>(ctx);
        entry::dynamic_lights_enabled.set(1);  // as the render module's start-up hook leaves its switches
    }

    // The channels as a fresh start leaves them, with channel 7 taken and held on a playing
    // device channel (busy); the next channel taken is 0. The other device voices are idle, so
    // a start keys one on.
    void sound_channels_put() {
        using namespace fxrun_test;
        sound_channels::put(ctx, CHANNELS, BUSY_CHANNEL);
        ASSERT_EQ(index_pool_take(entry::sound_channel_pool.get()), BUSY_CHANNEL);
        sound_channels::hold(BUSY_CHANNEL, 0x41u, BUSY_DEVICE);
        sound_channels::slots_put(SOUND_SLOTS);
        for (u32 v = 0; v < snd::VOICES; ++v)
            if (v != (u32)BUSY_DEVICE) set(snd::voice_at(v), snd::voice::flags, 0u);
    }
    static u32 channel_record(i32 id) { return sound_channels::record(id); }
    // The record of voice handle h in the manager's voice table.
    static u32 voice_record(i32 h) { return entry::sound_voice_table.get() + svoice::size * (u32)h; }
    // A real play of the default bank's sound 0x33: the handle it hands out (the index the voice
    // pool gives next).
    i32 voice_play() {
        GuestFrame frame(ctx, 4);
        gcall<entry::sound_play_def>(ctx, fxrun_test::VOICE_DEF, frame.at(0), 0u, 1.0f, 1.0f);
        return (i32)rd32(frame.at(0));
    }
    // Whether voice h is still handed out by the voice pool.
    static bool voice_held(i32 h) { return index_pool_holds(entry::sound_voice_pool.get(), h); }
    // Whether voice h was stopped at once: released, silent, reset and its index back in the pool.
    static bool voice_stopped(i32 h) {
        const u32 v = voice_record(h);
        return !voice_held(h) && get(v, svoice::released) != 0 && get(v, svoice::active) == 0 &&
               get(v, svoice::instance_key) == 0u && rd32(v + svoice::roots.offset) == 0u;
    }
    // The player pool's count of players handed out (its word at +16).
    static i32 players_in_use() { return (i32)rd32(entry::sound_player_pool + 16); }
    i32 players_in_use_at_start = 0;

    // n elements, each with its emitter, emitter definition (live-count cap 4, a duration of 1 s)
    // and particle definition, and a particle store of its own on the heap (an emitter frame
    // gives an empty store back).
    void set_elements(u32 n) {
        using namespace fxrun_test;
        set(DEF, fxdef::element_count, n);
        for (u32 i = 0; i < MAX_ELEMS; ++i) {
            const u32 e = emitter_at(i), el = ELEMS + fxelem::size * i;
            for (u32 off = 0; off < emitter::size; off += 4) wr32(e + off, 0);
            for (u32 off = 0; off < fxelem::size; off += 4) wr32(el + off, 0);
            wr32(EMITTER_ARRAY + 4 * i, e);
            set(e, emitter::owner, INST);
            set(e, emitter::def, EDEFS + EDEF_SIZE * i);
            set(e, emitter::pdef, PDEFS + PDEF_SIZE * i);
            guest_fill(PDEFS + PDEF_SIZE * i, 0, PDEF_SIZE);
            set(e, emitter::particles, gcall<entry::cxx_operator_new_array>(ctx, PARTS_PER * particle::size));
            set(EDEFS + EDEF_SIZE * i, emitdef::max_count, 4u);
            set(EDEFS + EDEF_SIZE * i, emitdef::flags, 0u);
            set(EDEFS + EDEF_SIZE * i, emitdef::duration, 1.0f);
        }
    }
    // The slot of light handle h in the pool's first range (the range exists once a light was
    // taken; the lights these tests take all come from it).
    static u32 light(u32 h) {
        const u32 range = get(entry::light_pool.get(), lpool::first_range);
        return range == 0 ? 0u : get(range, lrange::slots) + light_elem::size * h;
    }
    // The first range's dispenser: its values in order, then how many are handed out. The order
    // shows the order of the give-backs: each moves the last handed-out value into the gap.
    static std::vector<i32> light_dispenser() {
        const u32 range = get(entry::light_pool.get(), lpool::first_range);
        if (range == 0) return {};
        const u32 disp = get(range, lrange::dispenser);
        std::vector<i32> out;
        for (i32 k = 0; k < get(disp, idisp::count); ++k) out.push_back((i32)rd32(get(disp, idisp::values) + 4u * (u32)k));
        out.push_back(get(disp, idisp::used));
        return out;
    }
    // The dispenser's state after handles 0 .. n-1 were taken in order and none given back.
    static std::vector<i32> lights_taken(i32 n) {
        std::vector<i32> out;
        for (i32 k = 0; k < lpool::RANGE_SIZE; ++k) out.push_back(k);
        out.push_back(n);
        return out;
    }
    static u32 emitter_at(u32 i) { return fxrun_test::EMITTERS + emitter::size * i; }
    void def_flags(u32 f) { set(fxrun_test::DEF, fxdef::flags, f); }
    void sound_set(std::initializer_list<u32> keys, float dmin, float dmax) {
        using namespace fxrun_test;
        set(SOUNDS, fxsound::count, (u32)keys.size());
        set(SOUNDS, fxsound::keys, KEYS);
        u32 i = 0;
        for (u32 k : keys) wr32(KEYS + 4 * i++, k);
        set(SOUNDS, fxsound::volume_min, 0.5f);
        set(SOUNDS, fxsound::volume_max, 0.5f);
        set(SOUNDS, fxsound::param_a, 3.0f);
        set(SOUNDS, fxsound::param_b, 4.0f);
        set(SOUNDS, fxsound::param, 2.0f);
        set(SOUNDS, fxsound::delay_min, dmin);
        set(SOUNDS, fxsound::delay_max, dmax);
    }
    // Generator steps since the fixture's seed.
    u32 rng_word() const { return rd32(entry::rng_main); }
    i32 state() const { return get(fxrun_test::INST, fxbase::state); }
};

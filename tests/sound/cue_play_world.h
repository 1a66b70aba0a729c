// Test support for code that plays cues on sound streams: the cue registries' and the instance
// pool's start-up, and a world where a started cue really plays. Its sound elements take sound
// channels over the device (a sound-key tree maps the element sound EKEY to KEY, whose channel
// plays the resident sample), objects and markers are looked up in empty sets, the mixer has one
// preset under MIXKEY, a network message pool of four records is open, the element classes'
// "is a sound element" slots are bound, and the stream table with its handle pool is made by
// its own start-up routine. No game function is stood in for here (the device's lock calls are
// system functions answered as one thread that always gets its semaphore); a fixture adds its
// own doubles at entries that are not built (the timed event dispatch's handler lists) and at
// its own code addresses. The blocks come from the real game heap (geo_test::heap_take), so the
// fixture runs on GeometryFixture.
#pragma once
#include <utility>
#include <vector>
#include "game/engine/keyed_tree.h"
#include "game/flow/flow/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/math/game_rng.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/sound/containers/entries.h"
#include "game/sound/cueplay/cue_records.h"
#include "game/sound/cueplay/entries.h"
#include "game/sound/cues/cues.h"
#include "game/sound/cues/entries.h"
#include "game/sound/entries.h"
#include "game/sound/mixer/entries.h"
#include "game/sound/mixer/mixer.h"
#include "tests/gameobjects/model/handler_tree_doubles.h"
#include "tests/math/geometry_fixture.h"
#include "tests/sound/sound_channel_table.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/image_table.h"

namespace cue_play_world {
constexpr u32 CHANNELS = 0x09100000u;  // the channel table and its pools
constexpr u32 SREG = 0x09140000u;      // a sound registry: sound-key tree at +0, element sounds at +36
constexpr u32 MIXER = 0x09141000u;     // the mixer settings
constexpr u32 SLOTS = 0x09143000u;     // the sound-slot table
constexpr u32 HANDLER_CONTEXT = 0x09144000u;  // the current handler context: no handlers
// Where the image's element classes keep their "is a sound element" routine (image addresses).
constexpr u32 IMAGE_IS_SOUND = 0x08BB0F40u, IMAGE_IS_CUE = 0x08BB0F44u;
constexpr u32 KEY = 0x41, EKEY = 0x77, MIXKEY = 0x5151;
constexpr u32 PRIMES[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31};

inline void text_put(u32 at, const char* s) {
    for (u32 i = 0;; ++i) {
        wr8(at + i, (u8)s[i]);
        if (s[i] == 0) return;
    }
}

// The cue registries as their file's start-up leaves them, with the image's shuffle moduli and
// the texts that frame an element's sound name; no registry current, no stream handles yet, no
// line shown; the game runs as the host.
inline void registries_put(CpuContext& ctx) {
    u32 at = entry::shuffle_modulus_table;
    for (u32 p : PRIMES) wr32(at, p), at += 4;
    wr32(at, 0);
    text_put(entry::element_sound_prefix, "SND_");
    text_put(entry::element_sound_suffix, ".vag");
    index_stack_give_back_put();
    gcall<entry::cue_registry_file_static>(ctx, 1u, 0xFFFFu);
    entry::cue_registry_current.set(0);
    entry::cue_registry_teardown.set(0);
    entry::sound_stream_handles.set(0);
    entry::subtitle_element_shown.set(0);
    entry::subtitle_hidden_hook.set(0);
    entry::net_host_handler.set(1);
}

// The pool of cue instances, made by its start-up, with the image's two instance volumes.
inline void instances_put(CpuContext& ctx) {
    entry::cue_instance_default_volume.set(0.5f);
    entry::cue_stopped_volume.set(0.125f);
    gcall<entry::cue_instance_pool_static>(ctx, 1u, 0xFFFFu);
}

// The playing world (after registries_put and instances_put). Game time 10, a frame of 0.5.
inline void put(CpuContext& ctx) {
    sound_image::lock_calls_install();
    sound_channels::put(ctx, CHANNELS, 0);
    sound_channels::slots_put(SLOTS);
    for (u32 v = 0; v < snd::VOICES; ++v) set(snd::voice_at(v), snd::voice::flags, 0u);
    entry::sound_global_level_scale.set(1.0f);
    sound_channels::keys_put(ctx, SREG, {{KEY, (i32)sound_channels::SAMPLE_ID}});
    guest_fill(SREG + cueelem::SOUND_TREE, 0, ktree::size);
    const u32 word = geo_test::heap_take(4);
    wr32(word, KEY);
    gcall<entry::sound_word_tree_insert>(ctx, SREG + cueelem::SOUND_TREE, EKEY, word);
    assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
    // No identified objects and no placed records.
    gcall<entry::objsets_static_init_fini_ctor>(ctx);  // the object sets' start-up
    id_table_init(ctx, entry::fx_model_objects, 2);
    handler_tree_doubles::put_empty_tree(HANDLER_CONTEXT);
    entry::handler_registry.set(HANDLER_CONTEXT);
    // The mixer with one preset of no entries under MIXKEY, no key in force.
    guest_fill(MIXER, 0, 64);
    set(MIXER, mix_mixer::master, 1.0f);
    entry::sound_mixer.set(MIXER);
    guest_fill(entry::sound_mix_slots, 0, mixslot::size * mixslot::COUNT);
    entry::sound_mix_top.set(entry::sound_mixer.addr);
    guest_fill(entry::sound_preset_index, 0, ktree::size);
    const u32 preset = geo_test::heap_take(mix_preset::size), pword = geo_test::heap_take(4);
    guest_fill(preset, 0, mix_preset::size);
    set(preset, mix_preset::key, MIXKEY);
    set(preset, mix_preset::enabled, 1);
    wr32(pword, preset);
    gcall<entry::sound_word_tree_insert>(ctx, entry::sound_preset_index, MIXKEY, pword);
    net_message_pool_open(ctx, 4);
    // The image's class words and constants.
    image_table_put(entry::sound_element_vtable + 8, {IMAGE_IS_SOUND});
    image_table_put(entry::cue_def_vtable + 8, {IMAGE_IS_CUE});
    const std::pair<const GuestVar<float>*, float> image[] = {
        {&entry::cue_step_volume, 1.0f},        {&entry::cue_single_volume, 1.0f},   {&entry::cue_stopped_volume, 1.0f},
        {&entry::cue_fade_full_volume, 1.0f},   {&entry::cue_mix_push_level, 0.5f},  {&entry::cue_mix_pop_level, 0.5f},
        {&entry::subtitle_time_per_unit, 0.1f}, {&entry::subtitle_time_minimum, 2.0f}, {&entry::subtitle_time_floor, 1.0f},
        {&entry::cue_global_scale_level, 1.0f},
    };
    for (const auto& [var, v] : image) var->set(v);
    entry::subtitles_enabled.set(1);
    entry::cue_default_mix_key.set(0);
    entry::cue_start_hook.set(0);
    entry::cue_events_count.set(0);
    entry::cue_events_oldest.set(0);
    entry::game_time.set(10.0f);
    entry::game_delta.set(0.5f);
    gcall<entry::sound_streams_create>(ctx);
}

inline u32 words(const std::vector<u32>& v) {
    const u32 a = geo_test::heap_take(4 * (u32)v.size() + 4);
    for (u32 i = 0; i < v.size(); ++i) wr32(a + 4 * i, v[i]);
    return a;
}

// A sound element of sound EKEY, not positional, with a subtitle when `t` is given.
inline u32 element(u32 t = 0, u32 mix_key = 0, u32 role = 0) {
    const u32 w = geo_test::heap_take(cueelem::size), sub = geo_test::heap_take(elparams::size);
    guest_fill(w, 0, cueelem::size);
    guest_fill(sub, 0, elparams::size);
    set(w, cueobject::vtable, entry::sound_element_vtable);
    set(w, cueelem::sound_key, EKEY);
    set(w, cueelem::sound_registry, SREG);
    set(w, cueelem::subtitle, t);
    set(w, cueelem::role, role);
    set(sub, elparams::volume, 1.0f);
    set(sub, elparams::not_positional, 1);
    set(sub, elparams::mix_key, mix_key);
    set(w, cueelem::params, sub);
    return w;
}

// Makes the constructed definition `d` play `els` in order (mode 0) with the given delays;
// start word 1, end 2, no word per element.
inline void cue_fill(u32 d, const std::vector<u32>& els, const std::vector<float>& delays = {}, i32 mode = 0) {
    const u32 n = (u32)els.size();
    std::vector<u32> dw;
    for (u32 i = 0; i < n; ++i) dw.push_back(f2u(i < delays.size() ? delays[i] : 0.0f));
    set(d, cuedef::mode, mode);
    set(d, cuedef::element_count, n);
    set(d, cuedef::elements, words(els));
    set(d, cuedef::delay_count, n);
    set(d, cuedef::delays, words(dw));
    set(d, cuedef::start_event_count, n);
    set(d, cuedef::start_events, words(std::vector<u32>(n, 0u)));
    set(d, cuedef::end_event_count, n);
    set(d, cuedef::end_events, words(std::vector<u32>(n, 0u)));
    set(d, cuedef::start_event, 1u);
    set(d, cuedef::end_event, 2u);
}

// The stream record of handle `h`.
inline u32 record(i32 h) { return entry::sound_stream_table.get() + sstream::size * (u32)h; }

// The device channel under sound channel `channel`, -1 without one.
inline i32 device_of(i32 channel) { return get(sound_channels::record(channel), schan::device); }

// The sound of channel `channel` has ended: its device voice is idle.
inline void sound_ended(i32 channel) {
    const i32 device = device_of(channel);
    ASSERT_GE(device, 0) << "channel " << channel << " has no device channel";
    set(snd::voice_at((u32)device), snd::voice::flags, 0u);
}
}  // namespace cue_play_world

// Playing a sound by definition and working on the voice through its handle afterwards: the
// tests a sound must pass before it takes a voice (chance, free device channels, whether a
// listener can hear it, how many of its kind already sound), the handle operations gameplay
// uses, and the two per-voice steps the manager runs over the voices handed out.
#include "game/engine/keyed_tree.h"
#include "game/math/game_rng.h"
#include "game/sound/cues/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/manager/manager.h"
#include "game/sound/service/entries.h"
#include "game/sound/play.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr i32 NONE = -1;
constexpr u8 ALWAYS = 100;
constexpr u32 BUCKET_MASK = 31;
constexpr u32 CHAIN_LIMIT = 65;  // the node pool holds 64 nodes: no sound chain is longer

// An instance-count node.
namespace icount {
constexpr Field<u32, 0> key;
constexpr Field<u32, 4> count;
constexpr Field<u32, 8> next;
}  // namespace icount

u32 instance_count(u32 key) {
    const u32 buckets = entry::sound_instance_table.get();
    if (buckets == 0) return 0;
    LoopBound bound("sound instance chain", CHAIN_LIMIT);
    for (u32 n = rd32(buckets + 4u * (key & BUCKET_MASK)); n != 0; n = get(n, icount::next)) {
        bound.step();
        if (get(n, icount::key) == key) return get(n, icount::count);
    }
    return 0;
}

void write_handle(u32 handle_out, i32 h) {
    if (handle_out != 0) wr32(handle_out, (u32)h);
}
}  // namespace

bool sound_def_may_play(u32 def) {
    // Chance: the generator is stepped only below 100 percent.
    const u8 chance = get(def, sdef::chance);
    if (chance != ALWAYS && guest_remu(game_rng_draw(entry::rng_main), 100) >= chance) return false;
    // Free device channels: at least the reserve, or what the sound needs when that is more.
    const i32 reserve = entry::sound_channel_reserve.get(), own = (i32)get(def, sdef::channels_needed);
    const i32 needed = own > reserve ? own : reserve;
    return sound_free_channels() >= needed;
}

i32 sound_free_channels() {
    i32 in_use = 0;
    if (const u32 a = entry::sound_device_pool_low.get()) {
        in_use = get(a, ipool::taken);
        if (const u32 b = entry::sound_device_pool_high.get()) in_use += get(b, ipool::taken);
    }
    return entry::sound_device_channel_count.get() - in_use;
}

bool sound_def_under_limit(u32 def) {
    u32 limit = get(def, sdef::instance_limit);
    if (limit == 0) limit = entry::default_sound_group_key.get();
    if (limit == 0) return true;
    u32 key = get(def, sdef::instance_key);
    if (key == 0) key = get(def, sdef::name);
    return instance_count(key) < limit;
}

// a0 = sound id, a1 ignored: v0 = its definition in the default bank (or its parents), else 0.
GUEST_FUNCTION(sound_play_id, 0x089183D8) {
    ctx.v0() = gcall<entry::sound_bank_find>(ctx, entry::sound_default_bank.get(), ctx.a0());
}

// a0 = definition or 0, a1 = handle word or 0, a2 = three floats of position or 0, f12 = volume,
// f13 = distance scale. v0 = the started voice, 0 when every voice is out, -1 when the sound was
// refused; the handle word gets the voice's index or -1. A looping sound needs a handle word to
// be stopped by: without one nothing happens, the result is -1 and no word is written.
GUEST_FUNCTION(sound_play_def, 0x0891877C) {
    const u32 def = ctx.a0(), handle_out = ctx.a1(), position = ctx.a2();
    const float volume = ctx.getf(12), distance_scale = ctx.getf(13);
    const auto refuse = [&] {
        write_handle(handle_out, NONE);
        ctx.v0() = (u32)NONE;
    };
    if (def == 0) return refuse();
    const bool looping = get(def, sdef::looping) != 0;
    if (looping && handle_out == 0) return void(ctx.v0() = (u32)NONE);
    if (!sound_def_may_play(def)) return refuse();
    if (!looping && position != 0) {
        const float radius = get(def, sdef::audible) * distance_scale;
        if (radius < entry::sound_play_audible_min.get() &&
            gcall<entry::sound_in_listener_range>(ctx, position, radius) == 0)
            return refuse();
    }
    if (!sound_def_under_limit(def)) return refuse();

    const u32 pool = entry::sound_voice_pool.get();
    const i32 h = pool != 0 ? index_pool_take(pool) : NONE;
    write_handle(handle_out, h);
    if (h == NONE) return void(ctx.v0() = 0);
    const u32 table = entry::sound_voice_table.get();
    if (table == 0) return void(ctx.v0() = 1);
    const u32 v = table + svoice::size * (u32)h;
    gcall<entry::sound_voice_start>(ctx, v, def, position, volume, distance_scale);
    set(v, svoice::released, (u8)(handle_out == 0 ? 1 : 0));
    ctx.v0() = v;
}

// a0 = instance key: v0 = how many voices of it are alive.
GUEST_FUNCTION(sound_instance_count, 0x089191DC) { ctx.v0() = instance_count(ctx.a0()); }

// ---- Handle operations -----------------------------------------------------------------------

// a0 = the caller's handle word: a looping voice is silenced now, a one-shot plays to its end;
// either way the voice is left to the service to recycle and the word becomes -1. v0 = -1.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_release_handle) {
    const u32 word = ctx.a0();
    if (const u32 v = sound_voice_of((i32)rd32(word))) {
        if (gcall<entry::sound_voice_is_looping>(ctx, v) != 0) gcall<entry::sound_voice_stop_now>(ctx, v);
        set(v, svoice::released, u8{1});
    }
    wr32(word, (u32)NONE);
    ctx.v0() = (u32)NONE;
}

// a0 = handle: v0 = 1 when its sound is a looping one.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_voice_flagged) {
    const u32 v = sound_voice_of((i32)ctx.a0());
    ctx.v0() = v != 0 ? gcall<entry::sound_voice_is_looping>(ctx, v) : 0u;
}

// a0 = handle, f12 = value: stored in the voice and passed on to its channels.
GUEST_FUNCTION(sound_voice_set_volume, 0x08918E04) {
    if (const u32 v = sound_voice_of((i32)ctx.a0())) gcall<entry::sound_voice_apply_volume>(ctx, v, ctx.getf(12));
}
GUEST_FUNCTION(sound_voice_set_pitch_factor, 0x08918EA0) {
    if (const u32 v = sound_voice_of((i32)ctx.a0())) gcall<entry::sound_voice_apply_pitch>(ctx, v, ctx.getf(12));
}
// The starfighter's voice factor step calls this for its voices.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_voice_set_distance_scale) {
    if (const u32 v = sound_voice_of((i32)ctx.a0())) gcall<entry::sound_voice_apply_distance_scale>(ctx, v, ctx.getf(12));
}

// a0 = handle: f0 = its volume or pitch factor; the image's defaults without a voice.
GUEST_FUNCTION(sound_voice_get_volume, 0x08918E58) { ctx.setf(0, sound_handle_volume((i32)ctx.a0())); }
GUEST_FUNCTION(sound_voice_get_f20, 0x08918EF4) { ctx.setf(0, sound_handle_pitch((i32)ctx.a0())); }

// a0 = handle: f0 = how far it can be heard (0 without a voice).
GUEST_FUNCTION(sound_voice_audible_radius, 0x08918F90) {
    const u32 v = sound_voice_of((i32)ctx.a0());
    ctx.setf(0, v != 0 ? gcall_f<entry::sound_voice_max_distance>(ctx, v) : 0.0f);
}

// a0 = voice index: one frame of the voice; once it has stopped and nobody holds its handle any
// more, its index goes back to the pool.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_voice_service) {
    const i32 index = (i32)ctx.a0();
    const u32 v = sound_voice_of(index);
    if (v == 0) return;
    gcall<entry::sound_voice_update>(ctx, v, (u32)entry::sound_mix_changed.get());
    if (get(v, svoice::active) != 0 || get(v, svoice::released) == 0) return;
    gcall<entry::sound_voice_stop_now>(ctx, v);
    sound_pool_give_back(ctx, entry::sound_voice_pool.get(), index);
}

// a0 = voice index: a voice nobody holds a handle for is stopped now.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_voice_stop_if_auto) {
    const u32 index = ctx.a0();
    const u32 v = sound_voice_of((i32)index);
    if (v == 0 || get(v, svoice::released) == 0) return;
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), index);
    gcall<entry::sound_stop>(ctx, frame.at(0), 0.0f);
}

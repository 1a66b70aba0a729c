// The channel a sample player plays on: taking and setting it up from the player's parameters,
// its voice and emitter, starting it (at once or once the start delay has run), and its
// per-frame refresh with the slow random volume and pitch drift of modulated definitions.
#include "game/toolkit/toolkit.h"
#include "game/effects/entries.h"
#include "game/engine/entries.h"
#include "game/libc/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/sound/cues/cues.h"
#include "game/sound/cues/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/manager/manager.h"
#include "game/sound/manager/players.h"
#include "game/sound/mixer/entries.h"

namespace {
using namespace splayer;
// Handle value of a player without a channel. It must be ruled out before a handle is used to
// reach a channel record.
constexpr i32 NONE = -1;

// The modulation state of a player of a modulated definition (40 bytes).
namespace smod {
// Volume and pitch each have a current value, a target, the time left before the next target
// (hold), a change per unit of time (rate) and the sample's own factor (base). drift works on one
// such set at a time through the addresses of its words.
constexpr Field<float, 0> volume;
constexpr Field<float, 4> pitch;
constexpr Field<float, 8> volume_target;
constexpr Field<float, 12> pitch_target;
constexpr Field<float, 16> volume_hold;
constexpr Field<float, 20> pitch_hold;
constexpr Field<float, 24> volume_rate;
constexpr Field<float, 28> pitch_rate;
constexpr Field<float, 32> volume_base;
constexpr Field<float, 36> pitch_base;
constexpr u32 size = 40;
static_assert(fields_fit(size, volume, pitch, volume_target, pitch_target, volume_hold, pitch_hold, volume_rate,
                         pitch_rate, volume_base, pitch_base));
}  // namespace smod

// The emitter fields a player's channel takes over.
namespace pemit {
// The plain offsets mark float groups that are copied or handed to the channel by address; the
// Field entries are read as single values.
constexpr u32 position = 8;
constexpr Field<float, 20> inner;
constexpr Field<float, 24> outer;
constexpr u32 box_inner = 28;
constexpr u32 box_outer = 40;
constexpr Field<u32, 56> region;
constexpr u32 orientation = 60;
constexpr Field<u8, 76> box;
constexpr Field<u8, 78> uses_region;
constexpr Field<u8, 79> region_inverted;
constexpr Field<u8, 80> oriented;
}  // namespace pemit

// Placement values that get special treatment in start_channel. Any other value positions the
// channel with panning enabled.
constexpr u32 PLACE_FIXED = 3, PLACE_NO_PAN = 2, PLACE_RANDOM_PAN = 4;

u32 group_of(u32 block) { return get(block, svary::group); }
float group_level(CpuContext& ctx, u32 group) { return gcall_f<entry::sound_category_level>(ctx, group); }
template <const auto& Query>
bool group_switch(CpuContext& ctx, u32 group) {
    return gcall<Query>(ctx, entry::sound_mixer.get(), group) != 0;
}
// Valid for a real handle only: NONE would wrap to an address one record before the table.
u32 channel_record(i32 h) { return entry::sound_channel_table.get() + schan::size * (u32)h; }
void channel_flag(i32 h, u32 bit, bool on) {
    const u32 c = channel_record(h);
    const u32 f = get(c, schan::flags);
    set(c, schan::flags, on ? f | bit : f & ~bit);
}
// Each call advances the generator that the definitions' variation also draws from, so adding,
// dropping or reordering draws changes the numbers every later user gets.
float draw() { return u32_to_f32(game_rng_draw(entry::rng_main)); }

// Takes a channel, gives it level, pitch, pan, switches and placement, and starts it last, so that
// it begins with its whole setup in place. With a start delay the channel is left ready but not
// started, and sound_player_begin can start it later.
void start_channel(CpuContext& ctx, u32 p, u32 sample, u32 loop, u32 block) {
    const u32 voice = get(p, splayer::voice), def = get(p, owner), group = group_of(block);
    const i32 h = (i32)gcall<entry::sound_channel_alloc>(ctx, get(sample, ssample::wave_key), get(sample, ssample::registry));
    set(p, channel, h);
    // The player already holds NONE here, so refresh and sound_player_begin pass over it; its
    // other fields keep their earlier values.
    if (h == NONE) return;
    set(p, flags, (get(p, flags) & ~F_LOOP) | (loop & 1u));
    set(p, delay_left, get(block, svary::delay));
    set(p, volume, get(block, svary::volume));
    // The level is a product of three factors: a group at 0.5, a voice at 0.8 and a block volume
    // of 0.5 give 0.2. refresh must build the same product, or the level would jump at the first
    // mix change.
    const float group_gain = group_level(ctx, group);
    gcall<entry::sound_channel_set_direct_level>(ctx, (u32)h, group_gain * get(voice, svoice::volume) * get(block, svary::volume));
    set(p, pitch, get(block, svary::pitch));
    // The pitch product travels through sound_channel_set_volume, while the volume product goes
    // through sound_channel_set_direct_level; refresh keeps the same pairing.
    gcall<entry::sound_channel_set_volume>(ctx, (u32)h, get(voice, svoice::pitch) * get(block, svary::pitch));
    if (get(block, svary::pan_set) != 0)
        gcall<entry::sound_channel_set_fixed_pan>(ctx, (u32)h, get(block, svary::pan), get(block, svary::front));
    if (group_switch<entry::sound_group_flag15>(ctx, group))
        gcall<entry::sound_channel_set_global_scale>(ctx, (u32)h, 0u, entry::player_pan_offset.get());
    // Each switch the block or the group turns off clears its channel flag.
    if (!(get(block, svary::switch4) == 1 && group_switch<entry::sound_group_flag16>(ctx, group))) channel_flag(h, schan::F_DEVICE_OPTION_A, false);
    // A flag survives only if the block's switch is exactly 1 and the group agrees. It is then
    // left as it stands, not set here. The group is not asked when the switch is off.
    if (!(get(block, svary::switch2) == 1 && group_switch<entry::sound_group_flag17>(ctx, group))) channel_flag(h, schan::F_FAR_BLEND, false);
    if (!(get(block, svary::switch3) == 1 && group_switch<entry::sound_group_flag18>(ctx, group))) channel_flag(h, schan::F_FRAME_HOOK, false);
    if (!(get(block, svary::switch1) == 1 && group_switch<entry::sound_group_flag19>(ctx, group))) channel_flag(h, schan::F_OCCLUSION, false);


    const u32 mode = get(def, sdef::placement);
    const u32 emitter = get(voice, svoice::emitter);
    // A pan already set by the variation block wins over the random one, and no draw is taken
    // then. Otherwise one random angle gives both pan values, so they lie on a circle: with a span
    // of 0.5 and an offset of 1, each stays between 0 and 1.
    if (mode == PLACE_RANDOM_PAN) {
        if (get(block, svary::pan_set) == 0) {
            const float a = draw() * entry::player_pan_draw_scale.get() * entry::player_pan_turn.get();
            const float P = entry::player_pan_span.get(), Q = entry::player_pan_offset.get();
            // The sine, then the cosine.
            const float s = gcall_f<entry::libc_sinf>(ctx, a);
            const float c = gcall_f<entry::libc_cosf>(ctx, a);
            gcall<entry::sound_channel_set_fixed_pan>(ctx, (u32)h, P * (s + Q), P * (c + Q));
        }
    } else if (mode != PLACE_FIXED) {
        const u32 position_flag = entry::effect_channel_position_flag.get();
        // An emitter takes precedence over the voice's own position and brings its own distances
        // or box. A voice positioned without an emitter uses the definition's near and far
        // distances instead.
        if (emitter != 0) {
            set(p, flags, get(p, flags) | F_POSITIONED);
            GuestFrame copy(ctx, 12);
            for (u32 i = 0; i < 12; i += 4) wr32(copy.at(i), rd32(emitter + pemit::position + i));
            gcall<entry::sound_channel_set_position>(ctx, (u32)h, copy.at(0), position_flag);
            if (get(emitter, pemit::box) == 0)
                gcall<entry::sound_channel_set_distances>(ctx, (u32)h, get(emitter, pemit::inner), get(emitter, pemit::outer));
            else
                gcall<entry::sound_channel_set_box>(ctx, (u32)h, emitter + pemit::box_inner, emitter + pemit::box_outer);
            // Both flags are written either way, so a plain emitter also clears what the channel
            // had before.
            channel_flag(h, schan::F_BOX, get(emitter, pemit::box) != 0);
            channel_flag(h, schan::F_ORIENTED_BOX, get(emitter, pemit::oriented) != 0);
            if (get(emitter, pemit::oriented) != 0)
                gcall<entry::sound_channel_set_orientation>(ctx, (u32)h, emitter + pemit::orientation);
        } else if (get(voice, svoice::positioned) != 0) {
            set(p, flags, get(p, flags) | F_POSITIONED);
            gcall<entry::sound_channel_set_position>(ctx, (u32)h, svoice::pos_x.at(voice), position_flag);
            gcall<entry::sound_channel_set_distances>(ctx, (u32)h, get(def, sdef::near_distance), get(def, sdef::far_distance));
        }
        gcall<entry::sound_channel_set_pan_enabled>(ctx, (u32)h, mode != PLACE_NO_PAN ? 1u : 0u);
    }
    // The region is taken over from the emitter under every placement value, fixed and random pan
    // included.
    if (emitter != 0 && get(emitter, pemit::uses_region) != 0) {
        channel_flag(h, schan::F_REGION_INVERTED, get(emitter, pemit::region_inverted) != 0);
        set(channel_record(h), schan::region, get(emitter, pemit::region));
    }
    // Only a delay of exactly 0 starts the channel here.
    if (get(p, delay_left) == 0.0f) gcall<entry::sound_channel_start>(ctx, (u32)h, get(p, flags) & F_LOOP);
}

// One of the two drifting values (current, target, hold and rate words). Returns whether it
// jumped to a new target.
bool drift(u32 cur, u32 target, u32 hold, u32 rate, float base, float saved, float lo, float hi, const float b[6],
           u32 glide, float step) {
    // While the hold time lasts, the value glides to its target and then rests there. Once the
    // hold falls below 0, a new target, hold and rate are drawn. A step of 0 leaves a hold of 0
    // unchanged, so nothing is drawn then.
    const float k = entry::player_modulation_scale.get();
    const float left = rdf(hold) - step;
    wrf(hold, left);
    if (left < 0.0f) {
        // All three draws are taken up front in a fixed order (target, hold, glide), even when the
        // glide turns out to be 0.
        const float r1 = draw(), r2 = draw(), r3 = draw();
        const float old = rdf(target);
        // An unfinished glide is closed first, so the new one starts exactly from the old target.
        wrf(cur, old);
        // With base 1, saved 0.5, a range of 0.8 to 1.2 and a scaled draw of 0.25, the target is
        // 0.5 * 0.9 = 0.45.
        const float next = base * saved * (lo + (hi - lo) * k * r1);
        wrf(target, next);
        const float held = b[0] + (b[1] - b[0]) * k * r2;
        wrf(hold, held);
        // The glide is a share of the hold: a hold of 2 and a share of 0.5 give a glide of 1, so
        // going from 0.5 to 0.8 needs a rate of 0.3 and the value then rests for the other half.
        const float glide_time = (b[glide] + (b[glide + 1] - b[glide]) * k * r3) * held;
        if (glide_time > 0.0f) {
            wrf(rate, (next - old) / glide_time);
        } else {
            wrf(cur, next);
            return true;
        }
        return false;
    }
    const float c = rdf(cur), t = rdf(target);
    if (c != t) {
        const float r = rdf(rate);
        float n = c + r * step;
        // A step past the target lands exactly on it: 0.78 + 0.3 * 0.1 = 0.81 becomes 0.8. The
        // exact match is what lets refresh see that the glide is over.
        if ((r > 0.0f && n > t) || (r < 0.0f && n < t)) n = t;
        wrf(cur, n);
    }
    return false;
}

// Brings a playing channel up to date. A player of an unmodulated definition is sent a new level
// only when the mix changed; a modulated one also runs both drifts and sends just the values that
// moved.
void refresh(CpuContext& ctx, u32 p, bool mix_changed) {
    const i32 h = get(p, channel);
    if (h == NONE) return;
    const u32 def = get(p, owner), voice = get(p, splayer::voice), group = get(p + PARAMS, svary::group);
    if (get(def, sdef::mode) != sdef::MODE_MODULATED) {
        if (mix_changed) {
            const float mix = get(voice, svoice::volume) * get(p, volume);
            gcall<entry::sound_channel_set_direct_level>(ctx, (u32)h, mix * group_level(ctx, group));
        }
        return;
    }
    const u32 m = get(p, modulation);
    // A modulated definition cannot be played without its drift state, so such a player is
    // stopped.
    if (m == 0) {
        gcall<entry::sound_player_stop>(ctx, p);
        return;
    }
    const float step = group_switch<entry::sound_group_flag15>(ctx, group) ? entry::frame_time.get() : entry::game_delta.get();
    // Compared before the drift runs: a value still short of its target moves in this call, even
    // if it arrives, and must be sent. drift itself reports only jumps.
    bool volume_changed = mix_changed || get(m, smod::volume_target) != get(m, smod::volume);
    bool pitch_changed = get(m, smod::pitch_target) != get(m, smod::pitch);
    // Without a modulation block the bounds stay 0, so hold and glide are 0 and each positive step
    // jumps to a new target.
    float b[6] = {};
    if (const u32 block = get(def, sdef::modulation))
        for (u32 i = 0; i < 6; ++i) b[i] = rdf(block + 4 * i);
    const u32 saved = p + SAVED;
    if (drift(smod::volume.at(m), smod::volume_target.at(m), smod::volume_hold.at(m), smod::volume_rate.at(m),
              get(m, smod::volume_base), get(saved, svary::volume), get(def, sdef::volume_min), get(def, sdef::volume_max),
              b, 2, step))
        volume_changed = true;
    set(p, volume, get(m, smod::volume));
    if (drift(smod::pitch.at(m), smod::pitch_target.at(m), smod::pitch_hold.at(m), smod::pitch_rate.at(m),
              get(m, smod::pitch_base), get(saved, svary::pitch), get(def, sdef::pitch_min), get(def, sdef::pitch_max), b,
              4, step))
        pitch_changed = true;
    set(p, pitch, get(m, smod::pitch));
    if (volume_changed) {
        const float group_gain = group_level(ctx, group);
        gcall<entry::sound_channel_set_direct_level>(ctx, (u32)h, group_gain * get(voice, svoice::volume) * get(m, smod::volume));
    }
    if (pitch_changed)
        gcall<entry::sound_channel_set_volume>(ctx, (u32)h, get(voice, svoice::pitch) * get(m, smod::pitch));
}
}  // namespace

// a0 player, a1 sample, a2 loop byte, a3 parameter block: the player's channel, handle at +104.
GUEST_FUNCTION_DIRECT(sound_player_start_channel) { start_channel(ctx, ctx.a0(), ctx.a1(), ctx.a2() & 0xFFu, ctx.a3()); }

// a0 player: its channel starts with the player's loop bit.
GUEST_FUNCTION_DIRECT(sound_player_begin) {
    const u32 p = ctx.a0();
    const i32 h = get(p, channel);
    if (h != NONE) gcall<entry::sound_channel_start>(ctx, (u32)h, get(p, flags) & F_LOOP);
}

// a0 player, a1 block, a2 sample: the drift starts from the block's factors, its targets due at
// the first refresh.
GUEST_FUNCTION_DIRECT(sound_player_modulation_init) {
    const u32 p = ctx.a0(), block = ctx.a1(), sample = ctx.a2();
    u32 m = get(p, modulation);
    // An existing record is reused, so setting up the same player again does not allocate a second
    // one.
    if (m == 0) {
        m = gcall<entry::cxx_operator_new>(ctx, smod::size);
        set(p, modulation, m);
    }
    set(m, smod::volume, get(block, svary::volume));
    set(m, smod::volume_target, get(block, svary::volume));
    set(m, smod::pitch, get(block, svary::pitch));
    set(m, smod::pitch_target, get(block, svary::pitch));
    set(m, smod::volume_base, get(sample, ssample::volume));
    set(m, smod::pitch_base, get(sample, ssample::pitch));
    set(m, smod::volume_hold, 0.0f);
    set(m, smod::pitch_hold, 0.0f);
    set(m, smod::volume_rate, 0.0f);
    set(m, smod::pitch_rate, 0.0f);
}

// a0 player, a1 byte: the mix groups were computed anew.
GUEST_FUNCTION_DIRECT(sound_player_refresh) { refresh(ctx, ctx.a0(), (ctx.a1() & 0xFFu) != 0); }

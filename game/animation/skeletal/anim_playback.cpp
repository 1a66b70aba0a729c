// Playback calls of a model instance: option words become track flags and a link object, each
// play call files a track under a fresh counter key on the root layer, and the handle calls
// find that track again to read or steer it. Also the track-level phase, time and state rules
// and the constructors of the fade link classes that the play calls choose from.
#include <cmath>
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/libcxx/cxx_new.h"
#include "game/toolkit/toolkit.h"

namespace {
// The handle record: the instance, then the key of the track it plays.
namespace ahandle {
constexpr Field<u32, 0> instance;
constexpr Field<u32, 4> key;
}  // namespace ahandle

constexpr u32 PLAY_PRIORITY = 0x8000;
constexpr u32 TRACK_LOOPING = 0x10000;
constexpr u32 TRACK_REVERSED = 0x20000;

u32 track_of(u32 handle, u32 key) {
    const u32 k = key != 0 ? key : get(handle, ahandle::key);
    const u32 node = tree_find(get(handle, ahandle::instance) + minst::tracks, k, WORD_NODE_LEFT, true);
    return node == 0 ? 0 : get(node, ktnode4::value);
}

// Takes the next play key and starts a track with it on the instance's root layer.
u32 start_counted(CpuContext& ctx, u32 inst, u32& key, u32 flags, u32 priority, u32 clip_key, u32 link) {
    key = entry::anim_play_key_counter.get();
    entry::anim_play_key_counter.set(key + 1);
    return gcall<entry::anim_track_start>(ctx, inst, key, flags, priority, clip_key, link, get(inst, minst::root_layer));
}

// The phase range and end phase of the two range calls; `start` and `end` already mirrored.
void start_range(CpuContext& ctx, u32 track, u32 options, float start, float end) {
    gcall<entry::anim_track_set_phase>(ctx, track, start, 1u);
    if ((options & 0x1) == 0) {
        set(track, atrack::end_phase, end);
        set(track, atrack::end_phase_set, 1);
    }
}

float clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
}  // namespace

// a0 = link, a1 = drive byte, f12 = fade-in time: a fade link with no fade-out that asks for
// state 1 at its first advance.
GUEST_COPIES(anim_link_a_construct, 0x08821300, 0x08821348) {
    fade_link_init(ctx.a0(), (u8)ctx.a1(), ctx.getf(12), 0.0f);
}

// a0 = link, a1 = drive byte, f12 = fade-in time: the same fade link under the other class.
GUEST_FUNCTION(anim_link_b_construct, 0x088216C8) {
    gcall<entry::anim_link_a_construct>(ctx, ctx.a0(), ctx.a1(), ctx.getf(12));
    set(ctx.a0(), alink::vtable, entry::anim_link_b_vtable);
}

// a0 = link, f12 = weight scale, f13 = fade-in, f14 = fade-out: a scaled fade link (drive 0).
GUEST_FUNCTION(anim_link_c_construct, 0x08821914) {
    const u32 link = ctx.a0();
    fade_link_init(link, 0, ctx.getf(13), ctx.getf(14));
    set(link, afade::scale, ctx.getf(12));
    set(link, alink::vtable, entry::anim_link_c_vtable);
}

// a0 = handle, a1 = key (0 = the handle's own). v0 = the track or 0.
GUEST_COPIES(anim_handle_find_track, 0x0881CAF0, 0x0881CB94) { ctx.v0() = track_of(ctx.a0(), ctx.a1()); }

// a0 = option word. v0 = the track flags it asks for.
GUEST_FUNCTION(anim_options_to_flags, 0x0881CBE0) {
    const u32 o = ctx.a0();
    u32 f = 0x1;
    if (o & 0x1) f |= 0x10000;
    if (o & 0x4) f |= 0x20000;
    if (o & 0x400) f |= 0x40000;
    f |= (o & 0x28) == 0x8 ? 0x2u : 0x8u;
    if (o & 0x200) f |= 0x1C00000;
    if (o & 0x40) {
        f |= 0x300000;
    } else {
        if (o & 0x800) f |= 0x100000;
        if (o & 0x1000) f |= 0x200000;
    }
    ctx.v0() = f;
}

// a0 = option word, f12 = link time. v0 = a new link of the class the first matching option names.
GUEST_FUNCTION(anim_link_create, 0x0881CC80) {
    const u32 o = ctx.a0();
    const float t = ctx.getf(12);
    if ((o & 0x12) == 0 && (o & 0x20) != 0) {
        const u32 link = gcall<entry::cxx_operator_new>(ctx, afade_out::size);
        set(link, alink::vtable, entry::anim_link_d_vtable);
        set(link, alink::before, 0);
        set(link, alink::after, 0);
        set(link, alink::weight, entry::anim_link_d_weight.get());
        set(link, alink::drive, 0);
        set(link, afade_out::spent, 0.0f);
        set(link, afade_out::duration, t);
        set(link, afade_out::start_weight, entry::anim_link_d_start_weight.get());
        ctx.v0() = link;
        return;
    }
    const u32 link = gcall<entry::cxx_operator_new>(ctx, afade::size);
    if (o & 0x2)
        gcall<entry::anim_link_a_construct>(ctx, link, 0u, t);
    else if (o & 0x10)
        gcall<entry::anim_link_a_construct>(ctx, link, 1u, t);
    else if (o & 0x80)
        gcall<entry::anim_link_b_construct>(ctx, link, 0u, t);
    else if (o & 0x100)
        gcall<entry::anim_link_b_construct>(ctx, link, 1u, t);
    else
        gcall<entry::anim_link_a_construct>(ctx, link, 0u, 0.0f);
    ctx.v0() = link;
}

// a0 = track, f12 = phase, a1 = keep byte. Jumps to a phase in [0, max]; without keep the event
// pass sees no interval for the jump.
GUEST_FUNCTION(anim_track_set_phase, 0x088258D4) {
    const u32 track = ctx.a0();
    const bool keep = (u8)ctx.a1() != 0;
    const float phase = ctx.getf(12);
    if (phase < 0.0f || phase > entry::anim_phase_max.get()) return;
    set(track, atrack::phase, phase);
    gcall<entry::anim_track_refresh_position>(ctx, track);
    if (!keep) set(track, atrack::phase_before, get(track, atrack::phase_now));
}

// a0 = track, a1 = requested state. v0 = 1 when the request is recorded as pending.
GUEST_FUNCTION(anim_track_request_state, 0x08821C68) {
    const u32 track = ctx.a0();
    const i32 want = (i32)ctx.a1();
    const i32 pending = get(track, atrack::pending_state), state = get(track, atrack::state);
    bool ok = false;
    if (pending == -1) {
        ok = (want == 0 && state == 1) || (want == 1 && (state == 0 || state == 2)) || want == 2;
    } else if (pending == 0 || pending == 1) {
        ok = want >= 0 && want <= 2;
    } else if (pending == 2) {
        ok = want == 1 || want == 2;
    }
    if (ok) set(track, atrack::pending_state, want);
    ctx.v0() = ok ? 1 : 0;
}

// a0 = track, f12 = end phase: a counted play that stops there.
GUEST_FUNCTION(anim_track_set_end_phase, 0x08825940) {
    set(ctx.a0(), atrack::end_phase, ctx.getf(12));
    set(ctx.a0(), atrack::end_phase_set, 1);
}

// a0 = track, f12 = time. A non-negative time is a start delay; a negative one moves the phase
// on by |time| seconds inside the track's range, counting down a counted play.
GUEST_FUNCTION(anim_track_set_time, 0x0882562C) {
    const u32 track = ctx.a0();
    const float time = ctx.getf(12);
    if (time >= 0.0f) {
        set(track, atrack::start_time, time);
        return;
    }
    const float d = -time * get(track, atrack::phase_rate);
    const float lo = get(track, atrack::range_start), hi = get(track, atrack::range_end);
    if (get(track, atrack::end_phase_set) != 0) {
        const float span = hi - lo;
        if (span != 0.0f) {
            const float end_on_entry = get(track, atrack::end_phase);
            float p = get(track, atrack::phase) + d;
            set(track, atrack::phase, p);
            if (p >= hi) {
                const i32 n = f32_to_i32((p - lo) / span);
                p = clamp(p - span * i32_to_f32(n), lo, hi);
                set(track, atrack::phase, p);
                set(track, atrack::end_phase, get(track, atrack::end_phase) - i32_to_f32(n));
            }
            const float end = get(track, atrack::end_phase);
            if (get(track, atrack::phase) >= end) {
                const float wrap = entry::anim_phase_wrap.get();
                float r = std::fmod(end, wrap);
                if (r < 0.0f) r += wrap;
                if (end_on_entry > 0.0f && r == 0.0f) r = hi;
                set(track, atrack::phase, r);
                set(track, atrack::end_phase, r);
            }
        }
    } else if ((get(track, aitem::flags) & TRACK_LOOPING) == 0) {
        set(track, atrack::phase, clamp(d, lo, hi));
    } else {
        set(track, atrack::phase, lo + std::fmod(d, hi - lo));
    }
    set(track, atrack::start_time, 0.0f);
    gcall<entry::anim_track_refresh_position>(ctx, track);
}

// a0 = handle, a1 = clip key, a2 = option word, f12 = link time, f13 = time. Plays the clip on
// the root layer; v0 = the handle's key, which names the new track when it accepted state 1.
GUEST_FUNCTION(anim_play_flags, 0x0881D034) {
    const u32 handle = ctx.a0(), clip_key = ctx.a1(), options = ctx.a2();
    const float link_time = ctx.getf(12), time = ctx.getf(13);
    const u32 flags = gcall<entry::anim_options_to_flags>(ctx, options) | 0x8;
    const u32 link = gcall<entry::anim_link_create>(ctx, options, link_time);
    u32 key = 0;
    const u32 track = start_counted(ctx, get(handle, ahandle::instance), key, flags, PLAY_PRIORITY, clip_key, link);
    if (track != 0) {
        gcall<entry::anim_track_set_time>(ctx, track, time);
        if (gcall<entry::anim_track_request_state>(ctx, track, 1u) != 0) set(handle, ahandle::key, key);
    }
    ctx.v0() = get(handle, ahandle::key);
}

// a0 = handle, a1 = clip key, a2 = loop byte, a3 = reversed byte, f12 = link time, f13 = time.
GUEST_FUNCTION(anim_play, 0x0881CF10) {
    const float link_time = ctx.getf(12), time = ctx.getf(13);
    u32 options = 0;
    if ((u8)ctx.a2() != 0) options |= 0x1;
    if ((u8)ctx.a3() != 0) options |= 0x4;
    if (link_time > 0.0f) options |= 0x2;
    ctx.v0() = gcall<entry::anim_play_flags>(ctx, ctx.a0(), ctx.a1(), options, link_time, time);
}

// a0 = handle, a1 = clip key, a2 = option word, f12 = start phase, f13 = end phase, f14 = link
// time. Plays a phase range (backwards when start lies above end); v0 = the handle's key.
GUEST_FUNCTION(anim_play_range, 0x0881CDBC) {
    const u32 handle = ctx.a0(), clip_key = ctx.a1(), options = ctx.a2();
    float start = ctx.getf(12), end = ctx.getf(13);
    const float link_time = ctx.getf(14);
    u32 flags = gcall<entry::anim_options_to_flags>(ctx, options) | 0x10008;
    if (start > end) {
        const float k = entry::anim_range_mirror.get();
        flags |= TRACK_REVERSED;
        start = k - start;
        end = k - end;
    }
    const u32 link = gcall<entry::anim_link_create>(ctx, options, link_time);
    u32 key = 0;
    const u32 track = start_counted(ctx, get(handle, ahandle::instance), key, flags, PLAY_PRIORITY, clip_key, link);
    if (track != 0) {
        start_range(ctx, track, options, start, end);
        if (gcall<entry::anim_track_request_state>(ctx, track, 1u) != 0) set(handle, ahandle::key, key);
    }
    ctx.v0() = get(handle, ahandle::key);
}

// a0 = handle, a1 = clip key, a2 = option word, f12 = link time, f13 = start, f14 = end. A range
// play at priority 0 behind a plain link; v0 = the track's key or -1. The handle is left alone.
GUEST_FUNCTION(anim_play_range_key, 0x0881D294) {
    const u32 handle = ctx.a0(), clip_key = ctx.a1(), options = ctx.a2();
    const float link_time = ctx.getf(12);
    float start = ctx.getf(13), end = ctx.getf(14);
    u32 flags = gcall<entry::anim_options_to_flags>(ctx, options);
    if (start > end) {
        const float k = entry::anim_range_key_mirror.get();
        flags |= TRACK_REVERSED;
        start = k - start;
        end = k - end;
    }
    const u32 link = gcall<entry::cxx_operator_new>(ctx, alink::size);
    set(link, alink::vtable, entry::anim_link_vtable);
    set(link, alink::before, 0);
    set(link, alink::after, 0);
    set(link, alink::weight, link_time);
    set(link, alink::drive, 0);
    u32 key = 0;
    const u32 track = start_counted(ctx, get(handle, ahandle::instance), key, flags, 0, clip_key, link);
    if (track == 0) {
        ctx.v0() = 0xFFFFFFFFu;
        return;
    }
    start_range(ctx, track, options, start, end);
    gcall<entry::anim_track_request_state>(ctx, track, 1u);
    ctx.v0() = key;
}

// a0 = handle, a1 = clip key, a2 = option word, f12 = scale, f13 = fade time, f14 = time. Plays
// behind a scaled fade link at priority 0; v0 = the track's key, or -1 when the clip is unknown.
GUEST_FUNCTION(anim_play_key, 0x0881D12C) {
    const u32 handle = ctx.a0(), clip_key = ctx.a1(), options = ctx.a2();
    const float x = ctx.getf(12), y = ctx.getf(13), time = ctx.getf(14);
    u32 flags = gcall<entry::anim_options_to_flags>(ctx, options);
    if (options & 0x8) flags |= 0x2;
    const u32 link = gcall<entry::cxx_operator_new>(ctx, afade::scaled_size);
    gcall<entry::anim_link_c_construct>(ctx, link, x, (options & 0x82) != 0 ? y : 0.0f, (options & 0x20) != 0 ? y : 0.0f);
    const u32 inst = get(handle, ahandle::instance);
    u32 key = 0;
    const u32 track = start_counted(ctx, inst, key, flags, 0, clip_key, link);
    if (track == 0) {
        ctx.v0() = 0xFFFFFFFFu;
        return;
    }
    if (get(track, atrack::clip) == 0) {
        gcall<entry::anim_stop_by_key>(ctx, inst, key);
        ctx.v0() = 0xFFFFFFFFu;
        return;
    }
    gcall<entry::anim_track_set_time>(ctx, track, time);
    gcall<entry::anim_track_request_state>(ctx, track, 1u);
    ctx.v0() = key;
}

// a0 = handle, a1 = key (passed on as it is, 0 included). v0 = as anim_stop_by_key.
GUEST_FUNCTION(anim_handle_stop, 0x0881D3D0) {
    ctx.v0() = gcall<entry::anim_stop_by_key>(ctx, get(ctx.a0(), ahandle::instance), ctx.a1());
}

// a0 = handle, a1 = key. v0 = the track's clip key or 0.
GUEST_FUNCTION(anim_handle_clip_key, 0x0881D268) {
    const u32 track = track_of(ctx.a0(), ctx.a1());
    ctx.v0() = track == 0 ? 0 : get(track, atrack::clip_key);
}

// a0 = handle, a1 = key. v0 = 1 for a looping track.
GUEST_FUNCTION(anim_handle_is_looping, 0x0881D3EC) {
    const u32 track = track_of(ctx.a0(), ctx.a1());
    ctx.v0() = track != 0 && (get(track, aitem::flags) & TRACK_LOOPING) != 0 ? 1 : 0;
}

// a0 = handle, a1 = key. f0 = the track's phase or 0.
GUEST_FUNCTION(anim_handle_phase, 0x0881D41C) {
    const u32 track = track_of(ctx.a0(), ctx.a1());
    ctx.setf(0, track == 0 ? 0.0f : get(track, atrack::phase));
}

// a0 = track, f12 = value: the new range end, unless it lies below the range start.
GUEST_FUNCTION(anim_track_set_range_end, 0x088258B8) {
    const float v = ctx.getf(12);
    if (!(v < get(ctx.a0(), atrack::range_start))) set(ctx.a0(), atrack::range_end, v);
}

// a0 = handle, a1 = key, f12 = value.
GUEST_FUNCTION(anim_handle_set_range_end, 0x0881D444) {
    if (const u32 track = track_of(ctx.a0(), ctx.a1())) gcall<entry::anim_track_set_range_end>(ctx, track, ctx.getf(12));
}

// a0 = handle, a1 = key. f0 = the range end or 0.
GUEST_FUNCTION(anim_handle_range_end, 0x0881D47C) {
    const u32 track = track_of(ctx.a0(), ctx.a1());
    ctx.setf(0, track == 0 ? 0.0f : get(track, atrack::range_end));
}

// a0 = handle, a1 = key, f12 = time.
GUEST_FUNCTION(anim_handle_set_time, 0x0881D4A4) {
    if (const u32 track = track_of(ctx.a0(), ctx.a1())) gcall<entry::anim_track_set_time>(ctx, track, ctx.getf(12));
}

// a0 = handle, a1 = key. v0 = the track's own finished answer; 1 when there is no track.
GUEST_FUNCTION(anim_handle_finished, 0x0881D4DC) {
    const u32 track = track_of(ctx.a0(), ctx.a1());
    ctx.v0() = track == 0 ? 1 : gcall_virtual(ctx, track, 0x2C_vb);
}

// a0 = track, a1 = model definition, f12 = speed. Stretches the cycle so that the clip's travel
// matches the speed on this model.
GUEST_FUNCTION(anim_track_match_speed, 0x08825814) {
    const u32 track = ctx.a0(), def = ctx.a1();
    const float speed = ctx.getf(12);
    const u32 c = get(track, atrack::clip);
    if (c == 0 || speed == 0.0f || get(c, clip::travel_speed) == 0.0f) return;
    const float travel = get(c, clip::travel_speed), duration = get(c, clip::duration);
    const float ratio = gcall_f<entry::bone_length_ratio>(ctx, c, def);
    const float r = travel * duration * ratio / speed;
    if (r > 0.0f) {
        set(track, atrack::duration, r);
        set(track, atrack::phase_rate, entry::anim_speed_rate_unit.get() / r);
    }
}

// a0 = handle, a1 = key, f12 = speed.
GUEST_FUNCTION(anim_handle_match_speed, 0x0881D51C) {
    const u32 handle = ctx.a0();
    if (const u32 track = track_of(handle, ctx.a1()))
        gcall<entry::anim_track_match_speed>(ctx, track, get(get(handle, ahandle::instance), minst::def), ctx.getf(12));
}

GUEST_FUNCTION(anim_nop, 0x0881D564) {}

// a0 = handle. v0 = the clip key of the handle's current track, or 0.
GUEST_FUNCTION(anim_lookup_word36, 0x0881D56C) {
    const u32 track = track_of(ctx.a0(), 0);
    ctx.v0() = track == 0 ? 0 : get(track, atrack::clip_key);
}

// a0 = handle. v0 = the flag walk over the handle's instance.
GUEST_FUNCTION(anim_handle_visit, 0x0881D5B0) {
    ctx.v0() = gcall<entry::model_instance_visit_entries>(ctx, get(ctx.a0(), ahandle::instance));
}

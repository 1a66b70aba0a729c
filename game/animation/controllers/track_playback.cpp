// Playing a track: the per-frame step that applies a requested state, waits out the start delay
// and moves the phase (wrapping, counting passes or stopping at the end), the control codes that
// layers, links and the game send, the duration and start setters, and the copy of a track into
// another model instance.
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/keyed_tree.h"
#include "game/libc/entries.h"
#include "game/toolkit/conv.h"

namespace {
constexpr u32 TRACK_REMOVABLE = 0x2;
constexpr u32 TRACK_RELEASE_OK = 0x8;
constexpr u32 TRACK_LOOPING = 0x10000;
constexpr VOff LINK_CLONE = 0x10_vb;
constexpr VOff ITEM_SIGNAL = 0x1C_vb;
constexpr VOff ITEM_REMOVABLE_NOW = 0x2C_vb;
constexpr i32 STOPPED = 0, PLAYING = 1, FINISHED = 2, NONE_PENDING = -1;

enum class Signal : u32 { play, stop, finish, release, release_on, sync };
constexpr u32 SIGNAL_COUNT = 6;

void request(CpuContext& ctx, u32 track, i32 state) { gcall<entry::anim_track_request_state>(ctx, track, (u32)state); }

void advance(CpuContext& ctx, u32 track, float dt) {
    const i32 pending = get(track, atrack::pending_state);
    if (pending >= STOPPED && pending <= FINISHED) {
        set(track, atrack::state, pending);
        set(track, atrack::pending_state, NONE_PENDING);
    } else if (pending != NONE_PENDING) {
        // Not a state: dropped, and this frame does nothing more.
        set(track, atrack::pending_state, NONE_PENDING);
        return;
    }
    if (get(track, atrack::state) != PLAYING) {
        gcall<entry::anim_track_refresh_position>(ctx, track);
        return;
    }
    float left = dt;
    const float delay = get(track, atrack::start_time);
    if (delay > 0.0f) {
        if (dt > delay) {
            left = dt - delay;
            set(track, atrack::start_time, 0.0f);
        } else {
            left = 0.0f;
            set(track, atrack::start_time, delay - dt);
        }
        if (get(track, atrack::start_time) > 0.0f) {
            gcall<entry::anim_track_refresh_position>(ctx, track);
            return;
        }
    }
    const float limit_before = get(track, atrack::end_phase);
    const bool counted = get(track, atrack::end_phase_set) != 0;
    const float start = get(track, atrack::range_start), end = get(track, atrack::range_end);
    float phase = get(track, atrack::phase) + get(track, atrack::phase_rate) * left;
    set(track, atrack::phase, phase);
    if (phase >= end) {
        if ((get(track, aitem::flags) & TRACK_LOOPING) != 0 || counted) {
            const float len = end - start;
            if (len != 0.0f) {
                // Whole passes beyond the start; the conversion saturates like the guest's.
                const i32 passes = f32_to_i32((phase - start) / len);
                phase -= len * i32_to_f32(passes);
                if (phase < start) phase = start;
                if (phase > end) phase = end;
                set(track, atrack::phase, phase);
                if (counted) set(track, atrack::end_phase, limit_before - i32_to_f32(passes));
            } else {
                phase = counted ? limit_before : start;
                set(track, atrack::phase, phase);
            }
        } else {
            request(ctx, track, FINISHED);
            phase = end;
            set(track, atrack::phase, phase);
        }
    }
    if (counted && phase >= get(track, atrack::end_phase)) {
        const float pass = entry::anim_counted_pass_length.get();
        float r = gcall_f<entry::libc_fmodf>(ctx, get(track, atrack::end_phase), pass);
        if (r < 0.0f) r += pass;
        phase = r;
        if (limit_before > 0.0f && phase == 0.0f) phase = end;
        set(track, atrack::phase, phase);
        set(track, atrack::end_phase, phase);
        request(ctx, track, FINISHED);
    }
    gcall<entry::anim_track_refresh_position>(ctx, track);
}

u32 signal(CpuContext& ctx, u32 track, u32 code, u32 arg) {
    if (code >= SIGNAL_COUNT) return 0;
    switch (static_cast<Signal>(code)) {
    case Signal::play:
        if (get(track, atrack::state) != PLAYING) request(ctx, track, PLAYING);
        return 1;
    case Signal::stop:
        if (get(track, atrack::state) == PLAYING) request(ctx, track, STOPPED);
        return 1;
    case Signal::finish:
        if (gcall_virtual(ctx, track, ITEM_REMOVABLE_NOW) == 0) request(ctx, track, FINISHED);
        return 1;
    case Signal::release:
    case Signal::release_on: {
        const u32 flags = get(track, aitem::flags);
        if ((flags & (TRACK_REMOVABLE | TRACK_RELEASE_OK)) == 0) return 0;
        set(track, aitem::flags, flags | TRACK_REMOVABLE);
        signal(ctx, track, static_cast<u32>(Signal::finish), 0);
        if (static_cast<Signal>(code) == Signal::release_on) {
            const u32 link = get(track, aitem::next_link);
            if (link != 0) {
                if (const u32 next = get(link, alink::after)) gcall_virtual(ctx, next, ITEM_SIGNAL, static_cast<u32>(Signal::release_on), 0u);
            }
        }
        return 1;
    }
    case Signal::sync: {
        const u32 found = tree_find(get(track, aitem::owner) + minst::tracks, rd32(arg), WORD_NODE_LEFT, true);
        const u32 other = found == 0 ? 0 : get(found, ktnode4::value);
        if (other != 0) {
            gcall<entry::anim_track_set_phase>(ctx, track, 1u, get(other, atrack::phase));
            signal(ctx, track, static_cast<u32>(Signal::stop), 0);
        } else if (get(track, atrack::state) == STOPPED) {
            signal(ctx, track, static_cast<u32>(Signal::play), 0);
        }
        return 1;
    }
    }
    return 0;
}

u32 clone(CpuContext& ctx, u32 track, u32 inst) {
    const u32 node = tree_find(inst + minst::layers, get(track, aitem::parent_key), WORD_NODE_LEFT, true);
    const u32 layer = node == 0 ? 0 : get(node, ktnode4::value);
    const u32 link = get(track, aitem::next_link);
    const u32 link_copy = link != 0 ? gcall_virtual(ctx, link, LINK_CLONE) : 0u;
    const u32 copy = gcall<entry::anim_track_start>(ctx, inst, get(track, aitem::key), get(track, aitem::flags),
                                                      get(track, aitem::priority), get(track, atrack::clip_key), link_copy, layer);
    if (copy == 0) return 0;
    set(copy, atrack::duration_copy, get(track, atrack::duration_copy));
    set(copy, atrack::state, get(track, atrack::state));
    set(copy, atrack::pending_state, get(track, atrack::pending_state));
    for (u32 off = atrack::duration.offset; off <= atrack::end_phase.offset; off += 4) wr32(copy + off, rd32(track + off));
    set(copy, atrack::end_phase_set, get(track, atrack::end_phase_set));
    set(copy, atrack::phase_now, get(track, atrack::phase_now));
    set(copy, atrack::phase_before, get(track, atrack::phase_before));
    return copy;
}
}  // namespace

// Slot 8 of a track. a0 = track, f12 = seconds since the last step.
GUEST_FUNCTION(anim_track_advance, 0x088253D8) { advance(ctx, ctx.a0(), ctx.getf(12)); }

// Slot 7 of a track. a0 = track, a1 = control code, a2 = its argument (code 5: the address of a
// track key). v0 = 1 when the code applies, 0 for an unknown code or a release the track refuses.
GUEST_FUNCTION(anim_track_signal, 0x088251E8) { ctx.v0() = signal(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }

// a0 = track, f12 = seconds per pass. f0 = the new rate, or 0 with nothing changed for a length
// that is not positive.
GUEST_FUNCTION(anim_track_set_duration, 0x088257E8) {
    const u32 track = ctx.a0();
    const float x = ctx.getf(12);
    float rate = 0.0f;
    if (x > 0.0f) {
        rate = entry::anim_speed_rate_unit.get() / x;
        set(track, atrack::duration, x);
        set(track, atrack::phase_rate, rate);
    }
    ctx.setf(0, rate);
}

// a0 = track, f12 = start phase; ignored when it lies past the end phase.
GUEST_FUNCTION(anim_track_set_start, 0x0882589C) {
    const u32 track = ctx.a0();
    const float x = ctx.getf(12);
    if (!(get(track, atrack::range_end) < x)) set(track, atrack::range_start, x);
}

// Slot 13 of a track. a0 = track, a1 = model instance. v0 = a started copy in the instance's layer
// of the same key (with a copy of the link above it), carrying the play state, or 0.
GUEST_FUNCTION(anim_track_clone, 0x08825FC4) { ctx.v0() = clone(ctx, ctx.a0(), ctx.a1()); }

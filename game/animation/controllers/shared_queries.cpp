// Small routines of the animation controllers that much of the game calls: the comparison of a
// string record's text with a text, the owner id at the root of an attachment chain, whether a
// sphere can be seen from the view being drawn, and the scan of a track's clip events over the time it swept.
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/math/geometry.h"
#include "game/resources/anim/anim_chunks.h"
#include "game/libc/entries.h"
#include "game/render/render_context.h"
#include "game/toolkit/toolkit.h"
#include <cmath>

namespace {
// The scan reads the clip's flag events (the loader's records), not its timed events.
namespace scan_clip {
constexpr auto event_count = aclip::record_count;
constexpr auto events = aclip::records;
}  // namespace scan_clip
namespace scan_event = clip_record;

constexpr u32 TRACK_BACKWARDS = 0x20000u;
constexpr i32 STATE_FINISHED = 2;

bool text_empty(u32 s) { return s == 0 || rd8(s) == 0; }

// A closed interval [s, t] meets [a, b] when either end of the stretch lies in it, or both of its
// own ends lie in the stretch (the only way for one with s > t).
bool inside(float v, float a, float b) { return a <= v && v <= b; }
bool meets(float s, float t, float a, float b) {
    return inside(a, s, t) || inside(b, s, t) || (inside(s, a, b) && inside(t, a, b));
}
}  // namespace

// a0 = string record, a1 = text, a2 = case-insensitive byte: v0 = 0 when both texts are equal
// (two empty texts are), else the sign of their order. A null text counts as empty.
GUEST_FUNCTION(str_match_opt_case, 0x08B9F534) {
    const u32 own = rd32(ctx.a0()), text = ctx.a1();
    const bool ci = (ctx.a2() & 0xFFu) != 0;
    if (text_empty(own)) {
        ctx.v0() = text_empty(text) ? 0u : 0xFFFFFFFFu;
    } else if (text_empty(text)) {
        ctx.v0() = 1;
    } else {
        ctx.v0() = ci ? gcall<entry::libc_strcasecmp>(ctx, own, text) : gcall<entry::libc_strcmp>(ctx, own, text);
    }
}

// a0 = instance: v0 = the owner id of the last instance along the parent links.
GUEST_FUNCTION(chain_root_word136, 0x08B9F5BC) {
    u32 m = ctx.a0();
    LoopBound bound("chain_root_word136", 1u << 16);
    while (get(m, minst::parent) != 0) {
        bound.step();
        m = get(m, minst::parent);
    }
    ctx.v0() = (u32)get(m, minst::owner_id);
}

// a0 = centre, f12 = radius: v0 = 1 unless the sphere lies wholly behind the current view or
// beyond one of its side bounds; touching a bound counts as visible.
GUEST_FUNCTION(camera_sphere_visible, 0x08B9F5F4) {
    ctx.v0() = render_view_sphere_visible(render_ctx_current(), vec3_at(ctx.a0()), ctx.getf(12)) ? 1u : 0u;
}

// a0 = track: v0 = the OR of the bits of every clip event that the time swept since the last scan
// meets, following the playing direction and the wrap inside the loop range. With no time passed,
// events of some length around the current time count. A point event at the current time is left
// to the next scan unless the track is finishing. The event count comes from the clip file: the
// scan stays inside guest memory.
GUEST_FUNCTION(anim_track_collect_events, 0x08825950) {
    const u32 track = ctx.a0();
    ctx.v0() = 0;
    const u32 clip = get(track, atrack::clip);
    if (clip == 0) return;
    const float now = get(track, atrack::phase_now), prev = get(track, atrack::phase_before);
    const u32 events = get(clip, scan_clip::events);
    const i32 count = get(clip, scan_clip::event_count);
    if (count <= 0) return;
    const u32 n = guest_clip_len(events, (u64)count * scan_event::size) / scan_event::size;
    u32 bits = 0;
    if (now == prev) {
        for (u32 i = 0; i < n; ++i) {
            const u32 e = events + scan_event::size * i;
            const float s = get(e, scan_event::start), t = get(e, scan_event::end);
            if (s <= now && now <= t && s != t) bits |= get(e, scan_event::bits);
        }
        ctx.v0() = bits;
        return;
    }
    const bool backwards = (get(track, aitem::flags) & TRACK_BACKWARDS) != 0;
    const float lo = get(track, atrack::range_start), hi = get(track, atrack::range_end);
    const bool finishing = get(track, atrack::pending_state) == STATE_FINISHED;
    for (u32 i = 0; i < n; ++i) {
        const u32 e = events + scan_event::size * i;
        const float s = get(e, scan_event::start), t = get(e, scan_event::end);
        if (s == t && now == s && !finishing) continue;
        bool hit;
        if (!backwards) hit = now >= prev ? meets(s, t, prev, now) : meets(s, t, prev, hi) || meets(s, t, lo, now);
        else hit = now <= prev ? meets(s, t, now, prev) : meets(s, t, lo, prev) || meets(s, t, now, hi);
        if (hit) bits |= get(e, scan_event::bits);
    }
    ctx.v0() = bits;
}

// The base every layer and track starts with (its construction and teardown), a track's binding
// to its clip, the clip position and remaining play time worked out from the track's phase, the
// track's destructors, and the closed-interval overlap test kept beside them.
//
// Nothing says what the registers hold at these routines' inner labels: entering at one is fatal.
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/keyed_tree.h"
#include "game/libcxx/cxx_new.h"
#include "game/resources/anim/anim_chunks.h"

namespace {
constexpr u32 TRACK_LOOPING = 0x10000;
constexpr u32 TRACK_REVERSED = 0x20000;
// A clip tree of a real game is a few hundred nodes deep at most.
constexpr u32 CLIP_WALK_LIMIT = 1u << 20;

void node_destroy(CpuContext& ctx, u32 node) {
    set(node, aitem::vtable, entry::anim_item_vtable);
    if (const u32 link = get(node, aitem::prev_link)) gcall_virtual(ctx, link, 0x4_vb);
}

void track_destroy(CpuContext& ctx, u32 track) {
    set(track, aitem::vtable, entry::anim_track_vtable);
    // A track that never joined a model instance is in no tree (the owner word is 0 and its
    // "tree" would be low memory): there is nothing to remove it from.
    if (const u32 owner = get(track, aitem::owner))
        gcall<entry::keyed_tree_remove_anim>(ctx, owner + minst::tracks, get(track, aitem::key));
    node_destroy(ctx, track);
}

// The clip filed under `key` in the current registry's clip tree, then in its parent chain.
u32 find_clip(CpuContext& ctx, u32 key) {
    const u32 reg = entry::current_model_registry.get();
    // No registry is current before the resource layer has set one: no clip can be found.
    if (reg == 0) return 0;
    const u32 tree = reg + mreg::clips;
    LoopBound bound("clip tree", CLIP_WALK_LIMIT);
    for (u32 node = get(tree, ktree::root); node != 0;) {
        bound.step();
        const u32 k = rd32(node);
        if (k == key) return node + 4;
        node = rd32(node + CLIP_NODE_LEFT + (key < k ? 0u : 4u));
    }
    const u32 parent = get(tree, ktree::parent);
    return parent != 0 ? gcall<entry::keyed_tree_find_v112>(ctx, parent, key, 1u) : 0u;
}

u32 bind_clip(CpuContext& ctx, u32 track) {
    const float one = entry::model_track_phase_one.get();
    float duration = 0.0f, rate = 0.0f;
    if (const u32 key = get(track, atrack::clip_key); key != 0) {
        const u32 c = find_clip(ctx, key);
        set(track, atrack::clip, c);
        if (c == 0) return 0;
        duration = get(c, aclip::duration);
        rate = duration > 0.0f ? one / duration : 0.0f;
    }
    set(track, atrack::duration, duration);
    set(track, atrack::phase_rate, rate);
    set(track, atrack::duration_copy, duration);
    set(track, atrack::start_time, 0.0f);
    set(track, atrack::range_start, 0.0f);
    set(track, atrack::range_end, one);
    set(track, atrack::phase, 0.0f);
    set(track, atrack::end_phase, 0.0f);
    set(track, atrack::end_phase_set, 0);
    const float at = (get(track, aitem::flags) & TRACK_REVERSED) != 0 ? one : 0.0f;
    set(track, atrack::phase_now, at);
    set(track, atrack::phase_before, at);
    return 1;
}

// Remaining time of a counted play at clip position x.
float counted_remaining(u32 track, float x, float one) {
    const float d = get(track, atrack::duration), s = get(track, atrack::range_start);
    const float e = get(track, atrack::range_end), c = get(track, atrack::end_phase);
    float r = 0.0f;
    if ((s == 0.0f && e == one) || c < e) {
        r = (c - x) * d;
    } else {
        // Whole passes up to the limit, then the part of the last one.
        const float n = i32_to_f32(f32_to_i32(c));
        const float v = n > one ? (e - x) + (n - one) * (e - s) : e - x;
        float w = c - n - s;
        if (!(w >= 0.0f)) w = 0.0f;
        if (w > e - s) w = e - s;
        r = (v + w) * d;
    }
    return r < 0.0f ? 0.0f : r;
}

void refresh_position(u32 track) {
    const float one = entry::anim_position_one.get();
    const u32 flags = get(track, aitem::flags);
    const bool counted = get(track, atrack::end_phase_set) != 0;
    float p = get(track, atrack::phase);
    const float s = get(track, atrack::range_start), e = get(track, atrack::range_end);
    if (!(p >= s)) p = s;
    if (p > e) p = e;
    if (counted && p > get(track, atrack::end_phase)) p = get(track, atrack::end_phase);
    const bool reversed = (flags & TRACK_REVERSED) != 0;
    set(track, atrack::phase_before, get(track, atrack::phase_now));
    const float x = reversed ? one - p : p;
    set(track, atrack::phase_now, x);
    const float d = get(track, atrack::duration);
    float remaining = 0.0f;
    if (counted) {
        remaining = counted_remaining(track, x, one);
    } else if ((flags & TRACK_LOOPING) != 0) {
        remaining = entry::anim_looping_remaining.get();
    } else {
        remaining = d * (one - x);
        if (reversed) remaining = d - remaining;
    }
    set(track, atrack::duration_copy, remaining);
}

bool in_range(float v, float lo, float hi) { return v >= lo && v <= hi; }
}  // namespace

// a0 = node, a1 = key, a2 = flag word, a3 = priority: a base node that nothing holds yet.
GUEST_FUNCTION(anim_tree_node_construct, 0x08821A40) { anim_tree_node_init(ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3()); }

// a0 = node: the base's destructor, which deletes the link it owns (and with it the nodes below).
// Its twin at the third address is a separate copy of the same routine.
GUEST_REGION(anim_tree_node_destroy, 0x08821A70, 0x08821A98, 0x08821AB8, 0x08821AE0) {
    using L = anim_tree_node_destroy_label;
    switch (const L at = GUEST_LABEL(anim_tree_node_destroy)) {
    case L::at_08821A70:
    case L::at_08821AB8:  // the copy's own entry: a0 = node
        node_destroy(ctx, ctx.a0());
        break;
    case L::at_08821A98:
    case L::at_08821AE0:
        label_fatal(ctx, at);
    }
}

// a0 = node: destroyed as above, then freed.
GUEST_REGION(anim_tree_node_delete, 0x08821B00, 0x08821B28) {
    using L = anim_tree_node_delete_label;
    switch (const L at = GUEST_LABEL(anim_tree_node_delete)) {
    case L::at_08821B00:
        break;
    case L::at_08821B28:
        label_fatal(ctx, at);
    }
    const u32 node = ctx.a0();
    node_destroy(ctx, node);
    gcall<entry::cxx_operator_delete>(ctx, node);
}

// a0 = track. Looks up its clip and resets its play fields; v0 = 1, or 0 (play fields kept)
// when the key names no loaded clip. Key 0 means no clip: the fields are reset for one of
// duration 0.
GUEST_REGION(anim_track_bind_clip, 0x08821B58, 0x08821B7C, 0x08821C20) {
    using L = anim_track_bind_clip_label;
    switch (const L at = GUEST_LABEL(anim_track_bind_clip)) {
    case L::at_08821B58:
        break;
    case L::at_08821B7C:
    case L::at_08821C20:
        label_fatal(ctx, at);
    }
    ctx.v0() = bind_clip(ctx, ctx.a0());
}

// a0 = track: the clip position from the phase (kept inside the range and a counted limit,
// mirrored for reversed play), the previous position, and the remaining play time.
GUEST_REGION(anim_track_refresh_position, 0x08821D34, 0x08821DA0, 0x08821DE8, 0x08821E2C) {
    using L = anim_track_refresh_position_label;
    switch (const L at = GUEST_LABEL(anim_track_refresh_position)) {
    case L::at_08821D34:
        break;
    case L::at_08821DA0:
    case L::at_08821DE8:
    case L::at_08821E2C:
        label_fatal(ctx, at);
    }
    refresh_position(ctx.a0());
}

// a0 = track: leaves its owner's track tree, then the base teardown.
GUEST_FUNCTION(anim_track_destroy, 0x088227E4) { track_destroy(ctx, ctx.a0()); }

// a0 = track: destroyed as above, then freed (the track's deleting destructor).
GUEST_FUNCTION(anim_track_delete, 0x08822828) {
    const u32 track = ctx.a0();
    track_destroy(ctx, track);
    gcall<entry::cxx_operator_delete>(ctx, track);
}

// f12..f15 = a0, a1, b0, b1: v0 = 1 when the closed ranges [a0, a1] and [b0, b1] share a point.
GUEST_FUNCTION(time_ranges_overlap, 0x088226C8) {
    const float a0 = ctx.getf(12), a1 = ctx.getf(13), b0 = ctx.getf(14), b1 = ctx.getf(15);
    const bool hit = in_range(b0, a0, a1) || in_range(b1, a0, a1) || in_range(a0, b0, b1) || in_range(a1, b0, b1);
    ctx.v0() = hit ? 1u : 0u;
}

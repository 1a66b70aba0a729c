// Animation layers and tracks of a model instance: their records, keyed creation in the
// instance's two trees, and the priority-ordered lists of layers joined by link objects.
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/libcxx/cxx_new.h"
#include "game/toolkit/toolkit.h"

namespace {
// No list or key run of a real model comes near this.
constexpr u32 ITEM_STEP_LIMIT = 1u << 20;

// Deleting destructor of an item or a link (table slot 1).
void delete_object(CpuContext& ctx, u32 obj) { gcall_virtual(ctx, obj, 0x4_vb); }

// Files `key` (or, with the free-key flag, the first unused key from it on) in `tree` through
// `insert`. Returns the node's value slot and the key used, or 0.
template <const GuestEntry& Insert>
u32 file_key(CpuContext& ctx, u32 tree, u32& key, u32 flags) {
    if ((flags & aitem::FLAG_FREE_KEY) == 0) return gcall<Insert>(ctx, tree, key);
    if (tree_busy(tree)) return 0;
    LoopBound bound("free animation key", ITEM_STEP_LIMIT);
    while (tree_find(tree, key, WORD_NODE_LEFT, false) != 0) {
        bound.step();
        key = key + 1 == 0 ? 1 : key + 1;
    }
    return gcall<Insert>(ctx, tree, key);
}

// The layer whose list holds `item`: found by the item's parent key, else the root layer.
u32 holder_of(u32 instance, u32 item) {
    const u32 node = tree_find(instance + minst::layers, get(item, aitem::parent_key), WORD_NODE_LEFT, true);
    const u32 layer = node == 0 ? 0 : get(node, ktnode4::value);
    return layer != 0 ? layer : get(instance, minst::root_layer);
}
}  // namespace

// a0 = layer, a1 = key, a2 = flags, a3 = priority: an empty layer with no pose.
GUEST_FUNCTION(anim_layer_construct, 0x08826218) {
    const u32 layer = ctx.a0();
    anim_tree_node_init(layer, ctx.a1(), ctx.a2(), ctx.a3());
    set(layer, aitem::vtable, entry::anim_layer_vtable);
    const float one = entry::anim_layer_unit.get();
    set(layer, alayer::count_word, 0);
    set(layer, alayer::pose_word, 0);
    for (u32 i = 0; i < 6; ++i) wrf(layer + alayer::box + 4 * i, 0.0f);
    for (u32 i = 0; i < 3; ++i) wr32(layer + alayer::zero_words + 4 * i, 0);
    set(layer, alayer::f84, 0.0f);
    set(layer, alayer::f88, 0.0f);
    set(layer, alayer::f92, one);
    set(layer, alayer::word96, 0);
    for (u32 i = 0; i < 3; ++i) wrf(layer + alayer::offset + 4 * i, 0.0f);
    for (u32 i = 0; i < 3; ++i) wrf(layer + alayer::rotation + 4 * i, 0.0f);
    wrf(layer + alayer::rotation + 12, one);
    set(layer, alayer::pose, 0);
    set(layer, alayer::tail, 0);
    set(layer, alayer::head, 0);
    set(layer, alayer::word140, 0);
}

// a0 = track, a1 = key, a2 = flags, a3 = priority, t0 = clip key: a stopped track, then bound
// to its clip in the current registry.
GUEST_FUNCTION(anim_track_construct, 0x08822758) {
    const u32 track = ctx.a0(), clip_key = ctx.t0();
    anim_tree_node_init(track, ctx.a1(), ctx.a2(), ctx.a3());
    set(track, aitem::vtable, entry::anim_track_vtable);
    set(track, atrack::clip_key, clip_key);
    set(track, atrack::clip, 0);
    set(track, atrack::state, 0);
    set(track, atrack::pending_state, -1);
    for (u32 off = atrack::duration.offset; off < atrack::size; off += 4) wr32(track + off, 0);
    set(track, atrack::range_end, entry::model_track_phase_end_default.get());
    gcall<entry::anim_track_bind_clip>(ctx, track);
}

// a0 = layer, a1 = item, a2 = link or 0. Files the item in the layer's list by priority (with a
// link) or as the only item after stopping all others (without). v0 = 1, or 0 for an item that
// is already in a list.
GUEST_FUNCTION(anim_layer_insert, 0x08826384) {
    const u32 layer = ctx.a0(), item = ctx.a1(), link = ctx.a2();
    if (get(item, aitem::prev_link) != 0) {
        ctx.v0() = 0;
        return;
    }
    set(item, aitem::parent_key, get(layer, aitem::key));
    LoopBound bound("animation layer list", ITEM_STEP_LIMIT);
    if (link != 0) {
        const u32 prio = get(item, aitem::priority);
        u32 at = get(layer, alayer::head);
        while (at != 0 && get(at, aitem::priority) < prio) {
            bound.step();
            const u32 next = get(at, aitem::next_link);
            at = next == 0 ? 0 : get(next, alink::after);
        }
        if (get(layer, alayer::head) == 0) {
            // The first item needs no joint; the unused link owns nothing yet.
            delete_object(ctx, link);
            set(layer, alayer::head, item);
            set(layer, alayer::tail, item);
        } else if (at != 0) {
            // In front of `at`: the joint that led to `at` now leads to the new item.
            const u32 before = get(at, aitem::prev_link);
            if (before != 0) {
                set(before, alink::after, item);
                set(item, aitem::prev_link, before);
            } else {
                set(layer, alayer::head, item);
            }
            set(link, alink::before, item);
            set(link, alink::after, at);
            set(item, aitem::next_link, link);
            set(at, aitem::prev_link, link);
        } else {
            const u32 tail = get(layer, alayer::tail);
            set(link, alink::before, tail);
            set(link, alink::after, item);
            set(tail, aitem::next_link, link);
            set(item, aitem::prev_link, link);
            set(layer, alayer::tail, item);
        }
    } else {
        const u32 owner = get(layer, aitem::owner);
        for (u32 cur = get(layer, alayer::tail); cur != 0;) {
            bound.step();
            const u32 back = get(cur, aitem::prev_link);
            const u32 prev = back == 0 ? 0 : get(back, alink::before);
            gcall<entry::anim_stop_by_key>(ctx, owner, get(cur, aitem::key));
            cur = prev;
        }
        set(layer, alayer::head, item);
        set(layer, alayer::tail, item);
    }
    set(layer, alayer::count, (u16)(get(layer, alayer::count) + 1));
    gcall<entry::anim_layer_update_additive>(ctx, layer);
    ctx.v0() = 1;
}

// a0 = layer, a1 = item. Takes the item out of the list and destroys it (only it). v0 = 1, or 0
// when the item is not in the list.
GUEST_FUNCTION(anim_layer_remove, 0x088264E4) {
    const u32 layer = ctx.a0(), item = ctx.a1();
    LoopBound bound("animation layer list", ITEM_STEP_LIMIT);
    u32 cur = get(layer, alayer::tail);
    while (cur != 0 && cur != item) {
        bound.step();
        const u32 back = get(cur, aitem::prev_link);
        cur = back == 0 ? 0 : get(back, alink::before);
    }
    if (cur == 0) {
        ctx.v0() = 0;
        return;
    }
    set(layer, alayer::count, (u16)(get(layer, alayer::count) - 1));
    const u32 back = get(item, aitem::prev_link);
    const u32 fwd = get(item, aitem::next_link);
    if (fwd != 0) {
        const u32 next = get(fwd, alink::after);
        set(next, aitem::prev_link, back);
        if (back != 0)
            set(back, alink::after, next);
        else
            set(layer, alayer::head, next);
        set(item, aitem::prev_link, 0);
        set(fwd, alink::after, 0);
        delete_object(ctx, fwd);  // takes the removed item with it
    } else {
        const u32 prev = back == 0 ? 0 : get(back, alink::before);
        set(layer, alayer::tail, prev);
        if (prev != 0) set(prev, aitem::next_link, 0);
        if (back != 0) set(back, alink::before, 0);
        if (prev == 0) set(layer, alayer::head, 0);
        delete_object(ctx, item);  // takes the now empty link before it
    }
    gcall<entry::anim_layer_update_additive>(ctx, layer);
    ctx.v0() = 1;
}

// a0 = instance, a1 = key. Stops the layer or track of that key (a layer hides a track of the
// same key). v0 = 1 when an item left its list and was destroyed.
GUEST_FUNCTION(anim_stop_by_key, 0x0881A79C) {
    const u32 instance = ctx.a0(), key = ctx.a1();
    u32 node = tree_find(instance + minst::layers, key, WORD_NODE_LEFT, true);
    u32 item = node == 0 ? 0 : get(node, ktnode4::value);
    if (node == 0) {
        node = tree_find(instance + minst::tracks, key, WORD_NODE_LEFT, true);
        item = node == 0 ? 0 : get(node, ktnode4::value);
    }
    if (node == 0) {
        ctx.v0() = 0;
        return;
    }
    ctx.v0() = gcall<entry::anim_layer_remove>(ctx, holder_of(instance, item), item);
}

// a0 = instance, a1 = key, a2 = flags, a3 = priority, t0 = link, t1 = parent layer (0 = root).
// v0 = the new layer, or 0 for key 0, a taken key or a busy tree.
GUEST_FUNCTION(anim_layer_create, 0x0881A2CC) {
    const u32 instance = ctx.a0(), flags = ctx.a2(), priority = ctx.a3(), link = ctx.t0(), parent = ctx.t1();
    u32 key = ctx.a1();
    const u32 slot = key == 0 ? 0 : file_key<entry::keyed_tree_insert>(ctx, instance + minst::layers, key, flags);
    if (slot == 0) {
        ctx.v0() = 0;
        return;
    }
    const u32 layer = gcall<entry::cxx_operator_new>(ctx, alayer::size);
    gcall<entry::anim_layer_construct>(ctx, layer, key, flags, priority);
    set(layer, aitem::owner, instance);
    wr32(slot, layer);
    const u32 holder = parent != 0 ? parent : get(instance, minst::root_layer);
    if (holder != 0) gcall<entry::anim_layer_insert>(ctx, holder, layer, link);
    ctx.v0() = layer;
}

// a0 = instance, a1 = key, a2 = flags, a3 = priority, t0 = clip key, t1 = link, t2 = layer
// (0 = root). v0 = the new track, or 0 as for anim_layer_create.
GUEST_FUNCTION(anim_track_start, 0x0881A488) {
    const u32 instance = ctx.a0(), flags = ctx.a2(), priority = ctx.a3();
    const u32 clip_key = ctx.t0(), link = ctx.t1(), parent = ctx.t2();
    u32 key = ctx.a1();
    const u32 slot = key == 0 ? 0 : file_key<entry::keyed_tree_insert_b>(ctx, instance + minst::tracks, key, flags);
    if (slot == 0) {
        ctx.v0() = 0;
        return;
    }
    const u32 track = gcall<entry::cxx_operator_new>(ctx, atrack::size);
    gcall<entry::anim_track_construct>(ctx, track, key, flags, priority, clip_key);
    set(track, aitem::owner, instance);
    wr32(slot, track);
    const u32 holder = parent != 0 ? parent : get(instance, minst::root_layer);
    if (holder != 0) gcall<entry::anim_layer_insert>(ctx, holder, track, link);
    ctx.v0() = track;
}

// a0 = instance, a1 = old key, a2 = new key. Moves a track to another key. v0 = 1, or 0 when
// the old key is unknown, the new one taken or the tree busy.
GUEST_FUNCTION(anim_track_rekey, 0x0881A650) {
    const u32 instance = ctx.a0(), old_key = ctx.a1(), new_key = ctx.a2();
    const u32 tree = instance + minst::tracks;
    const u32 found = tree_find(tree, old_key, WORD_NODE_LEFT, true);
    const u32 track = found == 0 ? 0 : get(found, ktnode4::value);
    if (track == 0 || tree_busy(tree) || tree_find(tree, new_key, WORD_NODE_LEFT, true) != 0) {
        ctx.v0() = 0;
        return;
    }
    const u32 node = tree_unlink(tree, old_key, WORD_NODE_LEFT);
    if (node == 0) {  // the key lives in a parent tree only
        ctx.v0() = 0;
        return;
    }
    wr32(node, new_key);
    LoopBound bound("track tree", ITEM_STEP_LIMIT);
    u32 link = ktree::root.at(tree);
    for (u32 n = rd32(link); n != 0; n = rd32(link)) {
        bound.step();
        link = n + (new_key <= rd32(n) ? WORD_NODE_LEFT : WORD_NODE_LEFT + 4);
    }
    wr32(link, node);
    set(tree, ktree::count, get(tree, ktree::count) + 1);
    set(track, aitem::key, new_key);
    ctx.v0() = 1;
}

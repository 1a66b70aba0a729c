// The once-per-frame call of an animated model: store where it stands, move its clock and layers
// forward, place it and its attached nodes in every view, and run its event sounds once a frame.
// Nodes that carry models call the advance and the world placement halves on their own.
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/entries.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/log.h"

namespace {
// No node list of a real model comes near this.
constexpr u32 NODE_STEP_LIMIT = 1u << 20;

constexpr u32 NO_EVENT_PASS = 0x80000000u;
constexpr u32 VIEW_FLAG_FROM_BIT1 = 0x40000000u;
constexpr u32 VIEW_FLAG_FROM_BIT2 = 0x10000000u;
constexpr u32 NOT_FOR_NODES = 0x08000000u;

// Bit of the spatial cache's flag word that says its contents still hold.
constexpr u32 SPATIAL_CACHE_VALID = 0x8u;
constexpr u32 SPATIAL_CACHE_FLAGS = 20;

constexpr VOff LAYER_ADVANCE = 0x20_vb;

void set_placement(CpuContext& ctx, u32 inst, u32 pos, u32 rot) {
    gcall<entry::model_instance_set_position>(ctx, inst, pos);
    gcall<entry::quat_from_matrix>(ctx, inst + minst::rotation, rot);
}
}  // namespace

// a0 = instance, a1 = position, a2 = rotation matrix, a3 = placement flags, f12 = time step.
GUEST_FUNCTION(model_instance_set_transform, 0x08815664) {
    const u32 inst = ctx.a0(), pos = ctx.a1(), rot = ctx.a2(), flags = ctx.a3();
    const float step = ctx.getf(12);
    set(inst, minst::sync_time, entry::sync_time.get());
    set_placement(ctx, inst, pos, rot);
    if (get(inst, minst::advance_first) != 0) {
        gcall<entry::model_instance_advance>(ctx, inst, 0u, step);
        gcall<entry::model_instance_set_world_transform>(ctx, inst, pos, rot, flags);
    } else {
        gcall<entry::model_instance_set_world_transform>(ctx, inst, pos, rot, flags);
        gcall<entry::model_instance_advance>(ctx, inst, 0u, step);
    }
    if (get(inst, minst::event_stamp) != (i32)entry::frame_count.get()) {
        if ((flags & NO_EVENT_PASS) == 0) gcall<entry::model_instance_update_event_sounds>(ctx, inst);
        // The pass may run game code; the stamp is the counter as it stands afterwards.
        set(inst, minst::event_stamp, (i32)entry::frame_count.get());
    }
}

// a0 = instance, a1 = force (byte), f12 = time step. v0 = 1 when the clock and layers moved.
GUEST_FUNCTION(model_instance_advance, 0x08815F50) {
    const u32 inst = ctx.a0();
    const bool force = (ctx.a1() & 0xFF) != 0;
    float step = ctx.getf(12);
    if (step == entry::advance_step_sentinel.get()) step = entry::game_delta.get();
    u32 result = 0;
    const i32 frame = (i32)entry::frame_count.get();
    if (force || get(inst, minst::advance_stamp) != frame) {
        set(inst, minst::advance_stamp, frame);
        const u32 clock = inst + minst::clock;
        set(clock, mclock::time, get(clock, mclock::time) + step * get(clock, mclock::rate));
        result = 1;
        const u32 root = get(inst, minst::root_layer);
        if (root != 0 && (get(root, aitem::flags) & aitem::FLAG_ACTIVE) != 0) {
            gcall_virtual(ctx, root, LAYER_ADVANCE, force ? 1u : 0u, step);
            set(inst, minst::pose_request, get(inst, minst::pose_request) + 1);
        }
    }
    LoopBound bound("model node advance", NODE_STEP_LIMIT);
    for (u32 n = get(inst, minst::nodes); n != 0;) {
        bound.step();
        // The node may leave the list below: its successor is taken first.
        const u32 next = get(n, anode::next);
        gcall_virtual(ctx, n, anode::vslot::advance, force ? 1u : 0u, step);
        if (gcall_virtual(ctx, n, anode::vslot::done) != 0) {
            set(n, anode::flags, get(n, anode::flags) | anode::OWNED);
            gcall_virtual(ctx, n, anode::vslot::detach);
        }
        n = next;
    }
    ctx.v0() = result;
}

// a0 = instance, a1 = position, a2 = rotation matrix, a3 = placement flags.
GUEST_FUNCTION(model_instance_set_world_transform, 0x08815758) {
    const u32 inst = ctx.a0(), pos = ctx.a1(), rot = ctx.a2();
    u32 flags = ctx.a3();
    gcall<entry::model_instance_invalidate_cache>(ctx, inst);
    set_placement(ctx, inst, pos, rot);
    const u32 own = get(inst, minst::flags);
    if ((own & 0x2u) != 0) flags |= VIEW_FLAG_FROM_BIT1;
    if ((own & 0x4u) != 0) flags |= VIEW_FLAG_FROM_BIT2;
    gcall<entry::model_instance_place_views>(ctx, inst, pos, rot, flags);
    const u32 node_flags = flags & ~NOT_FOR_NODES;
    LoopBound bound("model node placement", NODE_STEP_LIMIT);
    for (u32 n = get(inst, minst::nodes); n != 0;) {
        bound.step();
        const u32 next = get(n, anode::next);
        gcall<entry::node_place_from_owner>(ctx, n, node_flags);
        n = next;
    }
}

// a0 = node, a1 = placement flags. The node's own words clear (+64) and then force (+60) bits.
GUEST_FUNCTION(node_place_from_owner, 0x0881E76C) {
    const u32 node = ctx.a0(), flags = ctx.a1();
    GuestFrame f(ctx, 16 + 36);
    const u32 pos = f.at(0), rot = f.at(16);
    if (gcall<entry::animnode_get_world_transform>(ctx, node, pos, rot) == 0) return;
    const u32 node_flags = (flags & ~get(node, anode::place_clear)) | get(node, anode::place_set);
    gcall_virtual(ctx, node, anode::vslot::place, pos, rot, node_flags);
}

// a0 = instance.
GUEST_FUNCTION(model_instance_invalidate_cache, 0x08819AB4) {
    const u32 cache = get(ctx.a0(), minst::spatial_cache);
    if (cache != 0) wr32(cache + SPATIAL_CACHE_FLAGS, rd32(cache + SPATIAL_CACHE_FLAGS) & ~SPATIAL_CACHE_VALID);
}

// Gameplay code calls this for a model; it has nothing to do.
GUEST_FUNCTION(model_instance_empty_hook, 0x08815830) { (void)ctx; }

// The animated model instance: construction, its clock, binding to a model definition by key or
// name (moving attached nodes to the same named points), and the flag walk over its tracks.
#include <vector>
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/log.h"

namespace {
// No node list of a real model comes near this.
constexpr u32 NODE_STEP_LIMIT = 1u << 20;
// Bone indexes fit the 16-bit bone count of a pose.
constexpr i32 MAX_BONES = 0xFFFF;

void copy_words(u32 to, u32 from, u32 n) {
    for (u32 i = 0; i < n; ++i) wr32(to + 4 * i, rd32(from + 4 * i));
}

// Everything the three constructors share before they bind their definition.
void construct_common(CpuContext& ctx, u32 inst, float radius) {
    set(inst, minst::vtable, entry::model_instance_vtable);
    for (u32 off : {4u, 8u, 40u, 120u, 132u, 168u}) wr32(inst + off, 0);
    for (u32 off = minst::layers; off < minst::root_layer.offset; off += 4) wr32(inst + off, 0);
    gcall<entry::model_clock_construct>(ctx, inst + minst::clock);
    copy_words(inst + minst::sphere_centre, entry::vec3_zero, 3);
    set(inst, minst::radius, radius);
    set(inst, minst::visible_stamp, 0);
    set(inst, minst::slots_used, 0);
    set(inst, minst::def, 0);
    set(inst, minst::own_boxes, 0);
    set(inst, minst::hide_bits, 0);
    set(inst, minst::own_box_bits, 0);
    set(inst, minst::sync_time, entry::sync_time.get());
    gcall<entry::model_instance_invalidate_nodes>(ctx, inst);
    const u32 root = gcall<entry::cxx_operator_new>(ctx, alayer::size);
    gcall<entry::anim_layer_construct>(ctx, root, ROOT_LAYER_KEY, ROOT_LAYER_FLAGS, ROOT_LAYER_PRIORITY);
    set(root, aitem::owner, inst);
    set(inst, minst::root_layer, root);
    set(inst, minst::self, inst);
}

// Moves each attached node to the named point of `def` that carries the key its point had in
// `old`; a key the new definition lacks leaves the node where it was.
void remap_nodes(u32 inst, u32 old, u32 def, u32 slot) {
    LoopBound bound("model node list", NODE_STEP_LIMIT);
    const i32 old_count = get(old, mdef::point_count);
    const u32 old_points = get(old, mdef::points);
    for (u32 n = get(inst, minst::nodes); n != 0; n = get(n, anode::next)) {
        bound.step();
        const i32 index = get(n, anode::point);
        if (index < 0 || get(n, anode::slot) < slot) continue;
        const u32 key = index < old_count ? rd32(old_points + (u32)index * mdef::point_stride + mdef::point_key) : 0u;
        // The instance has a single definition slot: only slot 0 is searched.
        if (slot != 0) continue;
        const i32 count = get(def, mdef::point_count);
        const u32 points = get(def, mdef::points);
        for (i32 j = 0; j < count; ++j) {
            bound.step();
            if (rd32(points + (u32)j * mdef::point_stride + mdef::point_key) == key) {
                set(n, anode::point, j);
                set(n, anode::slot, slot);
                break;
            }
        }
    }
}
}  // namespace

// a0 = clock: time 0, rate from the image.
GUEST_FUNCTION(model_clock_construct, 0x0882CFF4) {
    const u32 c = ctx.a0();
    set(c, mclock::time, 0.0f);
    set(c, mclock::word4, -1);
    set(c, mclock::word8, 0);
    set(c, mclock::rate, entry::model_clock_rate_default.get());
}

// a0 = instance: every attached node resolves its placement again at the next pose.
GUEST_FUNCTION(model_instance_invalidate_nodes, 0x08815620) {
    const u32 inst = ctx.a0();
    set(inst, minst::pose_applied, -1);
    set(inst, minst::pose_evaluated, -1);
    LoopBound bound("model node list", NODE_STEP_LIMIT);
    for (u32 n = get(inst, minst::nodes); n != 0; n = get(n, anode::next)) {
        bound.step();
        set(n, anode::stamp, -2);
    }
}

// a0 = instance: the placement, caches and hooks every constructor ends with.
GUEST_FUNCTION(model_instance_finish_construct, 0x08814AE4) {
    const u32 inst = ctx.a0();
    set(inst, minst::advance_stamp, -1);
    set(inst, minst::nodes, 0);
    set(inst, minst::pose_request, 0);
    gcall<entry::model_instance_invalidate_nodes>(ctx, inst);
    set(inst, minst::opacity, entry::model_push_value_default.get());
    for (u32 i = 0; i < 3; ++i) wrf(inst + minst::position + 4 * i, 0.0f);
    set(inst, minst::zone_radius_sq, entry::model_zone_radius_sq_default.get());
    copy_words(inst + minst::rotation, entry::quat_identity, 4);
    // Instances made in one frame spread their first zone-cache rebuild over eight frames.
    const u32 r = entry::zone_deadline_counter.get();
    set(inst, minst::zone_deadline, (i32)(entry::frame_count.get() + r));
    entry::zone_deadline_counter.set((r + 1) & 7);
    set(inst, minst::owner_id, 999);
    set(inst, minst::pass_word, -1);
    set(inst, minst::advance_first, 0);
    set(inst, minst::pose_hooks, 0);
    set(inst, minst::callback_word, 0);
    set(inst, minst::callback_release, 0);
    set(inst, minst::zone_cache, 0xFFFF);
    set(inst, minst::parent, 0);
    set(inst, minst::ground_code, 0xFFFF);
    wrf(inst + minst::ground_vector, 0.0f);
    wrf(inst + minst::ground_vector + 4, entry::model_ground_up.get());
    wrf(inst + minst::ground_vector + 8, 0.0f);
    set(inst, minst::ground_word_a, -1);
    set(inst, minst::ground_word_b, 8);
    set(inst, minst::flags_low, 0);
    set(inst, minst::spatial_cache, 0);
    set(inst, minst::sounds, 0);
    // The image may name a routine to run on every new instance (nothing in the game sets the
    // word at run time); a set word is called like any other code address.
    if (const u32 hook = entry::model_construct_hook.get(); hook != 0) gcall_addr(ctx, hook, inst);
}

// a0 = instance, a1 = definition key (0 = none).
GUEST_FUNCTION(model_instance_construct, 0x088145AC) {
    const u32 inst = ctx.a0(), key = ctx.a1();
    construct_common(ctx, inst, entry::model_radius_default.get());
    gcall<entry::model_instance_set_resource>(ctx, inst, key, 0u, 0u);
    gcall<entry::model_instance_finish_construct>(ctx, inst);
}

// a0 = instance, a1 = definition key; as model_instance_construct with another radius.
GUEST_FUNCTION(model_instance_construct_b, 0x08814438) {
    const u32 inst = ctx.a0(), key = ctx.a1();
    construct_common(ctx, inst, entry::model_radius_b.get());
    gcall<entry::model_instance_set_resource>(ctx, inst, key, 0u, 0u);
    gcall<entry::model_instance_finish_construct>(ctx, inst);
}

// a0 = instance, a1 = definition name (0 = none).
GUEST_FUNCTION(model_instance_construct_named, 0x088142C8) {
    const u32 inst = ctx.a0(), name = ctx.a1();
    construct_common(ctx, inst, entry::model_radius_named.get());
    gcall<entry::model_instance_set_resource_by_name>(ctx, inst, name, 0u);
    gcall<entry::model_instance_finish_construct>(ctx, inst);
}

// a0 = instance, a1 = definition name, a2 = slot.
GUEST_FUNCTION(model_instance_set_resource_by_name, 0x0881512C) {
    const u32 inst = ctx.a0(), name = ctx.a1(), slot = ctx.a2();
    const u32 key = gcall<entry::hash_path>(ctx, name);
    gcall<entry::model_instance_set_resource>(ctx, inst, key, 0u, slot);
}

// a0 = instance, a1 = position (3 floats). A move of at least the threshold drops the ground cache.
GUEST_FUNCTION(model_instance_set_position, 0x0881A1DC) {
    const u32 inst = ctx.a0(), pos = ctx.a1();
    const u32 flags = get(inst, minst::flags);
    if ((flags & 1) != 0) {
        float d2 = 0.0f;
        for (u32 i = 0; i < 3; ++i) {
            const float d = rdf(pos + 4 * i) - rdf(inst + minst::position + 4 * i);
            d2 += d * d;
        }
        if (!(d2 < entry::model_move_threshold_sq.get())) set(inst, minst::flags, flags & ~1u);
    }
    copy_words(inst + minst::position, pos, 3);
}

// a0 = instance, a1 = definition key (0 = unbind), a2 = unused, a3 = slot (always 0). Binds the
// definition of the current context chain.
GUEST_FUNCTION(model_instance_set_resource, 0x08815188) {
    const u32 inst = ctx.a0(), key = ctx.a1(), slot = ctx.a3();
    const u32 registry = entry::current_model_registry.get();
    const u32 def = key != 0 && registry != 0 ? gcall<entry::keyed_lookup_word>(ctx, registry, key) : 0u;
    // The record has a single definition slot; other indexes are outside it.
    if (slot != 0) {
        log_printf("model_instance_set_resource: slot %u is outside the instance", slot);
        return;
    }
    const u32 old = get(inst, minst::def);
    if (def != 0) {
        set(inst, minst::def, def);
        if (old == 0) set(inst, minst::slots_used, get(inst, minst::slots_used) + 1);
        if (old != 0 && get(inst, minst::nodes) != 0) remap_nodes(inst, old, def, slot);
        gcall<entry::model_instance_invalidate_nodes>(ctx, inst);
    } else if (old != 0) {
        set(inst, minst::slots_used, get(inst, minst::slots_used) - 1);
        set(inst, minst::def, 0);
    }
    // With one slot the count stays below two and the instance's own box table is only
    // released; the rebuild below is kept for a count that reaches two anyway.
    if (const u32 boxes = get(inst, minst::own_boxes)) gcall<entry::cxx_operator_delete_array>(ctx, boxes);
    set(inst, minst::own_boxes, 0);
    if (get(inst, minst::slots_used) < 2) return;
    const u32 d = get(inst, minst::def);
    const i32 bones = d == 0 ? 0 : get(d, mdef::bone_count);
    // The bone count comes from a model file: a count that could not be a bone index is refused.
    if (bones <= 0 || bones > MAX_BONES) return;
    const u32 table = gcall<entry::cxx_operator_new_array>(ctx, (u32)bones * 24u);
    set(inst, minst::own_boxes, table);
    const float lo = entry::bone_box_min_start.get(), hi = entry::bone_box_max_start.get();
    const u32 shapes = get(d, mdef::bone_shapes), records = get(d, mdef::bone_boxes);
    for (u32 i = 0; i < (u32)bones; ++i) {
        const u32 box = table + 24 * i;
        for (u32 a = 0; a < 3; ++a) {
            wrf(box + 8 * a, lo);
            wrf(box + 8 * a + 4, hi);
        }
        u32 from = 0;
        if (shapes != 0 && rd32(shapes + 4 * i) != 0)
            from = rd32(shapes + 4 * i) + 4;
        else if (records != 0 && (rd32(records + 28 * i + 24) & 1) != 0)
            from = records + 28 * i;
        if (from == 0) continue;
        gcall<entry::aabb_add_box>(ctx, box, from);
        // The filled-box bits occupy four bytes: later bones have none rather than spilling
        // into the words after them.
        if (i < 32) wr8(minst::own_box_bits.at(inst) + (i >> 3), (u8)(rd8(minst::own_box_bits.at(inst) + (i >> 3)) | (1u << (i & 7))));
    }
}

// a0 = key, a1 = address of the stored item, a2 = accumulator address: ORs in the word of an
// active item. v0 = 1.
GUEST_FUNCTION(track_flags_visit_cb, 0x088154D8) {
    const u32 slot = ctx.a1(), acc = ctx.a2();
    const u32 item = slot == 0 ? 0 : rd32(slot);
    if (item != 0 && (get(item, aitem::flags) & aitem::FLAG_ACTIVE) != 0) {
        const u32 bits = gcall_virtual(ctx, item, 0x10_vb);
        wr32(acc, rd32(acc) | bits);
    }
    ctx.v0() = 1;
}

// a0 = instance. v0 = the OR of the words of its active tracks, 0 while the root layer is off.
GUEST_FUNCTION(model_instance_visit_entries, 0x08815540) {
    const u32 inst = ctx.a0();
    const u32 root = get(inst, minst::root_layer);
    if ((get(root, aitem::flags) & aitem::FLAG_ACTIVE) == 0) {
        ctx.v0() = 0;
        return;
    }
    GuestFrame frame(ctx, 16);
    const u32 acc = frame.at(0);
    wr32(acc, 0);
    const u32 tree = inst + minst::tracks;
    set(tree, ktree::busy_flag, 1);
    std::vector<u32> nodes;
    tree_post_order(get(tree, ktree::root), WORD_NODE_LEFT, nodes);
    for (u32 n : nodes)
        if (gcall<entry::track_flags_visit_cb>(ctx, rd32(n), n + 4, acc) == 0) break;
    set(tree, ktree::busy_flag, 0);
    ctx.v0() = rd32(acc);
}

// a0 = instance, a1 = source. A new instance bound to the source's definition (by name) that
// takes over the source's placement, clock, root layer and palette variant.
GUEST_FUNCTION(model_instance_copy_construct, 0x08814720) {
    const u32 inst = ctx.a0(), src = ctx.a1();
    construct_common(ctx, inst, entry::model_radius_copy.get());
    const u32 def = get(src, minst::def);
    gcall<entry::model_instance_set_resource_by_name>(ctx, inst, def == 0 ? 0u : get(def, mdef::name), 0u);
    gcall<entry::model_instance_finish_construct>(ctx, inst);
    gcall<entry::model_instance_copy_from>(ctx, inst, src, 0u, 0u, 1u);
}

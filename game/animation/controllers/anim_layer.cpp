// An animation layer's own work: evaluating its items (last to first, each with the weight of the
// link below it) into its pose and merging that pose into the layer above, or completing it from
// the model definition at the root; advancing its items and links once per frame; passing control
// codes down; and its upkeep: the additive-base bit that follows its items, teardown, clearing,
// removal by a caller's test, cloning into another model instance, and the four small queries its
// links and parent ask it.
#include <cmath>
#include "game/animation/controllers/entries.h"
#include "game/animation/controllers/layer_pose.h"
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/libcxx/cxx_new.h"
#include "game/resources/anim/anim_chunks.h"
#include "runtime/core/log.h"

namespace {
// Table slots of the items a layer holds (tracks and layers answer the same ones).
constexpr VOff ITEM_DELETE = 0x4_vb;
constexpr VOff ITEM_ANY_ACTIVE = 0x10_vb;
constexpr VOff ITEM_EVAL_BONES = 0x14_vb;
constexpr VOff ITEM_EVAL_ROOT = 0x18_vb;
constexpr VOff ITEM_SIGNAL = 0x1C_vb;
constexpr VOff ITEM_ADVANCE = 0x20_vb;
constexpr VOff ITEM_ADDITIVE = 0x24_vb;
constexpr VOff ITEM_FINISHED = 0x28_vb;
constexpr VOff ITEM_REMOVABLE_NOW = 0x2C_vb;
constexpr VOff ITEM_CLONE = 0x34_vb;

constexpr u32 ITEM_REMOVABLE = 0x2;
constexpr u32 LAYER_SELF_RELEASE = 0x10000;   // answers release codes itself
constexpr u32 LAYER_KEEP_POSE = 0x20000;      // keeps its pose when deactivated
// Word +36: the all-finished bit and the interpolate-only bit above the item count.
constexpr u32 ALL_FINISHED = 0x10000;
constexpr u32 INTERPOLATE_ONLY = 0x20000;
constexpr u32 CHANNEL_BITS = lpose::HAS_MOTION | lpose::HAS_AXIS_ANGLE | lpose::HAS_ROOT;
constexpr u32 SIG_RELEASE = 3, SIG_RELEASE_ON = 4;
// No layer list of a real model comes near this.
constexpr u32 LIST_LIMIT = 1u << 16;

u32 pose_of(u32 layer) { return layer + lpose::IN_LAYER; }

// The item below `item` in its layer's list, through the link under it.
u32 below(u32 item) {
    const u32 link = get(item, aitem::prev_link);
    return link == 0 ? 0 : get(link, alink::before);
}

// The layer filed under `key` in the instance's layer tree or its fallbacks, or 0.
u32 layer_by_key(u32 inst, u32 key) {
    if (inst == 0) return 0;
    const u32 node = tree_find(inst + minst::layers, key, WORD_NODE_LEFT, true);
    return node == 0 ? 0 : get(node, ktnode4::value);
}

bool merges_additively(CpuContext& ctx, u32 layer, u32 target) {
    return gcall_virtual(ctx, layer, ITEM_ADDITIVE) != 0 && (get(target, alayer::count_word) & INTERPOLATE_ONLY) == 0;
}

// ---- the channels of the root entry, merged from pose s into pose t --------------------------
Vec3 mix(Vec3 t, Vec3 s, float w, float one) { return t * (one - w) + s * w; }

void set_bits(u32 pose, u32 bits) { set(pose, lpose::header, get(pose, lpose::header) | bits); }

// A vector channel: started scaled when t lacks it, else blended toward s or added to t.
void merge_vector(u32 s_at, u32 t_at, bool t_has, bool additive, float w, float one) {
    const Vec3 s = vec3_at(s_at);
    if (!t_has) vec3_put(t_at, s * w);
    else if (additive) vec3_put(t_at, vec3_at(t_at) + (w >= one ? s : s * w));
    else vec3_put(t_at, w >= one ? s : mix(vec3_at(t_at), s, w, one));
}

void merge_channels(u32 s, u32 t, float w, bool additive) {
    const float one = entry::anim_layer_root_one.get();
    const u32 sh = get(s, lpose::header), th = get(t, lpose::header);
    if ((sh & lpose::HAS_MOTION) != 0) {
        merge_vector(s + lpose::motion, t + lpose::motion, (th & lpose::HAS_MOTION) != 0, additive, w, one);
        set_bits(t, lpose::HAS_MOTION);
    }
    if ((sh & lpose::HAS_AXIS_ANGLE) != 0) {
        const bool has = (th & lpose::HAS_AXIS_ANGLE) != 0;
        merge_vector(s + lpose::axis, t + lpose::axis, has, additive, w, one);
        const float a = get(s, lpose::angle), b = get(t, lpose::angle);
        float angle = w * a;
        if (has) angle = w >= one ? a : w <= 0.0f ? b : (one - w) * b + w * a;
        set(t, lpose::angle, angle);
        set_bits(t, lpose::HAS_AXIS_ANGLE);
        const Vec3 axis = vec3_at(t + lpose::axis);
        const float n = dot3(axis, axis);
        if (n != 0.0f) vec3_put(t + lpose::axis, axis * (1.0f / std::sqrt(float_abs(n))));
    }
    if ((sh & lpose::HAS_ROOT) != 0) {
        const bool has = (th & lpose::HAS_ROOT) != 0;
        merge_vector(s + lpose::root_position, t + lpose::root_position, has, additive, w, one);
        const Quat q = quat_at(s + lpose::root_rotation);
        const u32 rot = t + lpose::root_rotation;
        Quat r;
        if (!has) r = pose_nlerp_from_identity(q, w);
        else if (additive) r = quat_mul(quat_at(rot), w >= one ? q : pose_nlerp_from_identity(q, w));
        else r = w >= one ? q : pose_slerp(quat_at(rot), q, w, entry::anim_layer_channel_threshold.get());
        quat_put(rot, r);
        set_bits(t, lpose::HAS_ROOT);
    }
}

// ---- evaluation -----------------------------------------------------------------------------
// Each active item with a positive weight evaluates itself into this layer, from the tail toward
// the head; an item's weight is the one of the link above it (the tail takes `tail_weight`).
template <class Eval>
u32 evaluate_items(u32 layer, float tail_weight, Eval eval) {
    u32 count = 0;
    float cw = tail_weight;
    LoopBound bound("animation layer items", LIST_LIMIT);
    for (u32 c = get(layer, alayer::tail); c != 0;) {
        bound.step();
        const u32 link = get(c, aitem::prev_link);
        const u32 next = link == 0 ? 0 : get(link, alink::before);
        if ((get(c, aitem::flags) & aitem::FLAG_ACTIVE) != 0 && cw > 0.0f) count += eval(c, cw);
        if (link != 0) cw = get(link, alink::weight);
        c = next;
    }
    return count;
}

u32 evaluate_root(CpuContext& ctx, u32 layer, u32 def, u32 target, float w) {
    const u32 pose = pose_of(layer);
    gcall<entry::layer_pose_resize>(ctx, pose, static_cast<u32>(get(def, mdef::bone_count)));
    set(pose, lpose::header, get(pose, lpose::header) & ~CHANNEL_BITS);
    const u32 count = evaluate_items(layer, entry::anim_layer_root_one.get(), [&](u32 c, float cw) {
        return gcall_virtual(ctx, c, ITEM_EVAL_ROOT, def, layer, cw);
    });
    if (target == 0) {
        gcall<entry::pose_fill_root_from_def>(ctx, pose, def);
        return count;
    }
    if (count == 0) return 0;
    const bool additive = merges_additively(ctx, layer, target);
    if (additive) gcall<entry::pose_blend_root_additive>(ctx, pose, pose_of(target), w);
    else gcall<entry::pose_blend_root_interpolate>(ctx, pose, pose_of(target), w);
    merge_channels(pose, pose_of(target), w, additive);
    return count;
}

u32 evaluate_bones(CpuContext& ctx, u32 layer, u32 def, u32 first, u32 last, u32 target, float w) {
    const u32 pose = pose_of(layer);
    gcall<entry::layer_pose_resize>(ctx, pose, static_cast<u32>(get(def, mdef::bone_count)));
    const u32 count = evaluate_items(layer, entry::anim_layer_bones_one.get(), [&](u32 c, float cw) {
        return gcall_virtual(ctx, c, ITEM_EVAL_BONES, def, first, last, layer, cw);
    });
    if (target == 0) {
        gcall<entry::pose_fill_bones_from_def>(ctx, pose, first, last, def);
        return count;
    }
    if (count == 0) return 0;
    if (merges_additively(ctx, layer, target))
        gcall<entry::pose_blend_bones_additive>(ctx, pose, first, last, pose_of(target), w);
    else
        gcall<entry::pose_blend_bones_interpolate>(ctx, pose, first, last, pose_of(target), w);
    return count;
}

// ---- advance and control codes --------------------------------------------------------------
void advance(CpuContext& ctx, u32 layer, u32 force, float dt) {
    const u32 frame = entry::frame_count.get();
    if (force == 0 && frame == get(layer, alayer::word140)) return;
    set(layer, alayer::word140, frame);
    if (get(layer, alayer::tail) == 0) return;
    bool all = true;
    LoopBound bound("animation layer items", LIST_LIMIT);
    for (u32 c = get(layer, alayer::tail); c != 0;) {
        bound.step();
        const u32 link = get(c, aitem::prev_link);
        const u32 next = link == 0 ? 0 : get(link, alink::before);
        if ((get(c, aitem::flags) & ITEM_REMOVABLE) != 0 && gcall_virtual(ctx, c, ITEM_REMOVABLE_NOW) != 0) {
            if (link != 0) gcall_virtual(ctx, link, alink::vadvance, c, dt);
            gcall<entry::anim_stop_by_key>(ctx, get(layer, aitem::owner), get(c, aitem::key));
        } else {
            gcall_virtual(ctx, c, ITEM_ADVANCE, force, dt);
            // Any non-zero answer means finished (a layer answers with its bit in place).
            all = gcall_virtual(ctx, c, ITEM_FINISHED) != 0 && all;
            if (link != 0) gcall_virtual(ctx, link, alink::vadvance, c, dt);
        }
        c = next;
    }
    const u32 word = get(layer, alayer::count_word) & ~ALL_FINISHED;
    set(layer, alayer::count_word, word | (all ? ALL_FINISHED : 0u));
}

u32 signal(CpuContext& ctx, u32 layer, u32 code, u32 arg) {
    if ((get(layer, aitem::flags) & LAYER_SELF_RELEASE) != 0 && code - SIG_RELEASE < 2) return 1;
    u32 result = 0;
    LoopBound bound("animation layer items", LIST_LIMIT);
    for (u32 c = get(layer, alayer::tail); c != 0; c = below(c)) {
        bound.step();
        if (gcall_virtual(ctx, c, ITEM_SIGNAL, code, arg) != 0) result = 1;
    }
    if (code == SIG_RELEASE_ON) {
        const u32 link = get(layer, aitem::next_link);
        if (const u32 up = link == 0 ? 0 : get(link, alink::after)) gcall_virtual(ctx, up, ITEM_SIGNAL, SIG_RELEASE_ON, 0u);
    }
    return result;
}

// ---- upkeep ---------------------------------------------------------------------------------
void note_additive_walk_cut(u32 layer) {
    static LogOnce told;
    if (told) return;
    told = true;
    log_printf("animation layers: the parent chain above layer 0x%08X is longer than the instance's layers, walk stopped",
               layer);
}

// Decides the additive-base bit of `layer` from its items, then of each layer above it in turn.
// The parent keys come from guest records: a chain longer than the instance's layers (a loop)
// is cut off. Returns the decision for `layer` itself.
u32 update_additive(CpuContext& ctx, u32 layer) {
    const u32 inst = get(layer, aitem::owner);
    const u32 limit = (inst == 0 ? 0u : static_cast<u32>(get(inst + minst::layers, ktree::count))) + 1;
    u32 first_answer = 0;
    u32 steps = 0;
    for (u32 cur = layer; cur != 0; ++steps) {
        if (steps == limit) {
            note_additive_walk_cut(layer);
            break;
        }
        bool all = true;
        LoopBound bound("animation layer items", LIST_LIMIT);
        for (u32 c = get(cur, alayer::tail); c != 0; c = below(c)) {
            bound.step();
            if (gcall_virtual(ctx, c, ITEM_ADDITIVE) == 0) {
                all = false;
                break;
            }
        }
        const u32 pose = pose_of(cur);
        const u32 header = get(pose, lpose::header) & ~lpose::ADDITIVE_BASE;
        set(pose, lpose::header, header | (all ? lpose::ADDITIVE_BASE : 0u));
        if (steps == 0) first_answer = all ? 1 : 0;
        cur = layer_by_key(get(cur, aitem::owner), get(cur, aitem::parent_key));
    }
    return first_answer;
}

void clear_children(CpuContext& ctx, u32 layer) {
    const u32 keep = get(layer, alayer::count_word) & INTERPOLATE_ONLY;
    // The tail's teardown takes its link, whose teardown takes the item below, down to the head.
    if (const u32 tail = get(layer, alayer::tail)) gcall_virtual(ctx, tail, ITEM_DELETE);
    set(layer, alayer::tail, 0u);
    set(layer, alayer::head, 0u);
    set(layer, alayer::count_word, keep);
    update_additive(ctx, layer);
}

void destroy(CpuContext& ctx, u32 layer) {
    set(layer, aitem::vtable, entry::anim_layer_vtable);
    // A layer that never joined a model instance is filed in no tree.
    if (const u32 owner = get(layer, aitem::owner))
        gcall<entry::keyed_tree_remove_b_anim>(ctx, owner + minst::layers, get(layer, aitem::key));
    clear_children(ctx, layer);
    gcall<entry::layer_pose_release>(ctx, pose_of(layer));
    gcall<entry::anim_tree_node_destroy>(ctx, layer);
}

u32 clone(CpuContext& ctx, u32 layer, u32 inst) {
    const u32 parent = layer_by_key(inst, get(layer, aitem::parent_key));
    const u32 up = get(layer, aitem::next_link);
    const u32 link = up != 0 ? gcall_virtual(ctx, up, alink::vclone) : 0u;
    const u32 copy = gcall<entry::anim_layer_create>(ctx, inst, get(layer, aitem::key), get(layer, aitem::flags),
                                                       get(layer, aitem::priority), link, parent);
    if (copy == 0) {
        // The key is taken in the target (or its tree is busy): no copy, and the link copy that
        // nothing holds goes back.
        if (link != 0) gcall_virtual(ctx, link, alink::vdelete);
        return 0;
    }
    gcall<entry::layer_pose_copy>(ctx, pose_of(copy), pose_of(layer));
    set(copy, alayer::word140, get(layer, alayer::word140));
    LoopBound bound("animation layer items", LIST_LIMIT);
    for (u32 c = get(layer, alayer::tail); c != 0; c = below(c)) {
        bound.step();
        gcall_virtual(ctx, c, ITEM_CLONE, inst);
    }
    return copy;
}
}  // namespace

// Slot 6 of a layer. a0 = layer, a1 = model definition, a2 = target layer or 0, f12 = weight.
// v0 = the number of items that evaluated the root entry.
GUEST_FUNCTION(anim_layer_evaluate_root, 0x08826724) { ctx.v0() = evaluate_root(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.getf(12)); }

// Slot 5 of a layer. a0 = layer, a1 = model definition, a2/a3 = first and last bone, t0 = target
// layer or 0, f12 = weight. v0 = the number of items that evaluated the range.
GUEST_FUNCTION(anim_layer_evaluate_bones, 0x088273A0) {
    ctx.v0() = evaluate_bones(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0(), ctx.getf(12));
}

// Slot 7 of a layer. a0 = layer, a1 = code, a2 = argument. v0 = 1 when an item took the code.
GUEST_FUNCTION(anim_layer_signal, 0x08827558) { ctx.v0() = signal(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }

// Slot 8 of a layer. a0 = layer, a1 = force byte, f12 = time step: once per frame unless forced.
GUEST_FUNCTION(anim_layer_advance, 0x08827648) { advance(ctx, ctx.a0(), static_cast<u8>(ctx.a1()), ctx.getf(12)); }

// a0 = layer: leaves its parent's evaluation, and gives its bones back unless asked to keep them.
GUEST_FUNCTION(anim_layer_deactivate, 0x088266D8) {
    const u32 layer = ctx.a0();
    if ((get(layer, aitem::flags) & LAYER_KEEP_POSE) == 0) gcall<entry::layer_pose_release>(ctx, pose_of(layer));
    set(layer, aitem::flags, get(layer, aitem::flags) & ~aitem::FLAG_ACTIVE);
}

// a0 = layer. v0 = 1 when it set its additive-base bit (every item additive, or none), else 0.
GUEST_FUNCTION(anim_layer_update_additive, 0x08826108) { ctx.v0() = update_additive(ctx, ctx.a0()); }

// a0 = layer: the layer's destructor.
GUEST_FUNCTION(anim_layer_destroy, 0x088262D4) { destroy(ctx, ctx.a0()); }

// Slot 1 of a layer. a0 = layer: destroyed, then freed.
GUEST_FUNCTION(anim_layer_delete, 0x08826328) {
    const u32 layer = ctx.a0();
    destroy(ctx, layer);
    gcall<entry::cxx_operator_delete>(ctx, layer);
}

// a0 = layer: every item deleted; only the interpolate-only bit of word +36 stays.
GUEST_FUNCTION(anim_layer_clear_children, 0x088265BC) { clear_children(ctx, ctx.a0()); }

// a0 = layer, a1 = test routine (item -> non-zero to remove). v0 = 1.
GUEST_FUNCTION(anim_layer_remove_children_if, 0x0882662C) {
    const u32 layer = ctx.a0(), test = ctx.a1();
    LoopBound bound("animation layer items", LIST_LIMIT);
    for (u32 c = get(layer, alayer::tail); c != 0;) {
        bound.step();
        const u32 next = below(c);
        if (gcall_addr(ctx, test, c) != 0) gcall<entry::anim_layer_remove>(ctx, layer, c);
        c = next;
    }
    ctx.v0() = 1;
}

// Slot 13 of a layer. a0 = layer, a1 = model instance. v0 = a copy in that instance under the
// layer of the same parent key (else its root layer) with the pose and the items cloned, or 0
// when the instance refuses the key.
GUEST_FUNCTION(anim_layer_clone, 0x08827880) { ctx.v0() = clone(ctx, ctx.a0(), ctx.a1()); }

// Slot 4 of a layer. a0 = layer. v0 = the OR of every item's answer.
GUEST_FUNCTION(anim_layer_any_child_active, 0x0882796C) {
    u32 any = 0;
    LoopBound bound("animation layer items", LIST_LIMIT);
    for (u32 c = get(ctx.a0(), alayer::tail); c != 0; c = below(c)) {
        bound.step();
        any |= gcall_virtual(ctx, c, ITEM_ANY_ACTIVE);
    }
    ctx.v0() = any;
}

// Slot 9 of a layer. v0 = 1 while it is an additive base.
GUEST_FUNCTION(anim_layer_is_additive, 0x08B9E42C) {
    ctx.v0() = (get(pose_of(ctx.a0()), lpose::header) & lpose::ADDITIVE_BASE) != 0 ? 1u : 0u;
}

// Slot 10 of a layer. v0 = 1 when its last advance found every item finished.
GUEST_FUNCTION(anim_layer_is_finished, 0x08B9E438) {
    ctx.v0() = (get(ctx.a0(), alayer::count_word) & ALL_FINISHED) != 0 ? 1u : 0u;
}

// Slot 11 of a layer. v0 = 1 when it holds no item.
GUEST_FUNCTION(anim_layer_is_empty, 0x08B9E444) { ctx.v0() = get(ctx.a0(), alayer::tail) == 0 ? 1u : 0u; }

// Slot 12 of a layer. f0 = the image's fixed remaining time, whatever the layer holds.
GUEST_FUNCTION(anim_layer_remaining_time, 0x08B9E450) { ctx.setf(0, entry::anim_layer_remaining.get()); }

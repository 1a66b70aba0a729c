// Copying a model instance from another and taking one apart: the node-list operations both use,
// the release of the root layer and of the event-sound list, and the removal of an instance from
// whichever model holds it through an attached node.
#include <vector>
#include "game/animation/skeletal/event_sounds.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/console/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/render/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/render/lighting/entries.h"
#include "runtime/core/log.h"

namespace {
// No node list of a real model comes near this.
constexpr u32 NODE_STEP_LIMIT = 1u << 20;
// Held models of held models: real attachments go two or three levels deep. A model that holds
// itself (directly or not) would otherwise recurse until the host stack runs out.
constexpr u32 HELD_DEPTH_LIMIT = 8;

constexpr VOff DELETING_DTOR = 0x4_vb;
constexpr VOff COPY_HOOK = 0xC_vb;       // instance slot 3: (source), after a copy
constexpr VOff LAYER_CLONE = 0x34_vb;    // (new owner) -> copy of the layer
constexpr VOff PALETTE_ASSIGN = 0x34_vb; // (source variant)

u32 g_depth = 0;

void copy_words(u32 to, u32 from, u32 n) {
    for (u32 i = 0; i < n; ++i) wr32(to + 4 * i, rd32(from + 4 * i));
}

// The head node of the instance's list leaves it through its detach slot. A detach that returns
// with the node still at the head would keep the caller's loop going for ever: the node is then
// taken off the list here.
void detach_head(CpuContext& ctx, u32 inst, u32 head, const char* what) {
    gcall_virtual(ctx, head, anode::vslot::detach);
    if (get(inst, minst::nodes) != head) return;
    log_printf("%s: node %08x stayed in the list after its detach; unlinked", what, head);
    set(inst, minst::nodes, get(head, anode::next));
    set(head, anode::next, 0);
}

// The nodes of a keyed tree and its array of keys waiting for removal.
void free_tree(CpuContext& ctx, u32 tree) {
    if (const u32 root = get(tree, ktree::root)) {
        std::vector<u32> nodes;
        tree_post_order(root, WORD_NODE_LEFT, nodes);
        for (u32 n : nodes) tree_release(ctx, tree, n);
        set(tree, ktree::root, 0);
        set(tree, ktree::count, 0);
    }
    if (const u32 arr = get(tree, ktree::deferred)) gcall<entry::cxx_operator_delete_array>(ctx, arr);
    set(tree, ktree::deferred_count, 0);
    set(tree, ktree::deferred, 0);
}

void destruct(CpuContext& ctx, u32 inst) {
    set(inst, minst::vtable, entry::model_instance_vtable);
    // The image may name a routine to run on every instance that goes (nothing in the game sets
    // the word at run time); a set word is called like any other code address.
    if (const u32 hook = entry::model_destruct_hook.get(); hook != 0) gcall_addr(ctx, hook, inst);
    if (const u32 parent = get(inst, minst::parent)) gcall<entry::model_instance_remove_attached>(ctx, parent, inst);
    if (const u32 cache = get(inst, minst::spatial_cache)) {
        gcall<entry::spatial_cache_release>(ctx, cache);
        gcall<entry::cxx_operator_delete>(ctx, cache);
    }
    LoopBound bound("model node list", NODE_STEP_LIMIT);
    for (u32 head = get(inst, minst::nodes); head != 0; head = get(inst, minst::nodes)) {
        bound.step();
        gcall_virtual(ctx, head, anode::vslot::owner_leaving);
        // The node may have left the list on its own while letting go of what it holds.
        if (get(inst, minst::nodes) != head) continue;
        detach_head(ctx, inst, head, "model_instance_destruct");
    }
    const u32 release = get(inst, minst::callback_release);
    if (get(inst, minst::callback_word) != 0 && release != 0) gcall_addr(ctx, release, minst::callback_word.at(inst));
    gcall<entry::model_instance_release_event_sounds>(ctx, inst);
    gcall<entry::model_instance_release_root_layer>(ctx, inst);
    if (const u32 boxes = get(inst, minst::own_boxes)) gcall<entry::cxx_operator_delete_array>(ctx, boxes);
    set(inst, minst::own_boxes, 0);
    free_tree(ctx, inst + minst::tracks);
    free_tree(ctx, inst + minst::layers);
}
}  // namespace

// a0 = node: its stored transform no longer holds.
GUEST_FUNCTION(animnode_invalidate_stamp, 0x0881E514) { set(ctx.a0(), anode::stamp, anode::STALE); }

// a0 = instance, a1 = make owned (byte): every node leaves the list (and is deleted when owned).
GUEST_FUNCTION(model_instance_detach_all_nodes, 0x0881A278) {
    const u32 inst = ctx.a0();
    const bool own = (ctx.a1() & 0xFF) != 0;
    LoopBound bound("model node list", NODE_STEP_LIMIT);
    for (u32 head = get(inst, minst::nodes); head != 0; head = get(inst, minst::nodes)) {
        bound.step();
        if (own) set(head, anode::flags, get(head, anode::flags) | anode::OWNED);
        detach_head(ctx, inst, head, "model_instance_detach_all_nodes");
    }
}

// a0 = instance: its root layer deleted.
GUEST_FUNCTION(model_instance_release_root_layer, 0x0881A8C8) {
    const u32 inst = ctx.a0();
    if (const u32 root = get(inst, minst::root_layer)) gcall_virtual(ctx, root, DELETING_DTOR);
    set(inst, minst::root_layer, 0);
}

// a0 = instance, a1 = source: the source's nodes cloned for the instance, all owned by it.
GUEST_FUNCTION(model_instance_clone_nodes, 0x08814A80) {
    const u32 inst = ctx.a0(), src = ctx.a1();
    const u32 first = get(src, minst::nodes);
    if (first == 0) return;
    set(inst, minst::nodes, gcall_virtual(ctx, first, anode::vslot::clone, inst));
    LoopBound bound("model node list", NODE_STEP_LIMIT);
    for (u32 n = get(inst, minst::nodes); n != 0; n = get(n, anode::next)) {
        bound.step();
        set(n, anode::flags, get(n, anode::flags) | anode::OWNED);
    }
}

// a0 = instance, a1 = source, a2 = rebind (byte), a3 = unused byte, t0 = call the copy hook (byte).
GUEST_FUNCTION(model_instance_copy_from, 0x088148B8) {
    const u32 inst = ctx.a0(), src = ctx.a1();
    const bool rebind = (ctx.a2() & 0xFF) != 0, hook = (ctx.t0() & 0xFF) != 0;
    gcall<entry::model_instance_detach_all_nodes>(ctx, inst, 1u);
    const u32 src_def = get(src, minst::def);
    if (rebind && get(inst, minst::def) != src_def)
        gcall<entry::model_instance_set_resource_by_name>(ctx, inst, src_def == 0 ? 0u : get(src_def, mdef::name), 0u);
    set(inst, minst::opacity, get(src, minst::opacity));
    copy_words(inst + minst::push_vector, src + minst::push_vector, 3);
    set(inst, minst::advance_stamp, get(src, minst::advance_stamp));
    set(inst, minst::pass_word, get(src, minst::pass_word));
    copy_words(inst + minst::clock, src + minst::clock, 4);
    copy_words(inst + minst::position, src + minst::position, 3);
    copy_words(inst + minst::rotation, src + minst::rotation, 4);
    set(inst, minst::flags_low, get(src, minst::flags_low));
    if (const u32 variant = get(src, minst::callback_word)) {
        if (const u32 own = get(inst, minst::callback_word)) {
            gcall_virtual(ctx, own, PALETTE_ASSIGN, variant);
            set(inst, minst::callback_release, get(src, minst::callback_release));
        } else {
            set(inst, minst::callback_word, gcall<entry::colour_array_clone>(ctx, variant));
            set(inst, minst::callback_release, guest_entry_address(entry::palette_variant_release));
        }
    }
    set(inst, minst::pose_request, get(src, minst::pose_request));
    set(inst, minst::pose_evaluated, get(src, minst::pose_evaluated));
    set(inst, minst::pose_applied, get(src, minst::pose_applied));
    gcall<entry::model_instance_release_root_layer>(ctx, inst);
    const u32 src_root = get(src, minst::root_layer);
    set(inst, minst::root_layer, src_root == 0 ? 0u : gcall_virtual(ctx, src_root, LAYER_CLONE, inst));
    if (hook) gcall_virtual(ctx, inst, COPY_HOOK, src);
    for (u32 i = 0; i < 4; ++i) wr8(inst + minst::hide_bits.offset + i, rd8(src + minst::hide_bits.offset + i));
}

// a0 = instance. Every event sound stopped at once and its entry given back.
GUEST_FUNCTION(model_instance_release_event_sounds, 0x08815EB8) {
    const u32 inst = ctx.a0();
    LoopBound bound("event sound list", NODE_STEP_LIMIT);
    for (u32 e = get(inst, minst::sounds); e != 0; e = get(inst, minst::sounds)) {
        bound.step();
        set(inst, minst::sounds, get(e, evsound::next));
        gcall<entry::anim_sound_entry_stop>(ctx, e);
        gcall<entry::event_sound_entry_free>(ctx, e);
    }
}

// a0 = instance searched, a1 = instance to remove. Detaches the node that holds the target,
// searching the models held by the nodes as well. v0 = 1 when found.
GUEST_FUNCTION(model_instance_remove_attached, 0x08817BCC) {
    const u32 inst = ctx.a0(), target = ctx.a1();
    ctx.v0() = 0;
    if (target == 0) return;
    if (g_depth >= HELD_DEPTH_LIMIT) {
        log_printf("model_instance_remove_attached: models held deeper than %u levels are skipped", HELD_DEPTH_LIMIT);
        return;
    }
    ++g_depth;
    u32 found = 0;
    LoopBound bound("model node list", NODE_STEP_LIMIT);
    for (u32 n = get(inst, minst::nodes); n != 0; n = get(n, anode::next)) {
        bound.step();
        const u32 held = gcall_virtual(ctx, n, anode::vslot::held_model);
        if (held == 0) continue;
        if (held == target) {
            // The detach may delete the node: the walk ends here.
            gcall_virtual(ctx, n, anode::vslot::detach);
            found = 1;
            break;
        }
        if (gcall<entry::model_instance_remove_attached>(ctx, held, target) != 0) {
            found = 1;
            break;
        }
    }
    --g_depth;
    ctx.v0() = found;
}

// a0 = instance.
GUEST_FUNCTION(model_instance_destruct, 0x08814C18) { destruct(ctx, ctx.a0()); }

// a0 = instance: torn down, then its memory given back.
GUEST_FUNCTION(model_instance_destruct_delete, 0x08814F70) {
    const u32 inst = ctx.a0();
    destruct(ctx, inst);
    gcall<entry::cxx_operator_delete>(ctx, inst);
}

// The composite nodes of kinds 1 to 4. Each runs children of the kinds named in the list that a
// kind-list message hands it: one after another (SequenceNode), the best rated (RatedChoiceNode),
// shuffled or drawn at random (RandomSequenceNode) or all together (ParallelNode). Children come
// from the node's receiver and go back to it; the nodes report their end in the done and failed
// flags.
#include "game/effects/render/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/core/logic_node.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/netlayer/messages/net_message.h"

namespace {
namespace cn = composite_node;
using logic_node::FLAG_DONE;
using logic_node::FLAG_FAILED;

constexpr i32 SEQUENCE_KIND = 1, RATED_KIND = 2, RANDOM_KIND = 3, PARALLEL_KIND = 4;
// The size the base kinds ask of the node pool: every class of this file fits in it.
constexpr u32 BASE_KIND_SIZE = 264;
static_assert(cn::size <= BASE_KIND_SIZE);

u32 receiver_of(u32 node) { return get(node, logic_node::receiver); }

void construct(CpuContext& ctx, u32 node, u32 receiver, i32 kind, u32 table) {
    gcall<entry::node_base_ctor>(ctx, node, kind, receiver);
    set(node, logic_node::vtable, table);
    set(node, cn::kind_count, 0);
    set(node, cn::kinds, 0u);
}

void destroy(CpuContext& ctx, u32 node, u32 table) {
    set(node, logic_node::vtable, table);
    if (const u32 list = get(node, cn::kinds)) gcall<entry::cxx_operator_delete_array>(ctx, list);
    gcall<entry::node_base_destruct>(ctx, node);
}

void destroy_and_free(CpuContext& ctx, u32 node, u32 table) {
    destroy(ctx, node, table);
    gcall<entry::cxx_operator_delete>(ctx, node);
}

// A range the copy may read: inside the guest block, without wrapping its end.
bool in_guest_memory(u32 addr, u32 len) { return addr < GUEST_MEM_SIZE && guest_clip_len(addr, len) == len; }

// The kind-list message. The count and the array come from the message: a list longer than any
// tree names, an array outside guest memory or a payload shorter than the `reads` bytes the
// class takes from it leave the old list in place and the message unhandled. True when a new
// non-empty list was taken; the payload comes back in `payload` for the class's own fields.
// What a class reads of the payload: the list alone ends at +16, a repeat count at +20, and the
// shuffle byte (the whole payload) at +21.
constexpr u32 READS_LIST = 16, READS_REPEAT = 20;
static_assert(kind_list_payload::array.offset + 4 == READS_LIST && kind_list_payload::repeat_count.offset + 4 == READS_REPEAT);

bool take_kind_list(CpuContext& ctx, u32 node, u32 message, u32& payload, u32 reads) {
    payload = get(message, netmsg::payload);
    if (get(message, netmsg::kind) != kind_list_payload::MESSAGE_KIND || payload == 0) return false;
    const u32 count = get(payload, kind_list_payload::count);
    const u32 array = get(payload, kind_list_payload::array);
    if (get(message, netmsg::size) < reads || count > kind_list_payload::MAX_COUNT ||
        (count != 0 && !in_guest_memory(array, 4 * count))) {
        log_printf("logic node: kind list of %u kinds refused", count);
        return false;
    }
    if (const u32 old = get(node, cn::kinds)) gcall<entry::cxx_operator_delete_array>(ctx, old);
    set(node, cn::kinds, 0u);
    set(node, cn::kind_count, (i32)count);
    if (count == 0) return false;
    // operator new[] does not come back without storage (a failure is fatal).
    const u32 list = gcall<entry::cxx_operator_new_array>(ctx, 4 * count);
    set(node, cn::kinds, list);
    gcall<entry::vfpu_block_copy>(ctx, list, array, 4 * count);
    return true;
}

// Entry `index` of the node's list; false when the list is gone or shorter than that (a later
// message may have replaced it while a child ran).
bool kind_at(u32 node, i32 index, i32& kind) {
    const u32 list = get(node, cn::kinds);
    if (list == 0 || index < 0 || index >= get(node, cn::kind_count)) return false;
    kind = (i32)rd32(list + 4 * (u32)index);
    return true;
}

// A child of `kind` from the receiver, appended as the last child (activated first when asked,
// whatever that answers); 0 when the receiver made none.
u32 add_child(CpuContext& ctx, u32 node, i32 kind, bool activate) {
    const u32 child = receiver_create_node(ctx, receiver_of(node), kind, 0u);
    if (child == 0) return 0;
    if (activate) gcall<entry::node_activate>(ctx, child);
    gcall<entry::node_append_child>(ctx, node, child);
    return child;
}

// The per-frame replacement: the next child, or the failed flag when none can be had.
void add_running_child(CpuContext& ctx, u32 node, i32 index) {
    i32 kind = 0;
    if (!kind_at(node, index, kind) || add_child(ctx, node, kind, true) == 0) node_flags_set(node, FLAG_FAILED);
}

void give_back(CpuContext& ctx, u32 node, u32 child) { receiver_release_node(ctx, receiver_of(node), child); }

// Takes the first child out, deactivated when asked, and gives it back; nothing without one.
void drop_first_child(CpuContext& ctx, u32 node, bool deactivate) {
    const u32 c = get(node, logic_node::first_child);
    if (c == 0) return;
    gcall<entry::node_detach_child>(ctx, node, c);
    if (deactivate) gcall<entry::node_propagate_state>(ctx, c);
    give_back(ctx, node, c);
}

void drop_all_children(CpuContext& ctx, u32 node) {
    LoopBound bound("logic node children", logic_node::WALK_LIMIT);
    for (u32 c = get(node, logic_node::first_child); c != 0; c = get(node, logic_node::first_child)) {
        bound.step();
        gcall<entry::node_detach_child>(ctx, node, c);
        give_back(ctx, node, c);
    }
}

// The first child, when it has finished its work.
bool first_child_done(u32 node) {
    const u32 c = get(node, logic_node::first_child);
    return c != 0 && node_has(c, FLAG_DONE);
}

// One pass more; true when the node has made all its passes (a repeat count of 0 never ends).
bool passes_over(u32 node) {
    const i32 repeat = get(node, cn::repeat_count);
    if (repeat == 0) return false;
    const i32 done = get(node, cn::pass) + 1;
    set(node, cn::pass, done);
    return done >= repeat;
}

// ---- RatedChoiceNode helpers ----
// The index of the best-rated kind: the first of equal maxima, 0 when no score is above 0.
i32 best_rated(CpuContext& ctx, u32 node) {
    const u32 list = get(node, cn::kinds);
    const i32 n = list != 0 ? get(node, cn::kind_count) : 0;
    i32 best = 0;
    float best_score = 0.0f;
    for (i32 i = 0; i < n; ++i) {
        const float s = gcall_virtual_f(ctx, receiver_of(node), msg_receiver::RATE_KIND, rd32(list + 4 * (u32)i));
        if (s > best_score) {
            best = i;
            best_score = s;
        }
    }
    return best;
}

// ---- RandomSequenceNode helpers ----
// Shuffles the list in place: one draw per position, the last one unused.
void shuffle_kinds(u32 node) {
    const u32 list = get(node, cn::kinds);
    const i32 n = get(node, cn::kind_count);
    if (list == 0) return;
    for (i32 s = 0; s < n; ++s) {
        const u32 r = game_rng_draw(entry::rng_main);
        if (s >= n - 1) continue;
        const u32 j = (u32)s + 1 + guest_remu(r, (u32)(n - s - 1));
        const u32 a = list + 4 * (u32)s, b = list + 4 * j;
        const u32 t = rd32(a);
        wr32(a, rd32(b));
        wr32(b, t);
    }
}

// An index below the list's length drawn from the game's generator; -1 without a list.
i32 random_index(u32 node) {
    const i32 n = get(node, cn::kind_count);
    if (get(node, cn::kinds) == 0 || n <= 0) return -1;
    return (i32)game_rng_below(entry::rng_main, (u32)n);
}

}  // namespace

// v0 = the node size the base kinds ask of the pool.
GUEST_FUNCTION(base_kind_max_size, 0x08964F54) { ctx.v0() = BASE_KIND_SIZE; }

// ---- SequenceNode (kind 1) ---------------------------------------------------------------------

// a0 node, a1 receiver.
GUEST_FUNCTION(sequence_node_ctor, 0x08961A38) {
    const u32 node = ctx.a0();
    construct(ctx, node, ctx.a1(), SEQUENCE_KIND, entry::sequence_node_vtable);
    set(node, cn::repeat_count, 0);
    set(node, cn::index, 0);
    set(node, cn::pass, 0);
}
// a0 node: its list is freed; the children are not touched.
GUEST_FUNCTION(sequence_node_dtor, 0x08961A84) { destroy(ctx, ctx.a0(), entry::sequence_node_vtable); }
GUEST_FUNCTION(sequence_node_delete, 0x08961AD8) { destroy_and_free(ctx, ctx.a0(), entry::sequence_node_vtable); }

// a0 node, a1 message; v0 = 1 when a new list was taken (with its repeat count).
GUEST_FUNCTION(sequence_node_on_message, 0x08961B34) {
    const u32 node = ctx.a0();
    u32 payload = 0;
    const bool taken = take_kind_list(ctx, node, ctx.a1(), payload, READS_REPEAT);
    if (taken) set(node, cn::repeat_count, get(payload, kind_list_payload::repeat_count));
    ctx.v0() = taken ? 1u : 0u;
}

// a0 node; v0 = 1 when the first kind's child was made.
GUEST_FUNCTION(sequence_node_on_activate, 0x08961BE8) {
    const u32 node = ctx.a0();
    set(node, cn::index, 0);
    set(node, cn::pass, 0);
    i32 kind = 0;
    ctx.v0() = kind_at(node, 0, kind) && add_child(ctx, node, kind, false) != 0 ? 1u : 0u;
}

// a0 node.
GUEST_FUNCTION(sequence_node_on_deactivate, 0x08961C5C) {
    const u32 node = ctx.a0();
    drop_first_child(ctx, node, false);
    set(node, cn::pass, 0);
    set(node, cn::index, 0);
}

// a0 node, f12 dt: a finished child makes way for the next kind of the list.
GUEST_FUNCTION(sequence_node_frame, 0x08961CB0) {
    const u32 node = ctx.a0();
    if (!first_child_done(node)) return;
    drop_first_child(ctx, node, true);
    i32 index = get(node, cn::index) + 1;
    if (index == get(node, cn::kind_count)) {
        if (passes_over(node)) {
            node_flags_set(node, FLAG_DONE);
            set(node, cn::index, index);
            return;
        }
        index = 0;
    }
    set(node, cn::index, index);
    add_running_child(ctx, node, index);
}

// ---- RatedChoiceNode (kind 2) ------------------------------------------------------------------

// a0 node, a1 receiver.
GUEST_FUNCTION(rated_choice_node_ctor, 0x08961DB0) {
    const u32 node = ctx.a0();
    construct(ctx, node, ctx.a1(), RATED_KIND, entry::rated_choice_node_vtable);
    set(node, cn::current_kind, 0);
}
GUEST_FUNCTION(rated_choice_node_dtor, 0x08961DF4) { destroy(ctx, ctx.a0(), entry::rated_choice_node_vtable); }
GUEST_FUNCTION(rated_choice_node_delete, 0x08961E48) { destroy_and_free(ctx, ctx.a0(), entry::rated_choice_node_vtable); }

// a0 node, a1 message; v0 = 1 when a new list was taken.
GUEST_FUNCTION(rated_choice_node_on_message, 0x08961EA4) {
    u32 payload = 0;
    ctx.v0() = take_kind_list(ctx, ctx.a0(), ctx.a1(), payload, READS_LIST) ? 1u : 0u;
}

// a0 node; v0 = 1 when a child of the best-rated kind was made.
GUEST_FUNCTION(rated_choice_node_on_activate, 0x08961F50) {
    const u32 node = ctx.a0();
    i32 kind = 0;
    ctx.v0() = get(node, cn::kinds) != 0 && kind_at(node, best_rated(ctx, node), kind) && add_child(ctx, node, kind, false) != 0 ? 1u : 0u;
}

// a0 node: the children are already deactivated by the base walk; they only go back.
GUEST_FUNCTION(rated_choice_node_on_deactivate, 0x08962034) { drop_all_children(ctx, ctx.a0()); }

// a0 node, f12 dt: switches to the best-rated kind when it is not the one running.
GUEST_FUNCTION(rated_choice_node_frame, 0x0896208C) {
    const u32 node = ctx.a0();
    if (node_has(node, FLAG_FAILED)) return;
    i32 kind = 0;
    if (!kind_at(node, best_rated(ctx, node), kind)) {
        node_flags_set(node, FLAG_FAILED);
        return;
    }
    if (kind == get(node, cn::current_kind)) return;
    drop_first_child(ctx, node, true);
    if (add_child(ctx, node, kind, true) == 0) {
        node_flags_set(node, FLAG_FAILED);
        return;
    }
    set(node, cn::current_kind, kind);
}

// ---- RandomSequenceNode (kind 3) ---------------------------------------------------------------

// a0 node, a1 receiver.
GUEST_FUNCTION(random_sequence_node_ctor, 0x089621D4) {
    const u32 node = ctx.a0();
    construct(ctx, node, ctx.a1(), RANDOM_KIND, entry::random_sequence_node_vtable);
    set(node, cn::repeat_count, 0);
    set(node, cn::shuffle, u8{0});
    set(node, cn::pass, 0);
    set(node, cn::shuffle_index, 0);
}
GUEST_FUNCTION(random_sequence_node_dtor, 0x08962224) { destroy(ctx, ctx.a0(), entry::random_sequence_node_vtable); }
GUEST_FUNCTION(random_sequence_node_delete, 0x08962278) { destroy_and_free(ctx, ctx.a0(), entry::random_sequence_node_vtable); }

// a0 node, a1 message; v0 = 1 when a new list was taken (shuffled at once in shuffle mode).
GUEST_FUNCTION(random_sequence_node_on_message, 0x089622D4) {
    const u32 node = ctx.a0();
    u32 payload = 0;
    const bool taken = take_kind_list(ctx, node, ctx.a1(), payload, kind_list_payload::size);
    if (taken) {
        set(node, cn::shuffle, get(payload, kind_list_payload::shuffle));
        set(node, cn::repeat_count, get(payload, kind_list_payload::repeat_count));
        if (get(node, cn::shuffle) != 0) shuffle_kinds(node);
    }
    ctx.v0() = taken ? 1u : 0u;
}

// a0 node; v0 = 1 when the first child (the list's head, or a random entry) was made.
GUEST_FUNCTION(random_sequence_node_on_activate, 0x08962418) {
    const u32 node = ctx.a0();
    set(node, cn::pass, 0);
    set(node, cn::shuffle_index, 0);
    i32 kind = 0;
    bool made = false;
    if (get(node, cn::kinds) != 0) {
        const i32 index = get(node, cn::shuffle) != 0 ? 0 : random_index(node);
        made = kind_at(node, index, kind) && add_child(ctx, node, kind, false) != 0;
    }
    ctx.v0() = made ? 1u : 0u;
}

// a0 node.
GUEST_FUNCTION(random_sequence_node_on_deactivate, 0x089624D8) {
    const u32 node = ctx.a0();
    drop_first_child(ctx, node, false);
    set(node, cn::pass, 0);
    set(node, cn::shuffle_index, 0);
}

// a0 node, f12 dt: a finished child makes way for the next one. After its last pass a shuffled
// node just stays idle.
GUEST_FUNCTION(random_sequence_node_frame, 0x0896252C) {
    const u32 node = ctx.a0();
    if (!first_child_done(node)) return;
    drop_first_child(ctx, node, true);
    i32 index = -1;
    if (get(node, cn::shuffle) != 0) {
        index = get(node, cn::shuffle_index) + 1;
        if (index == get(node, cn::kind_count)) {
            if (passes_over(node)) {
                set(node, cn::shuffle_index, index);
                return;
            }
            index = 0;
            shuffle_kinds(node);
        }
        set(node, cn::shuffle_index, index);
    } else {
        index = random_index(node);
    }
    add_running_child(ctx, node, index);
}

// ---- ParallelNode (kind 4) ---------------------------------------------------------------------

// a0 node, a1 receiver.
GUEST_FUNCTION(parallel_node_ctor, 0x0896270C) { construct(ctx, ctx.a0(), ctx.a1(), PARALLEL_KIND, entry::parallel_node_vtable); }
GUEST_FUNCTION(parallel_node_dtor, 0x0896274C) { destroy(ctx, ctx.a0(), entry::parallel_node_vtable); }
GUEST_FUNCTION(parallel_node_delete, 0x089627A0) { destroy_and_free(ctx, ctx.a0(), entry::parallel_node_vtable); }

// a0 node, a1 message; v0 = 1 when a new list was taken.
GUEST_FUNCTION(parallel_node_on_message, 0x089627FC) {
    u32 payload = 0;
    ctx.v0() = take_kind_list(ctx, ctx.a0(), ctx.a1(), payload, READS_LIST) ? 1u : 0u;
}

// a0 node; v0 = 1 when a child of every listed kind was made (the first failure stops, keeping
// the children made before it).
GUEST_FUNCTION(parallel_node_on_activate, 0x089628A8) {
    const u32 node = ctx.a0();
    if (get(node, cn::kinds) == 0) {
        ctx.v0() = 0;
        return;
    }
    const i32 n = get(node, cn::kind_count);
    for (i32 i = 0; i < n; ++i) {
        i32 kind = 0;
        if (!kind_at(node, i, kind) || add_child(ctx, node, kind, false) == 0) {
            ctx.v0() = 0;
            return;
        }
    }
    ctx.v0() = 1;
}

// a0 node.
GUEST_FUNCTION(parallel_node_on_deactivate, 0x08962944) { drop_all_children(ctx, ctx.a0()); }

// a0 node, f12 dt: done as soon as any child is done.
GUEST_FUNCTION(parallel_node_frame, 0x0896299C) {
    const u32 node = ctx.a0();
    LoopBound bound("logic node children", logic_node::WALK_LIMIT);
    for (u32 c = get(node, logic_node::first_child); c != 0; c = get(c, logic_node::next_sibling)) {
        bound.step();
        if (node_has(c, FLAG_DONE)) {
            node_flags_set(node, FLAG_DONE);
            return;
        }
    }
}

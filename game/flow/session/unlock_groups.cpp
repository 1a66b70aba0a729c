// The small record routines of the unlock groups: a group holds a sorted list of tiers, each
// tier a threshold on one statistics counter and the reward it grants. Group and tier records
// are plain words; the two comparisons decide the order of the sorted lists.
#include "game/toolkit/toolkit.h"
#include "game/libcxx/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/libc/libc.h"
#include "game/math/game_rng.h"

namespace {
namespace group {
constexpr Field<u32, 12> tiers_read;
constexpr u32 list = 16;
constexpr u32 size = 36;
static_assert(fields_fit(size, tiers_read));
}  // namespace group
namespace tier {
constexpr Field<i32, 0> value;
constexpr Field<i32, 4> first;
constexpr Field<i32, 8> second;
constexpr Field<u32, 12> reward;
constexpr u32 size = 16;
static_assert(fields_fit(size, value, first, second, reward));
}  // namespace tier
constexpr u32 RANDOM_SPAN = 101;  // the random addition is 0..100
constexpr u32 GROUPS_SIZE = 24;   // count word and the list
constexpr u32 GROUPS_LIST = 4;
constexpr u32 FILE_PRIORITY = 0xFFFF;

// The progress tree's words that the start-up and shut-down steps touch.
namespace ptree {
constexpr Field<u32, 0> root;
constexpr Field<u32, 4> nodes;
constexpr Field<u8, 8> busy;
constexpr Field<u32, 12> spare;
constexpr Field<u32, 16> pending;
constexpr Field<u32, 20> pending_count;
constexpr Field<u32, 24> parent;
constexpr Field<u32, 28> alloc_hook;
constexpr Field<u32, 32> release_hook;
constexpr u32 size = 36;
static_assert(fields_fit(size, root, nodes, busy, spare, pending, pending_count, parent, alloc_hook, release_hook));
constexpr u32 LEFT = 12, RIGHT = 16;  // child words of a node with 8-byte values
}  // namespace ptree

void zero_words(u32 p, u32 bytes) {
    for (u32 off = 0; off < bytes; off += 4) wr32(p + off, 0);
}

void tier_init(u32 t, i32 first, i32 second, u32 reward) {
    set(t, tier::reward, reward);
    set(t, tier::first, first);
    set(t, tier::second, second);
    const u32 r = game_rng_below(entry::rng_main, RANDOM_SPAN);
    set(t, tier::value, (i32)((u32)first + (u32)second + r));
}
}  // namespace

GUEST_FUNCTION(unlock_group_init, 0x089DA5C8) { zero_words(ctx.a0(), group::size); }

GUEST_FUNCTION(unlock_tier_set, 0x089DA660) {
    const u32 t = ctx.a0();
    wr32(t, ctx.a1());
    wr32(t + 4, ctx.a2());
    wr32(t + 8, ctx.a3());
    wr32(t + 12, ctx.t0());
}

// Groups with more tiers come first.
GUEST_FUNCTION(unlock_group_compare, 0x089DA674) {
    ctx.v0() = get(ctx.a1(), group::tiers_read) - get(ctx.a0(), group::tiers_read);
}

// Tiers rise by their threshold.
GUEST_FUNCTION(unlock_tier_compare, 0x089DAD8C) {
    ctx.v0() = (u32)get(ctx.a0(), tier::second) - (u32)get(ctx.a1(), tier::second);
}

GUEST_FUNCTION(unlock_node_init36, 0x089DAD9C) {
    const u32 p = ctx.a0();
    zero_words(p, 32);
    wr8(p + 32, 0);
}

GUEST_FUNCTION(unlock_tier_init, 0x089DAD34) { tier_init(ctx.a0(), (i32)ctx.a1(), (i32)ctx.a2(), ctx.a3()); }

GUEST_FUNCTION(unlock_group_add_tier, 0x089DA684) {
    const u32 g = ctx.a0(), first = ctx.a1(), second = ctx.a2(), reward = ctx.a3();
    const u32 t = gcall<entry::cxx_operator_new>(ctx, tier::size);
    zero_words(t, tier::size);
    tier_init(t, (i32)first, (i32)second, reward);
    gcall<entry::dlist_insert_sorted_c>(ctx, g + group::list, t, guest_entry_address(entry::unlock_tier_compare));
}

GUEST_REGION(unlock_groups_get, 0x089DA718, 0x089DA740) {
    switch (GUEST_LABEL(unlock_groups_get)) {
    case unlock_groups_get_label::at_089DA718:
        if (entry::unlock_groups_guard.get() == 0) {
            entry::unlock_groups_guard.set(1);
            zero_words(entry::unlock_groups, GROUPS_SIZE);
            libc::atexit(guest_entry_address(entry::unlock_groups_destroy));
        }
        break;
    case unlock_groups_get_label::at_089DA740:
        break;  // the shared return
    }
    ctx.v0() = entry::unlock_groups;
}

GUEST_FUNCTION(unlock_groups_destroy, 0x089DACD0) {
    gcall<entry::dlist_clear_d>(ctx, entry::unlock_groups + GROUPS_LIST);
}

// Start-up zeroes the progress tree; shut-down frees its nodes and its pending array.
GUEST_REGION(unlock_file_static_init, 0x089DAC18, 0x089DAC90, 0x089DAC9C) {
    switch (GUEST_LABEL(unlock_file_static_init)) {
    case unlock_file_static_init_label::at_089DAC18:
    case unlock_file_static_init_label::at_089DAC90:
    case unlock_file_static_init_label::at_089DAC9C:
        break;
    }
    const u32 construct = ctx.a0(), priority = ctx.a1();
    const u32 t = entry::unlock_progress_tree;
    if (priority != FILE_PRIORITY) return;
    if (construct == 1) {
        zero_words(t, ptree::size);
        return;
    }
    if (construct != 0) return;
    if (const u32 root = get(t, ptree::root)) {
        gcall<entry::keyed_tree_destroy_v8>(ctx, t, rd32(root + ptree::LEFT));
        gcall<entry::keyed_tree_destroy_v8>(ctx, t, rd32(root + ptree::RIGHT));
        if (const u32 hook = get(t, ptree::release_hook)) gcall_addr(ctx, hook, root);
        else gcall<entry::cxx_operator_delete>(ctx, root);
    }
    gcall<entry::cxx_operator_delete_array>(ctx, get(t, ptree::pending));
    set(t, ptree::pending_count, 0u);
    set(t, ptree::pending, 0u);
}

GUEST_FUNCTION(unlock_file_construct, 0x089DACF4) { gcall<entry::unlock_file_static_init>(ctx, 1u, FILE_PRIORITY); }

GUEST_FUNCTION(unlock_file_destruct, 0x089DAD14) { gcall<entry::unlock_file_static_init>(ctx, 0u, FILE_PRIORITY); }

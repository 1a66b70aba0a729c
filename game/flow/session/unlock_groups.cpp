// The small record routines of the unlock groups: a group holds a sorted list of tiers, each
// tier a threshold on one statistics counter and the reward it grants. Group and tier records
// are plain words; the two comparisons decide the order of the sorted lists.
#include "game/toolkit/toolkit.h"
#include "game/libcxx/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/libc/libc.h"
#include "game/engine/entries.h"
#include "game/math/dlist.h"
#include "game/math/game_rng.h"

namespace {
namespace group {
constexpr Field<i32, 0> prop_a;
constexpr Field<i32, 4> prop_b;
constexpr Field<i32, 8> counter;
constexpr Field<u32, 12> tiers_read;
constexpr u32 list = 16;
constexpr u32 size = 36;
static_assert(fields_fit(size, prop_a, prop_b, counter, tiers_read));
}  // namespace group
namespace tier {
constexpr Field<i32, 0> value;
constexpr Field<i32, 4> first;
constexpr Field<i32, 8> second;
constexpr Field<u32, 12> reward;
constexpr u32 size = 16;
static_assert(fields_fit(size, value, first, second, reward));
}  // namespace tier
// The 36-byte unlock node: eight words and a byte, all cleared by its set-up.
namespace unlock_node36 {
constexpr u32 words = 32;
constexpr Field<u8, 32> last_byte;
constexpr u32 size = 36;
static_assert(fields_fit(size, last_byte));
}  // namespace unlock_node36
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

// Registry keys of the unlock group class and of the reward definitions, and the reward's
// property hash (name hashes of the image's definitions).
constexpr u32 GROUP_TYPE = 0xBFBE705Cu;
constexpr u32 GROUP_BASE = 0x058E7A5Du;
constexpr u32 REWARD_TYPE = 0xEF1409AFu;
constexpr u32 REWARD_PROP = 0xF8C91842u;
constexpr u8 DIRECT_ONLY = 1;
constexpr u32 TIER_NAME_ARGUMENT = 1;
constexpr i32 NO_COUNTER = -1;

// The tier reader handed to the numbered-name walk: its virtual table and the group it fills.
namespace visitor {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> group;
constexpr u32 size = 8;
static_assert(fields_fit(size, vtable, group));
}  // namespace visitor
constexpr u32 FOUND_VALUE = 4;  // value word of a lookup result
constexpr u32 FOUND_SIZE = 12;

void zero_words(u32 p, u32 bytes) {
    for (u32 off = 0; off < bytes; off += 4) wr32(p + off, 0);
}

// The value of the property whose name text is at `name`, or `fallback` when the definition
// does not hold it.
i32 property_or(CpuContext& ctx, u32 definition, u32 name, i32 fallback) {
    GuestFrame frame(ctx, FOUND_SIZE);
    const u32 found = frame.at(0);
    zero_words(found, FOUND_SIZE);
    const u32 hash = gcall<entry::hash_path>(ctx, name);
    if (gcall<entry::table_find>(ctx, definition, hash, found) == 0) return fallback;
    return (i32)rd32(found + FOUND_VALUE);
}

// The registry entry of (type, key), or 0.
u32 registry_entry_of(CpuContext& ctx, u32 type, u32 key) {
    GuestFrame frame(ctx, 4);
    const u32 out = frame.at(0);
    wr32(out, 0);
    if (gcall<entry::registry_find>(ctx, type, key, out) == 0) return 0;
    return rd32(out);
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
    set(t, tier::value, (i32)ctx.a1());
    set(t, tier::first, (i32)ctx.a2());
    set(t, tier::second, (i32)ctx.a3());
    set(t, tier::reward, ctx.t0());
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
    zero_words(p, unlock_node36::words);
    set(p, unlock_node36::last_byte, u8{0});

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
    switch (const unlock_groups_get_label at = GUEST_LABEL(unlock_groups_get)) {
    case unlock_groups_get_label::at_089DA718:
        if (entry::unlock_groups_guard.get() == 0) {
            entry::unlock_groups_guard.set(1);
            zero_words(entry::unlock_groups, GROUPS_SIZE);
            libc::atexit(guest_entry_address(entry::unlock_groups_destroy));
        }
        break;
    case unlock_groups_get_label::at_089DA740:
        label_fatal(ctx, at);
    }
    ctx.v0() = entry::unlock_groups;
}

GUEST_FUNCTION(unlock_groups_destroy, 0x089DACD0) {
    gcall<entry::dlist_clear_d>(ctx, entry::unlock_groups + GROUPS_LIST);
}

// Start-up zeroes the progress tree; shut-down frees its nodes and its pending array.
GUEST_REGION(unlock_file_static_init, 0x089DAC18, 0x089DAC90, 0x089DAC9C) {
    switch (const unlock_file_static_init_label at = GUEST_LABEL(unlock_file_static_init)) {
    case unlock_file_static_init_label::at_089DAC18:
        break;
    case unlock_file_static_init_label::at_089DAC90:
    case unlock_file_static_init_label::at_089DAC9C:
        label_fatal(ctx, at);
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

// Pops every tier of the group and frees it; the list ends empty.
GUEST_REGION(unlock_group_clear_tiers, 0x089DA5F4, 0x089DA61C) {
    switch (const unlock_group_clear_tiers_label at = GUEST_LABEL(unlock_group_clear_tiers)) {
    case unlock_group_clear_tiers_label::at_089DA5F4:
        break;
    case unlock_group_clear_tiers_label::at_089DA61C:
        label_fatal(ctx, at);
    }
    const u32 list = ctx.a0() + group::list;
    LoopBound bound("unlock group tiers", DLIST_WALK_LIMIT);
    while (get(list, dlist::tail) != 0) {
        bound.step();
        const u32 t = gcall<entry::dlist_pop_back>(ctx, list);
        gcall<entry::cxx_operator_delete>(ctx, t);
    }
    dlist_free_all(ctx, list);
}

// Reads every unlock group of the registry into the list, each with the tiers its numbered
// entries name. The group count is read afresh on every step, as the game does.
GUEST_FUNCTION(unlock_groups_build, 0x089DA780) {
    const u32 groups = ctx.a0();
    const u32 tree = entry::unlock_progress_tree;
    set(tree, ptree::alloc_hook, guest_entry_address(entry::flow_pool_alloc));
    set(tree, ptree::release_hook, guest_entry_address(entry::flow_pool_free));
    wr32(groups, gcall<entry::registry_get_entry_short>(ctx, GROUP_TYPE, GROUP_BASE, DIRECT_ONLY));
    for (u32 d = 0; d < rd32(groups); ++d) {
        const u32 def = gcall<entry::registry_nth_derived>(ctx, GROUP_TYPE, GROUP_BASE, DIRECT_ONLY, d);
        if (def == 0) continue;
        const i32 a = property_or(ctx, def, entry::unlock_group_prop_a, 0);
        const i32 b = property_or(ctx, def, entry::unlock_group_prop_b, 0);
        const i32 counter = property_or(ctx, def, entry::unlock_group_prop_counter, NO_COUNTER);
        const u32 g = gcall<entry::cxx_operator_new>(ctx, group::size);
        zero_words(g, group::size);
        GuestFrame frame(ctx, visitor::size);
        const u32 v = frame.at(0);
        set(v, visitor::vtable, entry::unlock_tier_visitor_vtable);
        set(v, visitor::group, g);
        const u32 read = gcall<entry::table_visit_numbered_names>(ctx, def, entry::unlock_tier_name_format,
                                                                  TIER_NAME_ARGUMENT, v);
        set(g, group::tiers_read, read);
        set(g, group::prop_a, a);
        set(g, group::prop_b, b);
        set(g, group::counter, counter);
        gcall<entry::dlist_insert_sorted_c>(ctx, groups + GROUPS_LIST, g, guest_entry_address(entry::unlock_group_compare));
        set(v, visitor::vtable, entry::name_visitor_base_vtable);
    }
}

// Visit callback of the tier reader: a0 reader, a1 index, a2 name, a3 the numbered entry found.
// A tier whose definition is missing ends the group's tiers.
GUEST_REGION(unlock_tier_visit, 0x089DAAB8, 0x089DAB08, 0x089DABA8, 0x089DABE0) {
    switch (const unlock_tier_visit_label at = GUEST_LABEL(unlock_tier_visit)) {
    case unlock_tier_visit_label::at_089DAAB8:
        break;
    case unlock_tier_visit_label::at_089DAB08:
    case unlock_tier_visit_label::at_089DABA8:
    case unlock_tier_visit_label::at_089DABE0:
        label_fatal(ctx, at);
    }
    const u32 v = ctx.a0(), found = ctx.a3();
    const u32 def = registry_entry_of(ctx, GROUP_TYPE, rd32(found + FOUND_VALUE));
    if (def == 0) {
        ctx.v0() = 0;
        return;
    }
    const i32 first = property_or(ctx, def, entry::unlock_tier_prop_first, 0);
    const i32 second = property_or(ctx, def, entry::unlock_tier_prop_second, 0);
    u32 reward = 0;
    GuestFrame frame(ctx, FOUND_SIZE);
    const u32 named = frame.at(0);
    zero_words(named, FOUND_SIZE);
    const u32 hash = gcall<entry::hash_path>(ctx, u32{entry::unlock_tier_prop_reward});
    if (gcall<entry::table_find>(ctx, def, hash, named) != 0) {
        if (const u32 item = registry_entry_of(ctx, REWARD_TYPE, rd32(named + FOUND_VALUE))) {
            zero_words(named, FOUND_SIZE);
            if (gcall<entry::table_find>(ctx, item, REWARD_PROP, named) != 0) reward = rd32(named + FOUND_VALUE);
        }
    }
    gcall<entry::unlock_group_add_tier>(ctx, get(v, visitor::group), (u32)first, (u32)second, reward);
    ctx.v0() = 1;
}

// Frees every group with its tiers (last first), then empties the progress tree.
GUEST_REGION(unlock_groups_teardown, 0x089DA950, 0x089DA9A0, 0x089DA9B8, 0x089DAA04, 0x089DAA10, 0x089DAA24, 0x089DAA30) {
    switch (const unlock_groups_teardown_label at = GUEST_LABEL(unlock_groups_teardown)) {
    case unlock_groups_teardown_label::at_089DA950:
        break;
    case unlock_groups_teardown_label::at_089DA9A0:
    case unlock_groups_teardown_label::at_089DA9B8:
    case unlock_groups_teardown_label::at_089DAA04:
    case unlock_groups_teardown_label::at_089DAA10:
    case unlock_groups_teardown_label::at_089DAA24:
    case unlock_groups_teardown_label::at_089DAA30:
        label_fatal(ctx, at);
    }
    const u32 list = ctx.a0() + GROUPS_LIST;
    LoopBound bound("unlock groups", DLIST_WALK_LIMIT);
    while (get(list, dlist::tail) != 0) {
        bound.step();
        const u32 g = gcall<entry::dlist_pop_back>(ctx, list);
        gcall<entry::unlock_group_clear_tiers>(ctx, g);
        gcall<entry::cxx_operator_delete>(ctx, g);
    }
    const u32 t = entry::unlock_progress_tree;
    // An empty tree has no root: there is nothing to walk then.
    if (const u32 root = get(t, ptree::root)) {
        gcall<entry::keyed_tree_destroy_v8>(ctx, t, rd32(root + ptree::LEFT));
        gcall<entry::keyed_tree_destroy_v8>(ctx, t, rd32(root + ptree::RIGHT));
        if (const u32 hook = get(t, ptree::release_hook)) gcall_addr(ctx, hook, root);
        else gcall<entry::cxx_operator_delete>(ctx, root);
    }
    gcall<entry::cxx_operator_delete_array>(ctx, get(t, ptree::pending));
    set(t, ptree::pending_count, 0u);
    set(t, ptree::root, 0u);
    set(t, ptree::pending, 0u);
    set(t, ptree::nodes, 0u);
}

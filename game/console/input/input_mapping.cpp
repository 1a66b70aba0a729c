// Input mappings: each controlled thing owns one, which answers channel values from the binding
// set of the selected layout. Every live mapping sits in one global list so that a player's
// layout change reaches all of that player's mappings.
#include "game/console/input/input_mapping.h"
#include "game/engine/entries.h"
#include "game/engine/input_state.h"
#include "game/flow/level/entries.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/platform/entries.h"
#include "game/players/entries.h"
#include "game/text/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
// Input codes a binding kind reads by default; kinds 10, 11, 18 and 19 keep 0 (no input).
struct KindCode {
    u32 kind, code;
};
constexpr KindCode DEFAULT_KIND_CODES[] = {{0, 3},    {1, 4},    {2, 0},    {3, 0},    {4, 451},  {5, 453},
                                           {6, 452},  {7, 454},  {8, 459},  {9, 460},  {12, 463}, {13, 464},
                                           {14, 465}, {15, 466}, {16, 457}, {17, 458}};
constexpr u32 DEFAULTS_WORD = 6;
// The platform has a single pad.
constexpr u32 PAD_COUNT = 1;
// Composite sources nest a handful of levels; deeper nesting only comes from a corrupt record.
constexpr u32 COMPOSITE_DEPTH_LIMIT = 64;

u32 layout_set(u32 m, i32 index) { return get(m, imap::layouts) + bset::size * (u32)index; }

void reset_kind_codes(u32 m) {
    set(m, imap::defaults_word, DEFAULTS_WORD);
    for (const KindCode& k : DEFAULT_KIND_CODES) wr32(kind_code_at(m, k.kind), k.code);
}

// The base class's table is the image's, whose place its constructor's code gives; while that is
// not known, constructing or tearing down any mapping stops with the constant's fatal.
void mapping_construct(CpuContext& ctx, u32 m, i32 owner) {
    set(m, imap::vtable, entry::input_mapping_image_table.get());
    set(m, imap::owner, owner);
    set(m, imap::layout_count, -1);
    set(m, imap::defaults_word, 0u);
    set(m, imap::layouts, 0u);
    set(m, imap::layout_names, 0u);
    set(m, imap::current_layout, 0);
    set(m, imap::layout_flag, 0);
    for (u32 k = 0; k < imap::KIND_COUNT; ++k) wr32(kind_code_at(m, k), 0);
    gcall<entry::input_mapping_reset_kind_codes>(ctx, m);
    dlist_push_front(ctx, entry::input_mapping_list, m);
}

void destroy(CpuContext& ctx, u32 m) {
    set(m, imap::vtable, entry::input_mapping_image_table.get());
    if (const u32 sets = get(m, imap::layouts)) {
        const u32 n = array_count(sets);
        LoopBound bound("input mapping layouts", 1u << 16);
        for (u32 i = n; i-- > 0;) {
            bound.step();
            gcall<entry::binding_set_destroy>(ctx, sets + bset::size * i);
        }
        array_delete_counted(ctx, sets);
    }
    if (const u32 names = get(m, imap::layout_names)) gcall<entry::cxx_operator_delete_array>(ctx, names);
    gcall<entry::dlist_remove_value>(ctx, entry::input_mapping_list, m);
}

// Base channel value: 0 without layouts, else the selected set's channel.
float base_value(CpuContext& ctx, u32 m, u32 channel) {
    if (get(m, imap::layouts) == 0) return 0.0f;
    return gcall_f<entry::binding_set_value>(ctx, layout_set(m, get(m, imap::current_layout)), channel);
}

bool session_allows_input(CpuContext& ctx) { return (gcall<entry::session_state_is_2_or_3>(ctx) & 0xFFu) != 0; }

template <u32 Off>
bool owner_flag(CpuContext& ctx, u32 m, Field<u8, Off> f) {
    const u32 s = input_mapping_settings(ctx, m);
    return s != 0 && get(s, f) != 0;
}

// A gated class: nothing outside the playing session states; `inverted` channels flip sign.
template <typename Inverted>
float gated_value(CpuContext& ctx, u32 m, u32 channel, Inverted inverted) {
    if (!session_allows_input(ctx)) return 0.0f;
    const float v = base_value(ctx, m, channel);
    return inverted(channel) ? -v : v;
}

void select_layout(CpuContext& ctx, u32 m, i32 index) {
    // Negative indexes are refused like those past the end: the value operations index the
    // layout array with the selection.
    if (index < 0 || index >= get(m, imap::layout_count)) return;
    set(m, imap::current_layout, index);
    const u32 name = gcall<entry::input_mapping_layout_name>(ctx, m, (u32)index);
    GuestFrame frame(ctx, 8);
    wr32(frame.at(0), 0);
    gcall<entry::registry_find_typed>(ctx, LAYOUT_TYPE_HASH, name, frame.at(0));
    const u32 def = rd32(frame.at(0));
    set(m, imap::layout_flag, (u8)(gcall<entry::param_get_bool>(ctx, def, LAYOUT_FLAG_HASH, 0u) & 0xFFu));
}

u32 layout_name(CpuContext& ctx, u32 m, i32 index) {
    if (index == -1) {
        const u32 s = input_mapping_settings(ctx, m);
        index = s != 0 ? get(s, control_opts::layout_index) : 0;
    }
    const u32 names = get(m, imap::layout_names);
    // The owner's choice is expected to lie inside the built array; an index outside it (a
    // stale or damaged options record) answers no name instead of reading past the array.
    if (names == 0 || index < 0 || index >= get(m, imap::layout_count)) return 0;
    return rd32(names + 4 * (u32)index);
}

// Depth-first search for the n-th leaf below a composite source.
u32 find_leaf(CpuContext& ctx, u32 source, u32 n, u32& counter, u32 depth) {
    if (depth > COMPOSITE_DEPTH_LIMIT) runtime_fatal("input_source_find_leaf: guest data loop did not end");  // guard: loop
    const u32 children[] = {get(source, composite_src::first), get(source, composite_src::second)};
    for (const u32 child : children) {
        if (child == 0) continue;
        if ((gcall_virtual(ctx, child, isrc::is_composite) & 0xFFu) != 0) {
            if (const u32 found = find_leaf(ctx, child, n, counter, depth + 1)) return found;
        } else if (counter == n) {
            return child;
        } else {
            ++counter;
        }
    }
    return 0;
}

u32 kind_of_channel(CpuContext& ctx, u32 m, u32 channel, u32 n) {
    if (get(m, imap::layouts) == 0) return imap::NO_KIND;
    const u32 bs = layout_set(m, get(m, imap::current_layout));
    if (channel >= get(bs, bset::channel_count) || get(bs, bset::sources) == 0) return imap::NO_KIND;
    u32 source = rd32(get(bs, bset::sources) + 4 * channel);
    if (source == 0) return imap::NO_KIND;
    if ((gcall_virtual(ctx, source, isrc::is_composite) & 0xFFu) != 0) {
        u32 counter = 0;
        source = find_leaf(ctx, source, n, counter, 0);
        if (source == 0) return imap::NO_KIND;
    }
    const u32 code = gcall_virtual(ctx, source, isrc::input_code);
    if (code == 0xFFFFFFFFu) return imap::NO_KIND;
    for (u32 k = 0; k < imap::KIND_COUNT; ++k) {
        if (rd32(kind_code_at(m, k)) == code) return k;
    }
    return imap::NO_KIND;
}

void block_held(CpuContext& ctx, u32 m) {
    for (u32 k = imap::ANALOG_KINDS; k < imap::KIND_COUNT; ++k) {
        const u32 c = rd32(kind_code_at(m, k));
        if ((gcall<entry::input_code_suppressed>(ctx, c) & 0xFFu) != 0) continue;
        if (c < INPUT_CODE_COUNT && rd8(key_state_addr(c)) != 0) gcall<entry::input_suppress_code>(ctx, c);
    }
}
}  // namespace

u32 input_mapping_settings(CpuContext& ctx, u32 m) {
    const u32 block = gcall<entry::options_block_get>(ctx);
    if (block == 0) return 0;
    return control_opts::of_player(block, (u32)get(m, imap::owner));
}

u32 array_new_counted(CpuContext& ctx, u32 count, u32 elem) {
    const u32 block = gcall<entry::cxx_operator_new_array>(ctx, 4u + count * elem);
    wr32(block, count);
    return block + 4u;
}
void array_delete_counted(CpuContext& ctx, u32 first) { gcall<entry::cxx_operator_delete_array>(ctx, first - 4u); }

// ---- Base class ----------------------------------------------------------------------------------
// a0 mapping, a1 owner (local player index).
GUEST_ENTRY_RULE(input_mapping_construct, call input_mapping_soldier_init 1, call input_mapping_soldier_init -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(input_mapping_construct) { mapping_construct(ctx, ctx.a0(), (i32)ctx.a1()); }
// a0 mapping.
GUEST_FUNCTION_ENTRY_UNKNOWN(input_mapping_reset_kind_codes) { reset_kind_codes(ctx.a0()); }
// a0 mapping.
GUEST_ENTRY_RULE(input_mapping_destroy, table input_mapping_image_table 0x00)
GUEST_FUNCTION_ENTRY_UNKNOWN(input_mapping_destroy) { destroy(ctx, ctx.a0()); }
GUEST_ENTRY_RULE(input_mapping_destroy_delete, table input_mapping_image_table 0x04)
GUEST_FUNCTION_ENTRY_UNKNOWN(input_mapping_destroy_delete) {
    const u32 m = ctx.a0();
    destroy(ctx, m);
    gcall<entry::cxx_operator_delete>(ctx, m);
}
// The base class builds nothing and has no channels.
GUEST_ENTRY_RULE(input_mapping_build_none, table input_mapping_image_table 0x08)
GUEST_FUNCTION_ENTRY_UNKNOWN(input_mapping_build_none) {}
GUEST_ENTRY_RULE(input_mapping_no_channels, table input_mapping_image_table 0x0C)
GUEST_FUNCTION_ENTRY_UNKNOWN(input_mapping_no_channels) { ctx.v0() = 0; }

// a0 mapping: builds the layouts on first use, then updates the selected one.
GUEST_FUNCTION(input_mapping_update, 0x08B31D90) {
    const u32 m = ctx.a0();
    if (get(m, imap::layouts) == 0) gcall_virtual(ctx, m, imap::build);
    if (get(m, imap::layouts) == 0) return;
    gcall<entry::binding_set_update>(ctx, layout_set(m, get(m, imap::current_layout)));
}
// a0 mapping.
GUEST_FUNCTION(input_mapping_reset_all, 0x08B31DEC) {
    const u32 m = ctx.a0();
    if (get(m, imap::layouts) != 0) gcall<entry::binding_set_reset_all>(ctx, layout_set(m, get(m, imap::current_layout)));
}
// a0 mapping, a1 channel.
GUEST_FUNCTION(input_mapping_reset_channel, 0x08B31D54) {
    const u32 m = ctx.a0();
    if (get(m, imap::layouts) != 0) {
        gcall<entry::binding_set_reset_channel>(ctx, layout_set(m, get(m, imap::current_layout)), ctx.a1());
    }
}
// a0 mapping, a1 channel; f0 the value.
GUEST_ENTRY_RULE(input_mapping_channel_value, table input_mapping_image_table 0x10)
GUEST_FUNCTION_ENTRY_UNKNOWN(input_mapping_channel_value) { ctx.setf(0, base_value(ctx, ctx.a0(), ctx.a1())); }

// a0 mapping, a1 layout index.
GUEST_ENTRY_RULE(input_mapping_select_layout, call input_layout_build -1, call input_mappings_select_layout -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(input_mapping_select_layout) { select_layout(ctx, ctx.a0(), (i32)ctx.a1()); }

// a0 layout index, a1 owner: every mapping of that owner selects the layout.
GUEST_FUNCTION(input_mappings_select_layout, 0x08B31F84) {
    const i32 index = (i32)ctx.a0(), owner = (i32)ctx.a1();
    GuestFrame frame(ctx, dlist_iter::size);
    const u32 it = frame.at(0);
    set(it, dlist_iter::list, entry::input_mapping_list);
    set(it, dlist_iter::current, 0u);
    LoopBound bound("input mapping list", DLIST_WALK_LIMIT);
    for (;;) {
        bound.step();
        gcall<entry::dlist_iter_next>(ctx, it);
        const u32 node = get(it, dlist_iter::current);
        if (node == 0) break;
        const u32 m = get(node, dlist_node::value);
        if (get(m, imap::owner) == owner) select_layout(ctx, m, index);
    }
}

// a0 mapping, a1 layout index (-1 = the owner's choice); v0 the layout's name hash or 0.
GUEST_FUNCTION(input_mapping_layout_name, 0x08B32BC8) { ctx.v0() = layout_name(ctx, ctx.a0(), (i32)ctx.a1()); }

// a0 mapping, a1 channel (16 bits), a2 n: kind index of the channel's n-th input, or 0xEB00.
// The text module draws the glyph of the button bound to that kind.
GUEST_ENTRY_RULE(input_mapping_glyph_index, call special_code_resolve 1, call special_code_resolve -3)
GUEST_FUNCTION_ENTRY_UNKNOWN(input_mapping_glyph_index) { ctx.v0() = kind_of_channel(ctx, ctx.a0(), ctx.a1() & 0xFFFFu, ctx.a2()); }

// a0 mapping; v0 1. Digital inputs still held are blocked until released.
GUEST_ENTRY_RULE(input_mapping_block_held, call controller_input_step 4, calls input_code_suppressed input_suppress_code)
GUEST_FUNCTION_ENTRY_UNKNOWN(input_mapping_block_held) {
    block_held(ctx, ctx.a0());
    ctx.v0() = 1;
}

// a0 value: kinds below 4 are the analog ones.
GUEST_FUNCTION_ENTRY_UNKNOWN(input_kind_is_analog) { ctx.v0() = ctx.a0() < imap::ANALOG_KINDS ? 1u : 0u; }

// ---- Subclasses ----------------------------------------------------------------------------------
// a0 mapping, a1 owner.
GUEST_ENTRY_RULE(input_mapping_flyer_ctor, call flyer_control_settings 4, call flyer_control_settings -9, calls input_mapping_construct)
GUEST_FUNCTION_ENTRY_UNKNOWN(input_mapping_flyer_ctor) {
    const u32 m = ctx.a0();
    mapping_construct(ctx, m, (i32)ctx.a1());
    set(m, imap::vtable, entry::flyer_input_mapping_image_table);
}
GUEST_FUNCTION(input_mapping_soldier_init, 0x08B3379C) {
    const u32 m = ctx.a0();
    mapping_construct(ctx, m, (i32)ctx.a1());
    set(m, imap::vtable, entry::soldier_input_mapping_image_table);
    set(m, imap::layout_scales, 0u);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(small_controllable_input_ctor) {
    const u32 m = ctx.a0();
    mapping_construct(ctx, m, (i32)ctx.a1());
    set(m, imap::vtable, entry::small_controllable_input_mapping_vtable);
    set(m, imap::invert_vertical, 0);
}
// The player, vehicle and walker mappings carry the image's tables of their classes (the text
// module's glyph table holds mappings of the same three tables).
GUEST_FUNCTION_ENTRY_UNKNOWN(input_mapping_player_ctor) {
    const u32 m = ctx.a0();
    mapping_construct(ctx, m, (i32)ctx.a1());
    set(m, imap::vtable, entry::input_mapping_vtable_a);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(input_mapping_vehicle_ctor) {
    const u32 m = ctx.a0();
    mapping_construct(ctx, m, (i32)ctx.a1());
    set(m, imap::vtable, entry::input_mapping_vtable_b);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(input_mapping_walker_ctor) {
    const u32 m = ctx.a0();
    mapping_construct(ctx, m, (i32)ctx.a1());
    set(m, imap::vtable, entry::input_mapping_vtable_c);
}
// The pad's mapping (text module's button prompts).
GUEST_ENTRY_RULE(input_mapping_ctor_8c0, call input_glyph_table_build -2, calls input_mapping_construct)
GUEST_FUNCTION_ENTRY_UNKNOWN(input_mapping_ctor_8c0) {
    const u32 m = ctx.a0();
    mapping_construct(ctx, m, (i32)ctx.a1());
    set(m, imap::vtable, entry::pad_input_mapping_image_table);
}

// Classes that add no owned data: their destructors put their own table back and then tear
// down the base part.
GUEST_ENTRY_RULE(flyer_input_destroy, slot flyer_input_mapping_image_table 0x00)
GUEST_FUNCTION_ENTRY_UNKNOWN(flyer_input_destroy) {
    set(ctx.a0(), imap::vtable, entry::flyer_input_mapping_image_table);
    destroy(ctx, ctx.a0());
}
GUEST_ENTRY_RULE(flyer_input_destroy_delete, slot flyer_input_mapping_image_table 0x04)
GUEST_FUNCTION_ENTRY_UNKNOWN(flyer_input_destroy_delete) {
    const u32 m = ctx.a0();
    gcall<entry::flyer_input_destroy>(ctx, m);
    gcall<entry::cxx_operator_delete>(ctx, m);
}
GUEST_ENTRY_RULE(player_input_destroy, slot input_mapping_vtable_a 0x00)
GUEST_FUNCTION_ENTRY_UNKNOWN(player_input_destroy) {
    set(ctx.a0(), imap::vtable, entry::input_mapping_vtable_a);
    destroy(ctx, ctx.a0());
}
GUEST_ENTRY_RULE(player_input_destroy_delete, slot input_mapping_vtable_a 0x04)
GUEST_FUNCTION_ENTRY_UNKNOWN(player_input_destroy_delete) {
    const u32 m = ctx.a0();
    gcall<entry::player_input_destroy>(ctx, m);
    gcall<entry::cxx_operator_delete>(ctx, m);
}
GUEST_ENTRY_RULE(vehicle_input_destroy, slot input_mapping_vtable_b 0x00)
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_input_destroy) {
    set(ctx.a0(), imap::vtable, entry::input_mapping_vtable_b);
    destroy(ctx, ctx.a0());
}
GUEST_ENTRY_RULE(vehicle_input_destroy_delete, slot input_mapping_vtable_b 0x04)
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_input_destroy_delete) {
    const u32 m = ctx.a0();
    gcall<entry::vehicle_input_destroy>(ctx, m);
    gcall<entry::cxx_operator_delete>(ctx, m);
}
GUEST_ENTRY_RULE(walker_input_destroy, slot input_mapping_vtable_c 0x00)
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_input_destroy) {
    set(ctx.a0(), imap::vtable, entry::input_mapping_vtable_c);
    destroy(ctx, ctx.a0());
}
GUEST_ENTRY_RULE(walker_input_destroy_delete, slot input_mapping_vtable_c 0x04)
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_input_destroy_delete) {
    const u32 m = ctx.a0();
    gcall<entry::walker_input_destroy>(ctx, m);
    gcall<entry::cxx_operator_delete>(ctx, m);
}
// The inversion byte is plain data: nothing of its own to free.
GUEST_FUNCTION_ENTRY_UNKNOWN(small_controllable_input_destroy) {
    set(ctx.a0(), imap::vtable, entry::small_controllable_input_mapping_vtable);
    destroy(ctx, ctx.a0());
}
GUEST_FUNCTION_ENTRY_UNKNOWN(small_controllable_input_destroy_delete) {
    const u32 m = ctx.a0();
    gcall<entry::small_controllable_input_destroy>(ctx, m);
    gcall<entry::cxx_operator_delete>(ctx, m);
}
GUEST_ENTRY_RULE(soldier_input_destroy, slot soldier_input_mapping_image_table 0x00)
GUEST_FUNCTION_ENTRY_UNKNOWN(soldier_input_destroy) {
    const u32 m = ctx.a0();
    set(m, imap::vtable, entry::soldier_input_mapping_image_table);
    if (const u32 scales = get(m, imap::layout_scales)) gcall<entry::cxx_operator_delete_array>(ctx, scales);
    destroy(ctx, m);
}
GUEST_ENTRY_RULE(soldier_input_destroy_delete, slot soldier_input_mapping_image_table 0x04)
GUEST_FUNCTION_ENTRY_UNKNOWN(soldier_input_destroy_delete) {
    const u32 m = ctx.a0();
    gcall<entry::soldier_input_destroy>(ctx, m);
    gcall<entry::cxx_operator_delete>(ctx, m);
}
// The pad's binding set belongs to the platform: only the pointer is dropped.
GUEST_ENTRY_RULE(pad_input_destroy, slot pad_input_mapping_image_table 0x00)
GUEST_FUNCTION_ENTRY_UNKNOWN(pad_input_destroy) {
    const u32 m = ctx.a0();
    set(m, imap::vtable, entry::pad_input_mapping_image_table);
    set(m, imap::layouts, 0u);
    destroy(ctx, m);
}
GUEST_ENTRY_RULE(pad_input_destroy_delete, slot pad_input_mapping_image_table 0x04)
GUEST_FUNCTION_ENTRY_UNKNOWN(pad_input_destroy_delete) {
    const u32 m = ctx.a0();
    gcall<entry::pad_input_destroy>(ctx, m);
    gcall<entry::cxx_operator_delete>(ctx, m);
}
// a0 mapping: the one layout is the platform's set of the owner's pad.
GUEST_ENTRY_RULE(pad_input_build, slot pad_input_mapping_image_table 0x08)
GUEST_FUNCTION_ENTRY_UNKNOWN(pad_input_build) {
    const u32 m = ctx.a0();
    const u32 owner = (u32)get(m, imap::owner);
    const u32 sets = entry::pad_binding_sets.get();
    const u32 bs = owner < PAD_COUNT && sets != 0 ? sets + bset::size * owner : 0u;
    set(m, imap::layouts, bs);
    if (bs != 0) set(m, imap::layout_count, 1);
}

// Channel values of the classes; f0 the value.
GUEST_ENTRY_RULE(flyer_input_channel_value, slot flyer_input_mapping_image_table 0x10)
GUEST_FUNCTION_ENTRY_UNKNOWN(flyer_input_channel_value) {
    const u32 m = ctx.a0();
    const bool inv = owner_flag(ctx, m, control_opts::invert_flyer);
    ctx.setf(0, gated_value(ctx, m, ctx.a1(), [&](u32 c) { return inv && c == 1; }));
}
GUEST_ENTRY_RULE(soldier_input_channel_value, slot soldier_input_mapping_image_table 0x10)
GUEST_FUNCTION_ENTRY_UNKNOWN(soldier_input_channel_value) {
    const u32 m = ctx.a0();
    const bool inv = owner_flag(ctx, m, control_opts::invert_soldier);
    ctx.setf(0, gated_value(ctx, m, ctx.a1(), [&](u32 c) { return inv && (c == 1 || c == 3); }));
}
GUEST_FUNCTION_ENTRY_UNKNOWN(small_controllable_input_channel_value) {
    const u32 m = ctx.a0(), channel = ctx.a1();
    const float v = base_value(ctx, m, channel);
    ctx.setf(0, channel == 1 && get(m, imap::invert_vertical) != 0 ? -v : v);
}
GUEST_ENTRY_RULE(vehicle_input_channel_value, slot input_mapping_vtable_b 0x10)
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_input_channel_value) {
    const u32 m = ctx.a0();
    if (get(m, imap::current_layout) >= get(m, imap::layout_count)) return ctx.setf(0, 0.0f);
    const bool inv = owner_flag(ctx, m, control_opts::invert_vehicle);
    ctx.setf(0, gated_value(ctx, m, ctx.a1(), [&](u32 c) { return inv && c == 1; }));
}
GUEST_ENTRY_RULE(walker_input_channel_value, slot input_mapping_vtable_c 0x10)
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_input_channel_value) {
    const u32 m = ctx.a0();
    const bool inv = owner_flag(ctx, m, control_opts::invert_vehicle);
    ctx.setf(0, gated_value(ctx, m, ctx.a1(), [&](u32 c) { return inv && c == 11; }));
}

// Channel counts of the classes.
GUEST_ENTRY_RULE(flyer_input_channel_count, slot flyer_input_mapping_image_table 0x0C)
GUEST_FUNCTION_ENTRY_UNKNOWN(flyer_input_channel_count) { ctx.v0() = 20; }
GUEST_FUNCTION_ENTRY_UNKNOWN(small_controllable_input_channel_count) { ctx.v0() = 10; }
GUEST_ENTRY_RULE(soldier_input_channel_count, slot soldier_input_mapping_image_table 0x0C)
GUEST_FUNCTION_ENTRY_UNKNOWN(soldier_input_channel_count) { ctx.v0() = 32; }
GUEST_ENTRY_RULE(player_input_channel_count, slot input_mapping_vtable_a 0x0C)
GUEST_FUNCTION_ENTRY_UNKNOWN(player_input_channel_count) { ctx.v0() = 8; }
GUEST_ENTRY_RULE(vehicle_input_channel_count, slot input_mapping_vtable_b 0x0C)
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_input_channel_count) { ctx.v0() = 17; }
GUEST_ENTRY_RULE(walker_input_channel_count, slot input_mapping_vtable_c 0x0C)
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_input_channel_count) { ctx.v0() = 12; }

// The file's globals: the mapping list starts empty; at exit its remaining nodes are freed.
GUEST_STATIC_INIT(input_mapping_statics) {
    if (construct) {
        dlist_init(entry::input_mapping_list, 0, 0);
    } else {
        dlist_free_all(ctx, entry::input_mapping_list);
    }
}

// ---- The class table of the small controllable entity's mapping, whose place in the image is not
// known: destroy, destroy and free, build, channel count, channel value, one operation that
// nothing here calls and whose function is not known, and the class name (its text lies in the
// image; a placeholder until it is known). The other classes' tables are the image's ----
GUEST_TABLE_SLOT(small_controllable_input_mapping_vtable, 0x00, small_controllable_input_destroy)
GUEST_TABLE_SLOT(small_controllable_input_mapping_vtable, 0x04, small_controllable_input_destroy_delete)
GUEST_TABLE_SLOT(small_controllable_input_mapping_vtable, 0x08, small_controllable_input_build)
GUEST_TABLE_SLOT(small_controllable_input_mapping_vtable, 0x0C, small_controllable_input_channel_count)
GUEST_TABLE_SLOT(small_controllable_input_mapping_vtable, 0x10, small_controllable_input_channel_value)
GUEST_TABLE_SLOT_UNKNOWN(small_controllable_input_mapping_vtable, 0x14)
GUEST_TABLE_SLOT(small_controllable_input_mapping_vtable, 0x18, small_controllable_input_mapping_name)

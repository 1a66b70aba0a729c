// Mix presets (named lists of group targets), the six preset slots, the mixer's creation, frame
// step and teardown, and the two developer console commands that switch and push presets.
#include <algorithm>
#include "game/sound/cues/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/sound/containers/entries.h"
#include "game/sound/entries.h"
#include "game/sound/mixer/entries.h"
#include "game/sound/mixer/mix_groups.h"
#include "game/sound/mixer/mixer.h"
#include "game/engine/keyed_tree.h"
#include "game/toolkit/scratch.h"

namespace {
constexpr u32 FEATURE_SWITCHES = 4;
constexpr u32 GROUP_ARRAY_LIMIT = 0x10000;  // far above any mixer file's group count
constexpr u32 SLOTS_MODE = 2;

u32 slot_at(u32 i) { return entry::sound_mix_slots + i * mix_slot::size; }

u32 preset_find(CpuContext& ctx, u32 key) {
    const u32 value = gcall<entry::sound_keyed_tree_find>(ctx, entry::sound_preset_index, key, 1u);
    return value != 0 ? rd32(value) : 0u;
}

// The entry (or preset) pointers of a list read from the mix file; a negative count is none.
u32 list_count(i32 n) { return n > 0 ? (u32)n : 0u; }

u32 apply(CpuContext& ctx, u32 key, float fade) {
    const u32 p = preset_find(ctx, key);
    if (p == 0) return 0;
    const u32 n = list_count(get(p, mix_preset::count));
    const u32 list = get(p, mix_preset::entries);
    for (u32 i = 0; i < n; ++i) {
        const u32 e = rd32(list + 4 * i);
        if (e == 0) continue;
        const u32 g = mix_group_find(ctx, get(e, mix_entry::group_hash));
        if (g != 0 && get(g, mix_group::locked) == 0) gcall<entry::sound_group_apply>(ctx, g, e, fade);
    }
    return 1;
}

void slots_reset(CpuContext& ctx) {
    for (u32 i = 0; i < mix_slot::COUNT; ++i) {
        set(slot_at(i), mix_slot::key, 0u);
        set(slot_at(i), mix_slot::due, 0.0f);
    }
    set(slot_at(0), mix_slot::key, mix_preset::NO_PRESET);
    entry::sound_mix_top.set(entry::sound_mix_slots);
    apply(ctx, mix_preset::NO_PRESET, 0.0f);
    entry::sound_preset_slots_mode.set(SLOTS_MODE);
}

// The pointers held in a tree's values, in the order a post-order walk meets them.
void tree_values(u32 tree, std::vector<u32>& out) {
    ScratchList<u32> list;
    std::vector<u32>& nodes = *list;
    tree_post_order(get(tree, ktree::root), LINKS_V4, nodes);
    for (const u32 node : nodes) out.push_back(get(node, ktnode4::value));
}

// Frees an index's nodes and waiting list and leaves it empty: a mixer created later starts
// from an empty index, not from nodes that are gone.
void empty_index(CpuContext& ctx, u32 tree) {
    gcall<entry::sound_word_tree_destroy>(ctx, tree);
    set(tree, ktree::root, 0u);
    set(tree, ktree::count, 0);
}

void index_init(u32 tree) {
    for (u32 off = 0; off < ktree::size; off += 4) wr32(tree + off, 0);
}

// The help of a command: its name in the image's format line, then its own text.
u32 print_help(CpuContext& ctx, u32 name, u32 help) {
    gcall<entry::console_printf>(ctx, u32{entry::mix_cmd_help_format}, name);
    gcall<entry::console_printf>(ctx, help);
    return 1;
}
}  // namespace

// ---- Presets and their entries -------------------------------------------------------------
// a0 preset, a1 name: an empty preset keyed by the name's hash, added to the preset index.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_snapshot_construct) {
    const u32 p = ctx.a0();
    const u32 key = gcall<entry::hash_path>(ctx, ctx.a1());
    set(p, mix_preset::count, 0);
    set(p, mix_preset::entries, 0u);
    set(p, mix_preset::word, 0u);
    set(p, mix_preset::key, key);
    set(p, mix_preset::enabled, key != mix_preset::NO_PRESET ? 1 : 0);
    set(p, mix_preset::value_a, entry::mix_preset_value_start.get());
    set(p, mix_preset::fade, entry::mix_preset_value_start.get());
    set(p, mix_preset::spare, 0u);
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), p);
    gcall<entry::sound_word_tree_insert>(ctx, entry::sound_preset_index, key, frame.at(0));
}

// a0 entry: the first target settings; the caller names the group.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_group_settings_init) {
    const u32 e = ctx.a0();
    set(e, mix_entry::level, entry::mix_level_start.get());
    set(e, mix_entry::param_a, rd32(entry::mix_param_start.addr));
    set(e, mix_entry::param_b, rd32(entry::mix_level_start.addr));
    for (u32 i = 0; i < FEATURE_SWITCHES; ++i) wr8(e + mix_entry::options + i, 0);
    for (u32 i = FEATURE_SWITCHES; i < 2 * FEATURE_SWITCHES; ++i) wr8(e + mix_entry::options + i, 1);
}

// a0 key: v0 the preset or 0.
GUEST_FUNCTION(sound_preset_find, 0x08919AF4) { ctx.v0() = preset_find(ctx, ctx.a0()); }

// a0 key, f12 fade time: every entry moves its group (unless the group is locked or unknown);
// v0 0 when the key names no preset.
GUEST_FUNCTION(sound_snapshot_select, 0x08919B8C) { ctx.v0() = apply(ctx, ctx.a0(), ctx.getf(12)); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_preset_apply_fwd) {
    ctx.v0() = gcall<entry::sound_snapshot_select>(ctx, ctx.a0(), ctx.getf(12));
}

// a0 group, a1 entry, f12 fade time. With no fade the entry takes effect at once and the group
// stays idle; otherwise the fades start here and run in the frame step.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_group_apply) {
    const u32 g = ctx.a0(), e = ctx.a1();
    const float fade = ctx.getf(12);
    set(g, mix_group::param_a, get(e, mix_entry::param_a));
    set(g, mix_group::param_b, get(e, mix_entry::param_b));
    set(g, mix_group::option, get(e, mix_entry::option));
    set(g, mix_group::unpaused, get(e, mix_entry::unpaused));
    for (u32 i = 0; i < FEATURE_SWITCHES; ++i) wr8(g + mix_group::features + i, rd8(e + mix_entry::options + 4 + i));
    set(g, mix_group::fade_time, fade);
    const u8 mute = get(e, mix_entry::mute);
    if (fade == 0.0f) {
        const float instant = entry::mix_instant_value.get();
        gcall<entry::sound_group_set_solo>(ctx, g, (u32)get(e, mix_entry::solo));
        set(g, mix_group::muted, mute);
        set(g, mix_group::mute_request, mute);
        set(g, mix_group::mute_value, mute != 0 ? 0.0f : instant);
        set(g, mix_group::fade_to, get(e, mix_entry::level));
        set(g, mix_group::fade_progress, instant);
        set(g, mix_group::level, get(e, mix_entry::level));
    } else {
        set(g, mix_group::solo_request, get(e, mix_entry::solo));
        set(g, mix_group::fade_from, get(g, mix_group::level));
        set(g, mix_group::fade_progress, 0.0f);
        set(g, mix_group::mute_request, mute);
        set(g, mix_group::fade_to, get(e, mix_entry::level));
    }
    mix_mark_dirty();
}

// a0 preset: its entries and their array go; its key leaves the index unless the whole mixer
// is being torn down.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_preset_destroy) {
    const u32 p = ctx.a0();
    const u32 n = list_count(get(p, mix_preset::count));
    const u32 list = get(p, mix_preset::entries);
    for (u32 i = 0; i < n; ++i) gcall<entry::cxx_operator_delete>(ctx, rd32(list + 4 * i));
    gcall<entry::cxx_operator_delete_array>(ctx, list);
    set(p, mix_preset::count, 0);
    set(p, mix_preset::entries, 0u);
    if (entry::sound_mixer_closing.get() == 0)
        gcall<entry::sound_word_tree_remove>(ctx, entry::sound_preset_index, get(p, mix_preset::key));
}

// ---- Slots and the mixer's life -------------------------------------------------------------
// Empties the six preset slots (slot 0 holds the no-preset key) and applies the no-preset key
// at once. The game flow also runs it when it sets up a level.
GUEST_FUNCTION(sound_voices_reset, 0x089195AC) { slots_reset(ctx); }

GUEST_FUNCTION_ENTRY_UNKNOWN(sound_mixer_create) {
    if (entry::sound_mixer.get() != 0) return;
    const u32 m = gcall<entry::cxx_operator_new>(ctx, mix_mixer::size);
    mix_mixer_init(m);
    entry::sound_mixer.set(m);
    slots_reset(ctx);
    gcall<entry::console_add_command_kind5>(ctx, u32{entry::mix_cmd_switch_name},
                                            guest_entry_address(entry::sound_cmd_preset_switch), 1u, 0u);
    gcall<entry::console_add_command_kind5>(ctx, u32{entry::mix_cmd_push_name},
                                            guest_entry_address(entry::sound_cmd_preset_push), 1u, 0u);
}

// v0 1 when the effective levels were computed this frame. Slots whose due time has passed are
// pushed again first.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_mixer_frame) {
    const u32 m = entry::sound_mixer.get();
    ctx.v0() = 0;
    if (m == 0) return;
    const float now = entry::game_time.get();
    for (u32 i = 1; i < mix_slot::COUNT; ++i) {
        const float due = get(slot_at(i), mix_slot::due);
        if (due != 0.0f && due < now)
            gcall<entry::sound_mix_push>(ctx, get(slot_at(i), mix_slot::key), entry::mix_due_push_fade.get());
    }
    ctx.v0() = gcall<entry::sound_mixer_update>(ctx, m);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(sound_mixer_destroy) {
    const u32 m = entry::sound_mixer.get();
    if (m == 0) return;
    entry::sound_mixer_closing.set(1);
    ScratchList<u32> list;
    std::vector<u32>& owned = *list;
    tree_values(entry::sound_preset_index, owned);
    for (const u32 p : owned) {
        gcall<entry::sound_preset_destroy>(ctx, p);
        gcall<entry::cxx_operator_delete>(ctx, p);
    }
    empty_index(ctx, entry::sound_preset_index);
    owned.clear();
    tree_values(entry::sound_group_index, owned);
    // The game frees only the groups its name index holds; a group whose name was already
    // taken never joined the index but is still in the mixer's array, and would be lost.
    const u32 groups = get(m, mix_mixer::groups);
    const i32 count = groups != 0 ? get(m, mix_mixer::count) : 0;
    LoopBound bound("mixer groups", GROUP_ARRAY_LIMIT);
    for (i32 i = 0; i < count; ++i) {
        bound.step();
        const u32 g = rd32(groups + 4 * (u32)i);
        if (g != 0 && std::find(owned.begin(), owned.end(), g) == owned.end()) owned.push_back(g);
    }
    for (const u32 g : owned) {
        gcall<entry::sound_group_index_remove>(ctx, g);
        gcall<entry::cxx_operator_delete>(ctx, g);
    }
    empty_index(ctx, entry::sound_group_index);
    entry::sound_mixer_closing.set(0);
    gcall<entry::cxx_operator_delete_array>(ctx, get(m, mix_mixer::groups));
    set(m, mix_mixer::count, 0);
    set(m, mix_mixer::groups, 0u);
    gcall<entry::cxx_operator_delete>(ctx, m);
    entry::sound_mixer.set(0);
    slots_reset(ctx);
    gcall<entry::console_remove_command>(ctx, u32{entry::mix_cmd_switch_name});
    gcall<entry::console_remove_command>(ctx, u32{entry::mix_cmd_push_name});
}

// ---- Console commands (a0 the argument text, a1 and a2 the console's two request flags) ----
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_cmd_preset_switch) {
    const u32 name = entry::mix_cmd_switch_name;
    if ((ctx.a1() & 0xFFu) != 0 || (ctx.a2() & 0xFFu) != 0)
        return void(ctx.v0() = print_help(ctx, name, entry::mix_cmd_switch_help));
    const u32 key = gcall<entry::hash_path>(ctx, ctx.a0());
    const u32 r = gcall<entry::sound_preset_switch>(ctx, key, entry::mix_cmd_switch_fade.get());
    if (r == 0) gcall<entry::console_printf>(ctx, u32{entry::mix_cmd_switch_failed});
    ctx.v0() = r;
}

GUEST_FUNCTION_ENTRY_UNKNOWN(sound_cmd_preset_push) {
    const u32 name = entry::mix_cmd_push_name;
    if ((ctx.a1() & 0xFFu) != 0 || (ctx.a2() & 0xFFu) != 0)
        return void(ctx.v0() = print_help(ctx, name, entry::mix_cmd_push_help));
    const u32 key = gcall<entry::hash_path>(ctx, ctx.a0());
    const u32 r = gcall<entry::sound_mix_push>(ctx, key, entry::mix_cmd_push_fade.get());
    if (r == 0) gcall<entry::console_printf>(ctx, u32{entry::mix_cmd_push_failed});
    ctx.v0() = r;
}

// Both indexes start empty and the slots clear; at exit the indexes let their nodes go.
GUEST_STATIC_INIT(sound_mixer_statics) {
    if (construct) {
        index_init(entry::sound_group_index);
        index_init(entry::sound_preset_index);
        for (u32 off = 0; off < mix_slot::COUNT * mix_slot::size; off += 4) wr32(entry::sound_mix_slots + off, 0);
    } else {
        gcall<entry::sound_word_tree_destroy>(ctx, entry::sound_group_index);
        gcall<entry::sound_word_tree_destroy>(ctx, entry::sound_preset_index);
    }
}

// The match setup and map rotation commands the front end's menus run: a rotation entry is built
// one choice at a time (map, mode, era, zone), and entries are removed, printed, cleared or
// drawn at random. The screens read what these print and their answer word.
#include "game/frontend/setup/setup.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/math/dlist.h"
#include "game/math/game_rng.h"
#include "game/objects/registry/entries.h"

namespace {
using fe_setup::flag;
using fe_setup::no_value;
using fe_setup::usage;

constexpr u32 ROTATION_MAX = 16;
constexpr u32 MODES = 5;
constexpr u32 ERAS = 2;
constexpr u32 STEP_MAP = 0, STEP_MODE = 1, STEP_ZONE = 3;
constexpr u32 RANDOM_TRIES = 100;   // draws per choice of a random entry
// A random entry is drawn until one is added; on a map list where no map admits a mode, era and
// zone that would never end, so the rounds are capped and then nothing is added.
constexpr u32 RANDOM_ROUNDS = 1000;
constexpr u32 RANDOM_ZONES[] = {2, 4, 8};
constexpr u32 MAP_LIST_WALK = 1u << 20;

namespace rentry {
constexpr Field<u32, 0> map;
constexpr Field<u32, 4> mode;
constexpr Field<u32, 8> era;
constexpr Field<u32, 12> zone;
}  // namespace rentry

u32 map_list_length() { return get(u32{entry::cfg_available_list}, dlist::count); }

// The map of the node `position` places after the head, 0 when the list is shorter.
u32 map_at(u32 position) {
    u32 node = get(u32{entry::cfg_available_list}, dlist::head);
    LoopBound bound("match setup map list", MAP_LIST_WALK);
    for (u32 i = 0; i < position && node != 0; ++i) {
        bound.step();
        node = get(node, dlist_node::next);
    }
    return node != 0 ? get(node, dlist_node::value) : 0u;
}

// The selection counts maps from the end of the list: choice 0 is the last node.
u32 map_of_choice(u32 n) {
    const u32 length = map_list_length();
    return n < length ? map_at(length - 1 - n) : 0u;
}

// The step's candidate values in order: 0, 1, 2 … for mode and era, 1, 2, 4, 8 for the zone.
u32 first_candidate(u32 step) { return step == STEP_ZONE ? 1u : 0u; }
u32 next_candidate(u32 step, u32 v) { return step == STEP_ZONE ? v * 2 : v + 1; }

// The n-th (from 0) candidate the chosen map offers at this step; `found` says whether there is
// one. When the candidates run out first the answer is the value past the last one.
u32 nth_offered(CpuContext& ctx, u32 step, u32 n, bool& found) {
    const u32 map = entry::match_setup_map.get();
    const u32 limit = gcall<entry::match_setup_step_limit>(ctx);
    u32 seen = 0, v = first_candidate(step);
    found = false;
    for (; v < limit; v = next_candidate(step, v)) {
        if (gcall<entry::match_setup_item_available>(ctx, map, v) == 0) continue;
        if (seen++ == n) {
            found = true;
            return v;
        }
    }
    return v;
}

void rotation_add_chosen(CpuContext& ctx) {
    gcall<entry::rotation_add>(ctx, entry::match_setup_map.get(), (u32)entry::match_setup_mode.get(),
                               (u32)entry::match_setup_era.get(), entry::match_setup_zone.get(), 1u);
}

// One round of the random draw: a map, then a mode, an era and a zone it offers. True when all
// four were found (the entry is then handed to the rotation, which may still refuse it).
bool random_round(CpuContext& ctx, bool& map_found) {
    const u32 length = map_list_length();
    const u32 pick = game_rng_below(entry::rng_main, length + 1);
    const u32 map = pick < length ? map_at(pick) : 0u;
    entry::match_setup_map.set(map);
    map_found = map != 0;
    if (!map_found) return false;
    u32 found = 0;
    for (u32 i = 0; i < RANDOM_TRIES; ++i) {
        const u32 mode = game_rng_below(entry::rng_main, MODES);
        if (gcall<entry::cfg_record_slot_any_mode_word>(ctx, map, mode) != 0) {
            entry::match_setup_mode.set((i32)mode);
            ++found;
            break;
        }
    }
    // The era is tested with whatever mode is chosen, also when no mode was found.
    for (u32 i = 0; i < RANDOM_TRIES; ++i) {
        const u32 era = game_rng_below(entry::rng_main, ERAS);
        if (gcall<entry::cfg_record_slot_any_mode_bit>(ctx, map, (u32)entry::match_setup_mode.get(), era) != 0) {
            entry::match_setup_era.set((i32)era);
            ++found;
            break;
        }
    }
    for (u32 i = 0; i < RANDOM_TRIES; ++i) {
        const u32 zone = RANDOM_ZONES[game_rng_below(entry::rng_main, 3)];
        if (gcall<entry::cfg_record_slot_test>(ctx, map, (u32)entry::match_setup_mode.get(),
                                               (u32)entry::match_setup_era.get(), zone) != 0) {
            entry::match_setup_zone.set(zone);
            ++found;
            break;
        }
    }
    return found == 3;
}
}  // namespace

// a0 help flag. Starts a setup: a full rotation is announced first, then the rotation is kept or
// emptied by the restart byte, which stays set from then on.
GUEST_FUNCTION(fe_setup_begin, 0x08AF866C) {
    if (fe_setup::help_only(ctx)) return usage(ctx, entry::fe_setup_begin_usage);
    if (entry::rotation_count.get() == ROTATION_MAX) gcall<entry::rotation_full_flag_set>(ctx, 1u);
    if (entry::match_setup_restart.get() != 0) gcall<entry::fe_setup_reset>(ctx, 0u);
    entry::match_setup_restart.set(1);
    ctx.v0() = 1;
}

// a0 value, a1 no-argument flag, a2 help flag.
GUEST_FUNCTION(fe_setup_reset_flag_set, 0x08AF8620) {
    if (no_value(ctx)) return usage(ctx, entry::fe_setup_reset_flag_set_usage);
    entry::match_setup_restart.set(flag(ctx.a0()) ? 1 : 0);
    ctx.v0() = 1;
}

// a0 choice. A map choice moves on to the mode; a later choice is committed, and a finished
// selection goes to the rotation (which may refuse it) and starts over.
GUEST_FUNCTION(fe_setup_pick, 0x08AF8444) {
    if (no_value(ctx)) return void(ctx.v0() = 1);
    const u32 n = ctx.a0();
    const u32 step = (u32)entry::match_setup_step.get();
    bool complete = false;
    if (step == STEP_MAP) {
        if (const u32 map = map_of_choice(n); map != 0) {
            entry::match_setup_map.set(map);
            entry::match_setup_step.set(STEP_MODE);
        }
    } else if (step <= STEP_ZONE && entry::match_setup_map.get() != 0) {
        bool found = false;
        const u32 v = nth_offered(ctx, step, n, found);
        complete = gcall<entry::match_setup_step_commit>(ctx, v) != 0;
    }
    gcall<entry::match_setup_widget_refresh>(ctx);
    if (complete) {
        rotation_add_chosen(ctx);
        fe_setup::selection_clear();
    }
    ctx.v0() = 1;
}

// a0 unused, a1/a2 flags: one step back; 0 at the first step.
GUEST_FUNCTION(fe_setup_back, 0x08AF85EC) {
    if (no_value(ctx)) return void(ctx.v0() = 1);
    const i32 step = entry::match_setup_step.get();
    if (step <= 0) return void(ctx.v0() = 0);
    entry::match_setup_step.set(step - 1);
    ctx.v0() = 1;
}

// a0 help flag. No selection and an empty rotation.
GUEST_FUNCTION(fe_setup_reset, 0x08AF8700) {
    if (fe_setup::help_only(ctx)) return usage(ctx, entry::fe_setup_reset_usage);
    fe_setup::selection_clear();
    gcall<entry::rotation_clear>(ctx);
    ctx.v0() = 1;
}

// a0 choice: prints the name of choice n of the current step (the flags are not looked at).
GUEST_FUNCTION(fe_setup_choice_name, 0x08AF8770) {
    const u32 n = ctx.a0();
    const u32 step = (u32)entry::match_setup_step.get();
    u32 result = 1;
    if (step == STEP_MAP) {
        const u32 map = map_of_choice(n);
        if (map != 0)
            gcall<entry::console_output>(ctx, gcall<entry::cfg_record_title_text>(ctx, map));
        else
            result = 0;
    } else if (step <= STEP_ZONE && entry::match_setup_map.get() != 0) {
        bool found = false;
        const u32 v = nth_offered(ctx, step, n, found);
        if (found)
            gcall<entry::console_output>(ctx, gcall<entry::match_setup_item_name>(ctx, v));
        else
            result = 0;
    }
    ctx.v0() = result;
}

// a0 index. The rotation ignores an index at or past its count.
GUEST_FUNCTION(fe_rotation_remove, 0x08AF88D4) {
    if (no_value(ctx)) return usage(ctx, entry::fe_rotation_remove_usage);
    gcall<entry::rotation_remove>(ctx, ctx.a0());
    ctx.v0() = 1;
}

GUEST_FUNCTION(fe_rotation_clear, 0x08AF891C) {
    if (fe_setup::help_only(ctx)) return usage(ctx, entry::fe_rotation_clear_usage);
    gcall<entry::rotation_clear>(ctx);
    ctx.v0() = 1;
}

// a0 index: prints the entry's map, mode, era and (when the mode takes one) zone; 0 when there
// is no such entry.
GUEST_FUNCTION(fe_rotation_entry_print, 0x08AF8C90) {
    if (no_value(ctx)) return usage(ctx, entry::fe_rotation_entry_print_usage);
    const u32 e = gcall<entry::rotation_entry_get>(ctx, ctx.a0());
    if (e == 0 || get(e, rentry::map) == 0) return void(ctx.v0() = 0);
    const u32 mode = get(e, rentry::mode);
    const bool zoned = gcall<entry::has_local_authority>(ctx, mode) == 0;
    const u32 map_name = gcall<entry::cfg_record_title_text>(ctx, get(e, rentry::map));
    const u32 mode_text = gcall<entry::game_type_text_a>(ctx, mode);
    const u32 era_name = gcall<entry::team_table_entry>(ctx, get(e, rentry::era));
    if (zoned) {
        const u32 zone_name = gcall<entry::mode_bit_text>(ctx, get(e, rentry::zone), 1u, 0u);
        gcall<entry::console_output>(ctx, u32{entry::rotation_entry_format_zoned}, map_name, mode_text, era_name,
                                     zone_name);
    } else {
        gcall<entry::console_output>(ctx, u32{entry::rotation_entry_format}, map_name, mode_text, era_name);
    }
    ctx.v0() = 1;
}

// a0 help flag. Draws until one entry is complete and hands it to the rotation; the selection
// starts over after every round.
GUEST_FUNCTION(fe_rotation_add_random, 0x08AF8960) {
    if (fe_setup::help_only(ctx)) return usage(ctx, entry::fe_rotation_add_random_usage);
    for (u32 round = 0; round < RANDOM_ROUNDS; ++round) {
        bool map_found = false;
        const bool complete = random_round(ctx, map_found);
        if (!map_found) continue;
        if (complete) rotation_add_chosen(ctx);
        fe_setup::selection_clear();
        if (complete) return void(ctx.v0() = 1);
    }
    fe_setup::selection_clear();
    ctx.v0() = 1;
}

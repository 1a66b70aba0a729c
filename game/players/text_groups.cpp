// The named text groups the game keeps loaded: which ones come in at start-up, which ones each
// mode brings and drops, and which set depends on the side being played. Each list is a run of
// {group hash, file-name text} pairs in the image, closed by a pair whose text word is 0.
#include "game/toolkit/toolkit.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/session/entries.h"
#include "game/math/entries.h"
#include "game/platform/entries.h"
#include "game/players/entries.h"
#include "game/resources/entries.h"

namespace {
constexpr u32 PAIR_BYTES = 8;
constexpr u32 NAME_BYTES = 256;
// The image's lists are a few dozen pairs at most; a list that never closes stops here.
constexpr u32 MAX_PAIRS = 4096;

constexpr i32 MODE_OWN_GROUPS = 2;   // the top-level request and the flow mode that bring their own set
constexpr i32 MODE_DROP_ALL = 4;     // the top-level request that drops every set
constexpr i32 GAME_TYPE_EXTRA = 5;   // the session game type with a set of its own

template <typename Each>
void for_each_pair(u32 list, Each&& each) {
    for (u32 i = 0, p = list; i < MAX_PAIRS; ++i, p += PAIR_BYTES) {
        const u32 file = rd32(p + 4);
        if (file == 0) return;
        each(rd32(p), file);
    }
}

void load_list(CpuContext& ctx, u32 list) {
    for_each_pair(list, [&](u32 hash, u32 file) {
        if (gcall<entry::named_table_find_group>(ctx, hash) != 0) return;
        GuestFrame frame(ctx, NAME_BYTES);
        const u32 name = frame.at(0);
        wr8(name, 0);
        gcall<entry::text_printf>(ctx, name, entry::text_group_file_format, NAME_BYTES, 1u, file,
                                  gcall<entry::language_suffix_get>(ctx), entry::text_group_file_ending);
        gcall<entry::resource_file_load_default>(ctx, name);
    });
}

void unload_list(CpuContext& ctx, u32 list) {
    for_each_pair(list, [&](u32 hash, u32) { gcall<entry::named_table_remove_group>(ctx, hash); });
}

u32 side_list(bool second) { return second ? entry::text_groups_side_b : entry::text_groups_side_a; }
}  // namespace

// Picks the language from the system setting, remembers it, and loads the start-up set.
GUEST_FUNCTION(game_setup, 0x089F17BC) {
    const u32 language = gcall<entry::system_language_group>(ctx);
    entry::startup_language.set(language);
    gcall<entry::language_set>(ctx, language);
    load_list(ctx, entry::text_groups_startup);
}

// a0 list: loads the groups of the list that are not there yet.
GUEST_REGION(text_groups_load, 0x089F1980, 0x089F19D4) {
    using L = text_groups_load_label;
    switch (const L at = GUEST_LABEL(text_groups_load)) {
    case L::at_089F1980:
        load_list(ctx, ctx.a0());
        break;
    case L::at_089F19D4:  // inside the walk: which registers carry the cursor is not described
        label_fatal(ctx, at);
    }
}

// a0 list.
GUEST_FUNCTION(text_groups_unload, 0x089F1A40) { unload_list(ctx, ctx.a0()); }

// Loads what the current mode needs: a mode with its own set takes only that one.
GUEST_REGION(session_players_prepare, 0x089F18B0, 0x089F18EC, 0x089F18F8) {
    using L = session_players_prepare_label;
    switch (const L at = GUEST_LABEL(session_players_prepare)) {
    case L::at_089F18B0:
        if (entry::top_mode_request.get() == MODE_OWN_GROUPS) {
            load_list(ctx, entry::text_groups_mode);
            break;
        }
        if (entry::session_game_type.get() == GAME_TYPE_EXTRA) load_list(ctx, entry::text_groups_game_type);
        load_list(ctx, side_list(entry::global_mode_word.get() != 0));
        break;
    case L::at_089F18EC:  // mid-body points whose register contents are not described
    case L::at_089F18F8:
        label_fatal(ctx, at);
    }
}

// Drops what the current mode brought; the drop-all request takes every set.
GUEST_REGION(mode_text_groups_apply, 0x089F17F4, 0x089F1830, 0x089F1848, 0x089F1854) {
    using L = mode_text_groups_apply_label;
    switch (const L at = GUEST_LABEL(mode_text_groups_apply)) {
    case L::at_089F17F4:
        if (entry::top_mode_request.get() == MODE_DROP_ALL) {
            for (u32 list : {u32{entry::text_groups_mode}, u32{entry::text_groups_game_type}, side_list(false), side_list(true)})
                unload_list(ctx, list);
            break;
        }
        if ((i32)entry::flow_mode.get() == MODE_OWN_GROUPS) unload_list(ctx, entry::text_groups_mode);
        if (entry::session_game_type.get() == GAME_TYPE_EXTRA) unload_list(ctx, entry::text_groups_game_type);
        unload_list(ctx, side_list(entry::global_mode_word.get() != 0));
        break;
    case L::at_089F1830:  // mid-body points whose register contents are not described
    case L::at_089F1848:
    case L::at_089F1854:
        label_fatal(ctx, at);
    }
}

// a0 low byte: which side's set to drop.
GUEST_FUNCTION(text_group_apply, 0x089F1920) { unload_list(ctx, side_list((ctx.a0() & 0xFFu) != 0)); }

// a0 low byte: which side's set to load. Nothing in the game calls it.
GUEST_FUNCTION(text_groups_load_side, 0x089F1950) { load_list(ctx, side_list((ctx.a0() & 0xFFu) != 0)); }

GUEST_STATIC_INIT(text_groups_statics, 0x089F1AA0, 0x089F1B60, -) {
    if (construct) store_scaled_colours(entry::text_groups_colours, entry::text_groups_colour_scale);
}

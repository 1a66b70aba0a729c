// The overlay screen: the single widget screen the game flow puts over the picture (results,
// messages, the waiting screens, mode selection and the loading screen), with the small routines
// around a level load that choose its layout, its hint text and the progress bar's place, and
// that end the loading sequence.
//
// Nothing says what the registers hold at the routines' inner labels: entering there is fatal. The
// hint-group cases that sit after overlay_texts_bind are the exception: each names its group.
#include <bit>
#include "game/toolkit/toolkit.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/frontend/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/gameobjects/model/entries.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/replicated/level/entries.h"
#include "game/text/entries.h"
#include "game/text/text.h"
#include "game/ui/core/entries.h"
#include "game/ui/entries.h"
#include "game/ui/objects/entries.h"
#include "game/ui/widgets/entries.h"
#include "game/flow/zones/entries.h"
#include "game/ui/module/entries.h"

namespace {
constexpr u32 OVERLAY_BANK = 5;
constexpr u32 ROUND_UI_BANK = 15;
constexpr u32 KEEP_RESOURCES_KEY = 0xD924B718u;  // the shared screen of level kind 2
constexpr u32 CLOSE_KEY_A = 0xFE24F2FAu;
constexpr u32 MODE_SELECT_KEY = 0x5D30E453u;
constexpr u32 TITLE_FIRST_KEY = 0x8EEB427Du;
constexpr u32 TITLE_KEY = 0xDC887009u;
constexpr u32 PROGRESS_ANCHOR_KEY = 0xF2328E90u;
constexpr u32 HUB_HINT_GROUP = 0x91DFE06Bu;
constexpr u32 DEFAULT_HINT_GROUP = 0xAA1C2066u;
constexpr u32 NAME_CAPACITY = 256;
constexpr u32 LEVEL_KIND_SHARED = 2;
constexpr i32 TOP_MODE_HUB = 2;
constexpr i32 TOP_MODE_TITLE = 4;
constexpr i32 GAME_TYPE_STORY = 5;
constexpr u32 GAME_TYPE_COUNT = 6;  // entries of the hint-group jump table
constexpr u32 SHOWN_BITS = 0x2800;
constexpr u32 DRAW_FLAGS = 0x2002;
constexpr u32 SESSION_DESC_BYTES = 12;
constexpr VOff WIDGET_DRAW = 8_vb;
constexpr VOff WIDGET_UPDATE = 16_vb;
constexpr VOff WIDGET_SET_SIZE = 168_vb;
constexpr VOff WIDGET_POSITION = 36_vb;
constexpr VOff BAR_SET_ORIGIN = 20_vb;
constexpr VOff BAR_REFRESH = 16_vb;
constexpr VOff SCENE_STOP = 16_vb;

namespace widget {
constexpr Field<u32, 144> id;
constexpr Field<u32, 276> flags;
}  // namespace widget
namespace scene {
constexpr Field<u8, 156> running;
}
namespace hintgroup {
constexpr Field<u32, 0> count;
}

u32 level_kind() { return entry::flow_scratch_state.get(); }
float frame_width() { return i32_to_f32(entry::screen_width.get()); }
float frame_height() { return i32_to_f32(entry::screen_height.get()); }

u32 overlay_command_name() { return entry::overlay_command_name.get(); }

void refresh_screen(CpuContext& ctx) { gcall<entry::screen_slots_rebuild>(ctx); }

void overlay_console_items_add(CpuContext& ctx) {
    const u32 command = overlay_command_name();
    if (gcall<entry::console_has_command>(ctx, command) != 0) return;
    gcall<entry::console_add_command_kind0>(ctx, command, guest_entry_address(entry::overlay_hint_command), 1u, 0u);
    const u32 time_name = entry::overlay_time_name.get();
    gcall<entry::console_add_float>(ctx, time_name, entry::overlay_time_var.addr, 1u, 0u, entry::overlay_time_min.get(),
                                    entry::overlay_time_max.get());
    gcall<entry::console_set_flag>(ctx, time_name);
    const u32 mode_name = entry::overlay_mode_name.get();
    gcall<entry::console_add_int>(ctx, mode_name, gcall<entry::mode_flags_address>(ctx), 0u, 0x7FFFFFFFu, 1u, 0u);
    gcall<entry::console_set_flag>(ctx, mode_name);
}

// The tail of overlay_texts_bind: one hint text drawn at random from the group with this hash.
// An empty group keeps the hint at 0 (the guest divides by the count unchecked).
void hint_pick(CpuContext& ctx, u32 group_hash) {
    const u32 group = gcall<entry::named_table_find_group>(ctx, group_hash);
    if (group == 0) return;
    const u32 draw = game_rng_draw(entry::rng_main);
    const u32 count = get(group, hintgroup::count);
    if (count == 0) return;
    entry::overlay_screen_aux.set(gcall<entry::named_group_value_at>(ctx, group, draw % count));
}

void name_format(CpuContext& ctx, u32 buffer, u32 format, u32 tag) {
    gcall<entry::text_printf>(ctx, buffer, format, NAME_CAPACITY, 1u, tag);
}
}  // namespace

// ---- The overlay widget -----------------------------------------------------------------------
GUEST_REGION(overlay_screen_open, 0x089E7FB8, 0x089E7FF0, 0x089E803C, 0x089E806C, 0x089E80B4, 0x089E80F0) {
    using L = overlay_screen_open_label;
    switch (const L at = GUEST_LABEL(overlay_screen_open)) {
    case L::at_089E7FB8:
        break;
    case L::at_089E7FF0:
    case L::at_089E803C:
    case L::at_089E806C:
    case L::at_089E80B4:
    case L::at_089E80F0:
        label_fatal(ctx, at);
    }
    const u32 key = gcall<entry::overlay_key_build>(ctx, entry::overlay_name);
    if (key == 0) return;
    gcall<entry::ui_current_entry_set>(ctx, 0u);
    entry::overlay_screen.set(gcall<entry::ui_object_find>(ctx, key, 1u));
    // The layout of this key is loaded already: only find the widget again.
    if (entry::overlay_screen_key.get() != key) {
        gcall<entry::overlay_screen_close>(ctx);
        gcall<entry::idmap_load>(ctx, entry::overlay_layout_name, OVERLAY_BANK);
        u32 loaded = 1;
        if (rd8(entry::overlay_name) != 0) loaded = gcall<entry::idmap_load>(ctx, entry::overlay_name, OVERLAY_BANK);
        if (loaded != 0) entry::overlay_screen_key.set(key);
    }
    entry::overlay_screen.set(gcall<entry::ui_object_find>(ctx, key, 1u));
    if (entry::overlay_screen.get() == 0) {
        gcall<entry::overlay_screen_close>(ctx);
        refresh_screen(ctx);
        return;
    }
    gcall<entry::overlay_texts_bind>(ctx);
    gcall<entry::overlay_widgets_bind>(ctx);
    overlay_console_items_add(ctx);
    const u32 screen = entry::overlay_screen.get();
    gcall_virtual(ctx, screen, WIDGET_SET_SIZE, frame_width(), frame_height());
    gcall_virtual(ctx, screen, WIDGET_UPDATE, 0.0f);
    refresh_screen(ctx);
}

GUEST_REGION(overlay_screen_close, 0x089E81BC, 0x089E8220, 0x089E8250) {
    using L = overlay_screen_close_label;
    switch (const L at = GUEST_LABEL(overlay_screen_close)) {
    case L::at_089E8220:
    case L::at_089E8250:
        label_fatal(ctx, at);
    case L::at_089E81BC:
        if (entry::overlay_screen_key.get() == 0) return;
        if (entry::overlay_screen_key.get() == KEEP_RESOURCES_KEY) goto console_items;
        gcall<entry::idmap_release_bank>(ctx, OVERLAY_BANK);
        gcall<entry::bank_unload_level>(ctx, OVERLAY_BANK);
        gcall<entry::idrec_scope_clear>(ctx, OVERLAY_BANK);
        if (entry::overlay_screen.get() != 0) gcall<entry::ui_page_release>(ctx, entry::overlay_screen.get(), 1u);
        gcall<entry::ui_object_release>(ctx, CLOSE_KEY_A, 1u);
        gcall<entry::ui_object_release>(ctx, MODE_SELECT_KEY, 1u);
    console_items: {
        const u32 command = overlay_command_name();
        if (gcall<entry::console_has_command>(ctx, command) != 0) {
            gcall<entry::console_remove_command>(ctx, command);
            gcall<entry::console_remove_variables>(ctx, entry::overlay_time_name.get(), 0u);
            gcall<entry::console_remove_variables>(ctx, entry::overlay_mode_name.get(), 0u);
        }
        entry::overlay_screen_key.set(0);
        entry::overlay_screen.set(0);
        entry::overlay_screen_aux.set(0);
        refresh_screen(ctx);
        return;
    }
    }
}

GUEST_REGION(overlay_screen_update, 0x089E7F4C, 0x089E7F74) {
    using L = overlay_screen_update_label;
    switch (const L at = GUEST_LABEL(overlay_screen_update)) {
    case L::at_089E7F74:
        label_fatal(ctx, at);
    case L::at_089E7F4C: {
        const u32 screen = entry::overlay_screen.get();
        if (screen == 0) return;
        if ((get(screen, widget::flags) & SHOWN_BITS) == 0) gcall<entry::ui_object_dismiss>(ctx, get(screen, widget::id), 0u);
    }
        gcall<entry::ui_current_entry_set>(ctx, 0u);
        gcall_virtual(ctx, entry::overlay_screen.get(), WIDGET_UPDATE, entry::frame_time.get());
        return;
    }
}

GUEST_REGION(overlay_screen_draw, 0x089E7E50, 0x089E7F14) {
    using L = overlay_screen_draw_label;
    switch (const L at = GUEST_LABEL(overlay_screen_draw)) {
    case L::at_089E7F14:
        label_fatal(ctx, at);
    case L::at_089E7E50:
        if (level_kind() != LEVEL_KIND_SHARED) {
            const u32 s = entry::backdrop_quad;
            const float uv = entry::overlay_fade_uv.get();
            set(s, spr::first_colour, 0xFFFFFFFFu);
            set(s, spr::draw_mode, 0u);
            gcall<entry::sprite2d_set_uv_rect>(ctx, s, 0.0f, 0.0f, uv, uv);
            set(s, spr::axis_aligned, (u8)1);
            set(s, spr::per_corner_colour, (u8)0);
            gcall<entry::sprite2d_set_rect>(ctx, s, 0.0f, 0.0f, frame_width(), frame_height());
            set(s, spr::first_colour, 0xFF000000u);
            set(s, spr::texture, -1);
            gcall<entry::sprite2d_draw>(ctx, s, 1u);
            gcall<entry::gfx_reset_render_mode>(ctx);
        }
        if (entry::overlay_screen.get() == 0) return;
        gcall<entry::ui_current_entry_set>(ctx, 0u);
        gcall_virtual(ctx, entry::overlay_screen.get(), WIDGET_DRAW, DRAW_FLAGS);
        return;
    }
}

// Tears down the UI of a round: the overlay, the views and the round's UI bank.
GUEST_FUNCTION(ui_reset, 0x089E6954) {
    gcall<entry::overlay_screen_close>(ctx);
    gcall<entry::ui_views_reset>(ctx);
    gcall<entry::ui_entries_layout>(ctx);
    gcall<entry::idmap_release_bank>(ctx, ROUND_UI_BANK);
    gcall<entry::bank_unload_level>(ctx, ROUND_UI_BANK);
    gcall<entry::idrec_scope_clear>(ctx, ROUND_UI_BANK);
    refresh_screen(ctx);
    entry::zone_common_loaded.set(0);
}

GUEST_FUNCTION(overlay_screen_open_b, 0x089E7D3C) {
    gcall<entry::overlay_screen_open>(ctx);
    entry::movie_screen_flag.set(0);
}

GUEST_FUNCTION(overlay_frame, 0x089E7E2C) {
    gcall<entry::overlay_screen_update>(ctx);
    gcall<entry::overlay_screen_draw>(ctx);
}

// ---- Loading end --------------------------------------------------------------------------------
GUEST_REGION(loading_finish, 0x089E6DD0, 0x089E6E24, 0x089E6E48, 0x089E6E58) {
    using L = loading_finish_label;
    switch (const L at = GUEST_LABEL(loading_finish)) {
    case L::at_089E6E24:
    case L::at_089E6E48:
    case L::at_089E6E58:
        label_fatal(ctx, at);
    case L::at_089E6DD0: {
        const u32 now = gcall<entry::clock_counter_now>(ctx);
        // Measured only while the stored time is zero of either sign: a value set at the console stays.
        if ((std::bit_cast<u32>(entry::load_time.get()) & 0x7FFFFFFFu) == 0)
            entry::load_time.set(u32_to_f32(now - entry::load_start_tick.get()) * entry::load_tick_seconds.get());
        entry::zone_load_state.set(0);
        if (entry::flow_display_gate.get() != 0) {
            gcall<entry::loading_scene_stop>(ctx);
            goto views;
        }
    }
        gcall<entry::overlay_loading_end>(ctx);
    views:
        if (gcall<entry::level_kind_test_a>(ctx) == 0) gcall<entry::environment_views_reset>(ctx);
        gcall<entry::loading_end>(ctx);
        entry::flow_scratch_state.set(0);
        return;
    }
}

GUEST_REGION(loading_scene_stop, 0x089E7C78, 0x089E7CB0) {
    using L = loading_scene_stop_label;
    switch (const L at = GUEST_LABEL(loading_scene_stop)) {
    case L::at_089E7CB0:
        label_fatal(ctx, at);
    case L::at_089E7C78: {
        const u32 s = gcall<entry::keyed_tree_find_d>(ctx, entry::handler_registry.get(), entry::flow_display_gate.get());
        if (s != 0 && get(s, scene::running) != 0) gcall_virtual(ctx, s, SCENE_STOP);
    }
        entry::flow_display_gate.set(0);
        entry::load_hold_flag.set(0);
        return;
    }
}

// a0 = whether to print the fixed text; v0 = 1. Otherwise prints the chosen hint, when there is one.
// Both go out as the argument of a plain "%s" line, so that a '%' in a hint loaded from a resource
// file is printed as it stands instead of being read as a conversion.
GUEST_FUNCTION(overlay_hint_command, 0x089E7CE0) {
    const bool fixed = (ctx.a0() & 0xFF) != 0;
    const u32 text = fixed ? (u32)entry::overlay_hint_fixed_text : entry::overlay_screen_aux.get();
    if (text != 0) {
        GuestFrame format(ctx, 4);
        guest_write_bytes(format.at(0), "%s", 3);
        gcall<entry::console_printf>(ctx, format.at(0), text);
    }
    ctx.v0() = 1;
}

GUEST_FUNCTION(return_one, 0x089E7D10) { ctx.v0() = 1; }

GUEST_REGION(overlay_loading_end, 0x089E7D60, 0x089E7E14) {
    using L = overlay_loading_end_label;
    switch (const L at = GUEST_LABEL(overlay_loading_end)) {
    case L::at_089E7E14:
        label_fatal(ctx, at);
    case L::at_089E7D60:
        entry::movie_screen_flag.set(1);
        if (level_kind() != LEVEL_KIND_SHARED) {
            // Three blank frames with the screen colour at black, then the old colour again.
            GuestFrame kept(ctx, 16);
            for (u32 i = 0; i < 16; i += 4) wr32(kept.at(i), rd32(entry::fog_colour + i));
            gcall<entry::fog_set_colour>(ctx, 0.0f, 0.0f, 0.0f);
            for (int i = 0; i < 3; ++i) {
                gcall<entry::draw2d_begin>(ctx);
                gcall<entry::draw2d_end>(ctx);
            }
            gcall<entry::fog_set_colour_from_vector>(ctx, kept.at(0));
        }
        const u32 screen = entry::overlay_screen.get();
        if (screen != 0 && (get(screen, widget::flags) & SHOWN_BITS) != 0)
            gcall<entry::ui_object_show_overlay>(ctx, get(screen, widget::id));
        return;
    }
}

// a0 = name buffer (256 bytes); v0 = the key of the overlay layout named in it.
GUEST_REGION(overlay_key_build, 0x089E82B8, 0x089E8358, 0x089E8374) {
    using L = overlay_key_build_label;
    switch (const L at = GUEST_LABEL(overlay_key_build)) {
    case L::at_089E82B8:
        break;
    case L::at_089E8358:
    case L::at_089E8374:
        label_fatal(ctx, at);
    }
    const u32 buffer = ctx.a0();
    const u32 record = entry::cfg_record_current.get();
    const u32 tag = record != 0 ? rd32(record) : 0u;
    u32 key = 0;
    entry::overlay_name_byte.set(1);
    if (entry::top_mode_request.get() == TOP_MODE_TITLE) {
        if (entry::first_title_flag.get() != 0) {
            name_format(ctx, buffer, entry::overlay_format_title_first, tag);
            key = TITLE_FIRST_KEY;
            entry::overlay_name_byte.set(0);
        } else {
            name_format(ctx, buffer, entry::overlay_format_title, tag);
            key = TITLE_KEY;
        }
    } else if ((i32)entry::flow_mode.get() == TOP_MODE_HUB) {
        name_format(ctx, buffer, entry::overlay_format_hub, tag);
        key = gcall<entry::hash_path>(ctx, tag);
    } else if (entry::session_game_type.get() == GAME_TYPE_STORY) {
        name_format(ctx, buffer, entry::overlay_format_story, tag);
        const u32 h = gcall<entry::hash_path>(ctx, tag);
        key = gcall<entry::hash_path_seeded>(ctx, h, entry::overlay_story_suffix);
    } else {
        name_format(ctx, buffer, entry::overlay_format_game, tag);
        key = gcall<entry::hash_path>(ctx, tag);
    }
    if (level_kind() == LEVEL_KIND_SHARED) {
        ctx.v0() = KEEP_RESOURCES_KEY;
        return;
    }
    if (gcall<entry::path_build_and_test>(ctx, buffer) != 0) {
        ctx.v0() = key;
        return;
    }
    name_format(ctx, buffer, entry::overlay_format_title, 0u);
    ctx.v0() = TITLE_KEY;
}

// Chooses the hint text shown on the overlay. The hint group comes from the image's table per
// session game type, read after an unsigned range check (a negative type is refused too).
GUEST_REGION(overlay_texts_bind, 0x089E845C, 0x089E84B8, 0x089E84C0) {
    using L = overlay_texts_bind_label;
    u32 hash = DEFAULT_HINT_GROUP;
    switch (const L at = GUEST_LABEL(overlay_texts_bind)) {
    case L::at_089E845C: {
        entry::overlay_screen_aux.set(0);
        if ((i32)entry::flow_mode.get() == TOP_MODE_HUB) {
            hash = HUB_HINT_GROUP;
            break;
        }
        const u32 type = (u32)entry::session_game_type.get();
        if (type >= GAME_TYPE_COUNT) return;
        const u32 label = rd32(entry::overlay_hint_group_table + 4u * type);
        using C = overlay_text_group_cases_label;
        switch (label) {
        case (u32)L::at_089E84B8: hash = HUB_HINT_GROUP; break;
        case (u32)L::at_089E84C0: hash = DEFAULT_HINT_GROUP; break;
        case (u32)C::at_089E8528:
        case (u32)C::at_089E8534:
        case (u32)C::at_089E8540: gcall_label<entry::overlay_text_group_cases>(ctx, label); return;
        default: region_label_fatal(ctx, entry::overlay_texts_bind.addr, label);
        }
        break;
    }
    case L::at_089E84B8:  // which group each of these two cases names is the table's data
    case L::at_089E84C0:
        label_fatal(ctx, at);
    }
    hint_pick(ctx, hash);
}

// The three case bodies of the hint-group table that sit after overlay_texts_bind: each names its
// group and goes on with the common draw; no register carries anything into them.
GUEST_REGION(overlay_text_group_cases, 0x089E8528, 0x089E8534, 0x089E8540) {
    using L = overlay_text_group_cases_label;
    u32 hash = 0;
    switch (GUEST_LABEL(overlay_text_group_cases)) {
    case L::at_089E8528: hash = 0x3D110F36u; break;
    case L::at_089E8534: hash = 0x93D39BF8u; break;
    case L::at_089E8540: hash = 0xB5B9AD5Fu; break;
    }
    hint_pick(ctx, hash);
}

// Places the loading progress bar: by default at a fixed share of the frame, or where the
// layout's anchor widget sits.
GUEST_FUNCTION(overlay_widgets_bind, 0x089E854C) {
    float x = frame_width() * entry::overlay_bar_x_scale.get() - entry::overlay_bar_x_offset.get();
    float y = frame_height() * entry::overlay_bar_y_scale.get();
    const u32 anchor = gcall<entry::widget_find_by_key>(ctx, entry::overlay_screen.get(), PROGRESS_ANCHOR_KEY);
    if (anchor != 0) {
        x = rdf(gcall_virtual(ctx, anchor, WIDGET_POSITION));
        y = rdf(gcall_virtual(ctx, anchor, WIDGET_POSITION) + 4);
    }
    GuestFrame origin(ctx, 8);
    wrf(origin.at(0), x);
    wrf(origin.at(4), y);
    gcall_virtual(ctx, entry::load_progress_bar, BAR_SET_ORIGIN, origin.at(0));
    gcall_virtual(ctx, entry::load_progress_bar, BAR_REFRESH);
}

GUEST_FUNCTION(load_time_register, 0x089E6598) {
    gcall<entry::console_add_float>(ctx, entry::load_time_name, entry::load_time.addr, 1u, 0u, entry::load_time_min.get(),
                                    entry::load_time_max.get());
    gcall<entry::console_set_flag>(ctx, entry::load_time_name);
}

// a0 = three words; SessionDescPending becomes a fresh copy of them (the old copy is freed).
GUEST_FUNCTION(session_desc_store, 0x089E68C0) {
    const u32 src = ctx.a0();
    if (entry::session_desc_pending.get() != 0) {
        gcall<entry::cxx_operator_delete_array>(ctx, entry::session_desc_pending.get());
        entry::session_desc_pending.set(0);
    }
    // operator new[] never comes back empty (a failed allocation is fatal).
    const u32 copy = gcall<entry::cxx_operator_new_array>(ctx, SESSION_DESC_BYTES);
    for (u32 i = 0; i < SESSION_DESC_BYTES; i += 4) wr32(copy + i, rd32(src + i));
    entry::session_desc_pending.set(copy);
}

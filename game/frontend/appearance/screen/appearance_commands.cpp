// The console commands that drive the appearance screen: opening it (its two read-only
// variables, the page variable's hash, the snapshot and the preview), closing, leaving and
// cancelling it, and the commands that change the edited selector, colours, model and variant
// choice and extra item. The registration enters these and the reporting commands and the
// console variables of each local profile.
#include <algorithm>
#include "game/frontend/loadout/entries.h"
#include "game/frontend/appearance/entries.h"
#include "game/frontend/appearance/screen/appearance_screen.h"
#include "game/frontend/setup/setup.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/frontend/class_picker/entries.h"
#include "game/frontend/entries.h"
#include "game/gameplay/entries.h"
#include "game/players/entries.h"
#include "game/session/admin.h"
#include "game/session/entries.h"
#include "game/teams/hub/entries.h"
#include "game/ui/core/entries.h"
#include "game/ui/objects/entries.h"
#include "game/ui/widgets/entries.h"
#include "game/ui/widgets/widget_anim.h"

namespace {
using namespace appear;
using fe_setup::help_only;
using fe_setup::no_value;
using fe_setup::usage;

constexpr u32 NAME_UNITS = 128;    // the 256-byte name buffer of the two variables
constexpr u32 HASH_TEXT_BYTES = 128;
constexpr u32 FOCUS_TEXT_BYTES = 35;
constexpr u32 TERMINATE = 1;
constexpr i32 INT_MAX_VALUE = 0x7FFFFFFF;
constexpr u32 CHANGED_BIT = 4;     // of a player slot's word +128: its appearance changed
constexpr Field<u32, 128> slot_flags;
constexpr Field<u32, 252> list_word_b;
constexpr Field<u32, 248> list_word_a;
constexpr u32 MODE_FLAGS_SPAWN = 8;
constexpr u32 PLAY_WORD_IN_GAME = 3;
constexpr u32 SCREEN_SHOWN = 1;  // bit of the screen's state byte
constexpr u32 LIST_SELECTED = 512;  // a list widget's selected position

u32 current_profile(CpuContext& ctx) { return gcall<entry::local_profile_current>(ctx); }
u32 current_entry(CpuContext& ctx) { return gcall<entry::ui_current_entry_get>(ctx); }
void options_changed() { wr8(entry::save_record + OPTIONS_CHANGED, 1); }
bool locked(CpuContext& ctx, u32 id) { return gcall<entry::item_is_locked>(ctx, id) != 0; }

// The choice list shows the change at once: its two cached words go and the screen redraws.
void choice_list_reset(CpuContext& ctx) {
    if (const u32 o = gcall<entry::ui_object_find>(ctx, CHOICE_OBJECT, 1u)) {
        set(o, list_word_b, 0u);
        set(o, list_word_a, 0u);
    }
    gcall<entry::ui_current_screen_mark_dirty>(ctx, SCREEN);
}

// A read-only integer variable under `name` bound to `at`, unless the name is taken.
void read_only_int(CpuContext& ctx, u32 name, u32 at) {
    gcall<entry::console_add_int>(ctx, name, at, 0u, (u32)INT_MAX_VALUE, 1u, 0u);
    gcall<entry::console_set_flag>(ctx, name);
}

void open_screen(CpuContext& ctx) {
    const u32 p = current_profile(ctx);
    if (const u32 w = gcall<entry::preview_widget_find>(ctx)) gcall<entry::model_view_release_model>(ctx, w);
    const i32 s = get(p, profile::selector);
    gcall<entry::award_check_all>(ctx, u32{entry::save_record}, 1u);
    const u32 number = (u32)get(p, profile::number);
    GuestFrame frame(ctx, 2 * NAME_UNITS + HASH_TEXT_BYTES);
    const u32 name = frame.at(0), narrow = frame.at(2 * NAME_UNITS);
    gcall<entry::ui_format_pair>(ctx, u32{entry::customize_modified_var_base}, number, name, NAME_UNITS);
    if (gcall<entry::console_has>(ctx, name) == 0) read_only_int(ctx, name, p + profile::modified.offset);
    gcall<entry::ui_format_pair>(ctx, u32{entry::customize_page_var_base}, number, name, NAME_UNITS);
    if (gcall<entry::console_has>(ctx, name) == 0) {
        // Bound to the page list's selected position: the binding goes again at close.
        if (const u32 list = gcall<entry::ui_widget_find_in_page>(ctx, SCREEN, PAGE_LIST))
            read_only_int(ctx, name, list + LIST_SELECTED);
    }
    gcall<entry::text_printf>(ctx, narrow, u32{entry::customize_page_var_format}, HASH_TEXT_BYTES, TERMINATE,
                              u32{entry::customize_page_var_base}, number);
    set(p, profile::page_hash, gcall<entry::hash_path>(ctx, narrow));
    gcall<entry::ui_object_open_by_key>(ctx, PREVIEW_OBJECT, 0u, 0u);
    gcall<entry::ui_object_open_by_key>(ctx, CHOICE_OBJECT, 0u, 0u);
    gcall<entry::ui_focus_take>(ctx, CHOICE_OBJECT);
    gcall<entry::profile_swatches_update>(ctx, (u32)s, PREVIEW_OBJECT);
    gcall<entry::local_profile_snapshot_take>(ctx, p);
    gcall<entry::local_profile_preview_refresh>(ctx, p);
    set(p, profile::shown_page, -1);
}

void leave_screen(CpuContext& ctx) {
    gcall<entry::save_write_if_ready>(ctx);
    gcall<entry::ui_object_show>(ctx, SCREEN, 1u);
    u32 to = RETURN_SCREEN;
    if (entry::play_word.get() == PLAY_WORD_IN_GAME)
        to = entry::mode_flags.get() == MODE_FLAGS_SPAWN ? RETURN_SCREEN_MODE_8 : RETURN_SCREEN_OTHER;
    gcall<entry::ui_object_open_by_key>(ctx, to, 1u, 0u);
}

// The colour setters: `ids` the table of content ids, `byte` the choice's colour index.
template <typename Byte>
void colour_set(CpuContext& ctx, u32 ids, Byte byte) {
    const u32 n = ctx.a0();
    // The value comes from a console line: a position past the table changes nothing.
    if (n >= COLOURS || locked(ctx, rd32(ids + 4 * n))) return void(ctx.v0() = 1);
    const u32 p = current_profile(ctx);
    const i32 s = get(p, profile::selector);
    if (const u32 c = gcall<entry::appearance_choice_current>(ctx, p)) set(c, byte, (u8)n);
    options_changed();
    if (const u32 slot = gcall<entry::registry_walk_find>(ctx, current_entry(ctx))) set(slot, slot_flags, get(slot, slot_flags) | CHANGED_BIT);
    gcall<entry::profile_swatches_update>(ctx, (u32)s, PREVIEW_OBJECT);
    gcall<entry::local_profile_preview_refresh>(ctx, p);
    gcall<entry::ui_focus_take>(ctx, CHOICE_OBJECT);
    choice_list_reset(ctx);
    ctx.v0() = 1;
}

u32 model_def(CpuContext& ctx, u32 key) { return definition_find(ctx, MODEL_TYPE, key); }

// False when the wanted choice is locked (nothing stored then).
bool choice_store(CpuContext& ctx, u32 p, u32 c, u32 n) {
    const i32 s = get(p, profile::selector);
    const i32 page = (i32)gcall<entry::local_profile_page_get>(ctx, p);
    if (page == 0) {
        if (locked(ctx, model_key_at(s, n))) return false;
        if (get(c, choice::model) != n) {
            set(c, choice::model, n);
            set(c, choice::variant, 0u);
        }
    } else if (page == 1) {
        const u32 m = gcall<entry::choice_slot_key>(ctx, u32{entry::save_record}, (u32)s, current_entry(ctx));
        const u32 def = model_def(ctx, m);
        const u32 ref = gcall<entry::param_get_ref>(ctx, def, rd32(entry::variant_property_keys + 4 * n), 0u);
        if (locked(ctx, ref)) return false;
        set(c, choice::variant, n);
    }
    return true;
}
void choice_set(CpuContext& ctx, u32 n) {
    if ((gcall<entry::ui_object_state_get>(ctx, SCREEN, 1u) & SCREEN_SHOWN) == 0) return;
    if (n >= CHOICES) return;  // a console value past the three choices changes nothing
    const u32 p = current_profile(ctx);
    if (const u32 c = gcall<entry::appearance_choice_current>(ctx, p)) {
        if (!choice_store(ctx, p, c, n)) return;
    }
    options_changed();
    gcall<entry::local_profile_preview_refresh>(ctx, p);
    choice_list_reset(ctx);
}

void extra_set(CpuContext& ctx, u32 n) {
    if (n >= EXTRAS || locked(ctx, rd32(entry::extra_ids + 4 * n))) return;
    const u32 e = current_entry(ctx);
    GuestFrame frame(ctx, record::size);
    const u32 copy = frame.at(0);
    for (u32 i = 0; i < record::size; i += 4) wr32(copy + i, rd32(record_of(e) + i));
    set(copy, record::extra, n);
    gcall<entry::player_record_set>(ctx, u32{entry::save_record}, copy, e);
    gcall<entry::local_profile_preview_refresh>(ctx, current_profile(ctx));
    gcall<entry::ui_focus_take>(ctx, CHOICE_OBJECT);
    choice_list_reset(ctx);
}

// The id at position `i` of a table of `n`, 0 for a position the table does not have.
u32 id_at(u32 table, u32 n, u32 i) { return i < n ? rd32(table + 4 * i) : 0u; }

// n 0..4: nothing, the choice list, the chosen colour A, the chosen colour B, the chosen extra.
u32 choice_focus(CpuContext& ctx, u32 n) {
    if (n >= OPTIONS) return 1;
    gcall<entry::ui_object_open_by_key>(ctx, CHOICE_OBJECT, 1u, 1u);
    gcall<entry::ui_focus_take>(ctx, CHOICE_OBJECT);
    const u32 c = gcall<entry::appearance_choice_current>(ctx, current_profile(ctx));
    if (c == 0) return 0;
    // The positions come from the save data: one the table lacks focuses nothing.
    u32 key = 0;
    switch (n) {
    case 0: return 1;
    case 1: key = CHOICE_LIST; break;
    case 2: key = id_at(entry::colour_a_ids, COLOURS, get(c, choice::colour_a)); break;
    case 3: key = id_at(entry::colour_b_ids, COLOURS, get(c, choice::colour_b)); break;
    default: key = id_at(entry::extra_ids, EXTRAS, get(record_of(current_entry(ctx)), record::extra));
    }
    const u32 w = key != 0 ? gcall<entry::ui_widget_find_in_page>(ctx, CHOICE_OBJECT, key) : 0u;
    gcall<entry::ui_focus_give>(ctx, w != 0 ? get(w, widget::id) : 0u);
    return 1;
}
}  // namespace

// a0 help flag. Every kind-0 handler answers 1.
GUEST_FUNCTION(fe_customize_open, 0x08B03F2C) {
    if (help_only(ctx)) return usage(ctx, entry::customize_usage_open);
    open_screen(ctx);
    ctx.v0() = 1;
}

GUEST_FUNCTION(fe_customize_close, 0x08B04118) {
    if (help_only(ctx)) return usage(ctx, entry::customize_usage_close);
    gcall<entry::ui_object_show>(ctx, PREVIEW_OBJECT, 1u);
    gcall<entry::ui_object_show>(ctx, CHOICE_OBJECT, 1u);
    const u32 p = current_profile(ctx);
    const u32 hash = get(p, profile::page_hash);
    if (gcall<entry::console_find_hash>(ctx, hash) != 0) gcall<entry::console_remove_variable_by_hash>(ctx, hash, 0u);
    // The page variable points into the page list, which may go with the screen: whatever name
    // the hash was taken from, the variable of the opening's name goes too.
    GuestFrame frame(ctx, 2 * NAME_UNITS);
    gcall<entry::ui_format_pair>(ctx, u32{entry::customize_page_var_base}, (u32)get(p, profile::number), frame.at(0), NAME_UNITS);
    gcall<entry::console_remove_variables>(ctx, frame.at(0), 0u);
    gcall<entry::new_awards_b_clear>(ctx);
    ctx.v0() = 1;
}

GUEST_FUNCTION(fe_customize_leave, 0x08B04F94) {
    if (help_only(ctx)) return usage(ctx, entry::customize_usage_leave);
    leave_screen(ctx);
    ctx.v0() = 1;
}

// Back to what the screen opened with, then out.
GUEST_FUNCTION(fe_customize_cancel, 0x08B05034) {
    if (help_only(ctx)) return usage(ctx, entry::customize_usage_cancel);
    gcall<entry::local_profile_snapshot_restore>(ctx, current_profile(ctx));
    gcall<entry::fe_customize_leave>(ctx, 0u);
    ctx.v0() = 1;
}

GUEST_FUNCTION(fe_customize_extra_open, 0x08B05088) {
    if (help_only(ctx)) return usage(ctx, entry::customize_usage_extra_open);
    gcall<entry::ui_object_open_by_key>(ctx, EXTRA_SCREEN, 1u, 1u);
    ctx.v0() = 1;
}

// The return screen holds one widget per selector, named by the selector's number.
GUEST_FUNCTION(fe_selector_focus, 0x08B041B4) {
    if (help_only(ctx)) return usage(ctx, entry::customize_usage_selector_focus);
    GuestFrame frame(ctx, 36);
    const u32 text = frame.at(0);
    gcall<entry::text_printf>(ctx, text, u32{entry::customize_selector_key_format}, FOCUS_TEXT_BYTES, TERMINATE,
                              (u32)get(current_profile(ctx), profile::selector));
    const u32 key = gcall<entry::hash_path>(ctx, text);
    if (const u32 w = gcall<entry::ui_widget_find_in_page>(ctx, RETURN_SCREEN, key)) {
        // Without a current screen there is no object to take the focus.
        if (const u32 screen = gcall<entry::screen_current_get>(ctx))
            gcall<entry::ui_object_pending_focus_set>(ctx, screen, get(w, widget::id));
    }
    ctx.v0() = 1;
}

// a0 value, a1 no-argument flag, a2 help flag.
GUEST_FUNCTION(fe_selector_set, 0x08B0561C) {
    if (no_value(ctx)) return usage(ctx, entry::customize_usage_selector_set);
    const u32 n = ctx.a0();
    const u32 p = current_profile(ctx);
    set(p, profile::selector, (i32)n);
    gcall<entry::profile_swatches_update>(ctx, n, gcall<entry::screen_current_word144>(ctx));
    gcall<entry::local_profile_preview_refresh>(ctx, p);
    ctx.v0() = 1;
}

GUEST_FUNCTION(fe_colour_a_set, 0x08B0526C) {
    if (no_value(ctx)) return usage(ctx, entry::customize_usage_colour_a_set);
    colour_set(ctx, entry::colour_a_ids, choice::colour_a);
}

GUEST_FUNCTION(fe_colour_b_set, 0x08B0539C) {
    if (no_value(ctx)) return usage(ctx, entry::customize_usage_colour_b_set);
    colour_set(ctx, entry::colour_b_ids, choice::colour_b);
}

// The model choice on page 0, the variant choice on page 1; only the no-argument flag asks for
// the usage line.
GUEST_FUNCTION(fe_choice_set, 0x08B04598) {
    if (fe_setup::flag(ctx.a1())) return usage(ctx, entry::customize_usage_choice_set);
    choice_set(ctx, ctx.a0());
    ctx.v0() = 1;
}

GUEST_FUNCTION(fe_extra_set, 0x08B054CC) {
    if (no_value(ctx)) return usage(ctx, entry::customize_usage_extra_set);
    extra_set(ctx, ctx.a0());
    ctx.v0() = 1;
}

// n 0..4: nothing, the choice list, the chosen colour A, the chosen colour B, the chosen extra.
GUEST_FUNCTION(fe_choice_focus, 0x08B04454) {
    if (no_value(ctx)) return usage(ctx, entry::customize_usage_choice_focus);
    ctx.v0() = choice_focus(ctx, ctx.a0());
}

// The 26 commands, then the console variables of each local profile that plays.
GUEST_FUNCTION_ENTRY_UNKNOWN(register_customize_commands) {
    const struct {
        u32 name;
        bool valued;
        GuestEntry handler;
    } commands[] = {
        {entry::customize_name_leave, false, entry::fe_customize_leave},
        {entry::customize_name_cancel, false, entry::fe_customize_cancel},
        {entry::customize_name_extra_open, false, entry::fe_customize_extra_open},
        {entry::customize_name_page_title, true, entry::fe_page_title},
        {entry::customize_name_open, false, entry::fe_customize_open},
        {entry::customize_name_close, false, entry::fe_customize_close},
        {entry::customize_name_colour_a_set, true, entry::fe_colour_a_set},
        {entry::customize_name_colour_b_set, true, entry::fe_colour_b_set},
        {entry::customize_name_choice_set, true, entry::fe_choice_set},
        {entry::customize_name_extra_set, true, entry::fe_extra_set},
        {entry::customize_name_choice_focus, true, entry::fe_choice_focus},
        {entry::customize_name_choice_name, true, entry::fe_choice_name},
        {entry::customize_name_page_nop, true, entry::fe_page_nop},
        {entry::customize_name_choice_locked, true, entry::fe_choice_locked},
        {entry::customize_name_choice_unlocked, true, entry::fe_choice_unlocked},
        {entry::customize_name_choice_marked, true, entry::fe_choice_marked},
        {entry::customize_name_option_text, true, entry::fe_option_text},
        {entry::customize_name_picture_show, true, entry::fe_picture_show},
        {entry::customize_name_extra_locked, true, entry::fe_extra_locked},
        {entry::customize_name_colour_a_locked, true, entry::fe_colour_a_locked},
        {entry::customize_name_colour_b_locked, true, entry::fe_colour_b_locked},
        {entry::customize_name_extra_marked, true, entry::fe_extra_marked},
        {entry::customize_name_colour_a_marked, true, entry::fe_colour_a_marked},
        {entry::customize_name_colour_b_marked, true, entry::fe_colour_b_marked},
        {entry::customize_name_selector_focus, false, entry::fe_selector_focus},
        {entry::customize_name_selector_set, true, entry::fe_selector_set},
    };
    const u32 flags = admin::SESSION_SCOPED, user = 0;
    for (const auto& c : commands) {
        const u32 handler = guest_entry_address(c.handler);
        if (c.valued) {
            gcall<entry::console_add_command_kind3>(ctx, c.name, handler, flags, user);
        } else {
            gcall<entry::console_add_command_kind0>(ctx, c.name, handler, flags, user);
        }
    }
    // During a level's start or end one profile plays; otherwise one per local player, numbered
    // from 1 when there are several.
    const i32 state = entry::top_mode_request.get();
    const i32 players = entry::local_player_count.get();
    u32 count = 1, first = 0;
    if (state != 4 && state != 5 && players >= 2) {
        count = (u32)players;
        first = 1;
    }
    // The image makes only so many profile records usable; the rest would overlap other data.
    const u32 usable = (u32)std::max<i32>(entry::local_profile_count.get(), 1);
    for (u32 m = 0; m < count && m < usable; ++m)
        gcall<entry::local_profile_register_variables>(ctx, entry::local_profiles + profile::size * m, first + m);
}

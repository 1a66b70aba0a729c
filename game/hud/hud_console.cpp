// The display's console items: each record's values as variables that point into the record and
// its text handlers as commands (there while a level runs), and the module's own three flags and
// the two commands that hold the game still with the display's kind-7 notices kept, then let it go
// again with the views rebuilt.
#include "game/console/entries.h"
#include "game/flow/flow/entries.h"
#include "game/hud/entries.h"
#include "game/hud/hud_record.h"
#include "game/hud/weapon_panel.h"
#include "game/math/dlist.h"
#include "game/teams/hub/entries.h"
#include "game/ui/core/entries.h"
#include "game/ui/objects/entries.h"
#include "game/ui/objects/ui_objects.h"

namespace {
constexpr u32 NAME_UNITS = 256;
constexpr u32 WEAPON_FIELDS = 18;
constexpr u32 INT_MIN_VALUE = 0x80000000u, INT_MAX_VALUE = 0x7FFFFFFFu;
constexpr u32 ADD_FLAG_A = 1, ADD_FLAG_B = 0;
constexpr u32 KIND_KEPT = 7, KIND_DROPPED = 9;
constexpr u32 VIEW_OBJECT = 0xA4B3256Bu, VIEW_RETURN_KEY = 0x0AA41338u;
constexpr u32 VIEW_SHOWING = ui_object::OPENING | ui_object::OPEN;

// The prefix, then one name per entry of `table` (at most `listed`, fewer when a null entry
// comes first), each handed to `use` with the buffer.
template <typename Use>
void each_var_name(CpuContext& ctx, u32 table, u32 listed, u32 id, Use&& use) {
    GuestFrame frame(ctx, 2 * NAME_UNITS);
    const u32 buf = frame.at(0), p = hud_var_prefix_put(ctx, buf, NAME_UNITS);
    for (u32 i = 0; i < listed; ++i) {
        const u32 text = rd32(table + 4 * i);
        if (text == 0) return;
        hud_var_name_put(ctx, buf + 2 * p, NAME_UNITS - p, text, id);
        use(buf, i);
    }
}

void register_vars(CpuContext& ctx, u32 rec) {
    const u32 id = get(rec, hudrec::id);
    GuestFrame frame(ctx, 2 * NAME_UNITS);
    const u32 buf = frame.at(0), p = hud_var_prefix_put(ctx, buf, NAME_UNITS);
    const float lo = entry::hud_float_var_min.get(), hi = entry::hud_float_var_max.get();
    for (u32 i = 0; i < hudrec::FLOAT_SLOTS; ++i) {
        hud_var_name_put(ctx, buf + 2 * p, NAME_UNITS - p, rd32(entry::hud_float_slot_names + 4 * i), id);
        gcall<entry::console_add_float>(ctx, buf, get(rec, hudrec::float_data) + 4 * i, ADD_FLAG_A, ADD_FLAG_B, lo, hi);
    }
    for (u32 i = 0; i < hudrec::INT_SLOTS; ++i) {
        hud_var_name_put(ctx, buf + 2 * p, NAME_UNITS - p, rd32(entry::hud_int_slot_names + 4 * i), id);
        gcall<entry::console_add_int>(ctx, buf, get(rec, hudrec::int_data) + 4 * i, INT_MIN_VALUE, INT_MAX_VALUE,
                                      ADD_FLAG_A, ADD_FLAG_B);
    }
    // Commands go by the bare name, yet get no more room than a variable's name part.
    for (u32 i = 0; i < hudrec::HANDLERS; ++i) {
        hud_var_name_put(ctx, buf, NAME_UNITS - p, rd32(entry::hud_handler_names + 4 * i), id);
        gcall<entry::console_add_command_kind3>(ctx, buf, rd32(get(rec, hudrec::handler_data) + 4 * i), ADD_FLAG_A,
                                                ADD_FLAG_B);
    }
    gcall<entry::hud_weapon_panel_register_vars>(ctx, rec + hudrec::weapon_a, u32{entry::hud_weapon1_field_names}, id);
    gcall<entry::hud_weapon_panel_register_vars>(ctx, rec + hudrec::weapon_b, u32{entry::hud_weapon2_field_names}, id);
}

void unregister_vars(CpuContext& ctx, u32 table, u32 listed, u32 id) {
    each_var_name(ctx, table, listed, id, [&](u32 name, u32) { gcall<entry::console_remove_variables>(ctx, name, 0u); });
}

void unregister_commands(CpuContext& ctx, u32 table, u32 listed, u32 id) {
    GuestFrame frame(ctx, 2 * NAME_UNITS);
    const u32 buf = frame.at(0);
    for (u32 i = 0; i < listed; ++i) {
        const u32 text = rd32(table + 4 * i);
        if (text == 0) return;
        hud_var_name_put(ctx, buf, NAME_UNITS, text, id);
        gcall<entry::console_remove_command>(ctx, buf);
    }
}

// The name tables end with a null entry; a table without one stops at the count it is known to
// hold, so the walk never reads past it.
void unregister_all(CpuContext& ctx, u32 rec) {
    const u32 id = get(rec, hudrec::id);
    unregister_vars(ctx, entry::hud_float_slot_names, hudrec::FLOAT_SLOTS, id);
    unregister_vars(ctx, entry::hud_int_slot_names, hudrec::INT_SLOTS, id);
    unregister_vars(ctx, entry::hud_weapon1_field_names, WEAPON_FIELDS, id);
    unregister_vars(ctx, entry::hud_weapon2_field_names, WEAPON_FIELDS, id);
    unregister_commands(ctx, entry::hud_handler_names, hudrec::HANDLERS, id);
}

// The entry that walks a given table learns its length from which table it is.
u32 listed_length(u32 table) {
    const u32 known[][2] = {{entry::hud_float_slot_names, hudrec::FLOAT_SLOTS},
                            {entry::hud_int_slot_names, hudrec::INT_SLOTS},
                            {entry::hud_handler_names, hudrec::HANDLERS},
                            {entry::hud_weapon1_field_names, WEAPON_FIELDS},
                            {entry::hud_weapon2_field_names, WEAPON_FIELDS}};
    for (const auto& k : known)
        if (k[0] == table) return k[1];
    return NAME_UNITS;  // another table: still a bounded walk
}

void console_register(CpuContext& ctx) {
    const u32 vars[][2] = {{entry::hud_game_type_var_name, entry::hud_game_type_copy.addr},
                           {entry::hud_split_var_name, entry::hud_split_flag.addr},
                           {entry::hud_paused_var_name, entry::hud_paused_flag.addr}};
    for (const auto& v : vars)
        gcall<entry::console_add_int>(ctx, v[0], v[1], 0u, INT_MAX_VALUE, ADD_FLAG_A, ADD_FLAG_B);
    gcall<entry::console_add_command_kind0>(ctx, u32{entry::hud_pause_cmd_name}, guest_entry_address(entry::hud_console_pause_cmds),
                                            ADD_FLAG_A, ADD_FLAG_B);
    gcall<entry::console_add_command_kind0>(ctx, u32{entry::hud_resume_cmd_name}, guest_entry_address(entry::hud_console_resume_cmd),
                                            ADD_FLAG_A, ADD_FLAG_B);
}

bool view_object_showing(CpuContext& ctx, u32& w) {
    w = gcall<entry::ui_object_find>(ctx, VIEW_OBJECT, 1u);
    return w != 0 && (get(w, ui_object::ui_state) & VIEW_SHOWING) != 0;
}

void pause_view(CpuContext& ctx, u32 request) {
    if ((request & 0xFFu) != 0) {
        gcall<entry::console_printf>(ctx, u32{entry::hud_pause_usage});
        return;
    }
    gcall<entry::notify_all_pin_kind>(ctx, KIND_KEPT);
    gcall<entry::notify_all_clear_kind>(ctx, KIND_DROPPED);
    u32 w = 0;
    if (view_object_showing(ctx, w)) {
        gcall<entry::ui_object_return_set>(ctx, w, VIEW_RETURN_KEY, 0u);
        gcall<entry::ui_current_screen_mark_dirty>(ctx, VIEW_OBJECT);
    }
    gcall<entry::game_pause_set>(ctx, 1u, 0xFFFFFFFFu, 0u);
    entry::hud_paused_flag.set(1u);
}

void resume_view(CpuContext& ctx, u32 request) {
    if ((request & 0xFFu) != 0) {
        gcall<entry::console_printf>(ctx, u32{entry::hud_resume_usage});
        return;
    }
    LoopBound bound("hud_view_list", DLIST_WALK_LIMIT);
    for (u32 node = get(entry::hud_view_list, dlist::head); node != 0; node = get(node, dlist_node::next)) {
        bound.step();
        gcall<entry::hud_view_refresh>(ctx, get(node, dlist_node::value));
    }
    gcall<entry::notify_all_unpin_kind>(ctx, KIND_KEPT);
    gcall<entry::notify_all_clear_kind>(ctx, KIND_KEPT);
    u32 w = 0;
    if (view_object_showing(ctx, w)) gcall<entry::ui_current_screen_mark_dirty>(ctx, VIEW_OBJECT);
    gcall<entry::game_pause_set>(ctx, 0u, 0xFFFFFFFFu, 0u);
    entry::hud_paused_flag.set(0u);
}
}  // namespace

// a0 record: its values and handlers on the console under the record's names.
GUEST_FUNCTION(hud_record_register_vars, 0x08B2F560) { register_vars(ctx, ctx.a0()); }
// a0 record: every item the registration made is taken off again.
GUEST_FUNCTION(hud_record_unregister_vars, 0x08B2F734) { unregister_all(ctx, ctx.a0()); }
// a0 name table, a1 record id. The label is the epilogue.
GUEST_REGION(hud_vars_unregister_names, 0x08B2F85C, 0x08B2F8B8) {
    using L = hud_vars_unregister_names_label;
    switch (GUEST_LABEL(hud_vars_unregister_names)) {
    case L::at_08B2F85C: unregister_vars(ctx, ctx.a0(), listed_length(ctx.a0()), ctx.a1()); break;
    case L::at_08B2F8B8: break;
    }
}
// a0 name table, a1 record id. The label is the epilogue.
GUEST_REGION(hud_commands_unregister_names, 0x08B2F908, 0x08B2F92C) {
    using L = hud_commands_unregister_names_label;
    switch (GUEST_LABEL(hud_commands_unregister_names)) {
    case L::at_08B2F908: unregister_commands(ctx, ctx.a0(), listed_length(ctx.a0()), ctx.a1()); break;
    case L::at_08B2F92C: break;
    }
}
// The module's flags and commands, once, with the server-administration commands.
GUEST_FUNCTION(hud_register_console, 0x08B2FD0C) { console_register(ctx); }
// Console handlers, a0 (low byte) a usage request; v0 1 on every path. Each one's first label is
// its common return; the resume command's second lies after its view walk, where the walk's
// registers are live.
GUEST_REGION(hud_console_pause_cmds, 0x08B2FE18, 0x08B2FE3C) {
    using L = hud_console_pause_cmds_label;
    switch (GUEST_LABEL(hud_console_pause_cmds)) {
    case L::at_08B2FE18: pause_view(ctx, ctx.a0()); break;
    case L::at_08B2FE3C: break;
    }
    ctx.v0() = 1;
}
GUEST_REGION(hud_console_resume_cmd, 0x08B2FECC, 0x08B2FEE8, 0x08B2FF1C) {
    using L = hud_console_resume_cmd_label;
    switch (const L at = GUEST_LABEL(hud_console_resume_cmd)) {
    case L::at_08B2FECC: resume_view(ctx, ctx.a0()); break;
    case L::at_08B2FEE8: break;
    case L::at_08B2FF1C: label_fatal(ctx, at);
    }
    ctx.v0() = 1;
}

// The console commands the menus drive the class picker with, their registration with the
// record's per-player variables, the level-end reset and the file's static initialiser.
#include "game/frontend/class_picker/class_picker.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/console/entries.h"
#include "game/flow/session/entries.h"
#include "game/frontend/entries.h"
#include "game/frontend/frontend_state.h"
#include "game/session/admin.h"

namespace {
// The image builds one record; every command and the registration keep to it.
constexpr u32 RECORDS = 1;
constexpr u32 SLOT_LIMIT = picker::SLOTS;

u32 player_index(CpuContext& ctx) {
    const u32 i = gcall<entry::ui_current_entry_get>(ctx);
    return i < RECORDS ? i : 0u;
}
u32 current_record(CpuContext& ctx) { return picker::record_of(player_index(ctx)); }

bool flag(u32 v) { return (v & 0xFFu) != 0; }

// The kind-0 commands: the help flag answers 1 without acting.
template <const auto& Action>
void simple(CpuContext& ctx) {
    if (!flag(ctx.a0())) gcall<Action>(ctx, current_record(ctx));
    ctx.v0() = 1;
}
// The kind-3 commands (value, no argument, help): without a value they answer 1.
bool value_missing(CpuContext& ctx) { return flag(ctx.a1()) || flag(ctx.a2()); }

void colours_init() {
    const float s = entry::class_picker_colour_scale.get();
    const u32 values[3][4] = {{80, 108, 179, 255}, {179, 47, 47, 255}, {255, 255, 255, 255}};
    for (u32 c = 0; c < 3; ++c)
        for (u32 k = 0; k < 4; ++k) wrf(entry::class_picker_colours + 16 * c + 4 * k, u32_to_f32(values[c][k]) * s);
}
}  // namespace

// a0 help flag: with it the usage text is printed; otherwise the current player's picking opens.
GUEST_FUNCTION(cmd_class_picker_open, 0x08B03778) {
    if (flag(ctx.a0())) {
        gcall<entry::console_printf>(ctx, entry::class_picker_open_usage);
        ctx.v0() = 1;
        return;
    }
    gcall<entry::class_picker_open>(ctx, current_record(ctx));
    ctx.v0() = 1;
}
GUEST_FUNCTION(cmd_class_picker_reset, 0x08B037DC) { simple<entry::class_picker_reset>(ctx); }
GUEST_FUNCTION(cmd_class_picker_ease, 0x08B0382C) { simple<entry::class_picker_ease_step>(ctx); }
GUEST_FUNCTION(cmd_class_picker_next, 0x08B0387C) { simple<entry::class_picker_next>(ctx); }
GUEST_FUNCTION(cmd_class_picker_previous, 0x08B038CC) { simple<entry::class_picker_previous>(ctx); }
GUEST_FUNCTION(cmd_class_picker_apply, 0x08B0391C) { simple<entry::class_picker_apply>(ctx); }
// a0 value (not read), a1 no argument, a2 help: v0 1 when the text was printed.
GUEST_FUNCTION(cmd_class_picker_subtitle, 0x08B0396C) {
    ctx.v0() = value_missing(ctx) ? 1u : gcall<entry::class_picker_subtitle_print>(ctx, current_record(ctx));
}
GUEST_FUNCTION(cmd_class_picker_title, 0x08B039C8) {
    ctx.v0() = value_missing(ctx) ? 1u : gcall<entry::class_picker_title_print>(ctx, current_record(ctx));
}
// a0 slot, a1 no argument, a2 help. A slot past the four the record holds shows nothing.
GUEST_FUNCTION(cmd_class_picker_slot_name, 0x08B03A24) {
    const u32 s = ctx.a0();
    if (value_missing(ctx)) {
        ctx.v0() = 1;
        return;
    }
    ctx.v0() = s < SLOT_LIMIT ? gcall<entry::class_picker_slot_name_print>(ctx, current_record(ctx), s) : 0u;
}
GUEST_FUNCTION(cmd_class_picker_slot_icon, 0x08B03A90) {
    const u32 s = ctx.a0();
    if (value_missing(ctx)) {
        ctx.v0() = 1;
        return;
    }
    ctx.v0() = s < SLOT_LIMIT ? gcall<entry::class_picker_slot_icon_draw>(ctx, current_record(ctx), s) : 0u;
}

// The ten commands, then the record's variables for each local player the image has a record
// for: player number 0 alone, 1 and up when several play.
GUEST_ENTRY_RULE(class_picker_console_register, call team_screen_register_console -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(class_picker_console_register) {
    const u32 flags = admin::SESSION_SCOPED, user = 0;
    const struct {
        u32 name;
        bool valued;
        u32 handler;
    } commands[] = {
        {entry::class_picker_name_open, false, guest_entry_address(entry::cmd_class_picker_open)},
        {entry::class_picker_name_reset, false, guest_entry_address(entry::cmd_class_picker_reset)},
        {entry::class_picker_name_ease, false, guest_entry_address(entry::cmd_class_picker_ease)},
        {entry::class_picker_name_next, false, guest_entry_address(entry::cmd_class_picker_next)},
        {entry::class_picker_name_previous, false, guest_entry_address(entry::cmd_class_picker_previous)},
        {entry::class_picker_name_apply, false, guest_entry_address(entry::cmd_class_picker_apply)},
        {entry::class_picker_name_title, true, guest_entry_address(entry::cmd_class_picker_title)},
        {entry::class_picker_name_subtitle, true, guest_entry_address(entry::cmd_class_picker_subtitle)},
        {entry::class_picker_name_slot_name, true, guest_entry_address(entry::cmd_class_picker_slot_name)},
        {entry::class_picker_name_slot_icon, true, guest_entry_address(entry::cmd_class_picker_slot_icon)},
    };
    for (const auto& c : commands) {
        if (c.valued) {
            gcall<entry::console_add_command_kind3>(ctx, c.name, c.handler, flags, user);
        } else {
            gcall<entry::console_add_command_kind0>(ctx, c.name, c.handler, flags, user);
        }
    }
    const i32 players = entry::local_player_count.get();
    for (i32 i = 0; i < players && (u32)i < RECORDS; ++i)
        gcall<entry::class_picker_variables_register>(ctx, picker::record_of((u32)i), players == 1 ? (u32)i : (u32)i + 1);
}

// The level's end leaves the picker empty for the next one.
GUEST_FUNCTION(class_picker_level_end, 0x08B03758) { gcall<entry::class_picker_reset>(ctx, picker::record_of(0)); }

GUEST_STATIC_INIT(class_picker_static_init, -, 0x08B03DF4, 0x08B03E14) {
    if (construct) {
        colours_init();
        gcall<entry::class_picker_construct>(ctx, picker::record_of(0));
    } else {
        gcall<entry::class_picker_destroy>(ctx, picker::record_of(0));
    }
}

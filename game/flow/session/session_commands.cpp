// The two console commands of the session settings (the local session value and the game-mode
// bit) and the closing step that picks the session-value table word for the current value.
#include "game/toolkit/toolkit.h"
#include "game/console/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"

namespace {
constexpr u32 DIRTY = 6;
constexpr u32 VALUE_LOCAL = 52;
constexpr u32 VALUE_TABLE = 3100;
constexpr u32 SAVE_BUFFER = 3600;
constexpr u32 VALUES = 3;

void value_table_apply(CpuContext& ctx) {
    const i32 v = (i32)gcall<entry::session_value_select>(ctx);
    const u32 index = v < 1 ? 0u : v == 1 ? 1u : 2u;
    entry::session_value_result.set(rd32(entry::save_record + VALUE_TABLE + 4 * index));
}

bool valid_mode_bit(u32 v) { return v == 1 || v == 2 || v == 4 || v == 8; }
}  // namespace

GUEST_FUNCTION(session_value_table_apply, 0x089F07D0) { value_table_apply(ctx); }

GUEST_REGION(session_value_command, 0x089F0808, 0x089F083C) {
    switch (GUEST_LABEL(session_value_command)) {
    case session_value_command_label::at_089F0808:
        break;
    case session_value_command_label::at_089F083C:  // the epilogue: nothing is left to do
        return;
    }
    const u32 value = ctx.a0();
    if ((ctx.a1() & 0xFFu) != 0 || (ctx.a2() & 0xFFu) != 0) {
        gcall<entry::console_printf>(ctx, entry::session_value_usage);
        return;
    }
    const u32 stored = entry::save_record + VALUE_LOCAL;
    if (value < VALUES && value != rd32(stored)) {
        wr8(entry::save_record + DIRTY, 1);
        wr32(stored, value);
        gcall<entry::save_buffer_clear>(ctx, entry::save_record + SAVE_BUFFER);
    }
    value_table_apply(ctx);
}

GUEST_REGION(mode_flags_command, 0x089F08D8, 0x089F092C, 0x089F0938) {
    switch (GUEST_LABEL(mode_flags_command)) {
    case mode_flags_command_label::at_089F08D8:
        break;
    case mode_flags_command_label::at_089F092C:  // an epilogue path: nothing is left to do
    case mode_flags_command_label::at_089F0938:  // the other epilogue path
        return;
    }
    const u32 value = ctx.a0();
    if ((ctx.a2() & 0xFFu) != 0) {
        gcall<entry::console_printf>(ctx, entry::mode_flags_usage);
        return;
    }
    const u32 current = entry::mode_flags.get();
    if ((ctx.a1() & 0xFFu) != 0) {
        gcall<entry::console_printf>(ctx, entry::mode_flags_current_line, current);
        return;
    }
    if (current != 0) {
        gcall<entry::console_printf>(ctx, entry::mode_flags_locked_line, current, value);
        return;
    }
    if ((i32)value > 0 && valid_mode_bit(value)) {
        gcall<entry::mode_flags_set>(ctx, value);
        return;
    }
    gcall<entry::console_printf>(ctx, entry::mode_flags_refused_line, value);
}

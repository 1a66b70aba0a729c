// Server administration: what the registration of the administration commands shares with the
// files of their handlers.
#pragma once
#include "game/console/entries.h"
#include "game/session/entries.h"
#include "game/toolkit/toolkit.h"

namespace admin {
// Session-scoped console entries carry this flags value: the console's reset removes them.
constexpr u32 SESSION_SCOPED = 1;

// The guest addresses of the two handler families whose members differ only by the command
// they serve (the help text, the routine or the texts they print), by command number.
u32 flat_action_address(u32 command);
u32 argument_probe_address(u32 command);

// console_printf of an image format with its values.
template <typename... Args>
void print(CpuContext& ctx, u32 format, Args... values) {
    gcall<entry::console_printf>(ctx, format, values...);
}
// Prints a text and answers 1 (the printing call leaves v0 as it pleases).
inline void print_done(CpuContext& ctx, u32 text) {
    print(ctx, text);
    ctx.v0() = 1;
}
}  // namespace admin

// What the front end's match setup, hosting and browser commands share: how a handler reads its
// flags, the usage line it prints instead of acting, and the match setup's neutral values.
#pragma once
#include "game/toolkit/toolkit.h"
#include "game/console/entries.h"
#include "game/frontend/entries.h"
#include "game/frontend/setup/entries.h"

namespace fe_setup {
// The console hands a command of no argument only its help flag (a0); a command with an argument
// gets the value (a0), the no-argument flag (a1) and the help flag (a2).
inline bool flag(u32 v) { return (v & 0xFFu) != 0; }
inline bool help_only(CpuContext& ctx) { return flag(ctx.a0()); }
inline bool no_value(CpuContext& ctx) { return flag(ctx.a1()) || flag(ctx.a2()); }

// Prints an 8-bit usage line with its values and answers 1: what a command does when asked for
// its usage or given no value.
template <typename... Args>
void usage(CpuContext& ctx, u32 text, Args... args) {
    gcall<entry::console_printf>(ctx, text, args...);
    ctx.v0() = 1;
}

// What the selection holds when nothing is chosen.
constexpr i32 NO_MODE = 6;
constexpr i32 NO_ERA = 2;

// Back to no selection: no step, map, mode, era or zone.
inline void selection_clear() {
    entry::match_setup_mode.set(NO_MODE);
    entry::match_setup_era.set(NO_ERA);
    entry::match_setup_step.set(0);
    entry::match_setup_map.set(0);
    entry::match_setup_zone.set(0);
}
}  // namespace fe_setup

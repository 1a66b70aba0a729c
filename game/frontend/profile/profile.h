// The front end's profile and stage commands share how the console hands a command its flags.
#pragma once
#include "game/toolkit/toolkit.h"

namespace fe_cmd {
// A command without an argument gets its usage flag in a0; one with an argument gets the value in
// a0, the no-argument flag in a1 and the usage flag in a2.
inline bool set(u32 flag) { return (flag & 0xFFu) != 0; }
inline bool usage_or_missing(CpuContext& ctx) { return set(ctx.a1()) || set(ctx.a2()); }
}  // namespace fe_cmd

// How one team code stands to another, as the HUD's markers and the carryable items ask it.
#include "game/hud/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 TEAM_NONE = 4;
constexpr u32 SAME = 1, NO_TEAM = 2, OTHER = 0;
}  // namespace

// a0 the asking team, a1 the other; v0 1 when they are the same, 2 when the other has no team,
// else 0.
GUEST_FUNCTION(team_relation_code, 0x08B2896C) {
    const u32 a = ctx.a0(), b = ctx.a1();
    ctx.v0() = b == a ? SAME : b == TEAM_NONE ? NO_TEAM : OTHER;
}

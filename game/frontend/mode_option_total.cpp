// The figure of a game-mode option set: each of its ten option values names a definition, and
// the set's total adds up one integer property of each (a value with no definition, or a
// definition without the property, adds nothing).
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/save/save_record.h"
#include "game/frontend/entries.h"
#include "game/gameplay/entries.h"

namespace {
constexpr u32 OPTION_COUNT = 10;
constexpr u32 OPTION_DEFINITION_KEY = 0xD0CDC21Cu;
constexpr u32 FIGURE_PROPERTY = 0x002EAFCDu;
}  // namespace

// a0 ModeOptionSet; v0 the sum of its options' figures. Reads only.
GUEST_FUNCTION(mode_option_set_total, 0x08AF0974) {
    const u32 set = ctx.a0();
    GuestFrame frame(ctx, 4);
    i32 total = 0;
    for (u32 n = 0; n < OPTION_COUNT; ++n) {
        wr32(frame.at(0), 0);
        if (gcall<entry::registry_find>(ctx, OPTION_DEFINITION_KEY, rd32(set + mode_set::option(n)), frame.at(0)) == 0) continue;
        total += (i32)gcall<entry::param_get_int>(ctx, rd32(frame.at(0)), FIGURE_PROPERTY, 0u);
    }
    ctx.v0() = (u32)total;
}

// Game-mode presets of the game data: a named record whose ten reference properties become the
// ten option values of a mode option set.
#include "game/toolkit/toolkit.h"
#include "game/flow/save/entries.h"
#include "game/engine/entries.h"
#include "game/gameplay/entries.h"

namespace {
constexpr u32 PRESET_TYPE_KEY = 0x1410F8A8u;
// The property read into option word i of the set, in option order.
constexpr u32 OPTION_PROPERTIES[10] = {0x1D54C69Eu, 0xB58C4C90u, 0x13E433E5u, 0xCC09B74Cu, 0xE8E06A60u,
                                       0xF1B35A9Cu, 0xB735025Cu, 0x06890047u, 0xC0F9F045u, 0x0031F42Eu};
// The game data's "none" value, stored as an empty option.
constexpr u32 NONE_VALUE = 0x05C2854Du;
}  // namespace

// a0 preset key, a1 a 48-byte option set: words +4 .. +40 are written, +0 and +44 are not.
GUEST_FUNCTION(mode_preset_build, 0x08AEE048) {
    const u32 key = ctx.a0(), dst = ctx.a1();
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    const bool found = gcall<entry::registry_find>(ctx, PRESET_TYPE_KEY, key, frame.at(0)) != 0;
    const u32 record = rd32(frame.at(0));
    for (u32 i = 0; i < 10; ++i) {
        u32 v = 0;
        if (found) {
            v = gcall<entry::param_get_ref>(ctx, record, OPTION_PROPERTIES[i], 0u);
            if (v == NONE_VALUE) v = 0;
        }
        wr32(dst + 4 + 4 * i, v);
    }
}

// A team's two colours as the local player chose them (slot 0's appearance choices), unpacked from
// the image's 0xAARRGGBB words into scaled float colours, and the switch node's default value.
#include "game/toolkit/toolkit.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/save/entries.h"
#include "game/logic/pool/node_pool.h"
#include "game/players/entries.h"

namespace {
// Red, green, blue, alpha of the word, each times the image's scale.
void unpack(u32 out, u32 w) {
    const float k = entry::team_colour_scale.get();
    const u32 parts[4] = {(w >> 16) & 0xFFu, (w >> 8) & 0xFFu, w & 0xFFu, w >> 24};
    for (u32 i = 0; i < 4; ++i) wrf(out + 4 * i, (float)parts[i] * k);
}
}  // namespace

// a0 team code, a1 colour A out, a2 colour B out (four floats each). A team past the four, or a
// choice byte past the image's tables, gives white (the all-ones word).
GUEST_FUNCTION(team_colour_pair, 0x089F2060) {
    const u32 team = ctx.a0(), a = ctx.a1(), b = ctx.a2();
    unpack(a, gcall<entry::choice_slot_value_a>(ctx, u32{entry::team_appearance}, team));
    unpack(b, gcall<entry::choice_slot_value_b>(ctx, u32{entry::team_appearance}, team));
}

// f0 the switch node's default value.
GUEST_FUNCTION(switch_node_default_value, 0x089F1C98) {
    ctx.setf(0, entry::switch_node_default_a.get() * entry::switch_node_default_b.get());
}

// The two class files' statics: the same three colours, each file with its own scale.
GUEST_STATIC_INIT(switch_node_statics, 0x089F1CB0, 0x089F1D70, -) {
    if (!construct) return;
    const u32 c = entry::switch_node_colours;
    logic_colours_fill(c, c + 16, c + 32, entry::switch_node_colour_scale.get());
}

GUEST_STATIC_INIT(tinted_item_statics, 0x089F242C, 0x089F24EC, -) {
    if (!construct) return;
    const u32 c = entry::tinted_item_colours;
    logic_colours_fill(c, c + 16, c + 32, entry::tinted_item_colour_scale.get());
}

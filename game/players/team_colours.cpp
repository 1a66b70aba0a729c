// A team's two colours as the local player chose them (slot 0's appearance choices), unpacked from
// the image's 0xAARRGGBB words into scaled float colours, and the switch node's default value.
#include "game/toolkit/toolkit.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/animation/skeletal/entries.h"
#include "game/engine/engine.h"
#include "game/models/entries.h"
#include "game/render/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/save/entries.h"
#include "game/logic/pool/node_pool.h"
#include "game/players/entries.h"

namespace {
constexpr u32 NO_TEAM = 4;
constexpr u32 COLOUR_FLOATS = 4;
// The model instance a handler item carries.
constexpr Field<u32, 172> item_model;

// The palette routine's colour word from four floats (red, green, blue, alpha): each scaled,
// rounded away from zero and truncated as the guest does, then packed alpha first and red last.
// The shifts keep no mask, so a component past a byte spills into its neighbour as it does there.
u32 palette_word(u32 colour) {
    const float k = entry::item_tint_scale.get(), half = entry::item_tint_half.get();
    u32 word = 0;
    for (u32 i : {3u, 2u, 1u, 0u}) {
        const float v = rdf(colour + 4 * i) * k;
        const u32 c = f32_to_word(v > 0.0f ? v + half : v - half);
        word = i == 3 ? c : (word << 8) + c;
    }
    return word;
}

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

// a0 item, a1 team code: the model's palette rebuilt in the team's two colours. Team 4 (none)
// and an item without a model change nothing.
GUEST_REGION(item_team_tint, 0x089F2170, 0x089F21A4, 0x089F2224, 0x089F2254, 0x089F2288, 0x089F22BC, 0x089F22EC, 0x089F231C, 0x089F2350, 0x089F2384) {
    using L = item_team_tint_label;
    const L at = GUEST_LABEL(item_team_tint);
    if (at != L::at_089F2170) label_fatal(ctx, at);  // nothing tells what the registers carry there
    const u32 item = ctx.a0(), team = ctx.a1();
    const u32 model = get(item, item_model);
    if (team == NO_TEAM || model == 0) return;
    GuestFrame fr(ctx, 2 * 4 * COLOUR_FLOATS);
    const u32 a = fr.at(0), b = fr.at(4 * COLOUR_FLOATS);
    gcall<entry::team_colour_pair>(ctx, team, a, b);
    if (get(model, minst::callback_word) != 0) gcall<entry::model_instance_drop_callback>(ctx, model);
    const u32 key = get(model, minst::def);
    if (key == 0) return;
    const u32 tex = gcall<entry::texture_find_by_key>(ctx, key);
    const u32 palette = gcall<entry::texture_palette_make_adjusted>(ctx, palette_word(a), palette_word(b), tex);
    if (palette == 0) return;
    set(model, minst::callback_release, guest_entry_address(entry::palette_variant_release));
    set(model, minst::callback_word, palette);
}

// f0 the switch node's default value.
GUEST_FUNCTION(switch_node_default_value, 0x089F1C98) {
    ctx.setf(0, entry::switch_node_default_a.get() * entry::switch_node_default_b.get());
}

// The two class files' statics: the same three colours, each file with its own scale.
GUEST_STATIC_INIT(switch_node_statics, 0x089F1CB0, 0x089F1D70, -) {
    if (!construct) return;
    store_scaled_colours(entry::switch_node_colours, entry::switch_node_colour_scale);
}

GUEST_STATIC_INIT(tinted_item_statics, 0x089F242C, 0x089F24EC, -) {
    if (!construct) return;
    store_scaled_colours(entry::tinted_item_colours, entry::tinted_item_colour_scale);
}

// The free-flight entity's small operations (type 0x8006): the display toggle the platform's
// debug text reads from the entity's input mapping, and the body rebuild that leaves a free
// flyer's body untouchable and disabled unless the owner asked to keep its state.
#include "game/toolkit/toolkit.h"
#include "game/players/records/entries.h"
#include "game/simulation/entries.h"

namespace {
constexpr Field<u32, 40> body;
constexpr Field<u32, 52> owner_flags;
constexpr u32 KEEP_BODY_STATE = 0x200;
constexpr Field<u32, 68> input_mapping;
constexpr Field<u8, 109> overlay_toggle;  // on the input mapping
constexpr u32 EXCLUDE_FREE_FLIGHT = 0x400;
}  // namespace

// a0 entity; v0 = its mapping's overlay toggle, 0 before its control made a mapping.
GUEST_FUNCTION(entity_state_test, 0x08A1F43C) {
    const u32 mapping = get(ctx.a0(), input_mapping);
    ctx.v0() = mapping != 0 ? get(mapping, overlay_toggle) : 0u;
}

// a0 entity.
GUEST_REGION(free_flight_body_rebuild, 0x08A1F3AC, 0x08A1F3E8) {
    using L = free_flight_body_rebuild_label;
    if (const L at = GUEST_LABEL(free_flight_body_rebuild); at != L::at_08A1F3AC) label_fatal(ctx, at);
    const u32 e = ctx.a0();
    gcall<entry::world_object_body_rebuild>(ctx, e);
    const u32 b = get(e, body);
    if (b == 0 || (get(e, owner_flags) & KEEP_BODY_STATE) != 0) return;
    gcall<entry::simbody_set_flag23>(ctx, b, 1u);
    gcall<entry::simbody_set_flag22>(ctx, b, 1u);
    gcall<entry::simbody_set_id16>(ctx, b, gcall<entry::simbody_get_u16_324>(ctx, b) | EXCLUDE_FREE_FLIGHT);
    gcall<entry::simbody_set_disabled>(ctx, b, 1u);
}

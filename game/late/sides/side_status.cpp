// The side component status kept for both sides: which of the nine component kinds still stand,
// the state word and the two levels of each side. The host packs the flags into a 16-bit mask for
// the session record; the other machines take the mask and the words back from it.
//
// The mask has room for flags 0 to 15 only: the last two (side 1's kinds 7 and 8) never travel,
// so a receiver keeps its own values of those two instead of clearing them.
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/late/sides/entries.h"
#include "game/objects/registry/entries.h"
#include "game/players/records/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/events/entries.h"

namespace {
constexpr u32 SIDES = 3, MASK_BITS = 16;
constexpr u32 MASK_ALL = 0xFFFF;
constexpr i32 STATE_LOST = 1, STATE_BEATEN = 2;
constexpr u32 BEATEN_EVENT = 0xEF8E72B3u;

// The side part of the replicated session record.
namespace siderec {
constexpr Field<u32, 24> mask;
constexpr u32 LEVEL_MIN = 28, LEVEL = 36, STATE = 44;
}  // namespace siderec

u32 flag_at(u32 i) { return entry::side_component_flags + i; }
u32 state_at(u32 side) { return entry::side_status + 4 * side; }
u32 level_min_at(u32 side) { return entry::side_level_min + 4 * side; }
u32 level_at(u32 side) { return entry::side_presence_words + 4 * side; }

u32 packed_mask() {
    u32 mask = MASK_ALL;
    for (u32 i = 0; i < MASK_BITS; ++i)
        if (rd8(flag_at(i)) == 0) mask &= ~(1u << i);
    return mask;
}

void apply_mask(u32 mask) {
    entry::side_component_mask.set(mask);
    for (u32 i = 0; i < MASK_BITS; ++i) wr8(flag_at(i), (mask >> i & 1u) != 0 ? 1 : 0);
}
}  // namespace

// a0 value, a1 side: the side's state word and what a lost or beaten side brings with it.
// Sides past the third name no slot and are ignored.
GUEST_REGION(side_state_set, 0x08B48C54, 0x08B48C8C, 0x08B48C9C) {
    using L = side_state_set_label;
    switch (const L at = GUEST_LABEL(side_state_set)) {
    case L::at_08B48C54: break;
    case L::at_08B48C8C:
    case L::at_08B48C9C: label_fatal(ctx, at);
    }
    const i32 value = (i32)ctx.a0();
    const u32 side = ctx.a1();
    if (side >= SIDES) return;
    wr32(state_at(side), (u32)value);
    if (value == STATE_LOST) {
        entry::option_switch_b.set(0);
        wr32(level_min_at(side), 0);
    } else if (value == STATE_BEATEN) {
        gcall<entry::side_event_for_object>(ctx, BEATEN_EVENT, gcall<entry::other_side>(ctx, side), 0u);
    }
}

// The mask rebuilt from the standing flags.
GUEST_FUNCTION(side_mask_update, 0x08B48EA4) { entry::side_component_mask.set(packed_mask()); }

GUEST_FUNCTION(side_mask_get, 0x08B48DE4) { ctx.v0() = entry::side_component_mask.get(); }

// a0 mask: stored, and the flags it carries set from it.
GUEST_FUNCTION(side_mask_apply, 0x08B48E40) { apply_mask(ctx.a0()); }

// a0 session record: the mask and both sides' levels and states go into it.
GUEST_FUNCTION(side_states_fill, 0x08B48D78) {
    const u32 r = ctx.a0();
    set(r, siderec::mask, entry::side_component_mask.get());
    for (u32 i = 0; i < 2; ++i) {
        wr32(r + siderec::LEVEL_MIN + 4 * i, rd32(level_min_at(i)));
        wr32(r + siderec::LEVEL + 4 * i, rd32(level_at(i)));
        wr32(r + siderec::STATE + 4 * i, rd32(state_at(i)));
    }
}

// a0 session record received: taken over only in game type 0.
GUEST_REGION(side_states_apply, 0x08B48CD8, 0x08B48CF4) {
    using L = side_states_apply_label;
    switch (const L at = GUEST_LABEL(side_states_apply)) {
    case L::at_08B48CD8: break;
    case L::at_08B48CF4: label_fatal(ctx, at);
    }
    if (entry::session_game_type.get() != 0) return;
    const u32 r = ctx.a0();
    if (get(r, siderec::mask) != entry::side_component_mask.get()) apply_mask(get(r, siderec::mask));
    for (u32 i = 0; i < 2; ++i) {
        wr32(level_min_at(i), rd32(r + siderec::LEVEL_MIN + 4 * i));
        wr32(level_at(i), rd32(r + siderec::LEVEL + 4 * i));
        wr32(state_at(i), rd32(r + siderec::STATE + 4 * i));
    }
}

GUEST_FUNCTION(session_type_is_zero, 0x08B48F20) { ctx.v0() = entry::session_game_type.get() == 0 ? 1u : 0u; }

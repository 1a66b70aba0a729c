// Reset of the hit record (game/services/ref_slot.h).
#include "game/players/ref_slot.h"
#include "game/players/entries.h"

void ref_slot_clear(u32 slot) {
    set(slot, ref_slot::cause, 0u);
    set(slot, ref_slot::instigator, ref_slot::NO_OBJECT);
    set(slot, ref_slot::source, ref_slot::NO_OBJECT);
    set(slot, ref_slot::amount, 0.0f);
    set(slot, ref_slot::ray_word_a, -1);
    set(slot, ref_slot::ray_word_b, -1);
    set(slot, ref_slot::detail, 0u);
    set(slot, ref_slot::flags, 0u);
}

// a0 the record.
GUEST_FUNCTION(ref_slot_reset, 0x089F465C) { ref_slot_clear(ctx.a0()); }

// The same reset from inside a 16-byte frame of its own.
GUEST_FUNCTION(ref_slot_reset_framed, 0x089F4640) {
    const u32 slot = ctx.a0();
    const GuestFrame frame(ctx, 16);
    ref_slot_clear(slot);
}

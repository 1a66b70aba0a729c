// The soldier entering and leaving the active world with its three current items, and its
// removal from the table of active entities.
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"

using namespace soldier;

namespace {
constexpr u32 SECONDARY = 48, PAIRED = 72;
constexpr u32 SECONDARY_COUNT = (120 - SECONDARY) / 4;  // the room up to the index bytes
constexpr u32 PAIRED_COUNT = (120 - PAIRED) / 4;
constexpr Field<u8, 121> current_secondary;

// The current primary, secondary and paired items, 0 where a slot is empty. The index bytes are
// replicated state: an index past its slots means no item.
struct Current {
    u32 item[3] = {0, 0, 0};
};
Current current_items(u32 self) {
    Current c;
    const u32 r = get(self, carried_items);
    if (r == 0) return c;
    const u32 p = get(r, items::current_primary), s = get(r, current_secondary);
    if (p < items::primary_count) c.item[0] = rd32(r + items::primary + 4 * p);
    if (s < SECONDARY_COUNT) c.item[1] = rd32(r + SECONDARY + 4 * s);
    if (p < PAIRED_COUNT) c.item[2] = rd32(r + PAIRED + 4 * p);
    return c;
}
}  // namespace

// a0 soldier: the base comes back, then each current item is switched on.
GUEST_FUNCTION(soldier_activate, 0x08A20D58) {
    const u32 self = ctx.a0();
    gcall<entry::controllable_activate>(ctx, self);
    for (const u32 item : current_items(self).item)
        if (item != 0) gcall<entry::weapon_draw>(ctx, item, 1u);
}

// a0 soldier: each current item is switched off, then the base leaves.
GUEST_FUNCTION(soldier_deactivate, 0x08A20DFC) {
    const u32 self = ctx.a0();
    for (const u32 item : current_items(self).item)
        if (item != 0) gcall<entry::weapon_holster>(ctx, item);
    gcall<entry::controllable_deactivate>(ctx, self);
}

// a0 soldier: out of the entity table, its attached effect off, its looping sound stopped.
GUEST_FUNCTION(soldier_remove, 0x08A2186C) {
    const u32 self = ctx.a0();
    gcall<entry::entity_table_remove>(ctx, self);
    gcall<entry::soldier_toggle_attached_effects>(ctx, self, get(self, attached_effect), 0u);
    gcall<entry::soldier_loop_sound_stop>(ctx, self);
}

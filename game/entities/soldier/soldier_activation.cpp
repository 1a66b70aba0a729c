// The soldier entering and leaving the active world with its three current items, and its
// removal from the table of active entities.
#include <initializer_list>
#include "game/weapons/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/logic/core/entries.h"

using namespace soldier;

namespace {
constexpr u32 SECONDARY = 48, PAIRED = 72;
constexpr u32 SECONDARY_COUNT = (120 - SECONDARY) / 4;  // the room up to the index bytes
constexpr u32 PAIRED_COUNT = (120 - PAIRED) / 4;
constexpr Field<u8, 121> current_secondary;
}  // namespace

CurrentItems soldier::current_items(u32 self) {
    CurrentItems c;
    const u32 r = get(self, carried_items);
    if (r == 0) return c;
    const u32 p = get(r, items::current_primary), s = get(r, current_secondary);
    if (p < items::primary_count) c.primary = rd32(r + items::primary + 4 * p);
    if (s < SECONDARY_COUNT) c.secondary = rd32(r + SECONDARY + 4 * s);
    if (p < PAIRED_COUNT) c.paired = rd32(r + PAIRED + 4 * p);
    return c;
}

// a0 soldier: the base comes back, then each current item is switched on.
GUEST_FUNCTION(soldier_activate, 0x08A20D58) {
    const u32 self = ctx.a0();
    gcall<entry::controllable_activate>(ctx, self);
    const CurrentItems c = current_items(self);
    for (const u32 item : {c.primary, c.secondary, c.paired})
        if (item != 0) gcall<entry::weapon_draw>(ctx, item, 1u);
}

// a0 soldier: each current item is switched off, then the base leaves.
GUEST_FUNCTION(soldier_deactivate, 0x08A20DFC) {
    const u32 self = ctx.a0();
    const CurrentItems c = current_items(self);
    for (const u32 item : {c.primary, c.secondary, c.paired})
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

namespace {
constexpr VOff REPLICA_LIVE = 60_vb;   // on the replicated part: () -> 0 while not in play
constexpr VOff OWN_TARGET = 188_vb;    // on the target: () -> the id it aims at
constexpr Field<float, 40> level40;    // of the object's second virtual base
constexpr u32 NOBODY = 999;

bool mutual(CpuContext& ctx, u32 self) {
    const u32 id = gcall_virtual(ctx, self, controllable::vslot::target_id);
    if (id == NOBODY) return false;
    const u32 t = gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, id, 1u);
    if (t == 0) return false;
    if (gcall_virtual(ctx, object_root_of(t, Flavour::id_vbase), REPLICA_LIVE) == 0) return false;
    if (get(object_root_of(t, Flavour::shared), level40) <= 0.0f) return false;  // at or below 0 (NaN is neither)
    const u32 mine = root_id(self, Flavour::id_vbase);
    if (root_id(t, Flavour::id_vbase) == mine) return false;
    const u32 back = gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, gcall_virtual(ctx, t, OWN_TARGET), 1u);
    return back != 0 && root_id(back, Flavour::id_vbase) == mine;
}
}  // namespace

// a0 soldier; v0 1 when its target is a live member of the game, alive, another object, and
// aims back at this soldier.
GUEST_REGION(entity_mutual_target, 0x08A20BCC, 0x08A20C64) {
    using L = entity_mutual_target_label;
    switch (const L at = GUEST_LABEL(entity_mutual_target)) {
    case L::at_08A20BCC: break;
    case L::at_08A20C64:  // after the look-up: which register holds what is not known
        label_fatal(ctx, at);
    }
    const u32 self = ctx.a0();
    ctx.v0() = mutual(ctx, self) ? 1u : 0u;
}

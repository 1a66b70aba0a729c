// The hint a local player gets on first taking a linked vehicle: shown once per vehicle object
// and once per vehicle class within a level, the classes already met kept in a global list that
// the level start empties.
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/hud/entries.h"
#include "game/logic/navigation/entries.h"
#include "game/objects/entries.h"

using namespace vehicle;

namespace {
constexpr VOff hint_hud_owner = 340_vb;  // () -> owner of the HUD that gets the text (0: nobody)
constexpr VOff hint_suppressed = 520_vb;  // of the related vehicle: () -> 1 keeps the hint back
constexpr u32 HINT_KIND = 2;
constexpr u32 HINT_ITEM = 0xA23B8585u, HINT_GROUP = 0x8F1639D0u;
constexpr u32 LISTED_MAX = 64;

u32 listed_count() {
    const u32 n = entry::hinted_class_count.get();
    return n < LISTED_MAX ? n : LISTED_MAX;  // the word is ours alone, but a bad value reads no further
}

bool listed(u32 cls) {
    for (u32 i = 0; i < listed_count(); ++i)
        if (rd32(entry::hinted_classes + 4 * i) == cls) return true;
    return false;
}

void add(u32 cls) {
    const u32 n = entry::hinted_class_count.get();
    if (n >= LISTED_MAX) return;
    wr32(entry::hinted_classes + 4 * n, cls);
    entry::hinted_class_count.set(n + 1);
}

u32 class_of(CpuContext& ctx, u32 self) { return gcall<entry::ref_resolve>(ctx, id_base_of(self)); }
}  // namespace

// a0 vehicle: the hint, when a player steers it here, it is linked, and neither it nor its class
// has been through the decision this level.
GUEST_FUNCTION(linked_vehicle_hint, 0x08A73644) {
    const u32 self = ctx.a0();
    if ((get(self, controllable::control_flags) & controllable::LOCAL_CONTROL) == 0) return;
    if (get(self, ring_next) == id_of(self)) return;
    if ((get(self, flags) & HINT_DECIDED) != 0) return;
    set(self, flags, get(self, flags) | HINT_DECIDED);
    if (listed(class_of(ctx, self))) return;
    add(class_of(ctx, self));
    const u32 related = gcall<entry::id_table_find_m>(ctx, u32{entry::vehicle_state_table}, get(self, cone_link_id), 1u);
    if (related != 0 && gcall_virtual(ctx, related, hint_suppressed) == 1) return;
    if (gcall_virtual(ctx, self, hint_hud_owner) == 0) return;
    const u32 h = gcall<entry::hud_view_notice_panel>(ctx, gcall_virtual(ctx, self, hint_hud_owner));
    if (h == 0) return;
    if (gcall<entry::hud_route_by_kind>(ctx, h, HINT_KIND, HINT_ITEM, HINT_GROUP) == 0)
        gcall<entry::hud_notify_keyed>(ctx, h, HINT_KIND, HINT_ITEM, HINT_GROUP, 1u, 0.0f);
}

// a0 class definition; v0 1 when the hint was decided for it this level.
GUEST_FUNCTION(hint_class_listed, 0x08A737D8) { ctx.v0() = listed(ctx.a0()) ? 1u : 0u; }

// a0 class definition: remembered, while the list has room.
GUEST_FUNCTION(hint_class_add, 0x08A737A0) { add(ctx.a0()); }

// The level start forgets every class (the words stay, the count goes to 0).
GUEST_FUNCTION(vehicle_level_reset, 0x08A73794) { entry::hinted_class_count.set(0); }

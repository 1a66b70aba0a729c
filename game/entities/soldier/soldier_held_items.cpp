// The soldier's held items and its link pose: while the soldier is linked to another object
// (a seat it takes, say) its two items of the selected slot go back to rest and the pose the
// linked object's class names plays on the soldier's model; when the link ends the items are
// taken up again and the pose stops.
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/entities/vehicle/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/weapons/entries.h"

using namespace soldier;

namespace {
constexpr u32 SECOND_ITEMS = 72;            // of the holder: the second item of each slot
constexpr Field<u32, 332> item_entry;       // of an item: its current entry in its float array
constexpr Field<u32, 1164> linked_flags;    // of the linked object
constexpr u32 REFUSES_POSE = 1u;
constexpr u32 ACTIVATE = 1;

// `act(item)` for the first and then the second item of the selected slot, the holder and the
// slot read afresh for each.
template <typename Act>
void selected_items(u32 s, Act&& act) {
    for (const u32 at : {items::primary, SECOND_ITEMS}) {
        const u32 holder = get(s, carried_items);
        if (holder == 0) return;
        if (const u32 item = rd32(holder + at + 4u * get(holder, items::current_primary))) act(item);
    }
}
}  // namespace

// a0 soldier: both items of the selected slot back at rest, their entries at the first.
GUEST_FUNCTION(soldier_items_reset, 0x08A2E484) {
    selected_items(ctx.a0(), [&](u32 item) {
        gcall<entry::weapon_holster>(ctx, item);
        set(item, item_entry, 0u);
    });
}

// a0 soldier: both items of the selected slot taken up again.
GUEST_FUNCTION(soldier_items_activate, 0x08A2E500) {
    selected_items(ctx.a0(), [&](u32 item) { gcall<entry::weapon_draw>(ctx, item, ACTIVATE); });
}

// a0 soldier; v0 1 when it is linked to an object. A living soldier whose linked object takes
// the pose plays it; the key stays in +740 for the stop.
GUEST_FUNCTION(soldier_owned_object_attach, 0x08A2E830) {
    const u32 s = ctx.a0();
    gcall<entry::soldier_items_reset>(ctx, s);
    const u32 linked = gcall<entry::soldier_find_vehicle>(ctx, s);
    if (linked == 0) {
        set(s, seat, 0u);
        return void(ctx.v0() = 0);
    }
    if ((get(linked, linked_flags) & REFUSES_POSE) == 0 && get(controllable::model_base_of(s), mobj::level) > 0.0f) {
        const u32 key = gcall<entry::vehicle_seat_choice>(ctx, linked);
        set(s, seat, key);
        gcall<entry::entity_anim_start_once>(ctx, linked, s, key);
    } else {
        set(s, seat, 0u);
    }
    ctx.v0() = 1;
}

// a0 soldier: the items taken up again and the pose's track, if it still runs, stopped. A
// soldier without a model keeps the key.
GUEST_FUNCTION(soldier_owned_object_detach, 0x08A2E8D0) {
    const u32 s = ctx.a0();
    gcall<entry::soldier_items_activate>(ctx, s);
    const u32 key = get(s, seat);
    if (key == 0) return;
    const u32 m = mobj::instance_of(controllable::model_base_of(s));
    if (m == 0) return;
    if (const u32 t = gcall<entry::keyed_tree_find>(ctx, m + minst::tracks, key, 1u); t != 0 && rd32(t) != 0)
        gcall<entry::anim_stop_by_key>(ctx, m, key);
    set(s, seat, 0u);
}

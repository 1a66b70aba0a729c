// Choosing what an entity holds: each routine finds the entity by id in the member and carrier
// tables, looks through its loadout for the first entry of the wanted item class, makes that
// slot its current secondary item and tells the others with gameplay events.
#include "game/animation/controllers/entries.h"
#include "game/engine/engine.h"
#include "game/flow/level/entries.h"
#include "game/gameplay/entries.h"
#include "game/logic/behaviour/carried_items.h"
#include "game/logic/behaviour/entries.h"
#include "game/logic/behaviour/node_kinds.h"
#include "game/logic/core/entries.h"
#include "game/logic/rules/entries.h"
#include "game/objects/entries.h"
#include "game/resources/entries.h"
#include "game/weapons/entries.h"

namespace {
constexpr u32 SKIP_REMOVED = 1;
constexpr u8 SWITCH_A = 1, SWITCH_B = 1;  // the two bytes of the item-switch event
constexpr u8 SPECIAL_ITEM = 1;            // the byte of the event that goes before it

// The entity under `id` in both tables, with the two records the choice needs; all zero when
// any is missing.
struct Holder {
    u32 member = 0, carrier = 0, loadout = 0, items = 0;
};
Holder holder_of(CpuContext& ctx, u32 id) {
    Holder h;
    h.member = gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, id, SKIP_REMOVED);
    h.carrier = gcall<entry::id_table_find_anon2>(ctx, u32{entry::lod_entity_table}, id, SKIP_REMOVED);
    if (h.member == 0 || h.carrier == 0) return {};
    h.loadout = get(h.member, member_obj::loadout);
    h.items = get(h.carrier, carrier_obj::items);
    if (h.loadout == 0 || h.items == 0) return {};
    return h;
}

// The index of the first loadout entry of class `cls`, or -1. The search writes its answer to
// a byte it is given the address of, so that byte lives in a guest frame.
i32 find_class(CpuContext& ctx, u32 loadout_record, u32 cls) {
    GuestFrame frame(ctx, 8);
    wr8(frame.at(0), 0);
    if (gcall<entry::carried_params_find_mode>(ctx, loadout_record, cls, frame.at(0)) == 0) return -1;
    return rd8(frame.at(0));
}

// Makes loadout entry `index` the current secondary item and records the slot the items settle
// on (the item code may refuse the change). True when the loadout entry at that slot is filled.
bool choose(CpuContext& ctx, const Holder& h, u32 index) {
    const u8 slot = (u8)gcall<entry::carried_items_set_secondary>(ctx, h.items, h.carrier, index);
    const u32 lo = get(h.member, member_obj::loadout);
    if (lo == 0) return false;
    set(lo, loadout::chosen, slot);
    return loadout::entry_at(lo, get(lo, loadout::chosen)) != 0;
}

// The fixed-class choice: with `cls` in the loadout, the slot is chosen and announced.
void choose_class(CpuContext& ctx, u32 member_id, u32 cls) {
    const Holder h = holder_of(ctx, member_id);
    if (h.member == 0) return;
    const i32 index = find_class(ctx, h.loadout, cls);
    if (index < 0) return;
    if (!choose(ctx, h, (u32)index)) return;
    gcall<entry::net_event_send_8080>(ctx, SPECIAL_ITEM, member_id);
    gcall<entry::net_event_send_807e>(ctx, SWITCH_A, SWITCH_B, member_id);
}
}  // namespace

// a1 member id, a2 target id (a0 is not read): while the target is listed (id table P, else X),
// the first general-purpose item of the member's loadout becomes current.
GUEST_FUNCTION(carried_item_select_for_target, 0x08983A2C) {
    const u32 member_id = ctx.a1(), target_id = ctx.a2();
    const Holder found = holder_of(ctx, member_id);
    u32 target = gcall<entry::id_table_find_p>(ctx, u32{entry::entity_id_table}, target_id, SKIP_REMOVED);
    if (target == 0) target = gcall<entry::id_table_find_table_x>(ctx, u32{entry::spot_table}, target_id, SKIP_REMOVED);
    if (found.member == 0 || target == 0) return;
    i32 index = -1;
    for (const u32 cls : item_class::GENERAL) {
        index = find_class(ctx, found.loadout, cls);
        if (index >= 0) break;
    }
    if (index < 0) return;
    if (choose(ctx, found, (u32)index)) gcall<entry::net_event_send_807e>(ctx, SWITCH_A, SWITCH_B, member_id);
}

// a1 member id (a0 is not read): the member's class-4 item becomes current.
GUEST_FUNCTION(carried_item_select_class4, 0x08983D64) { choose_class(ctx, ctx.a1(), item_class::CLASS4); }
// a1 member id (a0 is not read): the member's class-3 item becomes current.
GUEST_FUNCTION(carried_item_select_class3, 0x08983E7C) { choose_class(ctx, ctx.a1(), item_class::CLASS3); }

// Nothing calls it.
GUEST_FUNCTION(carried_item_select_unused, 0x08983A24) {}

// The source file's colour constants.
GUEST_STATIC_INIT(carried_item_select_statics) {
    if (construct) store_scaled_colours(entry::carried_item_colours, entry::carried_item_colour_scale);
}

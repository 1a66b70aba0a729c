// The board view's sources: three lists of the locations each side owns and two sources of one
// location id (the hub's focus and, while a target is chosen, its origin), refreshed every frame
// before the elements read them; and the step that tells the two side lists which side is whose.
#include "game/libcxx/entries.h"
#include "game/objects/id_table_walk.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/graph/graph.h"
#include "game/teams/hub/entries.h"
#include "game/teams/hub/turn_hub.h"
#include "game/teams/overlay/overlay.h"

using namespace overlay;

namespace {
void reset_base(u32 s) { set(s, bsrc::vtable, entry::board_source_vtable); }

// Collects the ids of the live twins whose side is the list's. The record keeps its capacity
// for this frame; a list that saw more matches than it holds grows before the next walk.
void list_update(CpuContext& ctx, u32 list) {
    const u32 ids = get(list, bsrc::ids);
    set(ids, pvec::count, 0u);
    const u32 seen_before = get(list, bsrc::seen);
    if (get(ids, pvec::capacity) < seen_before) {
        // operator new never gives 0 (a failed allocation is fatal).
        const u32 grown = gcall<entry::cxx_operator_new_array>(ctx, 4 * seen_before);
        if (const u32 old = get(ids, pvec::array)) gcall<entry::cxx_operator_delete_array>(ctx, old);
        set(ids, pvec::capacity, seen_before);
        set(ids, pvec::array, grown);
    }
    const u32 side = gcall_virtual(ctx, list, bsrc::GET_SIDE);
    u32 seen = 0;
    id_table_each(ctx, entry::link_node_replica_table, true, wobj::ROOT_PART, [&](u32 twin) {
        const u32 code = gcall_virtual(ctx, twin, wobj::vslot::team_code);
        if (gcall<entry::team_to_side>(ctx, code) != side) return false;
        const u32 cap = get(ids, pvec::capacity), n = get(ids, pvec::count);
        if (seen < cap && n < cap) {
            wr32(get(ids, pvec::array) + 4 * n, wobj::id_of(twin));
            set(ids, pvec::count, n + 1);
        }
        ++seen;
        return false;
    });
    set(list, bsrc::seen, seen);
}

void list_destroy(CpuContext& ctx, u32 list) {
    set(list, bsrc::vtable, entry::side_location_list_vtable);
    const u32 ids = get(list, bsrc::ids);
    if (ids != 0) {
        if (const u32 a = get(ids, pvec::array)) gcall<entry::cxx_operator_delete_array>(ctx, a);
        gcall<entry::cxx_operator_delete>(ctx, ids);
    }
    reset_base(list);
}
}  // namespace

// ---- BoardSource ---------------------------------------------------------------------------------
GUEST_FUNCTION_ENTRY_UNKNOWN(board_source_dtor) { reset_base(ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(board_source_delete) {
    const u32 self = ctx.a0();
    reset_base(self);
    gcall<entry::cxx_operator_delete>(ctx, self);
}
// The base's own update: nothing to collect.
GUEST_FUNCTION_ENTRY_UNKNOWN(board_source_update) {}

// ---- SideLocationList ----------------------------------------------------------------------------
// a0 list, a1 side: an empty ids record of its own.
GUEST_FUNCTION_ENTRY_UNKNOWN(side_location_list_ctor) {
    const u32 list = ctx.a0(), side = ctx.a1();
    set(list, bsrc::vtable, entry::side_location_list_vtable);
    // operator new never gives 0 (a failed allocation is fatal).
    const u32 ids = gcall<entry::cxx_operator_new>(ctx, pvec::size);
    set(ids, pvec::capacity, 0u);
    set(ids, pvec::count, 0u);
    set(ids, pvec::array, 0u);
    set(list, bsrc::ids, ids);
    set(list, bsrc::side, side);
    set(list, bsrc::seen, 0u);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(side_location_list_dtor) { list_destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(side_location_list_delete) {
    const u32 self = ctx.a0();
    list_destroy(ctx, self);
    gcall<entry::cxx_operator_delete>(ctx, self);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(side_location_list_update) { list_update(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(side_location_list_ids) { ctx.v0() = get(ctx.a0(), bsrc::ids); }
GUEST_FUNCTION_ENTRY_UNKNOWN(side_location_list_side) { ctx.v0() = get(ctx.a0(), bsrc::side); }
GUEST_FUNCTION_ENTRY_UNKNOWN(side_location_list_set_side) { set(ctx.a0(), bsrc::side, ctx.a1()); }

// ---- The one-id sources --------------------------------------------------------------------------
// a0 source: only the class; the id is written by the first update.
GUEST_FUNCTION_ENTRY_UNKNOWN(focus_location_source_ctor) { set(ctx.a0(), bsrc::vtable, entry::focus_location_source_vtable); }
GUEST_FUNCTION_ENTRY_UNKNOWN(origin_location_source_ctor) { set(ctx.a0(), bsrc::vtable, entry::origin_location_source_vtable); }
// Both deleting destructors: back to the base, then released.
GUEST_FUNCTION_ENTRY_UNKNOWN(one_id_source_delete) {
    const u32 self = ctx.a0();
    reset_base(self);
    gcall<entry::cxx_operator_delete>(ctx, self);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(one_id_source_id_address) { ctx.v0() = bsrc::id.at(ctx.a0()); }
// The hub's focus: its target, else its source; without a hub the id stays.
GUEST_FUNCTION_ENTRY_UNKNOWN(focus_location_source_update) {
    const u32 source = ctx.a0(), h = overlay_hub();
    if (h == 0) return;
    const u32 focus = gcall<entry::turn_hub_focus_location>(ctx, h);
    set(source, bsrc::id, focus);
}
// The hub's source while a target is chosen, else none.
GUEST_FUNCTION_ENTRY_UNKNOWN(origin_location_source_update) {
    const u32 h = overlay_hub();
    const bool targeted = h != 0 && get(h, hub::target_location) != NO_ID;
    set(ctx.a0(), bsrc::id, targeted ? get(h, hub::source_location) : NO_ID);
}

// a0 view: slot 1 takes the current team's side and slot 0 the other; a team played with its
// sides swapped (bit 0 of its twin's flag word) counts for the other side.
GUEST_FUNCTION_ENTRY_UNKNOWN(board_sides_assign) {
    const u32 view = ctx.a0();
    const u32 slots = get(view + bview::sources, pvec::array);
    if (slots == 0 || get(view + bview::sources, pvec::count) < 2) return;
    const u32 opposing = rd32(slots), own = rd32(slots + 4);
    if (opposing == 0 || own == 0) return;
    const u32 h = overlay_hub();
    if (h == 0) return;
    const u32 team = get(h, hub::current_team);
    const u32 twin = owner_replica_find(team);
    if (twin == 0) return;
    u32 s = gcall<entry::team_to_side>(ctx, get(twin, ownrep::team));
    if ((get(twin, ownrep::flags) & ownrep::OWNER_FLAG) != 0) s = gcall<entry::other_side>(ctx, s);
    gcall_virtual(ctx, own, bsrc::SET_SIDE, s);
    gcall_virtual(ctx, opposing, bsrc::SET_SIDE, gcall<entry::other_side>(ctx, s));
}

GUEST_TABLE_SLOT(board_source_vtable, 0x00, board_source_dtor)
GUEST_TABLE_SLOT(board_source_vtable, 0x04, board_source_delete)
GUEST_TABLE_SLOT(board_source_vtable, 0x08, board_source_update)

GUEST_TABLE_SLOT(side_location_list_vtable, 0x00, side_location_list_dtor)
GUEST_TABLE_SLOT(side_location_list_vtable, 0x04, side_location_list_delete)
GUEST_TABLE_SLOT(side_location_list_vtable, 0x08, side_location_list_update)
GUEST_TABLE_SLOT(side_location_list_vtable, 0x0C, side_location_list_ids)
GUEST_TABLE_SLOT(side_location_list_vtable, 0x10, side_location_list_side)
GUEST_TABLE_SLOT(side_location_list_vtable, 0x14, side_location_list_set_side)

GUEST_TABLE_SLOT(focus_location_source_vtable, 0x00, board_source_dtor)
GUEST_TABLE_SLOT(focus_location_source_vtable, 0x04, one_id_source_delete)
GUEST_TABLE_SLOT(focus_location_source_vtable, 0x08, focus_location_source_update)
GUEST_TABLE_SLOT(focus_location_source_vtable, 0x0C, one_id_source_id_address)

GUEST_TABLE_SLOT(origin_location_source_vtable, 0x00, board_source_dtor)
GUEST_TABLE_SLOT(origin_location_source_vtable, 0x04, one_id_source_delete)
GUEST_TABLE_SLOT(origin_location_source_vtable, 0x08, origin_location_source_update)
GUEST_TABLE_SLOT(origin_location_source_vtable, 0x0C, one_id_source_id_address)

// Whether something stands inside a networked region (type 0x8032, registry B): an entity or a
// replicated object gives its position through its own class, and the region's class answers
// for the point. An object the replicated layer drives no body for is never inside. On top of
// that, the owner counts and the region's condition: any owner or every owner of the side the
// region filters for, an object of the marker class, or the object or entity it is linked to.
#include "game/entities/vehicle/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/net_region.h"
#include "game/replicated_physics/items/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr VOff VT_REGION_CONTAINS = 76_vb;  // on the region: (point) -> non-zero inside
constexpr VOff VT_ENTITY_POSITION = 316_vb; // on an entity: () -> address of three floats
constexpr VOff VT_OBJECT_POSITION = 28_vb;  // on a replicated object's base part: the same
constexpr u32 LINKED_ENTITY_ID = 8;         // word of a linked object: the entity it names

u32 contains(CpuContext& ctx, u32 region, u32 point) { return gcall_virtual(ctx, region, VT_REGION_CONTAINS, point); }

u32 test_entity(CpuContext& ctx, u32 region, u32 e) {
    if (gcall<entry::world_object_body_handle>(ctx, e) == 0) return 0;
    return contains(ctx, region, gcall_virtual(ctx, e, VT_ENTITY_POSITION));
}

u32 test_object(CpuContext& ctx, u32 region, u32 o) {
    if (gcall<entry::world_object_body_handle>(ctx, o) == 0) return 0;
    const u32 base = object_root_of(o, Flavour::shared);
    return contains(ctx, region, gcall_virtual(ctx, base, VT_OBJECT_POSITION));
}

u32 entity_by_id(u32 id) { return id_table_find(entry::render_object_table, id, true, Flavour::id_vbase); }

u32 test_linked_entity(CpuContext& ctx, u32 region, u32 link) {
    const u32 e = entity_by_id(rd32(link + LINKED_ENTITY_ID));
    return e != 0 ? test_entity(ctx, region, e) : 0u;
}

// Owner records (the table of all owners): the id of the owner's entity and its team code.
namespace owner {
constexpr Field<u32, 28> entity_id;
constexpr Field<u32, 32> team_code;
}  // namespace owner
constexpr Flavour OWNER_PART = Flavour::shared;
constexpr u32 MARKER_CLASS = 0x3E2C2AC5u;  // the class reference key of the marker objects

bool side_passes(CpuContext& ctx, u32 region, u32 o) {
    const u32 filter = get(region, netregion::side_filter);
    return filter == netregion::ANY_SIDE || gcall<entry::team_to_side>(ctx, get(o, owner::team_code)) == filter;
}

// Whether the owner's entity stands inside; a vehicle that its class marks never counts.
bool owner_inside(CpuContext& ctx, u32 region, u32 o) {
    const u32 id = get(o, owner::entity_id);
    const u32 e = entity_by_id(id);
    if (e == 0 || test_entity(ctx, region, e) == 0) return false;
    const u32 v = id_table_find(entry::vehicle_state_table, id, true, Flavour::id_vbase);
    return v == 0 || gcall<entry::class_flag_query_ref>(ctx, v) == 0;
}

u32 any_owner_inside(CpuContext& ctx, u32 region) {
    IdLiveWalk walk(ctx, entry::global_id_table, true, OWNER_PART);
    while (const u32 o = walk.next())
        if (side_passes(ctx, region, o) && owner_inside(ctx, region, o)) return 1;
    return 0;
}

// Every owner of the filtered side inside; with none of that side the answer is yes.
u32 all_owners_inside(CpuContext& ctx, u32 region) {
    IdLiveWalk walk(ctx, entry::global_id_table, true, OWNER_PART);
    while (const u32 o = walk.next())
        if (side_passes(ctx, region, o) && !owner_inside(ctx, region, o)) return 0;
    return 1;
}

u32 marker_inside(CpuContext& ctx, u32 region) {
    IdLiveWalk walk(ctx, entry::item_visual_table, true, Flavour::id_vbase);
    while (const u32 x = walk.next()) {
        if (get(object_root_of(x, Flavour::id_vbase), oroot::ref_name) != MARKER_CLASS) continue;
        if (test_object(ctx, region, x) != 0) return 1;
    }
    return 0;
}

// Without the marker bit the linked id decides: a linked object stands for the entity it names,
// else the id names an entity itself.
u32 linked_inside(CpuContext& ctx, u32 region) {
    const u32 id = get(region, netregion::linked_id);
    if (id == OBJECT_ID_NONE) return 0;
    if (const u32 link = id_table_find(entry::player_replica_table, id, true, Flavour::shared))
        return test_linked_entity(ctx, region, link);
    const u32 e = entity_by_id(id);
    return e != 0 ? test_entity(ctx, region, e) : 0u;
}

u32 condition_met(CpuContext& ctx, u32 region) {
    const u32 mask = get(region, netregion::conditions);
    if ((mask & netregion::WANT_ANY_OWNER) != 0 && any_owner_inside(ctx, region) != 0) return 1;
    if ((mask & netregion::WANT_ALL_OWNERS) != 0 && all_owners_inside(ctx, region) != 0) return 1;
    if ((mask & netregion::WANT_MARKER) != 0) return marker_inside(ctx, region);
    return linked_inside(ctx, region);
}
}  // namespace

// a0 region, a1 entity; v0 the region's answer for the entity's position, 0 for an entity
// without a body.
GUEST_REGION(net_region_test_entity, 0x08AC66A0, 0x08AC66CC) {
    using L = net_region_test_entity_label;
    switch (const L at = GUEST_LABEL(net_region_test_entity)) {
    case L::at_08AC66A0:
        ctx.v0() = test_entity(ctx, ctx.a0(), ctx.a1());
        break;
    default:
        label_fatal(ctx, at);
    }
}

// a0 region, a1 replicated object: its base part (named 12 bytes before its table) gives the
// position.
GUEST_REGION(net_region_test_object, 0x08AC6710, 0x08AC6738) {
    using L = net_region_test_object_label;
    switch (const L at = GUEST_LABEL(net_region_test_object)) {
    case L::at_08AC6710:
        ctx.v0() = test_object(ctx, ctx.a0(), ctx.a1());
        break;
    default:
        label_fatal(ctx, at);
    }
}

// a0 region, a1 an object whose word +8 names an entity: that entity's test, 0 when it names none
// or the entity is gone.
GUEST_REGION(net_region_test_linked_entity, 0x08AC65E4, 0x08AC6668) {
    using L = net_region_test_linked_entity_label;
    switch (const L at = GUEST_LABEL(net_region_test_linked_entity)) {
    case L::at_08AC65E4:
        ctx.v0() = test_linked_entity(ctx, ctx.a0(), ctx.a1());
        break;
    default:
        label_fatal(ctx, at);
    }
}

// a0 region; v0 1 when an owner of the filtered side stands inside (not in a marked vehicle).
GUEST_REGION(net_region_any_owner_inside, 0x08AC6788, 0x08AC68E4, 0x08AC6904, 0x08AC690C, 0x08AC692C, 0x08AC6A14, 0x08AC6A80, 0x08AC6AA0, 0x08AC6AA8, 0x08AC6B4C, 0x08AC6B6C, 0x08AC6B74) {
    using L = net_region_any_owner_inside_label;
    switch (const L at = GUEST_LABEL(net_region_any_owner_inside)) {
    case L::at_08AC6788: {
        const u32 v = any_owner_inside(ctx, ctx.a0());
        ctx.v0() = v;
        break;
    }
    // Inside the owners' walk and its end: which registers carry the walk is not known.
    case L::at_08AC68E4:
    case L::at_08AC6904:
    case L::at_08AC690C:
    case L::at_08AC692C:
    case L::at_08AC6A14:
    case L::at_08AC6A80:
    case L::at_08AC6AA0:
    case L::at_08AC6AA8:
    case L::at_08AC6B4C:
    case L::at_08AC6B6C:
    case L::at_08AC6B74:
        label_fatal(ctx, at);
    }
}

// a0 region; v0 1 when no owner of the filtered side stands outside (or in a marked vehicle).
GUEST_REGION(net_region_all_owners_inside, 0x08AC6BD4, 0x08AC6C88) {
    using L = net_region_all_owners_inside_label;
    switch (const L at = GUEST_LABEL(net_region_all_owners_inside)) {
    case L::at_08AC6BD4: {
        const u32 v = all_owners_inside(ctx, ctx.a0());
        ctx.v0() = v;
        break;
    }
    case L::at_08AC6C88:  // the walk's end: its registers are not known
        label_fatal(ctx, at);
    }
}

// a0 region; v0 1 when what its condition mask asks for stands inside.
GUEST_REGION(net_region_condition_met, 0x08AC6F84, 0x08AC6FB0, 0x08AC6FBC, 0x08AC7108, 0x08AC7128, 0x08AC7130, 0x08AC7150, 0x08AC7200, 0x08AC7220, 0x08AC7228, 0x08AC72E4) {
    using L = net_region_condition_met_label;
    switch (const L at = GUEST_LABEL(net_region_condition_met)) {
    case L::at_08AC6F84: {
        const u32 v = condition_met(ctx, ctx.a0());
        ctx.v0() = v;
        break;
    }
    // Inside the mask's steps and the marker walk: which registers hold the region is not known.
    case L::at_08AC6FB0:
    case L::at_08AC6FBC:
    case L::at_08AC7108:
    case L::at_08AC7128:
    case L::at_08AC7130:
    case L::at_08AC7150:
    case L::at_08AC7200:
    case L::at_08AC7220:
    case L::at_08AC7228:
    case L::at_08AC72E4:
        label_fatal(ctx, at);
    }
}

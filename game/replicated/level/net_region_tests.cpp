// Whether something stands inside a networked region (type 0x8032, registry B): an entity or a
// replicated object gives its position through its own class, and the region's class answers
// for the point. An object the replicated layer drives no body for is never inside.
#include "game/flow/level/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/level/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr VOff VT_REGION_CONTAINS = 76_vb;  // on the region: (point) -> non-zero inside
constexpr VOff VT_ENTITY_POSITION = 316_vb; // on an entity: () -> address of three floats
constexpr VOff VT_OBJECT_POSITION = 28_vb;  // on a replicated object's base part: the same
constexpr u32 LINKED_ENTITY_ID = 8;         // word of a linked object: the entity it names

u32 contains(CpuContext& ctx, u32 region, u32 point) { return gcall_virtual(ctx, region, VT_REGION_CONTAINS, point); }

u32 test_entity(CpuContext& ctx, u32 region, u32 e) {
    if (gcall<entry::object_type_hash>(ctx, e) == 0) return 0;
    return contains(ctx, region, gcall_virtual(ctx, e, VT_ENTITY_POSITION));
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
    case L::at_08AC6710: {
        const u32 region = ctx.a0(), o = ctx.a1();
        if (gcall<entry::object_type_hash>(ctx, o) == 0) return void(ctx.v0() = 0);
        const u32 base = object_root_of(o, Flavour::shared);
        ctx.v0() = contains(ctx, region, gcall_virtual(ctx, base, VT_OBJECT_POSITION));
        break;
    }
    default:
        label_fatal(ctx, at);
    }
}

// a0 region, a1 an object whose word +8 names an entity: that entity's test, 0 when it names none
// or the entity is gone.
GUEST_REGION(net_region_test_linked_entity, 0x08AC65E4, 0x08AC6668) {
    using L = net_region_test_linked_entity_label;
    switch (const L at = GUEST_LABEL(net_region_test_linked_entity)) {
    case L::at_08AC65E4: {
        const u32 region = ctx.a0(), id = rd32(ctx.a1() + LINKED_ENTITY_ID);
        const u32 e = id != OBJECT_ID_NONE ? id_table_find(entry::render_object_table, id, true, Flavour::id_vbase) : 0u;
        ctx.v0() = e != 0 ? test_entity(ctx, region, e) : 0u;
        break;
    }
    default:
        label_fatal(ctx, at);
    }
}

// The item state record every physics item class sends with message 108 (96 bytes): the
// simulation objects' common part from the item's simulation part, then its velocity, type,
// definition, owner and surface state; and the schema that describes it to the network layer.
#include "game/gameobjects/model/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/gameobjects/model/lights.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "game/replicated_physics/items/entries.h"
#include "game/replicated_physics/items/physics_item.h"

namespace {
// The item's own descriptors: their kinds as the network layer numbers them.
constexpr u32 K_U16 = 3, K_U32 = 5, K_VECTOR = 7, K_SURFACE = 13, K_OBJECT_ID = 17;
constexpr u32 SEND_ALWAYS = 1, SEND_VELOCITY = 2;
constexpr u32 SURFACE_WIRE_BITS = 2;

void write_record(CpuContext& ctx, u32 rec, u32 item) {
    for (u32 i = 0; i < 12; i += 4) wr32(rec + itemstate::VELOCITY + i, rd32(item + pitem::VELOCITY + i));
    set(rec, itemstate::type_id, get(item_object_part(item), oroot::type_id));
    set(rec, itemstate::definition, get(item, pitem::definition));
    set(rec, itemstate::owner, item_thrower(item));
    set(rec, itemstate::surface_state, get(item, pitem::surface_state));
    body_state_fill(ctx, rec, item_sim_part(item));
}

void add_fields(CpuContext& ctx, u32 s) {
    gcall<entry::netschema_add_common_fields>(ctx, s);
    gcall<entry::netschema_add>(ctx, s, 0u, K_VECTOR, itemstate::VELOCITY, 96u, 1u, SEND_VELOCITY,
                                entry::item_state_velocity_threshold.get());
    gcall<entry::netschema_add>(ctx, s, 0u, K_U16, itemstate::type_id.offset, 16u, 1u, SEND_ALWAYS, 0.0f);
    gcall<entry::netschema_add>(ctx, s, 0u, K_U32, itemstate::definition.offset, 32u, 1u, SEND_ALWAYS, 0.0f);
    gcall<entry::netschema_add>(ctx, s, 0u, K_OBJECT_ID, itemstate::owner.offset, 32u, 1u, SEND_ALWAYS, 0.0f);
    gcall<entry::netschema_add_repeated>(ctx, s, 0u, K_SURFACE, itemstate::surface_state.offset, 32u, SURFACE_WIRE_BITS, 1u,
                                         SEND_ALWAYS);
}
}  // namespace

// a0 record (96 bytes), a1 item.
GUEST_FUNCTION_ENTRY_UNKNOWN(item_state_write) { write_record(ctx, ctx.a0(), ctx.a1()); }

// a0 schema: the common descriptors, then the item's five.
GUEST_FUNCTION_ENTRY_UNKNOWN(item_state_schema_fields) { add_fields(ctx, ctx.a0()); }
GUEST_ENTRY_RULE(item_state_schema_fields, call item_state_schema_build 3, call item_state_schema_build -2)

// a0 kind, a1 type id; v0 the schema's encoded size. The schema builder the registry-A records
// of every physics item class name.
GUEST_FUNCTION(item_state_schema_build, 0x08AAE5A8) {
    const u32 kind = ctx.a0() & 0xFFFFu, id = ctx.a1() & 0xFFFFu;
    const u32 s = gcall<entry::cxx_operator_new>(ctx, netschema::record_size);
    gcall<entry::netschema_create>(ctx, s, kind, id, itemstate::FIELD_COUNT, itemstate::size);
    gcall<entry::item_state_schema_fields>(ctx, s);
    gcall<entry::netschema_size>(ctx, s);
    ctx.v0() = get(s, netschema::encoded_size);
}

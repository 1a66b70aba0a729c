// The replicated state schemas of message kind 125 (any type) and of kind 108 for type 23: the
// common body fields over the first 68 bytes of the state block, then one and two fields more.
#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/saved/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 K_U32 = 5, K_F32 = 6;
constexpr u32 ROOM_125 = 14, STATE_125 = 72, ROOM_23 = 15, STATE_23 = 76;
constexpr u32 COMMON_END = 68;

void add(CpuContext& ctx, u32 s, u32 kind, u32 off, u32 mode, float param) {
    gcall<entry::netschema_add>(ctx, s, 0u, kind, off, 32u, 1u, mode, param);
}
void fields_125(CpuContext& ctx, u32 s) {
    gcall<entry::netschema_add_common_fields>(ctx, s);
    add(ctx, s, K_U32, COMMON_END, 1, 0.0f);
}
void fields_23(CpuContext& ctx, u32 s) {
    gcall<entry::netschema_add_common_fields>(ctx, s);
    add(ctx, s, K_F32, COMMON_END, 2, entry::type23_schema_param.get());
    add(ctx, s, K_U32, COMMON_END + 4, 1, 0.0f);
}

// A new schema (first id, type id) with `room` fields over `state` bytes, filled and measured.
template <typename Fields>
void build(CpuContext& ctx, u32 first, u32 type, u32 room, u32 state, Fields&& fields) {
    const u32 s = gcall<entry::cxx_operator_new>(ctx, netschema::record_size);
    gcall<entry::netschema_create>(ctx, s, first & 0xFFFFu, type & 0xFFFFu, room, state);
    fields(s);
    gcall<entry::netschema_size>(ctx, s);
}
}  // namespace

// a0 = first id (the object model passes 125), a1 = type id.
GUEST_FUNCTION_ENTRY_UNKNOWN(kind125_schema_build) {
    build(ctx, ctx.a0(), ctx.a1(), ROOM_125, STATE_125, [&](u32 s) { fields_125(ctx, s); });
}
// a0 = schema. A copy of the list the builder carries itself; nothing calls it.
GUEST_FUNCTION_ENTRY_UNKNOWN(kind125_schema_fields) { fields_125(ctx, ctx.a0()); }

// a0 = first id, a1 = type id (the object model passes 108 and 23).
GUEST_FUNCTION_ENTRY_UNKNOWN(type23_schema_build) {
    build(ctx, ctx.a0(), ctx.a1(), ROOM_23, STATE_23, [&](u32 s) { fields_23(ctx, s); });
}
// a0 = schema.
GUEST_FUNCTION_ENTRY_UNKNOWN(type23_schema_fields) { fields_23(ctx, ctx.a0()); }

// The vehicle companion's tuning reads: one small getter per property of the vehicle
// definition's table (+260), each asking for one name hash with its own fallback, and the link
// reference read from the table of the companion's own definition.
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/vehicle_companion.h"
#include "game/gameplay/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"

namespace {
u32 table_of(CpuContext& ctx) { return get(ctx.a0(), vehicle_companion::properties); }

void answer_ref(CpuContext& ctx, u32 hash, u32 fallback = 0) {
    ctx.v0() = gcall<entry::param_get_ref>(ctx, table_of(ctx), hash, fallback);
}
void answer_bool(CpuContext& ctx, u32 hash, u32 fallback = 0) {
    ctx.v0() = gcall<entry::param_get_bool>(ctx, table_of(ctx), hash, fallback) != 0 ? 1u : 0u;
}
void answer_float(CpuContext& ctx, u32 hash, float fallback) {
    ctx.setf(0, gcall_f<entry::param_get_float>(ctx, table_of(ctx), hash, fallback));
}
// 1 when the vehicle's kind reference names `kind`; a missing entry names none.
void answer_kind(CpuContext& ctx, u32 kind) {
    ctx.v0() = gcall<entry::param_get_ref>(ctx, table_of(ctx), 0xA25F3BB9u, 0u) == kind ? 1u : 0u;
}

// The seat names differ in one digit, so with the name hash (h = 31 h + c) the seat definition
// names step by 31^3 and the seat link names by 1.
constexpr u32 SEAT_REF_0 = 0xF82DC8A6u, SEAT_REF_STEP = 31u * 31u * 31u;
constexpr u32 SEAT_LINK_0 = 0x71299446u;
}  // namespace

// Each getter: a0 the vehicle companion; v0 (f0 for floats) the property or its fallback.
GUEST_FUNCTION(companion_vehicle_damage_rate, 0x08A77C50) { answer_float(ctx, 0xBDAF8554u, 0.0f); }
GUEST_FUNCTION(companion_vehicle_ref_a, 0x08A77C78) { answer_ref(ctx, 0x47096C11u); }
GUEST_FUNCTION(class_flag_query, 0x08A77CA0) { answer_bool(ctx, 0xDD7C3C54u); }
GUEST_FUNCTION(companion_vehicle_repair_rate, 0x08A77CC8) { answer_float(ctx, 0x8B42C3C2u, entry::vehicle_repair_rate_default.get()); }
GUEST_FUNCTION(companion_vehicle_hit_points, 0x08A77CF4) { answer_float(ctx, 0xB735025Cu, entry::vehicle_hit_points_default.get()); }

// Read from the companion's own definition rather than +260; an unresolved definition leaves
// no table, so the fallback (the hash itself) answers.
GUEST_FUNCTION(companion_vehicle_link_ref, 0x08A77D20) {
    const u32 def = gcall<entry::ref_resolve>(ctx, companion::object_part(ctx.a0()));
    ctx.v0() = gcall<entry::param_get_ref>(ctx, def, 0x0035CE05u, 0x0035CE05u);
}

// Whether the occupant is hidden rather than linked; hidden unless the definition says not.
GUEST_FUNCTION(class_flag_query_b, 0x08A77D58) { answer_bool(ctx, 0x65DA0B55u, 1u); }
GUEST_FUNCTION(companion_vehicle_ref_b, 0x08A77D80) { answer_ref(ctx, 0x11145057u); }
GUEST_FUNCTION(companion_vehicle_kind_is_a, 0x08A77DA8) { answer_kind(ctx, 0xF5ECFC51u); }
GUEST_FUNCTION(companion_vehicle_kind_is_b, 0x08A77DE0) { answer_kind(ctx, 0x3FBE8126u); }
GUEST_FUNCTION(companion_vehicle_seat_ref_0, 0x08A77E18) { answer_ref(ctx, SEAT_REF_0); }
GUEST_FUNCTION(companion_vehicle_seat_ref_1, 0x08A77E40) { answer_ref(ctx, SEAT_REF_0 + SEAT_REF_STEP); }
GUEST_FUNCTION(companion_vehicle_seat_ref_2, 0x08A77E68) { answer_ref(ctx, SEAT_REF_0 + 2 * SEAT_REF_STEP); }
GUEST_FUNCTION(companion_vehicle_seat_ref_3, 0x08A77E90) { answer_ref(ctx, SEAT_REF_0 + 3 * SEAT_REF_STEP); }
GUEST_FUNCTION(companion_vehicle_seat_ref_4, 0x08A77EB8) { answer_ref(ctx, SEAT_REF_0 + 4 * SEAT_REF_STEP); }
GUEST_FUNCTION(companion_vehicle_seat_ref_5, 0x08A77EE0) { answer_ref(ctx, SEAT_REF_0 + 5 * SEAT_REF_STEP); }
GUEST_FUNCTION(companion_vehicle_seat_ref_6, 0x08A77F08) { answer_ref(ctx, SEAT_REF_0 + 6 * SEAT_REF_STEP); }
GUEST_FUNCTION(companion_vehicle_seat_ref_7, 0x08A77F30) { answer_ref(ctx, SEAT_REF_0 + 7 * SEAT_REF_STEP); }
GUEST_FUNCTION(companion_vehicle_seat_link_ref_0, 0x08A77F58) { answer_ref(ctx, SEAT_LINK_0); }
GUEST_FUNCTION(companion_vehicle_seat_link_ref_1, 0x08A77F80) { answer_ref(ctx, SEAT_LINK_0 + 1); }
GUEST_FUNCTION(companion_vehicle_seat_link_ref_2, 0x08A77FA8) { answer_ref(ctx, SEAT_LINK_0 + 2); }
GUEST_FUNCTION(companion_vehicle_seat_link_ref_3, 0x08A77FD0) { answer_ref(ctx, SEAT_LINK_0 + 3); }
GUEST_FUNCTION(companion_vehicle_seat_link_ref_4, 0x08A77FF8) { answer_ref(ctx, SEAT_LINK_0 + 4); }
GUEST_FUNCTION(companion_vehicle_seat_link_ref_5, 0x08A78020) { answer_ref(ctx, SEAT_LINK_0 + 5); }
GUEST_FUNCTION(companion_vehicle_seat_link_ref_6, 0x08A78048) { answer_ref(ctx, SEAT_LINK_0 + 6); }
GUEST_FUNCTION(companion_vehicle_seat_link_ref_7, 0x08A78070) { answer_ref(ctx, SEAT_LINK_0 + 7); }
GUEST_FUNCTION(companion_vehicle_flag_c, 0x08A78098) { answer_bool(ctx, 0x6C819C3Fu); }

// The vehicle companions' body set-up after the root companion has rebuilt the body: collision
// group bits (a class flag picks a wider group and lets the body ignore the object it is
// bound to), the solver and contact settings every vehicle body takes, and the shape kind for
// a shape that asks for it.
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/vehicle_companion.h"
#include "game/flow/level/entries.h"
#include "game/logic/rules/entries.h"
#include "game/objects/objects.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"

using namespace companion;

namespace {
constexpr Field<u32, 320> bound_object;  // an entity id, 999: none
constexpr u32 GROUP_PLAIN = 0x0800u, GROUP_WIDE_801D = 0x1800u, GROUP_WIDE = 0x9800u;
constexpr u32 TYPE_801D = 0x801Du;
constexpr u32 CATEGORY = 4u, ACCEPT_ALL = 0xFFFFFFFFu, SHAPE_KIND = 3u;
constexpr VOff VT_SHAPE_WANTS_KIND = 8_vb;

void body_setup(CpuContext& ctx, u32 v) {
    gcall<entry::companion_body_rebuild>(ctx, v);
    const u32 body = body_of(v);
    if (body == 0) return;
    u32 group = GROUP_PLAIN;
    if (gcall<entry::class_flag_query>(ctx, v) != 0) {
        gcall<entry::simbody_set_flag10>(ctx, body, 1u);
        group = get(object_part(v), oroot::type_id) == TYPE_801D ? GROUP_WIDE_801D : GROUP_WIDE;
        if (const u32 p = gcall<entry::id_table_find_p>(ctx, u32{entry::entity_id_table}, get(v, bound_object), 1u))
            if (const u32 pb = body_of(p)) gcall<entry::simbody_set_word360>(ctx, body, get(pb, simhandle::body_id));
    }
    gcall<entry::simbody_set_id16>(ctx, body, group | gcall<entry::simbody_get_u16_324>(ctx, body));
    gcall<entry::simbody_set_flag8>(ctx, body, 1u);
    gcall<entry::simbody_set_flag13>(ctx, body, 1u);
    gcall<entry::simbody_set_float376>(ctx, body, entry::vehicle_body_inverse_mass.get());
    gcall<entry::simbody_set_word392>(ctx, body, CATEGORY);
    gcall<entry::simbody_set_word396>(ctx, body, ACCEPT_ALL);
    const u32 shape = get(body, simhandle::shape_source);
    if (gcall_virtual(ctx, shape, VT_SHAPE_WANTS_KIND) != 0) gcall<entry::simbody_set_word272>(ctx, body, SHAPE_KIND);
}
}  // namespace

// a0 vehicle companion. The first label is the epilogue; at the second only the group bits (s1)
// are named, not the body they go to.
GUEST_REGION(companion_vehicle_body_setup, 0x08A7DA08, 0x08A7DA38, 0x08A7DA5C) {
    using L = companion_vehicle_body_setup_label;
    switch (const L at = GUEST_LABEL(companion_vehicle_body_setup)) {
    case L::at_08A7DA08:
        body_setup(ctx, ctx.a0());
        break;
    case L::at_08A7DA38:
        break;
    case L::at_08A7DA5C:
        label_fatal(ctx, at);
    }
}

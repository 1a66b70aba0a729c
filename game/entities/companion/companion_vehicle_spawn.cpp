// Two root-companion methods that reach past the companion: making a vehicle for its
// controller from a spawn request (placed, and boarded when the request asks), and whether it
// stands in an active region of the other team.
#include "game/effects/entries.h"
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/held_table.h"
#include "game/entities/companion/vehicle_companion.h"
#include "game/flow/level/entries.h"
#include "game/logic/rules/entries.h"
#include "game/math/rotation.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/players/records/entries.h"

using namespace companion;
namespace vc = vehicle_companion;

namespace {
constexpr u32 NONE = 999;
constexpr u32 TYPE_STARFIGHTER = 0x8004u, TYPE_GROUND_VEHICLE = 0x801Eu;
constexpr u32 TEAM_ANY = 1u, TEAM_PLAIN = 0u, TEAM_REGION_BOUND = 1u << 3;
constexpr u32 B_BOARDABLE = 1u << 3;  // of the new vehicle's flags_b
constexpr u32 EFFECT_FLAGS = 15u;
// The spawn request.
constexpr u32 REQ_POSITION = 24, REQ_ANGLES = 36;
constexpr Field<u32, 48> req_effect;
constexpr Field<u32, 52> req_kind;
constexpr Field<u8, 56> req_board;
constexpr Field<u32, 316> spawner_controller;
constexpr Field<u32, 320> spawner_id;
constexpr Field<u32, 84> region_team;

constexpr VOff VT_PLACE = 16_vb, VT_ACTIVATE = 124_vb, VT_SET_READY = 140_vb;
constexpr VOff VT_CONTROLLER_TAKE = 132_vb;
constexpr VOff VT_REGION_ACTIVE = 60_vb, VT_REGION_CONTAINS = 152_vb;

u32 type_of(u32 c) { return get(object_part(c), oroot::type_id); }

// The rest of the spawn once the vehicle is made and, when boarding, entered: level unless it
// flies, the effect, and the placement.
void place(CpuContext& ctx, u32 v, u32 req) {
    float a0 = rdf(req + REQ_ANGLES);
    if (type_of(v) != TYPE_STARFIGHTER) a0 = 0.0f;
    GuestFrame frame(ctx, 48);
    const u32 rot = frame.at(0);
    mat3_put(rot, matrix_from_euler(a0, rdf(req + REQ_ANGLES + 4), rdf(req + REQ_ANGLES + 8)));
    if (const u32 effect = get(req, req_effect))
        gcall<entry::effect_create>(ctx, req + REQ_POSITION, rot, effect, 0u, EFFECT_FLAGS);
    gcall_virtual(ctx, v, VT_PLACE, req + REQ_POSITION, rot, 0u);
}

void spawn(CpuContext& ctx, u32 c, u32 req) {
    if (req == 0 || (get(c, flags) & VEHICLE_SPAWNED) != 0) return;
    const u8 board = get(req, req_board);
    if (board != 0 && get(c, controller_id) == NONE) return;
    const u32 v = gcall<entry::companion_create_by_kind>(ctx, get(req, req_kind));
    if (v == 0) return;
    set(v, companion::team, get(c, companion::team));
    set(v, spawner_controller, get(c, controller_id));
    const u32 companion_team = gcall<entry::object_team_get>(ctx, object_part(c), TEAM_ANY);
    gcall<entry::object_team_set>(ctx, object_part(v), companion_team);
    set(v, spawner_id, type_of(c) == TYPE_GROUND_VEHICLE ? get(c, vc::ring_head) : vc::own_id(c));
    if (board == 0) {
        gcall_virtual(ctx, v, VT_ACTIVATE);
        gcall_virtual(ctx, v, VT_SET_READY, 1u);
    } else {
        const u32 k = gcall<entry::id_table_find_f>(ctx, u32{entry::all_objects_table}, get(c, controller_id), 1u);
        if (k == 0) {
            gcall<entry::object_msg2_apply_and_post>(ctx, object_part(v));
            return;
        }
        gcall_virtual(ctx, k, VT_CONTROLLER_TAKE, vc::own_id(v));
        gcall<entry::objects_link_by_id>(ctx, v, c, u32{board});  // the request's byte as it is
        set(v, vc::flags_b, get(v, vc::flags_b) & ~B_BOARDABLE);
        set(c, flags, get(c, flags) | VEHICLE_SPAWNED);
    }
    place(ctx, v, req);
}

u32 region_test(CpuContext& ctx, u32 c) {
    if ((get(c, flags) & ENABLED) == 0) return 0;
    if ((gcall<entry::object_team_get>(ctx, object_part(c), TEAM_PLAIN) & TEAM_REGION_BOUND) == 0) return 1;
    const u32 other = gcall<entry::opposing_side>(ctx, get(c, companion::team));
    const HeldTable held(ctx, entry::side_region_table);
    const u32 hit = held.first(Flavour::game, [&](u32 r) {
        if (gcall_virtual(ctx, r, VT_REGION_ACTIVE) == 0 || get(r, region_team) != other) return false;
        const u32 at = gcall_virtual(ctx, sim_part(c), VT_SIM_POSITION);
        return gcall_virtual(ctx, r, VT_REGION_CONTAINS, at) != 0;
    });
    return hit != 0 ? 1u : 0u;
}
}  // namespace

// a0 companion, a1 spawn request (0: none). At the first two labels the new vehicle and the
// request are in s1 and s2 (for the boarding and for the placement); at the third only the
// vehicle's class table is named; the fourth is the epilogue.
GUEST_REGION(companion_spawn_vehicle, 0x08A8F0DC, 0x08A8F190, 0x08A8F1C0, 0x08A8F298, 0x08A8F2B4) {
    using L = companion_spawn_vehicle_label;
    switch (const L at = GUEST_LABEL(companion_spawn_vehicle)) {
    case L::at_08A8F0DC:
        spawn(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08A8F1C0:
        place(ctx, ctx.r[R_S1], ctx.r[R_S2]);
        break;
    case L::at_08A8F2B4:
        break;
    case L::at_08A8F190:
    case L::at_08A8F298:
        label_fatal(ctx, at);
    }
}

// a0 companion; v0 1 when it stands in an active region of the other team (or its team is not
// bound to regions), 0 otherwise. The first label is the epilogue with the answer in v1; the
// others sit inside the walk or its purge, with the walk's state in the frame.
GUEST_REGION(companion_region_test, 0x08A8E360, 0x08A8E390, 0x08A8E47C, 0x08A8E4CC, 0x08A8E4EC, 0x08A8E4F4, 0x08A8E614, 0x08A8E634, 0x08A8E63C) {
    using L = companion_region_test_label;
    switch (const L at = GUEST_LABEL(companion_region_test)) {
    case L::at_08A8E360:
        ctx.v0() = region_test(ctx, ctx.a0());
        break;
    case L::at_08A8E390:
        ctx.v0() = ctx.v1();
        break;
    case L::at_08A8E47C:
    case L::at_08A8E4CC:
    case L::at_08A8E4EC:
    case L::at_08A8E4F4:
    case L::at_08A8E614:
    case L::at_08A8E634:
    case L::at_08A8E63C:
        label_fatal(ctx, at);
    }
}

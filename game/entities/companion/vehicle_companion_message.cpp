// The vehicle companion's messages: the vehicle kinds it answers itself (seating and release,
// entry permission, a state copy, repair, area-hit arming and the ring-wide state and forwarding),
// with everything else passed on to the root companion's handler; and the occupant release that
// one of those kinds asks for.
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/vehicle_companion.h"
#include "game/entities/companion/vehicle_companion_parts.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/logic/core/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/sides/entries.h"
#include "game/weapons/entries.h"

using namespace vehicle_parts;
namespace vc = vehicle_companion;

namespace {
constexpr u32 NONE = 999;
constexpr u32 LINK_KEY = 0x2729;
// How much payload each kind needs before any of it is read.
constexpr u32 ENTERABLE_SIZE = 1, STATE_COPY_SIZE = 72, REPAIR_SIZE = 12, ARM_SIZE = 8;

constexpr Field<u32, 80> copied_a;   // root companion words a state copy sets
constexpr Field<u32, 84> copied_b;
constexpr Field<u32, 88> copied_c;

constexpr VOff VT_STATE_COPY = 192_vb;
constexpr VOff VT_SUBJECT = 244_vb;

u32 pass_on(CpuContext& ctx, u32 c, u32 m) { return gcall<entry::companion_base_handle_message>(ctx, c, m); }

void team_object_state(CpuContext& ctx, u32 c, u32 on) {
    if ((get(c, vc::flags_a) & A_TEAM_OBJECT) == 0) return;
    if (const u32 y = gcall<entry::id_table_find_q>(ctx, u32{entry::objective_table}, get(c, vc::switched_object), 1u))
        gcall<entry::object_set_state_bit>(ctx, companion::object_part(y), on);
}

// Every other seat gets its own copy; the walk stops early at a seat no longer listed.
void forward(CpuContext& ctx, u32 c, u32 m) {
    const u32 self = vc::own_id(c);
    if (get(c, vc::ring_size) < 2 || get(c, vc::ring_next) == self) return;
    vc::ring_walk(c, self, [&](u32 member) {
        gcall<entry::netmsg_clone_send>(ctx, m, vc::own_id(member), self, 0u);
        return false;
    });
}

// A state copy reaches a disabled companion only. The vehicle words are read from a payload
// long enough to hold them; the root companion's handler sees the message either way.
void state_copy(CpuContext& ctx, u32 c, u32 m) {
    if ((get(c, companion::flags) & companion::ENABLED) != 0) return;
    if (netmsg::payload_holds(m, STATE_COPY_SIZE)) {
        const u32 p = get(m, netmsg::payload);
        set(c, vc::flags_b, rd32(p + 56));
        gcall_virtual(ctx, c, VT_STATE_COPY, rd32(p + 52));
        set(c, copied_a, rd32(p + 60));
        set(c, copied_b, rd32(p + 64));
        set(c, copied_c, rd32(p + 68));
    }
    pass_on(ctx, c, m);
}

void repair(CpuContext& ctx, u32 c, u32 m) {
    if (!netmsg::payload_holds(m, REPAIR_SIZE)) return;
    const u32 sim = companion::sim_part(c);
    float v = rdf(get(m, netmsg::payload) + 8) + get(sim, hit_points);
    if (v < 0.0f) v = 0.0f;
    const float top = get(sim, max_hit_points);
    if (top < v) v = top;
    gcall<entry::object_float40_set>(ctx, sim, v);
}

void arm(CpuContext& ctx, u32 c, u32 m) {
    if ((get(c, vc::flags_c) & C_AREA_HITS) != 0 || !netmsg::payload_holds(m, ARM_SIZE)) return;
    const u32 p = get(m, netmsg::payload);
    const u32 mine = get(c, vc::word320), theirs = rd32(p + 4);
    if (mine != NONE && theirs != NONE && mine == theirs) return;
    gcall<entry::companion_area_hit_arm>(ctx, c, rd32(p));
}

u32 handle(CpuContext& ctx, u32 c, u32 m) {
    if (m == 0) return 0;
    switch (get(m, netmsg::kind)) {
    case 3:
    case 4: {
        const u32 on = get(m, netmsg::kind) == 3 ? 1u : 0u;
        team_object_state(ctx, c, on);
        gcall<entry::companion_ring_set_state_bit>(ctx, c, on);
        return pass_on(ctx, c, m);
    }
    case 0x8035:
    case 0x8036:
        forward(ctx, c, m);
        return pass_on(ctx, c, m);
    case 0x8040:
        if (netmsg::payload_holds(m, ENTERABLE_SIZE))
            put_bits(c, vc::flags_c, C_ENTERABLE, (rd8(get(m, netmsg::payload)) & 1u) != 0);
        return 1;
    case 0x8043: state_copy(ctx, c, m); return 1;
    case 0x8064: gcall<entry::companion_ring_seat_occupant>(ctx, c, get(m, netmsg::id)); return 1;
    case 0x8065: gcall<entry::companion_state_flag8_update>(ctx, c, NONE); return 1;
    case 0x8066: gcall<entry::companion_vehicle_release_occupant>(ctx, c, NONE); return 1;
    case 0x806A: gcall<entry::companion_ring_release_all>(ctx, c); return 1;
    case 0x806B: gcall<entry::object_fire_links>(ctx, companion::object_part(c), LINK_KEY); return 1;
    case 0x806C: gcall_virtual(ctx, c, VT_SUBJECT, get(m, netmsg::id)); return 1;
    case 0x807D:
        if (const u32 e = get(c, vc::event_object)) gcall<entry::kind_params_handle_message>(ctx, e, m);
        return 1;
    case 0x8081: repair(ctx, c, m); return 1;
    case 0x809E: arm(ctx, c, m); return 1;
    case 0x8049:
    case 0x8067:
    case 0x8068:
    case 0x8069: return 1;
    default: return pass_on(ctx, c, m);
    }
}
}  // namespace

// a0 vehicle companion, a1 message or 0; v0 1 when handled here, else what the root
// companion's handler answers. Labels: the pass-on call (a0 and a1 as at the entry), the exit
// with the answer in a2, the exit answering 1; inside the two state kinds nothing says where
// the companion is kept.
GUEST_REGION(companion_handle_message, 0x08A79D0C, 0x08A79D84, 0x08A79D90, 0x08A79E30, 0x08A79E50, 0x08A79F40, 0x08A79FF4) {
    using L = companion_handle_message_label;
    switch (const L at = GUEST_LABEL(companion_handle_message)) {
    case L::at_08A79D0C:
        ctx.v0() = handle(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08A79D84:
        ctx.v0() = pass_on(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08A79D90:
        ctx.v0() = ctx.a2();
        break;
    case L::at_08A79FF4:
        ctx.v0() = 1;
        break;
    case L::at_08A79E30:
    case L::at_08A79E50:
    case L::at_08A79F40:
        label_fatal(ctx, at);
    }
}

// a0 vehicle companion (a1 is not read): a live occupant is let go.
GUEST_FUNCTION(companion_vehicle_release_occupant, 0x08A79878) {
    const u32 c = ctx.a0(), occupant = get(c, vc::occupant);
    if (occupant == NONE || gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, occupant, 1u) == 0) return;
    set(c, vc::flags_b, get(c, vc::flags_b) | B_RELEASED);
    gcall<entry::resolve_id312>(ctx, c);
}

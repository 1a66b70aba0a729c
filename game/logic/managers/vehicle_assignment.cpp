// Vehicles for the members that ask for one: a random pick among the vehicles near the member
// that it may use, claimed for its team and announced to its receiver; a member for whom
// nothing qualifies stops asking.
#include "game/entities/vehicle/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/core/logic_node.h"
#include "game/logic/managers/manager.h"
#include "game/logic/sensors/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/entities/companion/entries.h"

namespace {
using namespace manager;

// The value 999 ties the steps together: asks() accepts only members whose vehicle id still holds
// it, pick_vehicle() returns it when nothing qualifies, and give() replaces it with the id of the
// claimed vehicle, after which the member is no longer served.
constexpr u32 NO_ID = 999;
constexpr u32 NO_TEAM = 4;
constexpr u16 MSG_VEHICLE = 0x8055;
constexpr u32 MSG_VEHICLE_SIZE = 4;
constexpr u32 MODE_CLOSE = 8u;  // the member's team word bit that asks for the close reach
constexpr u16 TYPE_FLYER = 0x8004, TYPE_WALKER = 0x8014, TYPE_VEHICLE_B = 0x801D, TYPE_GROUND = 0x801E;
constexpr VOff CAN_TAKE_A = 0x104_vb;  // (member id, 0) -> s32
constexpr VOff CAN_TAKE_B = 0x108_vb;  // () -> s32
constexpr VOff POSITION = 0x14_vb;     // on the secondary virtual base

Vec3 position_of(CpuContext& ctx, u32 obj) { return vec3_at(gcall_virtual(ctx, object_root_of(obj, Flavour::shared), POSITION)); }

// TYPE_GROUND is refused even when the member has the ground flag, while a type not listed here
// passes whatever the flags say.
bool type_allowed(u16 type, u32 flags) {
    if (type == TYPE_GROUND) return false;
    if (type == TYPE_FLYER) return (flags & squad_member::VEHICLE_FLYER) != 0;
    if (type == TYPE_WALKER || type == TYPE_VEHICLE_B) return (flags & squad_member::VEHICLE_GROUND) != 0;
    return true;
}

// Read once per pick, so both walks of pick_vehicle() measure against the same position, team and
// flags.
struct Asker {
    u32 member, id, team, flags;
    bool close;
    Vec3 at;
};

bool candidate(CpuContext& ctx, u32 m, const Asker& a, bool own_team, u32 c) {
    if (!manager_mode_matches(ctx, m, c)) return false;
    const u32 rec = object_root_of(c, Flavour::id_vbase);
    if (!type_allowed((u16)(get(rec, oroot::flags) & oroot::TYPE_MASK), a.flags)) return false;
    // give() sets this switch for the member's team, so a vehicle claimed earlier in the walk over
    // the members is passed over for later teammates.
    if ((gcall<entry::companion_vehicle_switch_get>(ctx, c, a.team) & 0xFFu) != 0) return false;
    const i32 can_a = (i32)gcall_virtual(ctx, c, CAN_TAKE_A, a.id, 0u);
    const i32 can_b = (i32)gcall_virtual(ctx, c, CAN_TAKE_B);
    // A signed comparison in which equal values pass.
    if (can_a < can_b) return false;
    const Vec3 d = position_of(ctx, c) - a.at;
    const float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
    // Squared distances are compared with squared reaches, which needs no root. The close reach
    // includes its limit and the general one does not; a close asker must meet both. The negated
    // tests also reject a NaN distance.
    if (a.close && !(d2 <= entry::vehicle_reach_close_sq.get())) return false;
    if (!(d2 < entry::vehicle_reach_sq.get())) return false;
    const u32 team = get(c, squad_member::team), mine = get(get(m, manager::commander), team_commander::team);
    // A vehicle of team 4 passes either way. With a commander of team 1, own_team admits teams 1
    // and 4, and without it every team but 1.
    return team == NO_TEAM || (own_team ? team == mine : team != mine);
}

u32 pick_vehicle(CpuContext& ctx, u32 m, u32 member, bool own_team) {
    if (member == 0) return NO_ID;
    const Asker a{member, root_id(member, Flavour::id_vbase), get(member, squad_member::team), get(member, squad_member::vehicle_flags),
                  (gcall<entry::object_team_get>(ctx, object_root_of(member, Flavour::id_vbase), 0u) & MODE_CLOSE) != 0,
                  position_of(ctx, member)};
    TableWalk walk(ctx, entry::vehicle_table);
    u32 count = 0;
    walk.pass(vehicle_table_advance, [&](u32 c) {
        if (candidate(ctx, m, a, own_team, c)) ++count;
        return true;
    });
    if (count == 0) return NO_ID;
    // Drawn only when something qualified, so an empty search leaves the random sequence
    // untouched. The remainder runs from 0 to count: with 3 candidates a draw of 7 gives 7 % 4 =
    // 3, the third one, while 0 and 1 both stop at the first.
    const u32 pick = guest_remu(game_rng_draw(entry::rng_second), count + 1);
    u32 n = 0, chosen = NO_ID;
    // Repeats the same test in the same table order, so the numbering matches the count from the
    // first walk.
    walk.pass(vehicle_table_advance, [&](u32 c) {
        if (!candidate(ctx, m, a, own_team, c)) return true;
        if (++n < pick) return true;
        chosen = root_id(c, Flavour::id_vbase);
        return false;
    });
    return chosen;
}

bool asks(CpuContext& ctx, u32 m, u32 obj) {
    const u32 c = get(m, manager::commander);
    // The commander must be known to be non-zero here, because the team test below and candidate()
    // both read through it.
    if (c == 0 || !manager_mode_matches(ctx, m, obj)) return false;
    if ((get(obj, squad_member::vehicle_flags) & (squad_member::VEHICLE_FLYER | squad_member::VEHICLE_GROUND)) == 0) return false;
    if (get(obj, squad_member::vehicle_id) != NO_ID || !member_active(ctx, obj)) return false;
    if (get(obj, squad_member::team) != get(c, team_commander::team)) return false;
    if (gcall<entry::id_in_high_range>(ctx, obj) != 0 || gcall<entry::has_object_id>(ctx, obj) == 0) return false;
    // A NaN health fails this test, so such a member is not served.
    return get(obj, squad_member::busy) == 0 && object_health(obj) > 0.0f;
}

void give(CpuContext& ctx, u32 m, u32 obj) {
    const u32 id = gcall<entry::manager_pick_vehicle>(ctx, m, obj, 1u);
    const u32 v = id != NO_ID ? gcall<entry::id_table_find_j>(ctx, u32{entry::vehicle_table}, id, 1u) : 0u;
    // Reached when nothing was picked or the picked id is not found in the table. Clearing both
    // flags makes asks() refuse the member until one is set again.
    if (v == 0) {
        set(obj, squad_member::vehicle_flags,
            get(obj, squad_member::vehicle_flags) & ~(squad_member::VEHICLE_FLYER | squad_member::VEHICLE_GROUND));
        return;
    }
    if (object_health(v) <= 0.0f) return;  // it asks again next frame (a NaN health goes on)
    gcall<entry::companion_vehicle_switch_set>(ctx, v, get(obj, squad_member::team), 1u);
    // Without a message the announcement is skipped, but the claim stands and the member still
    // records the id.
    if (const u32 msg = gcall<entry::netmsg_acquire>(ctx, (u32)MSG_VEHICLE, MSG_VEHICLE_SIZE, 0u, 0u)) {
        if (const u32 payload = get(msg, netmsg::payload)) wr32(payload, id);
        if (const u32 r = get(obj, squad_member::receiver)) gcall<entry::msg_receiver_post>(ctx, r, msg);
        // Released whether or not there was a receiver to post to.
        gcall<entry::netmsg_release>(ctx, msg);
    }
    set(obj, squad_member::vehicle_id, id);
}
}  // namespace

// a0 manager: every member that asks for a vehicle gets one, or stops asking.
GUEST_FUNCTION(manager_assign_vehicles, 0x08967568) {
    const u32 m = ctx.a0();
    TableWalk walk(ctx, entry::member_table);
    walk.pass(member_table_advance, [&](u32 obj) {
        // Each member is tested and served before the next is looked at, so earlier claims already
        // count for later members.
        if (asks(ctx, m, obj)) give(ctx, m, obj);
        return true;
    });
}

// a0 manager, a1 member, a2 own-team byte; v0 = the chosen vehicle's id, or 999.
GUEST_FUNCTION(manager_pick_vehicle, 0x08969214) { ctx.v0() = pick_vehicle(ctx, ctx.a0(), ctx.a1(), (ctx.a2() & 0xFFu) != 0); }

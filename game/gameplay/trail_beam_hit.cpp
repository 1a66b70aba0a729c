// The trail beam's hit query: which world object the beam swept over since the last full query.
// A full query builds a box around the sweep of the beam's tip and tests it against every object
// of the replicated-object lists that takes part in such queries; between full queries a hold
// timer answers from the stored target id at the cost of one transform query.
#include <cmath>
#include "game/gameplay/beam_candidates.h"
#include "game/gameplay/controllable.h"
#include "game/gameplay/trail_beam.h"
#include "game/models/entries.h"
#include "game/objects/entries.h"
#include "game/replicated/base/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/narrowphase/sim_narrow.h"
#include "game/toolkit/toolkit.h"
#include "game/math/transform.h"
#include "game/flow/level/entries.h"

namespace {
namespace tb = trail_beam;

constexpr u32 NO_TEAM = 4;
// The object's own table: its team code.
constexpr VOff OBJECT_TEAM = 88_vb;
// The controllable entity an object of the controller-link table stands for.
constexpr u32 LINKED_CONTROLLABLE = 72;

// Types whose objects spare the holder's team.
bool team_bound(u32 type) {
    switch (type) {
    case 0x8003: case 0x8004: case 0x8005: case 0x8014: case 0x801D: case 0x801E: return true;
    default: return false;
    }
}

u32 team_of(CpuContext& ctx, u32 obj) { return gcall_virtual(ctx, obj, OBJECT_TEAM); }

// The team of the object that holds the beam, NO_TEAM when there is none.
u32 holder_team(CpuContext& ctx, u32 attach) {
    if (attach == tb::NO_OBJECT) return NO_TEAM;
    const u32 table = entry::render_object_table;
    if (const u32 c = id_table_find(table, attach, true, Flavour::id_vbase)) return team_of(ctx, c);
    const u32 link = id_table_find(entry::controller_link_table, attach, true, Flavour::id_vbase);
    if (link == 0) return NO_TEAM;
    const u32 c = gcall<entry::id_table_find_o>(ctx, table, rd32(link + LINKED_CONTROLLABLE), 1u);
    return c != 0 ? team_of(ctx, c) : NO_TEAM;
}

// The trail beam's own candidate rule: objects of the team-bound types spare the holder's team.
bool spares_team(CpuContext& ctx, u32 obj, u32 root, const void* data) {
    const u32 team = *static_cast<const u32*>(data);
    if (!team_bound(get(root, oroot::flags) & oroot::TYPE_MASK)) return true;
    const u32 t = team_of(ctx, obj);
    return !(t == team && t != NO_TEAM);
}
}  // namespace

// a0 = node, a1 = out point (or 0), a2 = out object id (or 0); v0 = 1 when an object is reported.
GUEST_FUNCTION_ENTRY_UNKNOWN(trail_beam_hit_query) {
    const u32 node = ctx.a0(), out_point = ctx.a1(), out_id = ctx.a2();
    ctx.v0() = 0;
    if (get(node, anode::owner) == 0) return;
    GuestFrame frame(ctx, 12 + 36 + 36 + 12 + 2 * simobb::size);
    const u32 p_at = frame.at(0), rot_at = frame.at(12), basis = frame.at(48), dir_at = frame.at(84);
    const u32 beam_box = frame.at(96), object_box = frame.at(96 + simobb::size);
    if (gcall<entry::animnode_get_world_transform>(ctx, node, p_at, rot_at) == 0) return void(ctx.v0() = 0);
    const Vec3 p = vec3_at(p_at);
    const Mat3 rot = mat3_at(rot_at);
    const Vec3 fwd{rot.m[2], rot.m[5], rot.m[8]};
    if (get(node, tb::hold_timer) > 0.0f) {
        if (out_point != 0) vec3_put(out_point, p);
        const u32 target = get(node, tb::target_id);
        if (out_id != 0) wr32(out_id, target);
        ctx.v0() = target != tb::NO_OBJECT ? 1u : 0u;
        return;
    }
    set(node, tb::hold_timer, entry::trail_beam_hold_period.get());
    const float len = get(node, tb::length);
    const float by_length = len * entry::trail_beam_reach_factor.get(), least = entry::trail_beam_reach_min.get();
    const float reach = by_length > least ? by_length : least;
    const float c = entry::trail_beam_centre_factor.get();
    const float a = c * reach;
    const Vec3 tip = p + fwd * a;
    const Vec3 old_tip = vec3_at(node + tb::QUERY_POSITION) + vec3_at(node + tb::QUERY_AXIS) * a;
    const Vec3 sweep = tip - old_tip;
    const float l = std::sqrt(dot3(sweep, sweep));
    const Vec3 centre = old_tip + sweep * c;
    vec3_put(dir_at, l != 0.0f ? sweep * (1.0f / l) : sweep);
    const float s = gcall_f<entry::trail_beam_get_scale>(ctx, node);
    const float thickness = entry::trail_beam_thickness_factor.get() * s;
    gcall<entry::basis_from_direction>(ctx, basis, dir_at);
    const Mat3 b = mat3_at(basis);
    const Vec3 axes[3] = {{b.m[0], b.m[3], b.m[6]}, {b.m[1], b.m[4], b.m[7]}, {b.m[2], b.m[5], b.m[8]}};
    const float along = l * c + 2.0f * s;
    const Vec3 half = get(node, tb::box_flag) != 0 ? Vec3{reach, thickness, along} : Vec3{thickness, reach, along};
    beam_box_put(beam_box, half, centre, axes);
    vec3_put(node + tb::QUERY_POSITION, p);
    vec3_put(node + tb::QUERY_AXIS, fwd);
    const u32 attach = get(node, tb::attach_id);
    const u32 team = holder_team(ctx, attach);
    const u32 hit = beam_first_overlap(ctx, BeamVolume{beam_box, object_box, tip, len, c, attach}, spares_team, &team);
    if (hit != 0) {
        if (out_point != 0) vec3_put(out_point, tip);
        if (out_id != 0) wr32(out_id, root_id(hit, Flavour::id_vbase));
    }
    ctx.v0() = hit != 0 ? 1u : 0u;
}

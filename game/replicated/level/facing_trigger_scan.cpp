// The facing trigger's scan: each call marks (word +152 = the trigger's id) the controlled
// objects inside the trigger's volume that qualify. With the controller bit of the mask, every
// controller of an accepted team whose living object faces the trigger's way: a starfighter
// by its nose within a cone around the trigger's facing, anything else by its heading. With the
// designated bit, the designated object when it is inside and alive.
#include "game/flow/level/entries.h"
#include "game/gameobjects/saved/saved.h"
#include "game/players/records/entries.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/facing.h"

namespace {
using namespace facing_scan;
constexpr VOff VT_INSIDE = 0x98_vb;

u32 volume_of(u32 o) { return object_root_of(o, Flavour::shared); }
u32 body_of(u32 t) { return object_root_of(t, Flavour::shared); }
bool alive(u32 t) { return rdf(body_of(t) + vitality.offset) > 0.0f; }
float column2(const Mat3& m, u32 row) { return m.m[3 * row + 2]; }

// The nose's angle from the trigger's facing, within the tolerance (the limit itself counts).
bool nose_faces(CpuContext& ctx, const Mat3& r, u32 t, float limit) {
    const Mat3 e = mat3_at(gcall_virtual(ctx, body_of(t), VT_ROTATION));
    const float k = entry::facing_nose_scale.get();
    const float ex = k * column2(e, 0), ey = k * column2(e, 1), ez = k * column2(e, 2);
    float d = column2(r, 0) * ex + column2(r, 1) * ey + column2(r, 2) * ez;
    if (d > 1.0f) d = 1.0f;
    if (d < -1.0f) d = -1.0f;
    const float angle = (1.0f - vq::asin_q(d)) * vq::QUARTER_TURN;
    return angle <= limit;
}

// The heading difference, by whole turns into [0, turn] and folded past the fold point, below
// the tolerance (the limit itself does not count).
bool heading_faces(CpuContext& ctx, const Mat3& r, u32 controller, float limit) {
    const Mat3 e = mat3_at(gcall<entry::resolve_id60_orientation>(ctx, controller));
    float h = facing_wrap(euler_from_matrix(r).y, euler_from_matrix(e).y, entry::facing_turn.get());
    if (h > entry::facing_fold_at.get()) h = entry::facing_fold_base.get() - h;
    return h < limit;
}

void scan_controllers(CpuContext& ctx, u32 o, u32 own_id) {
    const u32 vb = volume_of(o);
    const Mat3 r = mat3_at(o + ftrig::ROTATION);
    const float limit = get(o, ftrig::tolerance) * entry::facing_tolerance_unit.get();
    // The walk holds the players' table: removals meanwhile only mark, and its end purges them.
    IdLiveWalk walk(ctx, entry::player_table_e, true, Flavour::game);
    while (const u32 c = walk.next()) {
        const u32 at = gcall<entry::resolve_id60>(ctx, c);
        if (gcall_virtual(ctx, vb, VT_INSIDE, at) == 0) continue;
        if (gcall<entry::facing_trigger_team_matches>(ctx, o, c) == 0) continue;
        const u32 t = id_table_find(entry::entity_id_table, get(c, controlled_id), true, Flavour::id_vbase);
        if (t == 0 || !alive(t)) continue;
        const bool starfighter = get(object_root_of(t, Flavour::id_vbase), oroot::type_id) == STARFIGHTER;
        if (starfighter ? nose_faces(ctx, r, t, limit) : heading_faces(ctx, r, c, limit)) set(t, ftrig::mark, own_id);
    }
}

void scan_designated(CpuContext& ctx, u32 o, u32 own_id) {
    const u32 vb = volume_of(o);
    const u32 t = id_table_find(entry::entity_id_table, get(vb, sbt::other_id), true, Flavour::id_vbase);
    if (t == 0) return;
    const u32 at = gcall_virtual(ctx, body_of(t), VT_POSITION);
    if (gcall_virtual(ctx, vb, VT_INSIDE, at) == 0) return;
    if (alive(t)) set(t, ftrig::mark, own_id);
}

void scan(CpuContext& ctx, u32 o) {
    const u32 vb = volume_of(o);
    const u32 own_id = get(vb, oroot::id);
    for (u32 mode = 0; mode < ftrig::MODES; ++mode) {
        if ((get(vb, sbt::value) & (1u << mode)) == 0) continue;  // bit k asks for mode k
        if (mode == 0) scan_controllers(ctx, o, own_id);
        else if (mode == 2) scan_designated(ctx, o, own_id);
    }
}
}  // namespace

// a0 trigger. The later rows are points inside its mode loop and its walk of the players' table,
// whose registers only the body has set.
GUEST_REGION(facing_trigger_scan, 0x08AC9970, 0x08AC99E4, 0x08AC99E8, 0x08AC9C3C, 0x08ACA3EC, 0x08ACA474, 0x08ACA494, 0x08ACA49C) {
    using L = facing_trigger_scan_label;
    switch (const L at = GUEST_LABEL(facing_trigger_scan)) {
    case L::at_08AC9970: scan(ctx, ctx.a0()); break;
    case L::at_08AC99E4:
    case L::at_08AC99E8:
    case L::at_08AC9C3C:
    case L::at_08ACA3EC:
    case L::at_08ACA474:
    case L::at_08ACA494:
    case L::at_08ACA49C:
        label_fatal(ctx, at);
    }
}

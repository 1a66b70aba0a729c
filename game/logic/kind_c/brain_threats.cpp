// The brain's threat search over the flyer companions, the pursuit speed matched to a target,
// the bounded turn of a wanted direction, the mode word and the zone test of a point.
#include <cmath>
#include "game/entities/companion/entries.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/logic/pool/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/geometry.h"
#include "game/session/messages/entries.h"

namespace {
// A candidate the brain may take as its threat: a member of the high id range that the sight
// cone test accepts within the given limits.
bool seen_threat(CpuContext& ctx, u32 brain, u32 obj, float distance, float direction) {
    if (gcall<entry::id_in_high_range>(ctx, obj) == 0) return false;
    ctx.setf(12, distance);
    ctx.setf(13, direction);
    return gcall<entry::target_cone_test>(ctx, brain, obj) != 0;
}

// The threat for the brain, the id word kept for a known one still seen within the widened
// limits, else set to the first new one (or 999).
u32 find_threat(CpuContext& ctx, u32 brain, u32 id_word) {
    const u32 table = entry::flyer_companions_by_id;
    const float distance = entry::logic_cvar_e.get(), direction = entry::pilot_cone_cos.get();
    if (const u32 id = rd32(id_word); id != OBJECT_ID_NONE) {
        const float widen = entry::brain_threat_widen.get();
        const u32 known = id_table_find(table, id, true, Flavour::id_vbase);
        if (known != 0 && seen_threat(ctx, brain, known, widen * distance, widen * direction)) return known;
        wr32(id_word, OBJECT_ID_NONE);
    }
    // The walk holds the table's counter so that removals made meanwhile only mark their nodes.
    set(table, idtab::walks, get(table, idtab::walks) + 1);
    u32 found = 0;
    IdIter it{table, 0, 0};
    LoopBound bound("threat candidates", 1u << 16);
    for (id_table_iter_step(it, true, Flavour::id_vbase); it.node != 0; id_table_iter_step(it, true, Flavour::id_vbase)) {
        bound.step();
        const u32 obj = get(it.node, idnode::item);
        if (gcall<entry::id_in_high_range>(ctx, obj) == 0) continue;
        const u32 its_target = gcall_virtual(ctx, obj, node_entity::TARGET_GET);
        if (its_target != get(brain, node_brain::unit_id)) continue;
        if (!seen_threat(ctx, brain, obj, distance, direction)) continue;
        wr32(id_word, root_id(obj, Flavour::id_vbase));
        found = obj;
        break;
    }
    set(table, idtab::walks, get(table, idtab::walks) - 1);
    if (get(table, idtab::walks) == 0) id_table_purge_deleted(ctx, table);
    return found;
}
}  // namespace

// a0 brain, a1 address of the threat's id word; v0 = the threat or 0.
GUEST_REGION(brain_find_threat, 0x089B6E58, 0x089B6EF4, 0x089B6F0C, 0x089B6F10, 0x089B7058, 0x089B7078, 0x089B7080, 0x089B70A0, 0x089B716C, 0x089B718C, 0x089B7194) {
    using L = brain_find_threat_label;
    switch (const L at = GUEST_LABEL(brain_find_threat)) {
    case L::at_089B6E58: ctx.v0() = find_threat(ctx, ctx.a0(), ctx.a1()); break;
    // Loop heads and joins of the two searches: the iterator and the limits live in registers
    // and frame slots nothing describes.
    case L::at_089B6EF4:
    case L::at_089B6F0C:
    case L::at_089B6F10:
    case L::at_089B7058:
    case L::at_089B7078:
    case L::at_089B7080:
    case L::at_089B70A0:
    case L::at_089B716C:
    case L::at_089B718C:
    case L::at_089B7194: label_fatal(ctx, at);
    }
}

// a0 brain, a1 target or 0; f0 = the target's speed kept within the scaled slow and fast speeds,
// or the fast speed without a target.
GUEST_REGION(brain_chase_speed, 0x089B7448, 0x089B74DC) {
    using L = brain_chase_speed_label;
    switch (const L at = GUEST_LABEL(brain_chase_speed)) {
    case L::at_089B7448: {
        const u32 brain = ctx.a0(), target = ctx.a1();
        const float fast = get(brain, node_brain::speed_max);
        if (target == 0) {
            ctx.setf(0, fast);
            break;
        }
        const Vec3 v = vec3_at(gcall_virtual(ctx, target, node_entity::VELOCITY));
        const float k = entry::brain_pursuit_factor.get();
        float s = std::sqrt(dot3(v, v));
        const float low = k * get(brain, node_brain::speed_min), high = k * fast;
        if (s < low) s = low;
        if (s > high) s = high;
        ctx.setf(0, s);
        break;
    }
    case L::at_089B74DC:  // the clamp's join: the speed's register is not known
        label_fatal(ctx, at);
    }
}

// a0 reference direction u (unit length), a1 direction v: when v turns away from u further than
// the largest turn allows, v becomes u turned toward it by exactly that angle.
GUEST_FUNCTION(dir_clamp_to_axis, 0x089B760C) {
    const Vec3 u = vec3_at(ctx.a0()), v = vec3_at(ctx.a1());
    const float c = entry::pilot_skill_cos.get();
    if (dot3(u, v) >= c) return;
    Vec3 axis = cross3(u, v);
    if (const float len = std::sqrt(dot3(axis, axis)); len != 0.0f) axis = axis * (1.0f / len);
    const float theta = std::acos(std::fmin(1.0f, std::fmax(-1.0f, c)));
    const Vec3 a = axis * std::sin(0.5f * theta);
    const float w = std::cos(0.5f * theta);
    const Vec3 r = u * (w * w - dot3(a, a)) + a * (2.0f * dot3(a, u)) + cross3(a, u) * (2.0f * w);
    vec3_put(ctx.a1(), r);
}

// a0 brain, a1 mode: stored; the mode that clears the argument word clears it.
GUEST_FUNCTION(brain_mode_set, 0x089B6DB4) {
    const u32 brain = ctx.a0(), mode = ctx.a1();
    set(brain, node_brain::mode, mode);
    if (mode == node_brain::MODE_CLEARS) set(brain, node_brain::mode_argument, 0u);
}

// a0 brain, a1 point; v0 = 1 when the point lies in the zone of an obstacle other than the one
// the brain skips.
GUEST_FUNCTION(brain_zone_test, 0x089B5998) {
    ctx.v0() = gcall<entry::point_in_obstacle>(ctx, ctx.a0() + node_brain::zone_skip, ctx.a1()) != 0 ? 1u : 0u;
}

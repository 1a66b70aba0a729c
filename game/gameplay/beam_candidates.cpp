// The replicated-object walk of the beams' volume tests.
#include "game/gameplay/beam_candidates.h"
#include "game/math/entries.h"
#include "game/math/transform.h"
#include "game/gameplay/controllable.h"
#include "game/gameplay/entries.h"
#include "game/objects/entries.h"
#include "game/replicated/base/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/narrowphase/sim_narrow.h"

namespace {
// The object base's answer whether the object takes part in beam and area queries.
constexpr VOff TAKES_QUERIES = 56_vb;
// Word +16 of the body handle: its shape, six floats of a local box (each axis low then high, x
// first), then the radius that bounds it.
constexpr u32 BODY_SHAPE = 16;
// The six box floats take 4 bytes each, so the radius follows at 24.
constexpr u32 SHAPE_RADIUS = 24;

// Whether `obj` is an object the volume hits; the cheap tests come first.
bool overlaps(CpuContext& ctx, const BeamVolume& v, u32 obj, BeamCandidateTest extra, const void* data) {
    const u32 root = object_root_of(obj, Flavour::id_vbase);
    if (gcall_virtual(ctx, root, TAKES_QUERIES) == 0) return false;
    const u32 body = gcall<entry::world_object_body_handle>(ctx, obj);
    if (body == 0) return false;
    const u32 shape = rd32(body + BODY_SHAPE);
    if (shape == 0) return false;
    // Written as a negated test so that a NaN health is turned away along with zero and below.
    if (!(positioned_health(obj) > 0.0f)) return false;
    if ((get(root, oroot::flags) & oroot::REMOVING) != 0 || get(root, oroot::id) == v.excluded_id) return false;
    if (extra != nullptr && !extra(ctx, obj, root, data)) return false;
    const u32 based = positioned_base(obj);
    const Vec3 q = vec3_at(gcall_virtual(ctx, based, VT_POSITIONED_POSITION));
    const Vec3 gap = q - v.middle;
    const float r = rdf(shape + SHAPE_RADIUS) + v.reach;
    // Squared lengths save a square root, and touching counts: with a shape radius of 2 and a
    // reach of 3, a gap of (3, 4, 0) gives 25 <= 25 and goes on to the box test.
    if (!(dot3(gap, gap) <= r * r)) return false;
    float b[6];
    for (u32 i = 0; i < 6; ++i) b[i] = rdf(shape + 4 * i);
    // One factor serves both results: at 0.5, bounds of -1 and 3 give a half extent of 2 and a
    // local centre of 1.
    const float k = v.half_factor;
    const Vec3 half{(b[1] - b[0]) * k, (b[3] - b[2]) * k, (b[5] - b[4]) * k};
    const Vec3 local{(b[0] + b[1]) * k, (b[2] + b[3]) * k, (b[4] + b[5]) * k};
    const Mat3 m = mat3_at(gcall_virtual(ctx, based, VT_POSITIONED_ROTATION));
    // The matrix is stored by rows, so each axis of the object is a column, picked three elements
    // apart.
    const Vec3 axes[3] = {{m.m[0], m.m[3], m.m[6]}, {m.m[1], m.m[4], m.m[7]}, {m.m[2], m.m[5], m.m[8]}};
    // The box need not be centred on the object's position, so its local centre is turned into
    // world space first. Each candidate reaching this point overwrites the same scratch box.
    beam_box_put(v.object_box, half, q + axes[0] * local.x + axes[1] * local.y + axes[2] * local.z, axes);
    return gcall<entry::vfpu_geom_routine_b>(ctx, v.beam_box, v.object_box) != 0;
}
}  // namespace

void beam_box_put(u32 box, Vec3 half, Vec3 centre, const Vec3 axes[3]) {
    vec_put(box + simobb::half, half);
    vec_put(box + simobb::centre, centre);
    for (u32 i = 0; i < 3; ++i) vec_put(box + simobb::axes + 16 * i, axes[i]);
}

u32 beam_first_overlap(CpuContext& ctx, const BeamVolume& v, BeamCandidateTest extra, const void* data) {
    const u32 lists = entry::object_keyed_lists;
    set(lists, klists::walks, get(lists, klists::walks) + 1);
    gcall<entry::keyed_lists_merge_pending_2>(ctx, lists);
    KeyedIter it{lists, get(lists, klists::groups), 0};
    // The iterator starts without an entry; this step brings it to the first.
    nested_list_iter_step(it);
    u32 found = 0;
    LoopBound bound("beam candidate walk", 0x400000);
    while (it.entry != 0 && found == 0) {
        bound.step();
        const u32 at = it.entry;
        // Moves on before the entry is tested, so the iterator no longer rests on it while the
        // object's own calls run.
        nested_list_iter_step(it);
        if (get(at, kentry::deleted) != 0) continue;
        const u32 obj = get(at, kentry::object);
        if (obj != 0 && overlaps(ctx, v, obj, extra, data)) found = obj;
    }
    // Read afresh, since walks can nest: an inner walk takes the counter from 2 back to 1 and
    // leaves the purge to the outer one.
    const u32 walks = get(lists, klists::walks) - 1;
    set(lists, klists::walks, walks);
    if (walks == 0) gcall<entry::keyed_lists_purge_marked>(ctx, lists);
    return found;
}

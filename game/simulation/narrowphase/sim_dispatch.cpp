// The narrow-phase dispatcher: which routine settles a linked pair, chosen by the two bodies'
// states and shapes, and the keep-or-drop answer the pair pass acts on.
#include "game/simulation/narrowphase/sim_mesh.h"

namespace {
bool is_sphere(u32 body) { return get(body, simbody::shape_type) == simbody::SHAPE_SPHERE; }
// A mesh body has shape type 3 and a mesh in its shape record; a type-3 body without one is a box.
bool is_mesh(u32 body) {
    if (get(body, simbody::shape_type) != simbody::SHAPE_MESH) return false;
    const u32 shape = get(body, simbody::shape);
    return shape != 0 && get(shape, simshape::mesh_or_word) != 0;
}
bool boxes_overlap(u32 a, u32 b) {
    const MinMaxBox ba = box_at(a + simbody::bounds), bb = box_at(b + simbody::bounds);
    for (u32 i = 0; i < 3; ++i)
        if (!(ba.hi[i] >= bb.lo[i]) || !(ba.lo[i] <= bb.hi[i])) return false;
    return true;
}
}  // namespace

// a0 link; v0 = 1 to drop the link (apart, or a body disabled), 0 to keep it (touching, or
// both bodies asleep and left untested).
GUEST_FUNCTION(sim_link_narrowphase, 0x088F1BC8) {
    using namespace simbody;
    const u32 link = ctx.a0(), e = simlink::entry_of(link);
    const u32 a = get(e, simlink::body_a), b = get(e, simlink::body_b);
    ctx.v0() = 0;
    if (has(a, ASLEEP) && has(b, ASLEEP)) return;
    ctx.v0() = 1;
    if (has(a, DISABLED) || has(b, DISABLED) || !boxes_overlap(a, b)) return;
    u32 r;
    if (is_mesh(a))
        r = is_sphere(b) ? gcall<entry::sim_narrow_sphere_mesh>(ctx, link, b, a) : gcall<entry::sim_narrow_box_mesh>(ctx, link, b, a);
    else if (is_mesh(b))
        r = is_sphere(a) ? gcall<entry::sim_narrow_sphere_mesh>(ctx, link, a, b) : gcall<entry::sim_narrow_box_mesh>(ctx, link, a, b);
    else if (is_sphere(a))
        r = gcall<entry::sim_narrow_sphere_box>(ctx, link, b, a);
    else if (is_sphere(b))
        r = gcall<entry::sim_narrow_sphere_box>(ctx, link, a, b);
    else
        r = gcall<entry::sim_narrow_box_box>(ctx, link);
    ctx.v0() = (r & 0xFFu) == 0 ? 1u : 0u;
}

// A sphere body against a triangle-mesh body, along the sphere's whole motion of the step: the
// motion is walked in sub-steps of at most about one radius, and at each position the sphere is
// tested against every triangle of the mesh, so a fast sphere cannot pass through a thin wall.
#include <cmath>
#include "game/simulation/narrowphase/sim_mesh.h"
#include "runtime/core/log.h"

namespace {
// Positions tested in one call at most. A motion of more radii than this is walked in longer
// steps, so the sphere still ends where its motion ends.
constexpr u32 MAX_POSITIONS = 1024;

// The kernel's frame: the triangle, the tested centre, the contact outputs, the point and normal
// handed to the link's routines, and the triangle iterator.
namespace smframe {
constexpr u32 tri = 0;
constexpr u32 centre = tri + 3 * VEC;
constexpr u32 normal = centre + VEC;
constexpr u32 closest = normal + VEC;
constexpr u32 point = closest + VEC;
constexpr u32 link_normal = point + VEC;
constexpr u32 depth = link_normal + VEC;
constexpr u32 iter = depth + VEC;
constexpr u32 size = iter + VEC;
}  // namespace smframe

// The sphere's centre of mass: x, y, z from p, the fourth word from the previous centre's.
void put_centre(u32 sphere, Vec3 p) {
    vec3_put(sphere + simbody::centre, p);
    wr32(sphere + simbody::centre + 12, rd32(sphere + simbody::prev_centre + 12));
}
}  // namespace

// a0 link, a1 sphere body, a2 mesh body; v0 = 1 when a contact was handled. The walk stops after
// the first position that met a triangle; the sphere is left where the walk ended.
GUEST_FUNCTION(sim_narrow_sphere_mesh, 0x088F4A84) {
    using namespace simbody;
    const u32 link = ctx.a0(), sphere = ctx.a1(), mesh_body = ctx.a2();
    const u32 link_entry = simlink::entry_of(link);
    ctx.v0() = 0;
    const u32 sphere_shape = get(sphere, shape), mesh_shape = get(mesh_body, shape);
    const u32 mesh = mesh_shape != 0 ? get(mesh_shape, simshape::mesh_or_word) : 0u;
    if (sphere_shape == 0 || mesh == 0) return;  // the dispatcher sends neither
    float r = get(sphere_shape, simshape::extent_x);
    if (r < get(sphere_shape, simshape::extent_y)) r = get(sphere_shape, simshape::extent_y);
    if (r < get(sphere_shape, simshape::extent_z)) r = get(sphere_shape, simshape::extent_z);
    // Without a positive radius the motion has no length in radii and the count of positions
    // no bound: such a sphere meets nothing and stays where it is.
    if (!(r > 0.0f)) return;

    const Vec3 start = vec_at(sphere + prev_centre);
    const Vec3 motion = vec_at(sphere + centre) - start;
    const float len = std::sqrt(vec_abs((motion.x * motion.x + motion.y * motion.y) + motion.z * motion.z));
    const Vec3 dir = len != 0.0f ? motion * (1.0f / len) : motion;
    float radii = len / r;
    if (!std::isfinite(radii)) return;
    const float round = entry::sim_sphere_mesh_round.get();
    radii = radii > 0.0f ? radii + round : radii - round;
    u32 count = (u32)f32_to_i32(radii) + 1u;
    if (count > MAX_POSITIONS - 1) {
        log_printf("sim_narrow_sphere_mesh: body %d moves %u sub-steps, walked in %u", get(sphere, id), count,
                   MAX_POSITIONS - 1);
        count = MAX_POSITIONS - 1;
    }
    const float step = len / u32_to_f32(count);
    const Vec3 delta = step > 0.0f ? dir * step : Vec3{0.0f, 0.0f, 0.0f};

    VecFrame frame(ctx, smframe::size);
    const u32 tri = frame.at(smframe::tri), centre_at = frame.at(smframe::centre), it = frame.at(smframe::iter);
    const u32 normal_at = frame.at(smframe::normal), closest_at = frame.at(smframe::closest);
    const u32 depth_at = frame.at(smframe::depth), point_at = frame.at(smframe::point);
    const u32 link_normal_at = frame.at(smframe::link_normal);
    const bool held = (get(sphere, flags) & (bit(STATIC) | bit(KINEMATIC))) != 0;
    const bool sphere_first = get(link_entry, simlink::body_a) == sphere;
    const float min_push = entry::sim_min_push.get();
    Vec3 p = start;
    bool contact = false;
    for (u32 remaining = count;; --remaining) {
        simmeshiter::bind(it, mesh);
        while (gcall<entry::sim_mesh_iter_get>(ctx, it, tri) != 0) {
            // The triangle into the world with the mesh body's present rows and origin.
            const Vec3 o = vec_at(mesh_body + origin);
            const Vec3 r0 = vec_at(mesh_body + rows), r1 = vec_at(mesh_body + rows + VEC),
                       r2 = vec_at(mesh_body + rows + 2 * VEC);
            for (u32 k = 0; k < 3; ++k) {
                const Vec3 v = vec_at(tri + k * VEC);
                vec3_put(tri + k * VEC, r0 * v.x + r1 * v.y + r2 * v.z + o);
            }
            vec3_put(centre_at, p);
            if (gcall<entry::sim_sphere_tri_contact>(ctx, tri, centre_at, depth_at, normal_at, closest_at, r) == 0) {
                gcall<entry::sim_mesh_iter_next>(ctx, it);
                continue;
            }
            const Vec3 n = vec_at(normal_at);
            // Only a triangle the sphere moves into stops it.
            if (dot3(delta, n) >= 0.0f) {
                gcall<entry::sim_mesh_iter_next>(ctx, it);
                continue;
            }
            const float depth = rdf(depth_at) * get(link_entry, simlink::mass_share);
            if (!held) {
                float push = depth * get(sphere, inv_mass);
                if (push < min_push) push = min_push;
                p = p + n * push;
                put_centre(sphere, p);
            }
            vec_put(point_at, p - n * r);
            vec_put(link_normal_at, sphere_first ? n : vec_neg(n));
            gcall<entry::sim_contact_notify>(ctx, link, link_normal_at);
            gcall<entry::sim_contact_resolve>(ctx, link, 1u, point_at, point_at, link_normal_at);
            contact = true;
            gcall<entry::sim_mesh_iter_next>(ctx, it);
        }
        if (contact || remaining == 0) break;
        p = p + delta;
    }
    put_centre(sphere, p);
    ctx.v0() = contact ? 1u : 0u;
}

// Small methods of the player-record files: the distance of a point from a sphere (centre +12,
// radius +24) with the direction away from its centre.
#include <cmath>
#include "game/toolkit/toolkit.h"
#include "game/players/records/entries.h"

namespace {
constexpr Field<float, 12> centre_x;
constexpr Field<float, 16> centre_y;
constexpr Field<float, 20> centre_z;
constexpr Field<float, 24> radius;
}  // namespace

// a0 sphere, a1 point (three floats), a2 direction out (three floats), a3 distance out (a float;
// negative inside). A point at the centre has no direction of its own: it gets the up axis and
// the distance minus the radius, where the division by a zero length would give no number.
GUEST_FUNCTION(shape_sphere_point_query, 0x08BD45C0) {
    const u32 s = ctx.a0(), p = ctx.a1(), dir = ctx.a2(), dist = ctx.a3();
    const float vx = rdf(p) - get(s, centre_x), vy = rdf(p + 4) - get(s, centre_y), vz = rdf(p + 8) - get(s, centre_z);
    const float r = std::sqrt(vx * vx + vy * vy + vz * vz);
    wrf(dist, r);
    if (r == 0.0f) {
        wrf(dir, 0.0f);
        wrf(dir + 4, 1.0f);
        wrf(dir + 8, 0.0f);
    } else {
        const float k = entry::sphere_normal_scale.get() / r;
        wrf(dir, vx * k);
        wrf(dir + 4, vy * k);
        wrf(dir + 8, vz * k);
    }
    wrf(dist, r - get(s, radius));
}

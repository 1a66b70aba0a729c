// The unit sphere mesh built once at render-effect init: one octant of points from angle
// sweeps, mirrored into rings around the vertical (z) axis, stitched band by band into 72
// triangles, each vertex given a fixed colour word and texture coordinates from its angles.
#include "game/effects/render/entries.h"
#include "game/libc/entries.h"
#include "game/math/geometry.h"
#include "game/render/render_context.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/float_math.h"

namespace {
constexpr u32 POINTS = 10;     // pole, rows of 2 and 3 points, the equator row of 4
constexpr u32 ROWS = 3;        // rows below the pole; the last one is the equator
constexpr u32 VERTICES = 38;
constexpr u32 TRIANGLES = 72;
constexpr u32 VERTEX_BYTES = 24;
// A sphere vertex: position, a colour word, then the two texture floats.
namespace sphv {
constexpr u32 POSITION = 0;  // three floats
constexpr Field<float, 0> x;
constexpr Field<float, 4> y;
constexpr Field<float, 8> z;
constexpr Field<u32, 12> colour;
constexpr Field<float, 16> u;
constexpr Field<float, 20> v;
static_assert(fields_fit(VERTEX_BYTES, x, y, z, colour, u, v));
}  // namespace sphv
// A triangle: three vertex numbers.
namespace sphtri {
constexpr Field<u32, 0> a;
constexpr Field<u32, 4> b;
constexpr Field<u32, 8> c;
constexpr u32 size = 12;
static_assert(fields_fit(size, a, b, c));
}  // namespace sphtri
constexpr u32 VERTEX_COLOUR = 0x3FFFFFFFu;
// The sweeps step a float by the radius; with the image's constants each runs at most three
// times. The caps only keep corrupt constants from running past the work area.
constexpr u32 SWEEP_CAP = 4;

struct P {
    float x, y, z;
};

class Points {
public:
    void emit(P p) {
        if (n_ >= POINTS) return;
        const u32 at = entry::sphere_points + 12 * n_++;
        vec3_put(at, Vec3{p.x, p.y, p.z});
    }

private:
    u32 n_ = 0;
};

void octant_points() {
    const float r = entry::sphere_radius.get(), limit = entry::sphere_ring_limit.get();
    const float a1 = entry::sphere_ring_angle.get(), a2 = entry::sphere_span_angle.get();
    Points out;
    out.emit({0.0f, 0.0f, r});
    u32 rows = 0;
    for (float f = r; f < limit && rows < SWEEP_CAP; f += r, ++rows) {
        const float t = a1 * f, st = FloatMath::float_sin(t), ct = FloatMath::float_cos(t);
        out.emit({st, 0.0f, ct});
        if (f > r) {
            u32 steps = 0;
            for (float g = r; g < f && steps < SWEEP_CAP; g += r, ++steps) {
                const float p = a2 * g * r / f;
                out.emit({st * FloatMath::float_cos(p), st * FloatMath::float_sin(p), ct});
            }
        }
        out.emit({0.0f, st, ct});
    }
    out.emit({r, 0.0f, 0.0f});
    if (r < limit) {
        u32 steps = 0;
        for (float g = r; g < limit && steps < SWEEP_CAP; g += r, ++steps) {
            const float p = a1 * g;
            out.emit({FloatMath::float_cos(p), FloatMath::float_sin(p), 0.0f});
        }
    }
    out.emit({0.0f, r, 0.0f});
}

P point(u32 i) {
    const Vec3 v = vec3_at(entry::sphere_points + 12 * i);
    return {v.x, v.y, v.z};
}

// Row r (1..3) holds points r(r+1)/2 .. r(r+1)/2 + r.
u32 row_first(u32 r) { return r * (r + 1) / 2; }

class Vertices {
public:
    void add(P p) {
        const u32 at = entry::sphere_vertices + VERTEX_BYTES * n_++;
        vec3_put(at + sphv::POSITION, Vec3{p.x, p.y, p.z});
    }
    // The 4r vertices of a ring from row r: +x side, through +y, -x and -y.
    void ring(u32 r, float zs) {
        const u32 p0 = row_first(r);
        for (u32 k = 0; k < r; ++k) add(flip(point(p0 + k), 1.0f, 1.0f, zs));
        for (u32 k = r; k > 0; --k) add(flip(point(p0 + k), -1.0f, 1.0f, zs));
        for (u32 k = 0; k < r; ++k) add(flip(point(p0 + k), -1.0f, -1.0f, zs));
        for (u32 k = r; k > 0; --k) add(flip(point(p0 + k), 1.0f, -1.0f, zs));
    }
    static P flip(P p, float xs, float ys, float zs) { return {p.x * xs, p.y * ys, p.z * zs}; }

private:
    u32 n_ = 0;
};

struct Ring {
    u32 first, size;
    u32 at(u32 i) const { return first + i % size; }
};
// Pole, rings 1 and 2, equator, lower rings 2 and 1, lower pole.
constexpr Ring RINGS[7] = {{0, 1}, {1, 4}, {5, 8}, {13, 12}, {25, 8}, {33, 4}, {37, 1}};

class Triangles {
public:
    void add(u32 a, u32 b, u32 c) {
        const u32 at = entry::sphere_triangles + sphtri::size * n_++;
        set(at, sphtri::a, a);
        set(at, sphtri::b, b);
        set(at, sphtri::c, c);
    }
    // Band between a ring of 4(r-1) and one of 4r vertices, quadrant by quadrant, in the
    // rings' order; `upper` says whether the bigger ring lies below (towards the equator).
    void band(Ring small, Ring big, u32 r, bool upper) {
        for (u32 q = 0; q < 4; ++q) {
            const u32 s = q * (r - 1), b = q * r;
            for (u32 k = 0; k < r; ++k) {
                if (upper) {
                    add(small.at(s + k), big.at(b + k), big.at(b + k + 1));
                    if (k + 1 < r) add(small.at(s + k), big.at(b + k + 1), small.at(s + k + 1));
                } else {
                    add(big.at(b + k), small.at(s + k), big.at(b + k + 1));
                    if (k + 1 < r) add(big.at(b + k + 1), small.at(s + k), small.at(s + k + 1));
                }
            }
        }
    }

private:
    u32 n_ = 0;
};

void texture_coordinates(CpuContext& ctx) {
    const float k1 = entry::sphere_uv_k1.get(), k2 = entry::sphere_uv_k2.get(), k3 = entry::sphere_uv_k3.get();
    for (u32 i = 0; i < VERTICES; ++i) {
        const u32 v = entry::sphere_vertices + VERTEX_BYTES * i;
        const float x = get(v, sphv::x), z = get(v, sphv::z);
        float y = get(v, sphv::y);
        if (y > 1.0f) y = 1.0f;
        if (y < -1.0f) y = -1.0f;
        const float a = (1.0f - FloatMath::float_asin(y) / vq::QUARTER_TURN) * vq::QUARTER_TURN;
        set(v, sphv::colour, VERTEX_COLOUR);
        set(v, sphv::u, (a * k1 + k2) * k3);
        const float around = gcall_f<entry::libc_atan2f>(ctx, z, x);
        set(v, sphv::v, (around * k1 + k2) * k3);
    }
}

void build(CpuContext& ctx) {
    gcall<entry::sphere_octant_points>(ctx);
    Vertices verts;
    verts.add(point(0));
    for (u32 r = 1; r <= ROWS; ++r) verts.ring(r, 1.0f);
    for (u32 r = ROWS - 1; r >= 1; --r) verts.ring(r, -1.0f);
    verts.add(Vertices::flip(point(0), -1.0f, -1.0f, -1.0f));

    Triangles tris;
    for (u32 r = 1; r <= ROWS; ++r) tris.band(RINGS[r - 1], RINGS[r], r, true);
    for (u32 r = ROWS; r >= 1; --r) tris.band(RINGS[7 - r], RINGS[6 - r], r, false);

    texture_coordinates(ctx);
    for (u32 t = 0; t < 3 * TRIANGLES; ++t)
        wr16(entry::sphere_indices + 2 * t, (u16)rd32(entry::sphere_triangles + 4 * t));
}
}  // namespace

GUEST_FUNCTION(sphere_octant_points, 0x0892CE14) { octant_points(); }

GUEST_REGION(sphere_mesh_build, 0x0892CFCC, 0x0892D264, 0x0892D2AC, 0x0892D2DC, 0x0892D32C, 0x0892D374, 0x0892D3A4) {
    switch (GUEST_LABEL(sphere_mesh_build)) {
    case sphere_mesh_build_label::at_0892CFCC:
        build(ctx);
        break;
    // Join points of the loops: the loop's position and bounds are held in registers not known here, so
    // entering one is fatal.
    case sphere_mesh_build_label::at_0892D264:
    case sphere_mesh_build_label::at_0892D2AC:
    case sphere_mesh_build_label::at_0892D2DC:
    case sphere_mesh_build_label::at_0892D32C:
    case sphere_mesh_build_label::at_0892D374:
    case sphere_mesh_build_label::at_0892D3A4:
        region_label_fatal(ctx, entry::sphere_mesh_build, entry);
    }
}

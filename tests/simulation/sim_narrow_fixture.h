// Guest memory for the simulation's contact kernels and narrow phases: the image constants they
// read, with plain values (bounds and numerators 1, the slice-count offset one half, small
// positive thresholds), and helpers that place points, bodies and links.
#pragma once
#include <cmath>
#include "game/simulation/narrowphase/sim_mesh.h"
#include "tests/support/guest_fixture.h"

namespace sim_narrow_fixture {
constexpr u32 WORK = 0x08D00000u;  // scratch area for the tests' records
constexpr float NO_CONTACT = 1.0e30f;
constexpr float NO_ENTRY = -7.0f;
constexpr float SMALL = 1.0e-6f;

struct D3 {
    double x, y, z;
};
inline D3 operator+(D3 a, D3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline D3 operator-(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline D3 operator*(D3 a, double k) { return {a.x * k, a.y * k, a.z * k}; }
inline double dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline D3 cross(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline D3 unit(D3 a) { return a * (1.0 / std::sqrt(dot(a, a))); }

// A small deterministic generator (no <random> in these files).
struct Lcg {
    u32 s;
    double next() {
        s = s * 1664525u + 1013904223u;
        return (double)(s >> 8) / 16777216.0;
    }
    double in(double lo, double hi) { return lo + (hi - lo) * next(); }
};

// Three orthonormal rows from a rotation about a random axis.
inline void random_rows(Lcg& g, D3 rows[3]) {
    const D3 k = unit(D3{g.in(-1, 1), g.in(-1, 1), g.in(-1, 1) + 1e-3});
    const double a = g.in(0, 6.283), c = std::cos(a), s = std::sin(a);
    const D3 e[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (u32 i = 0; i < 3; ++i) rows[i] = e[i] * c + cross(k, e[i]) * s + k * (dot(k, e[i]) * (1 - c));
}

// The image constants of the contact kernels and narrow phases, with the plain values above.
inline void put_narrow_constants() {
    const struct {
        u32 addr;
        float v;
    } constants[] = {
        {entry::sim_segment_param_max.addr, 1.0f},   {entry::sim_segment_pair_unit.addr, 1.0f},
        {entry::sim_clip_min_denominator.addr, SMALL}, {entry::sim_clip_polygon_unit.addr, 1.0f},
        {entry::sim_clip_segment_max.addr, 1.0f},    {entry::sim_support_face_cos.addr, 0.99f},
        {entry::sim_support_edge_cos.addr, 0.01f},   {entry::sim_boxbox_step_end.addr, 1.0f},
        {entry::sim_boxbox_skipped_depth.addr, 1.0e30f}, {entry::sim_boxbox_min_axis_len2.addr, SMALL},
        {entry::sim_boxbox_min_motion.addr, SMALL},  {entry::sim_boxbox_depth_start.addr, 1.0e30f},
        {entry::sim_boxbox_push_fraction.addr, 0.5f}, {entry::sim_tri_sweep_no_contact.addr, NO_CONTACT},
        {entry::sim_tri_sweep_entry_start.addr, -1.0e30f}, {entry::sim_tri_sweep_end.addr, 1.0f},
        {entry::sim_tri_sweep_third.addr, 1.0f / 3.0f}, {entry::sim_tri_sweep_min_axis_len2.addr, SMALL},
        {entry::sim_tri_sweep_half.addr, 0.5f},      {entry::sim_tri_sweep_min_speed.addr, SMALL},
        {entry::sim_tri_sweep_no_entry.addr, NO_ENTRY}, {entry::sim_tri_sweep_face_cos.addr, 0.7f},
        {entry::sim_tri_overlap_third.addr, 1.0f / 3.0f}, {entry::sim_tri_overlap_depth_init.addr, 1.0e30f},
        {entry::sim_tri_overlap_min_axis_len2.addr, SMALL}, {entry::sim_tri_overlap_half.addr, 0.5f},
        {entry::sim_tri_overlap_depth_start.addr, 1.0e30f}, {entry::sim_sphere_slice_offset.addr, 0.5f},
        {entry::sim_min_push.addr, 1.0e-4f},         {entry::sim_tri_face_weight.addr, 1.0f},
        {entry::sim_tri_support_face_cos.addr, 0.99f}, {entry::sim_tri_support_edge_cos.addr, 0.01f},
        {entry::sim_mesh_step_end.addr, 1.0f},       {entry::sim_mesh_depth_bias.addr, 0.0f},
    };
    for (const auto& c : constants) wrf(c.addr, c.v);
}

class SimNarrowFixture : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        put_narrow_constants();
    }
    void vec(u32 a, double x, double y, double z, float w = 0.0f) {
        put_float(a, (float)x);
        put_float(a + 4, (float)y);
        put_float(a + 8, (float)z);
        put_float(a + 12, w);
    }
    void vec(u32 a, D3 v, float w = 0.0f) { vec(a, v.x, v.y, v.z, w); }
    D3 get_vec(u32 a) { return D3{rdf(a), rdf(a + 4), rdf(a + 8)}; }

    // A box body with its rows, half extents and centres (previous and current).
    void box_body(u32 body, u32 shape, const D3 rows[3], D3 half, D3 prev, D3 now, u32 flags = 0,
                  float inv_mass = 1.0f) {
        guest_fill(body, 0, simbody::size);
        guest_fill(shape, 0, simshape::size);
        for (u32 i = 0; i < 3; ++i) vec(body + simbody::rows + 16 * i, rows[i]);
        vec(body + simbody::prev_centre, prev);
        vec(body + simbody::centre, now);
        set(body, simbody::flags, flags);
        set(body, simbody::inv_mass, inv_mass);
        set(body, simbody::shape, shape);
        set(shape, simshape::extent_x, (float)half.x);
        set(shape, simshape::extent_y, (float)half.y);
        set(shape, simshape::extent_z, (float)half.z);
    }
    // A link entry; returns the link (8 bytes into it).
    u32 link(u32 entry_addr, u32 a, u32 b, float share) {
        guest_fill(entry_addr, 0, simlink::size);
        set(entry_addr, simlink::body_a, a);
        set(entry_addr, simlink::body_b, b);
        set(entry_addr, simlink::mass_share, share);
        return simlink::of_entry(entry_addr);
    }
};
}  // namespace sim_narrow_fixture

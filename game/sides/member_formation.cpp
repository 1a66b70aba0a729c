// The member formation record (64 bytes at +128 of a member group): up to five spots around a
// centre, each a distance and an angle added to a heading, with the counts and the spread
// radius a member uses to pick the nearest spot that lies inside a node of the node graph.
#include "game/sides/member_formation.h"
#include "game/libc/entries.h"
#include "game/math/geometry.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/render/render_context.h"
#include "game/sides/entries.h"

namespace {
using namespace member_formation;

void put_spot(u32 r, u32 i, float distance, float angle) {
    wrf(r + spot_distance(i), distance);
    wrf(r + spot_angle(i), angle);
}
void finish(u32 r, u32 kind, float scale) {
    set(r, member_formation::kind, kind);
    set(r, member_formation::scale, scale);
}
void counts(u32 r, u32 primary, u32 extra, float spread) {
    set(r, member_formation::primary, primary);
    set(r, member_formation::extra, extra);
    set(r, member_formation::spread, spread);
}
float unit_times(float s) { return entry::formation_unit.get() * s; }

void init_kind0(u32 r, float s) {
    const float gs = unit_times(s), d = gs * entry::formation_k0_dist.get();
    put_spot(r, 0, 0.0f, 0.0f);
    put_spot(r, 1, d, entry::formation_k0_angle_1.get());
    put_spot(r, 2, d, entry::formation_k0_angle_2.get());
    put_spot(r, 3, d, entry::formation_k0_angle_3.get());
    put_spot(r, 4, gs, entry::formation_k0_angle_3.get());
    counts(r, 0, 0, 0.0f);
    finish(r, 0, s);
}
void init_kind1(u32 r, float s) {
    const float g = entry::formation_unit.get(), gs = g * s, g2s = (g + g) * s;
    put_spot(r, 0, 0.0f, 0.0f);
    put_spot(r, 1, gs, entry::formation_k1_angle_1.get());
    put_spot(r, 2, gs, entry::formation_k1_angle_2.get());
    put_spot(r, 3, g2s, entry::formation_k1_angle_3.get());
    put_spot(r, 4, g2s, entry::formation_k1_angle_4.get());
    counts(r, 0, 0, 0.0f);
    finish(r, 1, s);
}
void init_kind2(u32 r, float s) {
    const float g = entry::formation_unit.get(), gs = g * s, g2s = (g + g) * s;
    put_spot(r, 0, 0.0f, 0.0f);
    put_spot(r, 1, gs * entry::formation_k2_dist_a.get(), entry::formation_k2_angle_a.get());
    put_spot(r, 2, gs, entry::formation_k2_angle_b.get());
    put_spot(r, 3, gs * entry::formation_k2_dist_b.get(), entry::formation_k2_angle_a.get());
    put_spot(r, 4, g2s, entry::formation_k2_angle_b.get());
    counts(r, 0, 0, 0.0f);
    finish(r, 2, s);
}
void init_kind3(u32 r, float s) {
    const float g = entry::formation_unit.get(), gs = g * s, g2s = (g + g) * s, d = gs * entry::formation_k3_dist.get();
    put_spot(r, 0, 0.0f, 0.0f);
    put_spot(r, 1, g2s, entry::formation_k3_angle_1.get());
    put_spot(r, 2, g2s, entry::formation_k3_angle_2.get());
    put_spot(r, 3, d, entry::formation_k3_angle_3.get());
    put_spot(r, 4, d, entry::formation_k3_angle_4.get());
    set(r, member_formation::primary, 0u);  // the extra count stays
    set(r, member_formation::spread, 0.0f);
    finish(r, 3, s);
}
void init_kind4(u32 r, float s) {
    put_spot(r, 0, entry::formation_k4_dist_a.get(), entry::formation_k4_angle_0.get());
    put_spot(r, 1, entry::formation_k4_dist_a.get(), entry::formation_k4_angle_1.get());
    put_spot(r, 2, entry::formation_k4_dist_b.get(), entry::formation_k4_angle_2.get());
    put_spot(r, 3, 0.0f, 0.0f);
    put_spot(r, 4, 0.0f, 0.0f);
    counts(r, 2, 1, entry::formation_k4_spread.get());
    finish(r, 4, s);
}
void init_kind5(u32 r, float s) {
    put_spot(r, 0, entry::formation_k5_dist_a.get(), entry::formation_k5_angle_0.get());
    put_spot(r, 1, entry::formation_k5_dist_a.get(), entry::formation_k5_angle_1.get());
    put_spot(r, 2, entry::formation_k5_dist_b.get(), 0.0f);
    put_spot(r, 3, 0.0f, 0.0f);
    put_spot(r, 4, 0.0f, 0.0f);
    counts(r, 2, 1, entry::formation_k5_spread.get());
    finish(r, 5, s);
}
void init_kind6(u32 r, float s) {
    put_spot(r, 0, entry::formation_k6_dist.get(), 0.0f);
    for (u32 i = 1; i < SPOTS; ++i) put_spot(r, i, 0.0f, 0.0f);
    counts(r, 1, 0, entry::formation_k6_spread.get());
    finish(r, 6, s);
}
void init_kind7(u32 r, float s) {  // spots 1..4 stay as they were
    put_spot(r, 0, 0.0f, 0.0f);
    counts(r, 1, 1, entry::formation_k7_spread.get());
    finish(r, 7, s);
}

// Spot i for `centre` and heading h: the centre's y, x and z moved by the distance along the
// angle, sine and cosine as the vector unit computes them.
Vec3 spot_at(u32 r, u32 i, Vec3 centre, float h) {
    const float d = rdf(r + spot_distance(i)), q = (h + rdf(r + spot_angle(i))) * vq::TURNS_PER_RADIAN;
    return Vec3{centre.x + d * vq::sin_q(q), centre.y, centre.z + d * vq::cos_q(q)};
}
float dist2(Vec3 a, Vec3 b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}
bool in_node(CpuContext& ctx, u32 scratch, Vec3 p) {
    vec3_put(scratch, p);
    return gcall<entry::spatial_point_in_node>(ctx, u32{entry::node_graph_singleton}, scratch) != 0;
}

// a0 record; a1 the point (read, then overwritten); a2 centre; a3 where the heading is: v0 = 1 on success.
u32 pick_point(CpuContext& ctx, u32 r, u32 io, u32 centre_at, u32 heading_at) {
    if (get(r, primary) == 0) return 0;
    const Vec3 ref = vec3_at(io), centre = vec3_at(centre_at);
    float best = entry::formation_pick_reach2.get();
    bool found = false;
    Vec3 taken{};
    // The node test reads its point from guest memory: a scratch vector on the guest stack.
    GuestFrame frame(ctx, 16);
    const u32 scratch = frame.at(0);
    const auto consider = [&](u32 i) {
        const Vec3 s = spot_at(r, i, centre, rdf(heading_at));
        const float d = dist2(s, ref);
        if (!(d < best) || !in_node(ctx, scratch, s)) return;
        best = d;
        found = true;
        taken = s;
        vec3_put(io, s);
    };
    for (u32 i = 0; i < get(r, primary) && i < SPOTS; ++i) consider(i);
    if (!found)
        for (u32 i = get(r, primary); i < get(r, primary) + get(r, extra) && i < SPOTS; ++i) consider(i);
    if (!found) return 0;
    const float radius = get(r, spread), span = radius - -radius;
    for (u32 tries = 0; tries < 3; ++tries) {
        const u32 x1 = game_rng_step(entry::rng_main), x2 = game_rng_step(entry::rng_main);
        const float u1 = u32_to_f32(x1 >> 1) * entry::formation_rng_scale.get();
        const float u2 = u32_to_f32(x2 >> 1) * entry::formation_rng_scale.get();
        const Vec3 q{taken.x + (span * u1 - radius), taken.y, taken.z + (span * u2 - radius)};
        if (in_node(ctx, scratch, q)) {
            vec3_put(io, q);
            return 1;
        }
    }
    vec3_put(io, taken);
    return 1;
}
}  // namespace

// a0 record: no spread, no counts, the leader flag clear, then kind 2 at the default scale.
GUEST_FUNCTION(member_formation_ctor, 0x08A1D908) {
    const u32 r = ctx.a0();
    set(r, spread, 0.0f);
    set(r, leader_tracking, u8{0});
    set(r, primary, 0u);
    set(r, extra, 0u);
    init_kind2(r, entry::formation_default_scale.get());
}
GUEST_FUNCTION(member_formation_dtor, 0x08A1D93C) {}

GUEST_FUNCTION(member_formation_init_kind0, 0x08A1DB6C) { init_kind0(ctx.a0(), ctx.getf(12)); }
GUEST_FUNCTION(member_formation_init_kind1, 0x08A1DAF4) { init_kind1(ctx.a0(), ctx.getf(12)); }
GUEST_FUNCTION(member_formation_init_kind2, 0x08A1D9F8) { init_kind2(ctx.a0(), ctx.getf(12)); }
GUEST_FUNCTION(member_formation_init_kind3, 0x08A1DBDC) { init_kind3(ctx.a0(), ctx.getf(12)); }
GUEST_FUNCTION(member_formation_init_kind4, 0x08A1DA78) { init_kind4(ctx.a0(), ctx.getf(12)); }
GUEST_FUNCTION(member_formation_init_kind5, 0x08A1DC5C) { init_kind5(ctx.a0(), ctx.getf(12)); }
GUEST_FUNCTION(member_formation_init_kind6, 0x08A1DCD0) { init_kind6(ctx.a0(), ctx.getf(12)); }
GUEST_FUNCTION(member_formation_init_kind7, 0x08A1DD28) { init_kind7(ctx.a0(), ctx.getf(12)); }
// a0 record: kind 8 keeps every spot, count and the spread; only the kind and the scale change.
GUEST_FUNCTION(member_formation_init_kind8, 0x08A1DD58) { finish(ctx.a0(), 8, entry::formation_k8_scale.get()); }

// a0 record, a1 kind, f12 scale: the initialiser the image's nine-word table names for the kind;
// kind 9 and above change nothing. No word of the table leads to kind 8's initialiser.
GUEST_REGION(member_formation_set_kind, 0x08A1D944, 0x08A1D974, 0x08A1D97C, 0x08A1D980, 0x08A1D988, 0x08A1D998, 0x08A1D9A8, 0x08A1D9B8, 0x08A1D9C8, 0x08A1D9D8, 0x08A1D9E8) {
    using L = member_formation_set_kind_label;
    const L at = GUEST_LABEL(member_formation_set_kind);
    const u32 r = ctx.a0();
    const float s = ctx.getf(12);
    switch (at) {
    case L::at_08A1D944: {
        const u32 k = ctx.a1();
        if (k >= KIND_TABLE_SIZE) return;
        switch (const L to = GUEST_LABEL_AT(member_formation_set_kind, entry::formation_kind_table, k)) {
        case L::at_08A1D974: init_kind0(r, s); break;
        case L::at_08A1D988: init_kind1(r, s); break;
        case L::at_08A1D998: init_kind2(r, s); break;
        case L::at_08A1D9A8: init_kind3(r, s); break;
        case L::at_08A1D9B8: init_kind4(r, s); break;
        case L::at_08A1D9C8: init_kind5(r, s); break;
        case L::at_08A1D9D8: init_kind6(r, s); break;
        case L::at_08A1D9E8: init_kind7(r, s); break;
        case L::at_08A1D97C:
        case L::at_08A1D980: break;
        case L::at_08A1D944: label_fatal(ctx, to);  // the entry is no case of the table
        }
        break;
    }
    case L::at_08A1D97C:  // the returns: nothing is left to do
    case L::at_08A1D980:
        break;
    case L::at_08A1D974:  // the cases: which registers carry the record and the scale there is not described
    case L::at_08A1D988:
    case L::at_08A1D998:
    case L::at_08A1D9A8:
    case L::at_08A1D9B8:
    case L::at_08A1D9C8:
    case L::at_08A1D9D8:
    case L::at_08A1D9E8:
        label_fatal(ctx, at);
    }
}

// a0 record, a1 slot, a2 the member's position, a3 centre, t0 where the heading is: v0 = 1 when
// the member stands within the tolerance of its spot (its height counts too).
GUEST_FUNCTION(member_formation_slot_reached, 0x08A1DD70) {
    const Vec3 spot = spot_at(ctx.a0(), ctx.a1(), vec3_at(ctx.a3()), rdf(ctx.r[R_T0]));
    ctx.v0() = entry::formation_reach_tolerance.get() > dist2(vec3_at(ctx.a2()), spot) ? 1u : 0u;
}

// a0 record, a1 spot index (unsigned), a2 output, a3 centre, t0 heading address: v0 = 1 with the
// spot written; an index above 4 answers 0 and leaves the output alone.
GUEST_FUNCTION(member_formation_spot, 0x08A1DFD0) {
    const u32 r = ctx.a0(), i = ctx.a1();
    if (i >= SPOTS) {
        ctx.v0() = 0;
        return;
    }
    vec3_put(ctx.a2(), spot_at(r, i, vec3_at(ctx.a3()), rdf(ctx.r[R_T0])));
    ctx.v0() = 1;
}

// a0 record, a1 point, a2 centre, a3 direction: v0 = 1 when the point lies strictly within the
// spread radius of a primary spot; the heading comes from the direction only while its slope
// lies inside the image's band, else it is 0.
GUEST_REGION(formation_point_at_slot, 0x08A1DE58, 0x08A1DEBC) {
    using L = formation_point_at_slot_label;
    switch (const L at = GUEST_LABEL(formation_point_at_slot)) {
    case L::at_08A1DE58: {
        const u32 r = ctx.a0();
        const Vec3 p = vec3_at(ctx.a1()), centre = vec3_at(ctx.a2()), v = vec3_at(ctx.a3());
        const float down = -v.y;
        float h = 0.0f;
        if (entry::formation_level_low.get() < down && down < entry::formation_level_high.get())
            h = gcall_f<entry::libc_atan2f>(ctx, v.x, v.z);
        const float radius = get(r, spread);
        ctx.v0() = 0;
        for (u32 i = 0; i < get(r, primary) && i < SPOTS; ++i)
            if (radius * radius > dist2(spot_at(r, i, centre, h), p)) {
                ctx.v0() = 1;
                return;
            }
        break;
    }
    case L::at_08A1DEBC:  // after the heading step: the registers holding it are not described
        label_fatal(ctx, at);
    }
}

GUEST_REGION(member_formation_pick_point, 0x08A1E070, 0x08A1E1E8, 0x08A1E2F4, 0x08A1E33C, 0x08A1E3F8) {
    using L = member_formation_pick_point_label;
    switch (const L at = GUEST_LABEL(member_formation_pick_point)) {
    case L::at_08A1E070:
        ctx.v0() = pick_point(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3());
        break;
    case L::at_08A1E3F8:  // the return: the answer is in v0
        break;
    case L::at_08A1E1E8:  // the loop steps: their registers are not described
    case L::at_08A1E2F4:
    case L::at_08A1E33C:
        label_fatal(ctx, at);
    }
}

// The file's three colour constants (no code reads them).
GUEST_STATIC_INIT(member_formation_statics, 0x08A1E4E4, 0x08A1E5A4, -) {
    if (!construct) return;
    const float k = entry::formation_colour_scale.get();
    const float colours[3][4] = {{80, 108, 179, 255}, {179, 47, 47, 255}, {255, 255, 255, 255}};
    for (u32 c = 0; c < 3; ++c)
        for (u32 j = 0; j < 4; ++j) wrf(entry::formation_colours + 16 * c + 4 * j, colours[c][j] * k);
}

// The world cast: an oriented box (or a sphere cover made from it) is carried from a start point
// along a motion through the static world mesh and the bodies, stopping where it meets something
// and sliding along what it met, for at most ten passes. Callers fill a descriptor with the
// set-up routine and its accessors and read the end position, the sum of the moves and the last
// normal from a result record. The cast changes no body.
#include <cmath>
#include "game/console/entries.h"
#include "game/math/entries.h"
#include "game/render/shapes.h"
#include "game/simulation/sim_cover.h"
#include "game/simulation/sim_mover.h"

// ---- SimCastDesc (132 bytes) and SimCastResult (48 bytes) ---------------------------------------
namespace castdesc {
constexpr u32 start = 0;   // vec4
constexpr u32 motion = 16; // vec4: direction and length of the cast
constexpr u32 box = 32;    // oriented box; its centre is an offset from the moving point
constexpr Field<i32, 112> kind;  // 1 one sphere, 2 a row of spheres, otherwise the box
constexpr Field<i32, 116> ignored_body;
constexpr Field<u16, 120> exclusion;
constexpr Field<u32, 120> options;
constexpr Field<u32, 124> accept_mask;
constexpr Field<u32, 128> category_mask;
constexpr u32 size = 132;
static_assert(fields_fit(size, kind, ignored_body, exclusion, options, accept_mask, category_mask));
enum Option : u32 { SINGLE_MOVE = 16, STATIC_BODIES = 17, KINEMATIC_BODIES = 18, TYPE1_BODIES = 19, WORLD = 20,
                    MOVING_BODIES = 21 };
constexpr u32 OPTION_BITS = 0x3Fu << SINGLE_MOVE;
}  // namespace castdesc
namespace castresult {
constexpr u32 displacement = 0;
constexpr u32 position = 16;
constexpr u32 normal = 32;
[[maybe_unused]] constexpr u32 size = 48;
}  // namespace castresult

namespace {
using namespace simbody;
constexpr i32 NO_FACE = -1;
constexpr u32 MAX_PASSES = 10;
constexpr u32 SLIDE_DOWN = 1u << 4;  // surface bit: the cast slides down it, it is never ground
constexpr u32 LIST_LIMIT = 1u << 20;

u32 option(u32 desc, castdesc::Option o) { return (get(desc, castdesc::options) >> o) & 1u; }
void option_put(u32 desc, castdesc::Option o, u32 on) {
    const u32 w = get(desc, castdesc::options) & ~(1u << o);
    set(desc, castdesc::options, w | (on & 1u) << o);
}
void copy_words(u32 dst, u32 src, u32 bytes) {
    for (u32 w = 0; w < bytes; w += 4) wr32(dst + w, rd32(src + w));
}
float k(const GuestVar<float>& v) { return v.get(); }

// The working records of one cast on the guest stack.
namespace slot {
constexpr u32 proxy = 0;
constexpr u32 swept = 48;      // six floats
constexpr u32 point = 80;      // vec4
constexpr u32 dir = 96;        // vec4: the unit direction d
constexpr u32 step = 112;      // vec4: d × L
constexpr u32 obb = 128;       // the cast box at the current position
constexpr u32 other = 208;     // a body's box
constexpr u32 cover = 288;     // sphere cover
constexpr u32 tri = cover + simcover::size;
constexpr u32 normal = tri + 48;  // vec4 scratch
constexpr u32 face = normal + 16;  // hit face key word
constexpr u32 edge = face + 4;     // edge flag byte, then the sweep's flag byte
constexpr u32 axis = edge + 4;     // start-axis word of a body triangle
constexpr u32 best = axis + 4;     // in/out time of the box sweep
constexpr u32 list = best + 4;     // candidate list head
constexpr u32 iter = list + 4;     // mesh iterator
constexpr u32 size = iter + meshiter::size;
}  // namespace slot

class Cast {
public:
    Cast(CpuContext& ctx, u32 result, u32 desc) : ctx_(ctx), f_(ctx, slot::size), result_(result), desc_(desc) {}
    void run();

private:
    u32 at(u32 off) const { return f_.at(off); }
    Vec3 pos() const { return vec3_at(result_ + castresult::position); }
    void build_box();
    void swept_box();
    // Each answers false when the cast ends at once.
    bool world_faces(float& allowed);
    bool bodies(float& allowed);
    void mesh_body(u32 body, float& best, bool& stuck);
    bool slide();

    CpuContext& ctx_;
    VecFrame f_;
    u32 result_, desc_;
    Vec3 d_{};
    float left_ = 0.0f;
    i32 hit_face_ = NO_FACE;
    u32 surface_ = 0;
};

void Cast::build_box() {
    const u32 obb = at(slot::obb);
    copy_words(obb, desc_ + castdesc::box, simobb::size);
    for (u32 w = 0; w < 16; w += 4)
        wrf(obb + simobb::centre + w, rdf(result_ + castresult::position + w) + rdf(desc_ + castdesc::box + simobb::centre + w));
}

// The box swept by this pass: both ends of the move, grown by the largest half extent.
void Cast::swept_box() {
    const u32 box = at(slot::swept);
    for (u32 i = 0; i < 3; ++i) {
        wrf(box + mmbox::lo(i), k(entry::sim_cast_box_empty_min));
        wrf(box + mmbox::hi(i), k(entry::sim_cast_box_empty_max));
    }
    gcall<entry::aabb_add_point>(ctx_, box, result_ + castresult::position);
    const Vec3 from = pos();
    vec3_put(at(slot::point), from + vec3_at(at(slot::step)));
    gcall<entry::aabb_add_point>(ctx_, box, at(slot::point));
    const u32 h = desc_ + castdesc::box + simobb::half;
    const Vec3 half = vec3_at(h);
    const float r = simcover::largest(half.x, half.y, half.z);
    for (u32 i = 0; i < 3; ++i) {
        wrf(box + mmbox::lo(i), rdf(box + mmbox::lo(i)) - r);
        wrf(box + mmbox::hi(i), rdf(box + mmbox::hi(i)) + r);
    }
}

bool Cast::world_faces(float& allowed) {
    const u32 proxy = at(slot::proxy);
    gcall<entry::sim_proxy_update>(ctx_, proxy, at(slot::swept), 0.0f);
    const i32 kind = get(desc_, castdesc::kind);
    if (kind == 1 || kind == 2) {
        gcall<entry::sim_box_sphere_cover>(ctx_, at(slot::cover), at(slot::obb), kind == 2 ? 1u : 0u);
        wr32(at(slot::face), (u32)hit_face_);
        allowed = gcall_f<entry::sim_sweep_cover_world>(ctx_, at(slot::cover), at(slot::dir), proxy,
                                                        result_ + castresult::normal, at(slot::face), at(slot::edge),
                                                        left_);
        hit_face_ = (i32)rd32(at(slot::face));
        return true;
    }
    const float no_hit = k(entry::sim_cast_no_hit), limit = k(entry::sim_cast_face_limit);
    float best = no_hit;
    LoopBound bound("sim world cast faces", LIST_LIMIT);
    for (u32 e = get(proxy, simproxy::faces); e != 0; e = get(e, simproxy_face::next)) {
        bound.step();
        const u32 key = get(e, simproxy_face::key);
        gcall<entry::sim_world_tri_fetch>(ctx_, at(slot::tri), key);
        const float t = gcall_f<entry::sim_box_tri_sweep>(ctx_, at(slot::obb), at(slot::step), at(slot::tri),
                                                          at(slot::normal), simproxy_face::spare.at(e),
                                                          at(slot::edge) + 1, 1u);
        if (t < limit) return false;  // already in a face: no move this pass
        if (t < best) {
            best = t;
            hit_face_ = (i32)key;
            copy_words(result_ + castresult::normal, at(slot::normal), 16);
        }
        if (best == 0.0f) break;
    }
    if (best < no_hit) allowed = std::fmax(best * left_ - k(entry::sim_cast_skin), 0.0f);
    return true;
}

// A body with a triangle mesh: every triangle in world space, swept by the box.
void Cast::mesh_body(u32 b, float& best, bool& stuck) {
    const u32 s = get(b, shape);
    const u32 mesh = s != 0 ? get(s, simshape::mesh_or_word) : 0u;
    if (mesh == 0) return;
    const u32 it = at(slot::iter), tri = at(slot::tri), normal = result_ + castresult::normal;
    set(it, meshiter::index, 0u);
    set(it, meshiter::state, 0);
    set(it, meshiter::mesh, mesh);
    const Vec3 step = vec3_at(at(slot::step));
    u32 surface = 0;
    LoopBound bound("sim world cast mesh triangles", LIST_LIMIT);
    while (gcall<entry::sim_mesh_iter_get>(ctx_, it, tri) != 0) {
        bound.step();
        gcall<entry::sim_body_sync_origin>(ctx_, b);
        const Vec3 o = vec3_at(b + origin), r0 = vec3_at(b + rows), r1 = vec3_at(b + rows + 16),
                   r2 = vec3_at(b + rows + 32);
        for (u32 v = 0; v < 3; ++v) {
            const Vec3 p = vec3_at(tri + 16 * v);
            vec3_put(tri + 16 * v, o + r0 * p.x + r1 * p.y + r2 * p.z);
        }
        wr32(at(slot::axis), 0);
        const float t = gcall_f<entry::sim_box_tri_sweep>(ctx_, at(slot::obb), at(slot::step), tri, at(slot::normal),
                                                          at(slot::axis), at(slot::edge) + 1, 1u);
        if (t <= 0.0f) {
            stuck = true;
            best = k(entry::sim_cast_touched_time);
            surface_ = surface;
            return;
        }
        const Vec3 n = vec3_at(at(slot::normal));
        if (t < best || (t == best && dot3(vec3_at(normal), step) > dot3(n, step))) {
            best = t;
            copy_words(normal, at(slot::normal), 16);
            const u32 index = get(it, meshiter::index);
            surface = index < get(mesh, meshrec::triangle_count)
                          ? gcall<entry::collision_mesh_surface_flags>(ctx_, mesh, index)
                          : 0u;
        }
        gcall<entry::sim_mesh_iter_next>(ctx_, it);
    }
    surface_ = surface;
}

bool Cast::bodies(float& allowed) {
    const u32 list = at(slot::list);
    gcall<entry::sim_world_box_query>(ctx_, list, at(slot::swept), option(desc_, castdesc::STATIC_BODIES),
                                      option(desc_, castdesc::KINEMATIC_BODIES), option(desc_, castdesc::TYPE1_BODIES),
                                      option(desc_, castdesc::MOVING_BODIES));
    const float no_hit = k(entry::sim_cast_no_hit);
    float best = no_hit;
    bool stuck = false;
    LoopBound bound("sim world cast bodies", LIST_LIMIT);
    for (u32 n = rd32(list); n != 0; n = get(n, query_node::next)) {
        bound.step();
        const u32 b = get(n, query_node::body);
        if ((get(desc_, castdesc::category_mask) & get(b, category_mask)) == 0 ||
            (get(desc_, castdesc::accept_mask) & get(b, accept_mask)) == 0)
            continue;
        if (get(b, id) == get(desc_, castdesc::ignored_body)) continue;
        if (get(b, shape_type) == SHAPE_MESH) {
            mesh_body(b, best, stuck);
            continue;
        }
        const u32 other = at(slot::other), s = get(b, shape);
        vec3_put(other + simobb::half, s != 0 ? Vec3{get(s, simshape::extent_x), get(s, simshape::extent_y),
                                                     get(s, simshape::extent_z)}
                                              : Vec3{0.0f, 0.0f, 0.0f});
        copy_words(other + simobb::centre, b + centre, 16);
        copy_words(other + simobb::axes, b + rows, 48);
        wrf(at(slot::best), best);
        const u32 normal = result_ + castresult::normal;
        if (gcall<entry::sim_sweep_box_box>(ctx_, at(slot::obb), other, at(slot::step), at(slot::best), normal, 0u) !=
            0) {
            best = rdf(at(slot::best));
            const Vec3 nn = vec3_at(normal);
            const float l = std::sqrt(dot3(nn, nn));
            // A zero normal stays zero rather than turning into NaNs.
            if (l != 0.0f) vec3_put(normal, nn * (1.0f / l));
            hit_face_ = NO_FACE;
        }
    }
    if (best < 0.0f) allowed = 0.0f;
    else if (best < no_hit) allowed = std::fmax(best * allowed - k(entry::sim_cast_skin), 0.0f);
    gcall<entry::sim_ptr_list_clear>(ctx_, list);
    return !stuck;
}

// Turns the direction along the surface met; false when the cast ends here.
bool Cast::slide() {
    const Vec3 n = vec3_at(result_ + castresult::normal);
    if (hit_face_ != NO_FACE) {
        const u32 key = (u32)hit_face_, mesh = entry::sim_world_mesh;
        const u32 part = get(mesh, simwmesh::parts) + wkey::part(key) * simwpart::size;
        surface_ = gcall<entry::sim_world_mesh_element_flags>(ctx_, mesh, part, wkey::quad(key));
    }
    const float low = k(entry::sim_cast_normal_low), high = k(entry::sim_cast_normal_high);
    const bool slides_down = (surface_ & SLIDE_DOWN) != 0;
    if (n.y < low || slides_down) {
        const u32 m = desc_ + castdesc::motion;
        if (get(m, vec4::x) == 0.0f && get(m, vec4::z) == 0.0f) return false;
    }
    if (low < n.y && n.y < high && slides_down) {
        d_.y = k(entry::sim_cast_flat_y);
        const float l = std::sqrt(dot3(d_, d_));
        if (l == 0.0f) return false;  // no direction is left to follow
        d_ = d_ * (1.0f / l);
    }
    const float kk = dot3(d_ * -1.0f, n);
    if (kk > 0.0f) d_ = d_ + n * (kk * k(entry::sim_cast_slide_factor));
    const float l = std::sqrt(dot3(d_, d_));
    if (l != 0.0f) d_ = d_ * (1.0f / l);
    if (l < k(entry::sim_cast_min_slide)) return false;
    return left_ > 0.0f;
}

void Cast::run() {
    const u32 proxy = at(slot::proxy);
    const u32 dir = at(slot::dir);
    copy_words(dir, desc_ + castdesc::motion, 16);
    d_ = vec3_at(dir);
    const float len = std::sqrt(std::fabs(dot3(d_, d_)));
    if (len != 0.0f) d_ = d_ * (1.0f / len);
    left_ = len;
    set(proxy, simproxy::faces, 0u);
    set(proxy, simproxy::edges, 0u);
    set(proxy, simproxy::vertices, 0u);
    gcall<entry::sim_proxy_reset>(ctx_, proxy);
    // The candidate list starts empty: each body pass clears it first, which frees its nodes.
    wr32(at(slot::list), 0u);
    set(proxy, simproxy::exclude_mask, get(desc_, castdesc::exclusion));
    for (u32 w = 0; w < 12; w += 4) {
        wr32(result_ + castresult::displacement + w, 0);
        wr32(result_ + castresult::normal + w, 0);
    }
    copy_words(result_ + castresult::position, desc_ + castdesc::start, 16);
    const bool world = option(desc_, castdesc::WORLD) != 0;
    const bool any_bodies = option(desc_, castdesc::STATIC_BODIES) != 0 || option(desc_, castdesc::KINEMATIC_BODIES) != 0 ||
                            option(desc_, castdesc::TYPE1_BODIES) != 0 || option(desc_, castdesc::MOVING_BODIES) != 0;
    for (u32 pass = 1; len > 0.0f && pass <= MAX_PASSES; ++pass) {
        vec3_put(dir, d_);
        vec3_put(at(slot::step), d_ * left_);
        set(at(slot::step), vec4::w_word, get(dir, vec4::w_word));
        hit_face_ = NO_FACE;
        surface_ = 0;
        swept_box();
        build_box();
        float allowed = left_;
        if (world && !world_faces(allowed)) break;
        if (any_bodies && allowed > 0.0f && !bodies(allowed)) break;
        if (allowed > 0.0f) {
            const Vec3 m = d_ * allowed;
            vec3_put(result_ + castresult::displacement, vec3_at(result_ + castresult::displacement) + m);
            vec3_put(result_ + castresult::position, pos() + m);
            left_ -= allowed;
        }
        if (option(desc_, castdesc::SINGLE_MOVE) != 0 || left_ < k(entry::sim_cast_min_remaining)) break;
        if (!slide()) break;
    }
    gcall<entry::sim_proxy_reset>(ctx_, proxy);
}
}  // namespace

// a0 descriptor, a1 start (vec4), a2 motion (vec4), a3 box (80 bytes), t0 kind, t1 exclusion
// mask, t2 t3 and stack words 0-3 the six option booleans (bits 16 to 21), stack word 4 the
// accept mask, word 5 the category mask. Bits 0-15 and 22-31 of the option word keep what the
// mask and the word held.
GUEST_FUNCTION(simbody_desc_init, 0x088EF130) {
    const u32 desc = ctx.a0();
    copy_words(desc + castdesc::start, ctx.a1(), 16);
    copy_words(desc + castdesc::motion, ctx.a2(), 16);
    copy_words(desc + castdesc::box, ctx.a3(), simobb::size);
    set(desc, castdesc::kind, (i32)ctx.t0());
    set(desc, castdesc::accept_mask, rd32(ctx.sp() + 16));
    set(desc, castdesc::category_mask, rd32(ctx.sp() + 20));
    set(desc, castdesc::exclusion, (u16)ctx.t1());
    set(desc, castdesc::ignored_body, -1);
    const u32 on[6] = {ctx.t2(), ctx.t3(), rd32(ctx.sp()), rd32(ctx.sp() + 4), rd32(ctx.sp() + 8),
                       rd32(ctx.sp() + 12)};
    u32 w = get(desc, castdesc::options) & ~castdesc::OPTION_BITS;
    for (u32 i = 0; i < 6; ++i) w |= (on[i] & 1u) << (castdesc::SINGLE_MOVE + i);
    set(desc, castdesc::options, w);
}

// a0 result record, a1 descriptor.
GUEST_FUNCTION(simbody_create, 0x088EF334) { Cast(ctx, ctx.a0(), ctx.a1()).run(); }

// The descriptor's accessors: a0 descriptor, a1 the value (booleans by bit 0).
GUEST_FUNCTION(sim_cast_desc_set_start, 0x088EF218) { copy_words(ctx.a0() + castdesc::start, ctx.a1(), 16); }
GUEST_FUNCTION(sim_cast_desc_start, 0x088EF23C) { ctx.v0() = ctx.a0() + castdesc::start; }
GUEST_FUNCTION(sim_cast_desc_box, 0x088EF244) { ctx.v0() = ctx.a0() + castdesc::box; }
GUEST_FUNCTION(sim_cast_desc_set_motion, 0x088EF24C) { copy_words(ctx.a0() + castdesc::motion, ctx.a1(), 16); }
GUEST_FUNCTION(sim_cast_desc_motion, 0x088EF270) { ctx.v0() = ctx.a0() + castdesc::motion; }
GUEST_FUNCTION(sim_cast_desc_single_move, 0x088EF278) { ctx.v0() = option(ctx.a0(), castdesc::SINGLE_MOVE); }
GUEST_FUNCTION(sim_cast_desc_set_exclusion, 0x088EF284) { set(ctx.a0(), castdesc::exclusion, (u16)ctx.a1()); }
GUEST_FUNCTION(sim_cast_desc_exclusion, 0x088EF28C) { ctx.v0() = get(ctx.a0(), castdesc::exclusion); }
GUEST_FUNCTION(sim_cast_desc_set_ignored_body, 0x088EF294) { set(ctx.a0(), castdesc::ignored_body, (i32)ctx.a1()); }
GUEST_FUNCTION(sim_cast_desc_ignored_body, 0x088EF29C) { ctx.v0() = (u32)get(ctx.a0(), castdesc::ignored_body); }
GUEST_FUNCTION(sim_cast_desc_set_static_bodies, 0x088EF2A4) { option_put(ctx.a0(), castdesc::STATIC_BODIES, ctx.a1()); }
GUEST_FUNCTION(sim_cast_desc_static_bodies, 0x088EF2B8) { ctx.v0() = option(ctx.a0(), castdesc::STATIC_BODIES); }
GUEST_FUNCTION(sim_cast_desc_set_kinematic_bodies, 0x088EF2C4) { option_put(ctx.a0(), castdesc::KINEMATIC_BODIES, ctx.a1()); }
GUEST_FUNCTION(sim_cast_desc_kinematic_bodies, 0x088EF2D8) { ctx.v0() = option(ctx.a0(), castdesc::KINEMATIC_BODIES); }
GUEST_FUNCTION(sim_cast_desc_set_type1_bodies, 0x088EF2E4) { option_put(ctx.a0(), castdesc::TYPE1_BODIES, ctx.a1()); }
GUEST_FUNCTION(sim_cast_desc_type1_bodies, 0x088EF2F8) { ctx.v0() = option(ctx.a0(), castdesc::TYPE1_BODIES); }
GUEST_FUNCTION(sim_cast_desc_world, 0x088EF304) { ctx.v0() = option(ctx.a0(), castdesc::WORLD); }
GUEST_FUNCTION(sim_cast_desc_moving_bodies, 0x088EF310) { ctx.v0() = option(ctx.a0(), castdesc::MOVING_BODIES); }
GUEST_FUNCTION(sim_cast_desc_accept_mask, 0x088EF31C) { ctx.v0() = get(ctx.a0(), castdesc::accept_mask); }
GUEST_FUNCTION(sim_cast_desc_set_category_mask, 0x088EF324) { set(ctx.a0(), castdesc::category_mask, ctx.a1()); }
GUEST_FUNCTION(sim_cast_desc_category_mask, 0x088EF32C) { ctx.v0() = get(ctx.a0(), castdesc::category_mask); }

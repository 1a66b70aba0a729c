// The mover of motion-type-1 bodies: each step a body is carried along its displacement by up
// to ten sweep-and-slide iterations, stopped short of static triangles and other bodies, given
// its ground and landing bits, and (with flag bit 7) lowered onto the ground to gather contacts
// and tilted towards the ground it stands on. Also the three small gravity accessors.
#include <cmath>
#include "game/console/entries.h"
#include "game/math/entries.h"
#include "game/simulation/narrowphase/entries.h"
#include "game/simulation/sim_mover.h"
#include "runtime/core/log.h"

namespace {
using namespace simbody;

// The flag bits the mover reads and writes.
constexpr u32 F_ASLEEP = bit(ASLEEP), F_POINTS = bit(POINTS_CURRENT), F_STATIC = bit(STATIC),
              F_GROUND_PASS = bit(ROTATION_RESPONSE), F_PAIR_LIST = bit(SEARCH_MOVING),
              F_NO_REGION = bit(ATTACHMENT_RULE), F_PUSHER = bit(SOLVER_OPTION_A), F_KEEP_REMAINING = bit(SOLVER_OPTION_B),
              F_SLOPE_CLIMB = bit(SOLVER_OPTION_C), F_OWN_ROTATION = bit(DRIVE_MODE_2),
              F_NO_GRID = bit(SKIP_MOVING_GRID), F_UNTOUCHABLE = bit(UNTOUCHABLE), F_ON_GROUND = bit(SUPPORTED),
              F_BLOCKED = bit(TOUCHED), F_LANDED = bit(SUPPORTED_BY_SURFACE), F_OWN_GRAVITY = bit(OWN_GRAVITY);

constexpr u32 MAX_ITERATIONS = 10;
// Far more shape points, list entries or mesh triangles than any level holds: past this the
// guest data is taken as damaged.
constexpr u32 WALK_LIMIT = 0x100000;

u32 flags_of(u32 b) { return get(b, simbody::flags); }
void set_flags(u32 b, u32 bits) { set(b, simbody::flags, flags_of(b) | bits); }
void clear_flags(u32 b, u32 bits) { set(b, simbody::flags, flags_of(b) & ~bits); }
void zero_xyz(u32 a) { vec3_put(a, Vec3{0.0f, 0.0f, 0.0f}); }
float len3(Vec3 v) { return std::sqrt(dot3(v, v)); }
void copy_vec4(u32 to, u32 from) {
    for (u32 i = 0; i < 16; i += 4) wr32(to + i, rd32(from + i));
}
// to := a − b on all four words.
void diff_vec4(u32 to, u32 a, u32 b) {
    for (u32 i = 0; i < 16; i += 4) wrf(to + i, rdf(a + i) - rdf(b + i));
}

u32 gravity_address(u32 body) { return (flags_of(body) & F_OWN_GRAVITY) != 0 ? body + own_gravity : u32{entry::sim_world_gravity}; }

// Half extents of the body's shape record, zeros without one.
Vec3 half_extents(u32 body) {
    const u32 s = get(body, shape);
    if (s == 0) return Vec3{0.0f, 0.0f, 0.0f};
    return Vec3{get(s, simshape::extent_x), get(s, simshape::extent_y), get(s, simshape::extent_z)};
}

// The body's oriented box at `obb`: half extents, centre of mass and its three axis rows.
void build_obb(u32 obb, u32 body) {
    vec3_put(obb + simobb::half, half_extents(body));
    wr32(obb + simobb::half + 12, 0);
    copy_vec4(obb + simobb::centre, body + centre);
    for (u32 r = 0; r < 3; ++r) copy_vec4(obb + simobb::axes + 16 * r, body + rows + 16 * r);
}

// Places every local point of the shape's point list in the world (the origin plus the point's
// coordinates along the body's three axes) and writes x, y and z of each into the array whose
// pointer word is at `array_word`.
void place_points(u32 body, u32 array_word) {
    const u32 s = get(body, shape);
    if (s == 0) return;
    const u32 list = get(s, simshape::points);
    if (list == 0) return;
    const u32 n = get(list, simpoints::count), local = get(list, simpoints::points), out = rd32(array_word);
    const Vec3 o = vec3_at(body + origin), a0 = vec3_at(body + rows), a1 = vec3_at(body + rows + 16),
               a2 = vec3_at(body + rows + 32);
    LoopBound bound("sim_mover_kernel shape points", WALK_LIMIT);
    for (u32 i = 0; i < n; ++i) {
        bound.step();
        const Vec3 p = vec3_at(local + 16 * i);
        vec3_put(out + 16 * i, o + a0 * p.x + a1 * p.y + a2 * p.z);
    }
}

// Gives every node of the body's contact list back to the contact pool and empties the list.
void free_contact_list(CpuContext& ctx, u32 body) {
    LoopBound bound("sim_mover_kernel contact list", WALK_LIMIT);
    for (u32 n = get(body, contacts); n != 0;) {
        bound.step();
        const u32 next = get(n, simcontact::next);
        gcall<entry::pool_free>(ctx, u32{entry::sim_contact_pool}, n);
        n = next;
    }
    set(body, contacts, 0u);
}

void wake(u32 body) {
    if ((flags_of(body) & F_STATIC) != 0) return;
    clear_flags(body, F_ASLEEP);
    set(body, sleep_timer, 0.0f);
}

// Guest scratch of one kernel run: the records handed to the sweep and overlap kernels.
namespace scratch {
constexpr u32 hits = 0;                                        // 8 SimSweepHit
constexpr u32 obb = hits + sweephit::size * sweephit::MAX;     // the body's box
constexpr u32 other = obb + simobb::size;                      // a candidate's box
constexpr u32 tri = other + simobb::size;                      // SimTriangle
constexpr u32 normal = tri + simtri::size;                     // vec4
constexpr u32 motion = normal + 16;                            // vec4
constexpr u32 direction = motion + 16;                         // vec4
constexpr u32 point = direction + 16;                          // vec4
constexpr u32 query = point + 16;                              // the sphere-cover query, 80 bytes
constexpr u32 iter = query + 80;                               // SimMeshIter
constexpr u32 candidates = iter + meshiter::size;              // SimQueryResult head word
constexpr u32 count = candidates + 4;                          // hit count written by the query sweep
constexpr u32 best = count + 4;                                // float in/out of the box sweep
constexpr u32 depth = best + 4;                                // float out of the overlap test
constexpr u32 word = depth + 4;                                // word handed to the mesh sweep
constexpr u32 kind = word + 4;                                 // flag byte out of a triangle sweep
constexpr u32 size = kind + 4;
}  // namespace scratch

class MoverRun {
public:
    MoverRun(CpuContext& ctx, u32 body) : ctx_(ctx), b_(body), frame_(ctx, scratch::size + 16) {
        base_ = (frame_.base() + 15u) & ~15u;
        for (u32 o = 0; o < scratch::size; o += 4) wr32(base_ + o, 0);
    }
    void run();

private:
    u32 at(u32 off) const { return base_ + off; }
    u32 hit(u32 i) const { return at(scratch::hits) + sweephit::size * i; }
    float k(const GuestVar<float>& c) const { return c.get(); }
    Vec3 c() const { return vec3_at(b_ + centre); }
    void put_hit(u32 i, u32 normal_at, u32 surface, i32 item, u8 kind) {
        copy_vec4(hit(i) + sweephit::normal, normal_at);
        set(hit(i), sweephit::surface, surface);
        set(hit(i), sweephit::item, item);
        set(hit(i), sweephit::kind, kind);
    }
    void release_candidates() { gcall<entry::sim_ptr_list_clear>(ctx_, at(scratch::candidates)); }
    void zero_fall() { zero_xyz(b_ + mover_body::fall); }

    bool sweep();
    void stuck();
    bool static_sweep_boxes(float& best);
    void body_sweep();
    bool respond();
    void ground_pass();

    CpuContext& ctx_;
    const u32 b_;
    GuestFrame frame_;
    u32 base_ = 0;
    Vec3 g_{};
    u32 g_at_ = 0;
    Vec3 d_{};
    float remaining_ = 0.0f, move_ = 0.0f;
    u32 count_ = 0;
    u32 hit_body_ = 0;
    bool falling_ = false, pushed_ = false;
    Vec3 local_{};  // half size of the oriented box along the world axes
    bool node_miss_logged_ = false;
};

void MoverRun::run() {
    const u32 b = b_;
    g_at_ = gravity_address(b);
    g_ = vec3_at(g_at_);
    // 1. The per-step flag bits: bit 24 takes the old bit 25, bits 25 to 28 start clear.
    gcall<entry::simbody_shift_touch_flags>(ctx_, b);
    // 2. A body without the ground pass starts without a ground vector.
    if ((flags_of(b) & F_GROUND_PASS) == 0) {
        zero_xyz(b + mover_body::ground);
        gcall<entry::simbody_apply_drive_mode>(ctx_, b);
        gcall<entry::simbody_update_inertia>(ctx_, b);
    }
    // 3. Box bodies that keep their own rotation rebuild their contacts from the last contact
    // configuration.
    if ((flags_of(b) & F_OWN_ROTATION) == 0 && get(b, shape_type) == SHAPE_BOX) {
        if (const u32 s = get(b, shape); s != 0 && get(s, simshape::points) != 0) {
            const u32 n = get(get(s, simshape::points), simpoints::count);
            const u32 from = get(b, world_points_a), to = get(b, world_points_b);
            LoopBound bound("sim_mover_kernel shape points", WALK_LIMIT);
            for (u32 i = 0; i < n; ++i) {
                bound.step();
                copy_vec4(to + 16 * i, from + 16 * i);
            }
        }
        set_flags(b, F_POINTS);
        free_contact_list(ctx_, b);
        gcall<entry::simbody_resolve_contacts>(ctx_, b);
    }
    // 4. Integration: the commanded displacement plus the fall velocity over the step.
    const float dt = entry::sim_world_step_scale.get();
    const Vec3 disp = vec3_at(b + mover_body::command) + vec3_at(b + mover_body::fall) * dt;
    place_points(b, world_points_b.at(b));
    set_flags(b, F_POINTS);
    copy_vec4(b + prev_centre, b + centre);
    gcall<entry::simbody_update_attachment>(ctx_, b);
    vec3_put(b + mover_body::step, disp);
    wr32(b + mover_body::step + 12, rd32(b + mover_body::command + 12));
    const float length = len3(disp);
    d_ = length != 0.0f ? disp * (1.0f / length) : disp;
    if (length < k(entry::mover_min_move)) return;

    // 5. Set-up of the slide loop.
    falling_ = dot3(g_, vec3_at(b + mover_body::step)) > k(entry::mover_fall_dot);
    const Vec3 h = half_extents(b), a0 = vec3_at(b + rows), a1 = vec3_at(b + rows + 16), a2 = vec3_at(b + rows + 32);
    for (u32 i = 0; i < 3; ++i)
        local_[i] = std::fabs(h.x * a0[i]) + std::fabs(h.y * a1[i]) + std::fabs(h.z * a2[i]);
    remaining_ = length;
    // 6. The slide loop.
    if (remaining_ > 0.0f) {
        for (u32 iterations = 1;; ++iterations) {
            if (iterations > MAX_ITERATIONS) {
                set_flags(b, F_LANDED);
                zero_fall();
                break;
            }
            if (!sweep()) return;  // stuck: the step ends there
            if (remaining_ < k(entry::mover_min_remaining)) break;
            set_flags(b, F_BLOCKED);
            if (count_ == 0) break;
            if (!respond()) break;
        }
    }
    // 7. End of the move.
    diff_vec4(b + mover_body::step, b + centre, b + prev_centre);
    if (pushed_) {
        clear_flags(b, F_ON_GROUND | F_LANDED);
    } else if ((flags_of(b) & F_BLOCKED) != 0 && falling_ && (flags_of(b) & F_LANDED) == 0) {
        const float s = dot3(g_, vec3_at(b + mover_body::step));
        if (s >= 0.0f && s < k(entry::mover_land_dot)) {
            set_flags(b, F_LANDED);
            zero_fall();
        }
    }
    if ((flags_of(b) & F_GROUND_PASS) != 0) ground_pass();
    else gcall<entry::simbody_update_box>(ctx_, b, 0u);
    // 8.
    release_candidates();
}

// One sweep of the slide loop; false when the stuck rule has ended the kernel.
bool MoverRun::sweep() {
    const u32 b = b_;
    count_ = 0;
    move_ = 0.0f;
    hit_body_ = 0;
    const u32 kind = get(b, shape_type);
    const u32 box = b + bounds, proxy_at = b + simbody::proxy;
    const float margin = k(entry::mover_proxy_margin);
    if (kind != SHAPE_SPHERE && kind != SHAPE_CAPSULE) {
        const Vec3 cm = c(), m = d_ * remaining_;
        MinMaxBox sw;
        for (u32 i = 0; i < 3; ++i) {
            sw.lo[i] = cm[i] - local_[i];
            sw.hi[i] = cm[i] + local_[i];
            if (m[i] > 0.0f) sw.hi[i] += m[i];
            else sw.lo[i] += m[i];
        }
        box_put(box, sw);
        gcall<entry::sim_proxy_update>(ctx_, proxy_at, box, margin);
        float best = k(entry::mover_no_hit);
        if (!static_sweep_boxes(best)) return false;
        move_ = remaining_;
        if (best < k(entry::mover_no_hit)) {
            move_ = remaining_ * best - k(entry::mover_skin);
            if (move_ < 0.0f) move_ = 0.0f;
        }
    } else {
        const u32 lo = entry::mover_box_empty_a.get(), hi = entry::mover_box_empty_b.get();
        for (u32 i = 0; i < 3; ++i) {
            wr32(box + 8 * i, lo);
            wr32(box + 8 * i + 4, hi);
        }
        gcall<entry::aabb_add_point>(ctx_, box, b + centre);
        vec3_put(at(scratch::point), c() + d_ * remaining_);
        gcall<entry::aabb_add_point>(ctx_, box, at(scratch::point));
        const Vec3 h = half_extents(b);
        const float r = std::fmax(h.x, std::fmax(h.y, h.z));
        MinMaxBox sw = box_at(box);
        for (u32 i = 0; i < 3; ++i) {
            sw.lo[i] -= r;
            sw.hi[i] += r;
        }
        box_put(box, sw);
        gcall<entry::sim_proxy_update>(ctx_, proxy_at, box, margin);
        gcall<entry::sim_body_sphere_cover>(ctx_, at(scratch::query), b);
        vec3_put(at(scratch::direction), d_);
        wr32(at(scratch::count), 0);
        move_ = gcall_f<entry::sim_sweep_cover_world_contacts>(ctx_, at(scratch::query), at(scratch::direction), proxy_at,
                                                               at(scratch::hits), at(scratch::count), sweephit::MAX,
                                                               remaining_);
        count_ = std::min(rd32(at(scratch::count)), sweephit::MAX);
    }
    if (move_ > 0.0f) body_sweep();
    if (move_ > 0.0f) {
        vec3_put(b + centre, c() + d_ * move_);
        remaining_ -= move_;
    }
    return true;
}

// The static triangles of the proxy against the body's box moving by d × R; false when the
// body is embedded in one of them (the stuck rule has then run).
bool MoverRun::static_sweep_boxes(float& best) {
    const u32 b = b_;
    const u32 first = rd32(b + mover_body::proxy_faces);
    if (first == 0) return true;
    build_obb(at(scratch::obb), b);
    vec3_put(at(scratch::motion), d_ * remaining_);
    const u32 mesh = entry::sim_world_mesh;
    LoopBound bound("sim_mover_kernel proxy triangles", WALK_LIMIT);
    for (u32 e = first; e != 0; e = get(e, proxy_face::next)) {
        bound.step();
        const u32 item = get(e, proxy_face::item), node = item >> 16;
        // The item words come from the loaded collision data: a node past the mesh's parts
        // names no triangle, so the entry is passed over.
        if (node >= get(mesh, simwmesh::part_count)) {
            if (!node_miss_logged_) {
                log_printf("sim_mover_kernel: triangle item %08x names node %u of %u; skipped", item, node,
                           get(mesh, simwmesh::part_count));
                node_miss_logged_ = true;
            }
            continue;
        }
        gcall<entry::sim_world_tri_fetch>(ctx_, at(scratch::tri), item);
        const float f = gcall_f<entry::sim_box_tri_sweep>(ctx_, at(scratch::obb), at(scratch::motion), at(scratch::tri),
                                                          at(scratch::normal), get(e, proxy_face::word),
                                                          at(scratch::kind), 1u);
        if (f < k(entry::mover_stuck_fraction)) {
            stuck();
            return false;
        }
        const u8 kind = rd8(at(scratch::kind));
        auto surface = [&] {
            const u32 node_at = get(mesh, simwmesh::parts) + simwpart::size * node;
            const u32 tri_index = (item & 0xFFFFu) >> 1;
            return gcall<entry::sim_world_mesh_element_flags>(ctx_, mesh, node_at, tri_index) & 0xFFFFu;
        };
        if (count_ != 0 && std::fabs(f - best) < k(entry::mover_min_remaining)) {
            if (count_ < sweephit::MAX) {
                put_hit(count_++, at(scratch::normal), surface(), (i32)item, kind);
                best = std::fmin(f, best);
            }
        } else if (f < best) {
            put_hit(0, at(scratch::normal), surface(), (i32)item, kind);
            count_ = 1;
            best = f;
        }
    }
    return true;
}

// The body is embedded in a static triangle: it is pushed out along the triangle's normal and
// its step ends where it is.
void MoverRun::stuck() {
    const u32 b = b_;
    set_flags(b, F_LANDED);
    zero_fall();
    gcall<entry::sim_body_detach>(ctx_, b);
    set_flags(b, F_BLOCKED);
    if (gcall<entry::sim_box_tri_overlap>(ctx_, at(scratch::obb), at(scratch::tri), at(scratch::depth),
                                          at(scratch::normal)) != 0) {
        const float depth = rdf(at(scratch::depth));
        if (depth < k(entry::mover_fall_dot))
            vec3_put(b + centre, c() + vec3_at(at(scratch::normal)) * std::fmax(depth, k(entry::mover_land_dot)));
    }
    gcall<entry::simbody_update_box>(ctx_, b, 0u);
    diff_vec4(b + mover_body::step, b + centre, b + prev_centre);
    release_candidates();
}

// The other bodies overlapping the swept box, against the body's box moving by d × move.
void MoverRun::body_sweep() {
    const u32 b = b_;
    const u32 fl = flags_of(b);
    const u32 grid = (fl & F_NO_GRID) == 0 ? 1u : 0u;
    const u32 list = (fl & F_PAIR_LIST) != 0 && (fl & F_UNTOUCHABLE) == 0 ? 1u : 0u;
    const u32 cand = at(scratch::candidates);
    gcall<entry::sim_collect_overlapping>(ctx_, cand, b + bounds, grid, list, list);
    vec3_put(at(scratch::motion), d_ * move_);
    build_obb(at(scratch::obb), b);
    const float no_hit = k(entry::mover_no_hit);
    float best = no_hit;
    LoopBound bound("sim_mover_kernel candidates", WALK_LIMIT);
    for (u32 n = rd32(cand); n != 0; n = get(n, query_node::next)) {
        bound.step();
        const u32 q = get(n, query_node::body);
        if ((get(b, accept_mask) & get(q, category_mask)) == 0 || (get(b, category_mask) & get(q, accept_mask)) == 0)
            continue;
        if (q == b || get(q, id) == get(b, ignored_id) || (flags_of(q) & F_UNTOUCHABLE) != 0) continue;
        if (get(q, shape_type) == SHAPE_MESH) {
            const u32 s = get(q, shape);
            const u32 mesh = s != 0 ? get(s, simshape::mesh_or_word) : 0u;
            if (mesh == 0) continue;
            const u32 it = at(scratch::iter), tri = at(scratch::tri);
            set(it, meshiter::index, 0u);
            set(it, meshiter::state, 0);
            set(it, meshiter::mesh, mesh);
            const Vec3 o = vec3_at(q + origin), a0 = vec3_at(q + rows), a1 = vec3_at(q + rows + 16),
                       a2 = vec3_at(q + rows + 32);
            LoopBound tris("sim_mover_kernel mesh triangles", WALK_LIMIT);
            while (gcall<entry::sim_mesh_iter_get>(ctx_, it, tri) != 0) {
                tris.step();
                for (u32 v = 0; v < 3; ++v) {
                    const Vec3 p = vec3_at(tri + 16 * v);
                    vec3_put(tri + 16 * v, o + a0 * p.x + a1 * p.y + a2 * p.z);
                }
                const float f = gcall_f<entry::sim_box_tri_sweep>(ctx_, at(scratch::obb), at(scratch::motion), tri,
                                                                  at(scratch::normal), at(scratch::word),
                                                                  at(scratch::kind), 1u);
                if (f < 0.0f) {
                    best = k(entry::mover_mesh_embedded);
                    break;
                }
                const Vec3 nn = vec3_at(at(scratch::normal));
                if (f < best || (f == best && dot3(d_, nn) < dot3(d_, vec3_at(hit(0) + sweephit::normal)))) {
                    best = f;
                    hit_body_ = q;
                    const u32 index = get(it, meshiter::index);
                    const u32 surface = index < get(mesh, meshrec::triangle_count)
                                            ? gcall<entry::collision_mesh_surface_flags>(ctx_, mesh, index) & 0xFFFFu
                                            : 0u;
                    put_hit(0, at(scratch::normal), surface, -1, rd8(at(scratch::kind)));
                    count_ = 1;
                }
                gcall<entry::sim_mesh_iter_next>(ctx_, it);
            }
            continue;
        }
        build_obb(at(scratch::other), q);
        wrf(at(scratch::best), best);
        if (gcall<entry::sim_sweep_box_box>(ctx_, at(scratch::obb), at(scratch::other), at(scratch::motion),
                                            at(scratch::best), at(scratch::normal), 0u) != 0) {
            best = rdf(at(scratch::best));
            const Vec3 nn = vec3_at(at(scratch::normal));
            const float l = len3(nn);
            vec3_put(at(scratch::normal), l != 0.0f ? nn * (1.0f / l) : nn);
            hit_body_ = q;
            put_hit(0, at(scratch::normal), 0u, -1, 0);
            count_ = 1;
        }
    }
    if (best < 0.0f) {
        move_ = 0.0f;
    } else if (best < no_hit) {
        move_ = best * move_ - k(entry::mover_skin);
        if (move_ < 0.0f) move_ = 0.0f;
        if (const u32 hb = hit_body_; hb != 0) {
            if ((flags_of(hb) & (F_ASLEEP | F_STATIC)) == F_ASLEEP) wake(hb);
            gcall<entry::sim_body_touch_add>(ctx_, b, hb);
            gcall<entry::sim_body_touch_add>(ctx_, hb, b);
            if ((flags_of(hb) & F_NO_REGION) != 0 && (flags_of(b) & F_NO_REGION) == 0) {
                const float along = dot3(g_, vec3_at(hit(0) + sweephit::normal));
                if (along < k(entry::mover_ground_dot)) gcall<entry::simbody_region_attach>(ctx_, b, get(hb, attachment));
            }
        }
    }
}

// What the hits of one sweep mean for the body; false ends the slide loop.
bool MoverRun::respond() {
    const u32 b = b_;
    u32 s = 0;
    for (u32 i = 0; i < count_; ++i) {
        const u32 hi = hit(i);
        if (get(hi, sweephit::item) != -1) {
            gcall<entry::sim_geometry_touch_add>(ctx_, b, (u32)get(hi, sweephit::item), hi, b + centre);
            gcall<entry::sim_body_detach>(ctx_, b);
        }
        const u8 ki = get(hi, sweephit::kind), ks = get(hit(s), sweephit::kind);
        const Vec3 ni = vec3_at(hi + sweephit::normal), ns = vec3_at(hit(s) + sweephit::normal);
        if (ki == 0 && ks != 0) s = i;
        else if (dot3(ni, d_) < dot3(d_, ns) && ki == ks) s = i;
    }
    const u32 chosen = hit(s);
    const Vec3 n = vec3_at(chosen + sweephit::normal);
    float dn = dot3(g_, n);
    const u8 chosen_kind = get(chosen, sweephit::kind);
    const float ground_dot = k(entry::mover_ground_dot);
    const Vec3 cmd = vec3_at(b + mover_body::command);
    // Pusher: the body is moved off the pushing body, along its command or away from its centre.
    if (hit_body_ != 0 && (flags_of(hit_body_) & F_PUSHER) != 0 && dn < ground_dot) {
        const Vec3 p = cmd - g_ * dot3(g_, cmd);
        if (dot3(p, p) >= k(entry::mover_push_min_sq)) {
            pushed_ = true;
            dn = 0.0f;
            d_ = p * (1.0f / len3(p));
        } else {
            Vec3 e = c() - vec3_at(hit_body_ + centre);
            e = e - n * dot3(e, n);
            const float l = len3(e);
            if (l > 0.0f) {
                pushed_ = true;
                dn = 0.0f;
                d_ = e * (1.0f / l);
            }
        }
        if (pushed_) {
            const Vec3 fall = vec3_at(b + mover_body::fall);
            const Vec3 a = g_ * dot3(g_, fall);
            const float a2 = dot3(a, a);
            if (a2 > k(entry::mover_fall_clamp_sq))
                vec3_put(b + mover_body::fall, (fall - a) + a * (k(entry::mover_fall_clamp) / std::sqrt(a2)));
        }
    }
    // Slide-down surfaces.
    bool slide;
    if (chosen_kind == 0) {
        slide = (get(chosen, sweephit::surface) & sweephit::SLIDE_DOWN) != 0;
    } else if (get(b, shape_type) == SHAPE_BOX && count_ == 1) {
        slide = false;
    } else {
        u32 all = ~0u;
        for (u32 i = 0; i < count_; ++i)
            if (get(hit(i), sweephit::kind) != 0) all &= get(hit(i), sweephit::surface);
        slide = (all & sweephit::SLIDE_DOWN) != 0;
    }
    // Ground.
    const float threshold = chosen_kind != 0 ? k(entry::mover_ground_dot_flagged) : ground_dot;
    if (slide || dn < threshold) {
        set_flags(b, F_ON_GROUND | F_LANDED);
        zero_fall();
    }
    // Rest: on ground with (almost) no command across gravity.
    if ((flags_of(b) & F_ON_GROUND) != 0) {
        const Vec3 p = cmd - g_ * dot3(g_, cmd);
        if (dot3(p, p) < k(entry::mover_rest_sq)) return false;
    }
    // Down a slide-down slope.
    if (slide && dn < k(entry::mover_steep_dot) && dn > ground_dot) {
        const Vec3 r = (d_ - g_ * dot3(d_, g_)) + g_ * k(entry::mover_steep_bias);
        const float l = len3(r);
        // A direction that cancels out exactly keeps the old one rather than dividing by zero.
        if (l != 0.0f) d_ = r * (1.0f / l);
    }
    // Along the surface.
    const float m = dot3(d_ * -1.0f, n);
    if (m > 0.0f) {
        const Vec3 fall = vec3_at(b + mover_body::fall);
        vec3_put(b + mover_body::fall, fall - n * dot3(fall, n));
        const Vec3 correction = n * (m * k(entry::mover_slide_factor));
        if (falling_ && (flags_of(b) & F_LANDED) == 0) {
            const float t = dot3(g_, vec3_at(b + mover_body::fall));
            if (t >= 0.0f && t < k(entry::mover_land_dot)) {
                set_flags(b, F_LANDED);
                zero_fall();
            }
        }
        d_ = d_ + correction;
        if ((flags_of(b) & F_SLOPE_CLIMB) != 0 && dn < 0.0f && dn > ground_dot && !slide && dot3(d_, g_) < 0.0f) {
            d_ = d_ - correction;
            Vec3 h = n - g_ * dn;
            const float hl = len3(h);
            if (hl != 0.0f) h = h * (1.0f / hl);
            if (hl > k(entry::mover_min_edge)) d_ = d_ - h * (dot3(d_, h) * k(entry::mover_slide_factor));
        }
    }
    // Continuation.
    const float len = len3(d_);
    if (len != 0.0f) d_ = d_ * (1.0f / len);
    const float limit = (flags_of(b) & F_GROUND_PASS) != 0 ? k(entry::mover_min_slide_probe) : k(entry::mover_min_move);
    if (len < limit && !slide) return false;
    if ((flags_of(b) & F_KEEP_REMAINING) == 0 && !slide) remaining_ *= len;
    return remaining_ > 0.0f;
}

// Lowers the body along gravity, gathers and resolves its static contacts there, raises it
// again and tilts its axes towards the ground vector the contacts left.
void MoverRun::ground_pass() {
    const u32 b = b_;
    const Vec3 h = half_extents(b);
    const float r = std::fmax(h.x, h.z);
    vec3_put(b + mover_body::step, g_ * k(entry::mover_skin));
    set(b + mover_body::step, vec4::w_word, get(g_at_, vec4::w_word));
    vec3_put(b + centre, c() + g_ * k(entry::mover_proxy_margin));
    gcall<entry::simbody_update_box>(ctx_, b, 1u);
    place_points(b, world_points_a.at(b));
    gcall<entry::simbody_collide_world_vertices>(ctx_, b);
    gcall<entry::simbody_collide_world_faces>(ctx_, b);
    gcall<entry::simbody_collide_world_edges>(ctx_, b);
    gcall<entry::simbody_contact_response_alt>(ctx_, b, 0u);
    free_contact_list(ctx_, b);
    vec3_put(b + centre, c() - g_ * k(entry::mover_probe_raise));
    gcall<entry::simbody_update_box>(ctx_, b, 0u);
    // The ground vector loses its part along gravity.
    const u32 gv = b + mover_body::ground;
    const Vec3 G = vec3_at(gv);
    const Vec3 T = G - g_ * dot3(G, g_);
    vec3_put(gv, T);
    set(gv, vec4::w, get(gv, vec4::w) - get(g_at_, vec4::w));
    const float L = len3(T);
    const float over = L - k(entry::mover_min_remaining) * r;
    if (over > 0.0f) {
        const Vec3 w = T * (1.0f / L) * (over * std::fmax(r * r, k(entry::mover_no_hit)));
        const Vec3 a1 = vec3_at(b + rows + 16), a2 = vec3_at(b + rows + 32);
        const Vec3 n1 = a1 + cross3(w, a1), n2 = a2 + cross3(w, a2);
        const float l1 = len3(n1);
        const Vec3 y = n1 * (1.0f / l1);
        const Vec3 z0 = n2 - y * dot3(n2, y);
        const float l2 = len3(z0);
        const Vec3 z = z0 * (1.0f / l2);
        const Vec3 x = cross3(y, z);
        // Orthonormal axes always give non-zero lengths here; axes that were already degenerate
        // would turn into NaN, so they are kept as they are.
        if (l1 != 0.0f && l2 != 0.0f && std::isfinite(dot3(x, x) + dot3(y, y) + dot3(z, z))) {
            vec3_put(b + rows + 16, y);
            vec3_put(b + rows + 32, z);
            vec3_put(b + rows, x);
        } else {
            log_printf("sim_mover_kernel: body %d has degenerate axes; the tilt keeps them", get(b, id));
        }
    }
    vec3_put(gv, vec3_at(gv) * k(entry::mover_ground_decay));
    gcall<entry::simbody_apply_drive_mode>(ctx_, b);
    gcall<entry::simbody_update_inertia>(ctx_, b);
}
}  // namespace

// a0 body of motion type 1: one step of its sweep-and-slide move.
GUEST_FUNCTION(sim_mover_kernel, 0x088F8098) {
    MoverRun run(ctx, ctx.a0());
    run.run();
}

// a0 body; v0 the address of the gravity vector it falls by.
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_body_gravity) { ctx.v0() = gravity_address(ctx.a0()); }
// a0 body; f0 its gravity scale.
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_body_gravity_scale) { ctx.setf(0, get(ctx.a0(), gravity_scale)); }
// a0 body; v0 the address of its own gravity vector.
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_body_own_gravity) { ctx.v0() = ctx.a0() + own_gravity; }

// What the path set answers about its paths and what is asked of the set of path sets: the
// closest point of a path with its distance along the path, a basis along a path's last
// segment, and five searches of the path-set table by owner, team, team bits, keys and link.
//
// A path's point count comes from the level's data. A path of fewer than three points has no
// segment to measure and, below three, no length entry the distance could come from: the
// evaluation then writes its first curve point (or the set's fallback point) and answers 0
// without reading the length table. The searches hold the table's walk counter for as long as
// they run and give it back on every way out.
#include "game/objects/entries.h"
#include "game/sides/path_set.h"
#include <cmath>
#include "game/flow/level/entries.h"
#include "game/gameplay/entries.h"
#include "game/logic/navigation/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/models/entries.h"
#include "game/objects/registry/entries.h"
#include "game/session/messages/entries.h"
#include "game/sides/entries.h"

namespace {
using namespace path_set;
// A path record's point count, its points (x, y, z offsets from the origin) and its lengths.
namespace path_record {
constexpr Field<u32, 4> count;
constexpr Field<u32, 8> points;
constexpr Field<u32, 16> lengths;
}  // namespace path_record
constexpr VOff ACTIVE = 0x3C_vb;  // on a path set: () -> non-zero while it takes part
constexpr u32 LINK_HASH = 0x3EC2F729u;
constexpr u32 LINKED_HASH_WORD = 256, LINKED_TEAM_WORD = 4;
constexpr u32 POINT_LIMIT = 0x100000;

struct PathView {
    u32 set, index, record, count;
    bool in_range;
    // Point k in world terms, or the fallback point for an index or point out of range.
    Vec3 point(u32 k) const {
        if (!in_range || k >= count) return vec3_at(set + fallback);
        const Vec3 p = vec3_at(get(record, path_record::points) + 12 * k), o = vec3_at(set + origin);
        return Vec3{p.x + o.x, p.y + o.y, p.z + o.z};
    }
    float length(u32 j) const { return rdf(get(record, path_record::lengths) + 4 * j); }
};

PathView view(u32 s, u32 i) {
    const bool in = i < get(s, path_count);
    const u32 rec = in ? get(s, paths) + RECORD_SIZE * i : 0u;
    return PathView{s, i, rec, in ? get(rec, path_record::count) : 0u, in};
}

float dist2(Vec3 a, Vec3 b) {
    const Vec3 d = a - b;
    return dot3(d, d);
}

float list_eval(CpuContext& ctx, u32 s, u32 i, u32 pos, u32 out) {
    if (i >= get(s, path_count)) return entry::path_eval_out_of_range.get();
    const PathView v = view(s, i);
    const u32 m = v.count;
    vec3_put(out, m > 1 ? v.point(1) : vec3_at(s + fallback));
    if (m < 3) return 0.0f;
    const Vec3 p = vec3_at(pos);
    u32 b = 1;
    GuestFrame frame(ctx, 36);
    const u32 a_at = frame.at(0), d_at = frame.at(12), q_at = frame.at(24);
    LoopBound bound("path points", POINT_LIMIT);
    for (u32 k = 1; (i32)k < (i32)m - 2; ++k) {
        bound.step();
        vec3_put(a_at, v.point(k));
        vec3_put(d_at, v.point(k + 1));
        gcall<entry::segment_closest_point>(ctx, a_at, d_at, pos, q_at);
        const Vec3 q = vec3_at(q_at);
        if (dist2(vec3_at(out), p) > dist2(q, p)) {
            vec3_put(out, q);
            b = k;
        }
    }
    float along = v.length(b - 1) + std::sqrt(std::fabs(dist2(vec3_at(out), v.point(b))));
    if (!(along >= 0.0f)) along = 0.0f;
    const float end = v.length(m - 3);
    if (!(end >= along)) along = end;
    return along;
}

void end_basis(CpuContext& ctx, u32 s, u32 i, u32 out) {
    const PathView v = view(s, i);
    const u32 m = v.count;
    const Vec3 e = v.point(m - 2);
    const Vec3 f = m == 3 ? v.point(1) : v.in_range && m > 2 ? v.point(m - 3) : vec3_at(s + fallback);
    GuestFrame frame(ctx, 12);
    vec3_put(frame.base(), e - f);
    gcall<entry::basis_from_direction>(ctx, out, frame.base());
}

// A walk of the path-set table under its counter, with the table's own step.
class PathSetWalk {
public:
    explicit PathSetWalk(CpuContext& ctx) : ctx_(ctx), frame_(ctx, iditer::size), table_(entry::type803c_objects_by_id) {
        set(table_, idtab::walks, get(table_, idtab::walks) + 1);
        const u32 it = frame_.base();
        set(it, iditer::table, table_);
        set(it, iditer::bucket, 0u);
        set(it, iditer::node, 0u);
    }
    ~PathSetWalk() {
        const u32 left = get(table_, idtab::walks) - 1;
        set(table_, idtab::walks, left);
        if (left == 0) gcall<entry::id_table_purge_deleted_anon3_gp>(ctx_, table_);
    }
    PathSetWalk(const PathSetWalk&) = delete;
    PathSetWalk& operator=(const PathSetWalk&) = delete;
    // f(path set) for each live one until it answers true: that set, or 0.
    template <typename F>
    u32 find(F f) {
        const u32 it = frame_.base();
        LoopBound bound("path set table walk", POINT_LIMIT);
        for (gcall<entry::id_table_iter_next_anon1>(ctx_, it, 1u); get(it, iditer::node) != 0;
             gcall<entry::id_table_iter_next_anon1>(ctx_, it, 1u)) {
            bound.step();
            const u32 ps = get(get(it, iditer::node), idnode::item);
            if (f(ps)) return ps;
        }
        return 0;
    }

private:
    CpuContext& ctx_;
    GuestFrame frame_;
    u32 table_;
};

// The set f stops at, once the walk (and any purge its end runs) is over: results go to v0 only
// after that, since the purge is a call of its own.
template <typename F>
u32 walk_find(CpuContext& ctx, F f) {
    PathSetWalk walk(ctx);
    return walk.find(f);
}

bool active(CpuContext& ctx, u32 ps) { return gcall_virtual(ctx, ps, ACTIVE) != 0; }
bool team_bits_meet(CpuContext& ctx, u32 ps, u32 mask) { return (gcall<entry::object_team_get>(ctx, ps, 0u) & mask) != 0; }
// The linked object of a set, or 0 (999 finds nothing).
u32 linked_object(CpuContext& ctx, u32 ps) {
    return gcall<entry::id_table_find_k>(ctx, u32{entry::flyer_companions_by_id}, get(ps, linked), 1u);
}

struct Filter {
    u32 mask, team, key, kind, link;
};
bool passes(CpuContext& ctx, u32 ps, const Filter& f) {
    if (!active(ctx, ps) || get(ps, team) != f.team || !team_bits_meet(ctx, ps, f.mask)) return false;
    if (get(ps, key) != f.key || get(ps, target_kind) != f.kind) return false;
    if ((f.link & 0xFFu) == 0) return true;
    const u32 o = linked_object(ctx, ps);
    return o == 0 || rd32(o + LINKED_HASH_WORD) != LINK_HASH;
}
}  // namespace

// a0 path set, a1 path index, a2 position, a3 output point: f0 = the distance along the path
// of the path's point closest to the position, which goes to the output point.
GUEST_REGION(record28_list_eval, 0x08A10498, 0x08A1054C, 0x08A10584, 0x08A105F8, 0x08A1066C, 0x08A107E8, 0x08A1088C) {
    using L = record28_list_eval_label;
    switch (const L at = GUEST_LABEL(record28_list_eval)) {
    case L::at_08A10498: ctx.setf(0, list_eval(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3())); break;
    case L::at_08A1088C: break;  // the shared return: the result is in f0
    case L::at_08A1054C:  // the stages inside: their registers are not described
    case L::at_08A10584:
    case L::at_08A105F8:
    case L::at_08A1066C:
    case L::at_08A107E8:
        label_fatal(ctx, at);
    }
}

// a0 path set, a1 path index, a2 output basis: the basis looking along the path's last segment.
GUEST_REGION(path_end_basis, 0x08A10A34, 0x08A10AE0, 0x08A10B58, 0x08A10B5C, 0x08A10BFC) {
    using L = path_end_basis_label;
    switch (const L at = GUEST_LABEL(path_end_basis)) {
    case L::at_08A10A34: end_basis(ctx, ctx.a0(), ctx.a1(), ctx.a2()); break;
    default: label_fatal(ctx, at);  // the stages inside: their registers are not described
    }
}

// a0 owner id: v0 = the first active path set that owner holds, or 0.
GUEST_REGION(path_set_find_by_owner, 0x08A10944, 0x08A109E8) {
    using L = path_set_find_by_owner_label;
    switch (GUEST_LABEL(path_set_find_by_owner)) {
    case L::at_08A10944: {
        const u32 who = ctx.a0();
        ctx.v0() = walk_find(ctx, [&](u32 ps) { return active(ctx, ps) && get(ps, owner) == who; });
        break;
    }
    case L::at_08A109E8: break;  // the tail: the result is in v0
    }
}

// a0 team-bit mask, a1 team, a2 key, a3 target kind, t0 link flag: v0 = the id of the first
// path set that passes, or 999.
GUEST_REGION(path_set_find_first_id, 0x08A10C38, 0x08A10D1C, 0x08A10DF8) {
    using L = path_set_find_first_id_label;
    switch (const L at = GUEST_LABEL(path_set_find_first_id)) {
    case L::at_08A10C38: {
        const Filter f{ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.r[R_T0]};
        const u32 ps = walk_find(ctx, [&](u32 p) { return passes(ctx, p, f); });
        ctx.v0() = ps != 0 ? get(ps, oroot::id) : OBJECT_ID_NONE;
        break;
    }
    default: label_fatal(ctx, at);  // inside the walk: its registers are not described
    }
}

// a0 team-bit mask, a1 team: v0 = 1 when an active path set of the team meeting the mask is
// linked to a category-3 object of another side.
GUEST_REGION(path_set_any_foreign_link, 0x08A10E50, 0x08A10F20) {
    using L = path_set_any_foreign_link_label;
    switch (GUEST_LABEL(path_set_any_foreign_link)) {
    case L::at_08A10E50: {
        const u32 mask = ctx.a0(), t = ctx.a1();
        const u32 ps = walk_find(ctx, [&](u32 p) {
            if (!active(ctx, p) || get(p, team) != t || !team_bits_meet(ctx, p, mask)) return false;
            if (get(p, linked) == OBJECT_ID_NONE) return false;
            const u32 o = linked_object(ctx, p);
            if (o == 0 || rd32(o + LINKED_HASH_WORD) != LINK_HASH) return false;
            return gcall<entry::team_to_side>(ctx, rd32(o + LINKED_TEAM_WORD)) != t;
        });
        ctx.v0() = ps != 0 ? 1u : 0u;
        break;
    }
    case L::at_08A10F20: break;  // the tail: the result is in v0
    }
}

// a0 team-bit mask, a1 team, a2 key, a3 target kind, t0 link flag: v0 = how many pass.
GUEST_REGION(path_set_count, 0x08A10FD4, 0x08A1108C, 0x08A110B8) {
    using L = path_set_count_label;
    switch (const L at = GUEST_LABEL(path_set_count)) {
    case L::at_08A10FD4: {
        const Filter f{ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.r[R_T0]};
        u32 n = 0;
        walk_find(ctx, [&](u32 p) {
            if (passes(ctx, p, f)) ++n;
            return false;
        });
        ctx.v0() = n;
        break;
    }
    default: label_fatal(ctx, at);  // inside the walk: its registers are not described
    }
}

// a0 n, a1 team-bit mask, a2 team, a3 key, t0 target kind, t1 link flag: v0 = the n-th path set
// (from 0) that passes, or 0.
GUEST_REGION(path_set_nth, 0x08A1115C, 0x08A11250, 0x08A112C4) {
    using L = path_set_nth_label;
    switch (const L at = GUEST_LABEL(path_set_nth)) {
    case L::at_08A1115C: {
        const i32 n = (i32)ctx.a0();
        const Filter f{ctx.a1(), ctx.a2(), ctx.a3(), ctx.r[R_T0], ctx.r[R_T1]};
        ctx.v0() = 0;
        if (!(n < (i32)get(u32{entry::type803c_objects_by_id}, idtab::count))) break;
        i32 seen = 0;
        ctx.v0() = walk_find(ctx, [&](u32 p) {
            if (!passes(ctx, p, f)) return false;
            return seen++ == n;
        });
        break;
    }
    default: label_fatal(ctx, at);  // inside the walk: its registers are not described
    }
}

// What a strike goes for. Three tries, the first that finds something wins: the best-scored entity
// when it scores high enough and nothing stands between the two; else the first non-soldier object
// a ray along the strike's aim meets within the item's reach, when the entity may engage it; else
// the first hostile non-soldier object whose box meets a box laid out ahead of the entity and
// whose centre the eye can see. The entity table stays held for the whole call (removals only
// mark their nodes), the object lists for the box walk, and both are given back on every way out.
#include "game/animation/controllers/entries.h"
#include "game/entities/components/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/entities/soldier/soldier_walk.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/simulation/entries.h"
#include "game/math/obb_overlap.h"
#include "game/simulation/narrowphase/sim_narrow.h"

namespace vs = controllable::vslot;

namespace {
constexpr VOff TEAM = 88_vb;             // () -> team code
constexpr VOff TAKES_STRIKES = 56_vb;    // on the id base: () -> 0 while the object sits out
constexpr VOff MODEL_POSITION = 28_vb;   // on the model base: () -> three floats
constexpr VOff MODEL_ROTATION = 32_vb;   // on the model base: () -> nine floats by rows
constexpr VOff MODEL_SHAPE = 84_vb;      // on the model base: () -> record whose +20 holds the box
constexpr u32 SHAPE_RECORD = 20;
constexpr u32 SHAPE_BOX = 100;           // six floats, low and high per axis
// The strike's aim in the entity's own frame: sideways and forward.
constexpr Field<float, 228> aim_x;
constexpr Field<float, 232> aim_z;

Vec3 column(const Mat3& m, u32 i) { return Vec3{m.m[i], m.m[3 + i], m.m[6 + i]}; }
Vec3 turn(const Mat3& m, Vec3 v) {
    return Vec3{dot3(Vec3{m.m[0], m.m[1], m.m[2]}, v), dot3(Vec3{m.m[3], m.m[4], m.m[5]}, v),
                dot3(Vec3{m.m[6], m.m[7], m.m[8]}, v)};
}
SimObb oriented_box(Vec3 half, Vec3 centre, const Mat3& axes) {
    return SimObb{half, centre, {column(axes, 0), column(axes, 1), column(axes, 2)}};
}

bool is_soldier(u32 obj) { return get(object_root_of(obj, Flavour::id_vbase), oroot::type_id) == soldier::TYPE_ID; }

// Guest scratch of one call: the ray query, its two vectors and the local box. The two oriented
// boxes stay on the host side.
struct Scratch {
    explicit Scratch(CpuContext& ctx) : frame(ctx, query::size + 2 * VEC + 32) {}
    VecFrame frame;
    u32 origin() const { return frame.at(0); }
    u32 direction() const { return origin() + VEC; }
    u32 local_box() const { return direction() + VEC; }
    u32 record() const { return local_box() + 32; }
};

class Acquire {
public:
    Acquire(CpuContext& ctx, u32 component, u32 entity)
        : ctx_(ctx), comp_(component), ent_(entity), own_id_(root_id(entity, Flavour::id_vbase)), s_(ctx) {}

    u32 run() {
        SoldierWalk held(ctx_);
        if (const u32 t = scored(held)) return t;
        pos_ = vec3_at(gcall_virtual(ctx_, ent_, vs::position));
        eye_ = Vec3{pos_.x, pos_.y + entry::strike_eye_height.get(), pos_.z};
        vec3_put(s_.origin(), eye_);
        if (const u32 t = aimed()) return t;
        return boxed();
    }

private:
    float range() { return gcall_f<entry::soldier_weapon_range>(ctx_, ent_); }

    // The highest score wins; an equal one met later does not displace it.
    u32 scored(SoldierWalk& walk) {
        u32 best = 0;
        float best_score = 0.0f;
        walk.each([&](u32 o) {
            const float v = gcall_f<entry::soldier_target_score>(ctx_, ent_, o);
            if (v > best_score) best = o, best_score = v;
        });
        if (best == 0 || !(best_score > entry::strike_score_floor.get())) return 0;
        return gcall<entry::entity_ray_between>(ctx_, ent_, best) == 1 ? best : 0u;
    }

    u32 aimed() {
        const Mat3 r = mat3_at(gcall_virtual(ctx_, ent_, vs::look_matrix));
        vec3_put(s_.direction(), column(r, 0) * get(comp_, aim_x) + column(r, 2) * get(comp_, aim_z));
        gcall<entry::query_init_b>(ctx_, s_.record(), s_.origin(), s_.direction(), own_id_, 0u, range());
        const u32 id = get(gcall<entry::raycast_objects>(ctx_, s_.record()), qresult::object_id);
        if (id == 0 || id == query::NO_OBJECT) return 0;
        const u32 hit = gcall<entry::id_table_find_vbase>(ctx_, u32{entry::object_id_table}, id, 1u);
        if (hit == 0 || is_soldier(hit)) return 0;
        return gcall<entry::soldier_is_hostile_target>(ctx_, ent_, hit) == 1 ? hit : 0u;
    }

    u32 boxed() {
        const float r = range();
        const Mat3 m = mat3_at(gcall_virtual(ctx_, ent_, vs::rotation));
        const float kh = entry::strike_box_half.get();
        const Vec3 centre = pos_ + column(m, 2) * (entry::strike_box_ahead.get() * r) -
                            Vec3{0.0f, entry::strike_score_floor.get(), 0.0f};
        const u32 lb = s_.local_box();
        box_put_zero(lb);
        vec3_put(s_.direction(), Vec3{entry::strike_box_corner_x.get(), entry::strike_box_corner_y.get(), 0.0f});
        gcall<entry::aabb_add_point>(ctx_, lb, s_.direction());
        vec3_put(s_.direction(), Vec3{entry::strike_box_far_x.get(), 0.0f, kh * r});
        gcall<entry::aabb_add_point>(ctx_, lb, s_.direction());
        const MinMaxBox b = box_at(lb);
        aim_box_ = oriented_box(Vec3{(b.hi[0] - b.lo[0]) * kh, (b.hi[1] - b.lo[1]) * kh, (b.hi[2] - b.lo[2]) * kh},
                                centre, m);
        team_ = gcall_virtual(ctx_, ent_, TEAM);
        any_team_ = entry::option_switch_a.get() != 0;

        const u32 lists = entry::object_keyed_lists;
        set(lists, klists::walks, get(lists, klists::walks) + 1);
        gcall<entry::keyed_lists_merge_pending_2>(ctx_, lists);
        const u32 marks = keyed_lists_marks_made();
        bool met_marked = false;
        KeyedIter it{lists, get(lists, klists::groups), 0};
        nested_list_iter_step(it);
        u32 found = 0;
        LoopBound bound("strike box walk", 0x400000);
        while (it.entry != 0 && found == 0) {
            bound.step();
            const u32 at = it.entry;
            nested_list_iter_step(it);
            if (get(at, kentry::deleted) != 0) {
                met_marked = true;
                continue;
            }
            const u32 s = get(at, kentry::object);
            if (s != 0 && candidate(s, r, kh)) found = s;
        }
        // The release frees what was marked. It is left out only when it has nothing to do: the
        // walk went past the last group (so no group was empty either), met no marked entry, and
        // nothing was marked while it ran.
        const bool clean = it.group == 0 && !met_marked && keyed_lists_marks_made() == marks;
        const u32 walks = get(lists, klists::walks) - 1;
        set(lists, klists::walks, walks);
        if (walks == 0 && !clean) gcall<entry::keyed_lists_purge_marked>(ctx_, lists);
        return found;
    }
    static void box_put_zero(u32 at) {
        for (u32 i = 0; i < 24; i += 4) wrf(at + i, 0.0f);
    }

    // The tests in the order that keeps the costly ones last.
    bool candidate(u32 s, float r, float kh) {
        const u32 idb = object_root_of(s, Flavour::id_vbase);
        if (gcall_virtual(ctx_, idb, TAKES_STRIKES) == 0) return false;
        if (get(idb, oroot::type_id) == soldier::TYPE_ID) return false;
        if (gcall_virtual(ctx_, s, TEAM) == team_ && !any_team_) return false;
        const u32 mb = object_root_of(s, Flavour::shared);
        const Vec3 q = vec3_at(gcall_virtual(ctx_, mb, MODEL_POSITION));
        const Vec3 gap = q - pos_;
        if (!(dot3(gap, gap) < r * r)) return false;
        const u32 x = gcall_virtual(ctx_, mb, MODEL_SHAPE);
        const u32 y = x != 0 ? rd32(x + SHAPE_RECORD) : 0u;
        if (y == 0) return false;
        const MinMaxBox b = box_at(y + SHAPE_BOX);
        const Mat3 n = mat3_at(gcall_virtual(ctx_, mb, MODEL_ROTATION));
        const Vec3 local{(b.lo[0] + b.hi[0]) * kh, (b.lo[1] + b.hi[1]) * kh, (b.lo[2] + b.hi[2]) * kh};
        const Vec3 offset = turn(n, local), w = q + offset;
        const SimObb other =
            oriented_box(Vec3{(b.hi[0] - b.lo[0]) * kh, (b.hi[1] - b.lo[1]) * kh, (b.hi[2] - b.lo[2]) * kh}, w, n);
        if (!oriented_boxes_overlap(aim_box_, other)) return false;
        // The sight line; at zero length the direction stays the box's own offset.
        float len = 0.0f;
        const Vec3 v = w - eye_;
        const Vec3 u = dot3(v, v) != 0.0f ? vec3_unit_or_zero(v, len, UnitScale::divide) : offset;
        vec3_put(s_.direction(), u);
        gcall<entry::query_init_b>(ctx_, s_.record(), s_.origin(), s_.direction(), own_id_, 0u, len);
        const u32 res = gcall<entry::raycast_world_and_objects>(ctx_, s_.record());
        if (get(res, qresult::world_hit) != 0) return false;
        return get(res, qresult::object_id) == get(idb, oroot::id) || get(res, qresult::distance) >= len;
    }

    CpuContext& ctx_;
    u32 comp_, ent_, own_id_;
    Scratch s_;
    Vec3 pos_{}, eye_{};
    SimObb aim_box_{};
    u32 team_ = 0;
    bool any_team_ = false;
};
}  // namespace

// a0 strike component, a1 the striking entity; v0 what it hits, 0: nothing. The later labels lie
// inside the tries and the table releases; nothing says what the registers hold there, so entering
// at one of them is fatal, except the return path, where the answer is already in v0.
GUEST_REGION(strike_acquire_target, 0x08A3D8FC, 0x08A3D9E8, 0x08A3DA80, 0x08A3DAA0, 0x08A3DAA8, 0x08A3DAC8, 0x08A3DD1C, 0x08A3DDA8, 0x08A3DDC8, 0x08A3DDD0, 0x08A3E1F8, 0x08A3E280, 0x08A3E35C, 0x08A3E3AC, 0x08A3E3CC, 0x08A3E3D4, 0x08A3E99C, 0x08A3E9EC, 0x08A3EA0C, 0x08A3EA14) {
    using L = strike_acquire_target_label;
    switch (const L at = GUEST_LABEL(strike_acquire_target)) {
    case L::at_08A3D8FC:
        ctx.v0() = Acquire(ctx, ctx.a0(), ctx.a1()).run();
        break;
    case L::at_08A3DAC8:
        break;
    case L::at_08A3D9E8:
    case L::at_08A3DA80:
    case L::at_08A3DAA0:
    case L::at_08A3DAA8:
    case L::at_08A3DD1C:
    case L::at_08A3DDA8:
    case L::at_08A3DDC8:
    case L::at_08A3DDD0:
    case L::at_08A3E1F8:
    case L::at_08A3E280:
    case L::at_08A3E35C:
    case L::at_08A3E3AC:
    case L::at_08A3E3CC:
    case L::at_08A3E3D4:
    case L::at_08A3E99C:
    case L::at_08A3E9EC:
    case L::at_08A3EA0C:
    case L::at_08A3EA14:
        label_fatal(ctx, at);
    }
}

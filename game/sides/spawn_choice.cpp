// Where an entity enters the game: the planner's post weights (fixed values, or the weighing pass
// in game type 0 that raises busy, long-held and member-near posts, or gives a bonus to spawn
// sites no member stands too close to or looks at), then the spawn lookup of the gameplay code,
// then the first fitting post and site.
//
// Every walk raises its table's walk counter, passes over marked nodes and disabled objects, and
// purges the marked nodes when the counter falls back to 0.
#include <cmath>
#include "game/entities/companion/entries.h"
#include "game/sides/group_planner.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/math/transform.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/sides/entries.h"
#include "game/replicated/level/entries.h"

namespace {
constexpr Flavour POST = Flavour::id_vbase;    // posts and members carry their id in a virtual base
constexpr Flavour SITE = Flavour::game;
constexpr VOff VB_TAKES_PART = 0x3C_vb;         // on the id base: () -> non-zero when it takes part
constexpr VOff BODY_POSITION = 0x14_vb;         // on the second base: () -> three floats
constexpr VOff BODY_ORIENTATION = 0x18_vb;      // on the second base: () -> nine floats
constexpr VOff SITE_VIEW_TEST = 0x84_vb;        // on a site: (direction address, f12 squared radius)
constexpr u16 TYPE_FLYER_COMPANION = 0x8004;
constexpr u32 TEAM_BIT = 2;
constexpr u32 MODE_WEIGH_A = 2, MODE_WEIGH_B = 8;
constexpr u32 WALK_LIMIT = 1u << 22;

u32 posts() { return entry::objective_table; }
u32 members() { return entry::member_table; }
u32 sites() { return entry::spot_table; }

void walk_open(u32 t) { set(t, idtab::walks, get(t, idtab::walks) + 1); }
void walk_close(CpuContext& ctx, u32 t) {
    const u32 w = get(t, idtab::walks) - 1;
    set(t, idtab::walks, w);
    if (w == 0) id_table_purge_deleted(ctx, t);
}
// Each live object of table t, until `act` answers true; true when it stopped there.
template <typename Act>
bool each(CpuContext& ctx, u32 t, Flavour f, Act&& act) {
    walk_open(t);
    bool stop = false;
    LoopBound bound("planner table walk", WALK_LIMIT);
    const u32 buckets = get(t, idtab::buckets), n = get(t, idtab::size);
    for (u32 b = 0; b < n && !stop && buckets != 0; ++b)
        for (u32 node = rd32(buckets + 4 * b); node != 0 && !stop;) {
            bound.step();
            const u32 next = get(node, idnode::next);
            const u32 obj = get(node, idnode::item);
            if (get(node, idnode::deleted) == 0 && !root_removing(obj, f)) stop = act(obj);
            node = next;
        }
    walk_close(ctx, t);
    return stop;
}

Vec3 over(Vec3 v, float k) { return Vec3{v.x / k, v.y / k, v.z / k}; }
u32 team_of(CpuContext& ctx, u32 obj) { return gcall<entry::object_team_get>(ctx, obj, 0u); }
u32 vbase(u32 obj) { return object_root_of(obj, POST); }
bool takes_part(CpuContext& ctx, u32 obj) { return gcall_virtual(ctx, vbase(obj), VB_TAKES_PART) != 0; }
Vec3 position_of(CpuContext& ctx, u32 obj) {
    return vec3_at(gcall_virtual(ctx, object_root_of(obj, Flavour::shared), BODY_POSITION));
}

bool post_qualifies(CpuContext& ctx, u32 p, u32 post) {
    return takes_part(ctx, post) && get(post, planner_post::team) == get(p, group_planner::team);
}
// The weighing pass also asks for the team bit of the post.
bool weighed_post(CpuContext& ctx, u32 p, u32 post) {
    return post_qualifies(ctx, p, post) && (team_of(ctx, vbase(post)) & TEAM_BIT) != 0;
}
bool taking_member(CpuContext& ctx, u32 m) {
    return gcall<entry::id_in_high_range>(ctx, m) != 0 && takes_part(ctx, m) && (team_of(ctx, vbase(m)) & TEAM_BIT) != 0;
}

void set_weights(CpuContext& ctx, u32 p, float w) {
    each(ctx, posts(), POST, [&](u32 post) {
        if (post_qualifies(ctx, p, post)) set(post, planner_post::weight, w);
        return false;
    });
}

void reset_weights(CpuContext& ctx, u32 p) {
    walk_open(posts());
    set_weights(ctx, p, entry::planner_reset_weight.get());
    gcall<entry::sector_points_clear_scores>(ctx);
    walk_close(ctx, posts());
}

// Steps B and C: post bonuses; s stays 1 only when no post earned its weight.
bool post_bonuses(CpuContext& ctx, u32 p, bool s) {
    each(ctx, posts(), POST, [&](u32 post) {
        if (!weighed_post(ctx, p, post)) return false;
        const float w = get(post, planner_post::weight);
        if (get(post, planner_post::activity) > 0.0f && !s) {
            set(post, planner_post::weight, w + entry::planner_active_bonus.get());
        } else if (get(post, planner_post::progress) < get(post, planner_post::limit)) {
            const float held = entry::sync_time.get() - get(post, planner_post::stamp);
            const float h = gcall_f<entry::variant_tunable_f>(ctx);
            if (held >= h) {
                set(post, planner_post::weight, w + entry::planner_timed_bonus.get());
                s = false;
            } else {
                set(post, planner_post::weight, 0.0f);
            }
        }
        return false;
    });
    if (s) return true;
    const bool weighted = each(ctx, posts(), POST, [&](u32 post) {
        return weighed_post(ctx, p, post) && get(post, planner_post::weight) > 0.0f;
    });
    return !weighted;
}

// Step D: each taking member adds the member bonus to its nearest post.
void member_bonuses(CpuContext& ctx, u32 p) {
    each(ctx, members(), POST, [&](u32 m) {
        if (!taking_member(ctx, m)) return false;
        const Vec3 at = position_of(ctx, m);
        float best = entry::planner_search_start.get();
        u32 best_id = OBJECT_ID_NONE;
        each(ctx, posts(), POST, [&](u32 post) {
            if (!weighed_post(ctx, p, post)) return false;
            const Vec3 d = position_of(ctx, post) - at;
            const float d2 = dot3(d, d);
            if (d2 < best) {
                best = d2;
                best_id = root_id(post, POST);
            }
            return false;
        });
        if (best_id != OBJECT_ID_NONE)
            if (const u32 post = id_table_find(posts(), best_id, true, POST))
                set(post, planner_post::weight, get(post, planner_post::weight) + entry::planner_member_bonus.get());
        return false;
    });
}

// Step E.3: no member too close to the site; the watched member also not too far, and only
// members near enough that look at it count against it, unless the site's view test clears the
// watched member's look (which also earns the view bonus).
bool site_clear(CpuContext& ctx, u32 x, const Vec3 at, bool& view) {
    bool ok = true;
    view = false;
    const float near = entry::planner_near_radius.get(), least = entry::planner_min_radius.get();
    GuestFrame frame(ctx, 16);
    const u32 dir = frame.base();
    each(ctx, members(), POST, [&](u32 m) {
        if (!ok || !taking_member(ctx, m)) return false;
        const u32 rot = gcall_virtual(ctx, object_root_of(m, Flavour::shared), BODY_ORIENTATION);
        const Mat3 r = mat3_at(rot);
        Vec3 f{r.m[2], r.m[5], r.m[8]};
        if (const float f2 = dot3(f, f); f2 != 0.0f) f = over(f, std::sqrt(f2));
        Vec3 d = at - position_of(ctx, m);
        const float d2 = dot3(d, d);
        float dist = 0.0f;
        if (d2 != 0.0f) {
            dist = std::sqrt(d2);
            d = over(d, dist);
        }
        const bool watched = root_id(m, POST) == entry::reset_object_id.get();
        if (watched ? (dist >= near || dist <= least) : dist <= least) ok = false;
        if (ok && (watched || dist < near)) {
            if (!(dot3(f, d) < entry::planner_view_cosine.get())) {
                ok = false;
                if (watched) {
                    vec3_put(dir, f);
                    if (gcall_virtual(ctx, x, SITE_VIEW_TEST, dir, near * near) != 0) {
                        ok = true;
                        view = true;
                    }
                }
            }
        }
        return false;
    });
    return ok;
}

// Step E: the site bonuses.
void site_bonuses(CpuContext& ctx, u32 p) {
    each(ctx, sites(), SITE, [&](u32 x) {
        if ((get(x, planner_site::flags) & 1u) != 0 || (team_of(ctx, x) & TEAM_BIT) == 0) return false;
        const Vec3 at = vec3_at(x + planner_site::position);
        const float w = get(x, planner_site::weight);
        if (const u32 post = id_table_find(posts(), get(x, planner_site::post_id), true, POST)) {
            if (get(post, planner_post::team) == get(p, group_planner::team)) {
                if (!(w < entry::planner_site_own_max.get())) return false;
            } else if (!(w > entry::planner_site_foreign_min.get() && get(post, planner_post::team) == planner_post::NO_TEAM)) {
                return false;
            }
        }
        bool view = false;
        if (!site_clear(ctx, x, at, view)) return false;
        if (gcall<entry::graph_node_links_all_closed>(ctx, (u32)get(x, planner_site::graph_node)) != 0) return false;
        float bonus = get(x, planner_site::bonus) + entry::planner_site_bonus_a.get() + entry::planner_site_bonus_b.get();
        if (view) bonus = bonus + entry::planner_site_bonus_view.get();
        set(x, planner_site::bonus, bonus);
        return false;
    });
}

void weigh(CpuContext& ctx, u32 p, bool force) {
    bool s = true;
    if (!force) {
        const float r = u32_to_f32(game_rng_draw(entry::rng_second)) * entry::planner_chance_scale.get();
        s = r > entry::planner_chance.get();
    }
    walk_open(posts());
    walk_open(members());
    walk_open(sites());
    s = post_bonuses(ctx, p, s);
    if (!s) member_bonuses(ctx, p);
    else site_bonuses(ctx, p);
    walk_close(ctx, sites());
    walk_close(ctx, members());
    walk_close(ctx, posts());
}

u32 pick(CpuContext& ctx, u32 p, u32 e, bool force, u32 flag, u32 t0, u32 t1) {
    if (e == 0) return OBJECT_ID_NONE;
    const u32 team = team_of(ctx, vbase(e));
    if ((get(vbase(e), oroot::flags) & oroot::TYPE_MASK) != TYPE_FLYER_COMPANION) {
        reset_weights(ctx, p);
        if (entry::game_type.get() != 0) {
            gcall<entry::posts_set_weight_all>(ctx, 0u, entry::planner_fixed_weight.get());
        } else if ((gcall<entry::mode_flags_get>(ctx) & MODE_WEIGH_A) != 0 || (gcall<entry::mode_flags_get>(ctx) & MODE_WEIGH_B) != 0) {
            weigh(ctx, p, force);
        }
    }
    GuestFrame frame(ctx, 8);
    const u32 result = frame.base();
    wr32(result, OBJECT_ID_NONE);
    if (gcall<entry::spawn_target_select>(ctx, e, force ? 1u : 0u, flag, t0, t1, result) != 0) return rd32(result);
    u32 found = OBJECT_ID_NONE;
    if (each(ctx, posts(), POST, [&](u32 post) {
            if (!post_qualifies(ctx, p, post) || (team & team_of(ctx, vbase(post))) == 0) return false;
            found = root_id(post, POST);
            return true;
        }))
        return found;
    if (each(ctx, sites(), SITE, [&](u32 x) {
            if (team_of(ctx, x) != team) return false;
            found = get(x, planner_site::id);
            return true;
        }))
        return found;
    return OBJECT_ID_NONE;
}
}  // namespace

// a0 planner, a1 post: v0 1 when the post takes part and belongs to the planner's team.
GUEST_FUNCTION(planner_post_qualifies, 0x08A13D0C) { ctx.v0() = post_qualifies(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u; }

// a0 planner: the reset weight on the team's posts, then no site keeps a bonus.
GUEST_REGION(planner_reset_post_weights, 0x08A129D0, 0x08A12B30, 0x08A12B50, 0x08A12B58) {
    using L = planner_reset_post_weights_label;
    switch (const L at = GUEST_LABEL(planner_reset_post_weights)) {
    case L::at_08A129D0: reset_weights(ctx, ctx.a0()); break;
    case L::at_08A12B30:  // the walk's tails: their registers are not described
    case L::at_08A12B50:
    case L::at_08A12B58:
        label_fatal(ctx, at);
    }
}

// a0 planner: the fixed weight on the team's posts.
GUEST_REGION(planner_set_post_weights, 0x08A13950, 0x08A139F4) {
    using L = planner_set_post_weights_label;
    switch (const L at = GUEST_LABEL(planner_set_post_weights)) {
    case L::at_08A13950: set_weights(ctx, ctx.a0(), entry::planner_set_weight.get()); break;
    case L::at_08A139F4: label_fatal(ctx, at);  // the walk's tail: its registers are not described
    }
}

// f12 weight on every live post of every team (a0 is not read).
GUEST_REGION(posts_set_weight_all, 0x08A12BC0, 0x08A12C48) {
    using L = posts_set_weight_all_label;
    switch (const L at = GUEST_LABEL(posts_set_weight_all)) {
    case L::at_08A12BC0: {
        const float w = ctx.getf(12);
        each(ctx, posts(), POST, [w](u32 post) {
            set(post, planner_post::weight, w);
            return false;
        });
        break;
    }
    case L::at_08A12C48: label_fatal(ctx, at);  // the walk's tail: its registers are not described
    }
}

// a0 planner, a1 force byte: the weighing pass.
GUEST_REGION(planner_weigh_posts, 0x08A12C64, 0x08A12D70, 0x08A12D9C, 0x08A12E4C, 0x08A12EE8, 0x08A12F38, 0x08A12F58, 0x08A12F60, 0x08A12FD0, 0x08A12FF0, 0x08A12FF8, 0x08A1302C, 0x08A130E4, 0x08A13180, 0x08A131D8, 0x08A131DC, 0x08A13598, 0x08A1363C, 0x08A136A4, 0x08A13700, 0x08A13838, 0x08A13900) {
    using L = planner_weigh_posts_label;
    switch (const L at = GUEST_LABEL(planner_weigh_posts)) {
    case L::at_08A12C64: weigh(ctx, ctx.a0(), (ctx.a1() & 0xFFu) != 0); break;
    case L::at_08A12D70:  // the heads of the walks, the inline purges and the shared tails: which
    case L::at_08A12D9C:  // registers carry the planner and the walks' iterators is not described
    case L::at_08A12E4C:
    case L::at_08A12EE8:
    case L::at_08A12F38:
    case L::at_08A12F58:
    case L::at_08A12F60:
    case L::at_08A12FD0:
    case L::at_08A12FF0:
    case L::at_08A12FF8:
    case L::at_08A1302C:
    case L::at_08A130E4:
    case L::at_08A13180:
    case L::at_08A131D8:
    case L::at_08A131DC:
    case L::at_08A13598:
    case L::at_08A1363C:
    case L::at_08A136A4:
    case L::at_08A13700:
    case L::at_08A13838:
    case L::at_08A13900:
        label_fatal(ctx, at);
    }
}

// a0 planner, a1 entity, a2 force byte, a3 flag byte, t0 and t1 passed to the spawn lookup:
// v0 = the id of the place where the entity enters, 999 for none.
GUEST_REGION(planner_pick_spawn_target, 0x08A13A18, 0x08A13AE0, 0x08A13B08, 0x08A13BB8) {
    using L = planner_pick_spawn_target_label;
    switch (const L at = GUEST_LABEL(planner_pick_spawn_target)) {
    case L::at_08A13A18:
        ctx.v0() = pick(ctx, ctx.a0(), ctx.a1(), (ctx.a2() & 0xFFu) != 0, ctx.a3() & 0xFFu, ctx.t0(), ctx.t1());
        break;
    case L::at_08A13AE0:  // the fallbacks' walks: their registers are not described
    case L::at_08A13B08:
    case L::at_08A13BB8:
        label_fatal(ctx, at);
    }
}

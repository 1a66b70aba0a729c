// What the roaming behaviour nodes (kinds 1004 and 1006) share: their move orders and the
// destinations they pick by the session's game type.
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/logic/behaviour/roam_nodes.h"
#include "game/logic/core/entries.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/navigation/graph_query.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/math/node_graph.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"

namespace {
// Each call advances the main generator, which the random animation steps also draw from, so
// adding or dropping a draw here changes the results that follow there too.
u32 draw() { return game_rng_draw(entry::rng_main); }

// The local route query, released on every way out.
class LocalQuery {
public:
    explicit LocalQuery(CpuContext& ctx) : ctx_(ctx), frame_(ctx, graph_query::size) {
        gcall<entry::graph_query_init>(ctx_, frame_.base());
    }
    // The body runs before `frame_` is destroyed, so the query's memory still exists while it is
    // being released.
    ~LocalQuery() { gcall<entry::graph_query_release>(ctx_, frame_.base()); }
    // A copy would release the same query a second time.
    LocalQuery(const LocalQuery&) = delete;
    LocalQuery& operator=(const LocalQuery&) = delete;
    u32 base() const { return frame_.base(); }

private:
    CpuContext& ctx_;
    GuestFrame frame_;
};

// No marker of another side lies within the clearance of `point`.
bool clear_of_other_sides(CpuContext& ctx, u32 side, u32 point, float clearance) {
    IdTableWalk walk(ctx, entry::home_marker_table, entry::id_table_iter_next_t);
    // A marker exactly at the clearance still rejects the point, and so does a distance that is
    // NaN, because the comparison is negated.
    while (const u32 marker = walk.next())
        if (get(marker, roamer::side) != side && !(dist2(member_position(ctx, marker), point) > clearance)) return false;
    return true;
}
}  // namespace

u32 roam_find_target(CpuContext& ctx, u32 id) {
    return gcall<entry::id_table_find_p>(ctx, u32{entry::entity_id_table}, id, 1u);
}

u32 roam_move_child(CpuContext& ctx, u32 node) {
    return gcall<entry::node_find_child>(ctx, node, node, (u32)move_order::MOVE_NODE_KIND, 0u);
}

// The order call takes the point by guest address, so it is first written into a 12-byte frame
// that lasts only until this function returns.
u32 roam_order_to(CpuContext& ctx, u32 node, Vec3 point, u8 mode_b, float param) {
    GuestFrame frame(ctx, 12);
    vec3_put(frame.base(), point);
    return gcall<entry::kind_b_base_send_order>(ctx, node, frame.base(), 0u, (u32)mode_b, OBJECT_ID_NONE, 1u, 0.0f, param);
}

void roam_end_order(CpuContext& ctx, u32 node) {
    const u32 child = roam_move_child(ctx, node);
    // With no move order running there is nothing to end, so a repeated call does no harm.
    if (child == 0) return;
    gcall<entry::node_detach_child>(ctx, node, child);
    gcall<entry::node_propagate_state>(ctx, child);
    // The release comes last because the two calls before it still use the child.
    receiver_release_node(ctx, get(node, kind_b::controller), child);
}

// Callers treat the result as a bit mask: two objects match when their values share a bit.
u32 roam_team_of(CpuContext& ctx, u32 obj) { return gcall<entry::object_team_get>(ctx, obj_second_base(obj), 0u); }

// The level's graph may have no nodes at all: then nothing is drawn from it.
u32 roam_pick_graph_node(CpuContext& ctx, u32 owner, u32 position, u32 draws, float clearance) {
    const u32 side = gcall<entry::team_to_side>(ctx, get(owner, roamer::team));
    const u32 zone_id = get(owner, roamer::zone_id);
    // A zone of 0, whether none is named or the lookup gives 0, switches the test below to the
    // clearance from other sides' markers.
    const u32 zone = zone_id != OBJECT_ID_NONE ? id_table_find(entry::area_table_a, zone_id, true, Flavour::game) : 0u;
    LocalQuery query(ctx);
    const u32 graph = entry::node_graph_singleton;
    u32 queries = 0;
    for (u32 tries = 0;;) {
        const u32 count = get(graph, node_graph::node_count);
        const u32 index = guest_remu(draw(), count);  // count 0 keeps the draw, which fails below
        if (index >= count || get(graph, node_graph::nodes) == 0) return 0;
        vec3_copy(position, graph_node_at(graph, index));
        const bool accepted = zone != 0 ? gcall_virtual(ctx, zone, roamer::ZONE_CONTAINS, position) != 0
                                        : clear_of_other_sides(ctx, side, position, clearance);
        if (accepted) {
            ++queries;
            const u32 got = gcall<entry::graph_query_update>(ctx, query.base(), member_position(ctx, owner), position, 0u,
                                                             owner, OBJECT_ID_NONE);
            if (got != 0) return got;
        }
        // Two limits apply: accepted points use up route queries, while every point uses up a
        // draw. The draw limit is tested after the try, so even `draws` 0 makes one.
        if (queries >= kind1004::CHASE_QUERIES) return 0;
        if (++tries >= draws) return 0;
    }
}

u32 roam_pick_member(CpuContext& ctx, u32 owner, u32 position, bool strict) {
    const u32 n = gcall<entry::session_count_limit_get>(ctx);
    // With n = 8 the pick is 0 to 4. It is signed so that counting down from 0 gives -1 and not a
    // huge number.
    i32 pick = (i32)guest_remu(draw(), n / 2 + 1);
    u32 zone = 0;
    if (const u32 zone_id = get(owner, roamer::zone_id); strict && zone_id != OBJECT_ID_NONE)
        zone = gcall<entry::id_table_find_anon1>(ctx, u32{entry::area_table_a}, zone_id, 1u);
    const u32 team = roam_team_of(ctx, owner);
    u32 chosen = 0;
    {
        IdTableWalk walk(ctx, entry::member_table, entry::id_table_iter_next_j);
        while (const u32 m = walk.next()) {
            if (!obj_active(ctx, m) || (roam_team_of(ctx, m) & team) == 0) continue;
            if (strict && (get(m, roamer::flags) & roamer::NOT_A_DESTINATION) != 0) continue;
            // This also passes over the owner itself if the table holds it.
            if (get(m, roamer::team) == get(owner, roamer::team) || get(m, roamer::member_word) == OBJECT_ID_NONE) continue;
            if (zone != 0 && gcall_virtual(ctx, zone, roamer::ZONE_CONTAINS, member_position(ctx, m)) == 0) continue;
            // Kept at each match, so when fewer members qualify than the pick asks for, the last
            // match is taken. Picks 0 and 1 both stop at the first match, pick 4 at the fourth.
            chosen = m;
            if (--pick <= 0) break;
        }
    }
    // Nobody qualified: `position` is left untouched.
    if (chosen == 0) return 0;
    vec3_copy(position, member_position(ctx, chosen));
    return 1;
}

// First among the objectives of the owner's team that are not its own home, else among the
// active ones of its team. The second pass walks the same tests; an objective that changed its
// answer meanwhile can leave the pass short, and then none is taken.
u32 roam_pick_objective(CpuContext& ctx, u32 node, u32 owner, u32 position) {
    // The previous destination is skipped in both passes, so it is not chosen twice running. If it
    // is the only candidate, the result is 0 and the stored id stays.
    const u32 team = roam_team_of(ctx, owner), last = get(node, roam_node::destination_id);
    // An objective of the owner's own team still counts while its home team differs. Unlike the
    // second test, this one does not ask whether the objective is active.
    auto counted_a = [&](u32 o) {
        if ((roam_team_of(ctx, o) & team) == 0) return false;
        return !(get(o, roamer::team) == get(owner, roamer::team) && get(o, roamer::home_team) == get(o, roamer::team));
    };
    auto counted_b = [&](u32 o) { return obj_active(ctx, o) && (roam_team_of(ctx, o) & team) != 0; };
    u32 a = 0, b = 0;
    {
        IdTableWalk walk(ctx, entry::objective_table, entry::id_table_iter_next_q);
        while (const u32 o = walk.next()) {
            if (obj_id(o) == last) continue;
            if (counted_a(o)) ++a;
            if (counted_b(o)) ++b;
        }
    }
    // `k` counts from 0 and drops only on a match. It must see the same exclusions as the counting
    // pass, or the index would point at another objective.
    auto nth = [&](auto&& counted, u32 k) {
        IdTableWalk walk(ctx, entry::objective_table, entry::id_table_iter_next_q);
        while (const u32 o = walk.next()) {
            if (obj_id(o) == last || !counted(o)) continue;
            if (k-- == 0) return o;
        }
        // Typed to agree with the u32 deduced from `return o`; a plain 0 would not compile.
        return u32{0};
    };
    u32 chosen = 0;
    // The count is tested first, so the remainder never divides by 0 and no draw is spent without
    // a candidate. With a = 3 and a draw of 11, k is 2 and the third match is taken.
    if (a > 0) chosen = nth(counted_a, guest_remu(draw(), a));
    else if (b > 0) chosen = nth(counted_b, guest_remu(draw(), b));
    else return 0;
    if (chosen == 0) return 0;
    // Position and remembered id change only here, once a choice is certain.
    vec3_copy(position, member_position(ctx, chosen));
    set(node, roam_node::destination_id, obj_id(chosen));
    return 1;
}

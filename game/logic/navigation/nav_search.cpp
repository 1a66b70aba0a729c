// Graph-node searches of the kind-C nodes: the nearest node a movement mode may use (plain, or
// pulled toward a direction) and a node about a given distance from a start node, searched on
// shrinking rings. Each search sets the shared goal and mode just before it runs and clears them
// right after, so nothing of it outlives the call.
#include <cmath>
#include "game/engine/engine.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/logic/core/logic_node.h"
#include "game/logic/navigation/behaviour_nodes.h"
#include "game/logic/navigation/graph_query.h"
#include "game/logic/pool/entries.h"
#include "game/logic/pool/graph_search.h"
#include "game/logic/pool/node_pool.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/math/node_graph.h"
#include "game/objects/objects.h"
#include "game/session/messages/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 ANY_CLASS = 0xFFFCu;
constexpr u32 NEAREST_LIMIT = 8, TOWARD_LIMIT = 9;
constexpr u32 RING_ATTEMPTS = 5;
constexpr u32 DIRECTION_AFTER = 3;  // tested nodes before the direction may accept one

u32 graph() { return entry::node_graph_singleton; }

// The node record for `index`, or 0 when the graph has no such node.
u32 node_record(u32 index) {
    const u32 g = graph();
    if (index >= get(g, node_graph::node_count) || get(g, node_graph::nodes) == 0) return 0;
    return graph_node_at(g, index);
}

// The node under the point when the mode may use it; else NO_NODE with `start` set to the node
// to search from (NO_NODE when there is none).
u32 usable_node_at(CpuContext& ctx, u32 point, u32 mode, u32& start) {
    start = NO_NODE;
    const u32 n = gcall<entry::spatial_find_node>(ctx, graph(), point, ANY_CLASS, 0u, 1u, 1u) & 0xFFFFu;
    const u32 rec = node_record(n);
    if (rec == 0) return NO_NODE;
    if (graph_mode_allows(get(rec, graph_node::flags), mode)) return n;
    start = n;
    return NO_NODE;
}

u32 search_usable(CpuContext& ctx, u32 start, u32 mode, u32 limit) {
    const u32 r = nav_graph_search(ctx, start, mode, limit, guest_entry_address(entry::graph_heuristic_to_target),
                         guest_entry_address(entry::graph_goal_flags_allowed));
    gcall<entry::graph_target_clear>(ctx);
    return r;
}

u32 nearest(CpuContext& ctx, u32 point, u32 mode) {
    u32 start;
    const u32 n = usable_node_at(ctx, point, mode, start);
    if (start == NO_NODE) return n;
    gcall<entry::graph_target_set>(ctx, start);
    return search_usable(ctx, start, mode, NEAREST_LIMIT);
}

u32 nearest_toward(CpuContext& ctx, u32 point, u32 direction, u32 mode) {
    u32 start;
    const u32 n = usable_node_at(ctx, point, mode, start);
    if (start == NO_NODE) return n;
    const Vec3 u = vec3_unit_or_zero(vec3_at(direction));
    gcall<entry::graph_target_set>(ctx, start);
    // The goal is pulled ahead of the node, so the search prefers nodes on that side.
    vec3_put(entry::graph_goal_position, vec3_at(node_record(start)) + u * entry::nav_toward_pull.get());
    return search_usable(ctx, start, mode, TOWARD_LIMIT);
}

u32 ring() { return entry::nav_ring_goal; }

float ring_distance_sq(u32 rec) {
    const Vec3 d = vec3_at(rec) - vec3_at(ring() + nav_ring_goal::centre);
    return dot3(d, d);
}

bool at_ring(float dsq) {
    const float r = get(ring(), nav_ring_goal::radius);
    return dsq >= r * r;
}

// What the reference-object search reads of the records it walks and of the objects they name.
namespace reference_record {
constexpr Field<u32, 64> owner_id;   // the entity the record belongs to
constexpr Field<u32, 88> object_id;  // the object it names, 999 = none
constexpr Field<u32, 104> kind;
constexpr u32 KIND_NAMED = 1014;
}  // namespace reference_record
constexpr Field<u32, 176> REFERENCE_FLAGS;  // of the named object
constexpr u32 REFERENCE_FLAG = 0x20u, SIDE_BIT = 2u;
constexpr Field<u32, 4> OBJECT_WORD4;  // compared between the owner and the named object
constexpr u32 REFERENCE_WALK_LIMIT = 1u << 16;

// The nearest object that the owner's named-object records point at, within the distance bound;
// the goal's direction and minimum distance are set toward it. The walk holds the table's
// counter, so the records it passes stay put; it gives the counter back whatever it found.
bool reference_object(CpuContext& ctx, u32 node) {
    const u32 brain = get(node, logic_node::receiver);
    const u32 owner = brain != 0 ? get(brain, node_agent::entity) : 0u;
    if (owner == 0 || entry::session_game_type.get() != 0) return false;
    const u32 side = gcall<entry::object_team_get>(ctx, object_root_of(owner, Flavour::id_vbase), 0u);
    if ((side & SIDE_BIT) == 0) return false;
    const u32 table = entry::type800b_objects_by_id;
    const u32 owner_word = get(owner, OBJECT_WORD4);
    const Vec3 centre = vec3_at(ring() + nav_ring_goal::centre);
    float best_sq = entry::nav_reference_max_sq.get();
    u32 best = 0;
    Vec3 best_offset{};
    set(table, idtab::walks, get(table, idtab::walks) + 1);
    IdIter it{table, 0, 0};
    LoopBound bound("reference object records", REFERENCE_WALK_LIMIT);
    for (id_table_iter_step(it, true, Flavour::game); it.node != 0; id_table_iter_step(it, true, Flavour::game)) {
        bound.step();
        const u32 q = get(it.node, idnode::item);
        if (get(q, reference_record::owner_id) != owner_word) continue;
        if ((gcall<entry::object_team_get>(ctx, q, 0u) & side) == 0) continue;
        if (get(q, reference_record::kind) != reference_record::KIND_NAMED) continue;
        const u32 id = get(q, reference_record::object_id);
        if (id == OBJECT_ID_NONE) continue;
        const u32 v = id_table_find(entry::objective_table, id, true, Flavour::id_vbase);
        if (v == 0 || (get(v, REFERENCE_FLAGS) & REFERENCE_FLAG) == 0 || get(v, OBJECT_WORD4) == owner_word) continue;
        // One object named by two records counts once.
        if (best != 0 && root_id(v, Flavour::id_vbase) == root_id(best, Flavour::id_vbase)) continue;
        const Vec3 d = vec3_at(gcall_virtual(ctx, object_root_of(v, Flavour::shared), nav_entity::POSITION)) - centre;
        const float dsq = dot3(d, d);
        if (dsq < best_sq) {
            best = v;
            best_sq = dsq;
            best_offset = d;
        }
    }
    const u32 walks = get(table, idtab::walks) - 1;
    set(table, idtab::walks, walks);
    if (walks == 0) id_table_purge_deleted(ctx, table);
    if (best == 0) return false;
    const float sq = dot3(best_offset, best_offset);
    vec3_put(ring() + nav_ring_goal::direction, vec3_unit_or_zero(best_offset));
    set(ring(), nav_ring_goal::min_distance_sq, sq != 0.0f ? entry::nav_reference_min_factor.get() * sq : 0.0f);
    return true;
}

u32 at_range(CpuContext& ctx, u32 node, u32 start, u32 out) {
    const u32 start_rec = node_record(start);
    if (start_rec == 0) return 0;
    const u32 mode = get(get(node, logic_node::receiver), node_agent::mode);
    vec3_put(ring() + nav_ring_goal::centre, vec3_at(start_rec));
    const bool directed = gcall<entry::nav_reference_object_find>(ctx, node) != 0;
    const u32 goal = guest_entry_address(directed ? entry::nav_direction_goal_test : entry::nav_ring_goal_test);
    const float r0 = entry::nav_ring_radius_start.get(), step = entry::nav_ring_radius_step.get();
    i32 found = 0;
    u32 last = NO_NODE;
    for (u32 k = 0; k < RING_ATTEMPTS && found == 0; ++k) {
        set(ring(), nav_ring_goal::radius, r0 - u32_to_f32(k) * step);
        last = nav_graph_search(ctx, start, mode, graph_query::ROUTE_LIMIT, guest_entry_address(entry::nav_ring_heuristic), goal,
                      &found);
    }
    if (found <= 0) return 0;
    const u32 rec = node_record(last);
    if (rec == 0) return 0;
    vec3_put(out, vec3_at(rec));
    return 1;
}
}  // namespace

u32 nav_graph_search(CpuContext& ctx, u32 start, u32 mode, u32 limit, u32 estimate, u32 goal, i32* found) {
    GuestFrame frame(ctx, 4);
    const u32 count = frame.at(0);
    wr32(count, 0);
    entry::graph_search_mode.set(mode);
    gcall<entry::graph_find_path>(ctx, u32{entry::node_graph_singleton}, entry::graph_workspace, count, limit, start, mode, 0u, estimate,
                                  guest_entry_address(entry::graph_link_cost_thunk), goal,
                                  guest_entry_address(entry::graph_link_blocked_thunk));
    entry::graph_search_mode.set(0u);
    const i32 n = (i32)rd32(count);
    if (found) *found = n;
    return n > 0 ? rd16(entry::graph_workspace + 2 * (u32)(n - 1)) : NO_NODE;
}

// a0 position, a1 mode; v0 = the nearest node the mode may use, or 0xffff.
GUEST_FUNCTION_DIRECT(nav_nearest_usable_node) { ctx.v0() = nearest(ctx, ctx.a0(), ctx.a1()); }

// a0 position, a1 direction, a2 mode; v0 = as nav_nearest_usable_node, searching toward the
// direction when the node under the position may not be used.
GUEST_FUNCTION_DIRECT(nav_nearest_usable_node_toward) { ctx.v0() = nearest_toward(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }

// a0 node, a1 start node index, a2 output position; v0 = 1 when a node about the ring distance
// from the start was found and its position written.
GUEST_ENTRY_RULE(nav_find_node_at_range, calls nav_reference_object_find graph_find_path)
GUEST_FUNCTION_ENTRY_UNKNOWN(nav_find_node_at_range) { ctx.v0() = at_range(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }

// a0 node index; f0 = how far the node lies from the ring around the centre.
GUEST_REGION(nav_ring_heuristic, 0x089ABC84, 0x089ABD30) {
    const auto at = GUEST_LABEL(nav_ring_heuristic);
    // The join point that this estimate and the ring test share: what it expects in the
    // registers is not known.
    if (at != nav_ring_heuristic_label::at_089ABC84) label_fatal(ctx, at);
    const u32 rec = node_record(ctx.a0());
    if (rec == 0) {
        ctx.setf(0, entry::nav_ring_invalid_distance.get());
        return;
    }
    ctx.setf(0, std::fabs(std::sqrt(ring_distance_sq(rec)) - get(ring(), nav_ring_goal::radius)));
}

// a0 node index; v0 = 1 for a node on or beyond the ring.
GUEST_FUNCTION(nav_ring_goal_test, 0x089ABD44) {
    const u32 rec = node_record(ctx.a0());
    ctx.v0() = rec != 0 && at_ring(ring_distance_sq(rec)) ? 1u : 0u;
}

// a0 node index; v0 = 1 for a node on or beyond the ring, or, once more than three nodes were
// tested, one beyond the minimum distance that lies in the reference direction. A node the graph
// does not have is refused without being counted.
GUEST_FUNCTION(nav_direction_goal_test, 0x089ABE04) {
    const u32 rec = node_record(ctx.a0());
    ctx.v0() = 0;
    if (rec == 0) return;
    const u32 g = ring();
    const u32 tests = get(g, nav_ring_goal::tests) + 1;
    set(g, nav_ring_goal::tests, tests);
    const float dsq = ring_distance_sq(rec);
    if (at_ring(dsq)) {
        ctx.v0() = 1;
        return;
    }
    if (tests <= DIRECTION_AFTER || dsq < get(g, nav_ring_goal::min_distance_sq)) return;
    set(g, nav_ring_goal::tests, 0u);
    const Vec3 u = vec3_unit_or_zero(vec3_at(rec) - vec3_at(g + nav_ring_goal::centre));
    ctx.v0() = dot3(u, vec3_at(g + nav_ring_goal::direction)) > entry::nav_direction_cosine.get() ? 1u : 0u;
}

// a0 node; v0 = 1 when a reference object was found and the goal's direction and minimum
// distance now point the search at it.
GUEST_REGION(nav_reference_object_find, 0x089ABFC8, 0x089AC018, 0x089AC3B8) {
    const auto at = GUEST_LABEL(nav_reference_object_find);
    // Inside the walk: the iterator and the best candidate live in registers nothing describes.
    if (at != nav_reference_object_find_label::at_089ABFC8) label_fatal(ctx, at);
    ctx.v0() = reference_object(ctx, ctx.a0()) ? 1u : 0u;
}

// The ring centre and the reference direction start at the default point; the file's colours.
GUEST_STATIC_INIT(nav_search_statics) {
    if (!construct) return;
    vec3_put(ring() + nav_ring_goal::centre, vec3_at(entry::vec3_zero));
    vec3_put(ring() + nav_ring_goal::direction, vec3_at(entry::vec3_zero));
    store_scaled_colours(entry::nav_colours, entry::nav_colour_scale);
}

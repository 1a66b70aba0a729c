// Route search over the object graph: the objects of table A and of the waypoint table are the
// vertices, their link lists the edges. A best-first search (cost so far plus straight-line
// distance to the goal) finds the next hop towards a destination. One record per vertex is
// made by the first search and reused by every later one; the open set is a flag in the
// record array and the next record to expand is the open one of lowest total, the first of
// equal totals winning. The image finds it by scanning the whole array (route_pick_open does);
// a search keeps a queue of candidates beside the records and picks the same record from it.
//
// The records and the tables can disagree: objects made after the build have no record, and a
// removed object's record keeps its id. So every record is used only when the object's index
// is in range and the record carries the object's id; ids that name no object are skipped (a
// missing destination fails the search). Entry costs below 0 count as 0, so a cycle with a
// negative cost cannot reopen records for ever.
#include <cmath>
#include "game/engine/engine.h"
#include "game/logic/core/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/core/sensors.h"
#include "game/logic/pool/entries.h"
#include "game/logic/pool/node_pool.h"
#include "game/logic/waypoint/waypoint_agent.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/objects/objects.h"
#include "game/toolkit/best_queue.h"

namespace route_record {
constexpr Field<float, 0> cost;
constexpr Field<float, 4> estimate;
constexpr Field<float, 8> total;
constexpr Field<u32, 12> index;
constexpr Field<u8, 16> open;
constexpr Field<u8, 17> closed;
constexpr Field<u32, 20> parent;  // the record this one was reached from, 0 for the start
constexpr Field<i32, 24> id;
constexpr u32 size = 28;
static_assert(fields_fit(size, cost, estimate, total, index, open, closed, parent, id));
}  // namespace route_record

// Fields of the graph's objects.
namespace route_object {
constexpr Field<u32, 60> link_bits;  // bits 4..11: number of links
constexpr Field<u32, 76> links;      // array of link ids
constexpr Field<u32, 84> cost_count; // type 60: number of floats in the cost array
constexpr Field<u32, 96> costs;      // type 60: float array
constexpr Field<i32, 112> extra_link;  // type 60: one further linked object
constexpr Field<u32, 8> record_index;  // in the object's body (its virtual base at -12)
constexpr u32 position = 64;
constexpr u32 RESERVABLE_TYPE = 55;
constexpr u32 COSTED_TYPE = 60;
}  // namespace route_object

namespace {
namespace rr = route_record;
namespace ro = route_object;

u16 type_of(u32 obj) { return get(obj, wobject::type_id); }
u32 link_count(u32 obj) { return (get(obj, ro::link_bits) >> 4) & 0xFFu; }

u32 find_object(CpuContext& ctx, i32 id) {
    return gcall<entry::id_table_find_r>(ctx, entry::waypoint_object_table, id, 1u);
}

// The object's record, or 0 when it has none (made after the build, or a stale index).
u32 record_of(u32 obj) {
    const u32 records = entry::route_records.get();
    if (records == 0) return 0;
    const u32 i = get(object_root_of(obj, Flavour::shared), ro::record_index);
    if (i >= entry::route_record_count.get()) return 0;
    const u32 r = records + i * rr::size;
    return get(r, rr::id) == get(obj, wobject::id) ? r : 0;
}

float heuristic(u32 obj) {
    const Vec3 d = vec3_at(obj + ro::position) - vec3_at(entry::route_goal);
    return std::sqrt(std::fabs(dot3(d, d)));
}

float entry_cost(CpuContext& ctx, i32 id) {
    const u32 obj = find_object(ctx, id);
    if (obj == 0 || type_of(obj) != ro::COSTED_TYPE) return 0.0f;
    const u32 n = get(obj, ro::cost_count);
    if (n < 3) return 0.0f;  // no float before the last three
    const u32 at = get(obj, ro::costs) + 4u * (n - 3);
    if (guest_clip_len(at, 4) < 4) return 0.0f;
    const float c = rdf(at);
    return c > 0.0f ? c : 0.0f;  // a negative (or NaN) cost counts as none
}

// With `queue` (a search's own), the record's new total is queued as a candidate too.
void relax(CpuContext& ctx, i32 neighbour, u32 current, BestQueue* queue) {
    const u32 obj = find_object(ctx, neighbour);
    if (obj == 0) return;
    const u32 r = record_of(obj);
    if (r == 0) return;
    const float so_far = get(current, rr::cost);
    const float cost = so_far + entry_cost(ctx, get(r, rr::id));
    const bool seen = get(r, rr::open) != 0 || get(r, rr::closed) != 0;
    if (seen && !(cost < get(r, rr::cost))) return;
    set(r, rr::cost, cost);
    set(r, rr::parent, current);
    const float estimate = heuristic(obj);
    const float total = cost + estimate;
    set(r, rr::estimate, estimate);
    set(r, rr::total, total);
    set(r, rr::open, u8{1});
    set(r, rr::closed, u8{0});
    if (queue != nullptr) queue->push(total, (r - entry::route_records.get()) / rr::size);
}

u32 pick_open(u32 first) {
    const u32 count = entry::route_record_count.get();
    float best = entry::route_best_start.get();
    u32 pick = 0;
    for (u32 i = 0; i < count; ++i) {
        const u32 r = first + i * rr::size;
        if (get(r, rr::open) != 0 && get(r, rr::total) < best) {
            best = get(r, rr::total);
            pick = r;
        }
    }
    return pick;
}

// pick_open's record, found through the search's queue of candidates (total, record index): one
// counts while its record is open with that total. Debug builds check the pick against the scan.
u32 pick_queued(u32 first, BestQueue& queue) {
    const u32 count = entry::route_record_count.get();
    const auto current = [&](const BestCandidate& c) {
        const u32 r = first + c.index * rr::size;
        return c.index < count && get(r, rr::open) != 0 && same_total(get(r, rr::total), c.total);
    };
    BestCandidate c{};
    const u32 pick = queue.best(current, c) && c.total < entry::route_best_start.get() ? first + c.index * rr::size : 0u;
#ifndef NDEBUG
    // guard: link
    if (pick != pick_open(first)) runtime_fatal("route search: queue picks %08x, the scan %08x", pick, pick_open(first));
#endif
    return pick;
}

// Live objects of one table under its walk counter; nodes erased meanwhile are purged when the
// last walker leaves.
template <typename Act>
void walk_table(CpuContext& ctx, u32 table, Act&& act) {
    set(table, idtab::walks, get(table, idtab::walks) + 1);
    IdIter it{table, 0, 0};
    id_table_iter_step(it, true, Flavour::game);
    LoopBound bound("route table walk", 1u << 22);
    while (it.node != 0) {
        bound.step();
        const u32 obj = get(it.node, idnode::item);
        id_table_iter_step(it, true, Flavour::game);
        act(obj);
    }
    const u32 walks = get(table, idtab::walks) - 1;
    set(table, idtab::walks, walks);
    if (walks == 0) id_table_purge_deleted(ctx, table);
}

template <typename Act>
void walk_vertices(CpuContext& ctx, Act&& act) {
    walk_table(ctx, entry::object_table_a, act);
    walk_table(ctx, entry::waypoint_table, act);
}

void graph_build(CpuContext& ctx) {
    if (entry::route_records.get() != 0) return;
    u32 count = 0;
    walk_vertices(ctx, [&](u32) { ++count; });
    entry::route_record_count.set(count);
    if (count == 0) return;  // the next search tries again
    const u32 records = gcall<entry::cxx_operator_new_array>(ctx, guest_mul_i32(count, rr::size));
    entry::route_records.set(records);
    u32 i = 0;
    walk_vertices(ctx, [&](u32 obj) {
        if (i >= count) return;  // a table grew between the two walks: no room for more
        const u32 r = records + i * rr::size;
        set(r, rr::index, i);
        set(r, rr::id, get(obj, wobject::id));
        set(object_root_of(obj, Flavour::shared), ro::record_index, i);
        ++i;
    });
    // Records the second walk did not reach name no object.
    for (; i < count; ++i) set(records + i * rr::size, rr::id, wagent::ID_NONE);
}

void expand(CpuContext& ctx, u32 obj, u32 current, BestQueue& queue) {
    if (type_of(obj) == ro::COSTED_TYPE) relax(ctx, get(obj, ro::extra_link), current, &queue);
    const u32 n = link_count(obj);
    const u32 links = get(obj, ro::links);
    if (guest_clip_len(links, 4ull * n) < 4u * n) return;  // an array running off guest memory
    for (u32 i = 0; i < n; ++i) relax(ctx, (i32)rd32(links + 4 * i), current, &queue);
}

bool search(CpuContext& ctx, u32 start, i32 destination, u32 result, bool avoid_reserved) {
    if (start == 0 || get(start, wobject::id) == destination) return false;
    graph_build(ctx);
    const u32 goal = find_object(ctx, destination);
    if (goal == 0) return false;
    vec3_put(entry::route_goal, vec3_at(goal + ro::position));
    entry::route_goal_radius.set(0.0f);
    const u32 count = entry::route_record_count.get();
    if (count == 0) return false;
    const u32 records = entry::route_records.get();
    for (u32 i = 0; i < count; ++i) {
        set(records + i * rr::size, rr::open, u8{0});
        set(records + i * rr::size, rr::closed, u8{0});
    }
    const u32 s = record_of(start);
    if (s == 0) return false;  // a start made after the records were built
    set(s, rr::open, u8{1});
    set(s, rr::cost, 0.0f);
    const float estimate = heuristic(start);
    set(s, rr::estimate, estimate);
    set(s, rr::parent, 0u);
    set(s, rr::total, estimate);
    BestQueue queue;
    queue.push(estimate, (s - records) / rr::size);

    // Every record closes at most once per cheaper cost found; with costs of at least 0 and
    // strict improvement this ends, the bound only guards against corrupt records.
    LoopBound bound("route search steps", 1u << 26);
    for (;;) {
        bound.step();
        const u32 c = pick_queued(records, queue);
        if (c == 0) return false;
        const u32 o = find_object(ctx, get(c, rr::id));
        const bool reserved_stop = o != 0 && avoid_reserved && o != start && type_of(o) == ro::RESERVABLE_TYPE &&
                                   (get(o, wobject::bits84) & wobject::RESERVED) != 0;
        if (!reserved_stop && get(c, rr::id) == destination) {
            u32 r = c;
            LoopBound back("route parent walk", count + 1);
            while (get(r, rr::parent) != 0 && get(r, rr::parent) != s) {
                back.step();
                r = get(r, rr::parent);
            }
            wr32(result, (u32)(get(r, rr::parent) == 0 ? get(s, rr::id) : get(r, rr::id)));
            return true;
        }
        if (o != 0 && !reserved_stop) expand(ctx, o, c, queue);
        set(c, rr::open, u8{0});
        set(c, rr::closed, u8{1});
    }
}
}  // namespace

// a0 start object, a1 destination id, a2 result word, a3 avoid_reserved byte; v0 = found. On
// success the result word names the next object on the way.
GUEST_FUNCTION(route_search, 0x08962D50) {
    ctx.v0() = search(ctx, ctx.a0(), (i32)ctx.a1(), ctx.a2(), (ctx.a3() & 0xFFu) != 0) ? 1u : 0u;
}

GUEST_FUNCTION(route_graph_build, 0x08962FCC) { graph_build(ctx); }

// a0 neighbour id, a1 current record.
GUEST_FUNCTION(route_relax, 0x08962C78) { relax(ctx, (i32)ctx.a0(), ctx.a1(), nullptr); }

// a0 object; f0 = its distance to the goal.
GUEST_FUNCTION(route_heuristic, 0x089629D8) { ctx.setf(0, heuristic(ctx.a0())); }

// a0 id; f0 = what entering that object costs.
GUEST_FUNCTION(route_entry_cost, 0x08962BBC) { ctx.setf(0, entry_cost(ctx, (i32)ctx.a0())); }

// a0 first record; v0 = the open record whose total is lowest (0 when none is open).
GUEST_FUNCTION(route_pick_open, 0x08962B60) { ctx.v0() = pick_open(ctx.a0()); }

// a0, a1; v0 = whether they are equal.
GUEST_FUNCTION(word_equal, 0x08962C6C) { ctx.v0() = ctx.a0() == ctx.a1() ? 1u : 0u; }

// The id-table walk steps and purges the image keeps for the two vertex tables (objects carry
// their own ids): a0 iterator {table, bucket, node}, a1 byte: pass over removed objects too.
GUEST_COPIES(route_table_iter_next, 0x08BC9B2C, 0x08BC9BC8) {
    const u32 at = ctx.a0();
    IdIter it{get(at, idtab_iter::table), get(at, idtab_iter::bucket), get(at, idtab_iter::entry)};
    id_table_iter_step(it, (ctx.a1() & 0xFFu) != 0, Flavour::game);
    set(at, idtab_iter::bucket, it.bucket);
    set(at, idtab_iter::entry, it.node);
}

// a0 table.
GUEST_COPIES(route_table_purge_deleted, 0x08BC9C64, 0x08BC9D50) { id_table_purge_deleted(ctx, ctx.a0()); }

// The file's colour constants and the goal's first value.
GUEST_STATIC_INIT(route_file_static_init, 0x089634B8, 0x089635A0, -) {
    if (!construct) return;
    store_scaled_colours(entry::route_colour_blue, entry::route_colour_red, entry::route_colour_white, entry::route_colour_scale);
    vec3_put(entry::route_goal, vec3_at(entry::vec3_zero));
}

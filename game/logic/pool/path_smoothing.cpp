// Shortening a found route in place: from every node it keeps, the route jumps to the farthest
// later node a straight walk reaches through the graph's overlapping round nodes. Also the
// route's length as the sum of its straight segments.
#include <algorithm>
#include <cmath>
#include "game/engine/engine.h"
#include "game/gameplay/entries.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/pool/graph_search.h"
#include "game/logic/pool/node_pool.h"
#include "game/logic/pool/path_pools.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
float node_radius(u32 n, float scale) { return u32_to_f32(get(n, graph_node::node_size)) * scale; }

bool contains_point(Vec3 p, u32 index, float margin) {
    const u32 n = graph_valid_node(index);
    if (n == 0) return false;
    const Vec3 d = vec3_at(n) - p;
    return std::sqrt(dot3(d, d)) <= node_radius(n, entry::node_contain_scale.get()) - margin;
}

// Where a ray from p along the unit direction d leaves the node's circle (its far crossing).
// The factors of the solution are the image's (it shares them with the flyers' threat scan).
bool exit_distance(float& t, Vec3 p, Vec3 d, u32 index, float margin) {
    const u32 n = graph_valid_node(index);
    if (n == 0) return false;
    const float r = node_radius(n, entry::node_exit_scale.get()) - margin;
    const Vec3 v = p - vec3_at(n);
    const float c = dot3(v, v) - r * r;
    const float b = dot3(d, v);
    const float disc = b * b - entry::threat_first_countdown_range.get() * c;
    if (disc > 0.0f) t = (std::sqrt(disc) - b) * entry::threat_first_countdown_scale.get();
    else if (disc == 0.0f) t = -b * entry::threat_first_countdown_scale.get();
    else return false;
    return true;
}

// The first neighbour of `current` (other than `previous`) whose circle holds p.
bool next_containing(u32& next, u32 current, u32 previous, Vec3 p, float margin) {
    const u32 n = graph_valid_node(current);
    if (n == 0) return false;
    const u32 links = get(n, graph_node::links), count = get(n, graph_node::link_count);
    for (u32 j = 0; j < count; ++j) {
        const u32 to = get(links + j * graph_link::size, graph_link::target);
        if (to == (previous & 0xFFFFu)) continue;
        const u32 m = graph_valid_node(to);
        if (m == 0) continue;
        const Vec3 d = vec3_at(m) - p;
        if (std::sqrt(dot3(d, d)) < node_radius(m, entry::node_next_scale.get()) - margin) {
            next = to;
            return true;
        }
    }
    return false;
}

// Whether a straight walk from node a's centre toward node b's passes from circle to circle
// until it stands in b. Two nodes at one place give no direction to walk: no. Every step crosses
// at least one node, so a walk that takes more steps than the graph has nodes is going round in
// circles: no as well.
bool walk_straight(CpuContext& ctx, u32 a, u32 b, float margin) {
    const u32 na = graph_valid_node(a), nb = graph_valid_node(b);
    if (na == 0 || nb == 0) return false;
    Vec3 d = vec3_at(nb) - vec3_at(na);
    const float len_sq = dot3(d, d);
    if (len_sq == 0.0f) return false;
    d = d * (1.0f / std::sqrt(len_sq));
    Vec3 p = vec3_at(na);
    u32 current = a, previous = a;
    // The node tests take their points and results by address: a frame holds the walk's point,
    // direction, step, next point and next index.
    GuestFrame frame(ctx, 48);
    const u32 at_p = frame.at(0), at_d = frame.at(12), at_t = frame.at(24), at_next = frame.at(28), at_q = frame.at(32);
    vec3_put(at_d, d);
    const u32 steps = get(entry::node_graph_singleton, node_graph::node_count);
    for (u32 step = 0; step <= steps; ++step) {
        vec3_put(at_p, p);
        if (gcall<entry::node_contains_point>(ctx, at_p, current, margin) == 0) return false;
        if (graph_node_any_link_closed(graph_valid_node(current))) return false;
        wrf(at_t, 0.0f);
        if (gcall<entry::node_exit_distance>(ctx, at_t, at_p, at_d, current, 0.0f) == 0) return false;
        const Vec3 q = p + d * std::max(rdf(at_t), entry::path_walk_min_step.get());
        vec3_put(at_q, q);
        wr32(at_next, 0);
        if (gcall<entry::node_next_containing>(ctx, at_next, current, previous, at_q, margin) == 0) return false;
        previous = current;
        p = q;
        current = rd16(at_next);
        if (current == b) return true;
    }
    return false;
}

u16 entry_at(u32 block, u32 i) { return rd16(block + 2 * i); }
}  // namespace

// a0 query; v0 = 1 when its route was shortened (or had nothing to drop), 0 when it has no block
// or fewer than two entries. The count is held to what the block can take.
GUEST_FUNCTION_ENTRY_UNKNOWN(path_smooth) {
    const u32 q = ctx.a0();
    const u32 block = get(q, path_owner::block);
    const i32 stored = get(q, path_owner::entries);
    if (block == 0 || stored < 2) {
        ctx.v0() = 0;
        return;
    }
    u32 n = std::min<u32>((u32)stored, path_block_capacity(block));
    if (n != (u32)stored) set(q, path_owner::entries, (i32)n);
    const float margin = entry::path_smooth_margin.get();
    for (u32 i = 0, first = 2; first < n; first = i + 2) {
        u32 j = first;
        const auto straight = [&](u32 a, u32 b) {
            return gcall<entry::path_walk_straight>(ctx, a, graph_valid_node(a), b, graph_valid_node(b), margin) != 0;
        };
        while (j < n && straight(entry_at(block, i), entry_at(block, j))) ++j;
        if (j > i + 2) {
            const u32 dropped = j - i - 2;
            for (u32 k = j - 1; k < n; ++k) wr16(block + 2 * (k - dropped), entry_at(block, k));
            n -= dropped;
            set(q, path_owner::entries, (i32)n);
        }
        ++i;
    }
    ctx.v0() = 1;
}

// a0 first index, a1 its node, a2 second index, a3 its node, f12 margin; v0 = 1 when a straight
// walk leads from the first node into the second. The node words follow the indices.
GUEST_FUNCTION_DIRECT(path_walk_straight) { ctx.v0() = walk_straight(ctx, ctx.a0(), ctx.a2(), ctx.getf(12)) ? 1u : 0u; }

// a0 point, a1 node index, f12 margin; v0 = 1 when the node's circle, less the margin, holds it.
GUEST_FUNCTION_DIRECT(node_contains_point) {
    ctx.v0() = contains_point(vec3_at(ctx.a0()), ctx.a1(), ctx.getf(12)) ? 1u : 0u;
}

// a0 address of t, a1 point, a2 unit direction, a3 node index, f12 margin; v0 = 1 with t written
// when the ray meets the edge of the node's circle, else 0 with t left alone.
GUEST_FUNCTION_DIRECT(node_exit_distance) {
    float t = 0.0f;
    const bool hit = exit_distance(t, vec3_at(ctx.a1()), vec3_at(ctx.a2()), ctx.a3(), ctx.getf(12));
    if (hit) wrf(ctx.a0(), t);
    ctx.v0() = hit ? 1u : 0u;
}

// a0 address of a 16-bit index, a1 current node, a2 previous node, a3 point, f12 margin; v0 = 1
// with the neighbour written when a neighbour other than the previous node holds the point.
GUEST_FUNCTION_DIRECT(node_next_containing) {
    u32 next = 0;
    const bool found = next_containing(next, ctx.a1(), ctx.a2(), vec3_at(ctx.a3()), ctx.getf(12));
    if (found) wr16(ctx.a0(), (u16)next);
    ctx.v0() = found ? 1u : 0u;
}

// a0 query; f0 = the summed straight distances between its consecutive route nodes (pairs with a
// node the graph lacks add nothing).
GUEST_ENTRY_RULE(path_length, calls u16_array_at u16_array_at)
GUEST_FUNCTION_ENTRY_UNKNOWN(path_length) {
    const u32 q = ctx.a0();
    // The count is guest data: no more pairs than the block can hold are read.
    const i32 n = std::min<i32>(get(q, path_owner::entries), (i32)path_block_capacity(get(q, path_owner::block)));
    float sum = 0.0f;
    for (i32 i = 0; i + 1 < n; ++i) {
        const u32 a = graph_valid_node(gcall<entry::u16_array_at>(ctx, q, (u32)i));
        const u32 b = graph_valid_node(gcall<entry::u16_array_at>(ctx, q, (u32)(i + 1)));
        if (a == 0 || b == 0) continue;
        const Vec3 d = vec3_at(b) - vec3_at(a);
        sum += std::sqrt(dot3(d, d));
    }
    ctx.setf(0, sum);
}

GUEST_STATIC_INIT(path_smoothing_colours) {
    if (!construct) return;
    store_scaled_colours(entry::path_colour_a, entry::path_colour_b, entry::path_colour_c, entry::path_colour_scale);
}

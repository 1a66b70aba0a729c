// Finding room for an entity: from a wanted point (optionally snapped to the nearest navigation
// node) the entity is turned to face the point and its collision shape tested there and down a
// column below; failing that, it wanders up to twenty moves along node links or by random steps
// and tests again after each. The single shape test the spawning code steps with sits here too.
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/flow/level/entries.h"
#include "game/libc/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/models/entries.h"
#include "game/objects/objects.h"
#include "game/players/records/entries.h"
#include "game/simulation/entries.h"

namespace {
constexpr u32 NO_NODE = 0xFFFFFFFFu;
constexpr u32 MAX_MOVES = 20, NODE_TRIES = 20;
constexpr u32 SOLDIER_KEY = 0x203E217Du;
constexpr u16 SOLDIER_TYPE = 0x8005;
constexpr u32 NEVER_SNAPS = 1u << 2;  // of the team code
constexpr u32 QUERY_EXCLUDE = 0x1004, QUERY_FACES = 0xFFFF, FIND_GROUPS = 0xFFFC;

// The navigation node tree and its nodes.
constexpr Field<u16, 10> tree_node_count;
constexpr Field<u32, 12> tree_nodes;
constexpr u32 NODE_SIZE = 24, LINK_SIZE = 8;
constexpr Field<u32, 12> node_links;
constexpr Field<u8, 20> node_link_count;

// The simulation body handle's words.
constexpr Field<u32, 8> handle_body_id;
constexpr Field<u32, 16> handle_shape;

struct V3 {
    float x, y, z;
};
V3 rd_v3(u32 a) { return {rdf(a), rdf(a + 4), rdf(a + 8)}; }
void wr_v3(u32 a, V3 v) {
    wrf(a, v.x);
    wrf(a + 4, v.y);
    wrf(a + 8, v.z);
}
bool same(V3 a, V3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

u32 node_count() { return get(u32{entry::node_graph_singleton}, tree_node_count); }
u32 node_at(u32 i) { return get(u32{entry::node_graph_singleton}, tree_nodes) + NODE_SIZE * i; }

// The node nearest to `p`, or NO_NODE when the answer is no node of the tree.
u32 nearest_node(CpuContext& ctx, u32 p) {
    const u32 i = gcall<entry::spatial_find_node>(ctx, u32{entry::node_graph_singleton}, p, FIND_GROUPS, 0u, 1u, 1u) & 0xFFFFu;
    return i < node_count() ? i : NO_NODE;
}

struct Search {
    CpuContext& ctx;
    u32 e, w, r;  // the entity, the working position and orientation (guest scratch)
    u32 shape = 0, body_id = 0;

    bool fits_at(u32 at) {
        return gcall<entry::sim_world_shape_query>(ctx, at, r, shape, QUERY_EXCLUDE, body_id, QUERY_FACES, 1u, 1u, 1u) != 0;
    }
    // Turns R toward the wanted point when W is elsewhere (level for a soldier).
    void face(V3 p, u32 scratch) {
        const V3 here = rd_v3(w);
        if (same(here, p)) return;
        V3 d{p.x - here.x, p.y - here.y, p.z - here.z};
        if (e != 0 && get(companion::object_part(e), oroot::type_id) == SOLDIER_TYPE) d.y = 0.0f;
        wr_v3(scratch, d);
        gcall<entry::basis_from_direction>(ctx, r, scratch);
    }
    // A random step of W on the ground plane, drawn from the second generator.
    void random_step(float scale, float offset) {
        const float k = entry::free_spot_draw_fraction.get();
        const float heading = u32_to_f32(game_rng_draw(entry::rng_second)) * k * entry::free_spot_heading_scale.get();
        const float length = u32_to_f32(game_rng_draw(entry::rng_second)) * k * scale + offset;
        const float s = gcall_f<entry::libc_sinf>(ctx, heading), c = gcall_f<entry::libc_cosf>(ctx, heading);
        V3 at = rd_v3(w);
        at.x += length * s;
        at.z += length * c;
        wr_v3(w, at);
    }
};

// One step along the current node's links: a link chosen at random, passing over the node we
// came from while the choice allows. Link indices come from level data: one at or past the node
// count is no node, and only the stated number of links is read.
u32 link_step(u32 s, u32 prev) {
    const u32 node = node_at(s);
    const u32 n = get(node, node_link_count), links = get(node, node_links);
    const u32 k = game_rng_below(entry::rng_main, n);
    u32 looked = 0, t = NO_NODE;
    for (u32 j = 0; j < n; ++j) {
        const u32 idx = rd16(links + LINK_SIZE * ((k + j) % n));
        t = idx < node_count() ? idx : NO_NODE;
        ++looked;
        const bool many_links = t != NO_NODE && get(node_at(t), node_link_count) > 1;
        if (!(t == prev && looked < n && many_links)) break;
    }
    return looked == n ? prev : t;
}
}  // namespace

// a0 entity (0: none), a1 wanted point, a2 out position (0: none), a3 orientation (read as the
// start, written on success; 0: identity and no output), t0 snap byte. v0 1 with the outputs
// written, 0 when every move failed (outputs untouched).
GUEST_REGION(companion_place_search, 0x08A8F96C, 0x08A8FA28, 0x08A8FA48, 0x08A8FBBC, 0x08A8FDEC, 0x08A8FE84, 0x08A90360, 0x08A904A4, 0x08A90520) {
    using L = companion_place_search_label;
    switch (const L at = GUEST_LABEL(companion_place_search)) {
    case L::at_08A8F96C:
        break;
    case L::at_08A904A4:  // the return: v0 is set
        return;
    case L::at_08A8FA28: case L::at_08A8FA48: case L::at_08A8FBBC: case L::at_08A8FDEC:
    case L::at_08A8FE84: case L::at_08A90360: case L::at_08A90520:  // the search state is in the frame
        label_fatal(ctx, at);
    }
    const u32 e = ctx.a0(), want = ctx.a1(), out_pos = ctx.a2(), orient = ctx.a3();
    bool snap = (ctx.r[R_T0] & 0xFFu) != 0;
    if (e != 0 && (gcall<entry::object_team_get>(ctx, companion::object_part(e), 0u) & NEVER_SNAPS) != 0) snap = false;
    GuestFrame frame(ctx, 12 + 36 + 12 + 12);
    Search st{ctx, e, frame.at(0), frame.at(12)};
    const u32 scratch = frame.at(48), column = frame.at(60);
    const V3 p = rd_v3(want);
    u32 s = NO_NODE;
    V3 base = p;
    if (snap) {
        s = nearest_node(ctx, want);
        if (s != NO_NODE) base = rd_v3(node_at(s));
    }
    wr_v3(st.w, base);
    const u32 start = orient != 0 ? orient : u32{entry::mat3_identity};
    for (u32 i = 0; i < 9; ++i) wr32(st.r + 4 * i, rd32(start + 4 * i));
    st.face(p, scratch);

    const auto finish = [&](u32 pos) {
        if (out_pos != 0) wr_v3(out_pos, rd_v3(pos));
        if (orient != 0)
            for (u32 i = 0; i < 9; ++i) wr32(orient + 4 * i, rd32(st.r + 4 * i));
        ctx.v0() = 1;
    };
    const u32 handle = e != 0 ? companion::body_of(e) : 0u;
    if (handle == 0 || get(handle, handle_shape) == 0) return finish(st.w);
    st.shape = get(handle, handle_shape);
    st.body_id = get(handle, handle_body_id);
    const bool soldier_key = get(companion::object_part(e), oroot::ref_category) == SOLDIER_KEY;
    const float range = soldier_key ? entry::free_spot_soldier_range.get() : entry::free_spot_other_range.get();
    const float step = soldier_key ? entry::free_spot_soldier_height_step.get() : entry::free_spot_soldier_range.get();
    const float step_scale = soldier_key ? entry::free_spot_soldier_step_scale.get() : entry::free_spot_other_step_scale.get();
    const float step_offset = soldier_key ? entry::free_spot_soldier_step_offset.get() : entry::free_spot_other_step_offset.get();
    u32 prev = NO_NODE;
    for (u32 moves = 0;; ++moves) {
        if (st.fits_at(st.w)) return finish(st.w);
        if (range > 0.0f) {
            // The column starts at offset 0, so the position itself is tried once more.
            LoopBound bound("free spot column", 1u << 16);
            for (float o = 0.0f;; o += step) {
                bound.step();
                const V3 at = rd_v3(st.w);
                wr_v3(column, {at.x, at.y - o, at.z});
                if (st.fits_at(column)) return finish(column);
                if (o + step >= range) break;
            }
        }
        if (moves + 1 > MAX_MOVES) {
            ctx.v0() = 0;
            return;
        }
        if (!snap) {
            st.random_step(step_scale, step_offset);
            continue;
        }
        if (s != NO_NODE && get(node_at(s), node_link_count) != 0) {
            const u32 t = link_step(s, prev);
            prev = s;
            s = t;
        } else {
            u32 found = NO_NODE;
            for (u32 tries = 0; tries < NODE_TRIES; ++tries) {
                st.random_step(entry::free_spot_soldier_step_scale.get(), entry::free_spot_soldier_step_offset.get());
                found = nearest_node(ctx, st.w);
                if (found != s) break;
            }
            if (found != NO_NODE) s = found;
        }
        if (s != NO_NODE) {
            wr_v3(st.w, rd_v3(node_at(s)));
            st.face(p, scratch);
        }
    }
}

// a0 companion (0: none), a1 position, a2 rotation; v0 1 when its shape fits there.
GUEST_FUNCTION(entity_shape_test, 0x08A905FC) {
    const u32 c = ctx.a0(), pos = ctx.a1(), rot = ctx.a2();
    if (pos == 0 || rot == 0) return void(ctx.v0() = 0);
    const u32 handle = c != 0 ? companion::body_of(c) : 0u;
    if (handle == 0 || get(handle, handle_shape) == 0) return void(ctx.v0() = 1);
    ctx.v0() = gcall<entry::sim_world_shape_query>(ctx, pos, rot, get(handle, handle_shape), QUERY_EXCLUDE,
                                                    get(handle, handle_body_id), QUERY_FACES, 1u, 0u, 1u);
}

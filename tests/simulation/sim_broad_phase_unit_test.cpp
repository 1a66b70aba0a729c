// The broad phase against the plain walks it replaced (kept here as the reference): the bucket
// chain searched node by node for the cell's key, and the world link list walked for each pair.
// Sub-steps over dense clusters, boxes all on one spot and scenes spread at constant density, with
// links expiring and given back between them: the same links, islands, grid and guest memory.
#include <cmath>
#include <random>
#include <vector>
#include "game/math/fixed_pool.h"
#include "game/simulation/sim_grid_walk.h"
#include "game/simulation/sim_records.h"
#include "game/simulation/sim_world.h"
#include "tests/support/guest_fixture.h"

namespace simulation_sim_broad_phase_unit_test {
namespace {
// The ranges don't overlap, and they stay fixed because nodes, bodies and links store raw guest
// addresses: two runs can match byte for byte only if everything sits at the same place.
constexpr u32 BODIES = 0x09000000u, GRID = 0x09100000u, BLOCK = 0x09110000u, BLOCK_BYTES = 0x20000u;
u32 ARENA = 0, ARENA_BYTES = 0;  // the step arena the simulation file's start-up makes
constexpr u32 POOL_CHUNK = 0x091E0000u, POOL_AREA = 0x091E0100u, POOL_ELEMS = 16384;

// ---- The walks as they were ----------------------------------------------------------------------
u32 ref_link(CpuContext& ctx, u32 a, u32 b) {
    using namespace simbody;
    // Either body can veto the pair, so each filter is tested from both sides. Order matters to
    // the caller: a ends up in the low half of the key.
    if (has(a, DISABLED) || get(a, ignored_id) == get(b, id)) return 0;
    if (has(b, DISABLED) || get(b, ignored_id) == get(a, id)) return 0;
    if ((get(b, category_mask) & get(a, accept_mask)) == 0 || (get(b, accept_mask) & get(a, category_mask)) == 0) return 0;
    // Bounds interleave low and high for each axis, 8 bytes per axis. Touching faces count as
    // overlap, and the negated comparisons also reject a NaN bound.
    for (u32 i = 0; i < 3; ++i) {
        const u32 ba = a + bounds + 8 * i, bb = b + bounds + 8 * i;
        if (!(rdf(ba + 4) >= rdf(bb)) || !(rdf(bb + 4) >= rdf(ba))) return 0;
    }
    // Ids 3 and 7 give 7 * 65536 + 3 = 458755. Swapping the bodies would give another key and so a
    // second link for the same pair.
    const u32 key = (u32)get(a, id) + ((u32)get(b, id) << 16);
    u32 e = entry::sim_link_list.get();
    for (; e != 0; e = get(e, simlink::list_next))
        if (get(e, simlink::key) == key) break;
    const bool created = e == 0;
    if (created) {
        // An empty pool ends the call before the list, the count or an island has been touched.
        e = gcall<entry::pool_alloc>(ctx, entry::sim_link_pool);
        if (e == 0) return 0;
        set(e, simlink::list_next, entry::sim_link_list.get());
        set(e, simlink::key, key);
        entry::sim_link_list.set(e);
    }
    const u32 link = simlink::of_entry(e);
    set(e, simlink::stamp, entry::sim_step_stamp.get());
    // Found links go through here as well as new ones, because run clears the islands at every
    // sub-step while the links live on. For a new link the call comes before its body fields and
    // tag are written.
    gcall<entry::sim_island_add_link>(ctx, a, b, link);
    if (created) {
        entry::sim_link_count.set(entry::sim_link_count.get() + 1);
        set(e, simlink::body_a, a);
        set(e, simlink::body_b, b);
        set(e, simlink::tag, -1);
    }
    // Static and kinematic bodies weigh nothing here. With a unit of 1, two bodies of inverse mass
    // 1 get a share of 0.5, one of them against a static body gets 1, and two weightless bodies
    // get 0 instead of a division by zero.
    const u32 held = bit(STATIC) | bit(KINEMATIC);
    const float wa = (get(a, flags) & held) != 0 ? 0.0f : get(a, inv_mass);
    const float wb = (get(b, flags) & held) != 0 ? 0.0f : get(b, inv_mass);
    set(e, simlink::mass_share, wa + wb > 0.0f ? entry::sim_link_share_unit.get() / (wa + wb) : 0.0f);
    return link;
}

void ref_cell(CpuContext& ctx, u32 g, u32 key, u32 body, bool search, bool insert) {
    const u32 head = g + 4 * (key % 31);
    // Different keys can share one of the 31 buckets, so each node's key is checked. Meeting the
    // body itself ends the call before the insert, which files a body at most once under a key
    // even if several of its cells yield that key.
    for (u32 n = rd32(head); n != 0; n = rd32(n + 8)) {
        if (rd32(n + 4) != key) continue;
        const u32 other = rd32(n);
        if (other == body) return;
        if (!search) continue;
        // The lower id goes first, so a pair builds the same link key whichever body is doing the
        // search.
        const bool other_first = get(other, simbody::id) <= get(body, simbody::id);
        ref_link(ctx, other_first ? other : body, other_first ? body : other);
    }
    if (!insert) return;
    // Offset 124 holds the next free node and 128 the start of the block. The first test keeps the
    // unsigned subtraction from wrapping. More than 12 bytes must remain, so the block takes 10922
    // nodes; after that the cursor is pinned to the limit and later inserts fail too.
    const u32 node = rd32(g + 124), limit = rd32(g + 128) + BLOCK_BYTES;
    const bool fits = node <= limit && limit - node > 12;
    wr32(g + 124, fits ? node + 12 : limit);
    if (!fits) return;
    wr32(node, body);
    wr32(node + 4, key);
    // The old head must be saved in the node before the head is overwritten, or the rest of the
    // chain is lost. Newest nodes come first, which sets the order in which links are made.
    wr32(node + 8, rd32(head));
    wr32(head, node);
}

void ref_box(CpuContext& ctx, u32 g, u32 body, u32 box, bool search, bool insert) {
    float lo[3], hi[3], size[3];
    bool finite = true;
    for (u32 i = 0; i < 3; ++i) {
        lo[i] = rdf(box + 8 * i);
        hi[i] = rdf(box + 8 * i + 4);
        size[i] = hi[i] - lo[i];
        finite = finite && std::isfinite(lo[i]) && std::isfinite(hi[i]);
    }
    // The largest extent seen is raised before the rejection below, so a box too big for the grid
    // still counts. run does not reset it between sub-steps.
    for (u32 i = 0; i < 3; ++i)
        if (size[i] > rdf(g + 132)) wrf(g + 132, size[i]);
    const float s = std::max(std::max(size[0], size[1]), size[2]);
    if (s > entry::sim_grid_size_limit.get() || !finite) return;
    i32 c0[3], c1[3];
    for (u32 i = 0; i < 3; ++i) {
        c0[i] = simgrid::cell_of(lo[i], rdf(g + 136), entry::sim_grid_cell_offset.get());
        c1[i] = simgrid::cell_of(hi[i], rdf(g + 136), entry::sim_grid_cell_offset.get());
    }
    // The counters are 64-bit so that an upper cell at the i32 maximum still ends the loop. The x,
    // y, z nesting fixes the order of nodes in the block, which the byte comparison sees.
    for (i64 x = c0[0]; x <= c1[0]; ++x)
        for (i64 y = c0[1]; y <= c1[1]; ++y)
            for (i64 z = c0[2]; z <= c1[2]; ++z) ref_cell(ctx, g, simgrid::cell_key(x, y, z), body, search, insert);
}

struct Scene {
    const char* what;
    u32 bodies;
    float extent;    // the cube the boxes lie in
    float smallest;  // box sizes from this
    float spread;    // to this much more
};

class SimBroadPhase : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();  // the step arena comes from the game heap, as the start-up makes it
        put_float(entry::sim_grid_cell_offset.addr, 0.5f);
        put_float(entry::sim_grid_size_limit.addr, 8.0f);
        put_float(entry::sim_link_share_unit.addr, 1.0f);
    }
    void fresh_world(const Scene& sc, u32 seed) {
        guest_fill(BODIES, 0, simbody::size * sc.bodies);
        guest_fill(GRID, 0, 140);
        guest_fill(BLOCK, 0, BLOCK_BYTES);
        // The arena is made once and reused by later runs, which keeps its address the same in
        // every snapshot.
        if (entry::sim_step_arena_base.get() == 0) gcall<entry::sim_static_init_arena_ctor>(ctx);
        ARENA = entry::sim_step_arena_base.get();
        ARENA_BYTES = entry::sim_step_arena_end.get() - ARENA;
        guest_fill(ARENA, 0, ARENA_BYTES);
        guest_fill(POOL_CHUNK, 0, 0x100 + POOL_ELEMS * simlink::size);
        wrf(GRID + 136, 0.5f);  // cells of 2 units
        const u32 esize = simlink::size;
        // Each free element's first word points to the next one, and the last holds 0.
        for (u32 i = 0; i < POOL_ELEMS; ++i) wr32(POOL_AREA + i * esize, i + 1 < POOL_ELEMS ? POOL_AREA + (i + 1) * esize : 0u);
        set(POOL_CHUNK, fchunk::area, POOL_AREA);
        set(POOL_CHUNK, fchunk::free_head, POOL_AREA);
        set(entry::sim_link_pool, fpool::first_chunk, POOL_CHUNK);
        set(entry::sim_link_pool, fpool::per_chunk, POOL_ELEMS);
        set(entry::sim_link_pool, fpool::elem_size, esize);
        entry::sim_link_list.set(0);
        entry::sim_link_count.set(0);
        entry::sim_step_stamp.set(1);
        std::mt19937 rng(seed);
        const auto unit = [&] { return (float)(rng() % 10000) / 10000.0f; };
        for (u32 i = 0; i < sc.bodies; ++i) {
            // The remainders mix the filter cases: body 4 ignores body 5, while body 5 accepts
            // only category 2 and so can link with body 3 but not with body 6. Bodies 0 and 5 both
            // have zero inverse mass, which reaches the zero share.
            const u32 b = BODIES + simbody::size * i;
            set(b, simbody::id, (i32)i);
            set(b, simbody::ignored_id, i % 13 == 4 ? (i32)(i + 1) : -1);
            set(b, simbody::category_mask, i % 17 == 3 ? 2u : 1u);
            set(b, simbody::accept_mask, i % 19 == 5 ? 2u : 3u);
            set(b, simbody::inv_mass, i % 5 == 0 ? 0.0f : 1.0f);
            if (i % 23 == 7) set(b, simbody::flags, simbody::bit(simbody::STATIC));
            for (u32 k = 0; k < 3; ++k) {
                const float lo = unit() * sc.extent - sc.extent / 2;
                wrf(b + simbody::bounds + 8 * k, lo);
                wrf(b + simbody::bounds + 8 * k + 4, lo + sc.smallest + unit() * sc.spread);
            }
        }
    }
    // Sub-steps: the grid, arena and islands start empty, every body files itself (every fifth
    // one without searching), stale links go, and the bodies move a little.
    std::vector<u8> run(const Scene& sc, u32 seed, bool ref) {
        fresh_world(sc, seed);
        std::mt19937 rng(seed + 1);
        for (u32 step = 0; step < 4; ++step) {
            // Only the buckets and the block cursor are reset. The link list and pool carry over,
            // so later sub-steps also exercise links that already exist.
            for (u32 k = 0; k < 124; k += 4) wr32(GRID + k, 0);
            wr32(GRID + 124, BLOCK);
            wr32(GRID + 128, BLOCK);
            entry::sim_step_arena_cur.set(ARENA);
            entry::sim_island_list.set(0);
            entry::sim_step_stamp.set(entry::sim_step_stamp.get() + 1);
            for (u32 i = 0; i < sc.bodies; ++i) set(BODIES + simbody::size * i, simbody::island, 0u);
            for (u32 i = 0; i < sc.bodies; ++i) {
                const u32 b = BODIES + simbody::size * i;
                // A body that doesn't search is still filed: body 2 looks for nobody, yet body 3
                // can find it.
                const bool search = i % 5 != 2;
                if (ref)
                    ref_box(ctx, GRID, b, b + simbody::bounds, search, true);
                else
                    gcall<entry::sim_grid_insert_box>(ctx, GRID, b, b + simbody::bounds, search ? 1u : 0u, 1u);
            }
            gcall<entry::sim_links_expire>(ctx);
            for (u32 i = 0; i < sc.bodies; ++i) {
                const u32 b = BODIES + simbody::size * i;
                // The shift runs from -1 to 1 in quarters and is added to both bounds of the first
                // axis, so the box slides without being resized.
                const float d = (float)((i32)(rng() % 9) - 4) * 0.25f;
                for (u32 k = 0; k < 2; ++k) wrf(b + simbody::bounds + 4 * k, rdf(b + simbody::bounds + 4 * k) + d);
            }
        }
        std::vector<u8> out;
        const auto take = [&](u32 addr, u32 len) {
            const size_t at = out.size();
            out.resize(at + len);
            guest_read_bytes(addr, out.data() + at, len);
        };
        take(BODIES, simbody::size * sc.bodies);
        take(GRID, 140);
        take(BLOCK, BLOCK_BYTES);
        take(ARENA, ARENA_BYTES);
        take(POOL_CHUNK, 0x100 + POOL_ELEMS * simlink::size);
        for (const u32 w : {entry::sim_link_list.get(), (u32)entry::sim_link_count.get(), entry::sim_island_list.get()})
            out.insert(out.end(), {(u8)w, (u8)(w >> 8), (u8)(w >> 16), (u8)(w >> 24)});
        return out;
    }
};

TEST_F(SimBroadPhase, TheIndexedBroadPhaseLeavesWhatTheWalkingOneLeaves) {
    const Scene scenes[] = {
        {"dense cluster", 120, 3.0f, 0.2f, 1.0f},
        {"all on one spot", 160, 0.0f, 0.5f, 0.0f},
        {"constant density", 300, 16.0f, 0.5f, 1.5f},
        {"large boxes over many cells", 80, 20.0f, 2.0f, 5.0f},
    };
    for (const Scene& sc : scenes) {
        for (const u32 seed : {3u, 4u}) {
            SCOPED_TRACE(testing::Message() << sc.what << ", seed " << seed);
            // Running the indexed path again after the reference would expose state that outlives
            // fresh_world and changes the result.
            const std::vector<u8> first = run(sc, seed, false);
            const std::vector<u8> want = run(sc, seed, true);
            const std::vector<u8> again = run(sc, seed, false);
            // This reads the world left by the last run; without enough links, equal snapshots
            // would prove little. For 160 bodies more than 20 must remain.
            EXPECT_GT(entry::sim_link_count.get(), (i32)sc.bodies / 8) << "the scene makes links";
            ASSERT_TRUE(first == want);
            ASSERT_TRUE(again == want);
        }
    }
}
}  // namespace
}  // namespace simulation_sim_broad_phase_unit_test

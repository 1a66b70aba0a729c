// The simulation's stores on the game heap: the static initialisers, the hash table set-up, the
// free-and-clear copies, proxies emptied back into their pools, contact lists grown from the
// contact pool and links taken out of the world.
#include <functional>
#include <string>
#include <vector>
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/math/fixed_pool.h"
#include "game/platform/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "game/simulation/sim_world.h"
#include "game/simulation/sim_world_mesh.h"
#include "game/toolkit/toolkit.h"
#include "tests/platform/platform_fixture.h"

namespace sim_stores_test {
inline std::function<void(CpuContext&)> g_body;
inline void body_main(CpuContext& ctx, u32) { g_body(ctx); }

constexpr float RESET_MIN = 1.0e30f, RESET_MAX = -1.0e30f, CELL = 0.125f, TOL = 0.25f, START = -1000.0f;

class SimStores : public PlatformFixture {
protected:
    void SetUp() override {
        PlatformFixture::SetUp();
        // The image's constants these routines read.
        put_float(entry::sim_grid_inv_cell_start.addr, CELL);
        put_float(entry::sim_proxy_reset_min.addr, RESET_MIN);
        put_float(entry::sim_proxy_reset_max.addr, RESET_MAX);
        put_float(entry::sim_contact_tolerance.addr, TOL);
        put_float(entry::sim_contact_support_start.addr, START);
        put_float(entry::sim_world_mesh_box_low.addr, -7.0f);
        put_float(entry::sim_world_mesh_box_high.addr, 7.0f);
    }
    void run(std::function<void(CpuContext&)> body) {
        g_body = std::move(body);
        run_main(body_main);
        EXPECT_EQ(fatal_message, "");
    }
    // Elements in use over every chunk of a pool.
    static u32 used(u32 pool) {
        u32 n = 0, chunks = 0;
        for (u32 c = get(pool, fpool::first_chunk); c != 0 && chunks < 1000; c = get(c, fchunk::next), ++chunks)
            n += get(c, fchunk::used);
        return n;
    }
    static std::vector<u32> words(u32 a, u32 n) {
        std::vector<u32> v;
        for (u32 i = 0; i < n; ++i) v.push_back(rd32(a + 4 * i));
        return v;
    }
};

// Each initialiser acts only for (1, 0xFFFF) and (0, 0xFFFF), through its two wrappers too.
TEST_F(SimStores, StaticInitialisersBuildAndReleaseOnlyForTheirPair) {
    run([&](CpuContext& ctx) {
        struct Init {
            GuestFn routine, ctor, dtor;
            u32 probe;  // a word the build sets
        } inits[] = {
            {sim_static_init_arena, sim_static_init_arena_ctor, sim_static_init_arena_dtor, entry::sim_step_arena_end.addr},
            {sim_static_init_grids, sim_static_init_grids_ctor, sim_static_init_grids_dtor, entry::sim_grid_static + 128},
            {sim_static_init_contact_pool, sim_static_init_contact_pool_ctor, sim_static_init_contact_pool_dtor,
             entry::sim_contact_pool + 8},
            {sim_static_init_proxy_pools, sim_static_init_proxy_pools_ctor, sim_static_init_proxy_pools_dtor,
             entry::sim_proxy_vertex_pool + 8},
            {sim_body_map_static_init, sim_body_map_static_init_ctor, sim_body_map_static_init_dtor, entry::sim_body_map + 4},
            {sim_link_pool_static_init, sim_link_pool_static_init_ctor, sim_link_pool_static_init_dtor, entry::sim_link_pool + 8},
        };
        for (const Init& in : inits) {
            for (auto [a0, a1] : {std::pair{1u, 0xFFFEu}, {2u, 0xFFFFu}, {1u, 0x1FFFFu}, {0u, 0u}}) {
                call_guest(ctx, in.routine, a0, a1);
                EXPECT_EQ(rd32(in.probe), 0u) << "pair " << a0 << " " << a1 << " does nothing";
            }
            in.ctor(ctx, 0);
            EXPECT_NE(rd32(in.probe), 0u);
        }
        // What the builds left.
        const u32 arena = entry::sim_step_arena_base.get();
        EXPECT_EQ(arena % 16, 0u);
        EXPECT_EQ(entry::sim_step_arena_cur.get(), arena);
        EXPECT_EQ(entry::sim_step_arena_end.get(), arena + 0x20000);
        for (u32 grid : {entry::sim_grid_dynamic, entry::sim_grid_static}) {
            EXPECT_EQ(words(grid, 31), std::vector<u32>(31, 0u));
            EXPECT_NE(rd32(grid + 128), 0u);
            EXPECT_EQ(rd32(grid + 124), rd32(grid + 128));
            EXPECT_EQ(rdf(grid + 136), CELL);
        }
        EXPECT_NE(rd32(entry::sim_grid_dynamic + 128), rd32(entry::sim_grid_static + 128));
        EXPECT_EQ(words(entry::sim_contact_pool, 3), (std::vector<u32>{0, 16, 272}));
        for (u32 p : {entry::sim_proxy_face_pool, entry::sim_proxy_edge_pool, entry::sim_proxy_vertex_pool})
            EXPECT_EQ(words(p, 3), (std::vector<u32>{0, 32, 16}));
        EXPECT_EQ(words(entry::sim_body_map, 5), (std::vector<u32>{0, 8, 0, 0xFFFFFFFFu, 0}));
        EXPECT_EQ(words(entry::sim_touch_pool, 3), (std::vector<u32>{0, 16, 12}));
        EXPECT_EQ(words(entry::sim_geometry_touch_pool, 3), (std::vector<u32>{0, 16, 32}));
        EXPECT_EQ(words(entry::sim_link_pool, 3), (std::vector<u32>{0, 16, 28}));
        EXPECT_EQ(entry::sim_link_list.get(), 0u);

        // The world mesh's initialiser hands the record to the mesh's own routines: the
        // constructor empties it and opens its part box, the release gives its arrays back.
        const u32 mesh = entry::sim_world_mesh;
        for (u32 o = 0; o < simwmesh::size; o += 4) wr32(mesh + o, 0xA5A5A5A5u);
        call_guest(ctx, sim_static_init_world_mesh, 1, 0x1234);
        EXPECT_EQ(rd32(mesh + simwmesh::vertices.offset), 0xA5A5A5A5u) << "another pair: nothing";
        sim_static_init_world_mesh_ctor(ctx, 0);
        EXPECT_EQ(get(mesh, simwmesh::vertices), 0u);
        EXPECT_EQ(get(mesh, simwmesh::vertex_count), 0u);
        for (u32 axis = 0; axis < 3; ++axis) {
            EXPECT_EQ(rdf(mesh + simwmesh::part_tree_box + 8 * axis), -7.0f) << axis;
            EXPECT_EQ(rdf(mesh + simwmesh::part_tree_box + 8 * axis + 4), 7.0f) << axis;
        }
        const size_t live_before = heap_live_blocks().size();
        set(mesh, simwmesh::vertices, gcall<entry::cxx_operator_new_array>(ctx, 48u));
        set(mesh, simwmesh::vertex_count, 3u);
        sim_static_init_world_mesh_dtor(ctx, 0);
        EXPECT_EQ(get(mesh, simwmesh::vertices), 0u);
        EXPECT_EQ(get(mesh, simwmesh::vertex_count), 0u);
        EXPECT_EQ(heap_live_blocks().size(), live_before) << "the vertex array went back";

        // Pools with chunks give every chunk back at exit (a second chunk included).
        for (u32 i = 0; i < 40; ++i) gcall<entry::sim_proxy_vertex_alloc>(ctx);
        for (u32 i = 0; i < 20; ++i) gcall<entry::sim_contact_alloc>(ctx);
        for (const Init& in : inits) in.dtor(ctx, 0);
        EXPECT_EQ(fatal_message, "");
    });
}

// Without room for the step arena's block the start-up stops, naming it; the arena's words keep
// what they held, so nothing carves from a block that is not there.
TEST_F(SimStores, ArenaWithoutABlockStopsTheStartUp) {
    g_body = [](CpuContext& ctx) {
        // Take the heap until not even the arena's block is left.
        for (u32 size : {0x100000u, 0x10000u, 0x1000u})
            for (u32 i = 0; i < 4096 && gcall<entry::mem_alloc_aligned>(ctx, 16u, size) != 0; ++i) {
            }
        entry::sim_step_arena_cur.set(0x55);
        entry::sim_step_arena_end.set(0x55);
        sim_static_init_arena_ctor(ctx, 0);
    };
    run_main(body_main);
    EXPECT_EQ(fatal_message, "out of game memory: no step arena of 131072 bytes for the simulation");
    EXPECT_EQ(entry::sim_step_arena_base.get(), 0u);
    EXPECT_EQ(entry::sim_step_arena_cur.get(), 0x55u);
}

TEST_F(SimStores, HashTableInitAndFreeAndClear) {
    run([&](CpuContext& ctx) {
        const u32 table = gcall<entry::cxx_operator_new>(ctx, 24u);
        for (u32 i = 0; i < 6; ++i) wr32(table + 4 * i, 0xDEADBEEFu);
        gcall<entry::sim_hash_table_init>(ctx, table, 2u);
        EXPECT_EQ(rd32(table + 4), 4u);
        EXPECT_EQ(words(rd32(table), 4), std::vector<u32>(4, 0u));
        EXPECT_EQ(words(table + 8, 4), std::vector<u32>(4, 0u));

        // The free-and-clear family (one routine at every copy's address): twice on one word
        // frees once and answers 1 both times.
        const u32 holder = gcall<entry::cxx_operator_new>(ctx, 4u);
        wr32(holder, gcall<entry::cxx_operator_new_array>(ctx, 64u));
        EXPECT_EQ(gcall<entry::mem_free_and_null_t1>(ctx, holder), 1u);
        EXPECT_EQ(rd32(holder), 0u);
        EXPECT_EQ(gcall<entry::mem_free_and_null_t1>(ctx, holder), 1u);
        EXPECT_EQ(rd32(holder), 0u);
    });
}

// A proxy with entries in all three lists, some pools holding other entries too.
TEST_F(SimStores, ProxyClearAndResetReturnEveryEntry) {
    run([&](CpuContext& ctx) {
        sim_static_init_proxy_pools_ctor(ctx, 0);
        const u32 pools[3] = {entry::sim_proxy_face_pool, entry::sim_proxy_edge_pool, entry::sim_proxy_vertex_pool};
        const u32 px = gcall<entry::cxx_operator_new>(ctx, simproxy::size);
        auto fill = [&](const u32 counts[3]) {
            for (u32 k = 0; k < 3; ++k) {
                const u32 head = px + 24 + 4 * k;
                wr32(head, 0);
                for (u32 i = 0; i < counts[k]; ++i) {
                    const u32 e = gcall<entry::pool_alloc>(ctx, pools[k]);
                    wr32(e + 12, rd32(head));
                    wr32(head, e);
                }
            }
        };
        // Entries kept by someone else: the pools keep their chunks, so free entries show.
        for (u32 k = 0; k < 3; ++k) gcall<entry::pool_alloc>(ctx, pools[k]);
        const u32 counts[3] = {3, 2, 40};
        struct Case {
            u32 word, want_reset;
        } cases[] = {{0x0001ABCDu, 0x00000004u}, {0xFFFF1234u, 0xFFFE0004u}, {0x00000000u, 0x00000004u}};
        for (const Case& k : cases) {
            fill(counts);
            wr32(px + 36, k.word);
            gcall<entry::sim_proxy_clear>(ctx, px);
            EXPECT_EQ(words(px + 24, 3), std::vector<u32>(3, 0u));
            EXPECT_EQ(rd32(px + 36), k.word) << "clear keeps the mask word";
            for (u32 a = 0; a < 3; ++a) {
                EXPECT_EQ(rdf(px + 8 * a), RESET_MIN);
                EXPECT_EQ(rdf(px + 8 * a + 4), RESET_MAX);
            }
            for (u32 p : pools) EXPECT_EQ(used(p), 1u) << "every entry is back in its pool";
            fill(counts);
            wr32(px + 36, k.word);
            gcall<entry::sim_proxy_reset>(ctx, px);
            EXPECT_EQ(rd32(px + 36), k.want_reset) << "mask 4, faces only off";
            for (u32 p : pools) EXPECT_EQ(used(p), 1u);
        }
    });
}

// 64 points under 4 normals: each normal fills one record and opens a second at the front.
TEST_F(SimStores, ContactListGrowsFromThePoolAndDropsWhatItCannotHold) {
    run([&](CpuContext& ctx) {
        sim_static_init_contact_pool_ctor(ctx, 0);
        log_capture_start();
        const u32 head = gcall<entry::cxx_operator_new>(ctx, 4u), v = gcall<entry::cxx_operator_new>(ctx, 48u);
        const u32 ref = v, p = v + 16, n = v + 32;
        wr32(head, 0);
        auto vec = [](u32 a, float x, float y, float z) {
            wrf(a, x);
            wrf(a + 4, y);
            wrf(a + 8, z);
            wrf(a + 12, 0.0f);
        };
        auto offer = [&](float x, u32 normal, float offset) {
            vec(p, x, 0.0f, 0.0f);
            vec(n, normal == 0 ? 1.0f : 0.0f, normal == 1 ? 1.0f : 0.0f, normal >= 2 ? (normal == 2 ? 1.0f : -1.0f) : 0.0f);
            gcall<entry::sim_contact_list_add>(ctx, head, ref, p, n, offset);
        };
        vec(ref, 1.0f, 2.0f, 3.0f);
        offer(0.0f, 0, 0.5f);
        u32 r = rd32(head);
        ASSERT_NE(r, 0u);
        EXPECT_EQ(get(r, simcontact::count), 1u);
        EXPECT_EQ(get(r, simcontact::next), 0u);
        EXPECT_EQ(get(r, simcontact::support), 1.5f) << "dot(ref, n) + offset beats the start value";
        for (u32 i = 1; i < 64; ++i) offer((float)(i / 4), i % 4, 0.0f);
        std::vector<u32> counts;
        for (r = rd32(head); r != 0 && counts.size() < 20; r = get(r, simcontact::next)) counts.push_back(get(r, simcontact::count));
        EXPECT_EQ(counts, (std::vector<u32>{1, 1, 1, 1, 15, 15, 15, 15})) << "the sixteenth point of a normal opens a front record";
        EXPECT_EQ(used(entry::sim_contact_pool), 8u);

        // A pool that cannot grow: the point is dropped and logged once per step.
        std::vector<u32> others;  // records held elsewhere: the chunk is full
        for (u32 i = 0; i < 8; ++i) others.push_back(gcall<entry::sim_contact_alloc>(ctx));
        set(entry::sim_contact_pool, fpool::per_chunk, 0x01000000u);  // no chunk of that size fits
        for (r = rd32(head); r != 0; r = get(r, simcontact::next)) set(r, simcontact::count, 15u);
        entry::sim_step_stamp.set(3);
        offer(100.0f, 0, 0.0f);
        offer(101.0f, 0, 0.0f);
        EXPECT_EQ(used(entry::sim_contact_pool), 16u);
        EXPECT_EQ(log_count("contact pool exhausted"), 1u);
        entry::sim_step_stamp.set(4);
        offer(102.0f, 0, 0.0f);
        EXPECT_EQ(log_count("contact pool exhausted"), 2u);
        // Freeing every record empties the pool.
        set(entry::sim_contact_pool, fpool::per_chunk, 16u);
        for (u32 o : others) gcall<entry::sim_contact_free>(ctx, o);
        for (r = rd32(head); r != 0;) {
            const u32 next = get(r, simcontact::next);
            gcall<entry::sim_contact_free>(ctx, r);
            r = next;
        }
        EXPECT_EQ(used(entry::sim_contact_pool), 0u);
    });
}

// Three links in the world list; the middle one goes, then the exit releases the rest.
TEST_F(SimStores, LinksLeaveTheWorldThroughOneRemoval) {
    run([&](CpuContext& ctx) {
        sim_link_pool_static_init_ctor(ctx, 0);
        // Each link joins two asleep bodies of its own; a release that wakes shows on them.
        u32 links[3], bodies[3][2];
        for (u32 i = 0; i < 3; ++i) {
            const u32 e = gcall<entry::pool_alloc>(ctx, entry::sim_link_pool);
            set(e, simlink::list_next, entry::sim_link_list.get());
            entry::sim_link_list.set(e);
            set(e, simlink::tag, -1);
            for (u32 k = 0; k < 2; ++k) {
                bodies[i][k] = gcall<entry::cxx_operator_new>(ctx, sbody::size);
                for (u32 o = 0; o < sbody::size; o += 4) wr32(bodies[i][k] + o, 0);
                set(bodies[i][k], sbody::flags, sbody::ASLEEP);
                set(bodies[i][k], sbody::rest_timer, 2.0f);
            }
            set(e, simlink::body_a, bodies[i][0]);
            set(e, simlink::body_b, bodies[i][1]);
            entry::sim_link_count.set(entry::sim_link_count.get() + 1);
            links[i] = simlink::of_entry(e);
        }
        auto asleep = [&](u32 i) {
            for (u32 b : bodies[i])
                if (get(b, sbody::flags) != sbody::ASLEEP || get(b, sbody::rest_timer) != 2.0f) return false;
            return true;
        };
        // List: links[2], links[1], links[0]. Take links[1] out through links[2]'s list word.
        sim_link_remove(ctx, simlink::list_next.at(simlink::entry_of(links[2])), true);
        EXPECT_EQ(get(simlink::entry_of(links[2]), simlink::list_next), simlink::entry_of(links[0]));
        EXPECT_EQ(entry::sim_link_count.get(), 2u);
        EXPECT_EQ(used(entry::sim_link_pool), 2u);
        for (u32 b : bodies[1]) {
            EXPECT_EQ(get(b, sbody::flags), 0u) << "the removal woke its bodies";
            EXPECT_EQ(get(b, sbody::rest_timer), 0.0f);
        }
        EXPECT_TRUE(asleep(0) && asleep(2));
        sim_link_pool_static_init_dtor(ctx, 0);
        EXPECT_TRUE(asleep(0) && asleep(2)) << "the exit wakes no body";
        EXPECT_EQ(entry::sim_link_count.get(), 0u);
        EXPECT_EQ(entry::sim_link_list.get(), 0u);
        EXPECT_EQ(get(entry::sim_link_pool, fpool::first_chunk), 0u);
    });
}
}  // namespace sim_stores_test

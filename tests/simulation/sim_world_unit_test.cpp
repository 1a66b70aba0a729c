// The simulation world: its life (start-up, emptying, shutdown), the per-frame advance and the
// step, links and islands, the broad-phase grids and the world stores. Everything the step
// calls runs for real: the integration, the mover, the grids and the pairing, the link narrow
// phase with its response, the per-body contact pass with the static-world kernels, the sleep
// rule, the followers, the listener pass, the console command and the block release. They are
// seen by what they leave behind: the grids' cells, the links of the world list and their
// stamps, the islands of the step's scratch area, the bodies' places, boxes and timers.
#include <cmath>
#include "game/console/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/math/fixed_pool.h"
#include "game/objects/objects.h"
#include "game/simulation/sim_records.h"
#include "game/simulation/sim_world.h"
#include <algorithm>
#include <functional>
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/simulation/sim_world_mesh.h"
#include "game/console/console.h"
#include "game/simulation/sim_mover.h"
#include "tests/math/box_tree_builder.h"
#include "tests/support/image_table.h"
#include "tests/platform/services_fixture.h"
#include "tests/simulation/contact_response_probe.h"
#include "tests/simulation/sim_narrow_fixture.h"

namespace sim_world_unit_test {
std::vector<std::string> g_log;

std::string line(const char* what, u32 a = 0, u32 b = 0) {
    char t[96];
    std::snprintf(t, sizeof t, what, a, b);
    return t;
}
u32 serial(u32 body) { return get(body, sbody::serial); }

// The test's listener: an object of a test class filed in the real listener registry. Its step
// (slot 8) and its deleting destructor (slot 4) sit at test addresses no translated function uses.
void d_listener_step(CpuContext&, u32) { g_log.push_back("listeners"); }
void d_listener_delete(CpuContext& ctx, u32) {
    g_log.push_back("listeners clear");
    gcall<entry::sim_listener_base_destroy>(ctx, ctx.a0());
}
// Slot 2 of the test's step-table objects (an unbuilt entry serves as their method).
void d_step_object(CpuContext& ctx, u32) { g_log.push_back(line("object %x", rd32(ctx.a0() + 4))); }

// The serials of the bodies filed in a grid's cells (a body once per cell it covers).
std::vector<u32> filed_in(u32 grid) {
    std::vector<u32> out;
    for (u32 k = 0; k < sgrid::BUCKETS; ++k)
        for (u32 n = rd32(grid + 4 * k); n != 0 && out.size() < 256; n = rd32(n + 8)) out.push_back(serial(rd32(n)));
    std::sort(out.begin(), out.end());
    return out;
}
// The link of bodies `lo` and `hi` (by serial) in the world list, or 0.
u32 link_of(u32 lo, u32 hi) {
    u32 n = 0;
    for (u32 l = entry::sim_link_list.get(); l != 0 && n < 256; l = get(l, slink::next), ++n)
        if (get(l, slink::key) == (hi << 16 | lo)) return l;
    return 0;
}
// The link nodes of the island a body is in (a dropped link keeps its node).
u32 island_links(u32 body) {
    u32 n = 0;
    for (u32 l = get(get(body, sbody::island), sisland::links); l != 0 && n < 256; l = get(l, snode::next)) ++n;
    return n;
}
// Whether this step's pairing met bodies `lo` and `hi`: their link carries the step's stamp.
bool paired(u32 lo, u32 hi) {
    const u32 l = link_of(lo, hi);
    return l != 0 && get(l, slink::stamp) == entry::sim_step_stamp.get();
}

std::vector<float> floats(u32 at) { return {rdf(at), rdf(at + 4), rdf(at + 8)}; }
size_t count_of(const std::string& s) { return (size_t)std::count(g_log.begin(), g_log.end(), s); }

// The code address of a step-table object's step method: that class is not built, so no entry
// is known and the test names one no translated function uses.
constexpr u32 STEP_METHOD = 0x09F10000u;
constexpr u32 LISTENER_STEP = 0x09F10010u, LISTENER_DELETE = 0x09F10020u;
// Stands in for the image's text of the wake command's name, which is not known here.
const std::u16string WAKE_NAME = u"Sim.WakeAll";
constexpr float DT = 0.03125f, MIN_FRAME = 0.0078125f, K = 0.5f, GRAVITY_Y = -8.0f;

class SimWorldTest : public ServicesFixture {
public:
    void run(const std::function<void(CpuContext&)>& body) { body(ctx); }
    void SetUp() override {
        ServicesFixture::SetUp();
        use_real_heap();  // the step arena's aligned block comes from the game heap, as at start-up
        put_vtable(entry::index_pool_vtable, {entry::index_pool_dtor, entry::index_pool_delete, entry::index_pool_give_back});
        g_log.clear();
        register_double(LISTENER_STEP, d_listener_step);
        register_double(LISTENER_DELETE, d_listener_delete);
        image_text_put(entry::sim_wake_command_name, WAKE_NAME);
        // The image's constants.
        entry::sim_gravity_y.set(GRAVITY_Y);
        entry::sim_start_step_time.set(0.0625f);
        entry::sim_world_step_time.set(DT);
        entry::sim_world_step_ratio.set(1.0f);
        entry::sim_vertical_accel.set(-9.5f);
        entry::sim_min_frame_time.set(MIN_FRAME);
        entry::sim_accum_steps_max.set(2.0f);
        entry::sim_gravity_k.set(K);
        entry::sim_grid_cell_scale.set(0.5f);
        entry::sim_grid_static_cell_scale.set(0.25f);
        entry::sim_grid_dynamic_cell_scale.set(0.125f);
        entry::simbody_move_fraction.set(1.0f);
        // The sleep rule's limits: every body here counts as resting, and none rests long
        // enough to fall asleep, so each test of a body shows as one step time on its timer.
        entry::simbody_rest_move.set(1e30f);
        entry::simbody_rest_spin.set(1e30f);
        entry::simbody_rest_time.set(1e30f);
        // The grids' cells and the links' mass share.
        entry::sim_grid_cell_offset.set(0.5f);
        entry::sim_grid_size_limit.set(1.0e6f);
        entry::sim_link_share_unit.set(1.0f);
        // The mover's tuning: a motion-type-1 body moves by its fall velocity over the step and
        // keeps that velocity while nothing stops it.
        entry::mover_min_move.set(0.01f);
        entry::mover_fall_dot.set(0.25f);
        entry::mover_box_empty_a.set(0x7F000000u);
        entry::mover_box_empty_b.set(0xFF000000u);
        entry::mover_proxy_margin.set(0.1f);
        entry::mover_no_hit.set(1.0f);
        entry::mover_stuck_fraction.set(-0.5f);
        entry::mover_land_dot.set(0.05f);
        entry::mover_min_remaining.set(0.001f);
        entry::mover_mesh_embedded.set(-1.0f);
        entry::mover_ground_dot.set(-0.7f);
        entry::mover_push_min_sq.set(0.01f);
        entry::mover_fall_clamp_sq.set(1.0e30f);
        entry::mover_fall_clamp.set(1.0e15f);
        entry::mover_ground_dot_flagged.set(-0.5f);
        entry::mover_rest_sq.set(0.0001f);
        entry::mover_steep_dot.set(-0.2f);
        entry::mover_steep_bias.set(0.5f);
        entry::mover_slide_factor.set(1.0f);
        entry::mover_min_edge.set(0.1f);
        entry::mover_min_slide_probe.set(0.02f);
        entry::mover_probe_raise.set(0.05f);
        entry::mover_ground_decay.set(0.5f);
        // The narrow phase of two boxes and its response: a resting push of a thirty-second
        // (a sixteenth of the half extent 0.5) a pass, taken whole and without a turn.
        sim_narrow_fixture::put_narrow_constants();
        entry::sim_boxbox_push_fraction.set(1.0f / 16.0f);
        contact_probe::constants();
        entry::simbody_push_linear.set(1.0f);
        entry::simbody_push_torque.set(0.0f);
        entry::simbody_push_gain.set(0.0f);
    }
    // How many times the sleep rule looked at an awake body since its timer was last 0.
    float sleep_tests(u32 b) const { return get(b, simbody::sleep_timer) / entry::sim_world_step_scale.get(); }
    // The world as program start leaves it: pools, step table, scratch area, grid areas.
    void world(CpuContext& ctx) {
        // The simulation files' static initialisers, as the program's start-up runs them.
        gcall<entry::sim_link_pool_static_init_ctor>(ctx);
        gcall<entry::sim_static_init_contact_pool_ctor>(ctx);
        gcall<entry::sim_step_table_static_ctor>(ctx);
        gcall<entry::sim_static_init_arena_ctor>(ctx);
        gcall<entry::sim_static_init_grids_ctor>(ctx);
        gcall<entry::sim_listener_registry_static_ctor>(ctx);
        gcall<entry::sim_init>(ctx);
        gcall<entry::sim_world_create>(ctx, 0u);
        add_listener(ctx);
        g_log.clear();
    }
    // A listener of the test's class, filed by the real base constructor.
    u32 add_listener(CpuContext& ctx) {
        const u32 vt = gcall<entry::cxx_operator_new>(ctx, 12u);
        put_words(vt, {0, LISTENER_DELETE, LISTENER_STEP});
        const u32 obj = gcall<entry::cxx_operator_new>(ctx, 12u);
        guest_fill(obj, 0, 12);
        gcall<entry::sim_listener_base_construct>(ctx, obj);
        set(obj, listener::vtable, vt);
        return obj;
    }
    // The moving body with that serial.
    u32 body_at(u32 serial_no) const {
        for (u32 b = entry::sim_moving_bodies.get(); b != 0; b = get(b, sbody::next))
            if (serial(b) == serial_no) return b;
        return 0;
    }
    // A body with a shape record, pushed at the front of `list`.
    u32 body(CpuContext& ctx, u32 list, u32 serial_no, u32 flags, bool shape = true) {
        const u32 b = gcall<entry::cxx_operator_new>(ctx, sbody::size);
        for (u32 o = 0; o < sbody::size; o += 4) wr32(b + o, 0);
        set(b, sbody::serial, serial_no);
        set(b, sbody::flags, flags);
        set(b, sbody::gravity_scale, 2.0f);
        for (u32 k = 0; k < 3; ++k) wrf(b + simbody::rows + 16 * k + 4 * k, 1.0f);  // unit axes
        set(b, simbody::ignored_id, -1);
        set(b, simbody::category_mask, ~0u), set(b, simbody::accept_mask, ~0u);
        if (shape) {
            // No corners and no extents: the integration and the per-body pass have no points
            // to place and the static world (empty here) to meet.
            const u32 s = gcall<entry::cxx_operator_new>(ctx, 48u), points = gcall<entry::cxx_operator_new>(ctx, 32u);
            guest_fill(s, 0, 48), guest_fill(points, 0, 32);
            set(s, simshape::points, points);
            set(b, sbody::shape, s);
        }
        set(b, sbody::next, rd32(list));
        wr32(list, b);
        return b;
    }
    // A link element of the pool, pushed at the front of the world list.
    u32 link(CpuContext& ctx, u32 a, u32 b, u32 stamp) {
        const u32 e = gcall<entry::pool_alloc>(ctx, u32{entry::sim_link_pool});
        set(e, slink::key, serial(b) << 16 | serial(a));
        set(e, slink::next, entry::sim_link_list.get());
        set(e, slink::stamp, stamp);
        set(e, slink::body_a, a);
        set(e, slink::body_b, b);
        set(e, simlink::mass_share, 1.0f);
        entry::sim_link_list.set(e);
        entry::sim_link_count.set(entry::sim_link_count.get() + 1);
        return e;
    }
    // Takes a record from the per-step touch pool; the pool's chunks go when the step ends.
    void hold_touch(CpuContext& ctx) {
        put_words(entry::sim_touch_pool, {0, 16, 12});
        EXPECT_NE(gcall<entry::pool_alloc>(ctx, u32{entry::sim_touch_pool}), 0u);
    }
    bool touch_pool_freed() const { return get(u32{entry::sim_touch_pool}, fpool::first_chunk) == 0u; }
    // Gives the static world mesh a vertex array, which a release of the mesh frees.
    void give_mesh(CpuContext& ctx) {
        set(u32{entry::sim_world_mesh}, simwmesh::vertices, gcall<entry::cxx_operator_new_array>(ctx, 48u));
        set(u32{entry::sim_world_mesh}, simwmesh::vertex_count, 3u);
    }
    bool mesh_released() const {
        return get(u32{entry::sim_world_mesh}, simwmesh::vertices) == 0u && get(u32{entry::sim_world_mesh}, simwmesh::vertex_count) == 0u;
    }
    void frame(CpuContext& ctx, float f) {
        entry::game_delta.set(f);
        gcall<entry::sim_frame_step>(ctx);
    }
};

// ---- The step ---------------------------------------------------------------------------------
struct StepCase {
    const char* name;
    void (*run)(SimWorldTest&, CpuContext&);
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

const StepCase kStepCases[] = {
    {"an empty world changes only the time globals, the counter and the grids",
     [](SimWorldTest& t, CpuContext& ctx) {
         set(u32{entry::sim_grid_dynamic}, sgrid::cell_scale, 7.0f);
         entry::sim_time_accum.set(0.0f);
         t.hold_touch(ctx);
         t.frame(ctx, DT);
         EXPECT_TRUE(t.touch_pool_freed());
         EXPECT_EQ(entry::sim_step_stamp.get(), 1u);
         EXPECT_EQ(entry::sim_time_accum.get(), 0.0f);
         EXPECT_EQ(entry::sim_step_ratio.get(), 1.0f);
         EXPECT_EQ(get(u32{entry::sim_grid_dynamic}, sgrid::cell_scale), 0.125f);
         EXPECT_EQ(get(u32{entry::sim_grid_static}, sgrid::cell_scale), 0.25f) << "dirty since creation";
         EXPECT_EQ(entry::sim_statics_dirty.get(), 0u);
         EXPECT_EQ(entry::sim_in_step.get(), 0u);
         EXPECT_EQ(entry::sim_island_count.get(), 0u);
         EXPECT_EQ(g_log, (std::vector<std::string>{"listeners"}));
     }},
    {"a frame below the minimum changes nothing",
     [](SimWorldTest& t, CpuContext& ctx) {
         entry::sim_time_accum.set(0.25f);
         t.hold_touch(ctx);
         t.frame(ctx, MIN_FRAME * 0.5f);
         EXPECT_FALSE(t.touch_pool_freed()) << "no step, so the step's pools stay";
         EXPECT_EQ(entry::sim_world_step_scale.get(), DT);
         EXPECT_EQ(entry::sim_step_ratio.get(), 1.0f);
         EXPECT_EQ(entry::sim_time_accum.get(), 0.25f);
         EXPECT_EQ(entry::sim_step_stamp.get(), 0u);
         EXPECT_TRUE(g_log.empty());
     }},
    {"a steady frame time keeps the accumulator",
     [](SimWorldTest& t, CpuContext& ctx) {
         entry::sim_time_accum.set(0.015625f);
         for (int i = 0; i < 3; ++i) {
             t.hold_touch(ctx);
             t.frame(ctx, DT);
             EXPECT_TRUE(t.touch_pool_freed()) << "accumulator + frame reaches a step each time";
         }
         EXPECT_EQ(entry::sim_time_accum.get(), 0.015625f);
         EXPECT_EQ(entry::sim_step_stamp.get(), 3u);
         // A frame of double length: step time and ratio follow it.
         t.frame(ctx, 2 * DT);
         EXPECT_EQ(entry::sim_step_ratio.get(), 2.0f);
         EXPECT_EQ(entry::sim_step_time_prev.get(), DT);
     }},
    {"motion type 1: gravity with bits 29, 30 and 7",
     [](SimWorldTest& t, CpuContext& ctx) {
         using namespace sbody;
         const u32 list = entry::sim_moving_bodies.addr;
         const u32 first = t.body(ctx, list, 1, MOTION1 | GRAVITY);
         const u32 own_g = t.body(ctx, list, 2, MOTION1 | GRAVITY | OWN_GRAVITY);
         wrf(own_g + own_gravity + 4, 4.0f);
         const u32 cleared = t.body(ctx, list, 3, MOTION1 | CLEAR_FALL);
         wrf(cleared + fall_velocity + 4, 5.0f);
         const u32 kept = t.body(ctx, list, 4, MOTION1);
         wrf(kept + fall_velocity + 4, 5.0f);
         t.frame(ctx, DT);
         const float k = DT * 2.0f * K;  // dt × scale × K
         // The mover takes the fall velocity it was handed over the step time: its step
         // displacement shows the velocity the body pass left.
         const auto step_y = [](u32 b) { return rdf(b + mover_body::step + 4); };
         EXPECT_EQ(step_y(first), GRAVITY_Y * k * DT);
         EXPECT_EQ(rdf(first + fall_velocity + 4), GRAVITY_Y * k);
         EXPECT_EQ(rdf(own_g + fall_velocity + 4), 4.0f * k);
         EXPECT_EQ(step_y(own_g), 4.0f * k * DT);
         EXPECT_EQ(step_y(cleared), 0.0f) << "gravity off and bit 7: no fall velocity";
         EXPECT_EQ(rdf(cleared + simbody::centre + 4), 0.0f) << "no move";
         EXPECT_EQ(step_y(kept), 5.0f * DT) << "gravity off without bit 7: kept";
         EXPECT_EQ(rdf(kept + simbody::centre + 4), 5.0f * DT) << "nothing in the way: the whole move";
         EXPECT_EQ(t.sleep_tests(first), 0.0f) << "motion type 1 is not tested for sleep";
     }},
    {"an asleep motion-type-2 body loses bit 2 and gets nothing else",
     [](SimWorldTest& t, CpuContext& ctx) {
         using namespace sbody;
         const u32 b = t.body(ctx, entry::sim_moving_bodies.addr, 1, ASLEEP | KEEP_AWAKE | GRAVITY);
         const u32 awake = t.body(ctx, entry::sim_moving_bodies.addr, 2, KEEP_AWAKE | GRAVITY);
         wrf(awake + displacement + 4, 1.0f);
         t.frame(ctx, DT);
         EXPECT_EQ(get(b, flags), ASLEEP | GRAVITY);
         EXPECT_EQ(rdf(b + displacement + 4), 0.0f);
         EXPECT_EQ(rdf(b + simbody::centre + 4), 0.0f) << "not integrated";
         // G × scale: gravity × dt² × K × 2, added before the integration (which moves the
         // body by it: no retention, the whole move taken) and cleared after it.
         EXPECT_EQ(rdf(awake + simbody::centre + 4), 1.0f + GRAVITY_Y * (DT * DT * K) * 2.0f);
         EXPECT_EQ(rdf(awake + displacement + 4), 0.0f);
         EXPECT_EQ(get(awake, flags), GRAVITY | simbody::bit(simbody::POINTS_CURRENT)) << "the integration placed its corners";
     }},
    // The bodies rest (asleep), so the links the pairing makes are kept untested and stay in
    // the world list with the step's stamp.
    {"plain bodies pair; two bit-23 bodies never link",
     [](SimWorldTest& t, CpuContext& ctx) {
         using namespace sbody;
         const u32 list = entry::sim_moving_bodies.addr;
         t.body(ctx, list, 1, ASLEEP | NO_DYNAMIC_PAIRING);
         t.body(ctx, list, 2, ASLEEP | NO_DYNAMIC_PAIRING);
         t.body(ctx, list, 3, ASLEEP);
         t.body(ctx, list, 4, ASLEEP);
         t.body(ctx, entry::sim_static_bodies.addr, 5, STATIC | ASLEEP);
         entry::sim_statics_dirty.set(1);
         t.frame(ctx, DT);
         EXPECT_FALSE(paired(1, 2));
         EXPECT_EQ(link_of(1, 2), 0u);
         EXPECT_TRUE(paired(3, 4));
         EXPECT_TRUE(paired(1, 5)) << "bit 23 still meets the static bodies";
         EXPECT_TRUE(paired(2, 5));
         EXPECT_FALSE(paired(2, 3)) << "a bit-23 body is never filed in the dynamic grid";
         EXPECT_FALSE(paired(1, 3));
         EXPECT_TRUE(paired(3, 5));
         EXPECT_TRUE(paired(4, 5));
         EXPECT_EQ(entry::sim_link_count.get(), 5u) << "each pair once";
         EXPECT_EQ(filed_in(u32{entry::sim_grid_dynamic}), (std::vector<u32>{3, 4}));
         EXPECT_EQ(filed_in(u32{entry::sim_grid_static}), (std::vector<u32>{5}));
         // 1 and 2 have one each; 4 and 3 each opened one on meeting 5, and meeting each other
         // merged them, the emptied one staying listed.
         EXPECT_EQ(entry::sim_island_count.get(), 4u);
         EXPECT_EQ(get(t.body_at(3), island), get(t.body_at(4), island));
         EXPECT_NE(get(t.body_at(1), island), get(t.body_at(2), island));
     }},
    {"a kinematic bit-23 body is never filed",
     [](SimWorldTest& t, CpuContext& ctx) {
         using namespace sbody;
         t.body(ctx, entry::sim_kinematic_bodies.addr, 1, KINEMATIC | NO_DYNAMIC_PAIRING);
         const u32 filed = t.body(ctx, entry::sim_kinematic_bodies.addr, 2, KINEMATIC);
         const u32 bare = t.body(ctx, entry::sim_kinematic_bodies.addr, 3, KINEMATIC | simbody::bit(simbody::SUPPORTED), false);
         t.frame(ctx, DT);
         EXPECT_EQ(filed_in(u32{entry::sim_grid_dynamic}), (std::vector<u32>{2})) << "1 has bit 23, 3 no shape";
         EXPECT_EQ(t.sleep_tests(filed), 1.0f);
         EXPECT_EQ(t.sleep_tests(bare), 0.0f) << "no shape record: disabled";
         EXPECT_NE(get(bare, flags) & simbody::bit(simbody::SUPPORTED_LAST), 0u) << "its per-step bits still shift";
         EXPECT_EQ(get(bare, flags) & simbody::bit(simbody::SUPPORTED), 0u);
     }},
};

class SimWorldStepTest : public SimWorldTest, public ::testing::WithParamInterface<StepCase> {};
TEST_P(SimWorldStepTest, Step) {
    SCOPED_TRACE(GetParam().name);
    run([&](CpuContext& ctx) {
        world(ctx);
        GetParam().run(*this, ctx);
    });
}
INSTANTIATE_TEST_SUITE_P(Cases, SimWorldStepTest, ::testing::ValuesIn(kStepCases));

// ---- Links and islands ------------------------------------------------------------------------

TEST_F(SimWorldTest, LinkNotFoundAgainIsReleasedBeforeAnySolve) {
    run([&](CpuContext& ctx) {
        world(ctx);
        using namespace sbody;
        const u32 list = entry::sim_moving_bodies.addr;
        // 1 and 2 rest, so their link, met again, is kept untested by the solve.
        const u32 a = body(ctx, list, 1, ASLEEP), b = body(ctx, list, 2, ASLEEP);
        const u32 c = body(ctx, list, 3, ASLEEP | NO_DYNAMIC_PAIRING), d = body(ctx, list, 4, NO_DYNAMIC_PAIRING);
        const u32 kept = link(ctx, a, b, 0);  // 1 and 2 meet again in this step: the pairing refreshes it
        link(ctx, c, d, 0);                   // 3 and 4 never meet
        frame(ctx, DT);
        EXPECT_EQ(entry::sim_link_count.get(), 1u);
        EXPECT_EQ(entry::sim_link_list.get(), kept) << "found again, not made anew";
        EXPECT_EQ(get(kept, slink::key), 2u << 16 | 1u);
        EXPECT_EQ(get(kept, slink::stamp), entry::sim_step_stamp.get());
        EXPECT_EQ(get(kept, slink::next), 0u);
        EXPECT_EQ(get(c, flags) & ASLEEP, ASLEEP) << "expiry releases without waking";
        EXPECT_EQ(get(d, flags) & ASLEEP, 0u);
        // The islands come from this step's pairing only: 1 and 2 share one, 3 and 4 (whose
        // link expired) have one each, and no solve saw their link.
        EXPECT_EQ(entry::sim_island_count.get(), 3u);
        EXPECT_EQ(get(a, island), get(b, island));
        EXPECT_NE(get(c, island), get(d, island));
        for (u32 body : {c, d}) EXPECT_EQ(get(get(body, island), sisland::links), 0u) << serial(body);
    });
}

// An island {bodies, links} built by hand in the scratch area: two unit boxes, A awake or
// asleep, B static under it. Where the boxes overlap, each pass of the link's real narrow
// phase pushes A a thirty-second up out of B, so A's height counts the passes; a refresh of
// A's contacts rewrites its box from the sentinel it starts with.
struct SolveCase {
    const char* name;
    u32 a_flags, b_flags;
    bool with_link;
    float a_y;  // A's centre height; B's is 0
    u32 passes_seen;  // pushes A takes
    bool link_dropped;
};
void PrintTo(const SolveCase& c, std::ostream* os) { *os << c.name; }
const SolveCase kSolveCases[] = {
    {"no links: one pass", 0, 0, false, 0.5f, 0, false},
    {"a link that keeps contact: five passes", 0, 0, true, 0.5f, 5, false},
    {"both bodies asleep: the link is kept untested", sbody::ASLEEP, sbody::ASLEEP, true, 0.5f, 0, false},
    {"a link whose bodies are apart is dropped after one pass", 0, 0, true, 3.0f, 0, true},
};

class SimIslandSolveTest : public SimWorldTest, public ::testing::WithParamInterface<SolveCase> {};
TEST_P(SimIslandSolveTest, Passes) {
    const SolveCase& c = GetParam();
    SCOPED_TRACE(c.name);
    {
        run([&](CpuContext& ctx) {
            world(ctx);
            const u32 list = entry::sim_moving_bodies.addr;
            const u32 a = body(ctx, list, 1, c.a_flags), b = body(ctx, list, 2, c.b_flags | sbody::STATIC);
            for (u32 x : {a, b}) {
                const u32 s = get(x, sbody::shape);
                set(s, simshape::extent_x, 0.5f), set(s, simshape::extent_y, 0.5f), set(s, simshape::extent_z, 0.5f);
                set(x, simbody::inv_mass, 1.0f);
            }
            vec3_put(a + simbody::centre, {0, c.a_y, 0}), vec3_put(a + simbody::prev_centre, {0, c.a_y, 0});
            const MinMaxBox a_box{{-0.5f, c.a_y - 0.5f, -0.5f}, {0.5f, c.a_y + 0.5f, 0.5f}};
            const MinMaxBox b_box{{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};
            box_put(a + simbody::bounds, a_box), box_put(b + simbody::bounds, b_box);
            // A contact node on the awake body: the first pass gives it back.
            const u32 node = gcall<entry::pool_alloc>(ctx, u32{entry::sim_contact_pool});
            wr32(node, 0);
            set(a, sbody::contacts, node);
            const u32 island = gcall<entry::cxx_operator_new>(ctx, 40u);
            const u32 n1 = island + 12, n2 = island + 20, ln = island + 28;
            put_words(n1, {a, n2});
            put_words(n2, {b, 0});
            put_words(island, {n1, 0, 0});
            u32 e = 0;
            if (c.with_link) {
                e = link(ctx, a, b, 0);
                put_words(ln, {e + slink::BODY, 0});
                set(island, sisland::links, ln);
            }
            gcall<entry::sim_island_solve>(ctx, island);
            EXPECT_FLOAT_EQ(rdf(a + simbody::centre + 4), c.a_y + c.passes_seen / 32.0f);
            EXPECT_EQ(rdf(a + simbody::centre), 0.0f) << "pushed along the normal only";
            const bool a_awake = (c.a_flags & sbody::ASLEEP) == 0;
            // Refreshed, A's box is the one of its place (swept from where it stood).
            const MinMaxBox a_now = box_at(a + simbody::bounds);
            if (a_awake) {
                EXPECT_FLOAT_EQ(a_now.lo[1], c.a_y - 0.5f);
                EXPECT_FLOAT_EQ(a_now.hi[1], c.a_y + c.passes_seen / 32.0f + 0.5f);
            } else {
                EXPECT_EQ(a_now.lo[1], a_box.lo[1]) << "an asleep body is not refreshed";
                EXPECT_EQ(a_now.hi[1], a_box.hi[1]);
            }
            const MinMaxBox b_now = box_at(b + simbody::bounds);
            for (u32 k = 0; k < 3; ++k)
                EXPECT_TRUE(b_now.lo[k] == b_box.lo[k] && b_now.hi[k] == b_box.hi[k]) << "a static body is not refreshed";
            // An awake body is tested once (an asleep one leaves the rule at once, unseen).
            EXPECT_EQ(sleep_tests(a), a_awake ? 1.0f : 0.0f);
            EXPECT_EQ(sleep_tests(b), 0.0f) << "nor tested for sleep";
            EXPECT_EQ(get(b, sbody::flags) & sbody::ASLEEP, c.b_flags & sbody::ASLEEP) << "a tested static body would sleep at once";
            if (a_awake) {
                EXPECT_EQ(get(a, sbody::contacts), 0u);
                EXPECT_EQ(get(u32{entry::sim_contact_pool}, fpool::first_chunk), 0u) << "the node went back";
            }
            if (c.with_link && !c.link_dropped) {
                EXPECT_EQ(rd32(ln), e + slink::BODY);
                EXPECT_EQ(entry::sim_link_list.get(), e);
                EXPECT_EQ(entry::sim_link_count.get(), 1u);
            }
            if (c.link_dropped) {
                EXPECT_EQ(rd32(ln), 0u);
                EXPECT_EQ(entry::sim_link_list.get(), 0u);
                EXPECT_EQ(entry::sim_link_count.get(), 0u);
            }
        });
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, SimIslandSolveTest, ::testing::ValuesIn(kSolveCases));

// A box thrown down at a world-mesh floor, stepped by the world: the integration's swept clamp
// stops it on the floor and keeps it there, never below; the static-world contact kernels of
// each pass run on it too.
TEST_F(SimWorldTest, AFallingBoxStopsOnTheWorldMeshFloor) {
    run([&](CpuContext& ctx) {
        world(ctx);
        gcall<entry::sim_static_init_proxy_pools>(ctx, 1u, 0xFFFFu);
        // The floor: one quad on y = 0, 20 wide, both halves facing up, under its own box tree.
        u32 next = 0x0B000000u;
        auto alloc = [&](u32 n) {
            const u32 a = next;
            next += (n + 15u) & ~15u;
            guest_fill(a, 0, n);
            return a;
        };
        const u32 mesh = entry::sim_world_mesh;
        guest_fill(mesh, 0, simwmesh::size);
        const u32 parts = alloc(simwpart::size), quads = alloc(simwmesh::QUAD_BYTES), verts = alloc(4 * simwmesh::VERTEX_BYTES);
        set(mesh, simwmesh::parts, parts), set(mesh, simwmesh::part_count, 1u);
        set(mesh, simwmesh::quads, quads), set(mesh, simwmesh::quad_count, 1u);
        set(mesh, simwmesh::vertices, verts), set(mesh, simwmesh::vertex_count, 4u);
        set(mesh, simwmesh::surfaces, alloc(2)), set(mesh, simwmesh::surface_count, 1u);
        set(mesh, simwmesh::materials, alloc(2)), set(mesh, simwmesh::material_count, 1u);
        set(mesh, simwmesh::quad_features, alloc(1));
        const Vec3 c[4] = {{-10, 0, -10}, {-10, 0, 10}, {10, 0, 10}, {10, 0, -10}};
        for (u32 k = 0; k < 4; ++k) {
            vec3_put(verts + simwmesh::VERTEX_BYTES * k, c[k]);
            wr16(quads + 2 * k, (u16)k);
        }
        geo_test::build_box_tree(parts + simwpart::quad_tree, {{{c[0], c[2], c[0]}}}, alloc);
        set(mesh, simwmesh::part_tree_nodes, 0u);
        for (u32 w = 0; w < 6; ++w) wr32(mesh + simwmesh::part_tree_box + 4 * w, rd32(parts + simwpart::box + 4 * w));

        // The image's constants of the integration and the sweeps.
        entry::simbody_support_threshold.set(-0.5f);
        entry::simbody_integrate_box_min.set(1e30f), entry::simbody_integrate_box_max.set(-1e30f);
        entry::simbody_box_empty_min.set(1e30f), entry::simbody_box_empty_max.set(-1e30f);
        entry::simbody_sweep_proxy_margin.set(0.25f), entry::simbody_proxy_margin.set(0.25f);
        entry::simbody_sweep_offset.set(0.0f);
        entry::sim_cover_box_radius_scale.set(1.0f);
        entry::sim_tri_unit.set(1.0f), entry::sim_tri_det_lo.set(-1e-6f), entry::sim_tri_det_hi.set(1e-6f);
        entry::sim_sweep_time_start.set(1.0f), entry::sim_sweep_one.set(1.0f);
        entry::sim_sweep_point_min_a.set(1e-6f), entry::sim_sweep_point_disc_factor.set(4.0f);
        entry::sim_sweep_segment_min_a.set(1e-6f), entry::sim_sweep_segment_disc_factor.set(4.0f);
        entry::sim_sweep_world_back_off.set(0.01f);

        // A unit cube (eight corners) 3 above the floor, falling at 1 a step.
        using namespace simbody;
        const u32 b = body(ctx, entry::sim_moving_bodies.addr, 1, sbody::GRAVITY);
        const u32 s = get(b, shape), points = get(s, simshape::points), local = alloc(8 * 16);
        set(s, simshape::extent_x, 0.5f), set(s, simshape::extent_y, 0.5f), set(s, simshape::extent_z, 0.5f);
        set(points, simpoints::count, 8u), set(points, simpoints::points, local);
        for (u32 k = 0; k < 8; ++k) vec3_put(local + 16 * k, {k & 1 ? 0.5f : -0.5f, k & 2 ? 0.5f : -0.5f, k & 4 ? 0.5f : -0.5f});
        set(b, world_points_a, alloc(8 * 16)), set(b, world_points_b, alloc(8 * 16));
        for (u32 k = 0; k < 3; ++k) wrf(b + rows + 16 * k + 4 * k, 1.0f);
        set(b, linear_retention, 1.0f), set(b, angular_retention, 1.0f);
        set(b, category_mask, ~0u), set(b, accept_mask, ~0u);
        vec3_put(b + centre, {0, 3, 0}), vec3_put(b + prev_centre, {0, 3, 0}), vec3_put(b + origin, {0, 3, 0});
        vec3_put(b + step_velocity, {0, -1, 0});
        float lowest = 3.0f;
        for (int i = 0; i < 12; ++i) {
            frame(ctx, DT);
            lowest = std::min(lowest, rdf(b + centre + 4));
        }
        EXPECT_GE(lowest, 0.5f - 1e-4f) << "the cube never sank into the floor";
        EXPECT_NEAR(rdf(b + centre + 4), 0.51f, 1e-4f) << "it stands on the floor, the sweep's back-off above it";
        EXPECT_NE(get(b, flags) & bit(TOUCHED), 0u);
        EXPECT_EQ(rdf(b + centre), 0.0f);
    });
}

TEST_F(SimWorldTest, ReleaseWithWakingLeavesAStaticBodyAsleep) {
    run([&](CpuContext& ctx) {
        world(ctx);
        using namespace sbody;
        const u32 a = body(ctx, entry::sim_static_bodies.addr, 1, STATIC | ASLEEP);
        const u32 b = body(ctx, entry::sim_moving_bodies.addr, 2, ASLEEP | GRAVITY);
        set(a, rest_timer, 3.0f);
        set(b, rest_timer, 3.0f);
        const u32 e = link(ctx, a, b, 0);
        gcall<entry::sim_link_release>(ctx, e + slink::BODY, 1u);
        EXPECT_EQ(get(a, flags), STATIC | ASLEEP);
        EXPECT_EQ(get(a, rest_timer), 3.0f);
        EXPECT_EQ(get(b, flags), GRAVITY);
        EXPECT_EQ(get(b, rest_timer), 0.0f);
        EXPECT_EQ(entry::sim_link_count.get(), 0u);
        EXPECT_EQ(entry::sim_link_list.get(), e) << "the caller unlinks";
    });
}

// ---- Grids ------------------------------------------------------------------------------------

TEST_F(SimWorldTest, GridResetsAndTheStaticRebuild) {
    run([&](CpuContext& ctx) {
        world(ctx);
        const u32 dyn = entry::sim_grid_dynamic, stat = entry::sim_grid_static;
        struct {
            GuestEntry reset;
            float dyn_scale, stat_scale;
        } const cases[] = {
            {entry::sim_grid_dynamic_reset, 0.125f, 9.0f},
            {entry::sim_grid_static_reset, 9.0f, 0.25f},
        };
        for (const auto& c : cases) {
            for (u32 g : {dyn, stat}) {
                set(g, sgrid::cell_scale, 9.0f);
                set(g, sgrid::largest_extent, 4.0f);
                set(g, sgrid::next_free, get(g, sgrid::base) + 36);
                wr32(g + 4 * 30, 0x1234);
            }
            call_at(c.reset.addr);
            EXPECT_EQ(get(dyn, sgrid::cell_scale), c.dyn_scale);
            EXPECT_EQ(get(stat, sgrid::cell_scale), c.stat_scale);
        }
        EXPECT_EQ(get(stat, sgrid::largest_extent), 0.0f);
        EXPECT_EQ(get(stat, sgrid::next_free), get(stat, sgrid::base));
        EXPECT_EQ(rd32(stat + 4 * 30), 0u);
        gcall<entry::sim_grids_reset>(ctx);
        EXPECT_EQ(get(dyn, sgrid::cell_scale), 0.5f);
        EXPECT_EQ(get(stat, sgrid::cell_scale), 0.5f);
        EXPECT_EQ(get(dyn, sgrid::next_free), get(dyn, sgrid::base));

        // The rebuild: an empty list still clears the flag; a body without a shape record is
        // disabled and not filed; nothing happens while the flag is down.
        entry::sim_statics_dirty.set(1);
        gcall<entry::sim_grid_static_refresh>(ctx);
        EXPECT_EQ(entry::sim_statics_dirty.get(), 0u);
        EXPECT_EQ(get(stat, sgrid::cell_scale), 0.25f);
        const u32 bare = body(ctx, entry::sim_static_bodies.addr, 1, sbody::STATIC, false);
        const u32 solid = body(ctx, entry::sim_static_bodies.addr, 2, sbody::STATIC);
        set(solid, sbody::island, 77u);
        gcall<entry::sim_grid_static_refresh>(ctx);
        EXPECT_TRUE(filed_in(stat).empty());
        EXPECT_EQ(get(solid, sbody::island), 77u) << "flag down: nothing done";
        entry::sim_statics_dirty.set(1);
        gcall<entry::sim_grid_static_refresh>(ctx);
        EXPECT_EQ(get(bare, sbody::flags), sbody::STATIC | sbody::DISABLED);
        EXPECT_EQ(filed_in(stat), (std::vector<u32>{2}));
        EXPECT_EQ(get(solid, sbody::island), 0u);
    });
}

// ---- Stores -----------------------------------------------------------------------------------

TEST_F(SimWorldTest, BodyStoreRelease) {
    run([&](CpuContext& ctx) {
        world(ctx);
        const u32 map = entry::sim_body_map;
        set(map, sidmap::cached_id, 5);
        hold_touch(ctx);
        gcall<entry::sim_body_store_release>(ctx);
        EXPECT_EQ(get(map, sidmap::cached_id), -1);
        EXPECT_TRUE(g_log.empty());
        EXPECT_TRUE(touch_pool_freed()) << "no store: still -1 and the pools freed";

        // A store of two bodies with contacts, its index object and a further block of one
        // body (id 8 on) with contacts and an index object of its own.
        g_log.clear();
        const size_t live_before = live_blocks();
        auto bodies = [&](u32 n, u32 first_serial) {
            const u32 raw = gcall<entry::cxx_operator_new_array>(ctx, 16 + n * sbody::size);
            wr32(raw + 12, n);
            const u32 array = raw + 16;
            for (u32 i = 0; i < n; ++i) {
                const u32 b = array + i * sbody::size;
                guest_fill(b, 0, sbody::size);
                set(b, sbody::serial, first_serial + i);
                u32 head = 0;
                for (u32 k = 0; k < 3; ++k) {
                    const u32 node = gcall<entry::pool_alloc>(ctx, u32{entry::sim_contact_pool});
                    wr32(node, head);
                    head = node;
                }
                set(b, sbody::contacts, head);
                wr32(b + sbody::proxy + 36, 0x00FF0123u);
            }
            return array;
        };
        const u32 array = bodies(2, 10), rest_array = bodies(1, 20);
        const u32 indexes = index_pool_create(ctx, 8), rest_indexes = index_pool_create(ctx, 8);
        const u32 rest = gcall<entry::cxx_operator_new>(ctx, sidblock::size);
        put_words(rest, {rest_array, rest_indexes, 8, 0});
        const u32 store = gcall<entry::cxx_operator_new>(ctx, sidblock::size);
        put_words(store, {array, indexes, 0, rest});
        set(map, sidmap::first_block, store);
        hold_touch(ctx);
        gcall<entry::sim_body_store_release>(ctx);
        EXPECT_TRUE(g_log.empty());
        EXPECT_TRUE(touch_pool_freed());
        EXPECT_EQ(get(u32{entry::sim_contact_pool}, fpool::first_chunk), 0u) << "every contact node went back";
        // The further block's body, array and index object went with it: every block the store
        // took is back (the store, both arrays, both index objects, the further block, the
        // contact and touch pools' chunks).
        EXPECT_EQ(live_blocks(), live_before);
        for (u32 gone : {store, rest, array - 16, rest_array - 16, indexes, rest_indexes}) EXPECT_FALSE(services_test::heap_holds(gone)) << std::hex << gone;
        EXPECT_TRUE(heap_fast_lists_distinct()) << "no block given back twice";
        // Every body's proxy ends with the faces-only bit cleared and the default exclusions set.
        for (u32 i = 0; i < 2; ++i) EXPECT_EQ(rd32(array + i * sbody::size + sbody::proxy + 36), 0x00FE0004u) << i;
        EXPECT_EQ(rd32(rest_array + sbody::proxy + 36), 0x00FE0004u);
        EXPECT_EQ(get(map, sidmap::first_block), 0u);
        EXPECT_EQ(get(map, sidmap::cached_id), -1);
    });
}

TEST_F(SimWorldTest, FollowersAndTheSparePool) {
    run([&](CpuContext& ctx) {
        world(ctx);
        // Followers: with a body (updated), without a body and kept, without a body and not kept.
        // The carrier sits in a list of its own, out of the step's way.
        const u32 own_list = gcall<entry::cxx_operator_new>(ctx, 4u);
        wr32(own_list, 0);
        const u32 carrier = body(ctx, own_list, 9, sbody::KINEMATIC);
        vec3_put(carrier + simbody::centre, {1, 2, 3});
        for (u32 k = 0; k < 3; ++k) wrf(carrier + simbody::rows + 16 * k + 4 * ((k + 1) % 3), 1.0f);
        u32 recs[3];
        for (u32 i = 0; i < 3; ++i) {
            recs[i] = gcall<entry::cxx_operator_new>(ctx, sfollower::size);
            guest_fill(recs[i], 0, sfollower::size);
            vec3_put(recs[i] + sfollower::position, {7, 7, 7});
            set(recs[i], sfollower::body, i == 0 ? carrier : 0u);
            set(recs[i], sfollower::keep, i == 1 ? 1u : 0u);
        }
        set(recs[0], sfollower::next, recs[1]);
        set(recs[1], sfollower::next, recs[2]);
        entry::sim_followers.set(recs[0]);
        frame(ctx, DT);
        // Updated: the last pose moved back, the carrier's present pose taken.
        EXPECT_EQ(floats(recs[0] + sfollower::prev_position), (std::vector<float>{7, 7, 7}));
        EXPECT_EQ(floats(recs[0] + sfollower::position), (std::vector<float>{1, 2, 3}));
        for (u32 o = 0; o < 48; o += 4) EXPECT_EQ(rd32(recs[0] + sfollower::turn + o), rd32(carrier + simbody::rows + o)) << o;
        EXPECT_EQ(floats(recs[1] + sfollower::position), (std::vector<float>{7, 7, 7})) << "kept without being updated";
        EXPECT_EQ(floats(recs[1] + sfollower::prev_position), (std::vector<float>{0, 0, 0}));
        EXPECT_EQ(entry::sim_followers.get(), recs[0]);
        EXPECT_EQ(get(recs[1], sfollower::next), 0u) << "the unkept record was deleted";
        gcall<entry::sim_followers_free>(ctx);
        EXPECT_EQ(entry::sim_followers.get(), 0u);

        // The spare pool: no trim while an element is in use; trimmed once none is.
        const u32 pool = entry::sim_spare_pool.get();
        EXPECT_EQ(get(pool, fpool::per_chunk), 8u);
        EXPECT_EQ(get(pool, fpool::elem_size), 112u);
        const u32 e = gcall<entry::pool_alloc>(ctx, pool);
        gcall<entry::sim_unused_pool_trim>(ctx);
        EXPECT_NE(get(pool, fpool::first_chunk), 0u);
        const u32 first = get(pool, fpool::first_chunk);
        set(first, fchunk::used, 0u);  // as if the element had been given back without the pool freeing the chunk
        (void)e;
        gcall<entry::sim_unused_pool_trim>(ctx);
        EXPECT_EQ(get(pool, fpool::first_chunk), 0u);
        EXPECT_EQ(entry::sim_spare_pool.get(), pool) << "the record stays";
        gcall<entry::sim_unused_pool_free>(ctx);
        EXPECT_EQ(entry::sim_spare_pool.get(), 0u);
    });
}

// ---- Life of the world ------------------------------------------------------------------------

TEST_F(SimWorldTest, InitCreateAndShutdown) {
    run([&](CpuContext& ctx) {
        world(ctx);
        gcall<entry::sim_init>(ctx);
        EXPECT_EQ(rdf(entry::sim_world_gravity + 4), GRAVITY_Y);
        EXPECT_EQ(entry::sim_step_ratio.get(), GRAVITY_Y) << "the start ratio is the gravity constant";
        EXPECT_EQ(entry::sim_world_step_scale.get(), 0.0625f);
        EXPECT_EQ(entry::sim_step_time_prev.get(), 0.0625f);
        // The wake command is in the console: no argument, kept over a console reset, open to all.
        const u32 cmd = console::find_command(ctx, entry::sim_wake_command_name);
        ASSERT_NE(cmd, 0u);
        EXPECT_EQ(get(cmd, ccmd::handler), guest_entry_address(entry::sim_console_wake_all));
        EXPECT_EQ(get(cmd, ccmd::kind), u32{ARG_NONE});
        EXPECT_EQ(get(cmd, ccmd::transient), 0u);
        EXPECT_EQ(get(cmd, ccmd::permissions), 0u);

        // A world with links, a step-table object, a follower and body lists, then emptied.
        const u32 a = body(ctx, entry::sim_moving_bodies.addr, 1, sbody::ASLEEP);
        const u32 b = body(ctx, entry::sim_moving_bodies.addr, 2, sbody::ASLEEP);
        link(ctx, a, b, 0);
        link(ctx, b, a, 0);
        const u32 obj = gcall<entry::cxx_operator_new>(ctx, 8u);
        id_table_push(ctx, entry::sim_step_table, obj, 1);
        const u32 f = gcall<entry::cxx_operator_new>(ctx, sfollower::size);
        set(f, sfollower::body, 0u);
        set(f, sfollower::keep, 1u);
        set(f, sfollower::next, 0u);
        entry::sim_followers.set(f);
        entry::sim_step_stamp.set(9);
        // The handle map: one block of 16 entries with two live indexes.
        const u32 hmap = gcall<entry::cxx_operator_new>(ctx, 20u);
        put_words(hmap, {0, 16, 0, 3, 0});
        wr32(entry::sim_handle_map + 4, hmap);
        const u32 hidx = index_pool_create(ctx, 16);
        index_pool_take(hidx);
        index_pool_take(hidx);
        const u32 hblock = gcall<entry::cxx_operator_new>(ctx, sidblock::size);
        put_words(hblock, {gcall<entry::cxx_operator_new_array>(ctx, 16 * 68u), hidx, 0, 0});
        set(hmap, sidmap::first_block, hblock);
        g_log.clear();
        give_mesh(ctx);
        gcall<entry::sim_world_create>(ctx, 0x100u);  // only the low byte counts
        EXPECT_FALSE(mesh_released());
        EXPECT_EQ(entry::sim_link_count.get(), 0u);
        EXPECT_EQ(entry::sim_link_list.get(), 0u);
        EXPECT_EQ(get(u32{entry::sim_link_pool}, fpool::first_chunk), 0u) << "the link pool's chunks are freed";
        EXPECT_EQ(get(a, sbody::flags), sbody::ASLEEP) << "released without waking";
        EXPECT_EQ(get(u32{entry::sim_step_table}, idtab::count), 0u);
        EXPECT_EQ(entry::sim_followers.get(), 0u);
        EXPECT_EQ(get(hmap, sidmap::first_block), 0u);
        EXPECT_EQ(get(hmap, sidmap::cached_id), -1);
        EXPECT_EQ(entry::sim_moving_bodies.get(), 0u) << "no list is left pointing into the freed store";
        EXPECT_EQ(entry::sim_step_stamp.get(), 0u);
        EXPECT_EQ(entry::sim_statics_dirty.get(), 1u);
        EXPECT_EQ(entry::sim_world_step_scale.get(), DT);
        EXPECT_EQ(get(u32{entry::sim_grid_static}, sgrid::cell_scale), 0.5f);
        EXPECT_EQ(g_log.back(), "listeners clear");
        EXPECT_EQ(entry::sim_listener_next_id.get(), 0u) << "the ids start again";
        gcall<entry::sim_world_create>(ctx, 1u);
        EXPECT_TRUE(mesh_released());

        add_listener(ctx);
        g_log.clear();
        hold_touch(ctx);
        give_mesh(ctx);
        gcall<entry::sim_shutdown>(ctx);
        EXPECT_TRUE(mesh_released());
        EXPECT_TRUE(touch_pool_freed());
        EXPECT_EQ(entry::sim_spare_pool.get(), 0u);
        EXPECT_EQ(g_log.back(), "listeners clear");
        give_mesh(ctx);
        gcall<entry::sim_level_end>(ctx);
        EXPECT_TRUE(mesh_released());
        EXPECT_EQ(gcall_f<entry::sim_get_const_float>(ctx), -9.5f);
        const u32 out = gcall<entry::cxx_operator_new>(ctx, 16u);
        wr32(out + 12, 0xAAAAu);
        wrf(get(a, sbody::shape) + 4, 1.5f);
        EXPECT_EQ(gcall<entry::sim_body_shape_extents>(ctx, out, a), out);
        EXPECT_EQ(rdf(out), 1.5f);
        set(a, sbody::shape, 0u);
        gcall<entry::sim_body_shape_extents>(ctx, out, a);
        EXPECT_EQ(rdf(out), 0.0f);
        EXPECT_EQ(rd32(out + 12), 0xAAAAu) << "the fourth word is not written";
    });
}

// The step-table pass calls every live object and purges the marked nodes after the walk; a
// step of a busy world takes no heap memory (and none at all without purges).
TEST_F(SimWorldTest, StepTablePassAndNoAllocation) {
    run([&](CpuContext& ctx) {
        world(ctx);
        const u32 vt = gcall<entry::cxx_operator_new>(ctx, 12u);
        register_double(STEP_METHOD, d_step_object);
        put_words(vt, {0, 0, STEP_METHOD});
        for (u32 i = 0; i < 3; ++i) {
            const u32 obj = gcall<entry::cxx_operator_new>(ctx, 8u);
            put_words(obj, {vt, 0x50 + i});
            id_table_push(ctx, entry::sim_step_table, obj, i);
        }
        using namespace sbody;
        body(ctx, entry::sim_kinematic_bodies.addr, 1, KINEMATIC);
        body(ctx, entry::sim_moving_bodies.addr, 2, MOTION1 | GRAVITY);
        body(ctx, entry::sim_moving_bodies.addr, 3, GRAVITY);
        body(ctx, entry::sim_moving_bodies.addr, 4, 0);
        body(ctx, entry::sim_static_bodies.addr, 5, STATIC);
        entry::sim_statics_dirty.set(1);
        // The heap's own state record changes with every allocation and release, even one that
        // gives back what it took.
        std::vector<u8> heap = heap_state_bytes();
        gcall<entry::cxx_operator_delete>(ctx, gcall<entry::cxx_operator_new>(ctx, 4u));
        ASSERT_NE(heap_state_bytes(), heap) << "the record sees a taken and given back block";
        frame(ctx, DT);  // the first pairs take the link pool's chunk
        g_log.clear();
        heap = heap_state_bytes();
        frame(ctx, DT);
        frame(ctx, DT);
        EXPECT_EQ(heap_state_bytes(), heap) << "the steps took no heap memory";
        EXPECT_EQ(count_of("object 50") + count_of("object 51") + count_of("object 52"), 6u);
        EXPECT_EQ(entry::sim_island_count.get(), 3u);
        // 2 (its fall too short a move for the mover) and 4 stayed at the origin, where they met
        // each other, the kinematic 1 and the static 5: one island holds them and the five
        // links, all dropped by the solve (boxes with no extent have no depth to touch by).
        // 3 fell away from them, alone.
        const u32 two = body_at(2), three = body_at(3), four = body_at(4);
        EXPECT_EQ(get(two, sbody::island), get(four, sbody::island));
        EXPECT_EQ(island_links(four), 5u);
        EXPECT_EQ(island_links(three), 0u);
        EXPECT_EQ(entry::sim_link_count.get(), 0u);

        // A node marked deleted is skipped and freed once the walk is over.
        const u32 table = entry::sim_step_table;
        for (u32 k = 0; k < get(table, idtab::size); ++k)
            for (u32 n = rd32(get(table, idtab::buckets) + 4 * k); n != 0; n = get(n, idnode::next))
                if (rd32(get(n, idnode::item) + 4) == 0x51) set(n, idnode::deleted, (u8)1);
        g_log.clear();
        frame(ctx, DT);
        EXPECT_EQ(count_of("object 51"), 0u);
        EXPECT_EQ(get(u32{entry::sim_step_table}, idtab::count), 2u);
    });
}

// A step time of zero or less never empties an accumulator above the cap: the step skips the
// clamp and says so; a huge accumulator is clamped in bounded time.
TEST_F(SimWorldTest, AccumulatorClampIsBounded) {
    run([&](CpuContext& ctx) {
        world(ctx);
        log_capture_start();
        entry::sim_world_step_scale.set(0.0f);
        entry::sim_time_accum.set(1.0f);
        gcall<entry::sim_step>(ctx);
        EXPECT_EQ(entry::sim_time_accum.get(), 1.0f);
        EXPECT_TRUE(log_contains("step time 0 is not positive"));
        EXPECT_EQ(entry::sim_in_step.get(), 0u);

        entry::sim_world_step_scale.set(DT);
        entry::sim_time_accum.set(0.15625f);  // five steps; the cap is two
        gcall<entry::sim_step>(ctx);
        EXPECT_EQ(entry::sim_time_accum.get(), 2 * DT - DT);
        entry::sim_time_accum.set(1.0e30f);
        gcall<entry::sim_step>(ctx);
        EXPECT_EQ(entry::sim_time_accum.get(), 2 * DT - DT);
        EXPECT_TRUE(log_contains("time accumulator still above"));
    });
}
}  // namespace sim_world_unit_test

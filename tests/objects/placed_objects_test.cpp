// Placed objects at their guest entries: construction and the containers, hide reasons, the
// transform node's sample intake, its kernels and per-frame evaluation, on a test class whose
// virtual operations record what they are asked.
#include <cmath>
#include <string>
#include <vector>
#include "game/objects/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/placed.h"
#include "game/simulation/entries.h"
#include "tests/engine/engine_fixture.h"
#include "tests/objects/placed_fixture.h"
#include "tests/support/image_table.h"

namespace objects_placed_objects_test {
namespace {

namespace {
using namespace placed_test;
using Calls = std::vector<std::string>;

class Placed : public PlacedFixture {};

// The members of a list, in address order.
std::vector<u32> members(CpuContext& ctx, u32 lists) {
    std::vector<u32> seen;
    keyed_lists_walk(ctx, lists, Flavour::shared, [&](u32 o) { seen.push_back(o); });
    std::sort(seen.begin(), seen.end());
    return seen;
}
bool has(const std::vector<u32>& v, u32 o) { return std::find(v.begin(), v.end(), o) != v.end(); }

u32 vec(CpuContext& ctx, float x, float y, float z) {
    const u32 a = gcall<entry::cxx_operator_new>(ctx, 16u);
    vec3_put(a, Vec3{x, y, z});
    return a;
}
u32 quat(CpuContext& ctx, float x, float y, float z, float w) {
    const u32 a = gcall<entry::cxx_operator_new>(ctx, 16u);
    quat_put(a, Quat{x, y, z, w});
    return a;
}
void push(CpuContext& ctx, u32 node, u32 pos, u32 q, float t) {
    gcall<entry::object_node_set_transform>(ctx, node, pos, q, 0u, t);
}
}  // namespace

TEST_F(Placed, ConstructionListsTheObjectAndDestructionLeavesTheLists) {
    // A node with no samples stands at our default place, the origin, from the start-up.
    for (u32 k = 0; k < 3; ++k) EXPECT_EQ(rdf(entry::node_default_position + 4 * k), 0.0f) << k;
    EXPECT_EQ(rdf(entry::node_default_quat + 12), 1.0f) << "and turns by our identity";
    run([&](CpuContext& ctx) {
        boot(ctx);
        const u32 a = make(ctx, 500), b = make(ctx, 501);
        const u32 node = get(a, placed::node);
        ASSERT_NE(node, 0u);
        EXPECT_EQ(get(node, tnode::state), tnode::EMPTY);
        EXPECT_EQ(get(node, tnode::mode), 1);
        EXPECT_EQ(get(node, tnode::spare), -1);
        EXPECT_EQ(gcall<entry::placed_object_position_ptr>(ctx, a), entry::node_default_position);
        EXPECT_EQ(gcall<entry::transform_node_is_moving>(ctx, node), 1u);
        EXPECT_EQ(get(a, placed::flags), 0xF0F00000u | placed::MOVING | placed::LISTED_WHEN_VISIBLE);
        EXPECT_EQ(get(a, placed::position_stamp), placed::STAMP_NONE);
        EXPECT_EQ(rdf(a + placed::rotation + 16), 1.0f);
        EXPECT_EQ(id_table_find(entry::placed_objects_by_id, 501, false, Flavour::shared), b);
        EXPECT_EQ(members(ctx, entry::placed_objects), (std::vector<u32>{a, b}));
        EXPECT_EQ(members(ctx, entry::visible_objects), (std::vector<u32>{a, b}));

        // A hidden object that takes part in visibility is not in the visible list any more,
        // so its destructor does not look for it there.
        gcall<entry::placed_object_index_add>(ctx, b);
        gcall<entry::object_flag8_set>(ctx, b, 1u);
        const u32 gen = entry::indexed_objects_generation.get();
        gcall<entry::placed_object_dtor>(ctx, b, PCTAB);
        EXPECT_EQ(entry::indexed_objects_generation.get(), gen + 1);
        EXPECT_EQ(members(ctx, entry::placed_objects), (std::vector<u32>{a}));
        EXPECT_EQ(members(ctx, entry::indexed_objects), (std::vector<u32>{}));
        EXPECT_EQ(id_table_find(entry::placed_objects_by_id, 501, false, Flavour::shared), 0u);
        gcall<entry::placed_object_dtor>(ctx, a, PCTAB);
        EXPECT_EQ(members(ctx, entry::visible_objects), (std::vector<u32>{}));
    });
}

TEST_F(Placed, RegistrationSkipsDuplicatesAndObjectsBeingRemoved) {
    run([&](CpuContext& ctx) {
        boot(ctx);
        const u32 a = make(ctx, 600);
        const u32 twin = make(ctx, 600);  // same id: no second node, no second list entry
        const u32 n1 = make(ctx, OBJECT_ID_NONE), n2 = make(ctx, OBJECT_ID_NONE);
        EXPECT_EQ(get(entry::placed_objects_by_id, idtab::count), 3u);  // a and both 999 objects
        EXPECT_FALSE(has(members(ctx, entry::placed_objects), twin));
        (void)n1;
        (void)n2;
        const u32 gone = make_raw(ctx, 601);
        const u32 root = object_root_of(gone, Flavour::shared);
        set(root, oroot::flags, get(root, oroot::flags) | oroot::REMOVING);
        gcall<entry::placed_object_register>(ctx, gone);
        EXPECT_EQ(id_table_find(entry::placed_objects_by_id, 601, false, Flavour::shared), 0u);
        EXPECT_FALSE(has(members(ctx, entry::placed_objects), gone));

        // Every index add or remove moves the generation on, present or not.
        const u32 g0 = entry::indexed_objects_generation.get();
        EXPECT_EQ(gcall<entry::placed_object_index_add>(ctx, a), g0 + 1);
        EXPECT_EQ(gcall<entry::placed_object_index_add>(ctx, a), g0 + 2);
        EXPECT_EQ(gcall<entry::placed_object_index_remove>(ctx, a), g0 + 3);
        EXPECT_EQ(gcall<entry::placed_object_index_remove>(ctx, a), g0 + 4);

        // Deactivate then activate: visible again, but out of the index.
        gcall<entry::placed_object_index_add>(ctx, a);
        gcall<entry::placed_object_deactivate>(ctx, a);
        EXPECT_FALSE(has(members(ctx, entry::visible_objects), a));
        gcall<entry::placed_object_activate>(ctx, a);
        EXPECT_TRUE(has(members(ctx, entry::visible_objects), a));
        EXPECT_FALSE(has(members(ctx, entry::indexed_objects), a));
    });
}

TEST_F(Placed, HideReasonsChangeVisibilityOnlyOnTheEdges) {
    run([&](CpuContext& ctx) {
        boot(ctx);
        const u32 a = make(ctx, 700);
        auto visible = [&] { return has(members(ctx, entry::visible_objects), a); };
        gcall<entry::object_flag8_set>(ctx, a, 1u);
        EXPECT_FALSE(visible());
        gcall<entry::placed_object_set_hide9>(ctx, a, 1u);
        gcall<entry::object_flag8_set>(ctx, a, 0u);
        EXPECT_FALSE(visible());
        EXPECT_EQ(take_calls(), (Calls{"visibility 700"}));
        gcall<entry::placed_object_set_hide9>(ctx, a, 0u);
        EXPECT_TRUE(visible());
        EXPECT_EQ(take_calls(), (Calls{"visibility 700"}));

        // Without the listed-when-visible bit only the flag word changes.
        set(a, placed::flags, get(a, placed::flags) & ~placed::LISTED_WHEN_VISIBLE);
        gcall<entry::placed_object_set_hide10>(ctx, a, 1u);
        EXPECT_EQ(get(a, placed::flags) & placed::HIDDEN_BYTE, 1u << 10);
        EXPECT_TRUE(visible());
        EXPECT_TRUE(take_calls().empty());
    });
}

TEST_F(Placed, SetTransformWithAndWithoutNode) {
    run([&](CpuContext& ctx) {
        boot(ctx);
        const u32 a = make(ctx, 800);
        const u32 p = vec(ctx, 1, 2, 3), q = quat(ctx, 0, 0, 1, 0);  // half turn about z
        // Without a node: the transform is stored at once and the moving bit cleared silently.
        const u32 node = get(a, placed::node);
        set(a, placed::node, 0u);
        gcall<entry::object_set_transform>(ctx, a, p, q, 5.0f);
        EXPECT_EQ(rdf(a + placed::position + 8), 3.0f);
        EXPECT_EQ(rdf(a + placed::rotation + 0), -1.0f);
        EXPECT_EQ(rdf(a + placed::rotation + 16), -1.0f);
        EXPECT_EQ(rdf(a + placed::rotation + 32), 1.0f);
        EXPECT_EQ(get(a, placed::flags) & placed::MOVING, 0u);
        EXPECT_TRUE(take_calls().empty());
        // With a node: two samples at one place, turned by less than the still-rotation limit
        // (about 2.6 degrees) but by more than the intake's bound, stand still, so the moving
        // state changes once.
        set(a, placed::node, node);
        set(a, placed::flags, get(a, placed::flags) | placed::MOVING);
        const u32 q2 = quat(ctx, 0, 0, 0.0223595f, 0.99975f);
        gcall<entry::object_set_transform>(ctx, a, p, quat(ctx, 0, 0, 0, 1), 1.0f);
        EXPECT_TRUE(take_calls().empty());  // one sample: still moving
        gcall<entry::object_set_transform>(ctx, a, p, q2, 1.5f);
        EXPECT_EQ(take_calls(), (Calls{"moving 800 0"}));
        set(a, placed::flags, get(a, placed::flags) | placed::ALWAYS_MOVING);
        gcall<entry::object_set_transform>(ctx, a, p, q2, 2.0f);
        EXPECT_EQ(take_calls(), (Calls{"moving 800 1"}));
    });
}

// One push sequence per row: the times and x positions pushed, and the node's state and its
// slot-0 time afterwards.
TEST_F(Placed, SamplePushesFollowTheStateTable) {
    struct Row {
        const char* what;
        std::vector<std::pair<float, float>> pushes;  // (time, x)
        i32 state;
        float slot0_time;
    };
    const Row rows[] = {
        {"first sample", {{1.0f, 0.0f}}, tnode::ONE, 1.0f},
        {"same time twice", {{1.0f, 0.0f}, {1.0f, 5.0f}}, tnode::ONE, 1.0f},
        {"older after one", {{1.0f, 0.0f}, {0.5f, 5.0f}}, tnode::ONE, 1.0f},
        {"second newer", {{1.0f, 0.0f}, {1.1f, 1.0f}}, 1, 1.0f},
        {"third newer", {{1.0f, 0.0f}, {1.1f, 1.0f}, {1.2f, 2.0f}}, 0, 1.2f},
        {"stale after two", {{1.0f, 0.0f}, {1.1f, 1.0f}, {1.1f, 2.0f}}, 1, 1.0f},
        {"gap restarts", {{1.0f, 0.0f}, {3.0f, 1.0f}}, tnode::ONE, 3.0f},
        {"standing still restarts", {{1.0f, 0.0f}, {1.1f, 0.0f}}, tnode::ONE, 1.1f},
    };
    run([&](CpuContext& ctx) {
        boot(ctx);
        const u32 q = quat(ctx, 0, 0, 0, 2);  // stored normalised
        for (const Row& r : rows) {
            const u32 node = gcall<entry::cxx_operator_new>(ctx, tnode::size);
            gcall<entry::transform_node_init>(ctx, node);
            for (auto [t, x] : r.pushes) push(ctx, node, vec(ctx, x, 0, 0), q, t);
            EXPECT_EQ(get(node, tnode::state), r.state) << r.what;
            EXPECT_EQ(get(tnode::sample(node, 0), tsample::time), r.slot0_time) << r.what;
            EXPECT_EQ(rdf(tnode::sample(node, 0) + tsample::quat + 12), 1.0f) << r.what;
        }
        // A zero quaternion is kept as it is.
        const u32 node = gcall<entry::cxx_operator_new>(ctx, tnode::size);
        gcall<entry::transform_node_init>(ctx, node);
        push(ctx, node, vec(ctx, 0, 0, 0), quat(ctx, 0, 0, 0, 0), 1.0f);
        EXPECT_EQ(rdf(tnode::sample(node, 0) + tsample::quat + 12), 0.0f);
        EXPECT_EQ(gcall<entry::transform_node_rotation_ptr>(ctx, node), tnode::sample(node, 0) + tsample::quat);
    });
}

// The unit constant is ours, 1, from the start-up: a move without a path and a push standing
// still (which compares the turn with the unit) both go through.
TEST_F(Placed, SamplePushesTakeOurUnit) {
    run([&](CpuContext& ctx) {
        boot(ctx);
        EXPECT_EQ(entry::node_unit.get(), 1.0f);
        const u32 q = quat(ctx, 0, 0, 0, 1);
        const u32 node = gcall<entry::cxx_operator_new>(ctx, tnode::size);
        gcall<entry::transform_node_init>(ctx, node);
        push(ctx, node, vec(ctx, 0, 0, 0), q, 1.0f);
        EXPECT_EQ(fatal_message_of([&] { push(ctx, node, vec(ctx, 1, 0, 0), q, 1.1f); }), "") << "a move without a path";
        EXPECT_EQ(get(node, tnode::state), 1);
        EXPECT_EQ(fatal_message_of([&] { push(ctx, node, vec(ctx, 1, 0, 0), q, 1.2f); }), "")
            << "standing still compares the turn with our unit";
    });
}

TEST_F(Placed, ExtrapolationInterpolatesAndBoundsTheLead) {
    struct Row {
        const char* what;
        float t_old, t_new, now, delay;
        bool paused;
        float scale, x, vx;
    };
    // Samples at x = 0 (older) and x = 2 (newer).
    const Row rows[] = {
        {"halfway", 1.0f, 2.0f, 1.5f, 0.25f, false, 1.0f, 1.0f, 2.0f},
        {"lead capped by the delay", 1.0f, 2.0f, 3.0f, 0.25f, false, 1.0f, 2.5f, 2.0f},
        {"gap too long", 1.0f, 3.5f, 3.0f, 0.25f, false, 1.0f, 2.0f, 0.0f},
        {"velocity per game second", 1.0f, 2.0f, 2.0f, 0.25f, false, 2.0f, 2.0f, 1.0f},
        {"paused keeps the velocity", 1.0f, 2.0f, 2.0f, 0.25f, true, 2.0f, 2.0f, 2.0f},
    };
    run([&](CpuContext& ctx) {
        boot(ctx);
        const u32 out = gcall<entry::cxx_operator_new>(ctx, 24u);
        for (const Row& r : rows) {
            const u32 node = gcall<entry::cxx_operator_new>(ctx, tnode::size);
            gcall<entry::transform_node_init>(ctx, node);
            vec3_put(tnode::sample(node, 0), Vec3{0, 0, 0});
            set(tnode::sample(node, 0), tsample::time, r.t_old);
            vec3_put(tnode::sample(node, 1), Vec3{2, 0, 0});
            set(tnode::sample(node, 1), tsample::time, r.t_new);
            set(node, tnode::state, 1);
            entry::time_scale.set(r.scale);
            entry::paused.set(r.paused ? 1 : 0);
            gcall<entry::transform_node_extrapolate>(ctx, node, out, out + 12, r.now, r.delay);
            EXPECT_FLOAT_EQ(rdf(out), r.x) << r.what;
            EXPECT_FLOAT_EQ(rdf(out + 12), r.vx) << r.what;
            // Samples at one time: the newer position, no velocity.
            set(tnode::sample(node, 0), tsample::time, r.t_new);
            gcall<entry::transform_node_extrapolate>(ctx, node, out, out + 12, r.now, r.delay);
            EXPECT_EQ(rdf(out), 2.0f) << r.what;
            EXPECT_EQ(rdf(out + 12), 0.0f) << r.what;
        }
    });
}

namespace {
struct Sweep {
    int descs = 0, casts = 0;
    u32 desc_seen = 0;
    std::vector<u32> args;  // the descriptor call's arguments from the box on
    Vec3 start{}, motion{};
    float start_w = -1.0f;
};
Sweep sweep;
}  // namespace

// Past the newest sample with a query record set, the extrapolated step is handed to the world
// query with the record's shape; the position output is left alone, and a step of zero length
// makes no query at all.
TEST_F(Placed, ExtrapolationPastTheNewestSampleSweepsTheQueryShape) {
    register_double(entry::simbody_desc_init.addr, [](CpuContext& c, u32) {
        ++sweep.descs;
        sweep.desc_seen = c.a0();
        sweep.start = vec3_at(c.a1());
        sweep.start_w = rdf(c.a1() + 12);
        sweep.motion = vec3_at(c.a2());
        const u32 sp = c.r[R_SP];
        sweep.args = {c.a3(), c.t0(), c.t1(), c.t2(), c.t3(), rd32(sp), rd32(sp + 4), rd32(sp + 8), rd32(sp + 12),
                      rd32(sp + 16), rd32(sp + 20)};
    });
    register_double(entry::simbody_create.addr, [](CpuContext& c, u32) {
        ++sweep.casts;
        EXPECT_EQ(c.a1(), sweep.desc_seen);
        EXPECT_NE(c.a0(), c.a1());
    });
    run([&](CpuContext& ctx) {
        boot(ctx);
        entry::time_scale.set(1.0f);
        entry::paused.set(0);
        const u32 out = gcall<entry::cxx_operator_new>(ctx, 24u);
        const u32 query = gcall<entry::cxx_operator_new>(ctx, tquery::size);
        for (u32 i = 0; i < tquery::size; i += 4) wr32(query + i, 0);
        set(query, tquery::kind, 2);
        set(query, tquery::exclusion, u16{0x0404});
        set(query, tquery::switches, 0x29u);  // switches 0, 3 and 5
        set(query, tquery::accept_mask, 0x70u);
        set(query, tquery::category_mask, 0x81u);
        const u32 node = gcall<entry::cxx_operator_new>(ctx, tnode::size);
        gcall<entry::transform_node_init>(ctx, node);
        vec3_put(tnode::sample(node, 0), Vec3{0, 0, 0});
        set(tnode::sample(node, 0), tsample::time, 1.0f);
        vec3_put(tnode::sample(node, 1), Vec3{2, 4, 0});
        set(tnode::sample(node, 1), tsample::time, 2.0f);
        set(node, tnode::state, 1);
        set(node, tnode::option, query);
        vec3_put(out, Vec3{7, 7, 7});
        gcall<entry::transform_node_extrapolate>(ctx, node, out, out + 12, 3.0f, 0.5f);
        EXPECT_EQ(sweep.descs, 1);
        EXPECT_EQ(sweep.casts, 1);
        EXPECT_FLOAT_EQ(sweep.start.x, 2.0f);
        EXPECT_FLOAT_EQ(sweep.start.y, 4.0f);
        EXPECT_EQ(sweep.start_w, 0.0f);
        EXPECT_FLOAT_EQ(sweep.motion.x, 1.0f);
        EXPECT_FLOAT_EQ(sweep.motion.y, 2.0f);
        EXPECT_EQ(sweep.args, (std::vector<u32>{query + tquery::box, 2, 0x0404, 1, 0, 0, 1, 0, 1, 0x70, 0x81}));
        EXPECT_EQ(rdf(out), 7.0f);                 // position untouched on this path
        EXPECT_FLOAT_EQ(rdf(out + 12 + 4), 4.0f);  // the velocity is still written

        // Before the newest sample the plain formula runs; with no step there is no query.
        gcall<entry::transform_node_extrapolate>(ctx, node, out, out + 12, 1.5f, 0.5f);
        EXPECT_FLOAT_EQ(rdf(out + 4), 2.0f);
        gcall<entry::transform_node_extrapolate>(ctx, node, out, out + 12, 3.0f, 0.0f);
        EXPECT_EQ(sweep.descs, 1);
        EXPECT_EQ(sweep.casts, 1);
    });
}

TEST_F(Placed, PositionCacheEvaluatesOncePerFrame) {
    run([&](CpuContext& ctx) {
        boot(ctx);
        const u32 a = make(ctx, 900);
        const u32 node = get(a, placed::node);
        const u32 q = quat(ctx, 0, 0, 0, 1);
        push(ctx, node, vec(ctx, 0, 0, 0), q, 1.0f);
        push(ctx, node, vec(ctx, 4, 0, 0), q, 2.0f);
        entry::frame_count.set(10);
        entry::real_time.set(1.5f);
        EXPECT_EQ(gcall<entry::stamped_cache_update_a>(ctx, a), a + placed::position);
        EXPECT_FLOAT_EQ(rdf(a + placed::position), 2.0f);
        // Every evaluation notes the clock it ran at: the same frame's asks evaluate nothing.
        EXPECT_EQ(get(node, tnode::last_eval_time), 1.5f);
        entry::real_time.set(1.75f);
        gcall<entry::stamped_cache_update_a>(ctx, a);
        const u32 v = vec(ctx, 0, 0, 0);
        gcall<entry::placed_object_velocity>(ctx, a, v);
        EXPECT_EQ(get(node, tnode::last_eval_time), 1.5f) << "cached for the frame";
        EXPECT_FLOAT_EQ(rdf(a + placed::position), 2.0f);
        EXPECT_FLOAT_EQ(rdf(v), 4.0f);
        entry::frame_count.set(11);
        gcall<entry::stamped_cache_update_a>(ctx, a);
        EXPECT_FLOAT_EQ(rdf(a + placed::position), 3.0f);
        EXPECT_EQ(get(node, tnode::last_eval_time), 1.75f);

        // Without a node: the stored transform, and the default vector (ours: the origin) as velocity.
        wrf(v + 4, 99.0f);
        set(a, placed::node, 0u);
        entry::frame_count.set(12);
        entry::real_time.set(2.0f);
        gcall<entry::stamped_cache_update_a>(ctx, a);
        gcall<entry::placed_object_velocity>(ctx, a, v);
        EXPECT_EQ(rdf(v + 4), 0.0f);
        EXPECT_FLOAT_EQ(rdf(a + placed::position), 3.0f);
        EXPECT_EQ(get(node, tnode::last_eval_time), 1.75f) << "the node left behind is not evaluated";
    });
}

TEST_F(Placed, PathIsUsedOnlyInsideItsWindowInPathSessions) {
    run([&](CpuContext& ctx) {
        boot(ctx);
        const u32 a = make(ctx, 901);
        const u32 node = get(a, placed::node);
        const u32 q = quat(ctx, 0, 0, 0, 1);
        push(ctx, node, vec(ctx, 50, 0, 0), q, 10.0f);
        push(ctx, node, vec(ctx, 60, 0, 0), q, 10.5f);
        const u32 path = gcall<entry::cxx_operator_new>(ctx, hpath::size);
        set(node, tnode::path, path);
        // From (0,0,0) to (1,0,0) with tangents (1,0,0) at both ends: a straight segment.
        const u32 p0 = vec(ctx, 0, 0, 0), p1 = vec(ctx, 1, 0, 0), t0 = vec(ctx, 1, 0, 0), t1 = vec(ctx, 1, 0, 0);
        gcall<entry::transform_node_build_path>(ctx, node, p0, p1, t0, t1, 10.0f, 11.0f);
        EXPECT_EQ(rdf(path + hpath::a), 0.0f);  // 2*0 - 2*1 + 1 + 1
        EXPECT_EQ(rdf(path + hpath::b), 0.0f);  // -3*0 + 3*1 - 2*1 - 1
        EXPECT_EQ(get(node, tnode::path_end), 11.0f);
        entry::real_time.set(10.5f);
        for (bool flag2 : {false, true}) {
            entry::net_variant_byte.set(flag2 ? 1 : 0);
            entry::frame_count.set(entry::frame_count.get() + 1);
            gcall<entry::stamped_cache_update_a>(ctx, a);
            EXPECT_FLOAT_EQ(rdf(a + placed::position), flag2 ? 0.5f : 60.0f) << flag2;
        }
        // The time scale divides the path velocity only while the clock runs.
        entry::time_scale.set(2.0f);
        for (bool paused : {false, true}) {
            entry::paused.set(paused ? 1 : 0);
            entry::frame_count.set(entry::frame_count.get() + 1);
            gcall<entry::stamped_cache_update_a>(ctx, a);
            EXPECT_FLOAT_EQ(rdf(a + placed::velocity), paused ? 1.0f : 0.5f) << paused;
        }
        entry::real_time.set(11.5f);  // past the window: the samples again
        entry::frame_count.set(entry::frame_count.get() + 1);
        gcall<entry::stamped_cache_update_a>(ctx, a);
        EXPECT_FLOAT_EQ(rdf(a + placed::position), 60.0f);
    });
}

TEST_F(Placed, RotationIsNotExtrapolatedAndTakesTheShorterArc) {
    run([&](CpuContext& ctx) {
        boot(ctx);
        const u32 a = make(ctx, 902);
        const u32 node = get(a, placed::node);
        const float s = std::sqrt(0.5f);
        push(ctx, node, vec(ctx, 0, 0, 0), quat(ctx, 0, 0, 0, 1), 1.0f);
        push(ctx, node, vec(ctx, 1, 0, 0), quat(ctx, 0, 0, s, s), 2.0f);  // quarter turn about z
        auto rotation_at = [&](float now) {
            entry::real_time.set(now);
            entry::frame_count.set(entry::frame_count.get() + 1);
            const u32 m = gcall<entry::stamped_cache_update_b>(ctx, a);
            return std::vector<float>{rdf(m), rdf(m + 4), rdf(m + 12)};
        };
        const auto at_newest = rotation_at(2.0f);
        EXPECT_NEAR(at_newest[0], 0.0f, 1e-6f);
        EXPECT_NEAR(at_newest[1], -1.0f, 1e-6f);
        EXPECT_EQ(rotation_at(5.0f), at_newest);
        const auto half = rotation_at(1.5f);  // an eighth turn
        EXPECT_NEAR(half[0], s, 1e-5f);
        EXPECT_NEAR(half[2], s, 1e-5f);

        // The older sample holds the quarter turn as its negated quaternion: the blend still
        // stays on the short arc and gives the eighth turn.
        const u32 b = make(ctx, 903);
        const u32 nb = get(b, placed::node);
        push(ctx, nb, vec(ctx, 0, 0, 0), quat(ctx, 0, 0, -s, -s), 1.0f);
        push(ctx, nb, vec(ctx, 1, 0, 0), quat(ctx, 0, 0, 0, 1), 2.0f);
        entry::real_time.set(1.5f);
        const u32 m = gcall<entry::stamped_cache_update_b>(ctx, b);
        EXPECT_NEAR(rdf(m), s, 1e-5f);
        EXPECT_NEAR(rdf(m + 12), s, 1e-5f);

        // The newest sample's rotation, without interpolation.
        const u32 out = gcall<entry::cxx_operator_new>(ctx, 36u);
        gcall<entry::placed_object_sample_rotation>(ctx, a, out);
        EXPECT_NEAR(rdf(out + 4), -1.0f, 1e-6f);
    });
}

TEST_F(Placed, ResetsSetTheTransformAtOnce) {
    run([&](CpuContext& ctx) {
        boot(ctx);
        const u32 a = make(ctx, 904);
        const u32 node = get(a, placed::node);
        entry::frame_count.set(40);
        entry::real_time.set(3.0f);
        const u32 m = gcall<entry::cxx_operator_new>(ctx, 36u);
        for (u32 i = 0; i < 9; ++i) wrf(m + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        gcall<entry::placed_object_reset_transform>(ctx, a, vec(ctx, 4, 5, 6), m);
        EXPECT_EQ(get(node, tnode::state), tnode::ONE);
        EXPECT_EQ(get(tnode::sample(node, 0), tsample::time), 3.0f);
        EXPECT_EQ(get(a, placed::position_stamp), 40u);
        EXPECT_EQ(gcall<entry::stamped_cache_update_a>(ctx, a), a + placed::position);
        EXPECT_EQ(rdf(a + placed::position + 4), 5.0f);
        EXPECT_EQ(rdf(node + tnode::eval_velocity), 0.0f) << "one sample: at rest";
        // The transform's rotation (none) is kept as the quaternion the built conversion makes.
        for (u32 k = 0; k < 4; ++k) EXPECT_EQ(rdf(tnode::sample(node, 0) + tsample::quat + 4 * k), k == 3 ? 1.0f : 0.0f) << k;
        EXPECT_EQ(take_calls(), Calls{});

        // Two samples one back-step apart that carry the velocity.
        entry::time_scale.set(1.0f);
        gcall<entry::placed_object_reset_with_velocity>(ctx, a, vec(ctx, 10, 0, 0), quat(ctx, 0, 0, 0, 1),
                                                        vec(ctx, 20, 0, 0), 8.0f);
        EXPECT_EQ(get(node, tnode::state), 1);
        EXPECT_FLOAT_EQ(rdf(tnode::sample(node, 0)), 8.0f);  // 10 - 20 x 0.1
        EXPECT_FLOAT_EQ(get(tnode::sample(node, 0), tsample::time), 7.9f);
        entry::real_time.set(8.0f);
        entry::frame_count.set(41);
        const u32 v = vec(ctx, 0, 0, 0);
        gcall<entry::placed_object_velocity>(ctx, a, v);
        EXPECT_NEAR(rdf(v), 20.0f, 1e-3f);
    });
}

// What a real start-up leaves in the transform kernels' constants, with no test filling any of
// them: the Hermite coefficients and the unit constant are there; the sample gap limit and the
// time-scale threshold are not known, so the extrapolation stops with a fatal that names the
// first one it reads until a value stands in for the image's.
class KernelStartValues : public GuestFixture {
protected:
    static constexpr u32 NODE = 0x09100000u, PATH = 0x09100100u, VECS = 0x09100200u;
    void SetUp() override {
        GuestFixture::SetUp();
        ASSERT_TRUE(guest_mem_init());  // fresh memory and the program's own start-up step
        guest_state_start_values_install();
    }
};

TEST_F(KernelStartValues, TheStartUpGivesTheCubicHermiteSegment) {
    EXPECT_EQ(entry::path_k1.get(), -2.0f);
    EXPECT_EQ(entry::path_k2.get(), -3.0f);
    EXPECT_EQ(entry::path_k3.get(), 3.0f);
    const Vec3 p0{1, 2, -3}, p1{4, -1, 5}, t0{0.5f, 2, 1}, t1{-1, 0.25f, 3};
    const u32 ap0 = VECS, ap1 = VECS + 12, at0 = VECS + 24, at1 = VECS + 36;
    vec3_put(ap0, p0);
    vec3_put(ap1, p1);
    vec3_put(at0, t0);
    vec3_put(at1, t1);
    set(NODE, tnode::path, PATH);
    gcall<entry::transform_node_build_path>(ctx, NODE, ap0, ap1, at0, at1, 2.0f, 3.0f);
    const Vec3 A = vec3_at(PATH + hpath::a), B = vec3_at(PATH + hpath::b);
    const Vec3 C = vec3_at(PATH + hpath::c), D = vec3_at(PATH + hpath::d);
    const Vec3 wantA = p0 * 2.0f - p1 * 2.0f + t0 + t1, wantB = p1 * 3.0f - p0 * 3.0f - t0 * 2.0f - t1;
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(A[(u32)i], wantA[(u32)i]) << i;
        EXPECT_FLOAT_EQ(B[(u32)i], wantB[(u32)i]) << i;
        // The segment ends at the end point, leaving it along the end tangent.
        EXPECT_FLOAT_EQ(A[(u32)i] + B[(u32)i] + C[(u32)i] + D[(u32)i], p1[(u32)i]) << i;
        EXPECT_FLOAT_EQ(3.0f * A[(u32)i] + 2.0f * B[(u32)i] + C[(u32)i], t1[(u32)i]) << i;
    }
}

TEST_F(KernelStartValues, ExtrapolationTakesOurGapLimit) {
    const u32 out = VECS;
    vec3_put(tnode::sample(NODE, 0), Vec3{0, 0, 0});
    set(tnode::sample(NODE, 0), tsample::time, 1.0f);
    vec3_put(tnode::sample(NODE, 1), Vec3{2, 0, 0});
    set(tnode::sample(NODE, 1), tsample::time, 2.0f);
    set(NODE, tnode::state, 1);
    // The gap limit and the scale threshold are ours, a second and a thousandth, from the
    // start-up: halfway between the samples, the unit constant of the start-up gives the halfway
    // point and the velocity per second.
    EXPECT_EQ(entry::extrap_gap_limit.get(), 1.0f);
    EXPECT_EQ(entry::extrap_scale_threshold.get(), 1e-3f);
    entry::time_scale.set(1.0f);
    gcall<entry::transform_node_extrapolate>(ctx, NODE, out, out + 12, 1.5f, 0.25f);
    EXPECT_FLOAT_EQ(rdf(out), 1.0f);
    EXPECT_FLOAT_EQ(rdf(out + 12), 2.0f);
}
}  // namespace
}  // namespace objects_placed_objects_test

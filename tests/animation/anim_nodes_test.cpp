// Attached nodes: the base record and the model-carrying constructors, attaching a model at a
// named point, removal, fixed rotations, and the world/model queries with their resolve pass.
#include <cmath>
#include <string>
#include "game/math/transform.h"
#include "tests/animation/pose_fixture.h"

namespace animation_anim_nodes_test {

namespace {
using namespace pose_test;
// Tests attached nodes with part of their class table replaced by host functions. SetUp points
// slots 3, 4 and 15 at attach, detach and resolve, which record their arguments in g_seen, and the
// tests then compare that record, the node fields and the returned transforms with expected
// values. A node counts as current when its stamp equals the owner's pose_evaluated. A query on a
// stale node runs the resolve pass over the owner's nodes before it answers, or fails if the node
// stays stale.
constexpr u32 NODE_TABLE = 0x08A00180u;
constexpr u32 ATTACH = test_entry(70), DETACH = test_entry(71), RESOLVE = test_entry(72), TO_QUAT = test_entry(73);

// Zero means "not called yet", which works for attach_node because a real node has a nonzero
// address. The argument fields keep the latest call only, while detaches and resolves count up.
struct Seen {
    u32 attach_node = 0, attach_model = 0, attach_key = 0, attach_owned = 0;
    u32 detach_flags = 0, detaches = 0;
    u32 resolves = 0, last_world = 0;
};
// The doubles are plain functions without captured state, so they report through this global.
// SetUp clears it, so one test's calls do not show up in the next.
Seen g_seen;

// Records the four arguments and links nothing into the instance. The key 0xBAD makes it report
// failure, so a test can see whether the caller passes a refusal on.
void attach(CpuContext& ctx, u32) {
    g_seen.attach_node = ctx.a0();
    g_seen.attach_model = ctx.a1();
    g_seen.attach_key = ctx.a2();
    g_seen.attach_owned = ctx.a3();
    ctx.v0() = ctx.a2() == 0xBAD ? 0 : 1;
}
// Reads the flags during the call, which lets a test check what was set before the detach. It
// frees nothing, so the node can still be used after a removal.
void detach(CpuContext& ctx, u32) {
    ++g_seen.detaches;
    g_seen.detach_flags = get(ctx.a0(), anode::flags);
}
// The node keeps the scratch entry of its point as its transform and takes the owner's stamp.
void resolve(CpuContext& ctx, u32) {
    const u32 node = ctx.a0(), scratch = ctx.a1(), def = ctx.a2();
    ++g_seen.resolves;
    g_seen.last_world = ctx.a3();
    const i32 point = get(node, anode::point);
    // Leaving before the stamp is written keeps the node stale, and the query that started the
    // pass then fails. The signed test also catches -1, the point a constructor sets. The call has
    // already been counted by now.
    if (point < 0 || point >= get(def, mdef::bone_count)) return;
    // The scratch holds one record per bone, so point 2 reads at scratch + 2 * BONE_RECORD_SIZE.
    const BoneXf b = bone_at(scratch + BONE_RECORD_SIZE * (u32)point);
    vec3_put(node + anode::position, b.t);
    quat_put(node + anode::rotation, b.q);
    set(node, anode::flags, (get(node, anode::flags) & ~anode::FROM_WORLD_POSE) | (ctx.a3() ? anode::FROM_WORLD_POSE : 0u));
    set(node, anode::stamp, get(get(node, anode::owner), minst::pose_evaluated));
}

class AnimNodesTest : public PoseFixture {
protected:
    void SetUp() override {
        PoseFixture::SetUp();
        g_seen = Seen{};
        register_double(ATTACH, attach);
        register_double(DETACH, detach);
        register_double(RESOLVE, resolve);
        std::vector<u32> slots(16, 0);
        slots[3] = ATTACH;
        slots[4] = DETACH;
        slots[15] = RESOLVE;
        for (u32 i = 0; i < slots.size(); ++i) put_word(NODE_TABLE + 4 * i, slots[i]);
        // Nodes built by the attach routines carry this table instead of NODE_TABLE, so it gets
        // the same slots. Otherwise their calls would not reach the doubles.
        for (u32 i = 0; i < slots.size(); ++i) put_word(entry::model_attach_node_vtable + 4 * i, slots[i]);
        // An easily recognised value that the constructor test expects to find copied into the
        // node.
        put_float(entry::model_attach_node_f76.addr, 0.75f);
    }
    // A test node on `inst` at bone `point`, linked at the head of its list, stale.
    u32 add_node(CpuContext& ctx, i32 point, u32 flags = 0) {
        // Needs inst, so build(ctx) has to run first. Nodes are put in at the head, so the list
        // runs from the newest to the oldest.
        const u32 n = zeroed(ctx, anode::size);
        set(n, anode::vtable, NODE_TABLE);
        set(n, anode::owner, inst);
        set(n, anode::point, point);
        set(n, anode::stamp, anode::STALE);
        set(n, anode::flags, flags);
        set(n, anode::next, get(inst, minst::nodes));
        set(inst, minst::nodes, n);
        return n;
    }
};

TEST_F(AnimNodesTest, ConstructorsLayDownTheBaseAndTheirOwnFields) {
    run([&](CpuContext& ctx) {
        const u32 a = gcall<entry::cxx_operator_new>(ctx, model_anode::size);
        const u32 b = gcall<entry::cxx_operator_new>(ctx, bone_model_anode::size);
        // Filling both blocks with ones makes every write visible: a field expected to be 0 must
        // have been stored, and one still reading 0xFFFFFFFF was left alone. Block a is filled
        // only up to its own size.
        for (u32 off = 0; off < bone_model_anode::size; off += 4) {
            if (off < model_anode::size) wr32(a + off, 0xFFFFFFFFu);
            wr32(b + off, 0xFFFFFFFFu);
        }
        gcall<entry::animnode_construct_a>(ctx, a, 0x1234u, 1u);
        gcall<entry::bone_model_attach_node_construct>(ctx, b, 0x5678u, 0u, 0u);
        for (u32 n : {a, b}) {
            EXPECT_EQ(get(n, anode::point), -1);
            EXPECT_EQ(get(n, anode::stamp), anode::STALE);
            EXPECT_EQ(get(n, anode::owner) | get(n, anode::next) | get(n, anode::key), 0u);
            EXPECT_EQ(get(n, anode::place_set) | get(n, anode::place_clear), 0u);
            EXPECT_EQ(rd32(n + anode::position), 0xFFFFFFFFu) << "the transform is left for the pose pass";
        }
        EXPECT_EQ(get(a, anode::vtable), entry::model_attach_node_vtable);
        // The constructor replaces just the low six flag bits. The ones from the fill survive
        // above them, hence 0xFFFFFFC0 as the base.
        EXPECT_EQ(get(a, anode::flags), 0xFFFFFFC0u | anode::OWNS_OBJECT | anode::RAY_TESTS);
        EXPECT_EQ(get(a, model_anode::held), 0x1234u);
        EXPECT_EQ(get(a, model_anode::owns_held), 0);
        EXPECT_EQ(get(a, model_anode::byte73), 1);
        EXPECT_EQ(get(a, model_anode::f76), 0.75f);
        EXPECT_EQ(get(b, anode::vtable), entry::bone_model_attach_node_vtable);
        EXPECT_EQ(get(b, anode::flags), 0xFFFFFFC0u);
        EXPECT_EQ(get(b, bone_model_anode::held), 0x5678u);
        EXPECT_EQ(get(b, bone_model_anode::owns_held), 0);
        // Constructed again over the same block. With 1 and 7 as the last arguments the node gains
        // both bits, where 0 and 0 gave it neither.
        gcall<entry::bone_model_attach_node_construct>(ctx, b, 0x5678u, 1u, 7u);
        EXPECT_EQ(get(b, anode::flags), 0xFFFFFFC0u | anode::OWNS_OBJECT | anode::RAY_TESTS);
    });
}

TEST_F(AnimNodesTest, AttachingKeyingRemovingAndFixingTheRotation) {
    run([&](CpuContext& ctx) {
        build(ctx);
        EXPECT_EQ(gcall<entry::animnode_attach_model>(ctx, inst, 0u, 0x99u, 0u, 5u), 0u);
        EXPECT_EQ(g_seen.attach_node, 0u) << "no model, no node";
        EXPECT_EQ(gcall<entry::animnode_attach_model_by_name>(ctx, inst, 0x4444u, 0u, 0u, 5u), 0u);
        EXPECT_EQ(g_seen.attach_node, 0u) << "no name";

        EXPECT_EQ(gcall<entry::animnode_attach_model>(ctx, inst, 0x4444u, 0x99u, 1u, 5u), 1u);
        const u32 node = g_seen.attach_node;
        EXPECT_EQ(g_seen.attach_model, inst);
        EXPECT_EQ(g_seen.attach_key, 0x99u);
        EXPECT_EQ(g_seen.attach_owned, 1u) << "the new node is always owned";
        EXPECT_EQ(get(node, anode::key), 5u);
        EXPECT_EQ(get(node, model_anode::held), 0x4444u);
        // The mask is needed because the constructor leaves the upper flag bits as they were in
        // the block, and this block was not filled by the test.
        EXPECT_EQ(get(node, anode::flags) & anode::BASE_BITS, anode::OWNS_OBJECT | anode::RAY_TESTS);
        // The attach slot refuses this key, and the 0 must come back as the routine's own result.
        EXPECT_EQ(gcall<entry::animnode_attach_model>(ctx, inst, 0x4444u, 0xBADu, 0u, 5u), 0u);

        const u32 name = guest_text(ctx, "muzzle");
        EXPECT_EQ(gcall<entry::animnode_attach_model_by_name>(ctx, inst, 0x4444u, name, 0u, 6u), 1u);
        // The variant by name passes on the hash of the name, so both ways of attaching reach the
        // slot with a key.
        EXPECT_EQ(g_seen.attach_key, gcall<entry::hash_path>(ctx, name));

        gcall<entry::animnode_set_key>(ctx, node, 42u);
        EXPECT_EQ(get(node, anode::key), 42u);

        set(node, anode::flags, anode::RAY_TESTS);
        gcall<entry::animnode_remove>(ctx, node, 0u);
        EXPECT_EQ(g_seen.detach_flags, anode::RAY_TESTS) << "not asked to delete";
        gcall<entry::animnode_remove>(ctx, node, 1u);
        // The double sees OWNED during the call, so the flag was set before the slot ran and not
        // after it returned.
        EXPECT_EQ(g_seen.detach_flags, anode::RAY_TESTS | anode::OWNED) << "owned before the detach";
        EXPECT_EQ(g_seen.detaches, 2u);

        // The rotation is kept as the quaternion of the matrix given (a third of a turn about the
        // diagonal), as the real conversion makes it.
        GuestFrame f(ctx, 64);
        entry::quat_unit.set(1.0f);  // the image's constants of the conversion
        entry::quat_half.set(0.5f);
        mat3_put(f.at(0), mat3_of_quat(Quat{0.5f, 0.5f, 0.5f, 0.5f}));
        // The expected quaternion comes from the same conversion routine that the node is expected
        // to use, so the components can be compared exactly, without a tolerance.
        gcall<entry::quat_from_matrix>(ctx, f.at(48), f.at(0));
        set(node, anode::stamp, 5);
        gcall<entry::animnode_set_rotation>(ctx, node, f.at(0));
        for (u32 k = 0; k < 16; k += 4) EXPECT_EQ(rdf(node + anode::rotation + k), rdf(f.at(48) + k)) << k;
        // A quaternion and its negation describe the same rotation, so only the size of the last
        // component is checked.
        EXPECT_NEAR(std::fabs(rdf(node + anode::rotation + 12)), 0.5f, 1e-5f);
        // The stamp was 5 before the call. Making it stale forces the next query to resolve the
        // node again.
        EXPECT_EQ(get(node, anode::stamp), anode::STALE);
        EXPECT_EQ(get(node, anode::flags), anode::RAY_TESTS | anode::OWNED | anode::FIXED_ROTATION);
    });
}

TEST_F(AnimNodesTest, QueriesReadPositionAndRotationInTheSpaceTheFlagsSay) {
    // world_pos and world_rot say whether the stored position and rotation are already in world
    // space under these flags. A part that is not counts as model space.
    struct Row {
        u32 flags;
        bool world_pos, world_rot;
    };
    // A fixed rotation affects the rotation alone, while a fixed position puts both parts in world
    // space. The ownership and ray bits have no say.
    const Row rows[] = {{0, false, false},
                        {anode::FIXED_ROTATION, false, true},
                        {anode::FIXED_POSITION, true, true},
                        {anode::FROM_WORLD_POSE, true, true},
                        {anode::OWNED | anode::OWNS_OBJECT | anode::RAY_TESTS, false, false}};
    run([&](CpuContext& ctx) {
        build(ctx);
        const u32 node = add_node(ctx, 1);
        set(inst, minst::pose_evaluated, 9);
        const BoneXf stored{{0.25f, -1.0f, 2.0f}, unit_quat(0.2f, -0.3f, 0.1f, 0.9f)};
        GuestFrame f(ctx, 64);
        const u32 pos = f.at(0), rot = f.at(16);
        const RefXf local = ref_of(stored.t, stored.q);
        for (const Row& r : rows) {
            SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << r.flags);
            set(node, anode::stamp, 9);
            set(node, anode::flags, r.flags);
            bone_put(node + anode::position, stored);
            // Both conversions start from the same stored transform: one applies the instance's
            // placement, the other removes it. Each row then picks a result for position and
            // rotation separately.
            const RefXf to_world = ref_compose(placement(), local);
            const RefXf to_model = ref_remove(placement(), local);
            ASSERT_EQ(gcall<entry::animnode_get_world_transform>(ctx, node, pos, rot), 1u);
            // With FIXED_ROTATION, for example, the world query must return the position taken
            // through the placement but the rotation exactly as stored.
            RefXf want{r.world_pos ? local.t : to_world.t, r.world_rot ? local.m : to_world.m};
            EXPECT_XF_NEAR(pos, rot, want);
            ASSERT_EQ(gcall<entry::animnode_get_model_transform>(ctx, node, pos, rot), 1u);
            // The choice is reversed here: only the parts held in world space have the placement
            // removed.
            want = RefXf{r.world_pos ? to_model.t : local.t, r.world_rot ? to_model.m : local.m};
            EXPECT_XF_NEAR(pos, rot, want);
            // Null outputs are allowed, and the query still reports success.
            EXPECT_EQ(gcall<entry::animnode_get_world_transform>(ctx, node, 0u, 0u), 1u);
            EXPECT_EQ(gcall<entry::animnode_get_model_transform>(ctx, node, 0u, 0u), 1u);
        }
        EXPECT_EQ(g_seen.resolves, 0u) << "current nodes need no pass";
    });
}

TEST_F(AnimNodesTest, OneStaleNodeResolvesEveryNodeOnceFromTheComposedBones) {
    run([&](CpuContext& ctx) {
        build(ctx);
        const u32 n0 = add_node(ctx, 0), n1 = add_node(ctx, 1), n2 = add_node(ctx, 2);
        GuestFrame f(ctx, 64);
        const u32 pos = f.at(0), rot = f.at(16);
        ASSERT_EQ(gcall<entry::animnode_get_model_transform>(ctx, n2, pos, rot), 1u);
        // Only n2 was asked for, but the pass visits all three nodes in the list.
        EXPECT_EQ(g_seen.resolves, 3u);
        EXPECT_EQ(g_seen.last_world, 0u);
        EXPECT_XF_NEAR(pos, rot, ref_model(2));
        for (u32 n : {n0, n1}) EXPECT_EQ(gcall<entry::animnode_get_world_transform>(ctx, n, pos, rot), 1u);
        // The loop reuses the outputs, so they now hold the answer for n1, the last node queried.
        EXPECT_XF_NEAR(pos, rot, ref_compose(placement(), ref_model(1)));
        EXPECT_EQ(g_seen.resolves, 3u) << "the others were brought up to date by the same pass";

        // The owner's invalidation: stamp -1, nodes stale, the pose itself still valid.
        set(inst, minst::pose_evaluated, -1);
        for (u32 n : {n0, n1, n2}) set(n, anode::stamp, anode::STALE);
        EXPECT_EQ(gcall<entry::animnode_get_world_transform>(ctx, n1, pos, rot), 1u);
        // -1 is a usable stamp, distinct from STALE: the node takes it over from the owner and
        // counts as current.
        EXPECT_EQ(get(n1, anode::stamp), -1);
        EXPECT_EQ(g_seen.resolves, 6u);

        // A world-space pose is handed on as it is, flagged as world.
        set(layer, alayer::pose_word, alayer::POSE_VALID | alayer::POSE_WORLD | 3);
        set(inst, minst::pose_evaluated, 11);
        // The owner's value is now 11 while the nodes carry -1, so this query runs the pass again.
        EXPECT_EQ(gcall<entry::animnode_get_world_transform>(ctx, n2, pos, rot), 1u);
        EXPECT_EQ(g_seen.last_world, 1u);
        // The expected value is the raw bone record, composed neither with parent bones nor with
        // the placement.
        EXPECT_XF_NEAR(pos, rot, ref_of(bones[2].t, bones[2].q));
    });
}

TEST_F(AnimNodesTest, QueriesFailWithoutTouchingOutputsWhenTheNodeStaysStale) {
    run([&](CpuContext& ctx) {
        build(ctx);
        GuestFrame f(ctx, 64);
        const u32 pos = f.at(0);
        const u32 node = add_node(ctx, 1), beyond = add_node(ctx, 7);
        struct Row {
            const char* name;
            std::function<void()> change;
            u32 node;
            u32 resolves;  // resolve-slot calls the query causes
        };
        // The changes are not undone, so each row runs on top of the earlier ones. That is why the
        // third row makes the pose valid again, leaving the skeleton size as the cause of failure,
        // and why the row that clears the owner comes last. The first row counts 2 because the
        // pass visits both nodes in the list.
        const Row rows[] = {
            {"a point the pose does not have", [] {}, beyond, 2},
            {"pose not valid", [&] { set(layer, alayer::pose_word, 3u); }, node, 0},
            {"skeleton larger than the scratch", [&] {
                 set(layer, alayer::pose_word, alayer::POSE_VALID | 33);
                 set(def, mdef::bone_count, 33);
             }, node, 0},
            {"no owner", [&] { set(node, anode::owner, 0); }, node, 0},
        };
        for (const Row& r : rows) {
            SCOPED_TRACE(r.name);
            r.change();
            set(r.node, anode::stamp, anode::STALE);
            g_seen.resolves = 0;
            // Twelve words, each with its own value, cover 48 bytes from pos, with the rotation
            // output starting 12 bytes in. Any write by a failing query would show.
            for (u32 i = 0; i < 12; ++i) wr32(pos + 4 * i, 0x5A5A0000u + i);
            EXPECT_EQ(gcall<entry::animnode_get_world_transform>(ctx, r.node, pos, pos + 12), 0u);
            EXPECT_EQ(gcall<entry::animnode_get_model_transform>(ctx, r.node, pos, pos + 12), 0u);
            for (u32 i = 0; i < 12; ++i) EXPECT_EQ(rd32(pos + 4 * i), 0x5A5A0000u + i);
            // Two queries ran, and the failed first one left the node stale, so the second repeats
            // the pass: 2 * 2 = 4 calls in the first row, and none in the others.
            EXPECT_EQ(g_seen.resolves, 2 * r.resolves);
        }
    });
}
}  // namespace

}  // namespace animation_anim_nodes_test

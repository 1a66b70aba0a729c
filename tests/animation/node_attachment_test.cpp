// Base node operations (attach by key, through carried models, detach, chain clones, named-point
// resolve, root offsets), the bone node with its bone checks, and attaching a model at a bone
// from a model-space placement.
#include <cmath>
#include "tests/animation/node_classes_fixture.h"

namespace animation_node_attachment_test {

namespace {
using namespace pose_test;
using namespace node_test;
// KEY_NONE is in no point list built below, so a lookup of it has to end without a hit.
constexpr u32 KEY_A = 0xA1, KEY_B = 0xB2, KEY_NONE = 0xEE;
// Registered as a guest function and later written over the delete slot of the node class table,
// so that deletions can be counted.
constexpr u32 COUNT_DELETE = test_entry(96);
// The slots lie 32 bytes apart, enough for a 16-byte quaternion. Results go to their own slots, so
// the inputs survive a call and a refused call can be told by an untouched output.
constexpr u32 POS = 0x08A10000u, QUAT = 0x08A10020u, OUT_P = 0x08A10040u, OUT_Q = 0x08A10060u;

class NodeAttachmentTest : public NodeClassesFixture {};

TEST_F(NodeAttachmentTest, AttachSearchesCarriedModelsAndSkipsTheOwner) {
    // Registering the double alone changes nothing; deletions count only once the class table's
    // slot at +4 is overwritten further down.
    register_double(COUNT_DELETE, count_node_delete);
    run([&](CpuContext& ctx) {
        const u32 outer = new_model(ctx), inner = new_model(ctx);
        set(outer, minst::def, points_def(ctx, {{KEY_A, -1, {}}}));
        set(inner, minst::def, points_def(ctx, {{KEY_A, -1, {}}, {KEY_B, -1, {}}}));
        // A node of the outer model that reports the outer model itself is passed over.
        const u32 loop = gcall<entry::cxx_operator_new>(ctx, model_anode::size);
        gcall<entry::model_attach_node_construct_b>(ctx, loop, outer, 0u);
        const u32 carrier = gcall<entry::cxx_operator_new>(ctx, model_anode::size);
        gcall<entry::model_attach_node_construct_b>(ctx, carrier, inner, 0u);
        ASSERT_EQ(gcall<entry::model_attach_node_attach>(ctx, carrier, outer, KEY_A, 1u), 1u);
        ASSERT_EQ(gcall<entry::animnode_attach>(ctx, loop, outer, KEY_A, 0u), 1u);
        EXPECT_EQ(get(inner, minst::parent), outer);

        const u32 n = plain_node(ctx);
        // Only the inner model's definition has KEY_B, so the node can get there only through the
        // carrier.
        EXPECT_EQ(gcall<entry::animnode_attach>(ctx, n, outer, KEY_B, 1u), 1u);
        EXPECT_EQ(get(n, anode::owner), inner) << "hangs under the model that has the point";
        EXPECT_EQ(get(inner, minst::nodes), n);
        // The node keeps the index of the point, not its key: KEY_B is the second entry of the
        // inner list, so 1.
        EXPECT_EQ(get(n, anode::point), 1);
        EXPECT_EQ(get(n, anode::flags) & anode::OWNED, anode::OWNED) << "the caller's owned bit";

        // Unknown key: the owned node is deleted, a not-owned one is left alone.
        put_word(entry::animnode_vtable + 4, COUNT_DELETE);
        // The counter is global and runs on from here: 0 after the node that is not owned, 1 after
        // the owned failure, 2 after the detach.
        g_node_deletes = 0;
        const u32 lost = plain_node(ctx);
        EXPECT_EQ(gcall<entry::animnode_attach>(ctx, lost, outer, KEY_NONE, 0u), 0u);
        EXPECT_EQ(get(lost, anode::owner), 0u);
        EXPECT_EQ(g_node_deletes, 0);
        // With the owned argument set, a failed attach consumes the node, so the caller must not
        // use its address after a 0 result.
        EXPECT_EQ(gcall<entry::animnode_attach>(ctx, lost, outer, KEY_NONE, 1u), 0u);
        EXPECT_EQ(g_node_deletes, 1);

        // Detaching an owned node unlinks and deletes it; one not in the list stays as it is.
        gcall<entry::animnode_detach>(ctx, n);
        EXPECT_EQ(get(inner, minst::nodes), 0u);
        // This node was built before the slot was replaced and is counted all the same, because
        // nodes reach the delete function through the shared class table.
        EXPECT_EQ(g_node_deletes, 2);
        // The owner is written by hand without linking the node, and the inner model's list is
        // empty by now, so detach has nothing to unlink.
        const u32 stray = plain_node(ctx);
        set(stray, anode::owner, inner);
        set(stray, anode::flags, anode::OWNED);
        gcall<entry::animnode_detach>(ctx, stray);
        EXPECT_EQ(get(stray, anode::owner), inner);
        EXPECT_EQ(get(stray, anode::flags), anode::OWNED);
    });
}

TEST_F(NodeAttachmentTest, AttachStopsAtNestingLimit) {
    run([&](CpuContext& ctx) {
        // Two models each carrying the other: the search must end, not recurse forever.
        const u32 a = new_model(ctx), b = new_model(ctx);
        const u32 na = gcall<entry::cxx_operator_new>(ctx, model_anode::size);
        const u32 nb = gcall<entry::cxx_operator_new>(ctx, model_anode::size);
        gcall<entry::model_attach_node_construct_b>(ctx, na, b, 0u);
        gcall<entry::model_attach_node_construct_b>(ctx, nb, a, 0u);
        set(na, anode::owner, a);
        set(a, minst::nodes, na);
        set(nb, anode::owner, b);
        set(b, minst::nodes, nb);
        const u32 n = plain_node(ctx);
        // Capture has to start before the attach, or the line it logs would be missed.
        log_capture_start();
        EXPECT_EQ(gcall<entry::animnode_attach>(ctx, n, a, KEY_NONE, 0u), 0u);
        // An ordinary miss returns 0 as well; only the log line shows that the nesting limit ended
        // this search.
        EXPECT_TRUE(log_contains("search cut"));
    });
}

TEST_F(NodeAttachmentTest, CloneCopiesTheChainInOrder) {
    run([&](CpuContext& ctx) {
        const u32 owner = new_model(ctx), other = new_model(ctx);
        u32 head = 0;
        // Each new node goes in front of the previous head, so building 3, 2, 1 gives a chain that
        // reads 1, 2, 3.
        for (u32 key : {3u, 2u, 1u}) {
            const u32 n = plain_node(ctx, key);
            set(n, anode::owner, owner);
            set(n, anode::next, head);
            set(n, anode::flags, anode::OWNED | anode::RAY_TESTS | anode::FIXED_ROTATION);
            set(n, anode::point, (i32)key);
            head = n;
        }
        const u32 copy = gcall<entry::animnode_clone>(ctx, head, other);
        // Source and copy are walked in step, so a reversed or shortened copy fails at the first
        // node that differs.
        u32 src = head, c = copy;
        for (u32 key : {1u, 2u, 3u}) {
            ASSERT_NE(c, 0u);
            EXPECT_NE(c, src);
            EXPECT_EQ(get(c, anode::key), key);
            EXPECT_EQ(get(c, anode::point), (i32)key);
            EXPECT_EQ(get(c, anode::owner), other);
            EXPECT_EQ(get(c, anode::stamp), anode::STALE);
            EXPECT_EQ(get(c, anode::flags), anode::OWNED | anode::FIXED_ROTATION) << "no ray-test bit";
            // The source chain keeps its owner: cloning copies nodes and does not move them.
            EXPECT_EQ(get(src, anode::owner), owner);
            c = get(c, anode::next);
            src = get(src, anode::next);
        }
        // After three steps the copy must end. A link carried over from the source or an extra
        // node would show here.
        EXPECT_EQ(c, 0u);
    });
}

TEST_F(NodeAttachmentTest, NamedPointResolve) {
    // The image's constants of the built matrix-to-quaternion conversion.
    entry::quat_unit.set(1.0f);
    entry::quat_half.set(0.5f);
    run([&](CpuContext& ctx) {
        build(ctx);
        // Entry 0 has no bone and entry 1 sits on bone 2, so the node's point index alone selects
        // which case the resolve takes.
        const u32 pd = points_def(ctx, {{KEY_A, -1, {1, 2, 3}}, {KEY_B, 2, {0.5f, -1, 2}}});
        const u32 n = plain_node(ctx);
        set(n, anode::owner, inst);
        // The resolve reads bones from a buffer of 32 records; only the first three are filled,
        // one for each bone of the built model.
        const u32 scratch = zeroed(ctx, 32 * BONE_RECORD_SIZE);
        for (u32 b = 0; b < 3; ++b) bone_put(scratch + BONE_RECORD_SIZE * b, bones[b]);

        // No bone: the entry's own offset, and the world bit cleared although asked for.
        set(n, anode::point, 0);
        // The points come from the definition passed in, not from the owner's, which is why the
        // owner's definition is set only for the last check.
        EXPECT_EQ(gcall<entry::animnode_resolve_named_point>(ctx, n, scratch, pd, 1u), 1u);
        EXPECT_EQ(vec3_at(n + anode::position).z, 3.0f);
        EXPECT_EQ(get(n, anode::flags) & anode::FROM_WORLD_POSE, 0u);
        // The stamp takes the owner's pose counter, which marks the node as resolved for that
        // pose.
        EXPECT_EQ(get(n, anode::stamp), get(inst, minst::pose_evaluated));

        // Bone 2: the offset turned and moved by the bone; the rotation is the bone's.
        set(n, anode::point, 1);
        EXPECT_EQ(gcall<entry::animnode_resolve_named_point>(ctx, n, scratch, pd, 1u), 1u);
        // Bone 2's record is applied once and its parents are not climbed, so the buffer must
        // already hold bones in the space the caller wants.
        const Vec3 want = bones[2].t + quat_rotate(bones[2].q, Vec3{0.5f, -1, 2});
        const Vec3 got = vec3_at(n + anode::position);
        EXPECT_NEAR(got.x, want.x, 1e-5);
        EXPECT_NEAR(got.y, want.y, 1e-5);
        EXPECT_NEAR(got.z, want.z, 1e-5);
        EXPECT_NEAR(rdf(n + anode::rotation + 12), bones[2].q.w, 1e-6);
        EXPECT_EQ(get(n, anode::flags) & anode::FROM_WORLD_POSE, anode::FROM_WORLD_POSE);

        // Index out of range, or a point naming a bone past the 32-record scratch: nothing stored.
        for (i32 bad : {-1, 2}) {
            set(n, anode::point, bad);
            set(n, anode::stamp, anode::STALE);
            // The list has two points, so -1 and 2 are the nearest indices outside it. The stamp
            // is set stale before each call, so a store would be seen.
            EXPECT_EQ(gcall<entry::animnode_resolve_named_point>(ctx, n, scratch, pd, 0u), 0u) << bad;
            EXPECT_EQ(get(n, anode::stamp), anode::STALE);
        }
        // The word at +48 of a point record is its bone; entry 1 now names bone 40, past the last
        // record, 31.
        wr32(get(pd, mdef::points) + mdef::point_stride + 48, 40u);
        set(n, anode::point, 1);
        EXPECT_EQ(gcall<entry::animnode_resolve_named_point>(ctx, n, scratch, pd, 0u), 0u);
        set(inst, minst::def, pd);
        // This query returns the bone word as stored, even one the resolve refuses, so a caller
        // must check the range before indexing with it.
        EXPECT_EQ(gcall<entry::animnode_named_point_bone>(ctx, n), 40u);
    });
}

TEST_F(NodeAttachmentTest, RootOffsetMovesEvenAFixedPosition) {
    // The image's constants of the built matrix-to-quaternion conversion.
    entry::quat_unit.set(1.0f);
    entry::quat_half.set(0.5f);
    run([&](CpuContext& ctx) {
        build(ctx);
        const u32 carried = new_model(ctx);
        const u32 clayer = zeroed(ctx, alayer::size);
        set(carried, minst::root_layer, clayer);
        // The numbers keep the sources apart: z is 5 from the fixed position, 3 from the point,
        // and 7 when this offset of 2 is added to the fixed position.
        vec3_put(clayer + alayer::offset, Vec3{0, 0, 2});
        quat_put(clayer + alayer::rotation, Quat{0, 0, 0, 1});
        const u32 n = gcall<entry::cxx_operator_new>(ctx, model_anode::size);
        gcall<entry::model_attach_node_construct_b>(ctx, n, carried, 0u);
        set(n, anode::owner, inst);
        set(n, anode::point, 0);
        set(n, anode::flags, get(n, anode::flags) | anode::FIXED_POSITION);
        vec3_put(n + anode::position, Vec3{5, 5, 5});
        const u32 pd = points_def(ctx, {{KEY_A, -1, {1, 2, 3}}});
        const u32 scratch = zeroed(ctx, 32 * BONE_RECORD_SIZE);

        // The layer's pose word is still 0, so the offset stored in the layer is ignored.
        gcall<entry::model_attach_node_resolve>(ctx, n, scratch, pd, 0u);
        EXPECT_EQ(vec3_at(n + anode::position).z, 5.0f) << "no offset present";
        set(clayer, alayer::pose_word, 0x400000u);
        gcall<entry::model_attach_node_resolve>(ctx, n, scratch, pd, 0u);
        EXPECT_EQ(vec3_at(n + anode::position).x, 5.0f);
        EXPECT_EQ(vec3_at(n + anode::position).z, 7.0f);
        // A zero position address asks for the rotation alone; the result is still 1 because the
        // offset is present.
        EXPECT_EQ(gcall<entry::anim_layer_get_root_offset>(ctx, clayer, 0u, OUT_Q), 1u);
        EXPECT_EQ(rdf(OUT_Q + 12), 1.0f);
    });
}

TEST_F(NodeAttachmentTest, BoneNodeTakesItsBoneAndRefusesBadBones) {
    run([&](CpuContext& ctx) {
        build(ctx);
        const u32 carried = new_model(ctx);
        vec3_put(POS, Vec3{0, 0, 0});
        quat_put(QUAT, Quat{0, 0, 0, 1});
        // With three bones, 3 is the first index past the skeleton, and 32 is the first past the
        // 32-record buffer.
        for (i32 bad : {-1, 3, 32, 40}) {
            EXPECT_EQ(gcall<entry::bone_model_attach_create>(ctx, inst, carried, POS, QUAT, (u32)bad, 0u, 7u), 0u) << bad;
            // A refusal must come before linking, or the owner would be left with a node that has
            // no usable bone.
            EXPECT_EQ(get(inst, minst::nodes), 0u) << bad;
        }
        EXPECT_EQ(gcall<entry::bone_model_attach_create>(ctx, inst, 0u, POS, QUAT, 0u, 0u, 7u), 0u) << "no model";
        ASSERT_EQ(gcall<entry::bone_model_attach_create>(ctx, inst, carried, POS, QUAT, 0u, 0u, 7u), 1u);
        const u32 n = get(inst, minst::nodes);
        EXPECT_EQ(get(n, anode::key), 7u);
        // The mask covers both bits, so this asks for OWNED set and RAY_TESTS clear.
        EXPECT_EQ(get(n, anode::flags) & (anode::OWNED | anode::RAY_TESTS), anode::OWNED);
        EXPECT_EQ(get(carried, minst::parent), inst);

        // Bone 0 with no offset: exactly bone 0's record, world bit as the pass ran.
        for (bool world : {false, true}) {
            set(get(inst, minst::root_layer), alayer::pose_word, alayer::POSE_VALID | 3u | (world ? alayer::POSE_WORLD : 0u));
            set(inst, minst::pose_evaluated, world ? 9 : 8);
            // The pose counter goes from 8 to 9 between the rounds, so the second pass finds the
            // node out of date and resolves it again.
            gcall<entry::model_instance_resolve_nodes>(ctx, inst);
            EXPECT_EQ(get(n, anode::stamp), world ? 9 : 8);
            // Position and rotation are read as one bone record, which relies on the node storing
            // them together in that layout.
            const BoneXf got = bone_at(n + anode::position);
            EXPECT_EQ(got.t.x, bones[0].t.x);
            EXPECT_EQ(got.t.z, bones[0].t.z);
            EXPECT_NEAR(got.q.w, bones[0].q.w, 1e-6);
            EXPECT_EQ((get(n, anode::flags) & anode::FROM_WORLD_POSE) != 0, world);
        }
        // The owner shrinks below the node's bone: the node stays stale.
        set(n, bone_anode::bone, 2);
        set(def, mdef::bone_count, 2);
        set(inst, minst::pose_evaluated, 11);
        // Bone 2 was valid when the node was created. With a count of 2 only 0 and 1 are, so the
        // range has to be checked on each resolve as well; the stamp stays at 9.
        gcall<entry::model_instance_resolve_nodes>(ctx, inst);
        EXPECT_NE(get(n, anode::stamp), 11);
    });
}

TEST_F(NodeAttachmentTest, PlacementAtTheBoneGivesTheIdentityOffset) {
    run([&](CpuContext& ctx) {
        build(ctx);
        // Bone 2 in model space, composed from the records.
        const BoneXf m2 = bone_apply_parent(bone_apply_parent(bones[0], bones[1]), bones[2]);
        const BoneXf away{{0.3f, -2, 1}, unit_quat(0.2f, 0.1f, -0.3f, 0.9f)};
        // Composing bone 2 with a known offset gives an input whose answer is that offset, so the
        // conversion is checked as the inverse of this step.
        const BoneXf placed = bone_apply_parent(m2, away);  // somewhere in bone 2's frame
        const BoneXf place_world{place_t, place_q};
        for (bool world_pose : {false, true}) {
            if (world_pose) {
                const std::vector<BoneXf> model = {bones[0], bone_apply_parent(bones[0], bones[1]), m2};
                // A world-space pose holds each bone already composed with its parents and the
                // instance's place. The inputs stay in model space, so both layouts must give the
                // same offsets.
                for (u32 b = 0; b < 3; ++b) bone_put(records + BONE_RECORD_SIZE * b, bone_apply_parent(place_world, model[b]));
                set(layer, alayer::pose_word, alayer::POSE_VALID | alayer::POSE_WORLD | 3u);
            }
            put_float(entry::bone_chain_identity_w.addr, 1.0f);
            for (const auto& [at, want] : {std::pair{m2, BoneXf{{0, 0, 0}, {0, 0, 0, 1}}}, std::pair{placed, away}}) {
                vec3_put(POS, at.t);
                quat_put(QUAT, at.q);
                ASSERT_EQ(gcall<entry::model_to_bone_local>(ctx, inst, POS, QUAT, 2u, OUT_P, OUT_Q), 1u);
                const BoneXf got{vec3_at(OUT_P), quat_at(OUT_Q)};
                EXPECT_NEAR(got.t.x, want.t.x, 1e-4) << world_pose;
                EXPECT_NEAR(got.t.y, want.t.y, 1e-4) << world_pose;
                EXPECT_NEAR(got.t.z, want.t.z, 1e-4) << world_pose;
                EXPECT_NEAR(got.q.x, want.q.x, 1e-4) << world_pose;
                EXPECT_NEAR(got.q.z, want.q.z, 1e-4) << world_pose;
                // A quaternion and its negative are the same turn, but both expected w values are
                // positive (1 and about 0.92), so the sign has to match too.
                EXPECT_NEAR(got.q.w, want.q.w, 1e-4) << world_pose;
            }
        }
        // Refusals write nothing and create nothing.
        put_float(OUT_P, 123.0f);
        // Bone 3 is the first one past the three-bone skeleton.
        EXPECT_EQ(gcall<entry::model_to_bone_local>(ctx, inst, POS, QUAT, 3u, OUT_P, OUT_Q), 0u);
        EXPECT_EQ(gcall<entry::model_attach_at_bone>(ctx, inst, new_model(ctx), POS, QUAT, 3u, 0u, 1u), 0u);
        set(layer, alayer::pose_word, 3u);
        // Without POSE_VALID even bone 0 is refused, since there is no pose to measure against.
        EXPECT_EQ(gcall<entry::model_to_bone_local>(ctx, inst, POS, QUAT, 0u, OUT_P, OUT_Q), 0u);
        // One check covers both refused conversions, as nothing rewrites the marker between them.
        EXPECT_EQ(rdf(OUT_P), 123.0f);
        EXPECT_EQ(get(inst, minst::nodes), 0u);
    });
}
}  // namespace

}  // namespace animation_node_attachment_test

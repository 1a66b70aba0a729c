// The render-effect handle node, the model-component node, the aligned model-carrying node and
// the hooked model instance (aim hook, copy, construction) with the model file's statics. The
// node base routines and the neighbours are doubles that record what they are asked.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>
#include "game/effects/render/fx_pool.h"
#include "game/animation/skeletal/model_component.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/math/transform.h"
#include "game/effects/render/entries.h"
#include "game/math/angles.h"
#include "game/math/entries.h"
#include "tests/math/geometry_fixture.h"

namespace animation_attached_node_classes_unit_test {
namespace {

namespace {
using namespace geo_test;
constexpr u32 NODE = SCRATCH, SRC = SCRATCH + 0x100, ENTRY = SCRATCH + 0x200, POS = SCRATCH + 0x300, ROT = SCRATCH + 0x320;
constexpr u32 COMP = SCRATCH + 0x400, MODEL = SCRATCH + 0x600, OWNER = SCRATCH + 0x800, LAYER = SCRATCH + 0xA00;
constexpr u32 POSE = SCRATCH + 0xB00, AIMSET = SCRATCH + 0xD00, INST_VT = SCRATCH + 0xE40;
constexpr u32 POOL = SCRATCH + 0xF00, STACK = 0x40;
constexpr u32 LIVE_HANDLE = 7;
constexpr u32 AIM_FN = 0x08A30080u;  // the gameplay class's bone-set slot
std::vector<std::string> g_log;
std::string fmt(const char* f, double a = 0, double b = 0, double c = 0) {
    char s[128];
    std::snprintf(s, sizeof s, f, a, b, c);
    return s;
}
// A note of the copy hook's source: the address goes to %X as an integer (fmt passes doubles,
// which %X does not read).
std::string copy_hook_note(u32 src) {
    char s[64];
    std::snprintf(s, sizeof s, "copy hook from %X", (unsigned)src);
    return s;
}
u32 g_aim_set = 0;

class NodeClassesTest : public GeometryFixture {
protected:
    void SetUp() override {
        GeometryFixture::SetUp();
        g_log.clear();
        wr32(entry::fx_pool_global, POOL);
        // The effect pool: one chunk of ids 0..15 in which only the live handle is in use, its
        // record at ENTRY.
        const u32 chunk = POOL + 0x20, stack = POOL + STACK, used = POOL + 0x60;
        set(POOL, fxpool::head, chunk);
        set(POOL, fxpool::range_size, fxpool::RANGE_SIZE);
        set(POOL, fxpool::cached_record, 0u);
        set(POOL, fxpool::cached_handle, fxpool::NO_HANDLE);
        set(chunk, fxrange::records, ENTRY - sprec::size * LIVE_HANDLE);
        set(chunk, fxrange::stack, stack);
        set(chunk, fxrange::base, 0);
        set(chunk, fxrange::next, 0u);
        set(stack, istack::array, used);
        set(stack, istack::capacity, fxpool::RANGE_SIZE);
        set(stack, istack::used, 1);
        // The stack's array: the handle out first, then the free ones in order.
        wr32(used, LIVE_HANDLE);
        for (u32 id = 0, i = 1; id < (u32)fxpool::RANGE_SIZE; ++id)
            if (id != LIVE_HANDLE) wr32(used + 4 * i++, id);
        // The image's constants of the built matrix-to-quaternion conversion.
        entry::quat_unit.set(1.0f);
        entry::quat_half.set(0.5f);
    }
    u32 fx_node(u32 handle, bool owns) {
        gcall<entry::fx_handle_node_construct>(ctx, NODE, handle, owns ? 1u : 0u);
        return NODE;
    }
    void place(GuestFn fn, u32 entry, u32 node, Vec3 p, u32 flags = 0) {
        vec3_put(POS, p);
        mat3_put(ROT, Mat3{{1, 2, 3, 4, 5, 6, 7, 8, 9}});
        call(fn, entry, {node, POS, ROT, flags});
    }
};

std::string v3(Vec3 v) { return fmt("%g %g %g", v.x, v.y, v.z); }
// What a node holds as its local transform: position, rotation and whether it came from a world pose.
std::string stored(u32 node) {
    const Vec3 p = vec3_at(node + anode::position);
    const Quat q = quat_at(node + anode::rotation);
    const bool world = (get(node, anode::flags) & anode::FROM_WORLD_POSE) != 0;
    return fmt("store %g %g %g", p.x, p.y, p.z) + fmt(" q %g %g %g", q.x, q.y, q.z) + fmt(" w %g world %g", q.w, world);
}
u32 pool_used() { return get(POOL + STACK, istack::used); }

TEST_F(NodeClassesTest, FxPlacementWritesPositionAndDirectionAndQueriesOnlyOnAMove) {
    fx_node(LIVE_HANDLE, false);
    guest_fill(ENTRY, 0, 64);
    vec3_put(ENTRY, Vec3{1, 1, 1});
    wr32(ENTRY + 24, 0x80u);
    // The cell query runs over the level's (here empty) zone set and ends the entry's cell list. At the same
    // spot again there is no query, so the marker put in the list stays.
    place(fx_handle_node_place, entry::fx_handle_node_place.addr, NODE, Vec3{4, 5, 6});
    EXPECT_EQ(get(ENTRY, sprec::first_cell), sprec::NO_CELL);
    set(ENTRY, sprec::first_cell, (u16)0x1234);
    place(fx_handle_node_place, entry::fx_handle_node_place.addr, NODE, Vec3{4, 5, 6});
    EXPECT_EQ(get(ENTRY, sprec::first_cell), 0x1234u);
    EXPECT_EQ(v3(vec3_at(ENTRY)), "4 5 6");
    EXPECT_EQ(v3(vec3_at(ENTRY + 12)), "3 6 9");
    EXPECT_EQ(rd32(ENTRY + 24), 0x84u);
}

TEST_F(NodeClassesTest, FxNodeWithoutALiveHandleWritesNothing) {
    for (u32 handle : {0xFFFFFFFFu, 99u}) {
        fx_node(handle, true);
        guest_fill(ENTRY, 0, 64);
        place(fx_handle_node_place, entry::fx_handle_node_place.addr, NODE, Vec3{4, 5, 6});
        EXPECT_EQ(v3(vec3_at(ENTRY)), "0 0 0");
        EXPECT_EQ(rd32(ENTRY + 24), 0u);
    }
}

TEST_F(NodeClassesTest, FxCopyClonesTheEntryOrHoldsNoHandleWithoutAPoolAndReleaseFollowsOwnership) {
    fx_node(LIVE_HANDLE, false);
    guest_fill(ENTRY, 0, 64);
    vec3_put(ENTRY, Vec3{1, 2, 3});
    set(ENTRY, sprec::texture, 9);
    gcall<entry::fx_handle_node_release>(ctx, NODE);
    EXPECT_EQ(pool_used(), 1);  // a node that does not own its handle gives nothing back
    gcall<entry::fx_handle_node_copy>(ctx, SRC, NODE);
    const i32 h = (i32)rd32(SRC + 68);
    ASSERT_NE(h, fxpool::NO_HANDLE);
    EXPECT_NE(h, (i32)LIVE_HANDLE);
    EXPECT_EQ(pool_used(), 2);
    const u32 copy = fx_pool_record_of(POOL, h);
    ASSERT_NE(copy, 0u);
    EXPECT_EQ(v3(vec3_at(copy)), "1 2 3");
    EXPECT_EQ(get(copy, sprec::texture), 9);
    EXPECT_EQ(get(copy, sprec::first_cell), sprec::NO_CELL);  // the clone's cells were asked for
    EXPECT_NE(get(SRC, anode::flags) & anode::OWNS_OBJECT, 0u);
    EXPECT_EQ(get(SRC, anode::vtable), entry::fx_handle_node_vtable);
    gcall<entry::fx_handle_node_release>(ctx, SRC);
    EXPECT_EQ(pool_used(), 1);
    EXPECT_EQ(fx_pool_record_of(POOL, h), 0u);
    EXPECT_EQ(rd32(SRC + 68), 0xFFFFFFFFu);
    // Without a pool (before the effects start or after they shut down) the copy still owns, but holds no
    // handle, and its release has nothing to give back.
    wr32(entry::fx_pool_global, 0);
    gcall<entry::fx_handle_node_copy>(ctx, SRC, NODE);
    EXPECT_EQ(rd32(SRC + 68), 0xFFFFFFFFu);
    EXPECT_NE(get(SRC, anode::flags) & anode::OWNS_OBJECT, 0u);
    gcall<entry::fx_handle_node_release>(ctx, SRC);
    EXPECT_EQ(rd32(SRC + 68), 0xFFFFFFFFu);
    EXPECT_EQ(pool_used(), 1);
}

TEST_F(NodeClassesTest, ComponentPlacementFlags) {
    // The component starts with the global colour flag; forcing adds its forced flag. Its update
    // runs for real on a hand-built instance the component owns (no definition, no layers, no
    // nodes): an update shows as the instance moved to the component's place and given the
    // component's alpha.
    constexpr u32 OWNED = SCRATCH + 0x1B00;
    entry::models_enabled.set(1);
    entry::modelcomp_unplaced_x.set(-12345.0f);
    const struct { u32 flags; bool updated; u32 comp_flags; } cases[] = {
        {0, true, 0},
        {0x02000000u, false, 0},
        {0x40000000u, true, mcomp::FLAG_FORCED},
        {0x42000000u, false, 0},
    };
    for (const auto& c : cases) {
        gcall<entry::modelcomp_node_construct>(ctx, NODE, 0x1234u);
        const u32 comp = rd32(NODE + 68);
        EXPECT_EQ(get(comp, mcomp::vtable), entry::modelcomp_vtable);
        EXPECT_EQ(get(comp, mcomp::key), 0x1234u);
        EXPECT_EQ(get(comp, mcomp::def), 0u);  // no model scope is current
        EXPECT_NE(get(NODE, anode::flags) & anode::RAY_TESTS, 0u);
        guest_fill(OWNED, 0, minst::size);
        set(OWNED, minst::event_stamp, (i32)entry::frame_count.get());  // its event pass has run this frame
        set(comp, mcomp::instance, OWNED);
        set(comp, mcomp::alpha, 0.25f);
        place(modelcomp_node_place, entry::modelcomp_node_place.addr, NODE, Vec3{4, 5, 6}, c.flags);
        EXPECT_EQ(get(comp, mcomp::flags), mcomp::FLAG_GLOBAL_COLOUR | c.comp_flags) << std::hex << c.flags;
        EXPECT_EQ(v3(vec3_at(comp + mcomp::position)), "4 5 6");
        EXPECT_EQ(mat3_at(comp + mcomp::rotation).m[5], 6.0f);
        EXPECT_EQ(v3(vec3_at(OWNED + minst::position)), c.updated ? "4 5 6" : "0 0 0") << std::hex << c.flags;
        EXPECT_EQ(get(OWNED, minst::opacity), c.updated ? 0.25f : 0.0f) << std::hex << c.flags;
    }
}

TEST_F(NodeClassesTest, ComponentCopyStartsWhereTheSourceIsAndCloneTakesTheNewOwner) {
    gcall<entry::modelcomp_node_construct>(ctx, NODE, 0x77u);
    place(modelcomp_node_place_b, entry::modelcomp_node_place_b.addr, NODE, Vec3{7, 8, 9});
    EXPECT_TRUE(g_log.empty());  // the second placement does not update
    const u32 clone = gcall<entry::modelcomp_node_clone>(ctx, NODE, OWNER);
    const u32 comp = rd32(clone + 68);
    ASSERT_NE(comp, 0u);
    EXPECT_NE(comp, rd32(NODE + 68));
    EXPECT_EQ(get(comp, mcomp::key), 0x77u);
    EXPECT_EQ(v3(vec3_at(comp + mcomp::position)), "7 8 9");
    EXPECT_EQ(mat3_at(comp + mcomp::rotation).m[8], 9.0f);
    EXPECT_EQ(get(clone, anode::owner), OWNER);
    EXPECT_EQ(get(comp, mcomp::parent), OWNER);
    EXPECT_EQ(get(rd32(NODE + 68), mcomp::parent), 0u);
    // A node without a component copies to one without, and its operations do nothing.
    wr32(NODE + 68, 0);
    gcall<entry::modelcomp_node_copy>(ctx, SRC, NODE);
    EXPECT_EQ(rd32(SRC + 68), 0u);
    g_log.clear();
    place(modelcomp_node_place, entry::modelcomp_node_place.addr, SRC, Vec3{1, 1, 1});
    EXPECT_EQ(gcall<entry::modelcomp_node_bounds>(ctx, SRC, POS, POS + 12), 0u);
    EXPECT_TRUE(g_log.empty());
}

TEST_F(NodeClassesTest, ComponentBoundsSphereFromTheBox) {
    entry::modelcomp_node_sphere_scale.set(0.5f);
    gcall<entry::modelcomp_node_construct>(ctx, NODE, 1u);
    const u32 comp = rd32(NODE + 68);
    const float box[6] = {-1, 3, 0, 4, 2, 2};
    for (u32 i = 0; i < 6; ++i) wrf(comp + mcomp::box + 4 * i, box[i]);
    EXPECT_EQ(gcall<entry::modelcomp_node_bounds>(ctx, NODE, POS, POS + 12), 1u);
    EXPECT_EQ(v3(vec3_at(POS)), "1 2 2");
    EXPECT_FLOAT_EQ(rdf(POS + 12), std::sqrt(32.0f) * 0.5f);
}

// The carried model has a five-bone skeleton whose bone 4 hangs from nothing, posed in model space; the
// owner's definition has named point 2 (no bone) at (10, 10, 10) turned a quarter about z, with a pose
// that is already evaluated.
constexpr u32 MDEF = SCRATCH + 0x1200, PARENTS = SCRATCH + 0x1300, OLAYER = SCRATCH + 0x1340, ODEF = SCRATCH + 0x1400;
constexpr u32 OPOINTS = SCRATCH + 0x1500;
constexpr u32 BONE = 4, BONE_RECORD = POSE + 28 * BONE;
const Mat3 QUARTER_Z{{0, -1, 0, 1, 0, 0, 0, 0, 1}};

class AlignedNodeTest : public NodeClassesTest {
protected:
    void SetUp() override {
        NodeClassesTest::SetUp();
        vec3_put(POS, Vec3{3, 0, 0});
        gcall<entry::aligned_model_node_construct>(ctx, NODE, MODEL, 1u, BONE, POS);
        set(NODE, anode::owner, OWNER);
        set(NODE, anode::point, 2);
        quat_put(MODEL + minst::rotation, Quat{0, 0, 0, 1});
        quat_put(OWNER + minst::rotation, Quat{0, 0, 0, 1});
        vec3_put(OWNER + minst::position, Vec3{1, 1, 1});
        set(OWNER, minst::pose_evaluated, 17);
        set(MODEL, minst::def, MDEF);
        set(MDEF, mdef::bone_count, 5);
        set(MDEF, mdef::parents, PARENTS);
        for (u32 b = 0; b < 5; ++b) wr32(PARENTS + 4 * b, 0xFFFFFFFFu);
        set(MODEL, minst::root_layer, LAYER);
        set(LAYER, alayer::pose, POSE);
        set(LAYER, alayer::pose_word, alayer::POSE_VALID | 5u);
        bone(Vec3{}, Quat{0, 0, 0, 1});
        set(OWNER, minst::def, ODEF);
        set(OWNER, minst::root_layer, OLAYER);
        set(OLAYER, alayer::pose_word, alayer::POSE_VALID);
        set(ODEF, mdef::point_count, 3);
        set(ODEF, mdef::points, OPOINTS);
        named_point(Vec3{10, 10, 10});
        set(MODEL, minst::advance_stamp, -1);  // not advanced in this frame yet
    }
    // Bone 4's record in model space.
    static void bone(Vec3 p, Quat q) {
        vec3_put(BONE_RECORD, p);
        quat_put(BONE_RECORD + 12, q);
    }
    // The record that the carried model's current rotation (about its origin) turns into world p and q.
    static void bone_in_world(Vec3 p, Quat q) {
        const Quat back = quat_conjugate(quat_at(MODEL + minst::rotation));
        bone(quat_rotate(back, p), quat_mul(back, q));
    }
    static void named_point(Vec3 p) {
        const u32 e = OPOINTS + 2 * mdef::point_stride;
        vec3_put(e + mpoint::position, p);
        mat3_put(e + mpoint::rotation, QUARTER_Z);
        set(e, mpoint::bone, -1);
    }
    // The caller hands the owner's definition: the plain node's resolve takes its named point from it.
    u32 resolve(u32 world) { return gcall<entry::aligned_model_node_resolve>(ctx, NODE, 0u, ODEF, world); }
    // What the plain model-carrying node stores: named point 2 as it is, in model space.
    static constexpr const char* PLAIN = "store 10 10 10 q 0 0 0.707107 w 0.707107 world 0";
};

TEST_F(AlignedNodeTest, FirstAdvanceConvertsThePointAndCapturesTheRotation) {
    quat_put(MODEL + minst::rotation, Quat{0, 0, 1, 0});
    const float h = std::sqrt(0.5f);
    bone_in_world(Vec3{1, 0, 0}, Quat{0, 0, h, h});  // a quarter turn about z at (1, 0, 0)
    set(NODE, anode::owner, 0u);
    // The carried model's advance answers: 1 for its first advance in a frame.
    EXPECT_EQ(gcall<entry::aligned_model_node_advance>(ctx, NODE, 0u, 0.5f), 1u);
    EXPECT_EQ(get(MODEL, minst::advance_stamp), (i32)entry::frame_count.get());
    const Vec3 p = vec3_at(NODE + 84);
    EXPECT_NEAR(p.x, 0.0f, 1e-6f);
    EXPECT_NEAR(p.y, -2.0f, 1e-6f);
    EXPECT_NEAR(p.z, 0.0f, 1e-6f);
    EXPECT_EQ(rd32(NODE + 80) >> 16, 2u);  // converted, rotation not captured without an owner
    EXPECT_EQ(resolve(0), 0u);              // so it still resolves as a plain node
    EXPECT_EQ(stored(NODE), PLAIN);
    set(NODE, anode::owner, OWNER);
    bone_in_world(Vec3{7, 7, 7}, Quat{0, 0, 0, 1});  // the point is converted once only
    EXPECT_EQ(gcall<entry::aligned_model_node_advance>(ctx, NODE, 0u, 0.5f), 0u);  // the model's second this frame
    EXPECT_EQ(rd32(NODE + 80) >> 16, 3u);
    EXPECT_EQ(vec3_at(NODE + 84).y, p.y);
    // The carried half turn about z against an unturned owner.
    EXPECT_FLOAT_EQ(rdf(NODE + 104), 1.0f);
    EXPECT_FLOAT_EQ(rdf(NODE + 108), 0.0f);
}

TEST_F(AlignedNodeTest, ModelSpaceResolveWithAnIdentityRelativeRotation) {
    wr32(NODE + 80, (3u << 16) | BONE);
    quat_put(NODE + 96, Quat{0, 0, 0, 1});
    bone(Vec3{1, 2, 3}, Quat{0, 0, 0, 1});
    EXPECT_EQ(resolve(0), 1u);
    // T = (1,2,3) + (3,0,0); the named point sits at (10,10,10) in model space.
    EXPECT_EQ(stored(NODE), "store 6 8 7 q 0 0 0 w 1 world 0");
    EXPECT_EQ(get(NODE, anode::stamp), 17);  // stamped with the owner's evaluated pose
}

TEST_F(AlignedNodeTest, WorldResolveMirrorsAboutThePointOrTheOwner) {
    wr32(NODE + 80, (3u << 16) | BONE);
    quat_put(NODE + 96, Quat{0, 0, 0, 1});
    // In the world the named point is moved by the owner's position: (9, 9, 9) + (1, 1, 1).
    named_point(Vec3{9, 9, 9});
    EXPECT_EQ(resolve(1), 1u);
    EXPECT_EQ(stored(NODE), "store 17 20 20 q 0 0 0.707107 w 0.707107 world 1");
    // Without a named point the owner's position and rotation serve.
    set(NODE, anode::point, -1);
    const float h = std::sqrt(0.5f);
    quat_put(OWNER + minst::rotation, Quat{h, 0, 0, h});
    EXPECT_EQ(resolve(1), 1u);
    EXPECT_EQ(stored(NODE), "store -1 2 2 q 0.707107 0 0 w 0.707107 world 1");
    // A carried pose already in world space makes the resolve a world one whatever the caller asks.
    set(LAYER, alayer::pose_word, alayer::POSE_VALID | alayer::POSE_WORLD | 5u);
    set(NODE, anode::point, 2);
    quat_put(OWNER + minst::rotation, Quat{0, 0, 0, 1});
    EXPECT_EQ(resolve(0), 1u);
    EXPECT_EQ(stored(NODE), "store 17 20 20 q 0 0 0.707107 w 0.707107 world 1");
}

TEST_F(AlignedNodeTest, UnreadyOrFailingBoneFallsBackToThePlainResolve) {
    for (u32 bits : {0u, 1u, 2u, 3u}) {
        wr32(NODE + 80, (bits << 16) | BONE);
        // The ready node's bone fails: its pose is not valid.
        set(LAYER, alayer::pose_word, (bits != 3 ? alayer::POSE_VALID : 0u) | 5u);
        vec3_put(NODE + anode::position, Vec3{});
        quat_put(NODE + anode::rotation, Quat{0, 0, 0, 1});
        EXPECT_EQ(resolve(0), 0u) << bits;
        EXPECT_EQ(stored(NODE), PLAIN) << bits;
    }
}

class HookedInstanceTest : public NodeClassesTest {
protected:
    void SetUp() override {
        NodeClassesTest::SetUp();
        entry::aim_axis_length.set(1.0f);
        entry::aim_weight_1.set(1.0f);
        entry::aim_weight_2.set(0.5f);
        entry::aim_weight_3.set(0.25f);
        quat_put(entry::quat_identity, Quat{0, 0, 0, 1});
        guest_fill(MODEL, 0, 344);
        wr32(MODEL, INST_VT);
        put_vtable(INST_VT, {0, 0, 0, 0, AIM_FN});
        register_double(AIM_FN, [](CpuContext& c, u32) { c.v0() = g_aim_set; });
        g_aim_set = AIMSET;
        reset_pose();
    }
    void reset_pose() {
        set(MODEL, minst::root_layer, LAYER);
        set(LAYER, alayer::pose, POSE);
        set(LAYER, alayer::pose_word, alayer::POSE_VALID | 6u);
        for (u32 b = 0; b < 6; ++b) {
            vec3_put(POSE + 28 * b, Vec3{float(b), 0, 0});
            quat_put(POSE + 28 * b + 12, Quat{0, 0, 0, 1});
        }
        put_words(AIMSET, {0, 0, 1, 2, 3, 0, 4});  // chain 1, 2, 3; reference 0; final 4
    }
    Quat bone(u32 b) { return quat_at(POSE + 28 * b + 12); }
    void aim(float pitch, float yaw, float final_pitch, float final_yaw) {
        wrf(MODEL + 320, pitch), wrf(MODEL + 324, yaw), wrf(MODEL + 332, final_pitch), wrf(MODEL + 336, final_yaw);
        gcall<entry::hooked_instance_aim_bones>(ctx, MODEL);
    }
    static std::string q4(Quat q) { return fmt("%.4f %.4f %.4f", q.x, q.y, q.z) + fmt(" %.4f", q.w); }
};

TEST_F(HookedInstanceTest, ZeroAnglesLeaveThePose) {
    quat_put(POSE + 28 * 2 + 12, Quat{0.6f, 0, 0, 0.8f});
    aim(0, 0, 0, 0);
    EXPECT_EQ(q4(bone(2)), "0.6000 0.0000 0.0000 0.8000");
    for (u32 b : {1u, 3u, 4u, 5u}) EXPECT_EQ(q4(bone(b)), "0.0000 0.0000 0.0000 1.0000") << b;
}

TEST_F(HookedInstanceTest, YawIsSpreadOverTheChainByWeight) {
    const float yaw = 1.0f;
    aim(0, yaw, 0, 0.5f);
    auto about_y = [](float a) { return q4(Quat{0, std::sin(a / 2), 0, std::cos(a / 2)}); };
    EXPECT_EQ(q4(bone(1)), about_y(yaw));
    EXPECT_EQ(q4(bone(2)), about_y(0.5f * yaw));
    EXPECT_EQ(q4(bone(3)), about_y(0.25f * yaw));
    EXPECT_EQ(q4(bone(4)), about_y(0.5f));
    EXPECT_EQ(q4(bone(5)), about_y(0));
}

TEST_F(HookedInstanceTest, TwoBoneChainUsesTheIdentityForTheThirdBone) {
    wr32(AIMSET + 16, 0xFFFFFFFFu);
    // The third slot's record is turned: were it read for the final bone's frame, the final
    // bone's axis would change.
    quat_put(POSE + 28 * 3 + 12, Quat{1, 0, 0, 0});
    aim(0, 1.0f, 0, 0.5f);
    EXPECT_EQ(q4(bone(3)), "1.0000 0.0000 0.0000 0.0000");
    EXPECT_EQ(q4(bone(4)), q4(Quat{0, std::sin(0.25f), 0, std::cos(0.25f)}));
    EXPECT_EQ(q4(bone(2)), q4(Quat{0, std::sin(0.25f), 0, std::cos(0.25f)}));
}

// The half-angle sine and cosine are the vector unit's, taken at angle / pi quarter turns, bit
// for bit (at 1.7 radians the host library's cosine of half the angle is one bit off).
TEST_F(HookedInstanceTest, TurnsUseTheVectorUnitsHalfAngle) {
    const float a = 1.7f, q = a * vq::INV_PI;
    aim(0, 0, 0, a);
    const Quat got = bone(4);
    EXPECT_EQ(got.x, 0.0f);
    EXPECT_EQ(got.y, vq::sin_q(q));
    EXPECT_EQ(got.z, 0.0f);
    EXPECT_EQ(got.w, vq::cos_q(q));
}

TEST_F(HookedInstanceTest, BonesOutsideThePoseAreNotTouched) {
    const struct { u32 word; u32 value; bool any; } cases[] = {
        {20, 6, false}, {20, 0xFFFFFFFFu, false}, {16, 9, false}, {8, 40, true}, {24, 6, true},
    };
    for (const auto& c : cases) {
        reset_pose();
        wr32(AIMSET + c.word, c.value);
        aim(0, 1.0f, 0, 1.0f);
        EXPECT_EQ(q4(bone(2)) != "0.0000 0.0000 0.0000 1.0000", c.any) << c.word;
        EXPECT_EQ(q4(bone(5)), "0.0000 0.0000 0.0000 1.0000");
    }
    g_aim_set = 0;
    aim(0, 1.0f, 0, 1.0f);
}

TEST_F(HookedInstanceTest, QuatMulConjAndCopyFrom) {
    quat_put(POS, Quat{0, 0, 1, 0});
    quat_put(POS + 16, Quat{0, 0, 1, 0});
    gcall<entry::quat_mul_conj>(ctx, POS + 32, 0u, POS, POS + 16);
    EXPECT_EQ(q4(quat_at(POS + 32)), "0.0000 0.0000 0.0000 1.0000");
    // The base copy runs for real. The owner's class answers the copy hook (slot 3) with a note of
    // the source; the owner's definition D1 differs from the source's D2, which no current model
    // registry knows, so the rebind that was asked for unbinds the owner. No root layers.
    constexpr u32 OWNER_VT = SCRATCH + 0x1A00, D1 = SCRATCH + 0x1A40, D2 = SCRATCH + 0x1A80, D2_NAME = SCRATCH + 0x1AC0;
    constexpr u32 COPY_HOOK = test_entry(120);
    register_double(COPY_HOOK, [](CpuContext& c, u32) { g_log.push_back(copy_hook_note(c.a1())); });
    guest_fill(OWNER, 0, 344);
    guest_fill(OWNER_VT, 0, 0x10);
    wr32(OWNER_VT + 0xC, COPY_HOOK);
    wr32(OWNER, OWNER_VT);
    put_string(D2_NAME, "models/d2");
    guest_fill(D2, 0, 0x40);
    set(D2, mdef::name, D2_NAME);
    entry::current_model_registry.set(0);
    set(MODEL, minst::root_layer, 0);
    set(MODEL, minst::def, D2);
    set(OWNER, minst::def, D1);
    set(OWNER, minst::slots_used, 1);
    for (u32 i = 0; i < 3; ++i) wrf(MODEL + minst::position + 4 * i, 7.0f + float(i));
    for (u32 i = 0; i < 6; ++i) wrf(MODEL + 320 + 4 * i, 1.0f + float(i)), wrf(OWNER + 320 + 4 * i, 0.0f);
    set(MODEL, minst::pose_hooks, 0);
    gcall<entry::hooked_instance_copy_from>(ctx, OWNER, MODEL, 1u, 0u, 1u);
    EXPECT_FLOAT_EQ(rdf(OWNER + 324), 0.0f);
    EXPECT_FLOAT_EQ(rdf(OWNER + minst::position + 8), 9.0f) << "the base copy took the placement";
    EXPECT_EQ(get(OWNER, minst::def), 0u) << "rebound";
    EXPECT_EQ(get(OWNER, minst::slots_used), 0);
    set(MODEL, minst::pose_hooks, 1);
    set(OWNER, minst::def, D1);
    set(OWNER, minst::slots_used, 1);
    gcall<entry::hooked_instance_copy_from>(ctx, OWNER, MODEL, 0u, 0u, 1u);
    EXPECT_FLOAT_EQ(rdf(OWNER + 340), 6.0f);
    EXPECT_EQ(get(OWNER, minst::def), D1) << "no rebind asked";
    EXPECT_EQ(g_log, (std::vector<std::string>{copy_hook_note(MODEL), copy_hook_note(MODEL)}));
}

// This test reads the order of the heap's free lists or the place of its blocks, which the
// guard mode changes.
HEAP_LAYOUT_TEST(HookedInstanceTest, StaticSetupActsOnlyForTheStaticsPriority);

TEST_F(HookedInstanceTest, StaticSetupActsOnlyForTheStaticsPriority) {
    const u32 before = entry::event_sound_pool_size_a.get();
    gcall<entry::anim_file_static_setup>(ctx, 1u, 0x1234u);
    EXPECT_EQ(entry::event_sound_pool_size_a.get(), before);
    gcall<entry::anim_file_static_setup>(ctx, 1u, 0xFFFFu);
    EXPECT_EQ(entry::event_sound_pool_size_a.get(), 32u);
    EXPECT_EQ(entry::event_sound_pool_size_b.get(), 24u);
    // Tear-down frees the pool block and the deferred list's nodes.
    // Heap blocks of one size, so that the heap's list of that size shows the release order.
    const u32 block = heap_take(16), node = heap_take(16);
    put_words(block, {0, 0, 0, 0});
    wr32(entry::event_sound_pool, block);
    put_words(node, {0, 0, 0});
    wr32(entry::deferred_release_list, node);
    const heap_order::Watch watch;
    gcall<entry::anim_file_static_setup>(ctx, 0u, 0xFFFFu);
    EXPECT_EQ(watch.released(), (std::vector<u32>{block, node}));
    EXPECT_EQ(rd32(entry::deferred_release_list), 0u);
}
}  // namespace

namespace {
class HookedLifeTest : public HookedInstanceTest {};

TEST_F(HookedLifeTest, ConstructMarksTheHooksAndClearsTheAngles) {
    // The model registry knows key 0x42; the base constructor binds its definition.
    constexpr u32 REGISTRY = SCRATCH + 0x1600, KEY_NODE = SCRATCH + 0x1700, DEF = SCRATCH + 0x1800;
    entry::current_model_registry.set(REGISTRY);
    wr32(REGISTRY + mreg::defs, KEY_NODE);
    put_words(KEY_NODE, {0x42, DEF, 0, 0});
    for (u32 i = 0; i < 6; ++i) wrf(MODEL + 320 + 4 * i, 9.0f);
    gcall<entry::hooked_model_instance_construct>(ctx, MODEL, 0x42u);
    EXPECT_EQ(get(MODEL, minst::def), DEF);
    EXPECT_NE(get(MODEL, minst::root_layer), 0u);
    EXPECT_EQ(get(MODEL, minst::vtable), entry::hooked_model_instance_vtable);
    EXPECT_EQ(get(MODEL, minst::pose_hooks), 1u);
    for (u32 i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(rdf(MODEL + 320 + 4 * i), 0.0f) << i;
    wrf(MODEL + 336, 2.0f);
    gcall<entry::hooked_model_instance_reset>(ctx, MODEL);
    EXPECT_FLOAT_EQ(rdf(MODEL + 336), 0.0f);
}

TEST_F(HookedLifeTest, PitchTurnsAboutTheModelXAxisSeenFromTheBone) {
    // The first chain bone sees the model through the reference bone's rotation twice: with a
    // quarter turn about z that is a half turn, so the model's X axis reads as -X.
    const float h = std::sqrt(0.5f);
    quat_put(POSE + 12, Quat{0, 0, h, h});
    wr32(AIMSET + 16, 0xFFFFFFFFu);
    aim(1.0f, 0, 0, 0);
    EXPECT_EQ(q4(bone(1)), q4(Quat{-std::sin(0.5f), 0, 0, std::cos(0.5f)}));
}
}  // namespace

}  // namespace
}  // namespace animation_attached_node_classes_unit_test

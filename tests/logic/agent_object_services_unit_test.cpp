// The waypoint agent's services over its controlled object: reading and turning it, placing it
// with and without a sweep test, its body's motion type, distances and the owner's model point.
#include <gtest/gtest.h>
#include "game/objects/entries.h"
#include "game/animation/controllers/layer_pose.h"
#include "game/effects/render/entries.h"
#include "game/netlayer/replication/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/simulation/sim_records.h"
#include "tests/logic/waypoint_fixture.h"

namespace logic_agent_object_services_unit_test {
namespace {
using namespace waypoint_test;

// Twelve bytes below the table must stay free, because SetUp writes the root offset at CO_VT - 12.
constexpr u32 CO_VT = 0x09A00100u;  // the controlled object's class table
constexpr u32 POS = 0x09A00200u;    // what its position slot answers
constexpr u32 ROT = 0x09A00220u;    // what its rotation slot answers
constexpr u32 TARGET = 0x09A00300u;
constexpr u32 OUT = 0x09A00400u;
constexpr u32 HANDLE = 0x09A00500u;
constexpr u32 SHAPE = 0x09A00600u;
constexpr u32 COMP = 0x09A00700u;
constexpr u32 LAYER = 0x09A00800u;

// Records the calls that change the object, in order. The two reading slots log nothing, so an
// empty log means that neither placement nor turning was asked for.
inline std::vector<std::string> g_log;
// The controlled object, in slot 0, answers with the shared POS; another object answers with its
// own words from byte 64, so the two can stand at different places.
inline void co_position(CpuContext& ctx, u32) { ctx.v0() = ctx.a0() == OBJECTS ? POS : ctx.a0() + 64; }
inline void co_rotation(CpuContext& ctx, u32) { ctx.v0() = ROT; }
// Copies the target into POS, so that a later position read sees the move.
inline void co_place(CpuContext& ctx, u32) {
    g_log.push_back("place");
    for (u32 i = 0; i < 3; ++i) wr32(POS + 4 * i, rd32(ctx.a1() + 4 * i));
}
// Logs the matrix as its distance from ROT: 0 means that the caller's own matrix address was
// passed on.
inline void co_set_rotation(CpuContext& ctx, u32) {
    g_log.push_back("set_rotation " + std::to_string(ctx.a1() - ROT) + " " + std::to_string(ctx.a2()));
}

// Gives the agent a controlled object whose class table leads to the doubles above. It starts at
// (1, 2, 3), unrotated and without a body; tests add a body, a second object or a model as needed,
// then check the log, POS and OUT.
class ObjectServices : public WaypointFixture {
protected:
    void SetUp() override {
        WaypointFixture::SetUp();
        g_log.clear();
        const GuestFn fns[] = {co_position, co_rotation, co_place, co_set_rotation};
        for (u32 i = 0; i < 4; ++i) register_double(FN + 0x500 + 16 * i, fns[i]);
        put_word(CO_VT - 12, ROOT_OFFSET);
        put_word(CO_VT + 0x14, FN + 0x500);
        put_word(CO_VT + 0x18, FN + 0x510);
        put_word(CO_VT + 0x2C, FN + 0x520);
        put_word(CO_VT + 0x30, FN + 0x530);
        id_table_init(ctx, entry::fx_model_objects, 4);
        // A squared distance: 0.01 stands for moves shorter than 0.1.
        entry::agent_place_epsilon_sq.set(0.01f);
        entry::agent_bounds_half.set(0.5f);
        entry::agent_distance_none.set(1.0e6f);
        obj = object(0, OWNER_ID);
        put_word(obj, CO_VT);
        insert(entry::object_list, obj, Flavour::shared);
        put_word(obj + 4, 0u);  // no simulation body (the id is the root's)
        for (u32 i = 0; i < 9; ++i) put_float(ROT + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        put_float(POS, 1.0f);
        put_float(POS + 4, 2.0f);
        put_float(POS + 8, 3.0f);
        build();
    }
    void target(float x, float y, float z) {
        put_float(TARGET, x);
        put_float(TARGET + 4, y);
        put_float(TARGET + 8, z);
    }
    // A nonzero test asks for the sweep. The goal is read from TARGET, so target() has to run
    // first.
    u32 place(u32 test) { return call(agent_object_place, entry::agent_object_place.addr, {AGENT, TARGET, test}); }
    u32 obj = 0;
};

TEST_F(ObjectServices, WithoutAnObjectNothingHappens) {
    set(AGENT, wagent::controlled_object, 0u);
    // Fills the room of a whole matrix with a marker; the first and the last word are checked
    // below for stray writes.
    for (u32 i = 0; i < 9; ++i) put_word(OUT + 4 * i, 0xABu);
    call(agent_object_position, entry::agent_object_position.addr, {AGENT, OUT});
    call(agent_object_rotation, entry::agent_object_rotation.addr, {AGENT, OUT});
    call(agent_object_set_rotation, entry::agent_object_set_rotation.addr, {AGENT, ROT, 2u});
    call(agent_body_motion_3, entry::agent_body_motion_3.addr, {AGENT});
    EXPECT_EQ(rd32(OUT), 0xABu);
    EXPECT_EQ(rd32(OUT + 32), 0xABu);
    target(5, 5, 5);
    EXPECT_EQ(place(0), 0u);
    EXPECT_TRUE(g_log.empty());
    // Called directly with its registers set by hand, because the answer comes back in float
    // register 0.
    ctx.a0() = AGENT;
    ctx.a1() = OWNER_ID;
    agent_distance_to_object(ctx, entry::agent_distance_to_object.addr);
    EXPECT_EQ(ctx.getf(0), 1.0e6f);
}

TEST_F(ObjectServices, ReadsAndTurnsTheObject) {
    call(agent_object_position, entry::agent_object_position.addr, {AGENT, OUT});
    EXPECT_EQ(rdf(OUT + 8), 3.0f);
    // An off-diagonal 7 cannot be mistaken for a default identity, so finding it in OUT proves a
    // copy from the object's matrix.
    put_float(ROT + 20, 7.0f);
    call(agent_object_rotation, entry::agent_object_rotation.addr, {AGENT, OUT});
    EXPECT_EQ(rdf(OUT + 20), 7.0f);
    call(agent_object_set_rotation, entry::agent_object_set_rotation.addr, {AGENT, ROT, 2u});
    EXPECT_EQ(g_log, std::vector<std::string>{"set_rotation 0 2"});
}

TEST_F(ObjectServices, PlacementWithoutATestOrCloseByAlwaysMoves) {
    struct Case {
        u32 test;
        float dx;
    };
    // Untested, or nearer than the square root of the image's threshold: placed, no sweep.
    for (const Case c : {Case{0, 50.0f}, Case{1, 0.05f}}) {
        g_log.clear();
        target(1.0f + c.dx, 2.0f, 3.0f);
        EXPECT_EQ(place(c.test), 1u);
        EXPECT_EQ(g_log, std::vector<std::string>{"place"});
        EXPECT_EQ(rdf(POS), 1.0f + c.dx);
        // Puts the object back, so that the next case's small step is measured from x = 1.
        put_float(POS, 1.0f);
    }
    // A tested move of an object without a body (or a body without bounds): success, unmoved.
    for (const u32 shape : {0u, 1u}) {
        g_log.clear();
        put_word(obj + 4, shape == 0 ? 0u : HANDLE);
        put_word(HANDLE + 16, 0u);
        target(9.0f, 2.0f, 3.0f);
        // The move is 8 long, far past the threshold, and the answer is still 1 with nothing
        // logged: success does not tell a caller that the object moved.
        EXPECT_EQ(place(1), 1u);
        EXPECT_TRUE(g_log.empty());
        EXPECT_EQ(rdf(POS), 1.0f);
    }
}

TEST_F(ObjectServices, TestedPlacementSweepsTheBoundsThroughAnEmptyWorld) {
    put_word(obj + 4, HANDLE);
    put_word(HANDLE + 8, 5u);
    put_word(HANDLE + 16, SHAPE);
    const float bounds[6] = {-1, 1, 0, 2, -0.5f, 0.5f};
    // The bounds start one word into the shape and go in as three pairs, low value first.
    for (u32 i = 0; i < 6; ++i) put_float(SHAPE + 4 + 4 * i, bounds[i]);
    // A move of 3 along x, 9 when squared, is too long for the untested shortcut, so the body's
    // bounds come into play.
    target(4.0f, 2.0f, 3.0f);
    EXPECT_EQ(place(1), 1u);  // nothing in the way: the whole move is allowed
    EXPECT_EQ(g_log, std::vector<std::string>{"place"});
    EXPECT_EQ(rdf(POS), 4.0f);
}

TEST_F(ObjectServices, DistanceToAnotherObject) {
    const u32 other = object(1, 90);
    put_word(other, CO_VT);
    put_float(other + 64, 4.0f);
    put_float(other + 68, 6.0f);
    put_float(other + 72, 3.0f);
    insert(entry::object_list, other, Flavour::shared);
    // The offset from (1, 2, 3) to (4, 6, 3) is (3, 4, 0), so the distance is exactly 5. Id 91 is
    // in no list and yields the default that SetUp stored.
    for (const u32 id : {90u, 91u}) {
        ctx.a0() = AGENT;
        ctx.a1() = id;
        agent_distance_to_object(ctx, entry::agent_distance_to_object.addr);
        EXPECT_EQ(ctx.getf(0), id == 90 ? 5.0f : 1.0e6f);
    }
}

TEST_F(ObjectServices, OwnerModelPointIsZeroUnlessTheModelCarriesIt) {
    // Starts from 9 so that the zero has to be written by the routine and is not just left over.
    for (u32 i = 0; i < 3; ++i) put_float(OUT + 4 * i, 9.0f);
    call(agent_owner_model_point, entry::agent_owner_model_point.addr, {AGENT, OUT});
    EXPECT_EQ(rdf(OUT), 0.0f);  // no model object with the owner's id
    const u32 m = object(2, OWNER_ID);
    insert(entry::fx_model_objects, m, Flavour::shared);
    // The point is reached in steps: model word 104 leads to COMP, its word 116 to LAYER, and the
    // pose lies inside the layer. HAS_MOTION marks the pose as carrying the point.
    put_word(m + 104, COMP);
    put_word(COMP + 116, LAYER);
    const u32 pose = LAYER + lpose::IN_LAYER;
    put_word(pose, lpose::HAS_MOTION);
    put_float(pose + lpose::motion, 1.5f);
    put_float(pose + lpose::motion + 8, -2.5f);
    call(agent_owner_model_point, entry::agent_owner_model_point.addr, {AGENT, OUT});
    EXPECT_EQ(rdf(OUT), 1.5f);
    EXPECT_EQ(rdf(OUT + 8), -2.5f);
    // With this id changed the lookup no longer finds the model, and the 1.5 still in OUT must be
    // overwritten with zero.
    put_word(RECV + 4, 999);
    call(agent_owner_model_point, entry::agent_owner_model_point.addr, {AGENT, OUT});
    EXPECT_EQ(rdf(OUT), 0.0f);
}
}  // namespace
}  // namespace logic_agent_object_services_unit_test

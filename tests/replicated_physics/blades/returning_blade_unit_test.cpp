// The returning blade (type 0x8026): a new blade's body and registry record, the way home once the
// fuse is out (never past the aim point, paused frames, a gone or dead thrower, the arrival with
// its notice), the expiry, the stop request and the rest check.
#include <limits>
#include <string>
#include "tests/support/image_table.h"
#include <vector>

#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/registry/entries.h"
#include "game/objects/registry/registry.h"
#include "game/replicated_physics/blades/entries.h"
#include "game/replicated_physics/items/item_spawn.h"
#include "game/simulation/sim_records.h"
#include "game/entities/controllable/entries.h"
#include "tests/replicated_physics/items/item_fixture.h"

namespace returning_blade_unit_test {
namespace {
using namespace pitem;
using namespace item_fixture;

constexpr u32 BLADE_KIND = 0x1B6790DCu, DEF = 0x4444u;
constexpr u32 THROWER = 0x09D00000u, THROWER_VT = THROWER + 0x100, THROWER_SVT = THROWER + 0x140, THROWER_FN = THROWER + 0x180;
constexpr u32 THROWER_ID = 321;
constexpr u32 MSG = 0x09D10000u;

std::vector<std::string> g_taken;

class ReturningBlade : public ItemFixture {
protected:
    void SetUp() override {
        ItemFixture::SetUp();
        g_taken.clear();
        // The blade's class tables are the image's data, whose place no rule can find (their users have
        // no known entry): stood in for, holding the test's tables.
        put_words(image_data_stand_in(entry::returning_blade_ctable), {VT, SVT, GVT, BVT});
        put_words(image_data_stand_in(entry::returning_blade_sim_ctable), {SVT, GVT});
        put_words(image_data_stand_in(entry::returning_blade_body_ctable), {BVT, SVT, GVT});
        entry::returning_blade_colour_scale.set(1.0f);
        entry::returning_blade_arrive_distance.set(0.5f);
        entry::returning_blade_return_speed.set(4.0f);
        entry::returning_blade_abort_fuse.set(3.0f);
        entry::item_fuse_min.set(2.0f);
        entry::item_fuse_max.set(2.0f);
        gcall<entry::returning_blade_statics_ctor>(ctx);
        // The aim solver's constants come with the start-up (a still target: no lead).
        // The blade's own position setter, at the slot every physics item of ours keeps it in,
        // moves it in its record; the thrower's message operation sits where this test's table
        // puts it (the image's tables give that slot).
        entry::returning_blade_message_slot.set(0x0C);
        register_double(FN + 0x100, [](CpuContext& c, u32) { vec3_put(rec_of_item(c.a0()) + R_POS, vec3_at(c.a1())); });
        put_word(VT + item_vslot::set_position.bytes, FN + 0x100);
        // The thrower: a replicated object at (10, 0, 0) that notes the messages handed to it.
        guest_fill(THROWER, 0, 0x200);
        wr32(THROWER, THROWER_VT);
        wr32(THROWER_VT - 12, 0x40);
        wr32(THROWER_VT - 16, 0x80);
        wr32(THROWER + 0x40, THROWER_SVT);
        wrf(THROWER + 0x40 + simo::health.offset, 1.0f);
        set(THROWER + 0x80, oroot::id, THROWER_ID);
        vec3_put(THROWER + 0xC0, {10.0f, 0.0f, 0.0f});
        register_double(THROWER_FN, [](CpuContext& c, u32) { c.v0() = THROWER + 0xC0; });
        wr32(THROWER_SVT + 0x14, THROWER_FN);
        register_double(THROWER_FN + 0x10, [](CpuContext& c, u32) {
            g_taken.push_back((c.a0() == THROWER ? "thrower " : "other ") + std::to_string(get(c.a1(), netmsg::kind)));
        });
        wr32(THROWER_VT + entry::returning_blade_message_slot.get(), THROWER_FN + 0x10);
        id_table_insert(ctx, entry::replicated_objects_by_id, THROWER, Flavour::id_vbase);
        entry::controllable_colour_scale.set(1.0f);
        gcall<entry::controllable_static_init_ctor>(ctx);  // the entities' table
    }
    void TearDown() override {
        for (const u32 b : blades_) gcall<entry::returning_blade_delete>(ctx, b);
        gcall<entry::controllable_static_init_dtor>(ctx);
        ItemFixture::TearDown();
    }
    u32 blade(u32 n, float x, u32 thrower = THROWER_ID) {
        const u32 b = gcall<entry::cxx_operator_new>(ctx, SIZE);
        gcall<entry::returning_blade_ctor>(ctx, b, DEF, BLADE_KIND, FIRST_ID + n);
        blades_.push_back(b);
        place(b, {x, 0.0f, 0.0f});
        set(item_body_part(b), rot::linked, thrower);
        return b;
    }
    float fuse(u32 b) { return get(item_body_part(b), rot::countdown); }
    void update(u32 b, float dt) {
        entry::game_delta.set(dt);
        gcall<entry::returning_blade_update>(ctx, b);
    }
    float x_of(u32 b) { return rdf(rec_of_item(b) + R_POS); }
    std::vector<std::string> removed() {
        std::vector<std::string> r = removals();
        removals().clear();
        return r;
    }
    std::vector<u32> blades_;
};

TEST_F(ReturningBlade, ANewBladeTakesPartInContactsAndIsRegistered) {
    const u32 b = blade(0, 0.0f);
    EXPECT_EQ(get(item_object_part(b), oroot::type_id), 0x8026u);
    const u32 body = simbody_ops::body_of(handle(b));
    EXPECT_NE(get(body, simbody::flags) & (1u << 22), 0u);
    EXPECT_NE(get(body, simbody::flags) & (1u << 23), 0u);
    EXPECT_EQ(id_table_find(entry::threat_table, FIRST_ID, true, Flavour::id_vbase), b);
    EXPECT_EQ(get(entry::returning_blade_type_record, typerec::type_id), 0x8026u);
    EXPECT_EQ(get(entry::returning_blade_type_record, typerec::descriptor), u32{entry::returning_blade_datum});
    EXPECT_EQ(get(entry::returning_blade_type_record, typerec::a_create), 0u);
}

// Speed 4: a frame of 1 s covers 4, a paused frame nothing, and the last step ends on the aim.
TEST_F(ReturningBlade, TheWayHomeNeverOvershootsAndAPausedFrameStands) {
    const u32 b = blade(0, 0.0f);
    set(item_body_part(b), rot::countdown, 1.0f);
    update(b, 0.0f);
    EXPECT_EQ(x_of(b), 0.0f) << "the fuse is still running";
    set(item_body_part(b), rot::countdown, 0.0f);
    update(b, 1.0f);
    EXPECT_FLOAT_EQ(x_of(b), 4.0f);
    update(b, 0.0f);
    EXPECT_FLOAT_EQ(x_of(b), 4.0f);
    update(b, 1.0f);
    EXPECT_FLOAT_EQ(x_of(b), 8.0f);
    update(b, 1.0f);
    EXPECT_EQ(x_of(b), 10.0f) << "on the aim point, not past it";
    EXPECT_TRUE(removed().empty());
}

// A thrower that is also a listed entity: its hand is asked for (it holds nothing here, so the
// aim stays on its position) and its lead vector goes to the aim step with a lead factor of 0, so
// the way home is the same.
TEST_F(ReturningBlade, AThrowerListedAsAnEntityIsAimedAtItsPosition) {
    // The thrower's hand: an entity's current item is its table's +472, empty here.
    register_double(THROWER_FN + 0x20, [](CpuContext& c, u32) { c.v0() = 0; });
    wr32(THROWER_VT + 472, THROWER_FN + 0x20);
    id_table_insert(ctx, entry::render_object_table, THROWER, Flavour::id_vbase);
    const u32 b = blade(0, 0.0f);
    set(item_body_part(b), rot::countdown, 0.0f);
    update(b, 1.0f);
    EXPECT_FLOAT_EQ(x_of(b), 4.0f);
    update(b, 1.0f);
    update(b, 1.0f);
    EXPECT_EQ(x_of(b), 10.0f);
    EXPECT_TRUE(removed().empty());
}

TEST_F(ReturningBlade, ABladeAtItsAimArrivesAndTellsItsThrower) {
    const u32 m = net_message_pool_open(1);
    const u32 b = blade(0, 10.0f);
    update(b, 0.0f);
    EXPECT_EQ(removed(), (std::vector<std::string>{"removed 5000"}));
    EXPECT_EQ(g_taken, (std::vector<std::string>{"thrower " + std::to_string(0x808D)}));
    EXPECT_EQ(get(m, netmsg::kind), 0x808Du);
    EXPECT_EQ(get(m, netmsg::id), THROWER_ID);
    EXPECT_EQ(get(m, netmsg::size), 0u);
}

TEST_F(ReturningBlade, AGoneThrowerRemovesTheBladeAndADeadOneDropsIt) {
    const u32 lost = blade(0, 0.0f, OBJECT_ID_NONE);
    update(lost, 0.1f);
    EXPECT_EQ(removed(), (std::vector<std::string>{"removed 5000"}));
    const u32 orphan = blade(1, 0.0f, 999'999u);
    update(orphan, 0.1f);
    EXPECT_EQ(removed(), (std::vector<std::string>{"removed 5001"}));

    wrf(THROWER + 0x40 + simo::health.offset, 0.0f);
    const u32 b = blade(2, 0.0f);
    update(b, 0.1f);
    EXPECT_TRUE(removed().empty());
    EXPECT_EQ(fuse(b), 3.0f);
    EXPECT_EQ(get(handle(b), simhandle::motion_type), 2u);
    EXPECT_NE(get(simbody_ops::body_of(handle(b)), simbody::flags) & (1u << 29), 0u);
    EXPECT_EQ(x_of(b), 0.0f);
    // When that fuse runs out the blade goes for good.
    gcall<entry::returning_blade_expire>(ctx, b);
    EXPECT_EQ(removed(), (std::vector<std::string>{"removed 5002"}));
}

// Dead is a life at or below 0: a thrower whose life is no number is not, so the blade flies home
// and its expiry turns it home instead of removing it.
TEST_F(ReturningBlade, AThrowerWhoseLifeIsNoNumberStillTakesItsBladeBack) {
    wrf(THROWER + 0x40 + simo::health.offset, std::numeric_limits<float>::quiet_NaN());
    const u32 b = blade(0, 0.0f);
    update(b, 1.0f);
    EXPECT_TRUE(removed().empty());
    EXPECT_EQ(fuse(b), 0.0f) << "it does not fall";
    EXPECT_FLOAT_EQ(x_of(b), 4.0f);
    set(item_body_part(b), rot::countdown, 1.0f);
    gcall<entry::returning_blade_expire>(ctx, b);
    EXPECT_TRUE(removed().empty());
    EXPECT_EQ(fuse(b), 0.0f);
    EXPECT_EQ(get(handle(b), simhandle::motion_type), MOTION_STUCK);
}

TEST_F(ReturningBlade, ExpiryStopRequestAndRestCheck) {
    const u32 b = blade(0, 0.0f);
    set(item_body_part(b), rot::countdown, 1.0f);
    const u32 body = simbody_ops::body_of(handle(b));
    simbody_ops::flag_put(body, simbody::FlagBit(27), true);
    gcall<entry::returning_blade_expire>(ctx, b);
    EXPECT_EQ(fuse(b), 1.0f) << "a blade held by its contact stays";
    simbody_ops::flag_put(body, simbody::FlagBit(27), false);

    // The spinning side's stop request turns it home at once.
    guest_fill(MSG, 0, netmsg::record_size);
    set(MSG, netmsg::kind, u16{0x80B9});
    EXPECT_EQ(gcall<entry::returning_blade_handle_message>(ctx, b, MSG), 1u);
    EXPECT_EQ(fuse(b), 0.0f);
    EXPECT_EQ(get(handle(b), simhandle::motion_type), MOTION_STUCK);
    EXPECT_TRUE(removed().empty());

    // Coming to rest arms the fuse, once.
    gcall<entry::returning_blade_rest_check>(ctx, b);
    EXPECT_EQ(get(b, flags) & (ARMED | DETONATE_AT_EXPIRY), ARMED | DETONATE_AT_EXPIRY);
    EXPECT_EQ(fuse(b), 2.0f);

    // Any other message is the item's: a removal request.
    set(MSG, netmsg::kind, u16{0x8046});
    EXPECT_EQ(gcall<entry::returning_blade_handle_message>(ctx, b, MSG), 1u);
    EXPECT_EQ(removed(), (std::vector<std::string>{"removed 5000"}));
}
}  // namespace
}  // namespace returning_blade_unit_test

// The small routines after the main code: the id lookup of the soldier's components, the one-line
// methods (by entry, as the class tables reach them) and the companion's adjusting thunks.
#include <gtest/gtest.h>
#include <vector>
#include "game/entities/companion/entries.h"
#include "game/entities/components/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/sides/entries.h"
#include "game/engine/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/soldier_companion_world.h"
#include "game/weapons/entries.h"

namespace entities_components_linker_tail_unit_test {
namespace {

constexpr u32 S = 0x09500000u;
constexpr u32 OBJ = S + 0x100, OBJ_T = S + 0x400, TWIN = S + 0x800;
constexpr u32 ID_BASE = 0x40;


class LinkerTailTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        guest_fill(S, 0, 0x1000);
    }
};

TEST_F(LinkerTailTest, TheIdLookupPassesOverARemovedObjectOnlyWhenAsked) {
    id_table_init(ctx, entry::hint_area_objects, 0);  // one bucket: both in one chain
    put_word(OBJ_T - 16, ID_BASE);
    for (const u32 o : {OBJ, TWIN}) {
        set(o, oroot::vtable, u32{OBJ_T});
        set(o + ID_BASE, oroot::id, 55u);
    }
    id_table_insert(ctx, entry::hint_area_objects, OBJ, Flavour::id_vbase);
    // An object leaving under the same id, at the head of the chain (the insert takes no twin).
    ASSERT_TRUE(id_table_push(ctx, entry::hint_area_objects, TWIN, 55u));
    set(TWIN + ID_BASE, oroot::flags, oroot::REMOVING);
    EXPECT_EQ(gcall<entry::id_table_find_comp>(ctx, u32{entry::hint_area_objects}, 55u, 0u), TWIN);
    EXPECT_EQ(gcall<entry::id_table_find_comp>(ctx, u32{entry::hint_area_objects}, 55u, 0x101u), OBJ);
    EXPECT_EQ(gcall<entry::id_table_find_comp>(ctx, u32{entry::hint_area_objects}, 999u, 0u), 0u);
    ctx.v0() = 7;
    call_at(0x08BDADD4);  // the miss
    EXPECT_EQ(ctx.v0(), 0u);
}

TEST_F(LinkerTailTest, EachSmallMethodAnswersByItsEntry) {
    put_float(entry::tail_float_a, 1.5f), put_float(entry::tail_float_b, 2.5f);
    put_float(entry::tail_float_c, 3.5f), put_float(entry::tail_float_d, 4.5f);
    put_words(OBJ + 228, {11, 22});
    put_word(OBJ + 236, 3), put_word(OBJ + 292, 2);
    struct Case {
        u32 at, v0;
        float f0;
    };
    const Case cases[] = {
        {0x08BDADF0, 0, 1.5f}, {0x08BDADFC, 0, 2.5f}, {0x08BDAE20, 0, 3.5f}, {0x08BDAE44, 0, 4.5f},
        {0x08BDAE08, 2, 0},    {0x08BDAE2C, 2, 0},    {0x08BDAE50, 2, 0},    {0x08BDAE70, 0, 0},
        {0x08BDAEA4, 1, 0},    {0x08BDAE7C, 1, 0},    {0x08BDAE9C, 1, 0},    {0x08BDAE10, 0, 0},
        {0x08BDAE18, 0, 0},    {0x08BDAE34, 0, 0},    {0x08BDAE3C, 0, 0},    {0x08BDAE58, 0, 0},
        {0x08BDAE60, 0, 0},    {0x08BDAE68, 0, 0},    {0x08BDAE84, 0, 0},    {0x08BDAE8C, 0, 0},
        {0x08BDAE94, 0, 0},    {0x08BDAEB0, 0, 0},
    };
    for (const Case& c : cases) {
        ctx.v0() = 99;
        ctx.setf(0, -1.0f);
        call_at(c.at, {OBJ});
        if (c.f0 != 0) EXPECT_EQ(ctx.getf(0), c.f0) << std::hex << c.at;
        else EXPECT_EQ(ctx.v0(), c.v0) << std::hex << c.at;
    }
    call_at(0x08BDADDC, {OBJ, S + 0x900});
    EXPECT_EQ(ctx.v0(), 22u);
    EXPECT_EQ(rd32(S + 0x900), 11u);
    EXPECT_EQ(rd32(S + 0x904), 22u);
}

// Two thunks, entered from the two virtual-base parts of one real soldier companion, reach their
// methods with the companion itself; the one that takes a byte passes only the byte on. Each
// part's table keeps, before its address point, the way back to the companion: the words the
// thunks read are the parts' offsets, negated.
class LinkerTailThunks : public SoldierCompanionWorld {
protected:
    void SetUp() override {
        SoldierCompanionWorld::SetUp();
        soldier_companion_world();
        fatal_throw_install();
        namespace sc = soldier_companion;
        put_word(entry::soldier_companion_sim_vtable - 40, (u32)-(i32)sc::SIM_AT);
        put_word(entry::soldier_companion_object_vtable - 116, (u32)-(i32)sc::OBJECT_AT);
        // What the full state reads of the controllable part: the class's health scaling answer
        // (its image word is not known: no scaling).
        register_double(D_NO_SCALING, [](CpuContext& c, u32) { c.v0() = 0; });
        image_table_put(entry::soldier_companion_vtable + 176, {D_NO_SCALING});
        entry::pose_health_max_limit.set(1000.0f);
        entry::pose_health_max_threshold.set(1.0f);
        // The simulation part's position and orientation (slots +20, +24; not known of the
        // image): at the origin, unturned.
        guest_fill(PLACE, 0, 48);
        for (u32 k = 0; k < 3; ++k) put_float(PLACE + 12 + 16 * k, 1.0f);
        register_double(D_POSITION, [](CpuContext& c, u32) { c.v0() = PLACE; });
        register_double(D_ORIENTATION, [](CpuContext& c, u32) { c.v0() = PLACE + 12; });
        image_table_put(entry::soldier_companion_sim_vtable + 20, {D_POSITION, D_ORIENTATION});
        // The game-object part's activity test (slot +60), not known of the image either: active.
        register_double(D_ACTIVE, [](CpuContext& c, u32) { c.v0() = 1; });
        image_table_put(entry::soldier_companion_object_vtable + 60, {D_ACTIVE});
    }
    static constexpr u32 D_NO_SCALING = 0x09721000u, D_POSITION = 0x09721010u, D_ORIENTATION = 0x09721020u, D_ACTIVE = 0x09721030u;
    static constexpr u32 PLACE = 0x09722000u;
};

TEST_F(LinkerTailThunks, TwoThunksLandOnOneObject) {
    namespace sc = soldier_companion;
    const u32 c = gcall<entry::soldier_companion_create>(ctx, 999u) - sc::OBJECT_AT;
    const u32 id = get(c + sc::OBJECT_AT, oroot::id);
    // The rejoin from the simulation part: the companion notes the clock.
    entry::game_time.set(12.5f);
    call_at(0x08BDAFFC, {c + sc::SIM_AT});
    EXPECT_EQ(rdf(c + 420), 12.5f);
    // The full state from the game-object part, to a player no slot holds: reliable by the low
    // byte alone (0x1200 asks for an unreliable one).
    for (const auto& [flag, reliable] : {std::pair<u32, u32>{0x1234, 1}, {0x1200, 0}}) {
        const u32 m = net_message_pool_open(1);
        call_at(0x08BDB140, {c + sc::OBJECT_AT, 7, flag});
        EXPECT_EQ(u32{get(m, netmsg::kind)}, 109u) << std::hex << flag;
        EXPECT_EQ(get(m, netmsg::id), id) << "the companion's own id";
        EXPECT_EQ(get(m, netmsg::bits) & netmsg::BIT_RELIABLE, reliable) << std::hex << flag;
        EXPECT_EQ(net_messages_out(), 0u);
    }
}

}  // namespace
}  // namespace entities_components_linker_tail_unit_test

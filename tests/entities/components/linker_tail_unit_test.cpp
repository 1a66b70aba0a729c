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
#include "tests/support/guest_fixture.h"

namespace entities_components_linker_tail_unit_test {
namespace {

constexpr u32 S = 0x09500000u;
constexpr u32 OBJ = S + 0x100, OBJ_T = S + 0x400, TWIN = S + 0x800;
constexpr u32 ID_BASE = 0x40;

std::vector<u32> g_calls;  // a0, a1, a2 as the load-definition method saw them

class LinkerTailTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        g_calls.clear();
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

// Two thunks of one method, entered from two bases of one object, reach it with the same object;
// the one that takes a byte passes only the byte on.
TEST_F(LinkerTailTest, TwoThunksLandOnOneObject) {
    // The settings method itself reads an empty definition (a zeroed table) and hands it to the
    // base's reader first.
    register_double(entry::companion_read_properties.addr, [](CpuContext& c, u32) {
        g_calls.insert(g_calls.end(), {c.a0(), c.a1()});
    });
    register_double(entry::soldier_companion_send_full_state.addr, [](CpuContext& c, u32) {
        g_calls.insert(g_calls.end(), {c.a0(), c.a1(), c.a2()});
    });
    // The companion's two bases at +0x20 and +0x60: each base's table keeps its way back.
    const u32 base_a = OBJ + 0x20, base_b = OBJ + 0x60;
    set(base_a, Field<u32, 0>{}, OBJ_T + 0x40);
    set(base_b, Field<u32, 0>{}, OBJ_T + 0x100);
    put_word(OBJ_T + 0x40 - 32, u32(-0x20));
    put_word(OBJ_T + 0x100 - 116, u32(-0x60));
    const u32 empty_table = S + 0xA00;
    guest_fill(empty_table, 0, 64);
    call_at(0x08BDB168, {base_a, empty_table, 8});
    call_at(0x08BDB140, {base_b, 7, 0x1234});
    EXPECT_EQ(g_calls, (std::vector<u32>{OBJ, empty_table, OBJ, 7, 0x34}));
}

}  // namespace
}  // namespace entities_components_linker_tail_unit_test

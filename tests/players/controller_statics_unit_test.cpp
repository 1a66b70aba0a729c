// The controller file's statics (the colours, the controllers' table with 16 buckets and the slot
// status table with 4; at exit only their nodes go) and its two console variables.
#include <gtest/gtest.h>
#include "game/toolkit/toolkit.h"
#include "game/console/console.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/save/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "tests/session/admin_fixture.h"

namespace players_controller_statics_unit_test {
namespace {
// Guest address of the first of four test records, spaced 0x100 apart, so the last one starts at
// 0x09200300.
constexpr u32 RECORDS = 0x09200000u;

class ControllerStatics : public AdminFixture {};

TEST_F(ControllerStatics, ConstructionBuildsBothTablesAndDestructionFreesOnlyTheNodes) {
    // Set before the constructor runs, because the expected colours depend on it: at 0.5 a full
    // 255 comes out as 127.5.
    entry::controller_colour_scale.set(0.5f);
    gcall<entry::controller_file_statics_ctor>(ctx);
    EXPECT_EQ(get(u32{entry::global_id_table}, idtab::size), 16u);
    EXPECT_EQ(get(u32{entry::scene_object_table}, idtab::size), 4u);
    // Twelve consecutive floats. Each is a multiple of 0.5, which a float holds exactly, so plain
    // equality is enough.
    const float want[12] = {40, 54, 89.5f, 127.5f, 89.5f, 23.5f, 23.5f, 127.5f, 127.5f, 127.5f, 127.5f, 127.5f};
    for (u32 i = 0; i < 12; ++i) EXPECT_EQ(rdf(entry::controller_colours + 4 * i), want[i]) << i;
    // Two records in each table: their nodes go at exit, the records stay as they were.
    for (u32 i = 0; i < 4; ++i) {
        const u32 r = RECORDS + 0x100 * i;
        // Each record gets its own marker and its own second word (10 to 13), so a write into the
        // wrong record would show in the last loop.
        put_word(r, 0x1234u + i);
        put_word(r + 4, 10 + i);
        // Records 0 and 1 go into the first table, 2 and 3 into the second, so both hold nodes
        // when destruction runs.
        id_table_insert(ctx, i < 2 ? u32{entry::global_id_table} : u32{entry::scene_object_table}, r, Flavour::game);
    }
    gcall<entry::controller_file_statics_dtor>(ctx);
    EXPECT_EQ(get(u32{entry::global_id_table}, idtab::count), 0u);
    EXPECT_EQ(get(u32{entry::scene_object_table}, idtab::count), 0u);
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(rd32(RECORDS + 0x100 * i), 0x1234u + i);
        EXPECT_EQ(rd32(RECORDS + 0x100 * i + 4), 10 + i);
    }
}

TEST_F(ControllerStatics, ExitWithTablesNeverBuiltOnlyClearsTheirCounts) {
    set(u32{entry::global_id_table}, idtab::count, 3u);
    set(u32{entry::scene_object_table}, idtab::count, 2u);
    gcall<entry::controller_file_statics_dtor>(ctx);
    EXPECT_EQ(get(u32{entry::global_id_table}, idtab::count), 0u);
    EXPECT_EQ(get(u32{entry::scene_object_table}, idtab::count), 0u);
    // Any other pair does nothing.
    set(u32{entry::global_id_table}, idtab::count, 3u);
    // Had this pair reached the destruction path, the count would drop to 0 as above; staying at 3
    // shows it did not.
    gcall<entry::controller_file_statics>(ctx, 0u, 0x1234u);
    EXPECT_EQ(get(u32{entry::global_id_table}, idtab::count), 3u);
}

TEST_F(ControllerStatics, TheFlagIsRegisteredOnceAndTheIntegerWithItsRange) {
    // The names must be in guest memory before registration, since the lookups below search for
    // these same strings.
    admin_test::put_wide(entry::slot_console_flag_name, "Slot.Flag");
    admin_test::put_wide(entry::slot_console_int_name, "Slot.Count");
    gcall<entry::services_b_register_console>(ctx);
    const u32 flag = console::find_variable(ctx, wide("Slot.Flag"));
    const u32 count = console::find_variable(ctx, wide("Slot.Count"));
    // A lookup that gives 0 must stop the test here, before the field reads below use it as an
    // address.
    ASSERT_NE(flag, 0u);
    ASSERT_NE(count, 0u);
    EXPECT_EQ(get(flag, cvar::kind), (i32)VAR_BOOL);
    EXPECT_EQ(get(count, cvar::kind), (i32)VAR_INT);
    EXPECT_EQ(get(count, cvar::maximum), 0x7FFFFFFFu);
    EXPECT_EQ(get(count, cvar::minimum), 0u);
    EXPECT_EQ(get(count, cvar::transient), 1u);
    gcall<entry::services_b_register_console>(ctx);
    // Getting the same address back shows the lookup still reaches the first variable.
    EXPECT_EQ(console::find_variable(ctx, wide("Slot.Flag")), flag) << "the flag's name is found: no second one";
}
}  // namespace
}  // namespace players_controller_statics_unit_test

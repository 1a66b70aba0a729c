// The soldier file's statics through its real start-up and shut-down wrappers (which pair acts,
// what registry B then holds, the soldier table, the colours and the copied tunable, the table's
// tear-down), and its console variables registered beside a name the console knows already.
#include <gtest/gtest.h>
#include <string>
#include "game/animation/controllers/entries.h"
#include "game/console/console.h"
#include "game/console/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/objects/registry/registry.h"
#include "game/sound/manager/entries.h"
#include "tests/support/guest_fixture.h"

namespace entities_soldier_statics_unit_test {
namespace {

// Runs the soldier file's static start-up and shut-down on a real heap, then its console
// registration. The first test shows that foreign argument pairs change nothing, lets the start-up
// wrapper build the type record, table, colours and pitch value, and fills the table so that the
// shut-down wrapper has nodes to free. The second registers four console variables while one of
// the names is already taken.
constexpr u32 OBJS = 0x09400000u, VT = 0x09410000u, OTHER_FLAG = 0x09420000u, NAMES = 0x09430000u;
constexpr u32 STRIDE = 0x40, ROOT_AT = 0x20;

// Writes the text as 16-bit units with a closing zero, the form in which the console's names are
// stored here. The cast to u8 keeps a char above 127 from being sign-extended.
void put_wide(u32 at, const std::string& s) {
    for (u32 i = 0; i < s.size(); ++i) wr16(at + 2 * i, (u8)s[i]);
    wr16(at + 2 * (u32)s.size(), 0);
}

class SoldierStatics : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        // The word 16 bytes before the virtual table gives the offset of the part that holds the
        // id. With 0x20 there, the table code finds the id that obj writes at ROOT_AT.
        put_word(VT - 16, ROOT_AT);
    }
    // Gives 0 while type 0x8005 is not registered, which the first test relies on before start-up.
    u32 registry_b_record() { return gcall<entry::type_registry_find>(ctx, gcall<entry::type_registry_b>(ctx), 0x8005u); }
    static u32 obj(u32 i, u32 id) {
        const u32 o = OBJS + STRIDE * i;
        guest_fill(o, 0, STRIDE);
        wr32(o, VT);
        set(o + ROOT_AT, oroot::id, id);
        return o;
    }
};

TEST_F(SoldierStatics, OnlyItsOwnPairBuildsAndTheWrappersBuildAndTearDown) {
    const u32 table = entry::lod_entity_table;
    // Both tunables must be set before the start-up wrapper runs, because it works them into its
    // results: the pitch value is copied as 3.25, and the colour scale of 0.5 shows in components
    // such as 127.5, half of 255.
    entry::soldier_colour_scale.set(0.5f);
    entry::soldier_pitch_probe_length.set(3.25f);
    // None of these is the pair that the wrappers pass, so the record, the buckets and the pitch
    // value must all stay at zero after each call.
    for (const auto& pair : {std::pair<u32, u32>{1, 0xFFFE}, {0, 0x1234}, {2, 0xFFFF}}) {
        gcall<entry::soldier_file_static_init>(ctx, pair.first, pair.second);
        EXPECT_EQ(registry_b_record(), 0u) << pair.first << ", " << pair.second;
        EXPECT_EQ(get(table, idtab::buckets), 0u);
        EXPECT_EQ(entry::soldier_pitch_headroom.get(), 0.0f);
    }
    gcall<entry::soldier_file_static_init_ctor>(ctx);
    const u32 rec = registry_b_record();
    ASSERT_EQ(rec, u32{entry::soldier_type_record});
    EXPECT_EQ(get(rec, typerec::type_id), 0x8005u);
    EXPECT_EQ(get(rec, typerec::descriptor), u32{entry::soldier_type_descriptor});
    EXPECT_EQ(get(rec, typerec::b_message_create), 0u);
    EXPECT_EQ(get(rec, typerec::b_message_handler), guest_entry_address(entry::soldier_create));
    EXPECT_EQ(get(rec, typerec::b_loader_create), 0u);
    EXPECT_EQ(get(table, idtab::size), 32u);
    for (u32 b = 0; b < 32; ++b) EXPECT_EQ(rd32(get(table, idtab::buckets) + 4 * b), 0u);
    EXPECT_EQ(get(table, idtab::walks) + get(table, idtab::count) + get(table, idtab::allocate) + get(table, idtab::release), 0u);
    const float want[12] = {40, 54, 89.5f, 127.5f, 89.5f, 23.5f, 23.5f, 127.5f, 127.5f, 127.5f, 23.5f, 127.5f};
    for (u32 i = 0; i < 12; ++i) EXPECT_EQ(rdf(entry::soldier_colours + 4 * i), want[i]) << "component " << i;
    EXPECT_EQ(entry::soldier_pitch_headroom.get(), 3.25f);

    // Every soldier in one bucket: each node goes back at exit, then the bucket array.
    const auto before = heap_live_blocks().size();
    // The ids are 7, 39 and 71, which all leave 7 when divided by the 32 buckets, so the tear-down
    // has to follow a chain of three nodes.
    for (u32 i = 0; i < 3; ++i) gcall<entry::soldier_table_insert>(ctx, table, obj(i, 7 + 32 * i));
    ASSERT_EQ(get(table, idtab::count), 3u);
    const u32 buckets = get(table, idtab::buckets);
    gcall<entry::soldier_file_static_init_dtor>(ctx);
    EXPECT_EQ(get(table, idtab::count), 0u);
    EXPECT_EQ(get(table, idtab::buckets), buckets) << "the pointer itself is left";
    // The count was taken with the bucket array already allocated and no nodes yet. Three nodes
    // come and go, and the array goes too, which leaves one block fewer than before.
    EXPECT_EQ(heap_live_blocks().size(), before - 1) << "three nodes and the bucket array went back";
}

TEST_F(SoldierStatics, ConsoleVariablesSkipANameTheConsoleKnows) {
    const u32 names[4] = {entry::soldier_reserve_hold_name, entry::soldier_local_voices_name,
                          entry::soldier_remote_voices_name, entry::soldier_control_flag_name};
    const u32 at[4] = {entry::soldier_reserve_hold.addr, entry::soldier_local_voices.addr,
                       entry::soldier_remote_voices.addr, entry::soldier_control_flag.addr};
    for (u32 i = 0; i < 4; ++i) put_wide(names[i], "Soldier.Var" + std::to_string(i));
    entry::sound_device_channel_count.set(24);
    // The remote limit's name is taken already, by another module's flag.
    put_wide(NAMES, "Soldier.Var2");
    // This copy of the name lies at another address than the soldier's own, so the clash is found
    // by its text. The earlier entry wins, and looking up the third name leads to OTHER_FLAG.
    gcall<entry::console_add_bool>(ctx, NAMES, OTHER_FLAG, 1u, 0u);
    gcall<entry::soldier_register_console_vars>(ctx);
    for (u32 i = 0; i < 4; ++i) {
        const u32 v = console::find_variable(ctx, names[i]);
        ASSERT_NE(v, 0u) << i;
        EXPECT_EQ(get(v, cvar::value), i == 2 ? OTHER_FLAG : at[i]) << i;
        // The local voice limit ranges from 1 to the sound device's channel count, so the 24 has
        // to be set before the variables are registered.
        if (i == 1) {
            EXPECT_EQ(get(v, cvar::minimum), 1u);
            EXPECT_EQ(get(v, cvar::maximum), 24u);
        }
    }
}

}  // namespace
}  // namespace entities_soldier_statics_unit_test

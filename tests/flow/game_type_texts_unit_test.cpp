// Game-type queries: the team-type test, names with their default outside 0..5, and the two
// text keys reached through the image's jump tables (nothing for a type out of range).
#include <gtest/gtest.h>
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/session/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace flow_game_type_texts_unit_test {

namespace {
constexpr u32 TEXT_GROUP = 0x8F1639D0u;
// Each stub's key, in the stubs' address order.
const u32 KEYS_A[6] = {0x6A598953u, 0xBEAD1FA0u, 0x52F18EA1u, 0x676E4503u, 0x70CFE204u, 0x83F651C3u};
const u32 KEYS_B[6] = {0x8895E690u, 0xE2A0CF1Du, 0x3C7C395Eu, 0xF23B1E40u, 0x16193681u, 0x00369B00u};
// The image's two jump tables (at known places a real run loads) decide the stub each game type
// lands on, and their words are not known to us. The tests supply an order of their own instead:
// game type t lands on stub STUB_OF[t], chosen to differ from the address order, so a dispatch
// that skipped the table would land on the wrong key.
const u32 STUB_OF[6] = {3, 0, 5, 1, 4, 2};
u32 text_of(u32 key) { return 0x09100000u + (key & 0xFFFFu); }

class GameTypeTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // The game's text table: one group holding a distinct text for every game type's key.
        use_real_heap();
        gcall_fn(ctx, named_table_statics, 0, 1u, 0xFFFFu);
        const u32 group = gcall<entry::named_table_add_group>(ctx, TEXT_GROUP, 12u, 64u);
        for (u32 t = 0; t < 6; ++t)
            for (u32 key : {KEYS_A[t], KEYS_B[t]}) gcall<entry::named_group_set_value>(ctx, group, key, text_of(key));
        using A = game_type_text_a_label;
        using AS = game_type_text_a_stubs_label;
        using B = game_type_text_b_label;
        using BS = game_type_text_b_stubs_label;
        const u32 stubs_a[6] = {(u32)A::at_089E3718, (u32)AS::at_089E3738, (u32)AS::at_089E3744,
                                (u32)AS::at_089E3750, (u32)AS::at_089E375C, (u32)AS::at_089E3768};
        const u32 stubs_b[6] = {(u32)B::at_089E37A4, (u32)BS::at_089E37C4, (u32)BS::at_089E37D0,
                                (u32)BS::at_089E37DC, (u32)BS::at_089E37E8, (u32)BS::at_089E37F4};
        u32 table_a[6], table_b[6];
        for (u32 t = 0; t < 6; ++t) table_a[t] = stubs_a[STUB_OF[t]], table_b[t] = stubs_b[STUB_OF[t]];
        image_table_put(entry::game_type_text_table_a, table_a, 6);
        image_table_put(entry::game_type_text_table_b, table_b, 6);
        for (u32 i = 0; i < 6; ++i) put_word(entry::game_type_name_table + 4 * i, 0x09000000u + i);
    }
};

TEST_F(GameTypeTest, TeamTypesAndNames) {
    const bool team[6] = {false, true, true, true, false, false};
    for (i32 t = 0; t < 6; ++t) {
        entry::game_type.set(t);
        EXPECT_EQ(call(game_type_is_team_mode, entry::game_type_is_team_mode), team[t] ? 1u : 0u) << t;
        EXPECT_EQ(call(game_type_name, entry::game_type_name, {(u32)t}), 0x09000000u + (u32)t);
    }
    entry::game_type.set(-1);
    EXPECT_EQ(call(game_type_is_team_mode, entry::game_type_is_team_mode), 0u);
    for (u32 t : {6u, 0xFFFFFFFFu}) EXPECT_EQ(call(game_type_name, entry::game_type_name, {t}), (u32)entry::game_type_default_name);
}

TEST_F(GameTypeTest, TextKeysThroughTheTables) {
    for (u32 t = 0; t < 6; ++t) {
        EXPECT_EQ(call(game_type_text_a, entry::game_type_text_a, {t}), text_of(KEYS_A[STUB_OF[t]])) << t;
        EXPECT_EQ(call(game_type_text_b, entry::game_type_text_b, {t}), text_of(KEYS_B[STUB_OF[t]])) << t;
    }
    // Out of range: the look-up runs with key 0 and answers nothing.
    for (u32 t : {7u, 0xFFFFFFFFu}) {
        EXPECT_EQ(call(game_type_text_a, entry::game_type_text_a, {t}), 0u);
        EXPECT_EQ(call(game_type_text_b, entry::game_type_text_b, {t}), 0u);
    }
    // A table word naming no stub is the runtime's fatal error.
    fatal_throw_install();
    put_word(entry::game_type_text_table_a + 8, 0x08A00000u);
    EXPECT_THROW(call(game_type_text_a, entry::game_type_text_a, {2}), FatalError);
}
}  // namespace

}  // namespace flow_game_type_texts_unit_test

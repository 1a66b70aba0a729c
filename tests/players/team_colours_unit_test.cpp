// A team's colour pair from slot 0's appearance choices: the word unpacked and scaled, a choice
// byte at or past the tables' 15 words and a team past the four giving white; the switch node's
// default value; the item's tint on its model.
#include <gtest/gtest.h>
#include "game/toolkit/toolkit.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/render/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/save/entries.h"
#include "game/players/entries.h"
#include "tests/support/guest_fixture.h"

namespace players_team_colours_unit_test {
namespace {
constexpr u32 A = 0x09000000u, B = 0x09000010u;
// Team 1's choice block (bytes A and B at +8 and +9) within slot 0's appearance record.
constexpr u32 TEAM1_BLOCK = 172;

class TeamColours : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // The image's two tables: 15 words each, the second right after the first.
        for (u32 i = 0; i < 15; ++i) {
            put_word(entry::choice_table_a + 4 * i, 0x80000000u | (i << 16) | 0x0200u | 0x03u);
            put_word(entry::choice_table_b + 4 * i, 0x40000000u | (0x10u << 16) | (i << 8) | 0x20u);
        }
        entry::team_colour_scale.set(0.5f);
    }
    void expect(u32 at, float r, float g, float b, float alpha, int byte) {
        EXPECT_FLOAT_EQ(rdf(at), r) << byte;
        EXPECT_FLOAT_EQ(rdf(at + 4), g) << byte;
        EXPECT_FLOAT_EQ(rdf(at + 8), b) << byte;
        EXPECT_FLOAT_EQ(rdf(at + 12), alpha) << byte;
    }
};

TEST_F(TeamColours, ChoiceBytesPickTableWordsAndOutOfRangeGivesWhite) {
    for (u32 byte : {0u, 14u, 15u, 255u}) {
        wr8(entry::team_appearance + TEAM1_BLOCK + 8, (u8)byte);
        wr8(entry::team_appearance + TEAM1_BLOCK + 9, (u8)byte);
        gcall<entry::team_colour_pair>(ctx, 1u, A, B);
        if (byte < 15) {
            expect(A, 0.5f * (float)byte, 1.0f, 1.5f, 64.0f, (int)byte);
            expect(B, 8.0f, 0.5f * (float)byte, 16.0f, 32.0f, (int)byte);
        } else {
            expect(A, 127.5f, 127.5f, 127.5f, 127.5f, (int)byte);
            expect(B, 127.5f, 127.5f, 127.5f, 127.5f, (int)byte);
        }
    }
    gcall<entry::team_colour_pair>(ctx, 4u, A, B);
    expect(A, 127.5f, 127.5f, 127.5f, 127.5f, 4);
}

TEST_F(TeamColours, TheSwitchNodeDefaultIsTheProductOfTwoImageFloats) {
    entry::switch_node_default_a.set(3.0f);
    entry::switch_node_default_b.set(0.25f);
    EXPECT_FLOAT_EQ(gcall_f<entry::switch_node_default_value>(ctx), 0.75f);
}

// The item's model: team 4 and a missing model leave it alone; otherwise its old palette goes,
// and a model without a resource gets no new one.
TEST_F(TeamColours, TintingDropsTheOldPaletteAndStopsWithoutAResource) {
    constexpr u32 ITEM = 0x09001000u, MODEL = 0x09002000u, OLD = 0x09003000u;
    const u32 release = guest_entry_address(entry::palette_variant_release);
    auto arm = [&] {
        set(MODEL, minst::callback_word, OLD);
        set(MODEL, minst::callback_release, release);
        set(MODEL, minst::def, 0u);
    };
    wr32(ITEM + 172, MODEL);
    arm();
    gcall<entry::item_team_tint>(ctx, ITEM, 4u);
    EXPECT_EQ(get(MODEL, minst::callback_word), OLD);
    EXPECT_EQ(get(MODEL, minst::callback_release), release);

    gcall<entry::item_team_tint>(ctx, ITEM, 1u);
    EXPECT_EQ(get(MODEL, minst::callback_word), 0u);
    EXPECT_EQ(get(MODEL, minst::callback_release), 0u);

    wr32(ITEM + 172, 0u);
    arm();
    gcall<entry::item_team_tint>(ctx, ITEM, 1u);
    EXPECT_EQ(get(MODEL, minst::callback_word), OLD);
}
}  // namespace
}  // namespace players_team_colours_unit_test

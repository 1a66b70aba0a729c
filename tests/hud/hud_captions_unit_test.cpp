// Caption lines: the speaker picks the side (first nine speakers side 1, the next nine side 0, the
// rest every side) and, through the image's case table, the notification kind; the line goes to
// the panel of every record of that side, and to none while the display is bypassed.
#include <gtest/gtest.h>
#include "game/flow/flow/entries.h"
#include "game/hud/entries.h"
#include "game/hud/hud_record.h"
#include "game/sound/cueplay/entries.h"
#include "tests/hud/notify_fixture.h"
#include "tests/support/image_table.h"

namespace hud_captions_unit_test {
namespace {
using namespace notify_test;

constexpr u32 S = 0x09400000u;
constexpr u32 ELEMENT = S, LINE = S + 0x100;
constexpr u32 SPEAKER_KEY0 = 0x5000;
constexpr u32 ROLE = 12;  // the shown element's speaker key

class HudCaptions : public NotifyFixture {
protected:
    void SetUp() override {
        NotifyFixture::SetUp();
        // Speaker i has key 0x5000 + i; the case table answers kind 3 for speaker 8, 4 for 9, 9
        // for 18 and the default elsewhere. Word 45, past the table, would answer 3.
        for (u32 i = 0; i < 47; ++i) image_table_put(entry::hud_caption_speakers + 4 * i, {SPEAKER_KEY0 + i});
        const u32 dflt = static_cast<u32>(hud_caption_kind_label::at_08B30960);
        for (u32 i = 0; i < 46; ++i) image_table_put(entry::hud_caption_kind_table + 4 * i, {dflt});
        image_table_put(entry::hud_caption_kind_table + 4 * 8, {static_cast<u32>(hud_caption_kind_label::at_08B30984)});
        image_table_put(entry::hud_caption_kind_table + 4 * 9, {entry::hud_caption_kind_4.addr});
        image_table_put(entry::hud_caption_kind_table + 4 * 17, {entry::hud_caption_kind_8.addr});
        image_table_put(entry::hud_caption_kind_table + 4 * 18, {entry::hud_caption_kind_9.addr});
        image_table_put(entry::hud_caption_kind_table + 4 * 45, {static_cast<u32>(hud_caption_kind_label::at_08B30984)});
        put_string(LINE, std::string("l\0\0", 4));
        entry::subtitle_element_shown.set(ELEMENT);
    }
    void speaker(u32 i) { put_word(ELEMENT + ROLE, SPEAKER_KEY0 + i); }
    // Two records whose entities are on sides 0 and 1.
    void two_records() {
        gcall<entry::hud_start>(ctx);
        set(entry::hud_record_table.get(), hudtab::count, 2u);
        gcall<entry::hud_record_table_build>(ctx);
        for (u32 r = 0; r < 2; ++r) hud_record_int_store(record(r), 57, r);
    }
    u32 record(u32 r) { return gcall<entry::hud_record_by_index>(ctx, r); }
    bool received(u32 r) { return get(record(r) + hudrec::panel, npanel::changed) != 0; }
    void clear_panels() {
        for (u32 r = 0; r < 2; ++r) set(record(r) + hudrec::panel, npanel::changed, 0u);
    }
};

TEST_F(HudCaptions, SpeakerGivesSideAndKind) {
    const struct {
        u32 key, index, side, kind;
    } cases[] = {
        {SPEAKER_KEY0 + 8, 8, 1, 3},  {SPEAKER_KEY0 + 9, 9, 0, 4},   {SPEAKER_KEY0 + 17, 17, 0, 8},
        {SPEAKER_KEY0 + 18, 18, 2, 9}, {SPEAKER_KEY0 + 45, 45, 2, 8}, {SPEAKER_KEY0 + 0, 0, 1, 8},
        {0x9999, 47, 2, 8},  // a speaker the table does not know
    };
    for (const auto& c : cases) {
        const u32 i = gcall<entry::hud_caption_speaker_index>(ctx, c.key);
        EXPECT_EQ(i, c.index) << c.key;
        EXPECT_EQ(gcall<entry::hud_caption_side_class>(ctx, i), c.side) << i;
        EXPECT_EQ(gcall<entry::hud_caption_kind>(ctx, i), c.kind) << i;
    }
}

TEST_F(HudCaptions, LineReachesTheRecordsOfItsSide) {
    two_records();
    const struct {
        u32 speaker;
        bool first, second;
    } cases[] = {{0, false, true}, {9, true, false}, {20, true, true}};
    for (const auto& c : cases) {
        clear_panels();
        speaker(c.speaker);
        gcall<entry::hud_caption_line>(ctx, u32{LINE});
        EXPECT_EQ(received(0), c.first) << c.speaker;
        EXPECT_EQ(received(1), c.second) << c.speaker;
    }
    // While the display is bypassed the line is drawn on its own and no record gets it; without
    // a speaking element nothing happens either.
    clear_panels();
    entry::draw_override.set(1);
    speaker(20);
    gcall<entry::hud_caption_line>(ctx, u32{LINE});
    EXPECT_FALSE(received(0) || received(1));
    entry::draw_override.set(0);
    entry::subtitle_element_shown.set(0);
    gcall<entry::hud_caption_line>(ctx, u32{LINE});
    EXPECT_FALSE(received(0) || received(1));
}
// A case word that names none of the places that answer a kind (the routine's start, its inner
// label, the three answer routines) stops the run naming that word, whether the kind is asked
// for alone or for a line on its way to the records; it never passes for the default kind.
TEST_F(HudCaptions, CaseWordNamingNoAnswerStopsTheRun) {
    constexpr u32 STRAY = 0x09180000u;
    image_table_put(entry::hud_caption_kind_table + 4 * 30, {STRAY});
    const std::string want = "entered at unknown label 09180000";
    EXPECT_NE(fatal_message_of([&] { gcall<entry::hud_caption_kind>(ctx, 30u); }).find(want), std::string::npos);
    two_records();
    clear_panels();
    speaker(30);
    EXPECT_NE(fatal_message_of([&] { gcall<entry::hud_caption_line>(ctx, u32{LINE}); }).find(want), std::string::npos);
    EXPECT_FALSE(received(0) || received(1));
}
}  // namespace
}  // namespace hud_captions_unit_test

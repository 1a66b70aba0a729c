// The Locations' announcements on the real board: which row of the location tables a Location's
// name key picks, and the occupy, capture, machine-team and location lines queued from it.
#include <gtest/gtest.h>
#include <vector>

#include "game/math/entries.h"
#include "tests/teams/board/board_fixture.h"

namespace teams_location_cues_unit_test {
namespace {
using namespace board_test;

constexpr u32 TABLES = S + 0xA000;
constexpr u32 OCCUPY = TABLES, CAPTURE = TABLES + 0x400, MACHINE = TABLES + 0x800, PLACE = TABLES + 0xC00;
constexpr u32 SECOND_KEY = 0x2e7b59, LAST_KEY = 0x387bc0;

class LocationCues : public BoardFixture {
protected:
    void SetUp() override {
        BoardFixture::SetUp();
        // The tables as the image would hold them: an id tells the table, the listener and the
        // Location's row (and, in the location table, whether the listener is the acting team);
        // the three variants of one entry share an id.
        for (u32 l = 0; l < 4; ++l)
            for (u32 i = 0; i < 12; ++i) {
                for (u32 v = 0; v < 3; ++v) {
                    put_word(OCCUPY + 4 * ((l * 12 + i) * 3 + v), 0x1000 + 0x100 * l + i);
                    put_word(CAPTURE + 4 * ((l * 12 + i) * 3 + v), 0x2000 + 0x100 * l + i);
                    put_word(MACHINE + 4 * ((l * 12 + i) * 3 + v), 0x3000 + 0x100 * l + i);
                }
                for (u32 o = 0; o < 2; ++o) put_word(PLACE + 4 * ((l * 12 + i) * 2 + o), 0x4000 + 0x100 * l + 0x10 * i + o);
            }
        entry::voice_occupy_lines.set(OCCUPY);
        entry::voice_capture_lines.set(CAPTURE);
        entry::voice_machine_team_lines.set(MACHINE);
        entry::voice_location_lines.set(PLACE);
        for (const GuestVar<float>* w : {&entry::voice_occupy_wait, &entry::voice_capture_wait, &entry::voice_machine_team_wait,
                                         &entry::voice_location_wait})
            w->set(1.0f);
        put_words(entry::rng_main, {0x12345678u, 0x9ABCDEF0u});
        clear_cues();
    }
    u32 named(u32 id, u32 key) {
        const u32 n = location(id);
        set(n, lnlogic::name_item, key);
        return n;
    }
    std::vector<u32> ids() {
        std::vector<u32> v;
        const u32 q = entry::voice_queue;
        for (u32 k = 0, i = get(q, vqueue::head); k < get(q, vqueue::count); ++k, i = (i + 1) % vqueue::CAPACITY)
            v.push_back(get(vqueue::entry_at(q, i), vline::id));
        return v;
    }
};

TEST_F(LocationCues, NameKeyPicksTheRow) {
    named(5001, 0x2e4a0f);
    named(5002, LAST_KEY);
    named(5003, 0x12345678u);  // a Location without lines of its own
    struct Case {
        u32 id, index;
    };
    for (const Case c : {Case{5001, 0}, Case{5002, 11}, Case{5003, 12}, Case{5004, 12}, Case{OBJECT_ID_NONE, 12}})
        EXPECT_EQ(gcall<entry::location_voice_index>(ctx, c.id), c.index) << c.id;
}

TEST_F(LocationCues, CuesQueueTheLocationsLine) {
    named(5001, SECOND_KEY);
    named(5003, 0x12345678u);
    gcall<entry::voice_cue_occupy>(ctx, 5001u, 2u);
    gcall<entry::voice_cue_capture>(ctx, 5001u, 0u);
    gcall<entry::voice_cue_machine_team>(ctx, 5001u, 3u);
    gcall<entry::voice_cue_location>(ctx, 5001u, 1u, 1u);  // the acting team hears it
    gcall<entry::voice_cue_location>(ctx, 5001u, 0u, 1u);
    EXPECT_EQ(ids(), (std::vector<u32>{0x1201, 0x2001, 0x3301, 0x4110, 0x4111}));
    clear_cues();
    // An unknown name key, a missing Location and a listener without a row say nothing.
    gcall<entry::voice_cue_occupy>(ctx, 5003u, 0u);
    gcall<entry::voice_cue_capture>(ctx, 5009u, 0u);
    gcall<entry::voice_cue_machine_team>(ctx, 5001u, 4u);
    gcall<entry::voice_cue_location>(ctx, 5003u, 0u, 1u);
    gcall<entry::voice_cue_location>(ctx, 5001u, 0u, 4u);
    EXPECT_TRUE(ids().empty());
}
}  // namespace
}  // namespace teams_location_cues_unit_test

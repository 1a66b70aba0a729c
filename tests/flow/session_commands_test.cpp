// The session's console commands: refused values still recompute the table word, and the
// game-mode bit can only be set once and only to a single bit.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/console/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/flow/save/save_record.h"
#include "tests/engine/format_tables.h"
#include "tests/support/console_ring.h"
#include "tests/support/guest_fixture.h"

namespace flow_session_commands_test {

namespace {
// The session value the built selection answers: a networked client's, the word the host sent.
void select_value(i32 v) {
    entry::net_session_networked.set(1);
    entry::net_host_handler.set(0);
    entry::session_value_remote.set((u32)v);
}
using Lines = std::vector<std::string>;

class SessionCommandsTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        select_value(0);
        // The real console prints into its ring of lines (the 8-bit formatter's tables as the
        // image holds them); the lines stand in for the image's texts and show their arguments.
        format_tables::put();
        for (u32 i = 0; i < CONSOLE_RING_LINES; ++i) wr32(RING + 4 * i, RING + 0x100 + 2 * CONSOLE_RING_UNITS * i);
        entry::console_line_table.set(RING);
        put_string(entry::session_value_usage, "value usage");
        put_string(entry::mode_flags_usage, "flags usage");
        put_string(entry::mode_flags_current_line, "flags %d");
        put_string(entry::mode_flags_locked_line, "locked at %d, not %d");
        put_string(entry::mode_flags_refused_line, "refused %d");
        console_ring_take();
        put_words(entry::save_record + 3100, {10, 11, 12});
    }
    static constexpr u32 RING = 0x09600000u;
    // The save buffer's flag and word, set so that its clear shows.
    static void mark_buffer() {
        set(entry::save_record + save_rec::buffer, save_buffer::flag, u8{1});
        set(entry::save_record + save_rec::buffer, save_buffer::word, 0x77u);
    }
    static bool buffer_cleared() {
        return get(entry::save_record + save_rec::buffer, save_buffer::flag) == 0 &&
               get(entry::save_record + save_rec::buffer, save_buffer::word) == 0;
    }
};

TEST_F(SessionCommandsTest, SessionValueIsStoredOnlyWhenValidAndNew) {
    const u32 stored = entry::save_record + 52;
    put_word(stored, 1);
    struct Case {
        u32 value;
        i32 select;
        u32 stored_after, dirty, clears, result;
    };
    for (const Case& c : {Case{3, 5, 1, 0, 0, 12}, Case{0xFFFFFFFFu, -4, 1, 0, 0, 10}, Case{1, 1, 1, 0, 0, 11},
                          Case{2, 2, 2, 1, 1, 12}}) {
        select_value(c.select);
        mark_buffer();
        gcall<entry::session_value_command>(ctx, c.value, 0u, 0u);
        EXPECT_EQ(rd32(stored), c.stored_after) << c.value;
        EXPECT_EQ(rd8(entry::save_record + 6), c.dirty) << c.value;
        EXPECT_EQ(buffer_cleared(), c.clears != 0) << c.value;
        EXPECT_EQ(entry::session_value_result.get(), c.result) << c.value;
    }
    EXPECT_EQ(console_ring_take(), Lines{});
    gcall<entry::session_value_command>(ctx, 0u, 1u, 0u);
    EXPECT_EQ(console_ring_take(), Lines{"value usage"});
    EXPECT_EQ(rd32(stored), 2u);
}

TEST_F(SessionCommandsTest, ModeFlagsCommandAcceptsOneBitOnce) {
    struct Case {
        u32 flags_before, value, a1, a2, flags_after;
        const char* line;  // nullptr: nothing printed
    };
    for (const Case& c : {Case{0, 3, 0, 0, 0, "refused 3"}, Case{0, 0, 0, 0, 0, "refused 0"}, Case{0, 4, 0, 0, 4, nullptr},
                          Case{2, 4, 0, 0, 2, "locked at 2, not 4"}, Case{2, 4, 1, 0, 2, "flags 2"},
                          Case{0, 4, 0, 1, 0, "flags usage"}}) {
        console_ring_take();
        entry::mode_flags.set(c.flags_before);
        gcall<entry::mode_flags_command>(ctx, c.value, c.a1, c.a2);
        EXPECT_EQ(entry::mode_flags.get(), c.flags_after) << c.flags_before << " " << c.value;
        EXPECT_EQ(console_ring_take(), c.line == nullptr ? Lines{} : Lines{c.line}) << c.flags_before << " " << c.value;
    }
}
}  // namespace

}  // namespace flow_session_commands_test

// The session's console commands: refused values still recompute the table word, and the
// game-mode bit can only be set once and only to a single bit.
#include <gtest/gtest.h>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/console/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/netlayer/messages/entries.h"
#include "tests/support/guest_fixture.h"

namespace flow_session_commands_test {

namespace {
std::vector<u32> g_lines;
// The session value the built selection answers: a networked client's, the word the host sent.
void select_value(i32 v) {
    entry::net_session_networked.set(1);
    entry::net_host_handler.set(0);
    entry::session_value_remote.set((u32)v);
}
u32 g_clears = 0;

class SessionCommandsTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g_lines.clear();
        g_clears = 0;
        select_value(0);
        register_double(entry::console_printf, [](CpuContext& c, u32) { g_lines.push_back(c.a0()); });
        register_double(entry::save_buffer_clear, [](CpuContext&, u32) { ++g_clears; });
        put_words(entry::save_record + 3100, {10, 11, 12});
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
        gcall<entry::session_value_command>(ctx, c.value, 0u, 0u);
        EXPECT_EQ(rd32(stored), c.stored_after) << c.value;
        EXPECT_EQ(rd8(entry::save_record + 6), c.dirty) << c.value;
        EXPECT_EQ(g_clears, c.clears) << c.value;
        EXPECT_EQ(entry::session_value_result.get(), c.result) << c.value;
    }
    EXPECT_TRUE(g_lines.empty());
    gcall<entry::session_value_command>(ctx, 0u, 1u, 0u);
    EXPECT_EQ(g_lines, std::vector<u32>{entry::session_value_usage});
    EXPECT_EQ(rd32(stored), 2u);
}

TEST_F(SessionCommandsTest, ModeFlagsCommandAcceptsOneBitOnce) {
    struct Case {
        u32 flags_before, value, a1, a2, flags_after, line;
    };
    for (const Case& c : {Case{0, 3, 0, 0, 0, entry::mode_flags_refused_line}, Case{0, 0, 0, 0, 0, entry::mode_flags_refused_line},
                          Case{0, 4, 0, 0, 4, 0}, Case{2, 4, 0, 0, 2, entry::mode_flags_locked_line},
                          Case{2, 4, 1, 0, 2, entry::mode_flags_current_line}, Case{0, 4, 0, 1, 0, entry::mode_flags_usage}}) {
        g_lines.clear();
        entry::mode_flags.set(c.flags_before);
        gcall<entry::mode_flags_command>(ctx, c.value, c.a1, c.a2);
        EXPECT_EQ(entry::mode_flags.get(), c.flags_after) << c.flags_before << " " << c.value;
        EXPECT_EQ(g_lines, c.line == 0 ? std::vector<u32>{} : std::vector<u32>{c.line}) << c.flags_before << " " << c.value;
    }
}
}  // namespace

}  // namespace flow_session_commands_test

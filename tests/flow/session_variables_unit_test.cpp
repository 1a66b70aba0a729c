// The session's console variables: the order of the 47 registrations, which ones mark the save
// record as changed, the widened player limit, bounds read from the image, the formatted help
// of the text variable and the closing table step.
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/netlayer/messages/entries.h"
#include "tests/engine/format_tables.h"
#include "tests/support/guest_fixture.h"

namespace flow_session_variables_unit_test {
namespace {

namespace {
struct Call {
    char op;  // i int, f float, b bool, t text, c command, n notify, h help, x flag
    u32 name, a1, a2, a3, t0;
    float f12, f13;
    std::string help;
};
std::vector<Call> g_calls;
// The session value the built selection answers: a networked client's, the word the host sent.
void select_value(i32 v) {
    entry::net_session_networked.set(1);
    entry::net_host_handler.set(0);
    entry::session_value_remote.set((u32)v);
}
constexpr u32 NAME_BASE = 0x09100000;  // name words are only passed along, never read here

void record(char op, CpuContext& c) {
    g_calls.push_back({op, c.a0(), c.a1(), c.a2(), c.a3(), c.t0(), c.getf(12), c.getf(13), {}});
}

class SessionVariablesTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g_calls.clear();
        select_value(0);
        register_double(entry::console_add_int, [](CpuContext& c, u32) { record('i', c); });
        register_double(entry::console_add_float, [](CpuContext& c, u32) { record('f', c); });
        register_double(entry::console_add_bool, [](CpuContext& c, u32) { record('b', c); });
        register_double(entry::console_add_string, [](CpuContext& c, u32) { record('t', c); });
        register_double(entry::console_add_command_kind2, [](CpuContext& c, u32) { record('c', c); });
        register_double(entry::console_set_modified_flag, [](CpuContext& c, u32) { record('n', c); });
        register_double(entry::console_set_flag, [](CpuContext& c, u32) { record('x', c); });
        register_double(entry::console_set_help, [](CpuContext& c, u32) {
            record('h', c);
            g_calls.back().help = guest_cstr(c.a1());
        });
        format_tables::put();  // the help text goes through the real formatter
        for (u32 i = 0; i < 47; ++i) put_word(entry::session_var_names + 4 * i, NAME_BASE + i);
    }
    static std::string guest_cstr(u32 p) {
        std::string s;
        for (u32 i = 0; i < 128 && rd8(p + i) != 0; ++i) s.push_back((char)rd8(p + i));
        return s;
    }
    // The calls made for registration row n (1-based), the adding call first.
    static std::vector<Call> row(u32 n) {
        std::vector<Call> out;
        for (const Call& c : g_calls)
            if (c.name == NAME_BASE + n - 1) out.push_back(c);
        return out;
    }
    static std::string ops(u32 n) {
        std::string s;
        for (const Call& c : row(n)) s.push_back(c.op);
        return s;
    }
    void run() { gcall<entry::session_register_variables>(ctx); }
};

TEST_F(SessionVariablesTest, RegistersEveryRowOnceInOrderWithItsExtras) {
    run();
    std::vector<u32> adds;
    for (const Call& c : g_calls)
        if (std::string("ifbtc").find(c.op) != std::string::npos) adds.push_back(c.name - NAME_BASE + 1);
    std::vector<u32> expected(47);
    for (u32 i = 0; i < 47; ++i) expected[i] = i + 1;
    EXPECT_EQ(adds, expected);
    // Each row's extras follow its own registration, before the next one starts.
    for (size_t i = 1; i < g_calls.size(); ++i) {
        if (std::string("ifbtc").find(g_calls[i].op) == std::string::npos) {
            EXPECT_EQ(g_calls[i].name, g_calls[i - 1].name) << i;
        }
    }
    struct Case {
        u32 row;
        const char* ops;
    };
    for (const Case& c : {Case{1, "inh"}, Case{5, "ihx"}, Case{6, "ih"}, Case{8, "fnh"}, Case{14, "fh"},
                          Case{15, "b"}, Case{21, "ixh"}, Case{22, "th"}, Case{27, "bhx"}, Case{28, "ihx"},
                          Case{31, "c"}, Case{32, "bxh"}, Case{33, "bx"}, Case{35, "ix"}, Case{36, "c"},
                          Case{37, "bxh"}, Case{47, "f"}})
        EXPECT_EQ(ops(c.row), c.ops) << "row " << c.row;
}

TEST_F(SessionVariablesTest, OnlySaveRecordSettingsMarkTheRecordChanged) {
    run();
    std::vector<u32> notified;
    for (const Call& c : g_calls)
        if (c.op == 'n') {
            EXPECT_EQ(c.a1, entry::save_record + 6);
            notified.push_back(c.name - NAME_BASE + 1);
        }
    EXPECT_EQ(notified, (std::vector<u32>{1, 2, 3, 4, 7, 8, 9, 10, 11, 12, 13, 23, 24, 25, 26, 29}));
}

TEST_F(SessionVariablesTest, PlayerLimitIsWidenedBeforeItIsRegistered) {
    run();
    const Call add = row(6).at(0);
    EXPECT_EQ(add.a1, entry::player_limit.addr);
    EXPECT_EQ(add.a2, 2u);
    EXPECT_EQ(add.a3, 16u);
    EXPECT_EQ(add.t0, 1u);
    // Its neighbours keep their own ranges.
    EXPECT_EQ(row(7).at(0).a3, 20u);
    EXPECT_EQ(row(28).at(0).a1, entry::rotation_count.addr);
    EXPECT_EQ(row(28).at(0).a3, 0x7FFFFFFFu);
}

TEST_F(SessionVariablesTest, FloatBoundsComeFromTheImage) {
    entry::session_bound_a.set(30.0f);
    entry::session_bound_b.set(600.0f);
    entry::session_bound_c.set(2.5f);
    entry::session_bound_d.set(9.0f);
    run();
    struct Case {
        u32 row, addr;
        float lo, hi;
    };
    for (const Case& c : {Case{8, entry::save_record + 512, 0.0f, 30.0f},
                          Case{17, entry::round_over_wait.addr, 0.0f, 600.0f},
                          Case{26, entry::save_record + 108, 0.0f, 2.5f},
                          Case{30, entry::special_unit_offer_time.addr, 2.5f, 30.0f},
                          Case{38, entry::session_tunable_f1.addr, 0.0f, 9.0f}}) {
        const Call add = row(c.row).at(0);
        EXPECT_EQ(add.op, 'f') << c.row;
        EXPECT_EQ(add.a1, c.addr) << c.row;
        EXPECT_EQ(add.a2, 1u) << c.row;
        EXPECT_EQ(add.f12, c.lo) << c.row;
        EXPECT_EQ(add.f13, c.hi) << c.row;
    }
}

TEST_F(SessionVariablesTest, TextVariableGetsAFormattedHelpAndCommandsTheirHandlers) {
    put_string(entry::net_name_help_format, "name, at most %d characters");
    put_string(entry::session_help_21, "local players");
    run();
    const std::vector<Call> text = row(22);
    ASSERT_EQ(text.size(), 2u);
    EXPECT_EQ(text[0].a1, entry::net_name_text);
    EXPECT_EQ(text[0].a2, 16u);
    EXPECT_EQ(text[1].help, "name, at most 15 characters");
    EXPECT_EQ(row(21).at(2).help, "local players");
    EXPECT_EQ(row(31).at(0).a1, guest_entry_address(entry::session_value_command));
    EXPECT_EQ(row(36).at(0).a1, guest_entry_address(entry::mode_flags_command));
}

TEST_F(SessionVariablesTest, ClosingStepPicksTheTableWordOfTheSessionValue) {
    put_words(entry::save_record + 3100, {10, 11, 12});
    for (const auto& [select, word] : std::vector<std::pair<i32, u32>>{{-3, 10}, {0, 10}, {1, 11}, {2, 12}, {7, 12}}) {
        select_value(select);
        run();
        EXPECT_EQ(entry::session_value_result.get(), word) << select;
    }
}
}  // namespace

namespace {
class RotationCountGuardTest : public GuestFixture {};

// The rotation count is a console variable without a useful upper bound; a value past the
// sixteen table entries must not lead reads beyond the table.
TEST_F(RotationCountGuardTest, CountAboveSixteenStaysInsideTheTable) {
    entry::rotation_count.set(40);
    EXPECT_EQ(gcall<entry::rotation_entry_get>(ctx, 15u), entry::map_rotation + 16 * 15);
    EXPECT_EQ(gcall<entry::rotation_entry_get>(ctx, 16u), 0u);
    EXPECT_EQ(gcall<entry::rotation_entry_get>(ctx, 39u), 0u);
    entry::rotation_index.set(15);
    gcall<entry::rotation_advance>(ctx, 0u);
    EXPECT_EQ(entry::rotation_index.get(), 0u);
}
}  // namespace

}  // namespace
}  // namespace flow_session_variables_unit_test

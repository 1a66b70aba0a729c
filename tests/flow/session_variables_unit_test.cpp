// The session's console variables: the order of the 47 registrations, which ones mark the save
// record as changed, the widened player limit, bounds read from the image, the formatted help
// of the text variable and the closing table step.
#include <gtest/gtest.h>
#include <algorithm>
#include <bit>
#include <map>
#include <string>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/console/console.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/netlayer/messages/entries.h"
#include "tests/engine/format_tables.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/session_var_names.h"

namespace flow_session_variables_unit_test {
namespace {

namespace {
// The session value the built selection answers: a networked client's, the word the host sent.
void select_value(i32 v) {
    entry::net_session_networked.set(1);
    entry::net_host_handler.set(0);
    entry::session_value_remote.set((u32)v);
}
constexpr u32 NAME_BASE = 0x09100000;  // the UTF-16 names "v1" .. "v47", 16 bytes apart

std::string wide_text(u32 at) {
    std::string s;
    for (u32 i = 0; i < 64 && rd16(at + 2 * i) != 0; ++i) s.push_back((char)rd16(at + 2 * i));
    return s;
}
std::string narrow_text(u32 at) {
    std::string s;
    for (u32 i = 0; i < 128 && rd8(at + i) != 0; ++i) s.push_back((char)rd8(at + i));
    return s;
}

// What the real console holds for registration row n (1-based): its variable or command record.
struct Entry {
    u32 variable = 0, command = 0;
};

class SessionVariablesTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();  // the console's records and copies come from the game heap
        select_value(0);
        format_tables::put();  // the help text goes through the real formatter
        session_var_names_put(NAME_BASE, names_given_);
    }
    // Every registered name, with the variable or command that carries it.
    static std::map<std::string, Entry> entries() {
        std::map<std::string, Entry> out;
        for (u32 v = entry::console_variables.get(); v != 0; v = get(v, cvar::next)) out[wide_text(get(v, cvar::name))].variable = v;
        for (u32 c = entry::console_commands.get(); c != 0; c = get(c, ccmd::next)) out[wide_text(get(c, ccmd::name))].command = c;
        return out;
    }
    static u32 var(u32 n) {
        const auto all = entries();
        const auto it = all.find("v" + std::to_string(n));
        return it == all.end() ? 0u : it->second.variable;
    }
    // The row's kind (i int, f float, b bool, t text, c command) and then what its extras left:
    // n the save record's change byte, h a help text, x locked against console lines.
    static std::string ops(u32 n) {
        const auto all = entries();
        const auto it = all.find("v" + std::to_string(n));
        if (it == all.end()) return "";
        if (it->second.command != 0) return it->second.variable != 0 ? "c+variable" : "c";
        const u32 v = it->second.variable;
        std::string s(1, "bift"[get(v, cvar::kind) & 3]);
        if (get(v, cvar::modified_flag) != 0) s += 'n';
        if (get(v, cvar::help) != 0) s += 'h';
        if (get(v, cvar::locked) != 0) s += 'x';
        return s;
    }
    // The same letters in the order ops() gives them.
    static std::string canonical(std::string s) {
        std::string out = s.substr(0, 1);
        for (char c : std::string("nhx"))
            if (s.find(c, 1) != std::string::npos) out += c;
        return out;
    }
    void run() { gcall<entry::session_register_variables>(ctx); }
    u32 names_given_ = 47;  // how many of the registrations' names the test's image gives
};

TEST_F(SessionVariablesTest, RegistersEveryRowOnceWithItsExtras) {
    run();
    // Each of the 47 names is registered once, as a variable or as a command, and nothing else.
    const auto all = entries();
    EXPECT_EQ(all.size(), 47u);
    for (u32 n = 1; n <= 47; ++n) {
        const auto it = all.find("v" + std::to_string(n));
        ASSERT_NE(it, all.end()) << n;
        EXPECT_NE(it->second.variable == 0, it->second.command == 0) << n;
    }
    // Each row's extras reached its own registration: an extra made before it would find no
    // variable and leave nothing.
    struct Case {
        u32 row;
        const char* ops;
    };
    for (const Case& c : {Case{1, "inh"}, Case{5, "ihx"}, Case{6, "ih"}, Case{8, "fnh"}, Case{14, "fh"},
                          Case{15, "b"}, Case{21, "ixh"}, Case{22, "th"}, Case{27, "bhx"}, Case{28, "ihx"},
                          Case{31, "c"}, Case{32, "bxh"}, Case{33, "bx"}, Case{35, "ix"}, Case{36, "c"},
                          Case{37, "bxh"}, Case{47, "f"}})
        EXPECT_EQ(ops(c.row), canonical(c.ops)) << "row " << c.row;
    // Every registration is transient and unrestricted.
    for (u32 v = entry::console_variables.get(); v != 0; v = get(v, cvar::next)) {
        EXPECT_EQ(get(v, cvar::transient), 1u) << wide_text(get(v, cvar::name));
        EXPECT_EQ(get(v, cvar::permissions), 0u) << wide_text(get(v, cvar::name));
    }
    for (u32 c = entry::console_commands.get(); c != 0; c = get(c, ccmd::next)) {
        EXPECT_EQ(get(c, ccmd::transient), 1u);
        EXPECT_EQ(get(c, ccmd::kind), (u32)ARG_INT);
    }
}

// The names are addresses the image's code gives, one per registration: where the rules found
// only the first nine, the registrations run in order up to the tenth, which stops naming its
// name's constant.
class SessionVariablesNineNames : public SessionVariablesTest {
protected:
    SessionVariablesNineNames() { names_given_ = 9; }
};

TEST_F(SessionVariablesNineNames, RegistersInOrderUpToTheFirstNameNotFound) {
    EXPECT_EQ(fatal_message_of([&] { run(); }),
              "constant: session_var_name_10 is read, but its value in the game image is not known yet");
    const auto all = entries();
    EXPECT_EQ(all.size(), 9u);
    for (u32 n = 1; n <= 9; ++n) EXPECT_NE(var(n), 0u) << n;
}

TEST_F(SessionVariablesTest, OnlySaveRecordSettingsMarkTheRecordChanged) {
    run();
    std::vector<u32> notified;
    for (u32 n = 1; n <= 47; ++n) {
        const u32 v = var(n);
        if (v == 0 || get(v, cvar::modified_flag) == 0) continue;
        EXPECT_EQ(get(v, cvar::modified_flag), entry::save_record + 6);
        notified.push_back(n);
    }
    EXPECT_EQ(notified, (std::vector<u32>{1, 2, 3, 4, 7, 8, 9, 10, 11, 12, 13, 23, 24, 25, 26, 29}));
}

TEST_F(SessionVariablesTest, PlayerLimitIsWidenedBeforeItIsRegistered) {
    run();
    const u32 limit = var(6);
    ASSERT_NE(limit, 0u);
    EXPECT_EQ(get(limit, cvar::kind), (i32)VAR_INT);
    EXPECT_EQ(get(limit, cvar::value), entry::player_limit.addr);
    EXPECT_EQ(get(limit, cvar::minimum), 2u);
    EXPECT_EQ(get(limit, cvar::maximum), 16u);
    EXPECT_EQ(get(limit, cvar::transient), 1u);
    // Its neighbours keep their own ranges.
    EXPECT_EQ(get(var(7), cvar::maximum), 20u);
    EXPECT_EQ(get(var(28), cvar::value), entry::rotation_count.addr);
    EXPECT_EQ(get(var(28), cvar::maximum), 0x7FFFFFFFu);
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
        const u32 v = var(c.row);
        ASSERT_NE(v, 0u) << c.row;
        EXPECT_EQ(get(v, cvar::kind), (i32)VAR_FLOAT) << c.row;
        EXPECT_EQ(get(v, cvar::value), c.addr) << c.row;
        EXPECT_EQ(get(v, cvar::transient), 1u) << c.row;
        EXPECT_EQ(std::bit_cast<float>(get(v, cvar::minimum)), c.lo) << c.row;
        EXPECT_EQ(std::bit_cast<float>(get(v, cvar::maximum)), c.hi) << c.row;
    }
}

TEST_F(SessionVariablesTest, TextVariableGetsAFormattedHelpAndCommandsTheirHandlers) {
    put_string(entry::net_name_help_format, "name, at most %d characters");
    put_string(entry::session_help_21, "local players");
    run();
    const u32 text = var(22);
    ASSERT_NE(text, 0u);
    EXPECT_EQ(get(text, cvar::kind), (i32)VAR_STRING);
    EXPECT_EQ(get(text, cvar::value), entry::net_name_text);
    EXPECT_EQ(get(text, cvar::maximum), 16u);
    EXPECT_EQ(narrow_text(get(text, cvar::help)), "name, at most 15 characters");
    EXPECT_EQ(narrow_text(get(var(21), cvar::help)), "local players");
    const auto all = entries();
    EXPECT_EQ(get(all.at("v31").command, ccmd::handler), guest_entry_address(entry::session_value_command));
    EXPECT_EQ(get(all.at("v36").command, ccmd::handler), guest_entry_address(entry::mode_flags_command));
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

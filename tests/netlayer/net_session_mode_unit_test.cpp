// The network session mode and the platform's network start: the mode's transitions under the
// console commands, the platform's results and the per-frame steps; the console items as the
// console holds them; the infrastructure start and stop; the access-point handler. Ad hoc control
// and the online service run for real: only the system functions they reach (shared doubles, see
// net_system_doubles.h) and the online side's unbuilt callees answer through doubles, so a
// transition that hangs on a step's outcome is driven by what the system answers or by the words
// the step reads.
#include <string>
#include <vector>
#include "game/console/console.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/online/entries.h"
#include "game/netlayer/online/online.h"
#include "game/netlayer/platform/adhoc.h"
#include "game/netlayer/platform/entries.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "runtime/core/hle.h"
#include "tests/engine/format_tables.h"
#include "tests/netlayer/net_system_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/stub_table.h"
#include "tests/netlayer/net_image_data.h"

namespace net_session_mode_unit_test {
namespace nsd = net_system_doubles;
namespace oc = online_check;
namespace os = online_status;
constexpr u32 NAMES = 0x09300000u;  // the image's item names (UTF-16), 0x40 bytes apart
constexpr u32 CONSOLE_HOOK = 0x09310000u;  // the running console line's output hook
constexpr u32 FAILED = 0x80410001u;  // what a refusing module answers

std::vector<std::string>& g_log = nsd::seen;  // the doubles' log, console lines included

// The infrastructure start's and stop's system functions besides those ad hoc control shares.
const char* const INFRA_IMPORTS[] = {"sceNetInetInit",        "sceNetResolverInit", "sceNetApctlInit",
                                     "sceNetApctlAddHandler", "sceNetApctlDelHandler", "sceNetApctlTerm",
                                     "sceNetResolverTerm",    "sceNetInetTerm"};

// What the real ad hoc steps ask of the system: the three modules up and the group joined; the
// modules down again (the handler added as 3, no state semaphore made).
std::vector<std::string> adhoc_up() {
    return {"delay", "net init",    "delay", "adhoc init",  "delay", "ctl init",
            "delay", "add handler", "delay", "priority 64", "delay", "connect GROUPONE"};
}
std::vector<std::string> adhoc_down(std::vector<std::string> before = {}) {
    for (const char* s : {"delay", "del handler 3", "delay", "ctl term", "delay", "adhoc term", "delay", "net term",
                          "delay", "priority 32", "delay"})
        before.push_back(s);
    return before;
}
// The infrastructure modules stopping (no access-point handler registered).
std::vector<std::string> infra_down(std::vector<std::string> before = {}) {
    for (const char* s : {"apctl term", "resolver term", "inet term", "net term", "priority 32"}) before.push_back(s);
    return before;
}
// The online side's shutdown when nothing of it is open: only its unbuilt callees are reached.
std::vector<std::string> online_down(std::vector<std::string> after) {
    after.insert(after.begin(), {"net_close_connections", "net_protocol_free"});
    return after;
}

class NetSessionMode : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        net_image_data_stand_in();
        use_real_heap();
        nsd::reset();
        // The console's lines reach the test through the output hook; the three texts of the
        // image that the commands print stand where the image keeps them.
        format_tables::put();
        put_string(entry::netsession_start_usage, "usage");
        put_string(entry::netsession_start_refused, "refused");
        put_string(entry::netsession_stop_text, "stop");
        register_double(CONSOLE_HOOK, [](CpuContext& c, u32) {
            std::string line;
            for (u32 i = 0; i < 64 && rd16(c.a0() + 2 * i) != 0; ++i) line += (char)rd16(c.a0() + 2 * i);
            g_log.push_back("print " + line);
        });
        entry::console_output_hook.set(CONSOLE_HOOK);
        // The system functions: ad hoc control's and the thread functions from the shared
        // doubles, the infrastructure modules' here; every module start and stop is noted.
        std::vector<StubEntry> rows = nsd::stubs_installed();
        nsd::stubs_add_missing(rows, "NetSessionModeTest", nsd::ADHOC_IMPORTS);
        nsd::stubs_add_missing(rows, "NetSessionModeTest", nsd::THREAD_IMPORTS);
        nsd::stubs_add_missing(rows, "NetSessionModeTest", INFRA_IMPORTS);
        install_stubs(rows);
        nsd::adhoc_register();
        nsd::thread_register();
        hle_register_name("sceNetInetInit", [](CpuContext& c) { c.v0() = nsd::result_of("inet init", 0); });
        hle_register_name("sceNetResolverInit", [](CpuContext& c) { c.v0() = nsd::result_of("resolver init", 0); });
        hle_register_name("sceNetApctlInit", [](CpuContext& c) { c.v0() = nsd::result_of("apctl init", 0); });
        hle_register_name("sceNetApctlAddHandler", [](CpuContext& c) { c.v0() = nsd::result_of("apctl add handler", 3); });
        hle_register_name("sceNetApctlDelHandler", [](CpuContext& c) { c.v0() = nsd::result_of("apctl del handler", 0); });
        hle_register_name("sceNetApctlTerm", [](CpuContext& c) { c.v0() = nsd::result_of("apctl term", 0); });
        hle_register_name("sceNetResolverTerm", [](CpuContext& c) { c.v0() = nsd::result_of("resolver term", 0); });
        hle_register_name("sceNetInetTerm", [](CpuContext& c) { c.v0() = nsd::result_of("inet term", 0); });
        hle_resolve_stubs();
        // The online side's callees that are not built.
        for (u32 i = 0; i < std::size(nsd::ONLINE_PLACEHOLDERS); ++i)
            stand_in_placeholder(nsd::ONLINE_PLACEHOLDERS[i], nsd::ONLINE_PLACEHOLDER_NOTES[i]);
        entry::apctl_handler_id.set(-1);  // as the image holds it
        // No dialog may open in these cases: another one is showing. The image's status-table
        // words of the two kinds met here lead to the case that reports no dialog status.
        entry::sysdlg_kind.set(1);
        for (u32 k = 0; k < 2; ++k) put_word(entry::sysdlg_status_table + 4 * k, (u32)sysdlg_status_case_label::at_0894D9D4);
        // Ad hoc control's words as the image holds them (no state semaphore yet) with the
        // modules down, and the group's name.
        entry::adhoc_state_sema.set(-1);
        entry::adhoc_state.set(ADHOC_DOWN);
        entry::main_thread_id.set(0x77);
        guest_write_bytes(entry::adhoc_group_name, "GROUPONE", 8);
        // The online side: off, no check run yet, the check thread's name; the one-time start
        // report went out earlier in the run.
        entry::net_page_word.set(os::off);
        guest_fill(entry::online_check, 0, oc::size);
        put_string(entry::online_thread_name, "OnlineCheck");
        entry::online_start_once.set(0);
    }

    i32 mode() { return (i32)entry::net_connection_state.get(); }
};

// ---- Mode transitions ----

TEST_F(NetSessionMode, TransitionsOfTheModeWord) {
    enum Act { START0, START1, START2, START_QUERY, STOP, STOP_QUERY, ACK, OK_RESULT, FAIL_RESULT, STOPPED, LOST, LEAVE, SHUTDOWN };
    struct Case {
        const char* what;
        i32 from;
        u32 adhoc;
        i32 link;  // the ad hoc state word
        Act act;
        i32 to;
        u32 result;  // of commands and queries; 9 when there is none
        std::vector<std::string> calls;
        i32 link_to;
        u32 status = os::off, status_to = os::off;  // the online status word, before and after
    };
    const std::vector<std::string> off = {"disconnect"};
    const Case cases[] = {
        {"ad hoc start from idle", 0, 0, ADHOC_DOWN, START1, 1, 1, adhoc_up(), ADHOC_CONNECTING},
        {"start again after a failure", 3, 0, ADHOC_DOWN, START1, 1, 1, adhoc_up(), ADHOC_CONNECTING},
        {"start again with the modules still up", 3, 1, ADHOC_UP, START1, 1, 1, {"connect GROUPONE"}, ADHOC_CONNECTING},
        {"start from ended", 6, 0, ADHOC_DOWN, START1, 1, 1, adhoc_up(), ADHOC_CONNECTING},
        {"no start while starting", 1, 1, ADHOC_CONNECTING, START1, 1, 0, {}, ADHOC_CONNECTING},
        {"no start while ready", 2, 1, ADHOC_CONNECTED, START1, 2, 0, {}, ADHOC_CONNECTED},
        {"argument 2 refused", 0, 1, ADHOC_DOWN, START2, 0, 0, {"print refused"}, ADHOC_DOWN},
        {"a flag asks for the usage", 0, 1, ADHOC_DOWN, START_QUERY, 0, 1, {"print usage"}, ADHOC_DOWN},
        {"ad hoc ready", 1, 1, ADHOC_CONNECTED, OK_RESULT, 2, 9, {}, ADHOC_CONNECTED},
        {"infrastructure goes online", 1, 0, ADHOC_DOWN, OK_RESULT, 7, 9, {"thread OnlineCheck"}, ADHOC_DOWN, os::off,
         os::checking},
        {"start failed", 1, 0, ADHOC_DOWN, FAIL_RESULT, 3, 9, {}, ADHOC_DOWN},
        {"stop from ready, ad hoc", 2, 1, ADHOC_CONNECTED, STOP, 4, 1, off, ADHOC_DISCONNECTING},
        {"stop from an online outcome", 9, 1, ADHOC_CONNECTED, STOP, 4, 1, off, ADHOC_DISCONNECTING},
        {"stop in infrastructure shuts the online side", 10, 0, ADHOC_DOWN, STOP, 4, 1, online_down(infra_down()),
         ADHOC_DOWN, os::failed, os::off},
        {"stop while starting does nothing", 1, 1, ADHOC_CONNECTING, STOP, 1, 0, {}, ADHOC_CONNECTING},
        {"stop flag prints", 2, 1, ADHOC_CONNECTED, STOP_QUERY, 2, 1, {"print stop"}, ADHOC_CONNECTED},
        {"requested stop finishes idle", 4, 1, ADHOC_DOWN, STOPPED, 0, 9, {}, ADHOC_DOWN},
        {"lost link finishes ended", 5, 1, ADHOC_DOWN, STOPPED, 6, 9, {}, ADHOC_DOWN},
        {"acknowledge from ended", 6, 1, ADHOC_DOWN, ACK, 0, 1, {}, ADHOC_DOWN},
        {"acknowledge elsewhere", 2, 1, ADHOC_CONNECTED, ACK, 2, 0, {}, ADHOC_CONNECTED},
        {"link lost", 2, 1, ADHOC_CONNECTED, LOST, 5, 9, off, ADHOC_DISCONNECTING},
        {"link lost in infrastructure shuts the online side", 2, 0, ADHOC_DOWN, LOST, 5, 9, online_down(infra_down()),
         ADHOC_DOWN, os::online, os::off},
        {"leave when ready", 2, 1, ADHOC_CONNECTED, LEAVE, 5, 1, off, ADHOC_DISCONNECTING},
        {"no leave while reaching the online service", 7, 1, ADHOC_CONNECTED, LEAVE, 7, 0, {}, ADHOC_CONNECTED},
        {"shutdown while up", 8, 1, ADHOC_CONNECTED, SHUTDOWN, 4, 9, off, ADHOC_DISCONNECTING},
        {"shutdown while down", 0, 1, ADHOC_DOWN, SHUTDOWN, 0, 9, {}, ADHOC_DOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        entry::net_connection_state.set((u32)c.from);
        entry::net_conn_word.set(c.adhoc);
        entry::adhoc_state.set(c.link);
        entry::net_page_word.set(c.status);
        g_log.clear();
        u32 r = 9;
        switch (c.act) {
        case START0: r = call_at(guest_entry_address(entry::netsession_cmd_start), {0u, 0u, 0u}); break;
        case START1: r = call_at(guest_entry_address(entry::netsession_cmd_start), {1u, 0u, 0u}); break;
        case START2: r = call_at(guest_entry_address(entry::netsession_cmd_start), {2u, 0u, 0u}); break;
        case START_QUERY: r = call_at(guest_entry_address(entry::netsession_cmd_start), {1u, 0u, 1u}); break;
        case STOP: r = call_at(guest_entry_address(entry::netsession_cmd_stop), {0u}); break;
        case STOP_QUERY: r = call_at(guest_entry_address(entry::netsession_cmd_stop), {1u}); break;
        case ACK: r = call_at(guest_entry_address(entry::netsession_cmd_acknowledge), {0u}); break;
        case OK_RESULT: gcall<entry::netsession_start_result>(ctx, 1u); break;
        case FAIL_RESULT: gcall<entry::netsession_start_result>(ctx, 0u); break;
        case STOPPED: gcall<entry::netsession_stop_finished>(ctx); break;
        case LOST: gcall<entry::netsession_link_lost>(ctx); break;
        case LEAVE: r = gcall<entry::net_error_acknowledge>(ctx); break;
        case SHUTDOWN: gcall<entry::net_shutdown>(ctx); break;
        }
        EXPECT_EQ(mode(), c.to);
        EXPECT_EQ(r & 0xFFu, c.result);
        EXPECT_EQ(g_log, c.calls);
        EXPECT_EQ(entry::adhoc_state.get(), c.link_to);
        EXPECT_EQ(entry::net_page_word.get(), c.status_to);
    }
    for (i32 m = -1; m <= 11; ++m) {
        entry::net_connection_state.set((u32)m);
        EXPECT_EQ(gcall<entry::net_mode_in_2_or_7_to_10>(ctx), m == 2 || (m >= 7 && m <= 10) ? 1u : 0u) << m;
        EXPECT_EQ(gcall<entry::netsession_can_start>(ctx), m == 0 || m == 3 || m == 6 ? 1u : 0u) << m;
    }
}

// Each frame's steps as the mode picks them. The ad hoc steps' outcomes follow the control
// module's state, the WLAN switch and the time since the start; the online check's follow the
// words its thread leaves (it has counted 3 of its 9 steps).
TEST_F(NetSessionMode, FrameStepsFollowTheModeAndTheOnlineStatus) {
    struct Case {
        const char* what;
        i32 mode;
        u32 status;    // the online status word
        i32 link;      // the ad hoc state word
        u32 control;   // the control module's state: 1 in the group
        i32 to;
        std::vector<std::string> calls;
        i32 percent;
        i32 link_to;
        u32 wlan = 1;
        u32 elapsed = 0;     // ms since the start
        u32 check = 0;       // the check's result, 0 not settled
        u8 check_failed = 0;
    };
    const Case cases[] = {
        {"idle", 0, os::off, ADHOC_DOWN, 0, 0, {}, 55, ADHOC_DOWN},
        {"starting, the group not joined yet", 1, os::off, ADHOC_CONNECTING, 0, 1, {"control state"}, 55, ADHOC_CONNECTING},
        {"starting, the group joined", 1, os::off, ADHOC_CONNECTING, 1, 2, {"control state"}, 55, ADHOC_CONNECTED},
        {"starting, the switch turned off", 1, os::off, ADHOC_CONNECTING, 1, 3, adhoc_down(), 55, ADHOC_DOWN, 0},
        {"starting, the join refused, time out", 1, os::off, ADHOC_UP, 0, 3, adhoc_down({"control state"}), 55, ADHOC_DOWN,
         1, 10001},
        {"starting, still joining at the time-out", 1, os::off, ADHOC_CONNECTING, 0, 3, {"control state"}, 55,
         ADHOC_CONNECTING, 1, 10001},
        {"ready, the link kept", 2, os::off, ADHOC_CONNECTED, 1, 2, {"control state"}, 55, ADHOC_CONNECTED},
        {"ready and online: the online step, then the link check", 2, os::online, ADHOC_CONNECTED, 1, 2,
         {"control state"}, 55, ADHOC_CONNECTED},
        {"ready, the group lost", 2, os::off, ADHOC_CONNECTED, 0, 5, {"control state", "disconnect"}, 55,
         ADHOC_DISCONNECTING},
        {"ready, the switch turned off", 2, os::off, ADHOC_CONNECTED, 1, 5, {"disconnect"}, 55, ADHOC_DISCONNECTING, 0},
        {"leaving, still in the group", 4, os::off, ADHOC_DISCONNECTING, 1, 4, {"control state"}, 55, ADHOC_DISCONNECTING},
        {"leaving, out of the group", 4, os::off, ADHOC_DISCONNECTING, 0, 0, adhoc_down({"control state"}), 55, ADHOC_DOWN},
        {"lost, still in the group", 5, os::off, ADHOC_DISCONNECTING, 1, 5, {"control state"}, 55, ADHOC_DISCONNECTING},
        {"lost, out of the group", 5, os::off, ADHOC_DISCONNECTING, 0, 6, adhoc_down({"control state"}), 55, ADHOC_DOWN},
        {"ended", 6, os::off, ADHOC_DOWN, 0, 6, {}, 55, ADHOC_DOWN},
        {"checking, not settled", 7, os::checking, ADHOC_DOWN, 0, 7, {}, 33, ADHOC_DOWN},
        {"checking, passed", 7, os::checking, ADHOC_DOWN, 0, 2, {}, 0, ADHOC_DOWN, 1, 0, 1},
        {"checking, refused", 7, os::checking, ADHOC_DOWN, 0, 8, {}, 0, ADHOC_DOWN, 1, 0, 2},
        {"checking, refused otherwise", 7, os::checking, ADHOC_DOWN, 0, 9, {}, 0, ADHOC_DOWN, 1, 0, 3},
        {"checking, a name did not resolve", 7, os::checking, ADHOC_DOWN, 0, 10, {}, 0, ADHOC_DOWN, 1, 0, 1, 1},
        {"off", 7, os::off, ADHOC_DOWN, 0, 7, {}, 42, ADHOC_DOWN},
        {"online", 7, os::online, ADHOC_DOWN, 0, 2, {}, 0, ADHOC_DOWN},
        {"refused", 7, os::refused, ADHOC_DOWN, 0, 8, {}, 0, ADHOC_DOWN},
        {"refused otherwise", 7, os::refused_other, ADHOC_DOWN, 0, 9, {}, 0, ADHOC_DOWN},
        {"failed", 7, os::failed, ADHOC_DOWN, 0, 10, {}, 0, ADHOC_DOWN},
        {"a status of no outcome", 7, 6, ADHOC_DOWN, 0, 7, {}, 42, ADHOC_DOWN},
        {"an outcome", 8, os::off, ADHOC_DOWN, 0, 8, {}, 55, ADHOC_DOWN},
        {"below the modes", -1, os::off, ADHOC_DOWN, 0, -1, {}, 55, ADHOC_DOWN},
    };
    entry::adhocctl_handler_id.set(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        entry::net_connection_state.set((u32)c.mode);
        entry::net_page_word.set(c.status);
        entry::adhoc_state.set(c.link);
        nsd::control = c.control;
        nsd::wlan = c.wlan;
        entry::start_time.set(1000);
        entry::unit_count.set(1000 + c.elapsed);
        guest_fill(entry::online_check, 0, oc::size);
        set(entry::online_check, oc::result, c.check);
        set(entry::online_check, oc::failed, c.check_failed);
        set(entry::online_check, oc::steps_done, u8{3});
        set(entry::online_check, oc::steps_total, u8{9});
        entry::check_percent.set(42);
        entry::connect_percent.set(55);
        entry::net_conn_word.set(1);  // the infrastructure poll only acts in infrastructure mode
        g_log.clear();
        gcall<entry::net_frame_begin>(ctx);
        gcall<entry::net_frame_end>(ctx);
        EXPECT_EQ(mode(), c.to);
        EXPECT_EQ(g_log, c.calls);
        EXPECT_EQ(entry::connect_percent.get(), c.percent);
        EXPECT_EQ(entry::adhoc_state.get(), c.link_to);
    }
}

// The online step needs none of the image's data: on a fixture that puts none in place, a refusal
// of the online service moves to its outcome mode and the run goes on.
class OnlineStepWithoutTheImage : public GuestFixture {};
TEST_F(OnlineStepWithoutTheImage, AnOutcomeMovesToItsMode) {
    entry::net_connection_state.set(7);
    entry::net_page_word.set(os::refused);
    gcall<entry::net_frame_begin>(ctx);
    EXPECT_EQ(entry::net_connection_state.get(), 8u);
}

TEST_F(NetSessionMode, LinkLossSetsTheEndReasonOnlyForAConnectedNetworkedSession) {
    struct Case {
        bool pool, networked, connected;
        u32 reason, want;
    };
    for (const Case& c : {Case{true, true, true, 0, 16}, Case{true, true, true, 21, 21}, Case{false, true, true, 0, 0},
                          Case{true, false, true, 0, 0}, Case{true, true, false, 0, 0}}) {
        entry::net_connection_state.set(2);
        entry::net_conn_word.set(1);
        entry::adhoc_state.set(ADHOC_CONNECTED);
        entry::net_msg_pool.set(c.pool ? 0x09500000u : 0u);
        entry::net_session_networked.set(c.networked ? 1 : 0);
        entry::net_connected.set(c.connected ? 1 : 0);
        entry::net_step_word.set(c.reason);
        g_log.clear();
        gcall<entry::netsession_link_lost>(ctx);
        EXPECT_EQ(entry::net_step_word.get(), c.want);
        EXPECT_EQ(entry::net_connected.get(), c.connected && !(c.pool && c.networked) ? 1u : 0u);
        EXPECT_EQ(mode(), 5);
        EXPECT_EQ(g_log, std::vector<std::string>{"disconnect"});
        EXPECT_EQ(entry::adhoc_state.get(), ADHOC_DISCONNECTING);
    }
}

// ---- Console items ----

TEST_F(NetSessionMode, ConsoleItemsAsTheConsoleHoldsThem) {
    const char16_t* names[] = {u"NetLink.Connect", u"NetLink.Disconnect", u"NetLink.Ack", u"NetLink.Mode",
                               u"NetLink.AdHoc", u"NetLink.WlanOff", u"NetLink.Percent"};
    for (u32 i = 0; i < 7; ++i) {
        for (u32 k = 0; names[i][k] != 0 || (wr16(NAMES + 0x40 * i + 2 * k, 0), false); ++k) wr16(NAMES + 0x40 * i + 2 * k, names[i][k]);
        wr32(entry::netsession_console_names + 4 * i, NAMES + 0x40 * i);
    }
    put_string(entry::netsession_help_mode, "mode help");
    put_string(entry::netsession_help_adhoc, "adhoc help");
    put_string(entry::netsession_help_percent, "percent help");
    gcall<entry::net_console_register>(ctx);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(gcall<entry::console_has_command>(ctx, NAMES + 0x40 * i), 1u) << i;
    struct Var {
        u32 item, word;
        i32 kind;
        u32 lo, hi;
        const char* help;
    };
    const Var vars[] = {
        {3, entry::net_connection_state.addr, VAR_INT, 0, 10, "mode help"},
        {4, entry::net_conn_word.addr, VAR_INT, 0, 1, "adhoc help"},
        {5, entry::wlan_off.addr, VAR_BOOL, 0, 0, nullptr},
        {6, entry::connect_percent.addr, VAR_INT, 0, 100, "percent help"},
    };
    for (const Var& v : vars) {
        SCOPED_TRACE(v.item);
        const u32 var = gcall<entry::console_find>(ctx, NAMES + 0x40 * v.item);
        ASSERT_NE(var, 0u);
        EXPECT_EQ(get(var, cvar::value), v.word);
        EXPECT_EQ(get(var, cvar::kind), v.kind);
        EXPECT_EQ(get(var, cvar::locked), 1u);
        if (v.kind == VAR_INT) {
            EXPECT_EQ(get(var, cvar::minimum), v.lo);
            EXPECT_EQ(get(var, cvar::maximum), v.hi);
        }
        if (v.help != nullptr) EXPECT_EQ(get_string(get(var, cvar::help)), v.help);
        else EXPECT_EQ(get(var, cvar::help), 0u);
    }
}

// ---- Infrastructure start and stop ----

TEST_F(NetSessionMode, InfrastructureStartAndItsFailures) {
    struct Case {
        const char* what;
        u32 wlan;
        const char* refusing;  // the module start that fails, or none
        std::vector<std::string> calls;
        u32 started;
    };
    const std::vector<std::string> up = {"priority 64", "net init", "inet init", "resolver init", "apctl init",
                                         "apctl add handler"};
    const Case cases[] = {
        {"every module starts", 1, nullptr, up, 1},
        {"WLAN off still starts", 0, nullptr, up, 1},
        {"net fails: nothing to undo", 1, "net init", {"priority 64", "net init"}, 0},
        {"resolver fails", 1, "resolver init", infra_down({"priority 64", "net init", "inet init", "resolver init"}), 0},
        {"handler refused", 1, "apctl add handler",
         infra_down({"priority 64", "net init", "inet init", "resolver init", "apctl init", "apctl add handler",
                     "apctl term"}),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nsd::wlan = c.wlan;
        nsd::fail.clear();
        if (c.refusing != nullptr) nsd::fail[c.refusing] = FAILED;
        g_log.clear();
        entry::apctl_handler_id.set(-1);
        entry::net_connection_state.set(0);
        entry::infra_started.set(0);
        entry::ap_connected.set(0);
        EXPECT_EQ(call_at(guest_entry_address(entry::netsession_cmd_start), {0u, 0u, 0u}), 1u);
        EXPECT_EQ(mode(), 1);
        EXPECT_EQ(entry::wlan_off.get(), c.wlan == 0 ? 1u : 0u);
        EXPECT_EQ(entry::start_time.get(), entry::unit_count.get());
        EXPECT_EQ(g_log, c.calls);
        EXPECT_EQ(entry::infra_started.get(), c.started);
        EXPECT_EQ(entry::apctl_handler_id.get(), c.started != 0 ? 3 : -1);
        // Another dialog was showing, so the set-up dialog did not open and the next frame ends
        // the start: with no address held, it failed and the modules are stopped.
        EXPECT_EQ(entry::sysdlg_result.get(), c.started != 0 ? 4u : 0u);
        g_log.clear();
        gcall<entry::net_frame_end>(ctx);
        EXPECT_EQ(mode(), 3);
        EXPECT_EQ(entry::infra_started.get(), 0u);
        EXPECT_EQ(entry::netconf_running.get(), 0u);
        EXPECT_EQ(g_log.empty() ? std::string() : g_log.back(), "priority 32");
        entry::sysdlg_result.set(0);
    }
    // An address held when the dialog is over: the start succeeds and the online side starts its
    // check.
    nsd::fail.clear();
    entry::net_connection_state.set(0);
    call_at(guest_entry_address(entry::netsession_cmd_start), {0u, 0u, 0u});
    call_at(guest_entry_address(entry::netplat_apctl_handler), {3u, 4u, 0u, 0u, 0u});
    g_log.clear();
    gcall<entry::net_frame_end>(ctx);
    EXPECT_EQ(mode(), 7);
    EXPECT_EQ(g_log, (std::vector<std::string>{"thread OnlineCheck"}));
    EXPECT_EQ(entry::net_page_word.get(), os::checking);
    EXPECT_EQ(gcall<entry::netplat_ap_connected>(ctx), 1u);
}

TEST_F(NetSessionMode, AccessPointHandlerKeepsItsFlags) {
    struct Case {
        const char* what;
        u32 state, event;
        u32 status_before, status_after;
        u8 connected_before, connected_after;
    };
    const Case cases[] = {
        {"address obtained", 4, 0, 0, 1, 0, 1},
        {"plain disconnect", 0, 0, 1, 0, 1, 0},
        {"error event while connected", 0, 5, 1, 2, 1, 0},
        {"other state", 2, 5, 1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        entry::apctl_status.set(c.status_before);
        entry::ap_connected.set(c.connected_before);
        call_at(guest_entry_address(entry::netplat_apctl_handler), {9u, c.state, c.event, 0u, 0u});
        EXPECT_EQ(entry::apctl_status.get(), c.status_after);
        EXPECT_EQ(entry::ap_connected.get(), c.connected_after);
    }
}
}  // namespace net_session_mode_unit_test

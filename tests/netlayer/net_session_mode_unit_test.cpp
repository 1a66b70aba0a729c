// The network session mode and the platform's network start: the mode's transitions under the
// console commands, the platform's results and the per-frame steps; the console items as the
// console holds them; the infrastructure start and stop against doubles of the system functions;
// the access-point handler. Ad hoc control and the online service answer through doubles.
#include <string>
#include <vector>
#include "game/console/console.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/online/entries.h"
#include "game/netlayer/platform/entries.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "runtime/core/hle.h"
#include "tests/engine/format_tables.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/stub_table.h"

namespace net_session_mode_unit_test {
constexpr u32 ARENA = 0x09400000u;
constexpr u32 NAMES = 0x09300000u;  // the image's item names (UTF-16), 0x40 bytes apart
constexpr u32 CONSOLE_HOOK = 0x09310000u;  // the running console line's output hook
u32 g_next = ARENA;
void bump(CpuContext& c, u32) {
    c.v0() = g_next;
    g_next += (c.a0() + 15u) & ~15u;
}

std::vector<std::string> g_log;
i32 g_fail_at = -1;  // the module start that fails (index in START_CALLS), -1 none
u32 g_wlan = 1;
const char* const START_CALLS[] = {"sceNetInit", "sceNetInetInit", "sceNetResolverInit", "sceNetApctlInit",
                                   "sceNetApctlAddHandler"};
const char* const STOP_CALLS[] = {"sceNetApctlDelHandler", "sceNetApctlTerm", "sceNetResolverTerm", "sceNetInetTerm",
                                  "sceNetTerm"};
const char* const QUIET_CALLS[] = {"sceKernelGetThreadId", "sceKernelWaitSema", "sceKernelSignalSema"};
const char* const STOOD_IN[] = {"netplat_adhoc_init", "netplat_adhoc_disconnect", "netplat_adhoc_start_poll",
                                "netplat_link_check", "netplat_stop_step", "online_start", "online_update",
                                "online_shutdown"};
template <int I>
void note_stood_in(CpuContext&, u32) {
    g_log.push_back(STOOD_IN[I]);
}
template <int I>
void note_stop(CpuContext& c) {
    g_log.push_back(STOP_CALLS[I]);
    c.v0() = 0;
}
template <int I>
void start_fn(CpuContext& c) {
    g_log.push_back(START_CALLS[I]);
    c.v0() = g_fail_at == I ? 0x80410001u : (I == 4 ? 3u : 0u);
}

class NetSessionMode : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g_next = ARENA;
        g_log.clear();
        g_fail_at = -1;
        g_wlan = 1;
        for (const GuestEntry* e : {&entry::cxx_operator_new, &entry::cxx_operator_new_array, &entry::mem_alloc_checked})
            stand_in(*e, bump);
        for (const GuestEntry* e : {&entry::cxx_operator_delete, &entry::cxx_operator_delete_array, &entry::mem_free})
            stand_in(*e, [](CpuContext&, u32) {});
        const GuestFn stood_in[] = {note_stood_in<0>, note_stood_in<1>, note_stood_in<2>, note_stood_in<3>,
                                    note_stood_in<4>, note_stood_in<5>, note_stood_in<6>, note_stood_in<7>};
        // The ad hoc control steps and the online side's three operations answer through doubles.
        const GuestEntry* const stood[] = {&entry::netplat_adhoc_init, &entry::netplat_adhoc_disconnect,
                                           &entry::netplat_adhoc_start_poll, &entry::netplat_link_check,
                                           &entry::netplat_stop_step, &entry::online_start,
                                           &entry::online_update, &entry::online_shutdown};
        for (u32 i = 0; i < 8; ++i) stand_in(*stood[i], stood_in[i]);
        stand_in(entry::netplat_adhoc_connect, [](CpuContext& c, u32) {
            g_log.push_back(std::string("netplat_adhoc_connect ") + (c.a0() == entry::adhoc_group_name ? "group" : "?"));
        });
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
        // The system functions the start and stop call, each noted; the module starts may fail.
        std::vector<StubEntry> rows;
        add_stub(rows, "Test", "sceWlanGetSwitchState");
        for (const char* n : START_CALLS) add_stub(rows, "Test", n);
        for (const char* n : STOP_CALLS) add_stub(rows, "Test", n);
        for (const char* n : QUIET_CALLS) add_stub(rows, "Test", n);
        add_stub(rows, "Test", "sceKernelChangeThreadPriority");
        install_stubs(rows);
        hle_register_name("sceWlanGetSwitchState", [](CpuContext& c) { c.v0() = g_wlan; });
        const HleHandler starts[] = {start_fn<0>, start_fn<1>, start_fn<2>, start_fn<3>, start_fn<4>};
        for (u32 i = 0; i < 5; ++i) hle_register_name(START_CALLS[i], starts[i]);
        const HleHandler stops[] = {note_stop<0>, note_stop<1>, note_stop<2>, note_stop<3>, note_stop<4>};
        for (u32 i = 0; i < 5; ++i) hle_register_name(STOP_CALLS[i], stops[i]);
        for (const char* n : QUIET_CALLS) hle_register_name(n, [](CpuContext& c) { c.v0() = 0; });
        hle_register_name("sceKernelChangeThreadPriority", [](CpuContext& c) {
            g_log.push_back("priority " + std::to_string(c.a1()));
            c.v0() = 0;
        });
        hle_resolve_stubs();
        entry::apctl_handler_id.set(-1);  // as the image holds it
        // No dialog may open in these cases: another one is showing. The image's status-table
        // words of the two kinds met here lead to the case that reports no dialog status.
        entry::sysdlg_kind.set(1);
        for (u32 k = 0; k < 2; ++k) put_word(entry::sysdlg_status_table + 4 * k, (u32)sysdlg_status_case_label::at_0894D9D4);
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
        Act act;
        i32 to;
        u32 result;  // of commands and queries; 9 when there is none
        std::vector<std::string> calls;
    };
    const std::string shut = "online_shutdown", off = "netplat_adhoc_disconnect";
    const Case cases[] = {
        {"ad hoc start from idle", 0, 0, START1, 1, 1, {"netplat_adhoc_init", "netplat_adhoc_connect group"}},
        {"start again after a failure", 3, 0, START1, 1, 1, {"netplat_adhoc_init", "netplat_adhoc_connect group"}},
        {"start from ended", 6, 0, START1, 1, 1, {"netplat_adhoc_init", "netplat_adhoc_connect group"}},
        {"no start while starting", 1, 1, START1, 1, 0, {}},
        {"no start while ready", 2, 1, START1, 2, 0, {}},
        {"argument 2 refused", 0, 1, START2, 0, 0, {"print refused"}},
        {"a flag asks for the usage", 0, 1, START_QUERY, 0, 1, {"print usage"}},
        {"ad hoc ready", 1, 1, OK_RESULT, 2, 9, {}},
        {"infrastructure goes online", 1, 0, OK_RESULT, 7, 9, {"online_start"}},
        {"start failed", 1, 0, FAIL_RESULT, 3, 9, {}},
        {"stop from ready, ad hoc", 2, 1, STOP, 4, 1, {off}},
        {"stop from an online outcome", 9, 1, STOP, 4, 1, {off}},
        {"stop in infrastructure shuts the online side", 10, 0, STOP, 4, 1, {shut, "sceNetApctlTerm", "sceNetResolverTerm",
                                                                              "sceNetInetTerm", "sceNetTerm", "priority 32"}},
        {"stop while starting does nothing", 1, 1, STOP, 1, 0, {}},
        {"stop flag prints", 2, 1, STOP_QUERY, 2, 1, {"print stop"}},
        {"requested stop finishes idle", 4, 1, STOPPED, 0, 9, {}},
        {"lost link finishes ended", 5, 1, STOPPED, 6, 9, {}},
        {"acknowledge from ended", 6, 1, ACK, 0, 1, {}},
        {"acknowledge elsewhere", 2, 1, ACK, 2, 0, {}},
        {"link lost", 2, 1, LOST, 5, 9, {off}},
        {"leave when ready", 2, 1, LEAVE, 5, 1, {off}},
        {"no leave while reaching the online service", 7, 1, LEAVE, 7, 0, {}},
        {"shutdown while up", 8, 1, SHUTDOWN, 4, 9, {off}},
        {"shutdown while down", 0, 1, SHUTDOWN, 0, 9, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        entry::net_connection_state.set((u32)c.from);
        entry::net_conn_word.set(c.adhoc);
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
    }
    for (i32 m = -1; m <= 11; ++m) {
        entry::net_connection_state.set((u32)m);
        EXPECT_EQ(gcall<entry::net_mode_in_2_or_7_to_10>(ctx), m == 2 || (m >= 7 && m <= 10) ? 1u : 0u) << m;
        EXPECT_EQ(gcall<entry::netsession_can_start>(ctx), m == 0 || m == 3 || m == 6 ? 1u : 0u) << m;
    }
}

TEST_F(NetSessionMode, FrameStepsFollowTheModeAndTheOnlineStatus) {
    struct Case {
        i32 mode;
        u32 status;
        i32 to;
        std::vector<std::string> calls;
        i32 percent;
    };
    const Case cases[] = {
        {0, 0, 0, {}, 55},
        {1, 0, 1, {"netplat_adhoc_start_poll"}, 55},
        {2, 0, 2, {"online_update", "netplat_link_check"}, 55},
        {4, 0, 4, {"netplat_stop_step"}, 55},
        {5, 0, 5, {"netplat_stop_step"}, 55},
        {6, 0, 6, {}, 55},
        {7, 1, 7, {"online_update"}, 42},
        {7, 2, 2, {"online_update"}, 0},
        {7, 3, 8, {"online_update"}, 0},
        {7, 4, 9, {"online_update"}, 0},
        {7, 5, 10, {"online_update"}, 0},
        {7, 6, 7, {"online_update"}, 42},
        {8, 0, 8, {}, 55},
        {-1, 0, -1, {}, 55},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.status));
        entry::net_connection_state.set((u32)c.mode);
        entry::net_page_word.set(c.status);
        entry::check_percent.set(42);
        entry::connect_percent.set(55);
        entry::net_conn_word.set(1);  // the infrastructure poll only acts in infrastructure mode
        g_log.clear();
        gcall<entry::net_frame_begin>(ctx);
        gcall<entry::net_frame_end>(ctx);
        EXPECT_EQ(mode(), c.to);
        EXPECT_EQ(g_log, c.calls);
        EXPECT_EQ(entry::connect_percent.get(), c.percent);
    }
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
        entry::net_msg_pool.set(c.pool ? 0x09500000u : 0u);
        entry::net_session_networked.set(c.networked ? 1 : 0);
        entry::net_connected.set(c.connected ? 1 : 0);
        entry::net_step_word.set(c.reason);
        gcall<entry::netsession_link_lost>(ctx);
        EXPECT_EQ(entry::net_step_word.get(), c.want);
        EXPECT_EQ(entry::net_connected.get(), c.connected && !(c.pool && c.networked) ? 1u : 0u);
        EXPECT_EQ(mode(), 5);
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
        i32 fail_at;
        std::vector<std::string> calls;
        u32 started;
    };
    const std::vector<std::string> term = {"sceNetApctlTerm", "sceNetResolverTerm", "sceNetInetTerm", "sceNetTerm", "priority 32"};
    auto with_term = [&](std::vector<std::string> v) {
        v.insert(v.end(), term.begin(), term.end());
        return v;
    };
    const Case cases[] = {
        {"every module starts", 1, -1, {"priority 64", "sceNetInit", "sceNetInetInit", "sceNetResolverInit", "sceNetApctlInit", "sceNetApctlAddHandler"}, 1},
        {"WLAN off still starts", 0, -1, {"priority 64", "sceNetInit", "sceNetInetInit", "sceNetResolverInit", "sceNetApctlInit", "sceNetApctlAddHandler"}, 1},
        {"net fails: nothing to undo", 1, 0, {"priority 64", "sceNetInit"}, 0},
        {"resolver fails", 1, 2, with_term({"priority 64", "sceNetInit", "sceNetInetInit", "sceNetResolverInit"}), 0},
        {"handler refused", 1, 4,
         with_term({"priority 64", "sceNetInit", "sceNetInetInit", "sceNetResolverInit", "sceNetApctlInit", "sceNetApctlAddHandler",
                    "sceNetApctlTerm"}),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_wlan = c.wlan;
        g_fail_at = c.fail_at;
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
    // An address held when the dialog is over: the start succeeds and the online side starts.
    g_fail_at = -1;
    entry::net_connection_state.set(0);
    call_at(guest_entry_address(entry::netsession_cmd_start), {0u, 0u, 0u});
    call_at(guest_entry_address(entry::netplat_apctl_handler), {3u, 4u, 0u, 0u, 0u});
    g_log.clear();
    gcall<entry::net_frame_end>(ctx);
    EXPECT_EQ(mode(), 7);
    EXPECT_EQ(g_log, (std::vector<std::string>{"online_start"}));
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

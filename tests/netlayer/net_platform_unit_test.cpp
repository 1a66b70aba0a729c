// The platform glue over system-call doubles: the ad hoc state machine (start, steps, control
// events, tear-down, the stopping step and the link check), the transport factory, the PDP
// socket class and the address texts, LAN discovery and the LAN session list, the traffic
// statistics and the network console commands.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/models/entries.h"
#include "game/netlayer/channels/channels.h"
#include "game/netlayer/channels/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/peers/entries.h"
#include "game/netlayer/peers/session_browser.h"
#include "game/netlayer/platform/adhoc.h"
#include "game/netlayer/platform/entries.h"
#include "game/netlayer/transport/entries.h"
#include "game/netlayer/transport/lan_list.h"
#include "game/netlayer/transport/transport.h"
#include "game/platform/entries.h"
#include "game/session/online/entries.h"
#include "runtime/core/hle.h"
#include "runtime/core/modules.h"
#include "tests/engine/format_tables.h"
#include "tests/netlayer/net_system_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/stub_table.h"
#include "tests/netlayer/net_image_data.h"

namespace net_platform_unit_test {
// Each kind of test data has its own offset here: small words and texts from 0, the request at
// 0x40, its payload at 0x80, a sender address at 0x800, a received datagram at 0x1000, link
// records at 0x3000. A new record must keep clear of those its test already uses, since nothing
// checks for overlap.
constexpr u32 DATA = 0x09300000u;       // test records and texts
constexpr u32 TRANSPORT = 0x09310000u;  // a transport object of the test
constexpr u32 VERSION = 0x0DE4DB7Bu;
// 10901 is 0x2A95, so it stands in a datagram as the bytes 0x95, 0x2A.
constexpr u32 PROTOCOL = 10901;
// The id the PDP create double answers. Tests that skip the open call write the same id into the
// transport themselves.
constexpr u32 PDP_SOCKET = 5;
const u8 kMac[6] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
const u8 kPeer[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

using Bytes = std::vector<u8>;

// What the system-call doubles saw and answer: ad hoc control's are the shared ones.
namespace nsd = net_system_doubles;
// These names are references into the shared doubles, so a test that writes g_fail, g_wlan or
// g_ctl changes what the system calls answer next. Turning them into plain copies would cut that
// link.
std::vector<std::string>& g_calls = nsd::seen;
std::map<std::string, u32>& g_fail = nsd::fail;  // a call answering this result (negative)
u32 &g_wlan = nsd::wlan, &g_ctl = nsd::control;
i32& g_ctl_result = nsd::control_result;
using nsd::result_of;
// One datagram as a double saw it or will deliver it. The fields follow the PDP calls. For an inet
// send, mac holds the first eight bytes of the socket address and port holds the byte count,
// because a2 is the length in that call; the real port is then in bytes 2 and 3 of mac.
struct Datagram {
    Bytes mac;
    u32 port;
    Bytes data;
};
std::vector<Datagram> g_sent, g_inbox;
std::vector<std::string> g_console;
// The session mode word tells what the platform reported: 2 joined, 3 failed, 5 link lost, 6
// stopped (from a mode other than leaving); 99 is a mark for "nothing reported".
constexpr u32 NOTHING_REPORTED = 99;
// Turns the mode word into a list, so that "nothing reported" compares equal to an empty list. The
// word keeps just the last report: if two come between clears, only the later one is seen.
std::vector<std::string> reported() {
    switch (entry::net_connection_state.get()) {
    case 2: return {"start result 1"};
    case 3: return {"start result 0"};
    case 5: return {"link lost"};
    case 6: return {"stop finished"};
    default: return {};
    }
}
// Call this before each step whose report is checked, or an earlier report still in the word would
// pass for a new one.
void report_clear() { entry::net_connection_state.set(NOTHING_REPORTED); }

Bytes read_bytes(u32 at, u32 n) {
    Bytes b(n);
    guest_read_bytes(at, b.data(), n);
    return b;
}
// Narrows each 16-bit unit to its low byte, which is enough for the plain ASCII names used here.
// It stops at the first zero unit, or after 256 units if there is none.
std::string wide(u32 at) {
    std::string s;
    for (u32 i = 0; i < 256 && rd16(at + 2 * i) != 0; ++i) s += (char)rd16(at + 2 * i);
    return s;
}
// The cast through u8 keeps a character above 0x7F from being sign extended: 0xE9 becomes 0x00E9,
// not 0xFFE9. The text takes 2 * (size + 1) bytes with its closing zero unit.
void put_wide(u32 at, const std::string& s) {
    for (u32 i = 0; i < s.size(); ++i) wr16(at + 2 * i, (u16)(u8)s[i]);
    wr16(at + 2 * (u32)s.size(), 0);
}

class NetPlatform : public GuestFixture {
protected:
    // The order matters: the stub rows are gathered and installed first, then the doubles are
    // registered by name, and the stubs are resolved last. Tests start with empty traffic lists
    // and with the mark in the mode word.
    void SetUp() override {
        GuestFixture::SetUp();
        // A routine not built yet that these paths reach: stood in at its entry, answering 0.
        stand_in_placeholder("net_close_connections", [](CpuContext& c, u32) { c.v0() = 0; c.setf(0, 0.0f); });
        net_image_data_stand_in();
        use_real_heap();
        nsd::reset();
        g_sent.clear();
        g_inbox.clear();
        g_console.clear();
        report_clear();
        // The rows start from the stubs already installed and only missing names are added, so the
        // list handed to install_stubs holds the old and the new imports together.
        std::vector<StubEntry> rows = nsd::stubs_installed();
        nsd::stubs_add_missing(rows, "NetPlatformTest", nsd::ADHOC_IMPORTS);
        const char* const more[] = {"sceNetGetLocalEtherAddr", "sceNetAdhocPdpCreate", "sceNetAdhocPdpDelete",
                                    "sceNetAdhocPdpSend",      "sceNetAdhocPdpRecv",   "sceNetEtherNtostr",
                                    "sceNetEtherStrton",       "sceNetInetSendto",     "sceNetInetInetAddr",
                                    "sceNetInetInetNtop",      "sceNetApctlDelHandler", "sceNetApctlTerm",
                                    "sceNetResolverTerm",      "sceNetInetTerm"};
        nsd::stubs_add_missing(rows, "NetPlatformTest", more);
        install_stubs(rows);
        net_register();
        nsd::adhoc_register();
        // The MAC is written even when g_fail makes the call fail, so the code under test has to
        // go by the result and not by the buffer's contents.
        hle_register_name("sceNetGetLocalEtherAddr", [](CpuContext& c) {
            guest_write_bytes(c.a0(), kMac, 6);
            c.v0() = result_of("local mac", 0);
        });
        // The requested port is part of the logged name, so a test sees which port the open
        // routine chose. To make this call fail, the g_fail key must hold the port as well, as in
        // "pdp create port 3658".
        hle_register_name("sceNetAdhocPdpCreate", [](CpuContext& c) {
            c.v0() = result_of(("pdp create port " + std::to_string(c.a1())).c_str(), PDP_SOCKET);
        });
        hle_register_name("sceNetAdhocPdpDelete", [](CpuContext& c) { c.v0() = result_of("pdp delete", 0); });
        // The datagram is recorded before the result is picked, so a send made to fail still
        // appears in g_sent. A test that goes on after such a failure has to clear the list.
        hle_register_name("sceNetAdhocPdpSend", [](CpuContext& c) {
            g_sent.push_back({read_bytes(c.a1(), 6), c.a2(), read_bytes(c.a3(), c.t0())});
            c.v0() = result_of("pdp send", 0);
        });
        // Success answers the number of bytes sent, as sendto does, where the PDP send double
        // answers 0.
        hle_register_name("sceNetInetSendto", [](CpuContext& c) {
            g_sent.push_back({read_bytes(c.t0(), 8), c.a2(), read_bytes(c.a1(), c.a2())});
            c.v0() = result_of("inet send", c.a2());
        });
        // Hands out g_inbox in the order it was filled. An empty inbox answers 0x80410709 without
        // logging a call, and the poll takes that code as the normal end of its work. With "pdp
        // recv" in g_fail the datagram is still removed and copied out before the error is
        // answered.
        hle_register_name("sceNetAdhocPdpRecv", [](CpuContext& c) {
            if (g_inbox.empty()) {
                c.v0() = 0x80410709u;
                return;
            }
            const Datagram d = g_inbox.front();
            g_inbox.erase(g_inbox.begin());
            guest_write_bytes(c.a1(), d.mac.data(), 6);
            wr16(c.a2(), (u16)d.port);
            guest_write_bytes(c.a3(), d.data.data(), (u32)d.data.size());
            wr32(c.t0(), (u32)d.data.size());
            c.v0() = result_of("pdp recv", 0);
        });
        // Resolving comes after all the registrations above, so that every name already has its
        // double when its stub is looked up.
        hle_resolve_stubs();
        // The formatter's tables as the image has them, narrow and wide.
        format_tables::put();
        // The conversion table starts at character 0x45 with four bytes per entry: 'u' (0x75) is
        // entry 0x30 at offset 0xC0, and 'x' (0x78) is entry 0x33 at offset 0xCC. Both lead to the
        // same label.
        for (const u32 c : {'u', 'x'}) wr32(entry::fmt_conv_table + 4 * (c - 0x45), (u32)text_format_label::at_088532C8);
        // Fills the 52 wide entries from 0x45 to 0x78. Only 'd', entry 0x1F, gets a label of its
        // own; the others, with the 's' that the name formats need, share one.
        for (u32 c = 0x45; c <= 0x78; ++c)
            wr32(entry::wfmt_conv_table + 4 * (c - 0x45),
                 c == 'd' ? (u32)text_format_alt_label::at_0885370C : (u32)text_format_alt_label::at_0885385C);
        // The flag table starts at the space character, so these are its 17 entries up to '0', all
        // leading to one label.
        for (u32 c = 0x20; c <= 0x30; ++c)
            wr32(entry::wfmt_flag_table + 4 * (c - 0x20), (u32)format_parse_directive_w_label::at_088542E0);
        // The image's words: no state semaphore yet.
        entry::adhoc_state_sema.set(-1);
        entry::main_thread_id.set(0x77);
    }
};

// ---- Ad hoc control ------------------------------------------------------------------------------

TEST_F(NetPlatform, AdhocStartRunsTheModulesInOrderAndOnlyOnce) {
    // Exactly eight bytes are written, with no closing zero. The connect double later logs them as
    // "connect GROUPONE".
    guest_write_bytes(entry::adhoc_group_name, "GROUPONE", 8);
    gcall<entry::netplat_adhoc_init>(ctx);
    // A delay comes before every module call and one more after the last. The list is compared
    // whole, so a step that is added, dropped or moved fails the test.
    const std::vector<std::string> start = {"delay", "net init", "delay", "adhoc init", "delay", "ctl init", "delay",
                                            "add handler", "delay", "priority 64", "delay"};
    EXPECT_EQ(g_calls, start);
    EXPECT_EQ(entry::adhoc_state.get(), ADHOC_UP);
    EXPECT_EQ(entry::adhocctl_handler_id.get(), 3);
    EXPECT_GE(entry::adhoc_state_sema.get(), 0);  // made by the real kernel
    gcall<entry::netplat_adhoc_connect>(ctx, entry::adhoc_group_name);
    // Connecting only asks for the group. The state becomes connected later, when a step finds
    // that control reports 1.
    EXPECT_EQ(entry::adhoc_state.get(), ADHOC_CONNECTING);
    // Modules already up: a second start only joins the group.
    g_calls.clear();
    gcall<entry::netplat_adhoc_init>(ctx);
    gcall<entry::netplat_adhoc_connect>(ctx, entry::adhoc_group_name);
    // The state is connecting here, not down, so the second start makes no module call and not
    // even a delay.
    EXPECT_EQ(g_calls, std::vector<std::string>{"connect GROUPONE"});
}

TEST_F(NetPlatform, AdhocStartStopsAtTheFirstRefusingModule) {
    g_fail["adhoc init"] = 0x80410001u;
    gcall<entry::netplat_adhoc_init>(ctx);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"delay", "net init", "delay", "adhoc init"}));
    // The state counts as up although the start broke off. That is one of the states the tear-down
    // accepts, so the modules that did load can still be released.
    EXPECT_EQ(entry::adhoc_state.get(), ADHOC_UP);
    // The semaphore is made only when the start runs to its end, so it keeps the -1 that SetUp
    // gave it.
    EXPECT_EQ(entry::adhoc_state_sema.get(), -1);
}

TEST_F(NetPlatform, AdhocStepFollowsTheControlState) {
    // One step of the state machine: the state before it, the state and the result that ad hoc
    // control answers, and the state expected after it.
    struct Case {
        i32 from;
        u32 control;
        i32 result;
        i32 to;
    };
    // Connecting moves on at control state 1, while connected and disconnecting fall back to up at
    // control state 0. The unknown state 9 is left alone. In the last case control answers 1, but
    // its result is negative, so the answer is not used and the state stays connecting.
    const Case cases[] = {
        {ADHOC_CONNECTING, 1, 0, ADHOC_CONNECTED}, {ADHOC_CONNECTING, 0, 0, ADHOC_CONNECTING},
        {ADHOC_CONNECTED, 0, 0, ADHOC_UP},         {ADHOC_CONNECTED, 1, 0, ADHOC_CONNECTED},
        {ADHOC_DISCONNECTING, 0, 0, ADHOC_UP},     {ADHOC_UP, 1, 0, ADHOC_UP},
        {9, 0, 0, 9},                              {ADHOC_CONNECTING, 1, -1, ADHOC_CONNECTING},
    };
    // This must run before the first step: it gives the step mutex its empty form, with no owner
    // at offset 4 and a lock count of 0 at offset 8.
    gcall<entry::netplat_static_init>(ctx, 1u, 0xFFFFu);
    const u32 m = entry::adhoc_step_mutex;
    EXPECT_EQ(rd32(m + 4), 0xFFFFFFFFu);  // no owner
    EXPECT_EQ(rd32(m + 8), 0u);
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.from) + " control " + std::to_string(k.control));
        entry::adhoc_state.set(k.from);
        g_ctl = k.control, g_ctl_result = k.result;
        gcall<entry::netplat_adhoc_step>(ctx);
        EXPECT_EQ(entry::adhoc_state.get(), k.to);
        EXPECT_EQ(rd32(m + 8), 0u);  // the step mutex is free again
    }
    // The last case left the state at connecting and control failing with -1. The step still
    // reaches the switch-off state, so the WLAN switch counts even when control gives no usable
    // answer.
    g_wlan = 0;
    gcall<entry::netplat_adhoc_step>(ctx);
    EXPECT_EQ(entry::adhoc_state.get(), ADHOC_WLAN_OFF);
}

TEST_F(NetPlatform, AdhocStartPollOutcomes) {
    // 1 selects the ad hoc kind; with 0 the poll returns without a report, as the end of this test
    // shows.
    entry::net_conn_word.set(1);
    entry::start_time.set(1000);
    // 1000 units have passed since the start time, which is within the poll's time-out.
    entry::unit_count.set(2000);
    // Connected: success, the modules stay up.
    entry::adhoc_state.set(ADHOC_CONNECTING);
    g_ctl = 1;
    // The poll advances the state machine itself: a single call takes connecting to connected and
    // reports the result, with no separate step call.
    gcall<entry::netplat_adhoc_start_poll>(ctx);
    EXPECT_EQ(reported(), std::vector<std::string>{"start result 1"});
    // An error event while connected changes nothing; while connecting it goes back to 1, and the
    // poll waits for its time-out.
    call_at(guest_entry_address(entry::netplat_adhocctl_handler), {2, 0x80410B00u, 0});
    EXPECT_EQ(entry::adhoc_state.get(), ADHOC_CONNECTED);
    entry::adhoc_state.set(ADHOC_CONNECTING);
    // The handler gets an event number, an error code and its own argument. Event 2 is the error
    // event, and only the connecting state reacts to it.
    call_at(guest_entry_address(entry::netplat_adhocctl_handler), {2, 0x80410B00u, 0});
    EXPECT_EQ(entry::adhoc_state.get(), ADHOC_UP);
    report_clear();
    g_ctl = 0;
    gcall<entry::netplat_adhoc_start_poll>(ctx);
    EXPECT_TRUE(reported().empty());
    // 10001 units after the start time the wait is over, so this poll reports failure where the
    // one before it stayed silent.
    entry::unit_count.set(1000 + 10001);
    g_calls.clear();
    gcall<entry::netplat_adhoc_start_poll>(ctx);
    EXPECT_EQ(reported(), std::vector<std::string>{"start result 0"});
    EXPECT_EQ(entry::adhoc_state.get(), ADHOC_DOWN);
    // The tear-down sets priority 32 after all four modules are released, so finding it in the log
    // shows that the time-out ran the whole sequence.
    EXPECT_NE(std::find(g_calls.begin(), g_calls.end(), "priority 32"), g_calls.end());
    // WLAN off: fails at once, with the flag set.
    report_clear();
    // One unit after the start, so the failure below comes from the switch and not from the
    // time-out.
    entry::unit_count.set(1001);
    entry::adhoc_state.set(ADHOC_CONNECTING);
    g_wlan = 0;
    gcall<entry::netplat_adhoc_start_poll>(ctx);
    EXPECT_EQ(entry::wlan_off.get(), 1u);
    EXPECT_EQ(reported(), std::vector<std::string>{"start result 0"});
    // The switch-off state is one the tear-down accepts, so the same poll that reports the failure
    // also brings the state down.
    EXPECT_EQ(entry::adhoc_state.get(), ADHOC_DOWN);
    // Infrastructure: the poll is not this one's.
    report_clear();
    entry::net_conn_word.set(0);
    gcall<entry::netplat_adhoc_start_poll>(ctx);
    EXPECT_TRUE(reported().empty());
}

TEST_F(NetPlatform, AdhocTearDown) {
    // Only from 1 or 8; connected does nothing.
    entry::adhoc_state.set(ADHOC_CONNECTED);
    gcall<entry::netplat_adhoc_term>(ctx);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(entry::adhoc_state.get(), ADHOC_CONNECTED);
    // A refusing module keeps the state.
    entry::adhoc_state.set(ADHOC_UP);
    // No start ran in this test, so the handler id that the tear-down passes on is set by hand.
    entry::adhocctl_handler_id.set(3);
    g_fail["adhoc term"] = 0x80410002u;
    gcall<entry::netplat_adhoc_term>(ctx);
    // The modules go in the reverse of the order they were started in, and the sequence ends at
    // the refusal: net term is not called and the priority is not set back.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"delay", "del handler 3", "delay", "ctl term", "delay", "adhoc term"}));
    EXPECT_EQ(entry::adhoc_state.get(), ADHOC_UP);
    // The whole sequence, with the semaphore deleted.
    g_fail.clear();
    gcall<entry::netplat_adhoc_init>(ctx);  // state 1: no module calls, but no semaphore either
    // The start makes the semaphore only when it runs from the down state, so the state is forced
    // down before the second call.
    entry::adhoc_state.set(ADHOC_DOWN);
    gcall<entry::netplat_adhoc_init>(ctx);
    ASSERT_GE(entry::adhoc_state_sema.get(), 0);
    entry::adhoc_state.set(ADHOC_WLAN_OFF);
    g_calls.clear();
    gcall<entry::netplat_adhoc_term>(ctx);
    // Compared with the refused run, net term, the priority call and a closing delay follow.
    // Deleting the semaphore leaves no entry in this log, so it is checked through its id instead.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"delay", "del handler 3", "delay", "ctl term", "delay", "adhoc term",
                                                 "delay", "net term", "delay", "priority 32", "delay"}));
    EXPECT_EQ(entry::adhoc_state_sema.get(), -1);
    EXPECT_EQ(entry::adhoc_state.get(), ADHOC_DOWN);
}

TEST_F(NetPlatform, StopStepAndLinkCheck) {
    // One call of the stopping step or of the link check, with the network kind, the WLAN switch,
    // the access point flag, the ad hoc state and control's answer before it, then the report and
    // the reason word expected after it.
    struct Case {
        const char* what;
        u32 use_adhoc, wlan, ap;
        i32 state;
        u32 control;
        bool stop;  // the stopping step, else the link check
        std::vector<std::string> events;
        u32 reason;  // 0: untouched
    };
    // Only the link check gives reason 20, and only for the switch. A lost access point or group
    // is reported with the word untouched, and a stop that finds the switch off simply counts as
    // finished, even though control still answers 1.
    const Case cases[] = {
        {"infrastructure stop", 0, 1, 1, ADHOC_DOWN, 0, true, {"stop finished"}, 0},
        {"ad hoc stop, still leaving", 1, 1, 0, ADHOC_DISCONNECTING, 1, true, {}, 0},
        {"ad hoc stop, left", 1, 1, 0, ADHOC_DISCONNECTING, 0, true, {"stop finished"}, 0},
        {"ad hoc stop, switch off", 1, 0, 0, ADHOC_DISCONNECTING, 1, true, {"stop finished"}, 0},
        {"infrastructure link, fine", 0, 1, 1, ADHOC_DOWN, 0, false, {}, 0},
        {"infrastructure link, access point gone", 0, 1, 0, ADHOC_DOWN, 0, false, {"link lost"}, 0},
        {"infrastructure link, switch off", 0, 0, 1, ADHOC_DOWN, 0, false, {"link lost"}, 20},
        {"ad hoc link, fine", 1, 1, 0, ADHOC_CONNECTED, 1, false, {}, 0},
        {"ad hoc link, group lost", 1, 1, 0, ADHOC_CONNECTED, 0, false, {"link lost"}, 0},
        {"ad hoc link, switch off", 1, 0, 0, ADHOC_CONNECTED, 1, false, {"link lost"}, 20},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        report_clear();
        entry::net_conn_word.set(k.use_adhoc);
        entry::ap_connected.set((u8)k.ap);
        // The flag and the reason word are cleared for each case, or the 20 of one case would
        // still be there in the next.
        entry::wlan_off.set(0);
        entry::net_step_word.set(0);
        entry::adhoc_state.set(k.state);
        g_wlan = k.wlan, g_ctl = k.control;
        if (k.stop) gcall<entry::netplat_stop_step>(ctx);
        else gcall<entry::netplat_link_check>(ctx);
        EXPECT_EQ(reported(), k.events);
        EXPECT_EQ(entry::net_step_word.get(), k.reason);
        // The switch-off flag and reason 20 go together: both are set or neither is.
        EXPECT_EQ(entry::wlan_off.get(), k.reason == 20 ? 1u : 0u);
        // A finished ad hoc stop has to release the modules too. The infrastructure case is left
        // out because its state is down from the beginning and would prove nothing.
        if (k.stop && !k.events.empty() && k.use_adhoc) {
            EXPECT_EQ(entry::adhoc_state.get(), ADHOC_DOWN);
        }
    }
}

// ---- Ad hoc transport, factory and address texts -------------------------------------------------

// The image's ad hoc class table, standing in for the image.
void put_adhoc_table() {
    // The position of each routine is its method number: virtual calls pick their target by slot,
    // with open in slot 3, close in 4, the receive loop in 5 and send in 6. Moving an entry makes
    // such calls run another routine.
    const u32 slots[8] = {guest_entry_address(entry::container_object_base_dtor),
                          guest_entry_address(entry::container_object_delete),
                          guest_entry_address(entry::netplat_pdp_last_error),
                          guest_entry_address(entry::netplat_pdp_open),
                          guest_entry_address(entry::netplat_pdp_close),
                          guest_entry_address(entry::netplat_recv_loop),
                          guest_entry_address(entry::netplat_pdp_send),
                          guest_entry_address(entry::netplat_pdp_set_broadcast)};
    image_table_put(entry::container_object_vtable, slots, 8);
}

TEST_F(NetPlatform, FactoryPicksTheClassOfTheNetworkKind) {
    // The kind is read when the transport is made: 0 gives the ad hoc class, 1 the inet class. The
    // capacity passed in is stored the same way for both.
    for (const u8 ap : {0, 1}) {
        entry::ap_connected.set(ap);
        const u32 tr = gcall<entry::netplat_transport_create>(ctx, 2u);
        ASSERT_NE(tr, 0u);
        EXPECT_EQ(get(tr, nettransport::vtable), ap ? entry::inet_transport_vtable : entry::container_object_vtable);
        EXPECT_EQ(get(tr, nettransport::capacity), 2u);
    }
    // An allocation hook with no room: no transport.
    register_double(DATA + 0xF00, [](CpuContext& c, u32) { c.v0() = 0; c.setf(0, 0.0f); });
    // The hook is a guest address, so the double is registered at a free spot in the data area and
    // that address is stored here. It answers 0, and the factory passes that on as 0 instead of
    // filling in an object at address 0.
    entry::net_alloc_hook_c.set(DATA + 0xF00);
    EXPECT_EQ(gcall<entry::netplat_transport_create>(ctx, 2u), 0u);
}

TEST_F(NetPlatform, PdpSocketOpenCloseAndSend) {
    // The table has to be in memory before the first virtual call, since the close, open and send
    // calls below read their targets from it.
    put_adhoc_table();
    entry::ap_connected.set(0);
    const u32 tr = gcall<entry::netplat_transport_create>(ctx, 1u);
    const u32 port_word = DATA, local = DATA + 8;
    // Port 0 asks for the default: the socket opens on 3658 and the transport keeps that number,
    // while the caller's word is not written back.
    wr16(port_word, 0);
    g_calls.clear();
    // Closing before opening only logs.
    gcall_virtual(ctx, tr, nettransport::op_close);
    EXPECT_EQ(g_calls, std::vector<std::string>{"printf"});
    g_calls.clear();
    EXPECT_EQ(gcall_virtual(ctx, tr, nettransport::op_open, local, port_word) & 0xFFu, 1u);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"local mac", "pdp create port 3658", "printf"}));
    EXPECT_EQ(rd16(port_word), 0u);  // the caller's word stays
    EXPECT_EQ(get(tr, nettransport::port), 3658u);
    EXPECT_EQ(read_bytes(nettransport::address0.at(tr), 6), Bytes(kMac, kMac + 6));
    EXPECT_EQ(get(tr, nettransport::socket), (i32)PDP_SOCKET);
    EXPECT_EQ(get(tr, nettransport::open), 1u);
    // Send by MAC while ad hoc is up; the broadcast MAC goes to the PDP socket as it is.
    entry::adhoc_state.set(ADHOC_CONNECTED);
    const u32 req = DATA + 0x40, buf = DATA + 0x80;
    guest_write_bytes(buf, "hello", 5);
    for (const Bytes& to : {Bytes(kPeer, kPeer + 6), Bytes(6, 0xFF)}) {
        guest_write_bytes(req, to.data(), 6);
        // An address record is eight bytes and a MAC fills six, so the last two are cleared.
        wr16(req + 6, 0);
        set(req, dgramreq::port, (u16)3658);
        set(req, dgramreq::buffer, buf);
        set(req, dgramreq::length, 5u);
        g_sent.clear();
        // Only the low byte of the result is compared, as the routine answers a one-byte truth
        // value.
        EXPECT_EQ(gcall_virtual(ctx, tr, nettransport::op_send, req) & 0xFFu, 1u);
        ASSERT_EQ(g_sent.size(), 1u);
        EXPECT_EQ(g_sent[0].mac, to);
        EXPECT_EQ(g_sent[0].port, 3658u);
        EXPECT_EQ(g_sent[0].data, Bytes({'h', 'e', 'l', 'l', 'o'}));
    }
    g_fail["pdp send"] = 0x8041070Bu;
    // The send routine chooses its path by the ad hoc state and not by the transport's class:
    // connected uses PDP, and down, a few lines below, uses inet for the same transport and
    // request.
    EXPECT_EQ(gcall<entry::netplat_send>(ctx, tr, req), 0u);
    // Inet: the same request leaves as a socket address with the port in network order.
    entry::adhoc_state.set(ADHOC_DOWN);
    // The refused PDP send was recorded too, so the list is emptied before the next one is
    // counted.
    g_sent.clear();
    EXPECT_EQ(gcall<entry::netplat_send>(ctx, tr, req), 1u);
    ASSERT_EQ(g_sent.size(), 1u);
    // Byte 1 is the address family, 2. Bytes 2 and 3 are the port, high byte first: 0x0E4A is
    // 3658. The four 0xFF bytes are the start of the broadcast MAC that the last pass of the loop
    // left in the request.
    EXPECT_EQ(g_sent[0].mac, Bytes({0, 2, 0x0E, 0x4A, 0xFF, 0xFF, 0xFF, 0xFF}));
    g_calls.clear();
    gcall_virtual(ctx, tr, nettransport::op_close);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"printf", "pdp delete"}));
    EXPECT_EQ(get(tr, nettransport::open), 0u);
    // No local MAC: the socket stays closed.
    g_fail["local mac"] = 0x80410001u;
    EXPECT_EQ(gcall_virtual(ctx, tr, nettransport::op_open, local, port_word) & 0xFFu, 0u);
    EXPECT_EQ(get(tr, nettransport::open), 0u);
}

// A LAN query datagram of this game.
Bytes lan_query(u32 version = VERSION) {
    // Twelve bytes: the checksum in bytes 2 and 3, left 0 here, the kind 0xF000 in 4 and 5, the
    // protocol in 6 and 7 and the version in 8 to 11, all low byte first.
    Bytes q(12, 0);
    q[4] = 0x00, q[5] = 0xF0;
    q[6] = (u8)PROTOCOL, q[7] = (u8)(PROTOCOL >> 8);
    std::memcpy(q.data() + 8, &version, 4);
    return q;
}

TEST_F(NetPlatform, PollIsBoundedAndGoesOnPastARejectedDatagram) {
    put_adhoc_table();
    entry::ap_connected.set(0);
    const u32 tr = gcall<entry::netplat_transport_create>(ctx, 1u);
    set(tr, nettransport::socket, (i32)PDP_SOCKET);
    set(tr, nettransport::open, (u8)1);
    entry::net_lan_answer.set(0);  // a query is then turned down by the reception
    g_inbox.push_back({Bytes(kPeer, kPeer + 6), 3658, lan_query()});
    // 99 ten-byte datagrams follow the query, so 100 wait in all, more than one poll may take.
    for (int i = 0; i < 99; ++i) g_inbox.push_back({Bytes(kPeer, kPeer + 6), 3658, Bytes(10, 0)});
    entry::net_loose_bytes_received.set(0);
    EXPECT_EQ(gcall_virtual(ctx, tr, nettransport::op_poll) & 0xFFu, 0u);  // stopped at its limit
    EXPECT_EQ(g_inbox.size(), 100u - netwire::POLL_MAX);
    // Each datagram counts as its length plus 28, whether it is accepted or not: 40 for the query
    // and 38 for each of the others.
    EXPECT_EQ(entry::net_loose_bytes_received.get(), 12u + 28u + (netwire::POLL_MAX - 1) * (10u + 28u));
    EXPECT_EQ(gcall_virtual(ctx, tr, nettransport::op_poll) & 0xFFu, 1u);  // the rest, then nothing waits
    EXPECT_TRUE(g_inbox.empty());
    g_inbox.push_back({Bytes(kPeer, kPeer + 6), 3658, Bytes(10, 0)});
    // Any result that is an error, other than the one for an empty inbox, makes the poll answer 0;
    // running out of datagrams answers 1.
    g_fail["pdp recv"] = 0x80410701u;
    EXPECT_EQ(gcall_virtual(ctx, tr, nettransport::op_poll) & 0xFFu, 0u);
}

TEST_F(NetPlatform, AddressTexts) {
    // MAC and port texts read back (ad hoc kind).
    entry::ap_connected.set(0);
    struct Case {
        const char* text;
        Bytes mac;
        u32 port;
    };
    const Bytes peer(kPeer, kPeer + 6), none(6, 0);
    // A port that does not fit gives 0 and is not wrapped: 70000 does not become 4464. The MAC
    // before it is still taken. The length limit counts the whole text: 18 characters up to the
    // last colon plus 13 digits make 31, and one more digit empties both results.
    const Case cases[] = {
        {"02:11:22:33:44:55:3658", peer, 3658},
        {"02:11:22:33:44:55", peer, 0},
        {"02:11:22:33:44:55:70000", peer, 0},
        {"02:11:22:33:44:55:-5", peer, 0},
        {"", none, 0},
        {"02:11:22:33:44:55:0000000003658", peer, 3658},    // 31 characters: taken
        {"02:11:22:33:44:55:00000000003658", none, 0},      // 32: refused whole
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        put_string(DATA, k.text);
        // The 0xEE fill shows that the routine writes all eight bytes and the port word itself,
        // also when the text is empty or refused.
        guest_fill(DATA + 0x100, 0xEE, 8);
        wr16(DATA + 0x110, 0xEEEE);
        gcall<entry::netplat_text_to_addr>(ctx, DATA, DATA + 0x100, DATA + 0x110);
        EXPECT_EQ(read_bytes(DATA + 0x100, 6), k.mac);
        EXPECT_EQ(rd16(DATA + 0x106), 0u);
        EXPECT_EQ(rd16(DATA + 0x110), k.port);
    }
    // Either out-pointer may be 0.
    put_string(DATA, "02:11:22:33:44:55:7");
    gcall<entry::netplat_parse_mac_port>(ctx, DATA, 0u, DATA + 0x110);
    EXPECT_EQ(rd16(DATA + 0x110), 7u);
    // With no text at all the whole record is cleared, all eight bytes of it, and the port pointer
    // of 0 is skipped.
    gcall<entry::netplat_parse_mac_port>(ctx, 0u, DATA + 0x100, 0u);
    EXPECT_EQ(read_bytes(DATA + 0x100, 8), Bytes(8, 0));

    // To text: one buffer, overwritten by the next call.
    put_string(entry::mac_port_format, "%02x:%02x:%02x:%02x:%02x:%02x:%u");
    guest_write_bytes(DATA + 0x200, kPeer, 6);
    guest_write_bytes(DATA + 0x208, kMac, 6);
    const u32 first = gcall<entry::net_address_format>(ctx, DATA + 0x200, 3658u);
    EXPECT_EQ(first, entry::addr_text);
    EXPECT_EQ(get_string(first), "02:11:22:33:44:55:3658");
    // The second call answers the same address, so a caller that needs two texts at once must copy
    // the first before asking for the next.
    EXPECT_EQ(gcall<entry::net_address_format>(ctx, DATA + 0x208, 9u), first);
    EXPECT_EQ(get_string(first), "02:aa:bb:cc:dd:ee:9");

    // The inet kind: dotted text with a colon and the port, and the record's bytes 4 and 5
    // cleared.
    entry::ap_connected.set(1);
    put_string(DATA, "10.0.0.7:3658");
    guest_fill(DATA + 0x100, 0xEE, 8);
    gcall<entry::netplat_text_to_addr>(ctx, DATA, DATA + 0x100, DATA + 0x110);
    EXPECT_EQ(read_bytes(DATA + 0x100, 6), Bytes({10, 0, 0, 7, 0, 0}));
    EXPECT_EQ(rd16(DATA + 0x110), 3658u);
    // The record holds only the four address bytes; the port in the text comes from the argument.
    EXPECT_EQ(get_string(gcall<entry::net_address_format>(ctx, DATA + 0x100, 3658u)), "10.0.0.7:3658");
    // The IPv4 word of a record: none while ad hoc is up.
    EXPECT_EQ(gcall<entry::netplat_addr_ipv4>(ctx, DATA + 0x100), rd32(DATA + 0x100));
    entry::adhoc_state.set(ADHOC_CONNECTED);
    EXPECT_EQ(gcall<entry::netplat_addr_ipv4>(ctx, DATA + 0x100), 0u);
}

// ---- LAN discovery and the LAN session list ------------------------------------------------------

// A row of the session browser as the LAN list left it.
struct Row {
    Bytes address;
    u32 port, players, max_players;
    std::string name;
    u32 round_trip, session;
    std::string desc;
    bool in_use;
};
// Copies a row out of guest memory, so a test can compare it after later refreshes have changed
// the table. The description is read by its stored length and not up to a zero, and a pointer of 0
// gives an empty text.
Row browser_row_at(u32 i) {
    namespace br = browser_row;
    const u32 r = entry::browser_rows + br::size * i;
    const u32 desc = get(r, br::desc), desc_length = get(r, br::desc_length);
    return {read_bytes(r, 8), get(r, br::port), get(r, br::players), get(r, br::max_players), wide(r + br::name),
            get(r, br::round_trip), get(r, br::session),
            desc != 0 ? std::string(reinterpret_cast<const char*>(gptr(desc)), desc_length) : std::string(),
            get(r, br::in_use) != 0};
}
// The rows shown: those in use.
std::vector<u32> rows_in_use() {
    std::vector<u32> v;
    for (u32 i = 0; i < browser_row::count; ++i)
        if (browser_row_at(i).in_use) v.push_back(i);
    return v;
}

class NetLan : public NetPlatform {
protected:
    void SetUp() override {
        NetPlatform::SetUp();
        put_adhoc_table();
        entry::ap_connected.set(0);
        tr = gcall<entry::netplat_transport_create>(ctx, 1u);
        set(tr, nettransport::socket, (i32)PDP_SOCKET);
        set(tr, nettransport::open, (u8)1);
        // Connected is set by hand so that the queries and answers of these tests leave through
        // the PDP double, where the MAC and the port can be checked.
        entry::adhoc_state.set(ADHOC_CONNECTED);
        put_wide(entry::lan_name_format, "%s");
        // A round trip is seconds times this scale plus the rounding word, then cut to a whole
        // number: 0.25 gives 250.5 and is kept as 250.
        entry::lan_rtt_scale.set(1000.0f);
        entry::lan_rtt_round.set(0.5f);
        entry::lan_query_interval.set(2.0f);
        entry::lan_record_max_age.set(5.0f);
        entry::real_time.set(100.0f);
        // The image's name format of the browser rows.
        put_wide(entry::browser_name_format, "%s");
    }
    // An announcement from a host of this game.
    static Bytes announcement(u32 session, const std::string& name, const std::string& desc, u8 players = 2) {
        // The fixed part is 84 bytes: the same first 12 as a query but with kind 0xF001, the
        // session word at 12, the description length at 16, 32 name units from 18 to 81, then the
        // players and the maximum. The description follows at 84.
        Bytes a(84 + desc.size(), 0);
        a[4] = 0x01, a[5] = 0xF0;
        a[6] = (u8)PROTOCOL, a[7] = (u8)(PROTOCOL >> 8);
        std::memcpy(a.data() + 8, &VERSION, 4);
        std::memcpy(a.data() + 12, &session, 4);
        a[16] = (u8)desc.size(), a[17] = (u8)(desc.size() >> 8);
        // A name of 32 characters fills the field and leaves no closing zero, which one of the
        // tests needs.
        for (size_t i = 0; i < name.size() && i < 32; ++i) a[18 + 2 * i] = (u8)name[i];
        a[82] = players, a[83] = 8;
        std::memcpy(a.data() + 84, desc.data(), desc.size());
        return a;
    }
    // Calls the intake routine directly, past the socket and the receive loop, so the checksum may
    // stay 0. A len smaller than the data stands for a datagram cut short; without it the full
    // size is passed.
    void intake(const u8* mac, u32 port, const Bytes& d, u32 len = 0xFFFFFFFFu) {
        guest_write_bytes(DATA + 0x800, mac, 6);
        wr16(DATA + 0x806, 0);
        guest_write_bytes(DATA + 0x1000, d.data(), (u32)d.size());
        gcall<entry::netplat_lan_announce_intake>(ctx, DATA + 0x800, port, DATA + 0x1000, len == 0xFFFFFFFFu ? (u32)d.size() : len);
    }
    // The list is an array of pointers, four bytes each, so a record's address must be read again
    // after anything that may replace or move it.
    u32 record(u32 i) { return rd32(entry::net_lan_array.get() + 4 * i); }
    u32 tr = 0;
};

TEST_F(NetLan, QueryAndAnswer) {
    // Without a transport nothing goes out, but the time is noted.
    entry::net_current_transport.set(0);
    EXPECT_EQ(gcall<entry::netplat_lan_query_send>(ctx), 0u);
    // The time is noted even though nothing was sent; round trips and the wait before the next
    // query count from it.
    EXPECT_EQ(entry::net_lan_query_time.get(), 100.0f);
    EXPECT_TRUE(g_sent.empty());
    entry::net_current_transport.set(tr);
    entry::real_time.set(101.0f);
    EXPECT_EQ(gcall<entry::netplat_lan_query_send>(ctx), 1u);
    EXPECT_EQ(entry::net_lan_query_time.get(), 101.0f);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].mac, Bytes(6, 0xFF));
    EXPECT_EQ(g_sent[0].port, 3658u);
    Bytes q = lan_query();
    guest_write_bytes(DATA, q.data() + 4, 8);
    // The checksum covers the eight bytes from offset 4 to the end, not itself or the two bytes
    // before it, and is stored low byte first at offset 2.
    const u32 sum = gcall<entry::net_checksum16>(ctx, DATA, 8u);
    q[2] = (u8)sum, q[3] = (u8)(sum >> 8);
    EXPECT_EQ(g_sent[0].data, q);

    // A host answers queries of its own game and build only, and nothing shorter than a query.
    // The description is the real one: with no current record, its key, options and size marker.
    put_wide(entry::net_name_text, "Brass host");
    entry::net_variant_word.set(0xCAFE1234u);
    entry::net_local_players.set(3);
    entry::online_report_word.set(8);
    guest_write_bytes(DATA + 0x800, kPeer, 6);
    wr16(DATA + 0x806, 0);
    struct Case {
        Bytes query;
        u32 length;
        bool answered;
    };
    // A wrong version, a length one byte short, then a good query. The good one must stay last,
    // because the checks after the loop read the answer it leaves in g_sent.
    const Case cases[] = {{lan_query(VERSION + 1), 12, false}, {lan_query(), 11, false}, {lan_query(), 12, true}};
    for (const Case& k : cases) {
        g_sent.clear();
        // All twelve bytes are written even for the case of length 11, so only the length given
        // can be what refuses it.
        guest_write_bytes(DATA + 0x1000, k.query.data(), 12);
        // 4000 is not the game's default port, which shows that the answer goes back to the port
        // the query came from.
        gcall<entry::netplat_lan_query_answer>(ctx, DATA + 0x800, 4000u, DATA + 0x1000, k.length);
        EXPECT_EQ(g_sent.size(), k.answered ? 1u : 0u);
    }
    ASSERT_EQ(g_sent.size(), 1u);
    const Datagram& a = g_sent[0];
    EXPECT_EQ(a.mac, Bytes(kPeer, kPeer + 6));
    EXPECT_EQ(a.port, 4000u);
    // The fixed 84 bytes plus a description of 108 make 192.
    ASSERT_EQ(a.data.size(), 84u + 108u);
    EXPECT_EQ(a.data[4] | a.data[5] << 8, 0xF001);
    EXPECT_EQ(a.data[6] | a.data[7] << 8, (int)PROTOCOL);
    u32 w;
    std::memcpy(&w, a.data.data() + 8, 4);
    EXPECT_EQ(w, VERSION);
    std::memcpy(&w, a.data.data() + 12, 4);
    EXPECT_EQ(w, 0xCAFE1234u);
    EXPECT_EQ(a.data[16] | a.data[17] << 8, 108);
    EXPECT_EQ(a.data[18], 'B');
    // "Brass host" has ten characters, so unit 9 is its last letter and unit 10 the zero that ends
    // it.
    EXPECT_EQ(a.data[18 + 2 * 9], 't');
    EXPECT_EQ(a.data[18 + 2 * 10], 0);
    EXPECT_EQ(a.data[81], 0);  // the rest of the name field is cleared
    EXPECT_EQ(a.data[82], 3);
    EXPECT_EQ(a.data[83], 8);
    const u32 desc = entry::net_session_desc_buffer.get();
    ASSERT_NE(desc, 0u);
    EXPECT_EQ(entry::net_session_desc_length.get(), 108u);
    std::memcpy(&w, a.data.data() + 84, 4);
    EXPECT_EQ(w, 0u) << "no record: key 0";
    std::memcpy(&w, a.data.data() + 88, 4);
    EXPECT_EQ(w, 0u) << "no record: options 0";
    std::memcpy(&w, a.data.data() + 92, 4);
    EXPECT_EQ(w, 108u) << "the size marker";
    for (u32 i = 0; i < 108; ++i) EXPECT_EQ(a.data[84 + i], rd8(desc + i)) << "the host's description, byte " << i;
    // The answer's checksum covers bytes 4 to 83, the rest of the fixed part. The description
    // after them is not included.
    guest_write_bytes(DATA, a.data.data() + 4, 80);
    EXPECT_EQ(a.data[2] | a.data[3] << 8, (int)gcall<entry::net_checksum16>(ctx, DATA, 80u));
}

TEST_F(NetLan, AnnouncementsFillTheList) {
    entry::net_current_transport.set(tr);
    // Closed list: ignored.
    intake(kPeer, 3658, announcement(1, "Closed", ""));
    EXPECT_EQ(entry::net_lan_count.get(), 0u);
    // Opening sends a query at time 100, and the round trips below are measured from that moment.
    gcall<entry::net_lan_list_open>(ctx, 0u);
    ASSERT_NE(entry::net_lan_array.get(), 0u);
    EXPECT_EQ(g_sent.size(), 1u);  // the first query
    // The round trip counts from the last query.
    entry::real_time.set(100.25f);
    intake(kPeer, 3658, announcement(7, "First", "desc", 3));
    ASSERT_EQ(entry::net_lan_count.get(), 1u);
    u32 r = record(0);
    EXPECT_EQ(get(r, lanrec::round_trip), 250u);
    EXPECT_EQ(get(r, lanrec::session), 7u);
    EXPECT_EQ(get(r, lanrec::players), 3u);
    EXPECT_EQ(get(r, lanrec::max_players), 8u);
    EXPECT_EQ(get(r, lanrec::port), 3658u);
    EXPECT_EQ(wide(r + lanrec::name), "First");
    EXPECT_EQ(get(r, lanrec::desc_length), 4u);
    // The text is compared by its length of 4, since no closing zero is promised.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(gptr(get(r, lanrec::desc))), 4), "desc");
    // The same host again: one record, with the new round trip.
    entry::real_time.set(100.5f);
    intake(kPeer, 3658, announcement(7, "First", "", 4));
    ASSERT_EQ(entry::net_lan_count.get(), 1u);
    r = record(0);
    // Half a second gives 500.5, cut to 500. The players are replaced as well, and the new empty
    // description takes the place of "desc".
    EXPECT_EQ(get(r, lanrec::round_trip), 500u);
    EXPECT_EQ(get(r, lanrec::players), 4u);
    EXPECT_NE(get(r, lanrec::desc), 0u);  // an empty description still has a buffer
    EXPECT_EQ(get(r, lanrec::desc_length), 0u);
    // Another port of the same machine is another host.
    intake(kPeer, 3659, announcement(8, "Second", ""));
    // A host is known by its address together with its port, so the same MAC on 3659 gets a record
    // of its own.
    EXPECT_EQ(entry::net_lan_count.get(), 2u);

    // Datagrams cut short or lying about their description are dropped; a name without its end
    // is cut at 31 units.
    const u8 other[6] = {0x02, 0x99, 0, 0, 0, 1};
    // 83 is one byte less than the fixed part. The next datagram needs 84 + 3 = 87 bytes for its
    // description, but only 86 are given.
    intake(other, 1, announcement(9, "Short", ""), 83);
    intake(other, 1, announcement(9, "Long", "abc"), 86);
    Bytes wrong_game = announcement(9, "Other", "");
    // This flips one bit in the lowest byte of the version.
    wrong_game[8] ^= 1;
    intake(other, 1, wrong_game);
    EXPECT_EQ(entry::net_lan_count.get(), 2u);
    intake(other, 1, announcement(9, std::string(32, 'N'), "abc"));
    ASSERT_EQ(entry::net_lan_count.get(), 3u);
    EXPECT_EQ(wide(record(2) + lanrec::name), std::string(31, 'N'));

    // Sixteen hosts at most; listed hosts are still refreshed.
    for (u8 i = 0; i < 20; ++i) {
        // The list already holds three hosts, so 13 of these 20 find room and the other seven are
        // dropped without pushing anyone out.
        const u8 mac[6] = {0x02, 0x50, 0, 0, 0, i};
        intake(mac, 1, announcement(100 + i, "Many", ""));
    }
    EXPECT_EQ(entry::net_lan_count.get(), LAN_LIST_MAX);
    entry::real_time.set(101.0f);
    intake(kPeer, 3658, announcement(7, "First", ""));
    EXPECT_EQ(get(record(0), lanrec::round_trip), 1000u);
    EXPECT_EQ(entry::net_lan_count.get(), LAN_LIST_MAX);
}

TEST_F(NetLan, RefreshAgesRecordsAndFillsRows) {
    entry::net_current_transport.set(tr);
    entry::net_link_records_word.set(DATA + 0x2000);  // the session transport runs
    // With 2.5 the refresh at 103 comes 3 seconds after the first query and sends another. The one
    // at 105.5 comes exactly 2.5 after that and sends none, so the wait must be longer than the
    // interval.
    entry::lan_query_interval.set(2.5f);
    gcall<entry::net_lan_list_open>(ctx, 0u);
    const u8 a[6] = {0x02, 0, 0, 0, 0, 0xA}, b[6] = {0x02, 0, 0, 0, 0, 0xB}, c[6] = {0x02, 0, 0, 0, 0, 0xC};
    intake(a, 1, announcement(1, "Old", "x"));
    // Old was heard at 100 and the other two at 103, so with a maximum age of 5 only Old has
    // expired at 105.5, when its age is 5.5 and theirs 2.5.
    entry::real_time.set(103.0f);
    intake(b, 2, announcement(2, "Middle", "yy"));
    intake(c, 3, announcement(3, "New", ""));
    // No host yet too old; rows 0 to 2 are published, the rest cleared.
    g_sent.clear();
    gcall<entry::net_lan_list_refresh>(ctx);
    EXPECT_EQ(g_sent.size(), 1u);  // more than the interval since the first query
    EXPECT_EQ(rows_in_use(), (std::vector<u32>{0, 1, 2}));
    EXPECT_EQ(browser_row_at(0).name, "Old");
    EXPECT_EQ(browser_row_at(0).address, Bytes({0x02, 0, 0, 0, 0, 0xA, 0, 0}));
    EXPECT_EQ(browser_row_at(0).port, 1u);
    EXPECT_EQ(browser_row_at(0).players, 2u);
    EXPECT_EQ(browser_row_at(0).max_players, 8u);
    EXPECT_EQ(browser_row_at(1).desc, "yy");
    EXPECT_EQ(browser_row_at(1).session, 2u);
    EXPECT_EQ(entry::browser_listed_count.get(), 3u);
    // The first host stops answering: the last record takes its place and is published next time.
    entry::real_time.set(105.5f);
    g_sent.clear();
    gcall<entry::net_lan_list_refresh>(ctx);
    EXPECT_TRUE(g_sent.empty());  // the query of the first refresh is recent
    // New has moved into place 0, which this pass has already gone by, so only row 1 is written
    // again. Row 0 stays in use, and its new name is checked after the next refresh.
    EXPECT_EQ(rows_in_use(), (std::vector<u32>{0, 1}));
    EXPECT_EQ(browser_row_at(1).name, "Middle");
    EXPECT_EQ(entry::browser_listed_count.get(), 2u);
    gcall<entry::net_lan_list_refresh>(ctx);
    EXPECT_EQ(rows_in_use(), (std::vector<u32>{0, 1}));
    EXPECT_EQ(browser_row_at(0).name, "New");
    // Everyone gone: every row cleared, count 0.
    entry::real_time.set(200.0f);
    // One refresh is not enough for two expired hosts: New is dropped from place 0, Middle moves
    // there and is looked at only in the following pass.
    gcall<entry::net_lan_list_refresh>(ctx);
    gcall<entry::net_lan_list_refresh>(ctx);
    gcall<entry::net_lan_list_refresh>(ctx);
    EXPECT_TRUE(rows_in_use().empty());
    EXPECT_EQ(entry::browser_listed_count.get(), 0u);
    // Without the session transport a refresh does nothing.
    entry::net_link_records_word.set(0);
    // Row 3 is filled by hand because a running refresh would clear it, the list being empty. That
    // it is still in use afterwards shows the refresh returned early.
    gcall<entry::session_browser_set_entry>(ctx, 3u, DATA + 0x800, 9u, 1u, 2u, DATA + 0x900, 5u, 6u, 0u, 0u, 0u, 0u);
    gcall<entry::net_lan_list_refresh>(ctx);
    EXPECT_EQ(rows_in_use(), (std::vector<u32>{3}));
}

TEST_F(NetLan, OpeningAgainFreesTheOpenList) {
    entry::net_current_transport.set(tr);
    gcall<entry::net_lan_list_open>(ctx, 0u);
    // The number of live heap blocks with an empty open list is the baseline. A host adds blocks
    // for its record and description, and opening again must bring the number back to exactly
    // this.
    const size_t open_only = heap_live_blocks().size();
    const u8 a[6] = {0x02, 0, 0, 0, 0, 0xA};
    intake(a, 1, announcement(1, "Host", "desc"));
    EXPECT_GT(heap_live_blocks().size(), open_only);
    gcall<entry::net_lan_list_open>(ctx, 0u);
    EXPECT_EQ(heap_live_blocks().size(), open_only);
    EXPECT_EQ(entry::net_lan_count.get(), 0u);
    gcall<entry::net_lan_list_close>(ctx);
    EXPECT_EQ(entry::net_lan_array.get(), 0u);
    // Without a transport nothing opens.
    entry::net_current_transport.set(0);
    gcall<entry::net_lan_list_open>(ctx, 0u);
    EXPECT_EQ(entry::net_lan_array.get(), 0u);
}

// ---- Traffic statistics ----------------------------------------------------------------------------

TEST_F(NetPlatform, StatisticsFoldAndRatio) {
    entry::net_stat_period.set(1.0f);
    entry::net_stat_rounding.set(0.5f);
    entry::net_ratio_scale.set(100.0f);
    // Two frames of 0.6 make 1.2, past the period of 1.0, so the first update only gathers time
    // and the second one folds. The rates are divided by the real 1.2 and not by the period.
    entry::frame_time.set(0.6f);
    const u32 table = DATA + 0x3000, second = table + netlink::record_size;
    entry::net_link_records_word.set(table);
    entry::net_link_count.set(2);
    set(table, netlink::channel, DATA + 0x4000);
    set(table, netlink::bytes_sent, 100u);
    set(table, netlink::bytes_received, 200u);
    set(second, netlink::bytes_sent, 999u);  // its channel went away: not counted
    // Bytes that belong to no channel are added to those of the channels: 100 + 20 sent and 200 +
    // 40 received.
    entry::net_loose_bytes_sent.set(20u);
    entry::net_loose_bytes_received.set(40u);
    // One peak starts below the coming send rate of 100 and is raised to it; the other starts
    // above the receive rate of 200 and must stay at 500.
    entry::net_peak_rate_a.set(50u);
    entry::net_peak_rate_b.set(500u);
    gcall<entry::net_stats_update>(ctx);
    EXPECT_EQ(entry::net_send_rate.get(), 0u);  // no fold yet
    EXPECT_EQ(entry::net_stat_accumulator.get(), 0.6f);
    gcall<entry::net_stats_update>(ctx);
    EXPECT_FLOAT_EQ(ctx.getf(0), 240.0f / 1.2f + 0.5f) << "the rounded receive figure, before it is cut";
    EXPECT_EQ(entry::net_send_rate.get(), 100u);     // 120 bytes over 1.2
    EXPECT_EQ(entry::net_receive_rate.get(), 200u);  // 240 over 1.2
    EXPECT_EQ(entry::net_peak_rate_a.get(), 100u);
    EXPECT_EQ(entry::net_peak_rate_b.get(), 500u);
    EXPECT_EQ(get(table, netlink::bytes_sent), 0u);
    // A record without a channel is skipped altogether, so its counter is not set to zero either.
    EXPECT_EQ(get(second, netlink::bytes_sent), 999u);
    EXPECT_EQ(entry::net_loose_bytes_sent.get(), 0u);
    EXPECT_EQ(entry::net_stat_accumulator.get(), 0.0f);
    gcall<entry::net_stat_counters_get>(ctx, DATA, DATA + 4);
    gcall<entry::net_peaks_get>(ctx, DATA + 8, DATA + 12);
    EXPECT_EQ(rd32(DATA), 100u);
    EXPECT_EQ(rd32(DATA + 4), 200u);
    EXPECT_EQ(rd32(DATA + 8), 100u);
    EXPECT_EQ(rd32(DATA + 12), 500u);
    // No traffic: both rates 0, peaks kept.
    gcall<entry::net_stats_update>(ctx);
    // The accumulator went back to 0 at the fold, so two updates are needed again before the rates
    // are worked out.
    gcall<entry::net_stats_update>(ctx);
    EXPECT_EQ(entry::net_send_rate.get(), 0u);
    EXPECT_EQ(entry::net_receive_rate.get(), 0u);
    EXPECT_EQ(entry::net_peak_rate_a.get(), 100u);

    struct Ratio {
        u32 resent, acks;
        bool channel;
        float ratio;
    };
    // The ratio is resent * 100 / (resent + acks): 3 and 0 give 100, 1 and 3 give 25. Two zero
    // counts give 0 and not a division by zero, and a record without a channel adds nothing.
    for (const Ratio& k : {Ratio{3, 0, true, 100.0f}, Ratio{0, 0, true, 0.0f}, Ratio{1, 3, true, 25.0f},
                           Ratio{3, 1, false, 0.0f}}) {
        set(table, netlink::resent, k.resent);
        set(table, netlink::acks, k.acks);
        set(table, netlink::channel, k.channel ? DATA + 0x4000 : 0u);
        EXPECT_EQ(gcall_f<entry::net_stat_ratio_get>(ctx), k.ratio) << k.resent << "/" << k.acks;
    }
    entry::net_link_records_word.set(0);
    // With no link records the ratio is 0 and the table is not read, though net_link_count still
    // says 2.
    EXPECT_EQ(gcall_f<entry::net_stat_ratio_get>(ctx), 0.0f);
}
}  // namespace net_platform_unit_test

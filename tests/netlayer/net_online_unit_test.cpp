// The online side on guest memory over the real network library, with doubles of the system
// functions it reaches (threads, clock, sockets, resolver): the library's pool and memory hooks,
// the start, the availability thread and the per-frame step, the shutdown; the hosted-session
// report's start and callbacks; the session list, its entries, decisions and filter; the session
// browser's rows and join. Two library layers are not built: their placeholders are stood in.
#include <arpa/inet.h>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>
#include "game/flow/level/entries.h"
#include "game/engine/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/session/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/netlayer/channels/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/online/entries.h"
#include "game/netlayer/online/online.h"
#include "game/netlayer/peers/entries.h"
#include "game/netlayer/peers/session_browser.h"
#include "game/netlayer/platform/entries.h"
#include "game/netlayer/transport/entries.h"
#include "game/netlib/entries.h"
#include "game/netlib/netlib.h"
#include "game/netproto/entries.h"
#include "game/netproto/report.h"
#include "game/netproto/servers.h"
#include "game/netproto/srvlist.h"
#include "game/platform/entries.h"
#include "game/session/online/entries.h"
#include "runtime/core/hle.h"
#include "runtime/shell/settings.h"
#include "tests/engine/format_tables.h"
#include "tests/netlayer/net_system_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/stub_table.h"
#include "tests/support/image_table.h"
#include "tests/netlayer/net_image_data.h"
#include "tests/netlib/profile_support.h"
#include "tests/support/eboot_builder.h"
#include "runtime/core/loader.h"

namespace net_online_unit_test {
namespace {
constexpr u32 DATA = 0x09300000u;
constexpr u32 PRODUCT = 10901;

// Threads made and placeholders reached go through the shared doubles, into their log.
namespace nsd = net_system_doubles;
std::vector<std::string>& g_log = nsd::seen;  // placeholders reached, threads made, names resolved
std::set<std::string> g_unresolvable; // host names the resolver double fails
u64 g_us = 0;                         // the system clock, microseconds
u32 g_sleeps = 0;
i32& g_thread_id = nsd::thread_id;    // what thread creation answers
i32 g_next_socket = 20;
bool g_in_thread = false;             // the check thread's body runs inside a shutdown's sleep
u32& g_thread_entry = nsd::thread_entry;

// (The connect, shutdown, send, receive and option calls: the start report's retrieval to our event
// service on loopback, which nothing answers here.)
const char* const kImports[] = {"sceKernelDelayThreadCB", "sceKernelDelayThread",   "sceRtcGetCurrentTick",
                                "sceNetInetSocket",       "sceNetInetClose",        "sceNetInetSendto",
                                "sceNetInetRecvfrom",     "sceNetInetSelect",       "sceNetInetSetsockopt",
                                "sceNetInetBind",         "sceNetInetInetAddr",     "sceNetInetGetErrno",
                                "sceNetInetInetNtop",     "sceNetApctlGetInfo",     "sceNetResolverCreate",
                                "sceNetResolverStartNtoA", "sceNetResolverDelete",  "sceKernelGetThreadId",
                                "sceKernelCreateSema",    "sceKernelDeleteSema",    "sceKernelWaitSema",
                                "sceKernelSignalSema",    "sceNetInetConnect",      "sceNetInetShutdown",
                                "sceNetInetSend",         "sceNetInetRecv",         "sceNetInetGetsockopt"};

std::string text_at(u32 at, u32 max = 512) {
    std::string s;
    for (u32 i = 0; i < max && rd8(at + i) != 0; ++i) s += (char)rd8(at + i);
    return s;
}
void put_wide(u32 at, const std::string& s) {
    for (u32 i = 0; i < s.size(); ++i) wr16(at + 2 * i, (u16)s[i]);
    wr16(at + 2 * (u32)s.size(), 0);
}
std::string wide_at(u32 at, u32 max = 64) {
    std::string s;
    for (u32 i = 0; i < max && rd16(at + 2 * i) != 0; ++i) s += (char)rd16(at + 2 * i);
    return s;
}
u32 count_of(const std::string& what) {
    u32 n = 0;
    for (const auto& l : g_log) n += l == what;
    return n;
}

class OnlineTest : public GuestFixture {
protected:
    // A test image the loader accepts: a few words of code, and where `cases` has words, the list
    // callback's table of case labels holding them.
    void load_image(const std::vector<u32>& cases = {}) {
        EbootBuilder b;
        const auto add = [&](const char* section, u32 at, const std::vector<u32>& words) {
            std::vector<u8> bytes(4 * words.size());
            std::memcpy(bytes.data(), words.data(), bytes.size());
            b.add_segment(at - IMAGE_BASE, std::move(bytes));
            b.sections.push_back(EbootBuilder::Section{section, at - IMAGE_BASE, (u32)(4 * words.size())});
        };
        add(".text", 0x08A00000u, {0x03E00008u, 0x00000000u, 0x03E00008u, 0x00000000u, 0x03E00008u, 0x00000000u});
        if (!cases.empty()) add(".rodata", entry::session_list_cases, cases);
        const std::string path = image_dir_.file("EBOOT.BIN");
        b.write(path);
        // The test image imports what the tests' own stubs stand for, as the game's image does.
        std::vector<StubEntry> rows;
        for (u32 i = 0; i < hle_stub_count(); ++i) rows.push_back(*hle_stub(i));
        ASSERT_EQ(load_eboot(path.c_str()), 0) << load_eboot_problem();
        install_stubs(rows);
    }
    TempDir image_dir_;
    void SetUp() override {
        GuestFixture::SetUp();
        net_image_data_stand_in();
        // The image's texts and records the online glue reads that these tests do not look at:
        // given empty (the report's empty value, the key of a record's ping).
        image_text_put(entry::report_empty_text, "");
        image_text_put(entry::server_ping_key, "");
        profile_support::install_texts();  // the profile client's texts (the tests' dialect)
        use_real_heap();
        nsd::reset();
        g_unresolvable.clear();
        g_us = 1000000;
        g_sleeps = 0;
        g_next_socket = 20;
        g_in_thread = false;
        install_more_stubs("Online", kImports);
        install_more_stubs("Online", nsd::THREAD_IMPORTS);
        nsd::thread_register();
        hle_register_name("sceKernelGetThreadId", [](CpuContext& c) { c.v0() = 1; });
        hle_register_name("sceKernelDelayThreadCB", sleep_double);
        hle_register_name("sceKernelDelayThread", sleep_double);
        hle_register_name("sceRtcGetCurrentTick", [](CpuContext& c) {
            wr32(c.a0(), (u32)g_us);
            wr32(c.a0() + 4, (u32)(g_us >> 32));
            c.v0() = 0;
        });
        hle_register_name("sceNetInetSocket", [](CpuContext& c) { c.v0() = (u32)g_next_socket++; });
        for (const char* n : {"sceNetInetClose", "sceNetInetSetsockopt", "sceNetInetBind", "sceNetInetSelect",
                              "sceNetResolverCreate", "sceNetResolverDelete"})
            hle_register_name(n, [](CpuContext& c) { c.v0() = 0; });
        hle_register_name("sceNetInetSendto", [](CpuContext& c) { c.v0() = c.a2(); });
        hle_register_name("sceNetInetRecvfrom", [](CpuContext& c) { c.v0() = 0xFFFFFFFFu; });
        hle_register_name("sceNetInetGetErrno", [](CpuContext& c) { c.v0() = 11; });
        hle_register_name("sceNetApctlGetInfo", [](CpuContext& c) { c.v0() = 0x80410A05u; });
        hle_register_name("sceNetInetInetNtop", [](CpuContext& c) {
            in_addr a{rd32(c.a1())};
            const std::string s = inet_ntoa(a);
            for (u32 i = 0; i <= s.size(); ++i) wr8(c.a2() + i, i < s.size() ? (u8)s[i] : 0);
            c.v0() = c.a2();
        });
        hle_register_name("sceNetInetInetAddr", [](CpuContext& c) {
            in_addr a{};
            c.v0() = inet_aton(text_at(c.a0()).c_str(), &a) ? a.s_addr : 0xFFFFFFFFu;
        });
        hle_register_name("sceNetResolverStartNtoA", [](CpuContext& c) {
            const std::string name = text_at(c.a1());
            g_log.push_back("resolve " + name);
            if (g_unresolvable.count(name)) return void(c.v0() = 0x80410405u);
            wr32(c.a2(), 0x0100000Au);
            c.v0() = 0;
        });
        hle_resolve_stubs();
        for (u32 i = 0; i < std::size(nsd::ONLINE_PLACEHOLDERS); ++i)
            stand_in_placeholder(nsd::ONLINE_PLACEHOLDERS[i], nsd::ONLINE_PLACEHOLDER_NOTES[i]);
        format_tables::put();
        // The wide formatter's tables, as the image holds them.
        for (u32 c = 0x45; c <= 0x78; ++c)
            wr32(entry::wfmt_conv_table + 4 * (c - 0x45),
                 c == 'd' ? (u32)text_format_alt_label::at_0885370C : (u32)text_format_alt_label::at_0885385C);
        for (u32 c = 0x20; c <= 0x30; ++c)
            wr32(entry::wfmt_flag_table + 4 * (c - 0x20), (u32)format_parse_directive_w_label::at_088542E0);
        // The image's texts the code formats with.
        put_string(entry::net_int_format, "%d");
        put_string(entry::online_thread_name, "OnlineCheck");
        put_string(entry::online_host_format_a, "%s.host");
        put_string(entry::online_host_part_a, "a");
        put_string(entry::online_host_variant_on, "on");
        put_string(entry::online_host_variant_off, "off");
        put_string(entry::online_host_part_c, "c");
        put_string(entry::online_number_format, "%d");
        put_string(entry::online_host_format_b, "%s.%s");
        put_string(entry::online_host_part_d, "d");
        put_string(entry::online_host_part_e, "e");
        put_string(entry::online_host_part_f, "f");
        put_string(entry::online_product_format, "%d");
        put_string(entry::online_game_name_text, "brassfall");
        put_string(entry::net_avail_host_format, "%s.available");
        entry::online_poll_delay.set(0.5f);
        entry::online_shutdown_delay.set(0.1f);
        entry::seconds_to_microseconds.set(1000000.0f);
    }
    // Each sleep moves the clock on by its length; in a shutdown's wait the check thread's body
    // runs (once), as the thread would while the main thread sleeps.
    static void sleep_double(CpuContext& c) {
        ++g_sleeps;
        g_us += c.a0();
        if (g_thread_entry != 0 && !g_in_thread && entry::net_page_word.get() == online_status::checking &&
            get(entry::online_check, online_check::stop) != 0) {
            g_in_thread = true;
            CpuContext thread = c;
            thread.r[R_SP] = 0x09E00000u;
            gcall_addr(thread, g_thread_entry, 0u);
        }
        c.v0() = 0;
    }

    void service_key(const char* key) {
        RuntimeSettings s = settings();
        std::snprintf(s.service_key, sizeof s.service_key, "%s", key);
        settings_ = settings_set_for_test(s, key_bindings());
    }
    void library_hooks() {
        gcall<entry::net_set_mem_hooks>(ctx, guest_entry_address(entry::online_mem_alloc), guest_entry_address(entry::online_mem_free),
                                        guest_entry_address(entry::online_mem_realloc),
                                        guest_entry_address(entry::online_mem_hook_zero));
    }
    SettingsRestore settings_;  // put back after the test
};
}  // namespace

namespace {
namespace oc = online_check;

// ---- The library's pool and memory hooks ----------------------------------------------------------

TEST_F(OnlineTest, PoolIsMadeOnFirstUseAndReallocationKeepsTheOldBlockWhenItFails) {
    library_hooks();
    const u32 a = gcall<entry::net_alloc_through_hook>(ctx, 40u);
    ASSERT_NE(entry::online_pool.get(), 0u) << "the first allocation makes the pool";
    const u32 contacts = entry::contacts.get();
    EXPECT_NE(contacts, 0u) << "the presence buffers come with the pool";
    EXPECT_GE(a, u32{entry::net_pool_arena});
    EXPECT_LT(a, entry::net_pool_arena + 0x30000u) << "blocks come from the image's arena";
    gcall<entry::net_pool_start>(ctx);
    EXPECT_EQ(entry::contacts.get(), contacts) << "a second start keeps the pool";
    for (u32 i = 0; i < 40; ++i) wr8(a + i, (u8)(i + 1));

    // A larger block gets the old contents and the old block goes back.
    const u32 b = gcall<entry::net_realloc_hook>(ctx, a, 100u);
    ASSERT_NE(b, 0u);
    for (u32 i = 0; i < 40; ++i) ASSERT_EQ(rd8(b + i), (u8)(i + 1)) << i;
    // A smaller one gets only what fits.
    wr8(b + 50, 0x77);
    const u32 c = gcall<entry::net_realloc_hook>(ctx, b, 8u);
    ASSERT_NE(c, 0u);
    EXPECT_EQ(rd8(c + 7), 8u);
    // A null block is a plain allocation.
    EXPECT_NE(gcall<entry::net_realloc_hook>(ctx, 0u, 16u), 0u);
    // No block of the size: 0, and the old block stays the caller's, contents intact.
    EXPECT_EQ(gcall<entry::net_realloc_hook>(ctx, c, 0x40000u), 0u);
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(rd8(c + i), (u8)(i + 1)) << i;
    const u32 d = gcall<entry::net_alloc_through_hook>(ctx, 8u);
    EXPECT_NE(d, c) << "the kept block is not handed out again";
    EXPECT_EQ(call_at(guest_entry_address(entry::online_mem_hook_zero)), 0u);

    gcall<entry::net_pool_stop>(ctx);
    EXPECT_EQ(entry::online_pool.get(), 0u);
    EXPECT_EQ(entry::contacts.get(), 0u) << "and the presence buffers went";
}

// ---- Start, availability thread, step, shutdown ---------------------------------------------------

TEST_F(OnlineTest, StartMakesTheThreadOrSkipsTheCheck) {
    struct Case {
        const char* what;
        u32 result;  // left by an earlier check
        i32 thread;  // what thread creation answers
        u32 status;
        std::vector<std::string> log;
        bool presence;  // the presence client started
    };
    const Case cases[] = {
        {"a fresh start checks", 0, 7, online_status::checking, {"thread OnlineCheck"}, false},
        {"after a successful check", 1, 7, online_status::online, {}, true},
        {"without a thread", 0, -5, online_status::online, {"thread OnlineCheck"}, true},
    };
    for (const Case& k : cases) {
        gcall<entry::presence_close>(ctx);
        g_log.clear();
        g_thread_id = k.thread;
        guest_fill(entry::online_check, 0xAA, oc::size);
        set(entry::online_check, oc::result, k.result);
        entry::check_percent.set(55);
        gcall<entry::online_start>(ctx);
        EXPECT_EQ(entry::net_page_word.get(), k.status) << k.what;
        EXPECT_EQ(g_log, k.log) << k.what;
        EXPECT_EQ(entry::presence_up.get(), k.presence ? 1u : 0u) << k.what;
        EXPECT_EQ(rd32(entry::net_mem_hooks), guest_entry_address(entry::online_mem_alloc)) << k.what;
        EXPECT_EQ(rd32(entry::net_mem_hooks + 12), guest_entry_address(entry::online_mem_hook_zero)) << k.what;
        if (k.result == 1) continue;
        EXPECT_EQ(get(entry::online_check, oc::running), k.thread > 0 ? 1u : 0u) << k.what;
        EXPECT_EQ(get(entry::online_check, oc::stop) + get(entry::online_check, oc::failed) +
                      get(entry::online_check, oc::steps_done), 0u) << k.what;
        EXPECT_EQ(entry::check_percent.get(), k.thread > 0 ? 0 : 55) << k.what;
    }
    EXPECT_EQ(g_thread_entry, guest_entry_address(entry::online_check_thread));
}

TEST_F(OnlineTest, TheCheckCountsNineStepsAndTheStepReportsOnce) {
    entry::online_start_once.set(1);
    gcall<entry::online_start>(ctx);
    ASSERT_EQ(entry::net_page_word.get(), online_status::checking);
    gcall<entry::online_update>(ctx);
    EXPECT_EQ(entry::check_percent.get(), 0) << "no step counted before the host names";

    // The thread: the service never answers, so after its resend the query settles on available;
    // then three names of the first phase and five of the second resolve.
    call_at(g_thread_entry, {0});
    EXPECT_EQ(get(entry::online_check, oc::running), 0u);
    EXPECT_EQ(get(entry::online_check, oc::failed), 0u);
    EXPECT_EQ(get(entry::online_check, oc::result), 1u);
    EXPECT_EQ(get(entry::online_check, oc::steps_done), 9u);
    std::vector<std::string> names;
    for (const auto& l : g_log)
        if (l.rfind("resolve ", 0) == 0) names.push_back(l.substr(8));
    EXPECT_EQ(names, (std::vector<std::string>{"brassfall.available", "a.host", "on.host", "c.host", "brassfall.on",
                                               "brassfall.0", "brassfall.d", "brassfall.e", "brassfall.f"}));
    g_log.clear();
    gcall<entry::online_update>(ctx);
    EXPECT_EQ(entry::check_percent.get(), 100);
    EXPECT_EQ(entry::net_page_word.get(), online_status::online);
    // The start report: one retrieval under way (to our event service, which nothing answers here).
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(entry::http_conn_in_use.get(), 1);
    EXPECT_EQ(entry::presence_up.get(), 1u);
    EXPECT_EQ(entry::report_started.get(), 1u) << "the one-time start report";
    EXPECT_EQ(entry::online_start_once.get(), 0u);
    // Online: the presence client and the library step every frame.
    g_log.clear();
    gcall<entry::online_update>(ctx);
    EXPECT_TRUE(g_log.empty());

    // The shutdown releases the report's reference; a new start skips the check.
    gcall<entry::online_shutdown>(ctx);
    EXPECT_EQ(entry::report_started.get(), 0u);
    EXPECT_EQ(entry::net_page_word.get(), online_status::off);
    g_log.clear();
    EXPECT_EQ(entry::presence_up.get(), 0u) << "the shutdown closed the presence client";
    gcall<entry::online_start>(ctx);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(entry::presence_up.get(), 1u);
    // A later check: its query phase counts 0 of 9 steps.
    set(entry::online_check, oc::result, 0u);
    gcall<entry::online_start>(ctx);
    gcall<entry::online_update>(ctx);
    EXPECT_EQ(entry::check_percent.get(), 0);
}

TEST_F(OnlineTest, AFailedCheckEndsInStatusFiveAndIsRunAgainNextTime) {
    g_unresolvable = {"on.host"};
    gcall<entry::online_start>(ctx);
    call_at(g_thread_entry, {0});
    EXPECT_EQ(get(entry::online_check, oc::failed), 1u);
    EXPECT_EQ(get(entry::online_check, oc::steps_done), 2u) << "the second name failed: the second phase never runs";
    EXPECT_EQ(count_of("resolve brassfall.on"), 0u);
    gcall<entry::online_update>(ctx);
    EXPECT_EQ(entry::check_percent.get(), 22);
    EXPECT_EQ(entry::net_page_word.get(), online_status::failed);
    EXPECT_EQ(get(entry::online_check, oc::result), 0u) << "the next start runs the check again";
    EXPECT_EQ(entry::presence_up.get(), 0u);

    // The service's refusals, whether a step failed or not.
    for (const auto& [code, status] : {std::pair{2u, online_status::refused}, std::pair{3u, online_status::refused_other}}) {
        entry::net_page_word.set(online_status::checking);
        set(entry::online_check, oc::result, code);
        gcall<entry::online_update>(ctx);
        EXPECT_EQ(entry::net_page_word.get(), status) << code;
        gcall<entry::online_update>(ctx);
        EXPECT_EQ(entry::net_page_word.get(), status) << "final until the shutdown";
    }
    // A query that does not start: the check fails at once.
    put_string(entry::online_game_name_text, std::string(60, 'x'));
    gcall<entry::online_shutdown>(ctx);
    set(entry::online_check, oc::result, 0u);
    gcall<entry::online_start>(ctx);
    call_at(g_thread_entry, {0});
    EXPECT_EQ(get(entry::online_check, oc::failed), 1u);
    EXPECT_EQ(get(entry::online_check, oc::result), 1u);
    EXPECT_EQ(get(entry::online_check, oc::steps_total), 9u) << "left from the earlier check";
}

TEST_F(OnlineTest, ShutdownDuringTheCheckWaitsForTheThread) {
    gcall<entry::online_start>(ctx);
    gcall<entry::presence_init>(ctx);
    g_log.clear();
    gcall<entry::online_shutdown>(ctx);
    EXPECT_TRUE(g_in_thread) << "the thread ran while the shutdown waited";
    EXPECT_EQ(get(entry::online_check, oc::running), 0u);
    EXPECT_EQ(get(entry::online_check, oc::result), 0u) << "a stopped check leaves no result";
    EXPECT_EQ(entry::net_page_word.get(), online_status::off);
    EXPECT_EQ(g_log, (std::vector<std::string>{"resolve brassfall.available", "net_close_connections", "net_protocol_free"}));
    EXPECT_EQ(entry::presence_up.get(), 0u);
}

// ---- Hosted-session report ------------------------------------------------------------------------

class ReportTest : public OnlineTest {
protected:
    static constexpr u32 CONTEXT = DATA + 0x10000, BUFFER = DATA + 0x20000, KEYS = DATA + 0x21000;
    void SetUp() override {
        OnlineTest::SetUp();
        service_key("KqXzVb");
        entry::report_default_context.set(CONTEXT);
        put_string(image_data_stand_in(entry::report_key50_name), "level");
        put_string(image_data_stand_in(entry::report_key51_name), "kind");
        put_wide(entry::net_name_text, "Host");
        entry::net_local_players.set(2);
        entry::online_report_word.set(6);
        entry::report_group_word.set(-1);
    }
    // The values added to the buffer so far, one text each.
    std::vector<std::string> values() {
        std::vector<std::string> v;
        const i32 n = get(BUFFER, report_buffer::length);
        for (i32 at = 0; at < n;) {
            const std::string t = text_at(BUFFER + (u32)at);
            v.push_back(t);
            at += (i32)t.size() + 1;
        }
        return v;
    }
    void clear_buffer() { guest_fill(BUFFER, 0, report_buffer::size); }
    std::vector<std::string> server_values(u32 key) {
        clear_buffer();
        call_at(guest_entry_address(entry::session_report_server_key_cb), {key, BUFFER, 0});
        return values();
    }
    std::vector<std::string> player_values(u32 key, u32 index) {
        clear_buffer();
        call_at(guest_entry_address(entry::session_report_player_key_cb), {key, index, BUFFER, 0});
        return values();
    }
    std::vector<std::string> team_values(u32 key, u32 index) {
        clear_buffer();
        call_at(guest_entry_address(entry::session_report_team_key_cb), {key, index, BUFFER, 0});
        return values();
    }
    std::vector<u32> key_list(u32 set_id) {
        guest_fill(KEYS, 0, report_keylist::size);
        call_at(guest_entry_address(entry::session_report_key_list_cb), {set_id, KEYS, 0});
        std::vector<u32> v;
        for (i32 i = 0; i < get(KEYS, report_keylist::count); ++i) v.push_back(rd8(KEYS + (u32)i));
        return v;
    }
};

TEST_F(ReportTest, StartRunsTheModuleOnTheSessionSocketOrReportsTheRefusal) {
    // Local network only: no master server is needed.
    EXPECT_EQ(gcall<entry::session_report_start>(ctx, 1u, 33u, 3658u), 1u);
    EXPECT_EQ(entry::report_active.get(), 1u);
    EXPECT_EQ(get(CONTEXT, report_context::socket), 33);
    EXPECT_EQ(get(CONTEXT, report_context::local_port), 3658);
    EXPECT_EQ(get(CONTEXT, report_context::is_public), 0);
    EXPECT_EQ(get(CONTEXT, report_context::server_cb), guest_entry_address(entry::session_report_server_key_cb));
    EXPECT_EQ(get(CONTEXT, report_context::error_cb), guest_entry_address(entry::session_report_error_cb));
    EXPECT_EQ(get(CONTEXT, report_context::message_cb), guest_entry_address(entry::session_report_message_cb));
    EXPECT_EQ(get(CONTEXT, report_context::address_cb), guest_entry_address(entry::session_report_public_address_cb));
    EXPECT_EQ(get(CONTEXT, report_context::cookie_cb), 0u) << "no NAT negotiation on the local network";
    EXPECT_EQ(text_at(rd32(entry::report_key_names + 4 * 50)), "level");
    EXPECT_EQ(rd32(entry::report_key_names + 4 * 60), u32{entry::report_extra_key_text}) << "the extra key is named";
    // The public address is not known yet; a port of 0 keeps it unknown.
    EXPECT_EQ(gcall<entry::net_address_valid>(ctx), 0u);
    call_at(guest_entry_address(entry::session_report_public_address_cb), {0x0A000001u, 0u, 0u});
    EXPECT_EQ(gcall<entry::net_address_valid>(ctx), 0u);
    call_at(guest_entry_address(entry::session_report_public_address_cb), {0x0A000001u, 5000u, 0u});
    EXPECT_EQ(gcall<entry::net_address_valid>(ctx), 1u);
    EXPECT_EQ(gcall<entry::net_address_get>(ctx), 0x0A000001u);
    EXPECT_EQ(gcall<entry::net_port_get>(ctx), 5000u);
    gcall<entry::online_close_report>(ctx);
    EXPECT_EQ(entry::report_active.get(), 0u);
    EXPECT_EQ(gcall<entry::net_address_valid>(ctx), 0u);
    EXPECT_EQ(get(CONTEXT, report_context::socket), -1);

    // On the internet the report goes to the master server, which is ours: its host is the loopback
    // address, which needs no look-up, at the master's port.
    g_log.clear();
    EXPECT_EQ(gcall<entry::session_report_start>(ctx, 0u, 34u, 3658u), 1u);
    EXPECT_EQ(get(CONTEXT, report_context::is_public), 1);
    EXPECT_EQ(get(CONTEXT + report_context::master_addr, net_sockaddr::addr), 0x0100007Fu) << "127.0.0.1";
    EXPECT_EQ(get(CONTEXT + report_context::master_addr, net_sockaddr::port), 0xFC6Cu) << "port 27900, in network order";
    for (const std::string& line : g_log) EXPECT_EQ(line.rfind("resolve", 0), std::string::npos) << line;
    EXPECT_EQ(get(CONTEXT, report_context::cookie_cb), guest_entry_address(entry::session_report_nat_cb));
}

TEST_F(ReportTest, KeyCallbacksAnswerEmptyTextsOutOfRangeAndTheExtraKey) {
    using V = std::vector<std::string>;
    // Keys past the server table give the empty text; the extra key its own value.
    for (const u32 key : {52u, 53u, 200u}) EXPECT_EQ(server_values(key), V{""}) << "server key " << key;
    EXPECT_EQ(server_values(60).size(), 1u) << "the extra key's value";

    // Players: an index at the count, and a player without an id, give the empty text.
    EXPECT_EQ(player_values(21, 2), V{""});
    EXPECT_EQ(player_values(21, 0), V{""}) << "no host session: id 999";
    // Teams: two; the second value is asked for and not added.
    EXPECT_EQ(team_values(28, 2), V{""});
    EXPECT_EQ(team_values(29, 1), V{});
    EXPECT_EQ(team_values(30, 0), V{""});
    EXPECT_EQ(call_at(guest_entry_address(entry::session_report_count_cb), {1, 0}), 2u);
    EXPECT_EQ(call_at(guest_entry_address(entry::session_report_count_cb), {2, 0}), 2u);
    EXPECT_EQ(call_at(guest_entry_address(entry::session_report_count_cb), {0, 0}), 0u);
}

// The image's callbacks pick each key's value through tables of cases whose place is not known:
// a key that goes through one stops the callback, naming the key and the case it needs.
TEST_F(ReportTest, KeysThroughTheImagesTablesStopNamingTheCase) {
    entry::net_host_handler.set(1);
    put_word(DATA + 0x30000, 1001);
    put_word(DATA + 0x30004, 1002);
    entry::net_player_array_word.set(DATA + 0x30000);
    const std::string PLACE = "the callback's place in the image is not known, so neither is where its table lies";
    const struct {
        const char* what;
        bool image;
        std::string why;
    } images[] = {{"no image", false, "no image was accepted"}, {"an image", true, PLACE}};
    const struct {
        bool player;
        u32 key, index;
        std::string stop;
    } keys[] = {
        {false, 0, 0, "session_report_server_key_cb: key 0 takes its value through case 0 of the callback's table of 52 case labels"},
        {false, 1, 0, "session_report_server_key_cb: key 1 takes its value through case 1 of the callback's table of 52 case labels"},
        {false, 51, 0, "session_report_server_key_cb: key 51 takes its value through case 51 of the callback's table of 52 case labels"},
        {true, 21, 0, "session_report_player_key_cb: key 21 takes its value through case 0 of the callback's table of 6 case labels"},
        {true, 26, 1, "session_report_player_key_cb: key 26 takes its value through case 5 of the callback's table of 6 case labels"},
    };
    for (const auto& im : images) {
        SCOPED_TRACE(im.what);
        if (im.image) load_image();
        // Keys past the tables, and a player without an id, go through no table.
        EXPECT_EQ(server_values(52), std::vector<std::string>{""});
        EXPECT_EQ(player_values(27, 0), std::vector<std::string>{""});
        EXPECT_EQ(player_values(21, 2), std::vector<std::string>{""});
        for (const auto& k : keys) {
            SCOPED_TRACE(k.key);
            EXPECT_EQ(fatal_message_of([&] { k.player ? player_values(k.key, k.index) : server_values(k.key); }),
                      k.stop + ", which is not read from the image's code: " + im.why);
        }
    }
}

TEST_F(ReportTest, KeyListsFollowTheGroupWordAndTheExtraKey) {
    const std::vector<u32> base = {1, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 16, 19};
    std::vector<u32> want = base;
    want.insert(want.end(), {50, 51, 60});
    EXPECT_EQ(key_list(0), want) << "group word -1: 16 keys";
    entry::report_group_word.set(3);
    want = base;
    want.insert(want.end(), {20, 50, 51, 60});
    EXPECT_EQ(key_list(0), want) << "with a group: 17";
    EXPECT_EQ(key_list(1), (std::vector<u32>{21, 22, 26, 24, 25}));
    EXPECT_EQ(key_list(2), (std::vector<u32>{28, 29}));
    EXPECT_TRUE(key_list(3).empty());
}

TEST_F(ReportTest, ErrorsMarkTheSessionOnlyForANonZeroCode) {
    entry::net_step_word.set(4);
    entry::net_connected.set(1);
    entry::report_error.set(1);
    call_at(guest_entry_address(entry::session_report_error_cb), {0, 0, 0});
    EXPECT_EQ(entry::report_error.get(), 0u);
    EXPECT_EQ(entry::net_step_word.get(), 4u);
    EXPECT_EQ(entry::net_connected.get(), 1u);
    call_at(guest_entry_address(entry::session_report_error_cb), {5, 0, 0});
    EXPECT_EQ(entry::report_error.get(), 1u);
    EXPECT_EQ(entry::net_step_word.get(), 18u);
    EXPECT_EQ(entry::net_connected.get(), 0u);
}

// ---- Session list ---------------------------------------------------------------------------------

class ListTest : public OnlineTest {
protected:
    static constexpr u32 TEXTS = DATA + 0x30000, FLOW_POOL = DATA + 0x40000, FLOW_ARENA = DATA + 0x50000;
    void SetUp() override {
        OnlineTest::SetUp();
        service_key("KqXzVb");
        library_hooks();
        entry::net_avail_status.set(1);  // the availability check passed
        // The game flow's pool, as its start-up makes it.
        gcall<entry::locked_pool_init>(ctx, FLOW_POOL, FLOW_ARENA, 0x10000u);
        entry::flow_pool.set(FLOW_POOL);
        put_string(entry::list_version_key, "gamever");
        put_bytes(entry::list_default_fields, "\x01\x05\x00", 3);
        const char* const keys[] = {"gamever", "hostname", "map", "type", "ping", "x", "numplayers", "maxplayers"};
        for (u32 i = 0; i < 8; ++i) {
            put_string(TEXTS + 32 * i, keys[i]);
            put_word(entry::list_key_names + 4 * i, TEXTS + 32 * i);
        }
        const char* const ops[] = {"=", ">", "<"};
        for (u32 i = 0; i < 3; ++i) {
            put_string(TEXTS + 0x400 + 16 * i, ops[i]);
            put_word(entry::list_operator_texts + 4 * i, TEXTS + 0x400 + 16 * i);
        }
        put_string(image_data_stand_in(entry::list_value_clause_format), "%s%s%d");
        put_string(image_data_stand_in(entry::list_compare_clause_format), "%s%s%s");
        put_string(image_data_stand_in(entry::list_clause_join), " and ");
        put_string(image_data_stand_in(entry::list_clause_lead), "(");
        put_string(image_data_stand_in(entry::list_name_key), "hostname");
        put_string(image_data_stand_in(entry::list_name_default), "?");
        put_string(image_data_stand_in(entry::list_value2_key), "numplayers");
        put_string(image_data_stand_in(entry::list_value3_key), "maxplayers");
        put_string(entry::list_default_address, "0.0.0.0");
        put_wide(image_data_stand_in(entry::list_text16_format), "%s");
        entry::list_pending_sort.set(10);  // as the image holds it
        put_wide(entry::browser_name_format, "%s");
        entry::unit_count.set(100000);
    }
    u32 handle() { return entry::list_handle.get(); }
    u32 client() { return handle() + server_browser::list; }
    // A server as the list service reports it: its public address, the version it runs, its name.
    u32 server(u32 addr, u32 version, const std::string& name = "s", bool basic = true) {
        const u32 r = gcall<entry::server_record_new>(ctx, addr, 0x0A0Fu);  // port 3850, network order
        if (version != 0) gcall<entry::server_record_set_int>(ctx, r, u32{entry::list_version_key}, version);
        put_string(TEXTS + 0x800, name);
        gcall<entry::server_record_set_value>(ctx, r, u32{image_data_stand_in(entry::list_name_key)}, TEXTS + 0x800);
        if (basic) set(r, server_record::flags_a, server_flags_a::basic);
        return r;
    }
    // The list service reports the server: the module keeps it, and the game's acceptance rule
    // takes it or not. (The module's callback, which would hand it on, stops on the image's case
    // table: ReasonsThroughTheImagesTableStopNamingTheCase.)
    u32 report(u32 addr, u32 version, const std::string& name = "s", bool basic = true) {
        const u32 r = server(addr, version, name, basic);
        GuestFrame frame(ctx, 4);
        wr32(frame.at(0), r);
        gcall<entry::net_array_append>(ctx, get(client(), server_list_client::servers), frame.at(0));
        gcall<entry::session_list_add_server>(ctx, r);
        return r;
    }
    void add(u32 server) { gcall<entry::session_list_add_server>(ctx, server); }
    void remove(u32 server) { gcall<entry::session_list_remove_server>(ctx, server); }
    void cb(u32 reason, u32 server) { call_at(guest_entry_address(entry::session_list_cb), {handle(), reason, server, 0}); }
    std::vector<u32> results() {
        std::vector<u32> v;
        for (u32 i = 0; i < entry::list_count.get(); ++i) v.push_back(rd32(entry::list_results + 4 * i));
        return v;
    }
    std::string filter() { return text_at(entry::list_filter_text); }
};

TEST_F(ListTest, StartMakesTheListOnceWithItsFieldsAndVersionFilter) {
    gcall<entry::session_list_start>(ctx, 0u, 10u, 20u);
    ASSERT_NE(handle(), 0u);
    EXPECT_EQ(entry::list_active.get(), 1u);
    EXPECT_EQ(entry::list_lan.get(), 0u);
    EXPECT_EQ(entry::list_search_open.get(), 1u);
    EXPECT_EQ(entry::list_capacity.get(), 16u) << "the results hold 16";
    EXPECT_EQ(filter(), "gamever=10901");
    EXPECT_EQ(entry::list_filter.get(), u32{entry::list_filter_text});
    ASSERT_EQ(entry::list_field_count.get(), 3u);
    EXPECT_EQ(rd8(entry::list_fields.get()), 1u);
    EXPECT_EQ(rd8(entry::list_fields.get() + 1), 5u);
    EXPECT_EQ(rd8(entry::list_fields.get() + 2), 60u) << "then the extra report key";
    EXPECT_EQ(entry::list_fields_owned.get(), 1u);
    const u32 first = handle();
    gcall<entry::session_list_start>(ctx, 0u, 10u, 4u);
    EXPECT_EQ(handle(), first);
    EXPECT_EQ(entry::list_capacity.get(), 16u);
    // Fields set by the caller replace the owned array; 0 of them stores none.
    gcall<entry::session_list_set_fields>(ctx, DATA, 0u);
    EXPECT_EQ(entry::list_fields.get(), 0u);
    EXPECT_EQ(entry::list_fields_owned.get(), 0u);

    gcall<entry::online_close_list>(ctx);
    EXPECT_EQ(entry::list_active.get() + entry::list_search_open.get() + handle(), 0u);
    // Without the service key the module refuses: the list stays off, the fields are still made.
    service_key("");
    gcall<entry::session_list_start>(ctx, 0u, 10u, 16u);
    EXPECT_EQ(entry::list_active.get(), 0u);
    EXPECT_EQ(entry::list_field_count.get(), 3u);
    gcall<entry::session_list_refresh>(ctx);
    EXPECT_EQ(entry::list_updating.get(), 0u);
    // A start after the refused one gives the refused start's array back before it takes one.
    const u32 refused_fields = entry::list_fields.get();
    service_key("KqXzVb");
    gcall<entry::session_list_start>(ctx, 0u, 10u, 16u);
    EXPECT_EQ(entry::list_fields.get(), refused_fields) << "the same block, given back and taken again";
    gcall<entry::online_close_list>(ctx);
    // Without the game flow's pool there is no array to own: updates take the fallback fields.
    entry::flow_pool.set(0);
    gcall<entry::session_list_start>(ctx, 0u, 10u, 16u);
    EXPECT_EQ(entry::list_active.get(), 1u);
    EXPECT_EQ(entry::list_fields.get() + entry::list_field_count.get() + entry::list_fields_owned.get(), 0u);
}

TEST_F(ListTest, OnlySessionsOfThisVersionAreListedOnceEach) {
    gcall<entry::session_list_start>(ctx, 0u, 10u, 16u);
    const u32 a = report(0x01010101u, PRODUCT);
    report(0x02020202u, 10900);
    report(0x03030303u, 0);  // no version
    report(0x04040404u, PRODUCT, "x", false);  // basic fields not in yet
    EXPECT_EQ(results(), std::vector<u32>{a});
    add(a);  // the module reports it again
    EXPECT_EQ(results(), std::vector<u32>{a});
    const u32 b = report(0x05050505u, PRODUCT), c = report(0x06060606u, PRODUCT);
    EXPECT_EQ(results(), (std::vector<u32>{a, b, c}));
    EXPECT_EQ(entry::list_added.get(), 3u);
    remove(a);  // removed: the last takes its place
    EXPECT_EQ(results(), (std::vector<u32>{c, b}));
    remove(c);
    remove(b);
    EXPECT_TRUE(results().empty());
    // A metric limit refuses the far ones.
    entry::list_max_metric.set(50);
    const u32 far = server(0x07070707u, PRODUCT), near = server(0x08080808u, PRODUCT);
    set(far, server_record::time, 80);
    set(near, server_record::time, 50);
    add(far);
    add(near);
    EXPECT_EQ(results(), std::vector<u32>{near});
    // Full: no more than the capacity.
    entry::list_max_metric.set(0);
    for (u32 i = 0; i < 20; ++i) add(server(0x10000000u + i, PRODUCT));
    EXPECT_EQ(entry::list_count.get(), 16u);
    // Reasons past the image's table, and any reason while the list is off, change nothing.
    cb(7, a);
    cb(9, a);
    entry::list_active.set(0);
    cb(4, 0);
    EXPECT_EQ(entry::list_count.get(), 16u);
}

// The image's callback picks each reason's behaviour through its table of cases, read from the
// callback's code; its place in the image is not known (no entry, no rule), so no reason below
// the table's end is settled and the callback stops, naming the case, whatever the image holds.
TEST_F(ListTest, ReasonsThroughTheImagesTableStopNamingTheCase) {
    const struct {
        const char* what;
        bool image, table;
        std::string why;
    } cases[] = {
        {"no image", false, false, "no image was accepted"},
        {"an image without the table", true, false, "the image holds no table at 0x08C01428"},
        {"an image with the table", true, true, "the routine's entry is not known on this image"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        if (k.image) load_image(k.table ? std::vector<u32>{0x08A00000u, 0x08A00004u, 0x08A00008u, 0x08A0000Cu, 0x08A00010u, 0x08A00014u, 0x08A00000u} : std::vector<u32>{});
        gcall<entry::online_close_list>(ctx);
        log_capture_clear();
        cb(1, server(0x01010101u, PRODUCT));  // no list yet
        gcall<entry::session_list_start>(ctx, 0u, 10u, 16u);
        cb(7, 0);  // past the table
        cb(9, 0);
        EXPECT_FALSE(log_contains("session_list_cb"));
        for (const u32 reason : {0u, 1u, 4u, 6u}) {
            SCOPED_TRACE(reason);
            const u32 word = rd32(entry::session_list_cases + 4 * reason);
            char stop[160];
            std::snprintf(stop, sizeof stop,
                          "session_list_cases: case %u of session_list_cb has no routine of ours (the word holds %08X, a label "
                          "inside the image's own handler)",
                          reason, word);
            EXPECT_EQ(fatal_message_of([&] { cb(reason, server(0x01010101u, PRODUCT)); }), stop);
            EXPECT_TRUE(log_contains("session_list_cb: the behaviour of reason " + std::to_string(reason) +
                                     " is not read from the image's code: word " + std::to_string(reason) +
                                     " of the table at 0x08C01428: " + k.why));
        }
        EXPECT_TRUE(results().empty());
    }
}

TEST_F(ListTest, ASortDuringAnUpdateWaitsForItsEnd) {
    gcall<entry::session_list_start>(ctx, 0u, 10u, 16u);
    const u32 b = report(0x01010101u, PRODUCT, "bravo"), a = report(0x02020202u, PRODUCT, "alpha"),
              c = report(0x03030303u, PRODUCT, "charlie");
    EXPECT_EQ(results(), (std::vector<u32>{b, a, c})) << "pending index 10: no sort";
    entry::list_updating.set(1);
    gcall<entry::session_list_sort>(ctx, 1u, 7u);
    EXPECT_EQ(entry::list_pending_sort.get(), 1u);
    EXPECT_EQ(entry::list_sort_order.get(), 7u);
    EXPECT_EQ(results(), (std::vector<u32>{b, a, c})) << "deferred";
    // The module's word that the update ended goes through the image's case table and stops.
    EXPECT_NE(fatal_message_of([&] { cb(4, 0); }).find("case 4 of session_list_cb"), std::string::npos);
    EXPECT_EQ(results(), (std::vector<u32>{b, a, c}));
    entry::list_updating.set(0);
    gcall<entry::session_list_sort>(ctx, 1u, 7u);
    EXPECT_EQ(results(), (std::vector<u32>{a, b, c})) << "sorted by name once no update runs";
    EXPECT_EQ(gcall<entry::session_list_sort_is_text>(ctx, 1u), 1u);
    EXPECT_EQ(gcall<entry::session_list_sort_is_text>(ctx, 4u), 0u);
}

TEST_F(ListTest, RefreshesAreSpacedByFiveSeconds) {
    gcall<entry::session_list_start>(ctx, 1u, 10u, 16u);  // a LAN list
    ASSERT_EQ(entry::list_active.get(), 1u);
    EXPECT_EQ(entry::list_lan.get(), 1u);
    gcall<entry::session_list_refresh>(ctx);
    EXPECT_EQ(entry::list_updating.get(), 1u);
    EXPECT_EQ(entry::list_refresh_time.get(), 100000u);
    entry::unit_count.set(101000);
    gcall<entry::session_list_refresh>(ctx);
    EXPECT_EQ(entry::list_refresh_pending.get(), 0u) << "a refresh while updating does nothing";
    entry::list_updating.set(0);  // the update ended
    gcall<entry::session_list_refresh>(ctx);
    EXPECT_EQ(entry::list_updating.get(), 1u) << "marked updating at once";
    EXPECT_EQ(entry::list_refresh_pending.get(), 1u);
    EXPECT_EQ(entry::list_refresh_time.get(), 100000u) << "not started yet";
    entry::unit_count.set(104999);
    gcall<entry::session_list_think>(ctx);
    EXPECT_EQ(entry::list_refresh_time.get(), 100000u);
    entry::unit_count.set(105000);
    gcall<entry::session_list_think>(ctx);
    EXPECT_EQ(entry::list_refresh_time.get(), 105000u) << "started once the spacing passed";
    EXPECT_EQ(entry::list_refresh_pending.get(), 0u);
    // An internet update that cannot reach the list service ends at once: its host (ours,
    // 127.0.0.1) refuses the connection, and a failed connection signs the player out.
    hle_register_name("sceNetInetConnect", [](CpuContext& c) { c.v0() = 0xFFFFFFFFu; });
    gcall<entry::online_close_list>(ctx);
    gcall<entry::session_list_start>(ctx, 0u, 10u, 16u);
    entry::net_handle_word.set(5);
    entry::unit_count.set(200000);
    gcall<entry::session_list_refresh>(ctx);
    EXPECT_EQ(entry::list_refresh_time.get(), 200000u);
    EXPECT_EQ(entry::list_updating.get(), 0u);
    EXPECT_EQ(entry::net_handle_word.get(), 0xFFFFFFFFu) << "signed out";
}

TEST_F(ListTest, EntriesUseThePrivateAddressOnTheOwnNetwork) {
    gcall<entry::session_list_start>(ctx, 0u, 10u, 16u);
    set(client(), server_list_client::public_address, 0x0900A8C0u);
    const u32 home = report(0x0900A8C0u, PRODUCT, "home"), away = report(0x04030201u, PRODUCT, "away");
    gcall<entry::server_record_set_private_address>(ctx, home, 0x0200000Au, 0x3412u);
    set(home, server_record::flags_b, server_flags_b::has_private);
    set(away, server_record::flags_b, server_flags_b::has_private);
    ASSERT_EQ(results(), (std::vector<u32>{home, away}));
    EXPECT_EQ(gcall<entry::session_list_entry_ip>(ctx, 0u), 0x0200000Au);
    EXPECT_EQ(gcall<entry::session_list_entry_port>(ctx, 0u), 0x1234u);
    EXPECT_EQ(text_at(gcall<entry::session_list_entry_address_text>(ctx, 0u)), "10.0.0.2");
    EXPECT_EQ(gcall<entry::session_list_entry_public_ip>(ctx, 0u), 0x0900A8C0u);
    EXPECT_EQ(gcall<entry::session_list_entry_public_port>(ctx, 0u), 3850u);
    EXPECT_EQ(gcall<entry::session_list_entry_ip>(ctx, 1u), 0x04030201u);
    EXPECT_EQ(gcall<entry::session_list_entry_port>(ctx, 1u), 3850u);
    EXPECT_EQ(text_at(gcall<entry::session_list_entry_text>(ctx, 1u)), "away");
    // NAT: a private address on another network needs it; without one, only when not direct.
    EXPECT_EQ(gcall<entry::session_list_entry_needs_nat>(ctx, 0u), 0u);
    EXPECT_EQ(gcall<entry::session_list_entry_needs_nat>(ctx, 1u), 1u);
    set(away, server_record::flags_b, u8{0});
    EXPECT_EQ(gcall<entry::session_list_entry_needs_nat>(ctx, 1u), 1u);
    set(away, server_record::flags_b, u8{1});
    EXPECT_EQ(gcall<entry::session_list_entry_needs_nat>(ctx, 1u), 0u);
    // The metric only when the module marks it.
    set(away, server_record::time, 42);
    EXPECT_EQ(gcall<entry::session_list_entry_metric>(ctx, 1u), 0xFFFFFFFFu);
    set(away, server_record::flags_a, (u8)(server_flags_a::basic | server_flags_a::pinged));
    EXPECT_EQ(gcall<entry::session_list_entry_metric>(ctx, 1u), 42u);
    // Outside the listed range.
    for (const u32 i : {2u, 16u, 0xFFFFFFFFu}) {
        EXPECT_EQ(gcall<entry::session_list_entry>(ctx, i), 0u) << i;
        EXPECT_EQ(gcall<entry::session_list_entry_ip>(ctx, i), 0u) << i;
        EXPECT_EQ(gcall<entry::session_list_entry_port>(ctx, i), 0u) << i;
        EXPECT_EQ(gcall<entry::session_list_entry_address_text>(ctx, i), u32{entry::list_default_address}) << i;
        EXPECT_EQ(gcall<entry::session_list_entry_needs_nat>(ctx, i), 0u) << i;
    }
    // A direct list: no own network, public addresses everywhere, no cookie.
    entry::list_direct.set(1);
    EXPECT_EQ(gcall<entry::session_list_entry_ip>(ctx, 0u), 0x0900A8C0u);
    EXPECT_EQ(gcall<entry::session_list_entry_port>(ctx, 0u), 3850u);
    EXPECT_EQ(gcall<entry::session_list_entry_send_cookie>(ctx, 0u, 77u), 0u);
}

TEST_F(ListTest, FilterClausesFitOrLeaveTheFilterAsItWas) {
    gcall<entry::session_list_start>(ctx, 0u, 10u, 16u);
    wr8(entry::list_filter_text, 0);
    put_string(DATA, std::string(255, 'k'));
    EXPECT_EQ(gcall<entry::session_list_filter_append>(ctx, DATA), 1u) << "255 characters on an empty filter";
    EXPECT_EQ(filter().size(), 255u);
    put_string(DATA, "a");
    EXPECT_EQ(gcall<entry::session_list_filter_append>(ctx, DATA), 0u);
    // On a non-empty filter the clause leaves room for the join and the terminator.
    wr8(entry::list_filter_text, 0);
    put_string(DATA, std::string(10, 'f'));
    gcall<entry::session_list_filter_append>(ctx, DATA);
    put_string(DATA, std::string(241, 'g'));
    EXPECT_EQ(gcall<entry::session_list_filter_append>(ctx, DATA), 0u) << "10 + 5 + 241 = 256";
    EXPECT_EQ(filter(), std::string(10, 'f'));
    put_string(DATA, std::string(240, 'g'));
    EXPECT_EQ(gcall<entry::session_list_filter_append>(ctx, DATA), 1u);
    EXPECT_EQ(filter(), std::string(10, 'f') + " and " + std::string(240, 'g'));
    // Reset, preset, value clauses.
    entry::list_max_metric.set(9);
    gcall<entry::session_list_filter_reset>(ctx);
    EXPECT_EQ(entry::list_max_metric.get(), 0u);
    gcall<entry::session_list_filter_add_preset>(ctx);
    gcall<entry::session_list_filter_add_value>(ctx, 4u, 2u, 150u);
    EXPECT_EQ(filter(), "gamever=10901 and numplayers<maxplayers and ping<150");
}

// ---- Session browser ------------------------------------------------------------------------------

namespace br = browser_row;
class BrowserTest : public ListTest {
protected:
    void SetUp() override {
        ListTest::SetUp();
        entry::browser_row_max.set(16);
    }
    u32 row(u32 i) { return gcall<entry::session_browser_entry>(ctx, i); }
    // The list service reports `n` sessions of this game (as `report` takes them); session i has
    // i players of 8.
    std::vector<u32> sessions(u32 n) {
        std::vector<u32> v;
        for (u32 i = 0; i < n; ++i) {
            const u32 r = report(0x0A000000u + (i << 24), PRODUCT, "s" + std::to_string(i));
            gcall<entry::server_record_set_int>(ctx, r, u32{image_data_stand_in(entry::list_value2_key)}, i);
            gcall<entry::server_record_set_int>(ctx, r, u32{image_data_stand_in(entry::list_value3_key)}, 8u);
            v.push_back(r);
        }
        return v;
    }
};

TEST_F(BrowserTest, InternetPollsFillAtMostSixteenRows) {
    gcall<entry::session_browser_file_init>(ctx, 1u, 0xFFFFu);
    EXPECT_EQ(get(row(15), br::round_trip), 999u);
    entry::browser_row_max.set(20);
    gcall<entry::session_browser_start>(ctx, 0u);
    EXPECT_EQ(entry::browser_searching.get(), 1u);
    ASSERT_EQ(entry::list_active.get(), 1u);
    gcall<entry::session_browser_poll>(ctx);
    EXPECT_EQ(entry::list_refresh_time.get(), 100000u) << "the first poll refreshes";
    EXPECT_EQ(entry::browser_next_refresh.get(), 130000u);
    EXPECT_EQ(entry::browser_listed_count.get(), 0u);
    const std::vector<u32> s = sessions(18);
    ASSERT_EQ(entry::list_count.get(), 16u);
    gcall<entry::session_browser_poll>(ctx);
    EXPECT_EQ(entry::browser_listed_count.get(), 16u);
    const u32 r = row(3);
    EXPECT_EQ(get(r, br::address_lo), 0x0D000000u);
    EXPECT_EQ(get(r, br::address_hi), 0u);
    EXPECT_EQ(get(r, br::port), 3850u);
    EXPECT_EQ(get(r, br::players), 3u);
    EXPECT_EQ(get(r, br::max_players), 8u);
    EXPECT_EQ(wide_at(r + br::name), "s3");
    EXPECT_EQ(get(r, br::round_trip), 0xFFFFFFFFu) << "no metric yet";
    EXPECT_EQ(get(r, br::session), 0u);
    EXPECT_EQ(get(r, br::in_use), 1u);
    EXPECT_EQ(get(r, br::public_lo), 0x0D000000u);
    EXPECT_EQ(get(r, br::public_port), 3850u);
    ASSERT_EQ(get(r, br::extra_length), 4u);
    EXPECT_EQ(rd32(get(r, br::extra)), 3u) << "the row's index in the online list";
    EXPECT_EQ(get(r, br::desc_length), 108u);
    const u32 extra = get(r, br::extra), desc = get(r, br::desc);

    // The image's maximum counts, and so do the 16 rows whatever the list's word says.
    entry::browser_row_max.set(3);
    gcall<entry::session_browser_poll>(ctx);
    EXPECT_EQ(entry::browser_listed_count.get(), 3u);
    entry::browser_row_max.set(20);
    entry::list_count.set(20);
    gcall<entry::session_browser_poll>(ctx);
    EXPECT_EQ(entry::browser_listed_count.get(), 16u);
    EXPECT_EQ(get(r, br::extra), extra) << "buffers of the same length are kept";
    EXPECT_EQ(get(r, br::desc), desc);
    entry::list_count.set(16);

    // A refresh asked for now starts with the next poll (the list keeps its own spacing).
    entry::unit_count.set(110000);
    gcall<entry::session_browser_poll>(ctx);
    EXPECT_EQ(entry::list_refresh_time.get(), 100000u);
    gcall<entry::session_browser_refresh_now>(ctx);
    gcall<entry::session_browser_poll>(ctx);
    EXPECT_EQ(entry::list_refresh_time.get(), 110000u);

    gcall<entry::session_browser_stop>(ctx);
    EXPECT_EQ(entry::browser_searching.get(), 0u);
    EXPECT_EQ(entry::browser_listed_count.get(), 0u);
    EXPECT_EQ(entry::list_active.get(), 0u);
    for (u32 i = 0; i < br::count; ++i)
        EXPECT_EQ(get(row(i), br::extra) + get(row(i), br::extra_length) + get(row(i), br::desc) + get(row(i), br::desc_length), 0u) << i;
    EXPECT_EQ(wide_at(r + br::name), "s3") << "the rest of a row stays";
    EXPECT_EQ(get(r, br::players), 3u);
}

TEST_F(BrowserTest, JoinDrawsACookieOnlyWhenTheWayMustBeOpened) {
    gcall<entry::session_browser_start>(ctx, 0u);
    gcall<entry::session_browser_poll>(ctx);  // the first refresh
    const std::vector<u32> s = sessions(2);
    set(s[1], server_record::flags_b, server_flags_b::has_private);  // on another network
    set(s[0], server_record::flags_b, u8{1});                        // reachable directly
    gcall<entry::session_browser_poll>(ctx);
    ASSERT_EQ(entry::browser_listed_count.get(), 2u);
    // The game's second generator takes its one step, as before, but the cookie is not its draw:
    // two joins from the same generator state get different cookies.
    put_words(DATA, {0x12345678u, 0x9ABCDEF0u});
    const u32 drawn = game_rng_step(DATA);
    u32 cookies[2];
    for (u32& cookie : cookies) {
        put_words(entry::rng_second, {0x12345678u, 0x9ABCDEF0u});
        gcall<entry::session_browser_join>(ctx, row(1));
        cookie = entry::net_nat_cookie.get();
        EXPECT_EQ(rd32(entry::rng_second), rd32(DATA));
        EXPECT_EQ(rd32(entry::rng_second + 4), rd32(DATA + 4));
        EXPECT_NE(cookie, drawn);
        EXPECT_EQ(entry::net_join_via_nat.get(), 1u);
    }
    EXPECT_NE(cookies[0], cookies[1]);
    gcall<entry::session_browser_join>(ctx, row(0));
    EXPECT_EQ(entry::net_nat_cookie.get(), 0u);
    EXPECT_EQ(entry::net_join_via_nat.get(), 0u);

    // A row whose index is past the listed rows, or an ad hoc row without one, joins directly.
    entry::net_join_via_nat.set(1);
    wr32(get(row(1), br::extra), 2u);
    gcall<entry::session_browser_join>(ctx, row(1));
    EXPECT_EQ(entry::net_join_via_nat.get(), 0u);
    put_words(DATA + 0x100, {0x0100007Fu, 0});
    gcall<entry::session_browser_set_entry>(ctx, 5u, DATA + 0x100, 3658u, 1u, 4u, TEXTS + 0x800, 20u, 77u, 0u, 0u, 0u, 0u);
    EXPECT_EQ(get(row(5), br::extra_length), 0u);
    entry::net_join_via_nat.set(1);
    gcall<entry::session_browser_join>(ctx, row(5));
    EXPECT_EQ(entry::net_join_via_nat.get(), 0u);
    EXPECT_EQ(entry::net_nat_cookie.get(), 0u);
}

TEST_F(BrowserTest, LanRowsAreFilledAndClearedByIndex) {
    gcall<entry::session_browser_file_init>(ctx, 1u, 0xFFFFu);
    put_words(DATA + 0x100, {0x00000002u, 0x0A00u});
    put_wide(DATA + 0x200, "Lan host");
    put_string(DATA + 0x300, "desc");
    gcall<entry::session_browser_set_entry>(ctx, 2u, DATA + 0x100, 3658u, 2u, 6u, DATA + 0x200, 15u, 99u, 0u, 0u, DATA + 0x300, 4u);
    const u32 r = row(2);
    EXPECT_EQ(get(r, br::address_lo), 2u);
    EXPECT_EQ(get(r, br::address_hi), 0x0A00u);
    EXPECT_EQ(get(r, br::public_hi), 0x0A00u) << "the public address is the same on a LAN";
    EXPECT_EQ(get(r, br::public_port), 3658u);
    EXPECT_EQ(wide_at(r + br::name), "Lan host");
    EXPECT_EQ(get(r, br::round_trip), 15u);
    EXPECT_EQ(get(r, br::session), 99u);
    EXPECT_EQ(text_at(get(r, br::desc), 4), "desc");
    EXPECT_EQ(get(r, br::in_use), 1u);
    // A longer description takes a new buffer.
    put_string(DATA + 0x300, "longer");
    gcall<entry::session_entry_set_info>(ctx, r, DATA + 0x300, 6u);
    EXPECT_EQ(text_at(get(r, br::desc), 6), "longer");
    EXPECT_EQ(get(r, br::desc_length), 6u);
    gcall<entry::session_browser_clear_entry>(ctx, 2u);
    EXPECT_EQ(get(r, br::in_use), 0u);
    // Indexes past the rows touch nothing.
    const u32 after = entry::browser_rows + br::size * br::count;
    put_words(after, {0xAAAAAAAAu});
    gcall<entry::session_browser_set_entry>(ctx, 16u, DATA + 0x100, 1u, 1u, 1u, DATA + 0x200, 1u, 1u, 0u, 0u, 0u, 0u);
    gcall<entry::session_browser_clear_entry>(ctx, 16u);
    EXPECT_EQ(rd32(after), 0xAAAAAAAAu);
    gcall<entry::session_browser_file_init>(ctx, 0u, 0xFFFFu);
    EXPECT_EQ(get(r, br::desc), 0u) << "the exit frees the buffers";
}
}  // namespace
}  // namespace net_online_unit_test

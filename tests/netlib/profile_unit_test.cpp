// The profile client on guest memory with the socket calls scripted: text buffers and link
// frames, the key/value helpers and dates, the event queue and the processing pass, the cache
// and pending operations, and the input pass over scripted service messages.
#include <deque>
#include <string>
#include <vector>
#include "game/libc/entries.h"
#include "game/netlib/netlib.h"
#include "game/netlib/profile.h"
#include "runtime/core/hle.h"
#include "runtime/core/modules.h"
#include "tests/netlib/http_support.h"
#include "tests/netlib/profile_support.h"
#include "tests/support/stub_table.h"
#include "tests/support/image_table.h"

namespace profile_unit_test {
using namespace http_support;
namespace pc = profile_client;
namespace tb = text_buffer;

constexpr u32 HANDLE = 0x09000000u, BUF = HANDLE + 0x100, LINK = HANDLE + 0x200, OUT = HANDLE + 0x300, TEXT = HANDLE + 0x1000;
constexpr u32 CALLBACK = 0x09F80000u, SOCK = 9;

// The scripted socket layer.
std::deque<std::string> g_in;  // what each receive call may take from (one chunk per call)
// Chunks the service sends later: each joins g_in once the clock (g_ms) reaches its time.
std::deque<std::pair<u32, std::string>> g_later;
bool g_closed = false, g_endless = false;
i32 g_send_errno = 0;          // non-zero: sends fail with it
std::deque<i32> g_send_takes;  // bytes each send takes (-1: would block); empty: everything
std::string g_out;
i32 g_errno = 0;
u32 g_ms = 0, g_send_calls = 0, g_closes = 0;
i32 g_select = 0;                   // what select returns
u32 g_socket = 9;                   // what the socket call returns
bool g_writable = false, g_except = false;
std::vector<std::string> g_delivered;  // "kind:word0" per callback

u32 inst() { return rd32(HANDLE); }

std::string guest_text(u32 at) {
    char b[600];
    guest_read_cstr(at, b, sizeof b);
    return b;
}

void recv_double(CpuContext& c) {
    const u32 room = c.a2();
    if (g_endless) {
        const u32 n = std::min(room, 65536u);
        guest_fill(c.a1(), 'a', n);
        return void(c.v0() = n);
    }
    while (!g_later.empty() && g_later.front().first <= g_ms) {
        g_in.push_back(g_later.front().second);
        g_later.pop_front();
    }
    if (g_in.empty()) {
        if (g_closed) return void(c.v0() = 0);
        g_errno = 11;
        return void(c.v0() = 0xFFFFFFFFu);
    }
    std::string& chunk = g_in.front();
    const u32 n = std::min(room, (u32)chunk.size());
    guest_write_bytes(c.a1(), chunk.data(), n);
    chunk.erase(0, n);
    if (chunk.empty()) g_in.pop_front();
    c.v0() = n;
}

void send_double(CpuContext& c) {
    ++g_send_calls;
    if (g_send_errno != 0) {
        g_errno = g_send_errno;
        return void(c.v0() = 0xFFFFFFFFu);
    }
    i32 take = (i32)c.a2();
    if (!g_send_takes.empty()) {
        take = std::min(take, g_send_takes.front());
        g_send_takes.pop_front();
    }
    if (take < 0) {
        g_errno = 11;
        return void(c.v0() = 0xFFFFFFFFu);
    }
    for (i32 i = 0; i < take; ++i) g_out.push_back((char)rd8(c.a1() + (u32)i));
    c.v0() = (u32)take;
}

// The heap double's realloc, growing the newest block in place (a growing receive buffer would
// otherwise take a fresh block per step and run the double's storage out).
void realloc_in_place(CpuContext& c, u32 e) {
    const u32 old = c.a0(), size = c.a1();
    const auto it = g_heap.live.find(old);
    if (it != g_heap.live.end() && old + ((it->second + 15u) & ~15u) == g_heap.next && old + size + 16u < HEAP_END) {
        it->second = size;
        g_heap.next = old + ((size + 15u) & ~15u);
        return void(c.v0() = old);
    }
    heap_realloc_double(c, e);
}

// The game's callback: records the event's kind (from the payload's shape) and first word.
void callback_double(CpuContext& c, u32) { g_delivered.push_back(std::to_string(rd32(c.a1()))); }

class ProfileUnitTest : public GuestFixture {
public:
    // The library's memory hooks are its user's code: the test's hooks (the shared bump storage,
    // every live block known, a chosen call that fails) take the place of the defaults through
    // the library's own setter; the aligned one stays the default.
    static constexpr u32 HOOK_ALLOC = 0x09F80800u, HOOK_FREE = HOOK_ALLOC + 4, HOOK_REALLOC = HOOK_ALLOC + 8;
    void stand_in_heap(GuestFn a, GuestFn f, GuestFn r) {
        register_double(HOOK_ALLOC, a);
        register_double(HOOK_FREE, f);
        register_double(HOOK_REALLOC, r);
        gcall<entry::net_set_mem_hooks>(ctx, HOOK_ALLOC, HOOK_FREE, HOOK_REALLOC,
                                        guest_entry_address(entry::net_default_alloc_aligned));
    }

protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g_in.clear();
        g_later.clear();
        g_closed = g_endless = false;
        g_send_errno = g_errno = 0;
        g_send_takes.clear();
        g_out.clear();
        g_ms = 5000;
        g_send_calls = g_closes = 0;
        g_delivered.clear();
        g_select = 0;
        g_writable = g_except = false;
        std::vector<StubEntry> rows;
        for (const char* n : {"sceNetInetRecv", "sceNetInetSend", "sceNetInetGetErrno", "sceNetInetShutdown", "sceNetInetClose",
                              "sceKernelLibcTime", "sceRtcGetCurrentTick", "sceKernelDelayThread", "sceNetInetSelect",
                              "sceNetInetSocket", "sceNetInetSetsockopt", "sceNetInetConnect", "sceKernelRotateThreadReadyQueue"})
            add_stub(rows, "ProfileUnitTest", n);
        install_stubs(rows);
        net_register();
        hle_register_name("sceNetInetRecv", recv_double);
        hle_register_name("sceNetInetSend", send_double);
        hle_register_name("sceNetInetGetErrno", [](CpuContext& c) { c.v0() = (u32)g_errno; });
        hle_register_name("sceNetInetShutdown", [](CpuContext& c) { c.v0() = 0; });
        hle_register_name("sceNetInetClose", [](CpuContext& c) {
            ++g_closes;
            c.v0() = 0;
        });
        hle_register_name("sceKernelLibcTime", [](CpuContext& c) { c.v0() = 1234; });
        hle_register_name("sceRtcGetCurrentTick", [](CpuContext& c) {
            const u64 us = (u64)g_ms * 1000u;
            wr32(c.a0(), (u32)us);
            wr32(c.a0() + 4, (u32)(us >> 32));
            c.v0() = 0;
        });
        hle_register_name("sceKernelDelayThread", [](CpuContext& c) {
            g_ms += c.a0() / 1000u;
            c.v0() = 0;
        });
        hle_register_name("sceNetInetSelect", [](CpuContext& c) {
            // Socket 9's bit in the writable (a2) and exceptional (a3) sets.
            if (c.a2() != 0) wr32(c.a2(), g_writable ? 1u << SOCK : 0u);
            if (c.a3() != 0) wr32(c.a3(), g_except ? 1u << SOCK : 0u);
            c.v0() = (u32)g_select;
        });
        // Every socket is socket 9 and every connect is under way.
        g_socket = SOCK;
        hle_register_name("sceNetInetSocket", [](CpuContext& c) { c.v0() = g_socket; });
        hle_register_name("sceNetInetSetsockopt", [](CpuContext& c) { c.v0() = 0; });
        hle_register_name("sceNetInetConnect", [](CpuContext& c) {
            g_errno = 119;
            c.v0() = 0xFFFFFFFFu;
        });
        hle_register_name("sceKernelRotateThreadReadyQueue", [](CpuContext& c) { c.v0() = 0; });
        hle_resolve_stubs();
        install(*this);
        register_double(CALLBACK, callback_double);
        profile_support::install_texts();
        // An instance as creation leaves it (cache made, reset), then connected on socket 9.
        const u32 i = heap_take(pc::size);
        guest_fill(i, 0, pc::size);
        wr32(HANDLE, i);
        set(i, pc::cache_option, 1);
        EXPECT_EQ(call(cache_init, 0, {HANDLE}), 1u);
        call(pc_reset, 0, {HANDLE});
        guest_fill(BUF, 0, 0x200);
    }

    void connect(i32 state) {
        set(inst(), pc::socket, (i32)SOCK);
        set(inst(), pc::state, state);
    }
    void set_slot(u32 slot) { wr32(inst() + pc::callback_pair(slot), CALLBACK); }
    void put_buffer(u32 buf, const std::string& bytes) {
        guest_fill(buf, 0, tb::size);
        guest_write_bytes(TEXT, bytes.data(), (u32)bytes.size());
        EXPECT_EQ(call(pc_buf_append, 0, {HANDLE, buf, TEXT, (u32)bytes.size()}), 0u);
    }
    std::string buffer_bytes(u32 buf) {
        std::string s;
        for (i32 k = 0; k < get(buf, tb::length); ++k) s.push_back((char)rd8(get(buf, tb::data) + (u32)k));
        return s;
    }
    u32 events_queued() {
        u32 n = 0;
        for (u32 e = get(inst(), pc::event_head); e != 0; e = get(e, client_event::next)) ++n;
        return n;
    }
};

// A message to a player: its answer is the send's, whatever the free hook that gives back the
// message's copy leaves in v0 (a hook is the library user's code, free to change v0).
TEST_F(ProfileUnitTest, MessageAnswerOutlastsTheFreeHook) {
    constexpr u32 FREE_HOOK = 0x08900700u;
    static std::vector<u32> freed;
    freed.clear();
    register_double(FREE_HOOK, [](CpuContext& c, u32) {
        if (c.a0() != 0) freed.push_back(c.a0());
        http_support::heap_free(c.a0());
        c.v0() = 0xDEADu;
    });
    wr32(entry::net_mem_hooks + 4, FREE_HOOK);
    connect(pc::STATE_LOGGED_IN);
    put_string(TEXT, "hi\\there");
    EXPECT_EQ(call(pc_send_message, 0, {HANDLE, 50, TEXT}), 0u);
    ASSERT_EQ(freed.size(), 1u) << "the message's copy went back";
    EXPECT_EQ(get_string(freed[0]), "hi/there");
}

// ---- Text buffers ------------------------------------------------------------------------------------
TEST_F(ProfileUnitTest, BuffersGrowReceiveSendAndFlush) {
    const struct {
        u32 first, second;  // bytes appended one after the other (0: none)
        i32 capacity, length;
    } appends[] = {{10, 0, 16384, 10}, {20000, 0, 20000, 20000}, {16384, 1, 32768, 16385}, {16384, 20000, 36384, 36384}};
    for (const auto& a : appends) {
        guest_fill(BUF, 0, tb::size);
        guest_fill(TEXT, 'x', 40000);
        EXPECT_EQ(call(pc_buf_append, 0, {HANDLE, BUF, TEXT, a.first}), 0u);
        if (a.second == 1) {
            EXPECT_EQ(call(pc_buf_append_char, 0, {HANDLE, BUF, 'y'}), 0u);
        }
        if (a.second > 1) {
            EXPECT_EQ(call(pc_buf_append, 0, {HANDLE, BUF, TEXT, a.second}), 0u);
        }
        EXPECT_EQ(get(BUF, tb::capacity), a.capacity) << a.first << "+" << a.second;
        EXPECT_EQ(get(BUF, tb::length), a.length) << a.first << "+" << a.second;
        EXPECT_EQ(rd8(get(BUF, tb::data) + (u32)a.length), 0u);
        EXPECT_EQ(g_heap.live[get(BUF, tb::data)], (u32)a.capacity + 1u);
    }
    EXPECT_EQ(rd8(get(BUF, tb::data) + 16383), (u8)'x');

    // Receives: would block at once; closed at once; the cap on what one message may hold.
    struct {
        bool closed;
        i32 preload;
        u32 result, read, peer_closed;
    } receives[] = {{false, 0, 0, 0, 0}, {true, 0, 0, 0, 1}, {false, PC_BUFFER_CAP, 3, 77, 77}};
    for (const auto& r : receives) {
        guest_fill(BUF, 0, tb::size);
        if (r.preload > 0) {
            guest_fill(TEXT, 'z', 4);
            call(pc_buf_append, 0, {HANDLE, BUF, TEXT, 1});
            set(BUF, tb::length, r.preload);  // as if that much had arrived without an end
            call(pc_buf_append, 0, {HANDLE, BUF, TEXT, 0});
            set(BUF, tb::data, heap_take((u32)r.preload + 20000u));
            set(BUF, tb::capacity, r.preload + 16384);
        }
        g_closed = r.closed;
        wr32(OUT, 77);
        wr32(OUT + 4, 77);
        EXPECT_EQ(call(pc_buf_receive, 0, {HANDLE, SOCK, BUF, OUT, OUT + 4}), r.result);
        EXPECT_EQ(rd32(OUT), r.read);
        EXPECT_EQ(rd32(OUT + 4), r.peer_closed);
        EXPECT_GE(get(BUF, tb::capacity) - get(BUF, tb::length), 16384);
    }
    EXPECT_EQ(guest_text(inst() + pc::error_text), "recv");

    // A send failure: transfers named PR... say nothing; others record code 5 and an event.
    set_slot(0);
    g_send_errno = 32;
    put_string(TEXT, "0123456789");
    EXPECT_EQ(call(pc_socket_send, 0, {HANDLE, SOCK, TEXT, 10, OUT, OUT + 4, image_data_stand_in(entry::pc_link_write_context)}), 3u);
    EXPECT_EQ(get(inst(), pc::last_error), 0);
    EXPECT_EQ(events_queued(), 0u);
    EXPECT_EQ(call(pc_socket_send, 0, {HANDLE, SOCK, TEXT, 10, OUT, OUT + 4, entry::pc_input_context}), 3u);
    EXPECT_EQ(get(inst(), pc::last_error), 5);
    EXPECT_EQ(events_queued(), 1u);
    EXPECT_EQ(get(inst(), pc::disconnect_pending), 0) << "a send failure is not fatal";
    g_send_errno = 0;

    // Flushing 3 of 10 bytes: compact moves the rest to the front, advance moves the position.
    for (const u32 compact : {1u, 0u}) {
        put_buffer(BUF, "0123456789");
        g_send_takes = {3, -1};
        wr32(OUT, 5);
        EXPECT_EQ(call(pc_buf_flush, 0, {HANDLE, SOCK, BUF, OUT, compact, entry::pc_input_context}), 0u);
        EXPECT_EQ(rd32(OUT), 0u);
        EXPECT_EQ(get(BUF, tb::length), compact ? 7 : 10);
        EXPECT_EQ(get(BUF, tb::position), compact ? 0 : 3);
        EXPECT_EQ(guest_text(get(BUF, tb::data)), compact ? "3456789" : "0123456789");
    }
    // Consuming those 3 bytes leaves the 7 at the front.
    call(pc_buf_consume, 0, {HANDLE, BUF});
    EXPECT_EQ(buffer_bytes(BUF), "3456789");
    EXPECT_EQ(get(BUF, tb::position), 0);
}

TEST_F(ProfileUnitTest, LinkFramesAreParsedAndHostileLengthsRefused) {
    const std::string ok = std::string("|t|1|n|3|end|\nabc") + '\0';
    const struct {
        std::string bytes;
        u32 result;
        bool frame;
    } cases[] = {
        {ok, 0, true},
        {ok + "|t|2", 0, true},
        {std::string("|t|1|n|3|enx|\nabc") + '\0', 3, false},
        {"|t|1|n|3|end|", 0, false},
        {"|t|1|n|9|end|\nabc", 0, false},
        {"end|\nabc", 3, false},
        {std::string("|t|1|n|-1|end|\nabc") + '\0', 3, false},
        {std::string("|t|1|n|-14|end|\nabc") + '\0', 3, false},
        {std::string("|t|1|n|2147483647|end|\nabc") + '\0', 3, false},
        {std::string("|t|1|n|4294967295|end|\nabc") + '\0', 3, false},
        {std::string("|n|3|end|\nabc") + '\0', 3, false},
    };
    for (const auto& k : cases) {
        put_buffer(BUF, k.bytes);
        wr32(OUT, 0xDEAD);
        EXPECT_EQ(call(pc_link_frame_parse, 0, {HANDLE, BUF, OUT, OUT + 4, OUT + 8}), k.result) << k.bytes;
        if (k.frame) {
            EXPECT_EQ(guest_text(rd32(OUT)), "abc");
            EXPECT_EQ(rd32(OUT + 4), 1u);
            EXPECT_EQ(rd32(OUT + 8), 3u);
            EXPECT_EQ(get(BUF, tb::position), 18);
        } else {
            EXPECT_EQ(rd32(OUT), 0u) << k.bytes;
            EXPECT_EQ(get(BUF, tb::position), 0) << k.bytes;
            if (k.result == 0) {
                EXPECT_EQ(buffer_bytes(BUF), k.bytes) << "left unchanged";
            }
        }
    }
}

TEST_F(ProfileUnitTest, LinkWritesNeverOvertakeWaitingBytes) {
    guest_fill(LINK, 0, peer_link::size);
    set(LINK, peer_link::socket, (i32)SOCK);
    put_string(TEXT, "hello");
    // An idle link: 2 bytes go, the socket then blocks, the other 3 wait in the send buffer.
    g_send_takes = {2, -1};
    EXPECT_EQ(call(pc_link_write_text, 0, {HANDLE, LINK, TEXT}), 0u);
    EXPECT_EQ(g_out, "he");
    EXPECT_EQ(buffer_bytes(LINK + peer_link::send_buf), "llo");
    // Bytes waiting: later writes go behind them without a socket call.
    const u32 calls = g_send_calls;
    EXPECT_EQ(call(pc_link_write_char, 0, {HANDLE, LINK, '!'}), 0u);
    EXPECT_EQ(call(pc_link_write, 0, {HANDLE, LINK, TEXT, 2}), 0u);
    EXPECT_EQ(g_send_calls, calls);
    EXPECT_EQ(buffer_bytes(LINK + peer_link::send_buf), "llo!he");
}

// ---- Helpers and dates -----------------------------------------------------------------------------
TEST_F(ProfileUnitTest, HelpersCopyLookUpAndReadPairs) {
    put_string(TEXT, std::string(40, 'n'));
    guest_fill(OUT, 0x55, 40);
    call(pc_copy_text, 0, {OUT, TEXT, 31});
    EXPECT_EQ(guest_text(OUT), std::string(30, 'n'));
    EXPECT_EQ(rd8(OUT + 31), 0x55u) << "nothing past the field";

    const struct {
        const char *text, *key;
        u32 size, found;
        const char* value;
    } finds[] = {{"\\a\\1\\k\\value\\b\\2", "\\k\\", 64, 1, "value"},
                 {"\\a\\1\\k\\", "\\k\\", 64, 1, ""},
                 {"\\a\\1\\k\\value\\b\\2", "\\k\\", 4, 1, "val"},
                 {"\\a\\1\\b\\2", "\\k\\", 64, 0, "old"}};
    for (const auto& f : finds) {
        put_string(TEXT, f.text);
        put_string(OUT, "old");
        put_string(TEXT + 0x200, f.key);
        EXPECT_EQ(call(pc_find_value, 0, {TEXT, TEXT + 0x200, OUT, f.size}), f.found) << f.text;
        EXPECT_EQ(guest_text(OUT), f.value) << f.text;
    }

    // Pair by pair: (a, 1, 4), (b, empty, 7), then the key at the last backslash runs into the end.
    const u32 KEY = TEXT + 0x1000, VALUE = TEXT + 0x1400;
    put_bytes(TEXT, "\\a\\1\\b\\\\", 9);
    wr32(OUT, 0);
    const struct {
        u32 result;
        const char *key, *value;
        u32 position;
    } pairs[] = {{0, "a", "1", 4}, {0, "b", "", 7}, {3, nullptr, nullptr, 7}};
    for (const auto& p : pairs) {
        EXPECT_EQ(call(pc_read_pair, 0, {HANDLE, TEXT, OUT, KEY, VALUE}), p.result);
        EXPECT_EQ(rd32(OUT), p.position);
        if (p.key != nullptr) {
            EXPECT_EQ(guest_text(KEY), p.key);
            EXPECT_EQ(guest_text(VALUE), p.value);
        }
    }
    EXPECT_EQ(get(inst(), pc::last_error), 1);
    EXPECT_EQ(get(inst(), pc::disconnect_pending), 1);
    for (const u32 n : {511u, 512u}) {
        put_string(TEXT, "\\" + std::string(n, 'k') + "\\v");
        wr32(OUT, 0);
        EXPECT_EQ(call(pc_read_pair, 0, {HANDLE, TEXT, OUT, KEY, VALUE}), n == 511 ? 0u : 3u) << n;
    }

    // An error reply without a message key empties the error text and is still recognised.
    put_string(TEXT, "\\error\\\\err\\263");
    EXPECT_EQ(call(pc_check_error_reply, 0, {HANDLE, TEXT, 0}), 1u);
    EXPECT_EQ(get(inst(), pc::last_error), 263);
    EXPECT_EQ(guest_text(inst() + pc::error_text), "");
    put_string(TEXT, "\\errar\\");
    EXPECT_EQ(call(pc_check_error_reply, 0, {HANDLE, TEXT, 0}), 0u);
}

TEST_F(ProfileUnitTest, DatesFollowTheMonthRules) {
    const struct {
        i32 day, month, year;
        u32 valid;
    } dates[] = {{0, 0, 0, 1},     {29, 2, 2000, 1}, {29, 2, 2004, 1}, {29, 2, 1900, 0}, {29, 2, 2001, 0},
                 {6, 6, 2079, 1},  {7, 6, 2079, 0},  {1, 7, 2079, 0},  {31, 12, 1899, 0}, {15, 0, 2000, 0},
                 {0, 5, 2000, 1},  {31, 4, 2000, 0}, {31, 5, 2000, 1}, {1, 13, 2000, 0}, {-1, 1, 2000, 0}};
    for (const auto& d : dates)
        EXPECT_EQ(call(pc_date_valid, 0, {(u32)d.day, (u32)d.month, (u32)d.year}), d.valid)
            << d.day << "." << d.month << "." << d.year;
    wr32(OUT, 99);
    EXPECT_EQ(call(pc_date_unpack, 0, {HANDLE, 0x1D0207D0u, OUT, OUT + 4, OUT + 8}), 0u);  // 29.2.2000
    EXPECT_EQ(rd32(OUT), 29u);
    EXPECT_EQ(rd32(OUT + 4), 2u);
    EXPECT_EQ(rd32(OUT + 8), 2000u);
    wr32(OUT, 99);
    EXPECT_EQ(call(pc_date_unpack, 0, {HANDLE, 0x1D0207D1u, OUT, OUT + 4, OUT + 8}), 2u);  // 29.2.2001
    EXPECT_EQ(rd32(OUT), 99u);
}

// ---- Events and the processing pass ------------------------------------------------------------------
void requeue_double(CpuContext& c, u32) {
    g_delivered.push_back(std::to_string(rd32(c.a1())));
    if (rd32(c.a1()) == 5) {  // op 5's callback queues a new event
        const u32 p = heap_take(4);
        wr32(p, 100);
        wr32(0x09000400u, 0x09F80000u);
        wr32(0x09000404u, 0);
        gcall<entry::pc_queue_event>(c, c.a0(), 0x09000400u, p, 0u, 0u);
    }
}

TEST_F(ProfileUnitTest, DispatchByOpIdKeepsOthersInOrder) {
    register_double(CALLBACK + 0x10, requeue_double);
    const u32 PAIR = HANDLE + 0x500;
    put_words(PAIR, {CALLBACK + 0x10, 0});
    u32 ops[8] = {};
    set(inst(), pc::next_op_id, 5);
    call(op_new, 0, {HANDLE, 2, 0, OUT, 0, 0, 0});
    ops[5] = rd32(OUT);
    set(inst(), pc::next_op_id, 7);
    call(op_new, 0, {HANDLE, 2, 0, OUT, 0, 0, 0});
    ops[7] = rd32(OUT);
    const struct {
        u32 word, op, kind;
    } queued[] = {{71, 7, 0}, {5, 5, 0}, {1, 0, 1}, {72, 7, 0}};
    for (const auto& q : queued) {
        const u32 p = heap_take(16);
        guest_fill(p, 0, 16);
        wr32(p, q.word);
        EXPECT_EQ(call(pc_queue_event, 0, {HANDLE, PAIR, p, q.op == 0 ? 0u : ops[q.op], q.kind}), 0u);
    }
    call(pc_dispatch_events, 0, {HANDLE, 5});
    EXPECT_EQ(g_delivered, (std::vector<std::string>{"5", "1"}));
    // Kept: the new event first, then op 7's two; the tail still takes appends.
    const u32 p = heap_take(4);
    wr32(p, 9);
    call(pc_queue_event, 0, {HANDLE, PAIR, p, 0, 0});
    call(pc_dispatch_events, 0, {HANDLE, 0});
    EXPECT_EQ(g_delivered, (std::vector<std::string>{"5", "1", "100", "71", "72", "9"}));
    EXPECT_EQ(get(inst(), pc::event_head), 0u);
}

// A callback that destroys the client (as the game's presence layer does when a session ends)
// runs inside the client's own pass: the instance stays until that pass is over, so the rest of
// the pass (the next event, the operations, the disconnect flag) reads a live instance; then the
// destroy completes and the handle word is cleared.
std::vector<u32> g_word_in_callback;
void destroying_double(CpuContext& c, u32) {
    g_delivered.push_back(std::to_string(rd32(c.a1())));
    EXPECT_EQ(gcall<entry::pc_destroy>(c, c.a0()), 0u);
    g_word_in_callback.push_back(rd32(c.a0()));
}
TEST_F(ProfileUnitTest, DestroyFromACallbackWaitsForThePassToEnd) {
    g_word_in_callback.clear();
    register_double(CALLBACK + 0x20, destroying_double);
    const u32 PAIR = HANDLE + 0x500;
    put_words(PAIR, {CALLBACK + 0x20, 0});
    const u32 made = inst();
    for (const u32 word : {41u, 42u}) {
        const u32 p = heap_take(16);
        guest_fill(p, 0, 16);
        wr32(p, word);
        ASSERT_EQ(call(pc_queue_event, 0, {HANDLE, PAIR, p, 0u, 0u}), 0u);
    }
    EXPECT_EQ(call(pc_process, 0, {HANDLE}), 0u);
    EXPECT_EQ(g_delivered, (std::vector<std::string>{"41", "42"}));
    EXPECT_EQ(g_word_in_callback, (std::vector<u32>{made, made})) << "the instance lives on during the pass";
    EXPECT_EQ(rd32(HANDLE), 0u) << "and is gone after it";
    EXPECT_EQ(g_heap.bad_frees, 0u);
    EXPECT_EQ(entry::pc_destroy_pending.get(), 0u);
    EXPECT_EQ(call(pc_destroy, 0, {HANDLE}), 2u) << "nothing left to destroy";
}

TEST_F(ProfileUnitTest, FatalErrorLeavesIdleAfterDeliveringIt) {
    set_slot(0);
    connect(pc::STATE_LOGGED_IN);
    g_closed = true;
    EXPECT_EQ(call(pc_think, 0, {HANDLE, 0}), 0u);
    ASSERT_EQ(g_delivered, (std::vector<std::string>{"3"})) << "the error event (class 3)";
    EXPECT_EQ(get(inst(), pc::last_error), 7);
    EXPECT_EQ(get(inst(), pc::state), pc::STATE_IDLE);
    EXPECT_EQ(get(inst(), pc::socket), -1);
    EXPECT_EQ(g_closes, 1u);
    EXPECT_EQ(g_out, "") << "no logout after a fatal error";

    // Option codes: 300 is refused.
    EXPECT_EQ(call(pc_clear_option, 0, {HANDLE, 300}), 2u);
    EXPECT_EQ(guest_text(inst() + pc::error_text), "invalid option");
    EXPECT_EQ(call(pc_clear_option, 0, {HANDLE, 257}), 0u);
}

// A pass in which the connect completes goes on to read what the service has sent already.
TEST_F(ProfileUnitTest, PassThatCompletesTheConnectReadsTheServiceInIt) {
    connect(pc::STATE_CONNECTING);
    g_select = 1;
    g_writable = true;
    g_in = {"\\bm\\1\\f\\"};
    EXPECT_EQ(call(pc_think, 0, {HANDLE, 0}), 0u);
    EXPECT_EQ(get(inst(), pc::state), pc::STATE_CONNECTED);
    EXPECT_TRUE(g_in.empty()) << "the input pass ran after the connect";
    EXPECT_EQ(buffer_bytes(inst() + pc::recv_buf), "\\bm\\1\\f\\");
}

TEST_F(ProfileUnitTest, DisconnectSendsOneLogoutOnceAndFreesEverything) {
    connect(pc::STATE_LOGGED_IN);
    set(inst(), pc::session_key, 77);
    const u32 live = live_bytes();
    call(pc_disconnect, 0, {HANDLE, 1});
    EXPECT_EQ(g_out, "\\lo\\77\\final\\");
    EXPECT_EQ(g_closes, 1u);
    EXPECT_EQ(get(inst(), pc::state), pc::STATE_DISCONNECTED);
    call(pc_disconnect, 0, {HANDLE, 1});
    EXPECT_EQ(g_out, "\\lo\\77\\final\\");
    EXPECT_EQ(g_closes, 1u);
    call(pc_reset, 0, {HANDLE});
    EXPECT_LE(live_bytes(), live) << "the send buffer's block is gone";
    EXPECT_EQ(g_heap.bad_frees, 0u);
}

// ---- Cache and operations --------------------------------------------------------------------------
TEST_F(ProfileUnitTest, CacheRefusesNonPositiveIdsAndOperationsWrap) {
    const u32 table = get(inst(), pc::cache);
    for (const i32 id : {0, -1, -33}) {
        EXPECT_EQ(call(cache_find_or_add, 0, {HANDLE, (u32)id}), 0u) << id;
        wr32(OUT, 0xDEAD);
        EXPECT_EQ(call(cache_find, 0, {HANDLE, (u32)id, OUT}), 0u) << id;
        EXPECT_EQ(rd32(OUT), 0u);
        call(cache_remove, 0, {HANDLE, (u32)id});
    }
    EXPECT_EQ(call(net_hash_count, 0, {table}), 0u);
    const u32 e = call(cache_find_or_add, 0, {HANDLE, 33});
    ASSERT_NE(e, 0u);
    EXPECT_EQ(call(cache_find_or_add, 0, {HANDLE, 33}), e);
    EXPECT_EQ(call(cache_entry_is_empty, 0, {e}), 1u);
    call(cache_remove, 0, {HANDLE, 33});
    EXPECT_EQ(call(net_hash_count, 0, {table}), 0u);

    // The id counter passes the top and starts again at 2.
    set(inst(), pc::next_op_id, 0x7FFFFFFF);
    const u32 ids[] = {0x7FFFFFFFu, 2u, 3u};
    for (const u32 id : ids) {
        EXPECT_EQ(call(op_new, 0, {HANDLE, 2, 0, OUT, 0, CALLBACK, 0}), 0u);
        EXPECT_EQ((u32)get(rd32(OUT), pending_op::id), id);
    }

    // A failed login with error 513 reports the own profile id and forgets it.
    EXPECT_EQ(call(op_new, 0, {HANDLE, 0, 0, OUT, 0, CALLBACK, 0}), 0u);
    const u32 login = rd32(OUT);
    EXPECT_EQ(get(login, pending_op::id), 1);
    set(login, pending_op::result, 4);
    set(inst(), pc::last_error, 513);
    set(inst(), pc::profile_id, 42);
    EXPECT_EQ(call(op_fail, 0, {HANDLE, login}), 0u);
    const u32 record = get(get(inst(), pc::event_head), client_event::payload);
    EXPECT_EQ(rd32(record), 4u);
    EXPECT_EQ(rd32(record + 4), 42u);
    EXPECT_EQ(get(inst(), pc::profile_id), 0);
}

// ---- Input -------------------------------------------------------------------------------------------
TEST_F(ProfileUnitTest, InputCutsRoutesAndKeepsTheHalfMessage) {
    connect(pc::STATE_LOGGED_IN);
    set_slot(2);
    g_in = {"\\bm\\100\\f\\9\\msg\\|s|1|ss|hi|ls|home\\final\\\\id\\7\\x\\final\\"
            "\\bm\\100\\f\\9\\msg\\|s|2|ss|yo|ip|16909060|p|80\\final\\\\bm\\100\\f\\11\\msg\\|s|3\\final\\\\bm\\1\\f\\"};
    EXPECT_EQ(call(pc_process_input, 0, {HANDLE}), 0u);
    EXPECT_EQ(buffer_bytes(inst() + pc::recv_buf), "\\bm\\1\\f\\");
    EXPECT_EQ(get(inst(), pc::list_count), 2);
    wr32(OUT, 0);
    ASSERT_EQ(call(cache_find, 0, {HANDLE, 9, OUT}), 1u);
    const u32 st = get(rd32(OUT), cache_entry::status);
    EXPECT_EQ(get(st, peer_status::list_index), 0);
    EXPECT_EQ(get(st, peer_status::status_code), 2);
    EXPECT_EQ(guest_text(get(st, peer_status::status_text)), "yo");
    EXPECT_EQ(guest_text(get(st, peer_status::location_text)), "");
    const u32 addr = st + peer_status::address.offset, port = st + peer_status::port.offset;
    EXPECT_EQ(std::vector<u32>({rd8(addr), rd8(addr + 1), rd8(addr + 2), rd8(addr + 3)}), (std::vector<u32>{1, 2, 3, 4}));
    EXPECT_EQ(get(st, peer_status::port), 0x5000u);
    EXPECT_EQ(std::vector<u32>({rd8(port), rd8(port + 1)}), (std::vector<u32>{0, 80}));
    ASSERT_EQ(call(cache_find, 0, {HANDLE, 11, OUT}), 1u);
    EXPECT_EQ(get(get(rd32(OUT), cache_entry::status), peer_status::list_index), 1);
    EXPECT_EQ(events_queued(), 3u);

    // An add request whose text after the mark has 31 characters is malformed and fatal.
    g_in = {"\\bm\\2\\f\\9\\msg\\hi|signed|" + std::string(31, 's') + "\\final\\"};
    set(inst() + pc::recv_buf, tb::length, 0);
    EXPECT_EQ(call(pc_process_input, 0, {HANDLE}), 3u);
    EXPECT_EQ(get(inst(), pc::last_error), 1);
    EXPECT_EQ(get(inst(), pc::disconnect_pending), 1);
}

TEST_F(ProfileUnitTest, CloseSilenceAndEndlessMessagesEndTheConnection) {
    connect(pc::STATE_LOGGED_IN);
    set_slot(0);
    set_slot(7);
    // A complete message still buffered when the service closes is handled first.
    g_in = {"\\bm\\4\\f\\9\\final\\"};
    g_closed = true;
    EXPECT_EQ(call(pc_process_input, 0, {HANDLE}), 0u);
    EXPECT_EQ(get(inst(), pc::last_error), 7);
    call(pc_dispatch_events, 0, {HANDLE, 0});
    EXPECT_EQ(g_delivered, (std::vector<std::string>{"9", "3"})) << "the message, then the closing";

    // A blocking operation and a silent service: the wait ends after a minute of the clock.
    set(inst(), pc::last_error, 0);
    g_closed = false;
    call(op_new, 0, {HANDLE, 2, 0, OUT, 1, CALLBACK, 0});
    const u32 start = g_ms;
    EXPECT_EQ(call(pc_process_input, 0, {HANDLE}), 0u);
    EXPECT_EQ(get(inst(), pc::last_error), 7);
    EXPECT_GE(g_ms - start, PC_WAIT_LIMIT_MS);
    EXPECT_LT(g_ms - start, PC_WAIT_LIMIT_MS + 100);
    call(op_remove, 0, {HANDLE, rd32(OUT)});

    // A service that keeps talking (messages no one waits for, every 30 s for a minute and a
    // half) is not silent: the wait ends a minute after its last message.
    set(inst(), pc::last_error, 0);
    call(op_new, 0, {HANDLE, 2, 0, OUT, 1, CALLBACK, 0});
    const u32 talk_from = g_ms;
    for (u32 t = 30000; t <= 90000; t += 30000) g_later.push_back({talk_from + t, "\\ka\\\\final\\"});
    EXPECT_EQ(call(pc_process_input, 0, {HANDLE}), 0u);
    EXPECT_TRUE(g_later.empty());
    EXPECT_EQ(get(inst(), pc::last_error), 7);
    EXPECT_GE(g_ms - talk_from, 90000 + PC_WAIT_LIMIT_MS);
    EXPECT_LT(g_ms - talk_from, 90000 + PC_WAIT_LIMIT_MS + 100);
    call(op_remove, 0, {HANDLE, rd32(OUT)});

    // A terminator that never comes: the receive stops at the cap and the pass fails.
    register_double(HOOK_REALLOC, realloc_in_place);
    g_endless = true;
    u32 r = 0;
    int passes = 0;
    for (; passes < 40 && r == 0; ++passes) r = call(pc_process_input, 0, {HANDLE});
    EXPECT_EQ(r, 3u);
    EXPECT_LT(passes, 40);
    EXPECT_LE(get(inst() + pc::recv_buf, tb::length), PC_BUFFER_CAP + PC_RECEIVE_LIMIT + 65536);
    EXPECT_EQ(get(inst(), pc::last_error), 5);
}

// ---- Connect progress, acknowledgements, relayed type 101 --------------------------------------------
TEST_F(ProfileUnitTest, ConnectProgressAndAcknowledgements) {
    set_slot(0);
    const struct {
        i32 n;
        bool writable, except;
        u32 result, state;
    } polls[] = {{0, false, false, 0, 0}, {1, true, false, 0, 3}, {1, false, true, 0, 4}, {1, true, true, 0, 4}, {-1, false, false, 3, 77}};
    for (const auto& p : polls) {
        g_select = p.n;
        g_writable = p.writable;
        g_except = p.except;
        wr32(OUT, 77);
        EXPECT_EQ(call(pc_connect_progress, 0, {HANDLE, SOCK, OUT}), p.result) << p.n << p.writable << p.except;
        EXPECT_EQ(rd32(OUT), p.state) << p.n << p.writable << p.except;
    }
    EXPECT_EQ(get(inst(), pc::last_error), 5) << "a failed select is a socket failure";
    EXPECT_EQ(get(inst(), pc::disconnect_pending), 1);
    set(inst(), pc::disconnect_pending, 0);
    call(pc_dispatch_events, 0, {HANDLE, 0});
    g_delivered.clear();

    // Acknowledgements: an error reply is a refusal (class 4), another tag is malformed (code 1,
    // fatal); an acknowledgement removes its operation and, with a callback, queues {0} for it.
    const struct {
        const char* reply;
        u32 callback, result;
        i32 error;
        bool removed;
        std::vector<std::string> delivered;
    } acks[] = {{"\\error\\\\err\\300", CALLBACK, 4, 300, false, {"4"}},
                {"\\kb\\", CALLBACK, 3, 1, false, {"3"}},
                {"\\ka\\\\id\\2", 0, 0, 0, true, {}},
                {"\\ka\\\\id\\2", CALLBACK, 0, 0, true, {"0"}}};
    for (const auto& a : acks) {
        set(inst(), pc::last_error, 0);
        call(op_new, 0, {HANDLE, 1, 0, OUT, 0, a.callback, 0});
        const u32 op = rd32(OUT);
        put_string(TEXT, a.reply);
        EXPECT_EQ(call(pc_handle_ack_reply, 0, {HANDLE, op, TEXT}), a.result) << a.reply;
        EXPECT_EQ(get(inst(), pc::last_error), a.error) << a.reply;
        EXPECT_EQ(call(op_find, 0, {HANDLE, 0, (u32)get(op, pending_op::id)}), a.removed ? 0u : 1u) << a.reply;
        if (!a.removed) call(op_remove, 0, {HANDLE, op});
        g_delivered.clear();
        call(pc_dispatch_events, 0, {HANDLE, 0});
        EXPECT_EQ(g_delivered, a.delivered) << a.reply;
        set(inst(), pc::disconnect_pending, 0);
    }
    EXPECT_EQ(g_heap.bad_frees, 0u);
}

TEST_F(ProfileUnitTest, RelayedType101ReachesSlotFive) {
    const struct {
        const char* text;
        u32 result;
        i32 number;
        const char* extra;
    } cases[] = {{"|p|6500|x|hello", 0, 6500, "hello"}, {"|p|12", 0, 12, ""}, {"|p|", 3, 0, ""}, {"nothing", 3, 0, ""}};
    for (const auto& k : cases) {
        set_slot(5);
        put_string(TEXT, std::string("\\bm\\101\\f\\9\\msg\\") + k.text);
        EXPECT_EQ(call(pc_handle_peer_message, 0, {HANDLE, TEXT}), k.result) << k.text;
        if (k.result != 0) {
            EXPECT_EQ(get(inst(), pc::last_error), 1) << k.text;
            EXPECT_EQ(events_queued(), 0u) << k.text;
            set(inst(), pc::disconnect_pending, 0);
            continue;
        }
        const u32 e = get(inst(), pc::event_head);
        ASSERT_NE(e, 0u);
        const u32 p = get(e, client_event::payload);
        EXPECT_EQ(get(e, client_event::kind), 0);
        EXPECT_EQ(rd32(p), 9u);
        EXPECT_EQ((i32)rd32(p + 4), k.number);
        EXPECT_EQ(guest_text(p + 8), k.extra);
        call(pc_dispatch_events, 0, {HANDLE, 0});
    }
    // Without a callback in slot 5 the message is consumed and nothing is kept.
    wr32(inst() + pc::callback_pair(5), 0);
    const u32 live = live_bytes();
    put_string(TEXT, "\\bm\\101\\f\\9\\msg\\|p|1");
    EXPECT_EQ(call(pc_handle_peer_message, 0, {HANDLE, TEXT}), 0u);
    EXPECT_EQ(live_bytes(), live);
}

// ---- Instance, profiles in the cache -----------------------------------------------------------------
TEST_F(ProfileUnitTest, InstanceIsCreatedSeededAndDestroyedWithoutLeaks) {
    const u32 WORD = HANDLE + 8;
    const u32 live = live_bytes();
    // Each allocation of the creation failing in turn: the word stays 0 and nothing is kept.
    for (const u32 k : {1u, 2u, 3u, 4u}) {
        g_heap.fail_at = g_heap.calls + k;
        wr32(WORD, 0xDEAD);
        EXPECT_EQ(call(pc_instance_create, 0, {WORD, 11, 22}), 1u) << k;
        EXPECT_EQ(rd32(WORD), 0u) << k;
        EXPECT_EQ(live_bytes(), live) << k;
    }
    g_heap.fail_at = 0;
    ASSERT_EQ(call(pc_instance_create, 0, {WORD, 11, 22}), 0u);
    const u32 made = rd32(WORD);
    EXPECT_EQ(get(made, pc::service_id_1), 11);
    EXPECT_EQ(get(made, pc::service_id_2), 22);
    EXPECT_EQ(get(made, pc::cache_option), 1);
    EXPECT_EQ(get(made, pc::state), pc::STATE_IDLE);
    EXPECT_EQ(get(made, pc::socket), -1);
    EXPECT_EQ(get(made, pc::next_op_id), pending_op::FIRST_ID);
    EXPECT_EQ(get(made, pc::own_status_code), -1);
    EXPECT_NE(get(made, pc::cache), 0u);
    // The C library's generator runs on from the clock's milliseconds.
    const u32 first = call(libc_rand, 0, {});
    call(libc_srand, 0, {g_ms});
    EXPECT_EQ(call(libc_rand, 0, {}), first);

    // Logged in with a cached player: the logout leaves, then everything is freed.
    set(made, pc::socket, (i32)SOCK);
    set(made, pc::state, pc::STATE_LOGGED_IN);
    set(made, pc::session_key, 5);
    ASSERT_NE(call(cache_find_or_add, 0, {WORD, 40}), 0u);
    call(pc_instance_destroy, 0, {WORD});
    EXPECT_EQ(g_out, "\\lo\\5\\final\\");
    EXPECT_EQ(rd32(WORD), 0u);
    EXPECT_EQ(live_bytes(), live);
    EXPECT_EQ(g_heap.bad_frees, 0u);
    call(pc_instance_destroy, 0, {WORD});  // a cleared word: nothing
}

// The login challenge is a nonce the server must not guess: it comes from the host's secure
// generator, two in a row differ, and the C library's generator is left where it was.
TEST_F(ProfileUnitTest, LoginChallengeComesFromTheSecureGenerator) {
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    call(libc_srand, 0, {5});
    const u32 expected = call(libc_rand, 0, {});
    call(libc_srand, 0, {5});
    std::string texts[2];
    for (std::string& t : texts) {
        guest_fill(BUF, 0x7F, 40);
        call(pc_make_challenge, 0, {BUF, 32});
        t = guest_text(BUF);
        ASSERT_EQ(t.size(), 32u);
        for (const char ch : t) EXPECT_NE(alphabet.find(ch), std::string::npos) << t;
    }
    EXPECT_NE(texts[0], texts[1]);
    EXPECT_EQ(call(libc_rand, 0, {}), expected);
}

// The field setters' unknown-field text is the image's own data. Where no rule found it, the
// routine that needs it stops with the fatal that names it.
TEST_F(ProfileUnitTest, AnUnknownTextOfTheImageStopsWithItsName) {
    const u32 sb = inst() + pc::send_buf;
    const struct {
        const ImageData& row;
        const char* name;
        std::function<void()> run;
        bool nothing_sent;
    } cases[] = {
        {entry::pc_text_unknown_field, "pc_text_unknown_field", [&] { call(profile_set_int, 0, {HANDLE, 1797u, 5u}); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set(sb, tb::length, 0);
        const u32 place = guest_global_addresses[c.row.index];
        guest_global_addresses[c.row.index] = 0;  // as the start-up leaves a row no rule found
        EXPECT_EQ(fatal_message_of(c.run),
                  std::string("image data: ") + c.name + " is used, but where the game image keeps it is not known");
        if (c.nothing_sent) EXPECT_EQ(get(sb, tb::length), 0);
        else EXPECT_EQ(buffer_bytes(sb).find("\\port\\"), std::string::npos) << buffer_bytes(sb);
        guest_global_addresses[c.row.index] = place;
    }
}

// The login's texts, the server input's and peer messages' keys and tags and their error texts
// are ours, in the dialect of the profile service we put in its place: the start-up writes them,
// so the client speaks it with nothing stood in for: the fixture's stand-ins are taken away first.
TEST_F(ProfileUnitTest, TheLoginAndPeerMessageTextsAreOursFromTheStartUp) {
    profile_support::unplace_texts();
    const struct {
        u32 row;
        const char* text;
    } cases[] = {
        {entry::LOGIN_COMMAND, "\\in\\"},       {entry::PORT_KEY, "\\port\\"},         {entry::SERVICE_HOST, "127.0.0.1"},
        {entry::PC_TERMINATOR, "\\final\\"},    {entry::PEER_MESSAGE_TAG, "\\bm\\"},   {entry::STATUS_CODE_KEY, "|s|"},
        {entry::PROOF_FORMAT, "%s|%s|%s|%s|%s|%s"}, {entry::pc_text_recv_failure, "recv"}, {entry::pc_text_resolve_failure, "no host"},
    };
    for (const auto& c : cases) EXPECT_EQ(guest_text(c.row), c.text);
    // A message of ours ends with our terminator.
    const u32 sb = inst() + pc::send_buf;
    set(sb, tb::length, 0);
    call(pc_send_id_message, 0, {HANDLE, 50});
    const std::string sent = buffer_bytes(sb);
    ASSERT_GE(sent.size(), 7u) << sent;
    EXPECT_EQ(sent.substr(sent.size() - 7), "\\final\\") << sent;
    // The challenge draws from our alphabet.
    guest_fill(BUF, 0x7F, 40);
    call(pc_make_challenge, 0, {BUF, 32});
    EXPECT_EQ(guest_text(BUF).find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"), std::string::npos);
}

// Every tag, key and head the client sends to the profile service or looks for in its replies is
// ours like the login's (the error reply's tag and keys, the acknowledgement, the look-ups, the
// updates, the requests about other players and the interface's messages), and so is the integer
// format, which writes a decimal number: the start-up writes them, so each path goes on with
// nothing stood in for (the fixture's stand-ins are taken away first).
TEST_F(ProfileUnitTest, TheServicesTagsKeysAndTheIntegerFormatAreOursFromTheStartUp) {
    profile_support::unplace_texts();
    const struct {
        u32 row;
        const char* text;
    } cases[] = {
        {entry::pc_int_format, "%d"},           {entry::pc_logout_head, "\\lo\\"},         {entry::pc_error_reply_tag, "\\error\\"},
        {entry::pc_error_code_key, "\\err\\"},  {entry::pc_error_message_key, "\\errmsg\\"}, {entry::pc_fatal_key, "\\fatal\\"},
        {entry::pc_ack_tag, "\\ka\\"},          {entry::INFO_REQ_TAG, "\\getpi\\\\sk\\"},  {entry::INFO_REPLY_TAG, "\\pi\\"},
        {entry::INFO_KEY_01, "\\k01\\"},        {entry::INFO_KEY_25, "\\k25\\"},           {entry::UPDATE_KEY_00, "\\u0\\"},
        {entry::UPDATE_KEY_10, "\\u10\\"},      {entry::PROFILE_CHOICE_TEXT_0, "0"},         {entry::PROFILE_CHOICE_TEXT_2, "2"},
        {entry::VALUE_REPLY_TAG, "\\val\\"},    {entry::ACK_REPLY_TAG, "\\ack\\"},           {entry::AUTH_REPLY_COMMAND, "\\grant\\"},
        {entry::REMOVE_COMMAND, "\\drop\\"},    {entry::ADD_REQUEST_COMMAND, "\\addbuddy\\"}, {entry::OWN_STATUS_COMMAND, "\\status\\"},
        {entry::ID_MESSAGE_COMMAND, "\\pinvite\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(guest_text(c.row), c.text);
    // The login writes its port key and its numbers in decimal.
    const u32 sb = inst() + pc::send_buf;
    set(sb, tb::length, 0);
    const u32 req = heap_take(login_request::size);
    guest_fill(req, 0, login_request::size);
    call(pc_send_login, 0, {HANDLE, req});
    const std::string login = buffer_bytes(sb);
    EXPECT_NE(login.find("\\port\\0\\s1\\"), std::string::npos) << login;
    EXPECT_NE(login.find("\\rev\\3\\id\\1\\final\\"), std::string::npos) << login;
    // An error reply of the service is recognised by our tag and read by our keys.
    put_string(TEXT, "\\error\\\\err\\261\\errmsg\\no such player\\fatal\\");
    EXPECT_EQ(call(pc_check_error_reply, 0, {HANDLE, TEXT, 0}), 1u);
    EXPECT_EQ(get(inst(), pc::last_error), 261);
    EXPECT_EQ(guest_text(inst() + pc::error_text), "no such player");
    // The interface's request about another player: our command, session key and profile key.
    set(inst(), pc::session_key, 77);
    set(sb, tb::length, 0);
    call(pc_send_id_message, 0, {HANDLE, 50});
    EXPECT_EQ(buffer_bytes(sb), "\\pinvite\\\\sk\\77\\profileid\\50\\final\\");
}

// The error texts the client hands the game are ours: the start-up writes them, so each failure
// sets its text with nothing stood in for (the fixture's stand-ins are taken away first). A
// malformed profile reply or one-value reply sets error 1 with the bad-reply text, raises the
// fatal error event (the client ends its session at the end of the pass) and answers 3.
TEST_F(ProfileUnitTest, TheClientsErrorTextsAreOursFromTheStartUp) {
    profile_support::unplace_texts();
    connect(pc::STATE_LOGGED_IN);
    const auto op_of_kind = [&](u32 kind) {
        EXPECT_EQ(call(op_new, 0, {HANDLE, kind, 0, OUT, 0, CALLBACK, 0}), 0u);
        return rd32(OUT);
    };
    const struct {
        const char* what;
        std::function<u32()> run;
        u32 result;
        i32 error;  // the client's last error afterwards (-1: not set)
        bool fatal;
        const char* text;
    } cases[] = {
        {"a malformed profile reply", [&] { return call(profile_info_handle_reply, 0, {HANDLE, op_of_kind(2), TEXT}); }, 3, 1,
         true, "bad reply"},
        {"a malformed one-value reply", [&] { return call(op_reply_value, 0, {HANDLE, op_of_kind(1), TEXT}); }, 3, 1, true,
         "bad reply"},
        {"an unknown option", [&] { return call(pc_clear_option, 0, {HANDLE, 300}); }, 2, -1, false, "invalid option"},
        {"an invalid date", [&] { return call(pc_date_unpack, 0, {HANDLE, 40u << 24 | 1u << 16 | 2000u, BUF, BUF + 4, BUF + 8}); },
         2, -1, false, "invalid date"},
        {"a player not in the cache", [&] { return call(pc_authorize_peer, 0, {HANDLE, 70}); }, 2, -1, false, "unknown profile"},
        {"a pair without its backslash", [&] { return call(pc_read_pair, 0, {HANDLE, TEXT, OUT + 8, BUF, BUF + 0x200}); }, 3, 1,
         true, "parse error"},
        {"an acknowledgement of another tag", [&] { return call(pc_handle_ack_reply, 0, {HANDLE, op_of_kind(1), TEXT}); }, 3, 1,
         true, "unexpected reply"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set(inst(), pc::last_error, -1);
        set(inst(), pc::disconnect_pending, 0);
        put_string(TEXT, "\\px\\\\pid\\61\\sig\\S1");
        wr32(OUT + 8, 1);  // where the pair reader starts: a letter, where a pair starts with a backslash
        EXPECT_EQ(c.run(), c.result);
        EXPECT_EQ(get(inst(), pc::last_error), c.error);
        EXPECT_EQ(get(inst(), pc::disconnect_pending), c.fatal ? 1 : 0) << "the fatal error event";
        EXPECT_EQ(guest_text(inst() + pc::error_text), c.text);
        while (const u32 op = get(inst(), pc::operations)) call(op_remove, 0, {HANDLE, op});
        call(pc_dispatch_events, 0, {HANDLE, 0});
    }
}

namespace pi = profile_info;
// A parsed profile in heap blocks, as the reply parser leaves one.
u32 make_info(const std::string& name, const std::string& email, i32 value_6 = 6) {
    const u32 info = heap_take(pi::size);
    guest_fill(info, 0, pi::size);
    set(info, pi::name, heap_text(name));
    set(info, pi::email, heap_text(email));
    set(info, pi::unique_name, heap_text("uniq"));
    set(info, pi::value_6, value_6);
    set(info, pi::text_16, heap_text("sixteen"));
    return info;
}

TEST_F(ProfileUnitTest, CacheStoresProfilesFindsThemByTextsAndSweeps) {
    // Storing copies the record and its texts; storing again replaces the old copy.
    const u32 e1 = call(cache_find_or_add, 0, {HANDLE, 1});
    const u32 src = make_info("ann", "ann@x", 61);
    EXPECT_EQ(call(cache_store_info, 0, {HANDLE, e1, src}), 1u);
    u32 info = get(e1, cache_entry::info);
    ASSERT_NE(info, 0u);
    EXPECT_NE(get(info, pi::name), get(src, pi::name));
    EXPECT_EQ(guest_text(get(info, pi::name)), "ann");
    EXPECT_EQ(guest_text(get(info, pi::text_16)), "sixteen");
    EXPECT_EQ(guest_text(get(info, pi::text_4)), "") << "an absent text is stored empty";
    EXPECT_EQ(get(info, pi::value_6), 61);
    const u32 live = live_bytes();
    EXPECT_EQ(call(cache_store_info, 0, {HANDLE, e1, src}), 1u);
    EXPECT_EQ(live_bytes(), live);

    const u32 e2 = call(cache_find_or_add, 0, {HANDLE, 2});
    call(cache_store_info, 0, {HANDLE, e2, make_info("bob", "bob@x")});
    const struct {
        const char *name, *email;
        u32 found;
    } finds[] = {{"bob", "bob@x", e2}, {"ann", "ann@x", e1}, {"ann", "bob@x", 0}, {"carl", "ann@x", 0}};
    for (const auto& f : finds) {
        put_string(TEXT, f.name);
        put_string(TEXT + 0x100, f.email);
        wr32(OUT, 0xDEAD);
        EXPECT_EQ(call(cache_find_by_texts, 0, {HANDLE, TEXT, TEXT + 0x100, OUT}), 0u);
        EXPECT_EQ(rd32(OUT), f.found) << f.name << " " << f.email;
    }

    // The flat copy: texts cut to their fields, an absent text empty, the numbers as they are;
    // the result code and profile id stay the caller's.
    const u32 longer = make_info(std::string(40, 'n'), "e@x");
    set(longer, pi::day, 3);
    set(longer, pi::year, 1999);
    set(longer, pi::choice_14, 1281);
    wr32(longer + pi::values_17 + 32, 25);
    put_string(longer + pi::chars_12, std::string(200, 'c').substr(0, 127));
    const u32 res = heap_take(profile_info_result::size);
    guest_fill(res, 0x5A, profile_info_result::size);
    set(res, profile_info_result::result, 0);
    set(res, profile_info_result::profile_id, 77);
    call(pc_profile_info_copy, 0, {longer, res});
    namespace pr = profile_info_result;
    EXPECT_EQ(guest_text(res + pr::text_1), std::string(30, 'n'));
    EXPECT_EQ(guest_text(res + pr::text_3), "e@x");
    EXPECT_EQ(guest_text(res + pr::text_4), "");
    EXPECT_EQ(guest_text(res + pr::chars_12), std::string(127, 'c'));
    EXPECT_EQ(get(res, pr::value_6), 6);
    EXPECT_EQ(get(res, pr::day), 3);
    EXPECT_EQ(get(res, pr::year), 1999);
    EXPECT_EQ(get(res, pr::choice_14), 1281);
    EXPECT_EQ(rd32(res + pr::values_17 + 32), 25u);
    EXPECT_EQ(get(res, pr::profile_id), 77);
    EXPECT_EQ(get(res, pr::result), 0);

    // Option 256: every profile and signature goes, entries left empty leave the cache.
    const u32 e3 = call(cache_find_or_add, 0, {HANDLE, 3});
    set(e3, cache_entry::request_text, heap_text("sig"));
    set(e2, cache_entry::signature, heap_text("s2"));
    const u32 st = heap_take(peer_status::size);
    guest_fill(st, 0, peer_status::size);
    set(e2, cache_entry::status, st);
    EXPECT_EQ(call(pc_clear_option, 0, {HANDLE, 256}), 0u);
    EXPECT_EQ(get(inst(), pc::cache_option), 0);
    EXPECT_EQ(call(cache_find, 0, {HANDLE, 1, 0}), 0u) << "a profile only: removed";
    wr32(OUT, 0);
    ASSERT_EQ(call(cache_find, 0, {HANDLE, 2, OUT}), 1u) << "listed: kept";
    EXPECT_EQ(get(rd32(OUT), cache_entry::info), 0u);
    EXPECT_EQ(get(rd32(OUT), cache_entry::signature), 0u);
    EXPECT_EQ(call(cache_find, 0, {HANDLE, 3, 0}), 1u) << "a request text: kept";
    // With the option off nothing is stored.
    EXPECT_EQ(call(cache_store_info, 0, {HANDLE, rd32(OUT), src}), 1u);
    EXPECT_EQ(get(rd32(OUT), cache_entry::info), 0u);
    EXPECT_EQ(g_heap.bad_frees, 0u);
}

// ---- Profile look-ups --------------------------------------------------------------------------------
// A waiting peer link to `peer` in `state` at the head of the list (no socket).
u32 waiting_link(CpuContext& ctx, i32 peer, i32 state) {
    const u32 link = gcall<entry::peer_link_new>(ctx, HANDLE, (u32)peer, 1u);
    set(link, peer_link::state, state);
    return link;
}

TEST_F(ProfileUnitTest, InfoRepliesParseKeysAndReleaseWaitingLinks) {
    connect(pc::STATE_LOGGED_IN);
    set_slot(0);
    const std::string full = "\\pi\\\\pid\\61\\k01\\Nora\\k03\\n@x\\k06\\17\\k08\\abcdefghijklm\\k10\\2.5\\k13\\" +
                             std::to_string(0x0F0507C6) + "\\k14\\0b\\k15\\-4\\k17\\9\\k25\\25\\sig\\S1\\id\\";
    const struct {
        std::string reply;
        i32 cache_option, waiting_links;
        u32 result;
        bool entry;         // the player's cache entry exists afterwards
        i32 choice, value_6, value_15, value_17, released;
    } cases[] = {
        {full, 1, 0, 0, true, 1280, 17, -4, 9, 0},
        {full, 0, 0, 0, false, 1280, 17, -4, 9, 0},
        {full, 0, 2, 0, true, 1280, 17, -4, 9, 2},
        {"\\pi\\\\pid\\61\\k14\\1\\sig\\S1", 1, 0, 0, true, 1281, -1, -1, 0, 0},
        {"\\pi\\\\pid\\61\\k14\\2\\sig\\S1", 1, 0, 0, true, 1282, -1, -1, 0, 0},
        {"\\pi\\\\pid\\61\\sig\\S1", 1, 0, 0, true, 1282, -1, -1, 0, 0},
        {"\\pi\\\\pid\\61\\k01\\Nora", 1, 1, 3, false, 0, 0, 0, 0, 0},
        {"\\pi\\\\pid\\61\\k13\\" + std::to_string(0x1E0207D0) + "\\sig\\S1", 1, 1, 2, false, 0, 0, 0, 0, 0},
        {"\\px\\\\pid\\61\\sig\\S1", 1, 0, 3, false, 0, 0, 0, 0, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.reply + " option " + std::to_string(k.cache_option) + " links " + std::to_string(k.waiting_links));
        call(pc_dispatch_events, 0, {HANDLE, 0});
        call(pc_reset, 0, {HANDLE});
        connect(pc::STATE_LOGGED_IN);
        set(inst(), pc::cache_option, k.cache_option);
        call(cache_remove, 0, {HANDLE, 61});
        std::vector<u32> links;
        for (i32 n = 0; n < k.waiting_links; ++n) links.push_back(waiting_link(ctx, 61, LINK_AWAIT_SIGNATURE));
        const u32 other = waiting_link(ctx, 62, LINK_AWAIT_SIGNATURE);
        call(op_new, 0, {HANDLE, 2, 0, OUT, 0, CALLBACK, 0});
        const u32 op = rd32(OUT);
        put_string(TEXT, k.reply);
        g_delivered.clear();
        EXPECT_EQ(call(profile_info_handle_reply, 0, {HANDLE, op, TEXT}), k.result);
        EXPECT_EQ(get(other, peer_link::state), LINK_AWAIT_SIGNATURE);
        i32 released = 0;
        for (const u32 l : links) released += get(l, peer_link::state) == LINK_SIGNATURE_READY ? 1 : 0;
        EXPECT_EQ(released, k.released);
        wr32(OUT + 4, 0);
        EXPECT_EQ(call(cache_find, 0, {HANDLE, 61, OUT + 4}), k.entry ? 1u : 0u);
        if (k.entry) {
            EXPECT_EQ(guest_text(get(rd32(OUT + 4), cache_entry::signature)), "S1");
            EXPECT_EQ(get(rd32(OUT + 4), cache_entry::info) != 0, k.cache_option != 0);
        }
        if (k.result != 0) {
            EXPECT_EQ(call(op_find, 0, {HANDLE, 0, (u32)get(op, pending_op::id)}), 1u) << "kept for its failure record";
            EXPECT_EQ(get(inst(), pc::disconnect_pending), k.result == 3 ? 1 : 0);
            continue;
        }
        EXPECT_EQ(call(op_find, 0, {HANDLE, 0, (u32)get(op, pending_op::id)}), 0u);
        const u32 e = get(inst(), pc::event_head);
        ASSERT_NE(e, 0u);
        const u32 res = get(e, client_event::payload);
        namespace pr = profile_info_result;
        EXPECT_EQ(get(res, pr::result), 0);
        EXPECT_EQ(get(res, pr::profile_id), 61);
        EXPECT_EQ(get(res, pr::choice_14), k.choice);
        EXPECT_EQ(get(res, pr::value_6), k.value_6);
        EXPECT_EQ(get(res, pr::value_15), k.value_15);
        EXPECT_EQ((i32)rd32(res + pr::values_17), k.value_17);
        if (k.reply == full) {
            EXPECT_EQ(guest_text(res + pr::text_1), "Nora");
            EXPECT_EQ(guest_text(res + pr::chars_8), "abcdefghij");
            EXPECT_EQ(get(res, pr::real_10), 0x40200000u);
            EXPECT_EQ(get(res, pr::day), 15);
            EXPECT_EQ(get(res, pr::month), 5);
            EXPECT_EQ(get(res, pr::year), 1990);
            EXPECT_EQ((i32)rd32(res + pr::values_17 + 32), 25);
        }
    }
    EXPECT_EQ(g_heap.bad_frees, 0u);
}

// A reply naming a profile id of 0 or below reaches the game but never the cache.
TEST_F(ProfileUnitTest, InfoRepliesWithNonPositiveIdsStayOutOfTheCache) {
    connect(pc::STATE_LOGGED_IN);
    const u32 table = get(inst(), pc::cache);
    for (const char* id : {"0", "-3"}) {
        waiting_link(ctx, (i32)std::stoi(id), LINK_AWAIT_SIGNATURE);
        call(op_new, 0, {HANDLE, 2, 0, OUT, 0, CALLBACK, 0});
        put_string(TEXT, std::string("\\pi\\\\pid\\") + id + "\\sig\\S1");
        EXPECT_EQ(call(profile_info_handle_reply, 0, {HANDLE, rd32(OUT), TEXT}), 0u) << id;
        EXPECT_EQ(get(get(inst(), pc::links), peer_link::state), LINK_SIGNATURE_READY) << id;
        EXPECT_EQ(call(net_hash_count, 0, {table}), 0u) << id;
    }
    g_delivered.clear();
    call(pc_dispatch_events, 0, {HANDLE, 0});
    EXPECT_EQ(g_delivered, (std::vector<std::string>{"0", "0"}));
}

TEST_F(ProfileUnitTest, InfoLookUpsAnswerFromTheCacheOnlyWhenAllowed) {
    connect(pc::STATE_LOGGED_IN);
    set(inst(), pc::session_key, 9);
    const u32 e = call(cache_find_or_add, 0, {HANDLE, 61});
    set(e, cache_entry::info, make_info("Nora", "n@x"));
    const struct {
        i32 option;
        u32 mode, callback;
        bool cached;
    } cases[] = {{1, 1, CALLBACK, true}, {0, 1, CALLBACK, false}, {1, 0, CALLBACK, false}, {1, 1, 0, false}};
    for (const auto& k : cases) {
        set(inst(), pc::cache_option, k.option);
        set(inst() + pc::send_buf, tb::length, 0);
        set(inst(), pc::next_op_id, 5);
        g_delivered.clear();
        EXPECT_EQ(call(profile_info_get, 0, {HANDLE, 61, k.mode, 0, k.callback, 0}), 0u);
        EXPECT_EQ(buffer_bytes(inst() + pc::send_buf), k.cached ? "" : "\\getpi\\\\sk\\9\\pid\\61\\id\\5\\final\\")
            << k.option << k.mode << k.callback;
        EXPECT_EQ(call(op_find, 0, {HANDLE, 0, 5}), k.cached ? 0u : 1u);
        call(pc_dispatch_events, 0, {HANDLE, 0});
        EXPECT_EQ(g_delivered, k.cached ? std::vector<std::string>{"0"} : std::vector<std::string>{});
        if (!k.cached) {
            call(op_find, 0, {HANDLE, OUT, 5});
            call(op_remove, 0, {HANDLE, rd32(OUT)});
        }
    }
}

// ---- Requests about other players, link removal --------------------------------------------------------
TEST_F(ProfileUnitTest, GrantsRemovalsAndRelayedMessages) {
    connect(pc::STATE_LOGGED_IN);
    set(inst(), pc::session_key, 9);
    const u32 sb = inst() + pc::send_buf;
    // A grant with two requests keeps the text; the second, with the option off, frees it.
    const u32 e = call(cache_find_or_add, 0, {HANDLE, 70});
    set(e, cache_entry::request_text, heap_text("R32"));
    set(e, cache_entry::request_count, 2);
    EXPECT_EQ(call(pc_authorize_peer, 0, {HANDLE, 70}), 0u);
    EXPECT_EQ(get(e, cache_entry::request_count), 1);
    EXPECT_EQ(guest_text(get(e, cache_entry::request_text)), "R32");
    set(inst(), pc::cache_option, 0);
    EXPECT_EQ(call(pc_authorize_peer, 0, {HANDLE, 70}), 0u);
    EXPECT_EQ(buffer_bytes(sb), "\\grant\\\\sk\\9\\to\\70\\gsig\\R32\\final\\\\grant\\\\sk\\9\\to\\70\\gsig\\R32\\final\\");
    EXPECT_EQ(call(cache_find, 0, {HANDLE, 70, 0}), 0u) << "left empty: removed";
    EXPECT_EQ(call(pc_authorize_peer, 0, {HANDLE, 70}), 2u);
    EXPECT_EQ(guest_text(inst() + pc::error_text), "unknown profile");

    // Four listed players; removing index 1 closes the gap.
    set(sb, tb::length, 0);
    for (u32 id = 80; id < 84; ++id) {
        put_string(TEXT, "\\bm\\100\\f\\" + std::to_string(id) + "\\msg\\|s|1");
        call(pc_handle_peer_message, 0, {HANDLE, TEXT});
    }
    ASSERT_EQ(get(inst(), pc::list_count), 4);
    EXPECT_EQ(call(pc_remove_peer, 0, {HANDLE, 81, 0}), 0u);
    EXPECT_EQ(get(inst(), pc::list_count), 3);
    std::vector<i32> indexes;
    for (u32 id : {80u, 82u, 83u}) {
        call(cache_find, 0, {HANDLE, id, OUT});
        indexes.push_back(get(get(rd32(OUT), cache_entry::status), peer_status::list_index));
    }
    EXPECT_EQ(indexes, (std::vector<i32>{0, 1, 2}));
    EXPECT_EQ(call(cache_find, 0, {HANDLE, 81, 0}), 0u);
    EXPECT_EQ(buffer_bytes(sb), "");
    // A cached player without a status, told: only the removal message.
    const u32 plain = call(cache_find_or_add, 0, {HANDLE, 90});
    set(plain, cache_entry::request_text, heap_text("keep"));
    EXPECT_EQ(call(pc_remove_peer, 0, {HANDLE, 90, 1}), 0u);
    EXPECT_EQ(buffer_bytes(sb), "\\drop\\\\sk\\9\\who\\90\\final\\");
    EXPECT_EQ(get(inst(), pc::list_count), 3);
    EXPECT_EQ(call(cache_find, 0, {HANDLE, 90, 0}), 1u);

    // Routes: no link and no port: relayed at once, cut to 3500 characters; an established link:
    // queued on it, never relayed.
    set(sb, tb::length, 0);
    put_string(TEXT, std::string(5000, 'm'));
    EXPECT_EQ(call(pc_send_to_peer, 0, {HANDLE, 80, 1, TEXT}), 0u);
    EXPECT_EQ(buffer_bytes(sb), "\\bm\\1\\sk\\9\\t\\80\\msg\\" + std::string(3500, 'm') + "\\final\\");
    set(sb, tb::length, 0);
    const u32 link = waiting_link(ctx, 80, LINK_ESTABLISHED);
    put_string(TEXT, "hi");
    EXPECT_EQ(call(pc_send_to_peer, 0, {HANDLE, 80, 1, TEXT}), 0u);
    EXPECT_EQ(buffer_bytes(sb), "");
    const u32 queue = get(link, peer_link::queue);
    ASSERT_EQ(call(net_array_count, 0, {queue}), 1u);
    EXPECT_EQ(buffer_bytes(call(net_array_get, 0, {queue, 0}) + link_message::frame), std::string("|t|1|n|2|end|\nhi") + '\0');
}

TEST_F(ProfileUnitTest, LinkRemovalRelaysPlayerMessagesAndTheWalkGoesOn) {
    connect(pc::STATE_LOGGED_IN);
    set(inst(), pc::session_key, 9);
    const u32 sb = inst() + pc::send_buf;
    // Queued types 1, 102, 5, 103, 200 and 208: the two player messages go to the service in order.
    const u32 link = waiting_link(ctx, 70, LINK_HELLO);
    const struct {
        u32 type;
        const char* text;
    } queued[] = {{1, "one"}, {102, "ping"}, {5, "five"}, {103, "pong"}, {200, "t0"}, {208, "t8"}};
    for (const auto& q : queued) {
        put_string(TEXT, q.text);
        EXPECT_EQ(call(peer_link_queue_message, 0, {HANDLE, link, q.type, TEXT}), 0u);
    }
    call(peer_link_remove, 0, {HANDLE, link});
    EXPECT_EQ(buffer_bytes(sb), "\\bm\\1\\sk\\9\\t\\70\\msg\\one\\final\\\\bm\\5\\sk\\9\\t\\70\\msg\\five\\final\\");
    EXPECT_EQ(get(inst(), pc::links), 0u);

    // A link that fails (its player is not cached) is removed; the walk goes on to the next,
    // whose deadline has passed.
    set(sb, tb::length, 0);
    const u32 late = waiting_link(ctx, 71, LINK_AWAIT_SIGNATURE);
    set(late, peer_link::deadline, 1000);
    waiting_link(ctx, 72, LINK_SIGNATURE_READY);
    const u32 live = waiting_link(ctx, 73, LINK_AWAIT_SIGNATURE);
    EXPECT_EQ(call(peer_links_poll, 0, {HANDLE}), 0u);
    EXPECT_EQ(get(inst(), pc::links), live);
    EXPECT_EQ(get(live, peer_link::next), 0u);
    EXPECT_EQ(guest_text(inst() + pc::error_text), "peer unreachable");

    // No link at all when its record or its queue cannot be had (nothing stays allocated).
    const u32 live_now = live_bytes();
    for (const u32 k : {1u, 2u, 3u}) {
        g_heap.fail_at = g_heap.calls + k;
        EXPECT_EQ(call(peer_link_new, 0, {HANDLE, 74, 1}), 0u) << k;
        EXPECT_EQ(get(inst(), pc::links), live) << k;
        EXPECT_EQ(live_bytes(), live_now) << k;
    }
    g_heap.fail_at = 0;
    call(pc_reset, 0, {HANDLE});
    call(pc_disconnect, 0, {HANDLE, 0});
    EXPECT_EQ(g_heap.bad_frees, 0u);
}

// ---- Transfer answers and relayed pings ----------------------------------------------------------------
TEST_F(ProfileUnitTest, TransferMessagesAreDeclinedAndRelayedPingsAnswered) {
    connect(pc::STATE_LOGGED_IN);
    set(inst(), pc::session_key, 9);
    guest_fill(LINK, 0, peer_link::size);
    set(LINK, peer_link::socket, (i32)SOCK);
    const struct {
        const char* text;
        std::string sent;
    } cases[] = {{"|tn|4,5,6|", std::string("|t|201|n|0|4.5.6||st|1|2||t|210|n|8|end|\ndeclined") + '\0'},
                 {"|tn|4,5|", ""},
                 {"nothing", ""}};
    for (const auto& k : cases) {
        g_out.clear();
        put_string(TEXT, k.text);
        call(pc_link_decline_transfer, 0, {HANDLE, LINK, 200, TEXT});
        EXPECT_EQ(g_out, k.sent) << k.text;
    }
    // The first failing write ends the answer.
    g_out.clear();
    g_send_calls = 0;
    g_send_errno = 32;
    wr32(OUT, 1);
    wr32(OUT + 4, 2);
    wr32(OUT + 8, 3);
    EXPECT_EQ(call(pc_link_send_transfer_reply, 0, {HANDLE, OUT, LINK, 2, 0}), 3u);
    EXPECT_EQ(g_send_calls, 1u);
    g_send_errno = 0;

    // A relayed ping (type 102) is answered through the service (no link, no port).
    put_string(TEXT, "\\bm\\102\\f\\9\\msg\\ping");
    EXPECT_EQ(call(pc_handle_peer_message, 0, {HANDLE, TEXT}), 0u);
    EXPECT_EQ(buffer_bytes(inst() + pc::send_buf), "\\bm\\103\\sk\\9\\t\\9\\msg\\relay-pong\\final\\");
}

// ---- Queries over their own connections -------------------------------------------------------------
constexpr u32 QCALLBACK = 0x09F80040u;
constexpr u32 USER_SEARCH = 1, USER_OWN_LIST = 7, USER_NAMES = 8, USER_VALUE = 5;
std::vector<std::string> g_seen;      // what the query callback received, one line per call
std::string g_next_page;              // given to the next receive whenever a page is delivered
size_t g_complete_on = 0;             // the search callback sets "complete" on this call (0: never)
bool g_logout_in_callback = false;    // the search callback logs out
std::vector<uintptr_t> g_page_depth;  // the host stack position of each search callback

void query_callback_double(CpuContext& c, u32) {
    const u32 rec = c.a1(), user = c.a2();
    std::string s;
    if (rd32(rec) != 0) {
        s = "failed " + std::to_string(rd32(rec));
    } else if (user == USER_SEARCH) {
        s = "page " + std::to_string(get(rec, search_result::count)) + " " + std::to_string(get(rec, search_result::status));
        for (i32 i = 0; i < get(rec, search_result::count); ++i) {
            const u32 m = get(rec, search_result::matches) + (u32)i * search_match::size;
            s += " " + std::to_string(get(m, search_match::profile_id)) + "/" + guest_text(m + search_match::text_a) + "/" +
                 guest_text(m + search_match::text_c);
        }
        int marker = 0;
        g_page_depth.push_back(reinterpret_cast<uintptr_t>(&marker));
        if (g_logout_in_callback) gcall<entry::pc_logout>(c, c.a0());
        if (g_seen.size() + 1 == g_complete_on)
            set(rec, search_result::status, search_result::COMPLETE);
        else if (!g_next_page.empty())
            g_in.push_back(g_next_page);
    } else if (user == USER_OWN_LIST) {
        s = "own " + std::to_string(get(rec, query_list_result::count));
        for (i32 i = 0; i < get(rec, query_list_result::count); ++i) {
            const u32 m = get(rec, query_list_result::items) + (u32)i * search_match::size;
            s += " " + std::to_string(get(m, search_match::profile_id)) + "/" + guest_text(m + search_match::text_a) + "/" +
                 guest_text(m + search_match::text_c);
        }
    } else if (user == USER_NAMES) {
        s = "names " + std::to_string(get(rec, query_list_result::count));
        for (i32 i = 0; i < get(rec, query_list_result::count); ++i)
            s += " " + guest_text(rd32(get(rec, query_list_result::items) + 4u * (u32)i));
    } else {
        s = "value " + std::to_string((i32)rd32(rec + 4));
    }
    g_seen.push_back(s);
}

std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += (s.empty() ? "" : "; ") + l;
    return s;
}

class ProfileQueryTest : public ProfileUnitTest {
protected:
    void SetUp() override {
        ProfileUnitTest::SetUp();
        g_seen.clear();
        g_next_page.clear();
        g_complete_on = 0;
        g_logout_in_callback = false;
        g_page_depth.clear();
        register_double(QCALLBACK, query_callback_double);
        // The query service's name, as an earlier look-up leaves it in the library's cache.
        put_string(entry::net_host_cache, "127.0.0.1");
        set(entry::net_host_cache, host_cache_record::address, 0x0100007Fu);
        entry::net_host_cache_count.set(1);
        set(inst(), pc::session_key, 9);
        set(inst(), pc::profile_id, 33);
        set(inst(), pc::service_id_2, 22);
        g_select = 1;
        g_writable = true;
    }
    u32 pass() { return call(pc_think, 0, {HANDLE, 0}); }
    u32 search(u32 name, u32 email, i32 n1, i32 n2, u32 blocking, u32 callback = QCALLBACK) {
        return gcall<entry::query_search>(ctx, HANDLE, name, 0u, email, 0u, 0u, (u32)n1, (u32)n2, blocking, callback, USER_SEARCH);
    }
    u32 start(i32 kind, u32 callback = QCALLBACK) {
        if (kind == 1) return search(TEXT, 0, 0, 0, 0, callback);
        if (kind == 7) return gcall<entry::query_type7>(ctx, HANDLE, 0u, callback, USER_OWN_LIST);
        return gcall<entry::query_type8>(ctx, HANDLE, TEXT, 0u, callback, USER_NAMES);
    }
    u32 query_op() {
        for (u32 op = get(inst(), pc::operations); op != 0; op = get(op, pending_op::next))
            if (get(op, pending_op::kind) == pending_op::KIND_QUERY) return op;
        return 0;
    }
    void drop_queries() {
        for (u32 op; (op = query_op()) != 0;) call(op_remove, 0, {HANDLE, op});
    }
    i32 open_queries() { return get(inst(), pc::query_conns); }
};

// The query service's host is ours, the loopback address: a query connects there, on the query
// service's port, with nothing stood in (the fixture's stand-ins are taken away first).
TEST_F(ProfileQueryTest, AQueryConnectsToTheLoopbackHost) {
    profile_support::unplace_texts();
    static u32 connected_to, connected_port;
    connected_to = connected_port = 0;
    hle_register_name("sceNetInetConnect", [](CpuContext& c) {
        connected_to = get(c.a1(), net_sockaddr::addr);
        connected_port = get(c.a1(), net_sockaddr::port);
        g_errno = 119;
        c.v0() = 0xFFFFFFFFu;
    });
    hle_resolve_stubs();
    EXPECT_EQ(start(7), 0u);
    EXPECT_EQ(connected_to, 0x0100007Fu) << "127.0.0.1";
    EXPECT_EQ(connected_port, 0xCD74u) << "port 29901, in network order";
    drop_queries();
}

TEST_F(ProfileQueryTest, RequestsCarryTheGivenCriteriaOnly) {
    const std::string tail = "\\game\\brassfall\\final\\";
    const struct {
        i32 kind;
        const char* name;
        const char* email;
        i32 n1, n2;
        std::string request;
    } cases[] = {
        {1, nullptr, nullptr, 7, 0, "\\search\\\\sk\\9\\pid\\33\\ns\\22\\n1\\7" + tail},
        {1, "Ann", "Ann@Example.COM1", 0, -5, "\\search\\\\sk\\9\\pid\\33\\ns\\22\\nick\\Ann\\mail\\ann@example.com1" + tail},
        {1, "", nullptr, 4, 6, "\\search\\\\sk\\9\\pid\\33\\ns\\22\\n1\\4\\skip\\6" + tail},
        {7, nullptr, nullptr, 0, 0, "\\others\\\\sk\\9\\pid\\33\\ns\\22" + tail},
        {8, "Abc", nullptr, 0, 0, "\\uniq\\\\pre\\Abc\\ns\\22" + tail},
    };
    for (const auto& k : cases) {
        g_out.clear();
        const u32 before = live_bytes();
        if (k.name != nullptr) put_string(TEXT, k.name);
        if (k.email != nullptr) put_string(TEXT + 0x100, k.email);
        u32 r;
        if (k.kind == 1)
            r = search(k.name != nullptr ? TEXT : 0u, k.email != nullptr ? TEXT + 0x100 : 0u, k.n1, k.n2, 0);
        else
            r = start(k.kind);
        EXPECT_EQ(r, 0u) << k.request;
        EXPECT_EQ(open_queries(), 1);
        const u32 q = get(query_op(), pending_op::argument);
        if (k.kind == 1) {
            EXPECT_EQ(get(q, query_conn::number_2), k.n2 > 0 ? k.n2 : 0);
        }
        // The first pass sees the connect done and queues the request, the second sends it.
        EXPECT_EQ(pass(), 0u);
        EXPECT_EQ(g_out, "");
        EXPECT_EQ(pass(), 0u);
        EXPECT_EQ(g_out, k.request);
        drop_queries();
        EXPECT_EQ(open_queries(), 0);
        EXPECT_EQ(live_bytes(), before);
    }
    // No criterion at all: refused before anything is made.
    const u32 before = live_bytes();
    put_string(TEXT, "");
    EXPECT_EQ(search(TEXT, 0, 0, 9, 0), 2u);
    EXPECT_EQ(guest_text(inst() + pc::error_text), "no search criterion");
    EXPECT_EQ(query_op(), 0u);
    EXPECT_EQ(open_queries(), 0);
    EXPECT_EQ(live_bytes(), before);
}

// The frame texts and refusal texts the client talks with are the image's own data. Where no rule
// found one, the step that needs it stops with the fatal naming it: a frame header is not judged
// against zeros, and a refusal stores no empty text.
TEST_F(ProfileQueryTest, AnUnknownKeyOfTheImageStopsWithItsNameInsteadOfSendingAnEmptyText) {
    const u32 sb = inst() + pc::send_buf;
    const struct {
        const ImageData& row;
        const char* name;
        std::function<void()> run;
    } cases[] = {
        {entry::FRAME_HEADER_END, "FRAME_HEADER_END",
         [&] { put_buffer(BUF, std::string("|t|1|n|3|end|\nabc") + '\0'), call(pc_link_frame_parse, 0, {HANDLE, BUF, OUT, OUT + 4, OUT + 8}); }},
        {entry::PC_ERR_SLOT, "PC_ERR_SLOT", [&] { call(pc_set_callback, 0, {HANDLE, 9, CALLBACK, 0}); }},
        {entry::PC_ERR_NO_MESSAGE, "PC_ERR_NO_MESSAGE", [&] { call(pc_send_message, 0, {HANDLE, 50, 0}); }},
        // A transfer answer given no text of its own takes the image's default text, which the
        // other player's game reads: no empty text goes in its place.
        {entry::pc_transfer_reply_text, "pc_transfer_reply_text", [&] { call(pc_link_send_transfer_reply, 0, {HANDLE, OUT, LINK, 2, 0}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_out.clear();
        set(sb, tb::length, 0);
        wr8(inst() + pc::error_text, 0);
        const u32 place = guest_global_addresses[c.row.index];
        image_data_unplace(c.row);  // as the start-up leaves a row no rule found
        EXPECT_EQ(fatal_message_of(c.run), std::string("image data: ") + c.name + " is used, but where the game image keeps it is not known");
        guest_global_addresses[c.row.index] = place;
        EXPECT_EQ(g_out, "") << "nothing went out";
        EXPECT_EQ(buffer_bytes(sb).find("\\final\\"), std::string::npos) << buffer_bytes(sb);
        EXPECT_EQ(guest_text(inst() + pc::error_text), "");
        drop_queries();
    }
    // With the texts in place the same steps send whole messages.
    start(7);
    pass();
    pass();
    EXPECT_EQ(g_out, "\\others\\\\sk\\9\\pid\\33\\ns\\22\\game\\brassfall\\final\\");
    drop_queries();
}

TEST_F(ProfileQueryTest, RepliesAreParsedDeliveredAndHostileOnesRefused) {
    const std::string two = "\\bsr\\11\\nick\\ann\\zz\\q\\first\\A\\bsr\\12\\nick\\bob\\bsrdone\\";
    const struct {
        i32 kind;
        bool callback;
        std::string reply;
        size_t complete_on;
        std::string seen;
        i32 open_after, next_from, error;
    } cases[] = {
        {1, true, two + "\\more\\0\\final\\", 0, "page 2 1537 11/ann/A 12/bob/", 0, 0, 0},
        {1, true, two + "\\more\\1\\final\\", 0, "page 2 1536 11/ann/A 12/bob/", 1, 2, 0},
        {1, true, two + "\\more\\1\\final\\", 1, "page 2 1536 11/ann/A 12/bob/", 0, 0, 0},
        // A page without matches starts no next page, whatever it says.
        {1, true, "\\bsrdone\\\\more\\1\\final\\", 0, "page 0 1536", 0, 0, 0},
        {1, true, "\\bsr\\11\\bogus\\1\\bsrdone\\\\more\\0\\final\\", 0, "page 1 1537 11//", 0, 0, 0},
        {1, true, "\\bogus\\1\\final\\", 0, "failed 3", 0, 0, 1},
        // A reply that ends inside a match fails as malformed.
        {1, true, "\\bsr\\11\\nick\\ann\\final\\", 0, "failed 3", 0, 0, 1},
        {1, true, "\\error\\\\err\\260\\errmsg\\nope\\final\\", 0, "", 0, 0, 260},
        {7, true, "\\otherslist\\\\o\\5\\nick\\x\\fn\\F\\first\\no\\oldone\\\\final\\", 0, "own 1 5/x/F", 0, 0, 0},
        {7, true, "\\otherslist\\\\bogus\\\\final\\", 0, "failed 3", 0, 0, 1},
        {7, false, "junk\\final\\", 0, "", 0, 0, 0},
        {8, true, "\\us\\3\\nick\\a\\nick\\b\\usdone\\\\final\\", 0, "names 2 a b", 0, 0, 0},
        // More items than announced, a negative count, or one the reply cannot hold: refused.
        {8, true, "\\us\\2\\nick\\a\\nick\\b\\nick\\c\\usdone\\\\final\\", 0, "failed 3", 0, 0, 1},
        {8, true, "\\us\\0\\nick\\a\\usdone\\\\final\\", 0, "failed 3", 0, 0, 1},
        {8, true, "\\us\\-1\\usdone\\\\final\\", 0, "failed 3", 0, 0, 1},
        {8, true, "\\us\\99999999\\usdone\\\\final\\", 0, "failed 3", 0, 0, 1},
        {8, false, "junk\\final\\", 0, "", 0, 0, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.reply);
        g_seen.clear();
        g_in.clear();
        g_complete_on = k.complete_on;
        set(inst(), pc::last_error, 0);
        const u32 before = live_bytes();
        put_string(TEXT, "a");
        ASSERT_EQ(start(k.kind, k.callback ? QCALLBACK : 0u), 0u);
        const u32 first = query_op();
        pass();
        pass();
        g_in.push_back(k.reply);
        EXPECT_EQ(pass(), 0u);
        EXPECT_EQ(joined(g_seen), k.seen);
        EXPECT_EQ(open_queries(), k.open_after);
        EXPECT_EQ(get(inst(), pc::last_error), k.error);
        if (k.open_after == 1) {
            ASSERT_NE(query_op(), first);
            EXPECT_EQ(get(get(query_op(), pending_op::argument), query_conn::number_2), k.next_from);
        }
        drop_queries();
        EXPECT_EQ(live_bytes(), before);
        EXPECT_EQ(g_heap.bad_frees, 0u);
    }
}

TEST_F(ProfileQueryTest, SearchCallbackMayEndTheSession) {
    // Logging out inside the callback frees the query; the step leaves its record alone then.
    g_logout_in_callback = true;
    const u32 before = live_bytes();
    put_string(TEXT, "a");
    ASSERT_EQ(search(TEXT, 0, 0, 0, 0), 0u);
    const u32 q = get(query_op(), pending_op::argument);
    pass();
    pass();
    g_in.push_back("\\bsr\\11\\bsrdone\\\\more\\1\\final\\");
    EXPECT_EQ(pass(), 0u);
    EXPECT_EQ(joined(g_seen), "page 1 1536 11//");
    EXPECT_EQ(get(q, query_conn::done), 0);  // the freed record was not written
    EXPECT_EQ(query_op(), 0u);
    EXPECT_EQ(g_heap.bad_frees, 0u);
    EXPECT_EQ(live_bytes(), before);
}

TEST_F(ProfileQueryTest, QueriesEndSixtySecondsAfterTheirConnectStarted) {
    const auto step = [&](u32 op) { return gcall<entry::pc_query_step>(ctx, HANDLE, op); };
    // Not blocking, connect still under way: 0 on every step up to 60 s, then 3 with 0xd02.
    g_select = 0;
    u32 t0 = g_ms;
    put_string(TEXT, "a");
    ASSERT_EQ(search(TEXT, 0, 0, 0, 0), 0u);
    u32 op = query_op();
    for (const u32 at : {0u, 30000u, 60000u}) {
        g_ms = t0 + at;
        EXPECT_EQ(step(op), 0u) << at;
    }
    g_ms = t0 + 60001;
    EXPECT_EQ(step(op), 3u);
    EXPECT_EQ(get(inst(), pc::last_error), (i32)QUERY_ERR_TIMEOUT);
    EXPECT_EQ(guest_text(inst() + pc::error_text), "query timed out");
    EXPECT_EQ(get(get(op, pending_op::argument), query_conn::done), 1);
    drop_queries();

    // A connect that took 50 s leaves 10 s for the reply.
    t0 = g_ms;
    set(inst(), pc::last_error, 0);
    ASSERT_EQ(search(TEXT, 0, 0, 0, 0), 0u);
    op = query_op();
    g_ms = t0 + 50000;
    g_select = 1;
    EXPECT_EQ(step(op), 0u);
    EXPECT_EQ(get(op, pending_op::progress), 4);
    g_ms = t0 + 60000;
    EXPECT_EQ(step(op), 0u);
    g_ms = t0 + 60001;
    EXPECT_EQ(step(op), 3u);
    EXPECT_EQ(get(inst(), pc::last_error), (i32)QUERY_ERR_TIMEOUT);
    drop_queries();

    // Blocking: a connect that never completes ends by the same limit instead of waiting forever,
    // and so does a reply that never comes.
    for (const i32 selected : {0, 1}) {
        g_select = selected;
        t0 = g_ms;
        set(inst(), pc::last_error, 0);
        EXPECT_EQ(search(TEXT, 0, 0, 0, 1), 0u);
        EXPECT_EQ(get(inst(), pc::last_error), (i32)QUERY_ERR_TIMEOUT) << selected;
        EXPECT_GT(g_ms - t0, 60000u);
        EXPECT_LT(g_ms - t0, 60100u);
        EXPECT_EQ(open_queries(), 0);
    }
    // Blocking, but no socket could be had: the start fails, and the query left behind (never
    // connected, no start time) is ended by the next pass rather than waited for without end.
    g_socket = 0xFFFFFFFFu;
    set(inst(), pc::last_error, 0);
    EXPECT_EQ(search(TEXT, 0, 0, 0, 1), 3u);
    EXPECT_EQ(get(inst(), pc::last_error), 5);
    EXPECT_EQ(open_queries(), 1);
    EXPECT_EQ(pass(), 0u);
    EXPECT_EQ(get(inst(), pc::last_error), (i32)QUERY_ERR_TIMEOUT);
    EXPECT_EQ(open_queries(), 0);
}

TEST_F(ProfileQueryTest, BlockingSearchPagesOnWithoutDeepeningTheStack) {
    // The service answers "more" for ever; the callback ends it on the sixth page.
    const std::string page = "\\bsr\\1\\bsr\\2\\bsrdone\\\\more\\1\\final\\";
    g_in.push_back(page);
    g_next_page = page;
    g_complete_on = 6;
    const u32 before = live_bytes();
    put_string(TEXT, "a");
    EXPECT_EQ(search(TEXT, 0, 0, 0, 1), 0u);
    ASSERT_EQ(g_seen.size(), 6u);
    for (const uintptr_t depth : g_page_depth) EXPECT_EQ(depth, g_page_depth[0]);
    // Each page asks from where the one before it ended.
    for (const char* from : {"\\skip\\2\\", "\\skip\\4\\", "\\skip\\10\\"})
        EXPECT_NE(g_out.find(from), std::string::npos) << from;
    EXPECT_EQ(g_out.find("\\skip\\12\\"), std::string::npos);
    EXPECT_EQ(open_queries(), 0);
    EXPECT_EQ(live_bytes(), before);
}

// ---- Field updates and one-value replies --------------------------------------------------------------
TEST_F(ProfileQueryTest, FieldUpdatesConvertCheckAndTravelTogether) {
    // The setters' row tables: codes 1798.. and 1536.. pick rows of the two setters.
    const u32 int_rows[8] = {13, 14, 17, 18, 1, 9, 0, 2};
    for (u32 i = 0; i < 8; ++i) wr32(image_data_stand_in(entry::profile_int_field_rows) + 4u * i, int_rows[i]);
    entry::profile_text_first_code.set(1536);
    const u32 text_rows[6] = {10, 11, 3, 1, 4, 23};
    for (u32 i = 0; i < 6; ++i) wr32(image_data_stand_in(entry::profile_text_field_rows) + 4u * i, text_rows[i]);
    const u32 a = inst() + pc::update_a, b = inst() + pc::update_b;
    const struct {
        bool text;
        i32 code;
        i32 number;
        const char* value;
        u32 result;
        std::string in_a, in_b, error;
    } cases[] = {
        {false, 1798, -1, nullptr, 2, "", "", "bad value"},
        {false, 1798, 0, nullptr, 0, "\\k08\\0", "", ""},
        {false, 1799, -17, nullptr, 0, "", "\\u4\\-1", ""},
        {false, 1800, 5, nullptr, 0, "", "\\u7\\1", ""},
        {false, 1801, 1281, nullptr, 0, "\\k14\\1", "", ""},
        {false, 1801, 7, nullptr, 2, "", "", "bad value"},
        {false, 1804, 3, nullptr, 2, "", "", "unknown field"},
        {false, 1797, 3, nullptr, 2, "", "", "unknown field"},
        {false, 1823, 3, nullptr, 2, "", "", "unknown field"},
        {true, 1536, 0, "abc", 2, "", "", "bad value"},
        {true, 1536, 0, "a", 2, "", "", "bad value"},
        {true, 1536, 0, "ab", 0, "\\k09\\ab", "", ""},
        {true, 1537, 0, "female", 0, "\\k14\\1", "", ""},
        {true, 1537, 0, "xavier", 0, "\\k14\\2", "", ""},
        {true, 1537, 0, "Male", 0, "\\k14\\0", "", ""},
        {true, 1538, 0, "Ann@Example.COM", 0, "", "\\k03\\ann@example.com", ""},
        {true, 1538, 0, "", 2, "", "", "bad value"},
        {true, 1539, 0, nullptr, 2, "", "", "bad value"},
        {true, 1541, 0, "42", 0, "\\k17\\42", "", ""},
        {true, 1530, 0, "42", 2, "", "", "unknown field"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.code) + " " + (k.value != nullptr ? k.value : std::to_string(k.number)));
        set(a, tb::length, 0);
        set(b, tb::length, 0);
        wr8(inst() + pc::error_text, 0);
        u32 r;
        if (k.text) {
            if (k.value != nullptr) put_string(TEXT, k.value);
            r = gcall<entry::profile_set_text>(ctx, HANDLE, (u32)k.code, k.value != nullptr ? TEXT : 0u);
        } else {
            r = gcall<entry::profile_set_int>(ctx, HANDLE, (u32)k.code, (u32)k.number);
        }
        EXPECT_EQ(r, k.result);
        EXPECT_EQ(buffer_bytes(a), k.in_a);
        EXPECT_EQ(buffer_bytes(b), k.in_b);
        EXPECT_EQ(guest_text(inst() + pc::error_text), k.error);
    }
    EXPECT_EQ(guest_text(inst() + pc::own_email), "ann@example.com");
    // A new password is kept and sent scrambled.
    put_string(entry::net_base64_table_1, "[]_");
    set(b, tb::length, 0);
    put_string(TEXT, "secret");
    EXPECT_EQ(gcall<entry::profile_set_text>(ctx, HANDLE, 1540u, TEXT), 0u);
    EXPECT_EQ(guest_text(inst() + pc::own_password), "secret");
    const std::string sent = buffer_bytes(b);
    EXPECT_EQ(sent.rfind("\\pwd\\", 0), 0u);
    EXPECT_GT(sent.size(), 5u);
    EXPECT_EQ(sent.find("secret"), std::string::npos);

    // Updates made before one flush travel in one message per buffer; then nothing is left.
    set(a, tb::length, 0);
    set(b, tb::length, 0);
    gcall<entry::profile_set_int>(ctx, HANDLE, 1798u, 0u);
    gcall<entry::profile_set_int>(ctx, HANDLE, 1802u, 5u);
    gcall<entry::profile_set_int>(ctx, HANDLE, 1803u, 3u);
    EXPECT_EQ(call(profile_updates_flush, 0, {HANDLE, BUF}), 0u);
    EXPECT_EQ(buffer_bytes(BUF), "\\updpro\\\\sk\\9\\k08\\0\\k06\\5\\final\\\\updusr\\\\sk\\9\\u0\\3\\final\\");
    set(BUF, tb::length, 0);
    EXPECT_EQ(call(profile_updates_flush, 0, {HANDLE, BUF}), 0u);
    EXPECT_EQ(get(BUF, tb::length), 0);
}

TEST_F(ProfileQueryTest, OneValueRepliesAnswerTheirOperation) {
    const struct {
        i32 kind;
        const char* reply;
        u32 result;
        std::string seen;
        i32 error;
    } cases[] = {
        {1, "\\val\\\\v\\42\\id\\2", 0, "value 42", 0},
        {1, "\\val\\\\id\\2", 3, "", 1},
        {1, "\\vax\\\\v\\42\\id\\2", 3, "", 1},
        {5, "\\ack\\\\id\\2", 0, "value 33", 0},
        {5, "\\error\\\\err\\9\\id\\2", 4, "", 9},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.reply);
        g_seen.clear();
        set(inst(), pc::last_error, 0);
        set(inst(), pc::disconnect_pending, 0);
        ASSERT_EQ(gcall<entry::op_new>(ctx, HANDLE, (u32)k.kind, 0u, OUT, 0u, QCALLBACK, USER_VALUE), 0u);
        const u32 op = rd32(OUT);
        put_string(TEXT, k.reply);
        EXPECT_EQ(call(op_handle_reply, 0, {HANDLE, op, TEXT}), k.result);
        call(pc_dispatch_events, 0, {HANDLE, 0});
        EXPECT_EQ(joined(g_seen), k.seen);
        EXPECT_EQ(get(inst(), pc::last_error), k.error);
        EXPECT_EQ(get(inst(), pc::operations) == 0, k.result == 0);
        if (get(inst(), pc::operations) != 0) call(op_remove, 0, {HANDLE, op});
    }
}

// ---- The game's interface -------------------------------------------------------------------------
TEST_F(ProfileQueryTest, InterfaceChecksItsArgumentsAndState) {
    connect(pc::STATE_LOGGED_IN);
    const u32 word = OUT + 0x100, sb = inst() + pc::send_buf;
    const auto error_text = [&] { return guest_text(inst() + pc::error_text); };

    // Creation: only while the service is available; out of memory leaves the word 0.
    entry::net_avail_status.set(0);
    wr32(word, 0x1234);
    EXPECT_EQ(call(pc_create, 0, {word, 1, 2}), 2u);
    EXPECT_EQ(rd32(word), 0x1234u);
    entry::net_avail_status.set(1);
    g_heap.fail_at = g_heap.calls + 1;
    EXPECT_EQ(call(pc_create, 0, {word, 1, 2}), 1u);
    EXPECT_EQ(rd32(word), 0u);
    EXPECT_EQ(call(pc_create, 0, {0, 1, 2}), 2u);

    // Each refusal: result 2 and its error text ("" when it has none).
    const struct {
        const char* what;
        const char* error;
    } refusals[] = {
        {"slot 9", "slot"},
        {"slot -1", "slot"},
        {"empty password", ""},
        {"login without callback", "argument"},
        {"unique name of 21", "name length"},
        {"look-up without callback", "argument"},
        {"search without callback", "argument"},
        {"request without text", "no text"},
        {"status without text", "no status"},
        {"status without location", "no location"},
        {"message without text", "no message"},
        {"list entry without record", "no record"},
        {"list index -1", "index"},
        {"list index past the list", "index"},
        {"profile id 0", ""},
        {"no error-code word", ""},
        {"no instance", ""},
    };
    put_string(TEXT, "Ann");
    put_string(TEXT + 0x40, "a@b");
    put_string(TEXT + 0x100, std::string(21, 'u'));
    for (u32 i = 0; i < sizeof refusals / sizeof refusals[0]; ++i) {
        wr8(inst() + pc::error_text, 0);
        put_string(TEXT + 0x80, i == 2 ? "" : "pw");
        u32 r = 0;
        switch (i) {
        case 0: r = call(pc_set_callback, 0, {HANDLE, 9, CALLBACK, 0}); break;
        case 1: r = call(pc_set_callback, 0, {HANDLE, 0xFFFFFFFFu, CALLBACK, 0}); break;
        case 2: r = gcall<entry::pc_login>(ctx, HANDLE, TEXT, TEXT + 0x40, TEXT + 0x80, 0u, 0u, CALLBACK, 0u); break;
        case 3: r = gcall<entry::pc_login>(ctx, HANDLE, TEXT, TEXT + 0x40, TEXT + 0x80, 0u, 0u, 0u, 0u); break;
        case 4: r = gcall<entry::pc_lookup_unique_name>(ctx, HANDLE, TEXT + 0x100, 0u, QCALLBACK, 8u); break;
        case 5: r = gcall<entry::pc_lookup_unique_name>(ctx, HANDLE, TEXT, 0u, 0u, 0u); break;
        case 6: r = gcall<entry::pc_search>(ctx, HANDLE, TEXT, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u); break;
        case 7: r = call(pc_request_add, 0, {HANDLE, 50, 0}); break;
        case 8: r = call(pc_set_status, 0, {HANDLE, 1, 0, TEXT}); break;
        case 9: r = call(pc_set_status, 0, {HANDLE, 1, TEXT, 0}); break;
        case 10: r = call(pc_send_message, 0, {HANDLE, 50, 0}); break;
        case 11: r = call(pc_get_list_entry, 0, {HANDLE, 0, 0}); break;
        case 12: r = call(pc_get_list_entry, 0, {HANDLE, 0xFFFFFFFFu, OUT}); break;
        case 13: r = call(pc_get_list_entry, 0, {HANDLE, 0, OUT}); break;
        case 14: r = gcall<entry::pc_get_profile>(ctx, HANDLE, 0u, 1u, 0u, QCALLBACK, 0u); break;
        case 15: r = call(pc_last_error_code, 0, {HANDLE, 0}); break;
        default: r = call(pc_process, 0, {OUT + 0x200}); break;
        }
        EXPECT_EQ(r, 2u) << refusals[i].what;
        EXPECT_EQ(error_text(), refusals[i].error) << refusals[i].what;
    }
    EXPECT_EQ(get(inst() + pc::send_buf, tb::length), 0);
    EXPECT_EQ(query_op(), 0u);

    // Accepted: slot 8, a unique name of 20, the last error code.
    EXPECT_EQ(call(pc_set_callback, 0, {HANDLE, 8, CALLBACK, 77}), 0u);
    EXPECT_EQ(rd32(inst() + pc::callback_pair(8) + 4), 77u);
    put_string(TEXT, std::string(20, 'u'));
    EXPECT_EQ(gcall<entry::pc_lookup_unique_name>(ctx, HANDLE, TEXT, 0u, QCALLBACK, 8u), 0u);
    ASSERT_NE(query_op(), 0u);
    EXPECT_EQ(guest_text(get(query_op(), pending_op::argument) + query_conn::text_2), std::string(20, 'u'));
    drop_queries();
    set(inst(), pc::last_error, 260);
    EXPECT_EQ(call(pc_last_error_code, 0, {HANDLE, OUT}), 0u);
    EXPECT_EQ(rd32(OUT), 260u);

    // Status: sent when new, not again unchanged, whole again when only the location changed.
    const std::string status = "\\status\\1\\sk\\9\\statstring\\Play/ing\\locstring\\";
    put_string(TEXT, "Play\\ing");
    put_string(TEXT + 0x40, "Level 2");
    EXPECT_EQ(call(pc_set_status, 0, {HANDLE, 1, TEXT, TEXT + 0x40}), 0u);
    EXPECT_EQ(call(pc_set_status, 0, {HANDLE, 1, TEXT, TEXT + 0x40}), 0u);
    EXPECT_EQ(buffer_bytes(sb), status + "Level 2\\final\\");
    set(sb, tb::length, 0);
    put_string(TEXT + 0x40, "Level 3");
    EXPECT_EQ(call(pc_set_status, 0, {HANDLE, 1, TEXT, TEXT + 0x40}), 0u);
    EXPECT_EQ(buffer_bytes(sb), status + "Level 3\\final\\");

    // The add request and the profile-id message; backslashes go out as '/'.
    set(sb, tb::length, 0);
    put_string(TEXT, "let\\me\\in");
    EXPECT_EQ(call(pc_request_add, 0, {HANDLE, 50, TEXT}), 0u);
    EXPECT_EQ(call(pc_send_id_message, 0, {HANDLE, 50}), 0u);
    EXPECT_EQ(buffer_bytes(sb), "\\addbuddy\\\\sk\\9\\newprofileid\\50\\reason\\let/me/in\\final\\"
                                "\\pinvite\\\\sk\\9\\profileid\\50\\final\\");

    // A listed player without status text reads as an empty text.
    const u32 e = call(cache_find_or_add, 0, {HANDLE, 61});
    const u32 st = heap_take(peer_status::size);
    guest_fill(st, 0, peer_status::size);
    set(st, peer_status::status_code, 2);
    set(st, peer_status::location_text, heap_text("Dock"));
    set(st, peer_status::address, 0x0100007Fu);
    set(st, peer_status::port, 0x3412u);
    set(e, cache_entry::status, st);
    set(inst(), pc::list_count, 1);
    guest_fill(OUT, 0xEE, list_entry_result::size);
    EXPECT_EQ(call(pc_get_list_entry, 0, {HANDLE, 0, OUT}), 0u);
    EXPECT_EQ(get(OUT, list_entry_result::profile_id), 61);
    EXPECT_EQ(get(OUT, list_entry_result::status_code), 2);
    EXPECT_EQ(guest_text(OUT + list_entry_result::status_text), "");
    EXPECT_EQ(guest_text(OUT + list_entry_result::location_text), "Dock");
    EXPECT_EQ(get(OUT, list_entry_result::address), 0x0100007Fu);
    EXPECT_EQ(get(OUT, list_entry_result::port), 0x3412);

    // Dropping one of two requests keeps the text; the last one takes it (cache option off).
    set(inst(), pc::cache_option, 0);
    const u32 r = call(cache_find_or_add, 0, {HANDLE, 62});
    set(r, cache_entry::request_count, 2);
    set(r, cache_entry::request_text, heap_text("please"));
    EXPECT_EQ(call(pc_drop_request, 0, {HANDLE, 62}), 0u);
    EXPECT_EQ(get(r, cache_entry::request_count), 1);
    EXPECT_EQ(guest_text(get(r, cache_entry::request_text)), "please");
    EXPECT_EQ(call(pc_drop_request, 0, {HANDLE, 62}), 0u);
    EXPECT_EQ(call(cache_find, 0, {HANDLE, 62, 0}), 0u);

    // Disconnected: every operation that talks to the service refuses.
    connect(pc::STATE_DISCONNECTED);
    put_string(TEXT, "x");
    const struct {
        const char* what;
        u32 result;
    } refused[] = {
        {"status", call(pc_set_status, 0, {HANDLE, 1, TEXT, TEXT})},
        {"request", call(pc_request_add, 0, {HANDLE, 50, TEXT})},
        {"grant", call(pc_grant_request, 0, {HANDLE, 50})},
        {"drop", call(pc_drop_request, 0, {HANDLE, 50})},
        {"remove", call(pc_remove_from_list, 0, {HANDLE, 50})},
        {"message", call(pc_send_message, 0, {HANDLE, 50, TEXT})},
        {"id message", call(pc_send_id_message, 0, {HANDLE, 50})},
        {"own list", call(pc_query_list, 0, {HANDLE, 0, QCALLBACK, 7})},
        {"profile", gcall<entry::pc_get_profile>(ctx, HANDLE, 50u, 1u, 0u, QCALLBACK, 0u)},
    };
    for (const auto& k : refused) {
        EXPECT_EQ(k.result, 2u) << k.what;
    }
    EXPECT_EQ(error_text(), "disconnected");
    EXPECT_EQ(query_op(), 0u);
}

}  // namespace profile_unit_test

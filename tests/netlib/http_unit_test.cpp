// The HTTP client on guest memory: byte buffers, the connection table and its encryption and
// redirect resets, the decryption step's compaction, the completion callback, the processing
// step through the request steps over a scripted socket layer (state chaining, re-entry, status
// mapping, redirects, the quiet end and the no-progress deadline), the upload's sizes and
// content types, the public operations, and the event report.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "game/libc/entries.h"
#include "game/netlib/crypto.h"
#include "game/netproto/entries.h"
#include "runtime/core/hle.h"
#include "runtime/core/modules.h"
#include "tests/netlib/http_support.h"
#include "tests/support/stub_table.h"
#include "tests/support/image_table.h"

namespace http_unit_test {
using namespace http_support;
namespace hc = http_conn;
namespace nb = net_buffer;
namespace sc = secure_channel;

// OWNER is the record the byte buffers report their failures to, and BUF lies 0x400 bytes after
// it, just past the part SetUp clears. STORAGE has 0x1000 bytes before BYTES begins, so a longer
// text written there runs on into BYTES.
constexpr u32 OWNER = 0x09000000u, BUF = OWNER + 0x400, STORAGE = 0x09001000u, BYTES = 0x09002000u;
// Plain guest addresses that mean something once a test registers a double at them; the library
// calls back through them as it would call its user's code.
constexpr u32 COMPLETED_CB = 0x09F80000u, PROGRESS_CB = 0x09F80100u;

// The scripted time in milliseconds. Tests move it by hand, so a wait of thirty seconds costs
// nothing and no result depends on the host's speed.
u32 g_now = 0;
// What the library did that can be seen from outside, in order: sockets closed and callbacks made.
// Most checks compare the whole list, so an extra or a missing entry fails as well as a wrong one.
std::vector<std::string> g_calls;
// The count select returns. It is independent of the two flags for the sets, so a test that wants
// a ready socket has to set the count and the flags together, as socket_ready does.
i32 g_select_result = 0;
u32 g_select_readable = 0;
// What the completion callback answers in CompletionCallbackDecidesWhoKeepsTheBody: 0 means the
// callback keeps the body, 1 leaves it with the connection.
u32 g_cb_result = 0;
u32 g_select_writable = 0;
std::string g_reply;  // what the scripted socket has to read

class HttpUnitTest : public GuestFixture {
public:
    // The library's memory hooks are its user's code: the test's hooks (the shared bump storage,
    // every live block known, a chosen call that fails) take the place of the defaults through
    // the library's own setter; the aligned one stays the default.
    static constexpr u32 HOOK_ALLOC = 0x09F80800u, HOOK_FREE = HOOK_ALLOC + 4, HOOK_REALLOC = HOOK_ALLOC + 8;
    // The library calls its hooks by guest address, so each host function is registered at an
    // address of its own and the setter is then given those addresses. The fourth argument passes
    // the library's own aligned allocator back to it.
    void stand_in_heap(GuestFn a, GuestFn f, GuestFn r) {
        register_double(HOOK_ALLOC, a);
        register_double(HOOK_FREE, f);
        register_double(HOOK_REALLOC, r);
        gcall<entry::net_set_mem_hooks>(ctx, HOOK_ALLOC, HOOK_FREE, HOOK_REALLOC,
                                        guest_entry_address(entry::net_default_alloc_aligned));
    }
    // Public, because the cases of BufferOperations are plain functions that reach the fixture
    // through a reference and not through `this`.
    void put_string_at(u32 at, const std::string& s) { put_string(at, s); }
    void put_bytes_at(u32 at, const std::vector<u8>& b) { put_bytes(at, b.data(), (u32)b.size()); }

protected:
    // The scripted state lives in globals that outlast a fixture, so each value is put back here;
    // otherwise one test's reply or clock would leak into the next. The base class goes first
    // because everything after it writes guest memory or registers handlers.
    void SetUp() override {
        GuestFixture::SetUp();
        g_now = 1000;
        g_calls.clear();
        g_select_result = 0;
        g_select_readable = 0;
        g_select_writable = 0;
        g_reply.clear();
        g_cb_result = 0;
        // One import row for each system call the client may reach. Each call scripted below has
        // its row here; sceNetInetInetAddr has a row too but gets no script in this function.
        std::vector<StubEntry> rows;
        for (const char* n : {"sceNetInetSelect", "sceNetInetShutdown", "sceNetInetClose", "sceNetInetGetErrno", "sceNetInetRecv",
                              "sceNetInetSocket", "sceNetInetSetsockopt", "sceNetInetConnect", "sceNetInetSend",
                              "sceNetInetInetAddr", "sceKernelRotateThreadReadyQueue", "sceRtcGetCurrentTick"})
            add_stub(rows, "HttpUnitTest", n);
        install_stubs(rows);
        net_register();
        hle_register_name("sceNetInetSelect", [](CpuContext& c) {
            // a1 = the readable set (socket 3 is bit 3 of its first word).
            // a2 = the writable set.
            if (c.a1() != 0) wr32(c.a1(), g_select_readable ? 8u : 0u);
            // The sets are written, not masked: 8 is bit 3, the scripted socket, and it appears
            // whether or not the caller asked for that socket.
            if (c.a2() != 0) wr32(c.a2(), g_select_writable ? 8u : 0u);
            // The exception set comes back empty, so select never reports an error on the socket.
            if (c.a3() != 0) wr32(c.a3(), 0u);
            c.v0() = (u32)g_select_result;
        });
        hle_register_name("sceNetInetShutdown", [](CpuContext& c) { c.v0() = 0; });
        hle_register_name("sceNetInetClose", [](CpuContext& c) {
            // The socket's number goes into the log, so a test can tell which connection gave its
            // socket back: "close 7" for a socket set by hand, "close 3" for the scripted one.
            g_calls.push_back("close " + std::to_string(c.a0()));
            c.v0() = 0;
        });
        // Every failed socket call reads as "try again later", so the -1 that recv gives on an
        // empty reply means no bytes yet and not a broken connection.
        hle_register_name("sceNetInetGetErrno", [](CpuContext& c) { c.v0() = NET_EAGAIN; });
        // The scripted socket: socket 3, connected at once, takes every byte sent, and reads
        // g_reply (then nothing yet).
        hle_register_name("sceNetInetRecv", [](CpuContext& c) {
            // An empty reply gives -1 and not 0, because a recv of 0 bytes means that the other
            // side has closed.
            if (g_reply.empty()) return void(c.v0() = 0xFFFFFFFFu);
            // A reply longer than the caller's room is handed out in pieces: this call takes what
            // fits, and the rest stays in g_reply for the next one.
            const u32 n = std::min<u32>(c.a2(), (u32)g_reply.size());
            guest_write_bytes(c.a1(), g_reply.data(), n);
            g_reply.erase(0, n);
            c.v0() = n;
        });
        hle_register_name("sceNetInetSocket", [](CpuContext& c) { c.v0() = 3; });
        hle_register_name("sceNetInetSetsockopt", [](CpuContext& c) { c.v0() = 0; });
        hle_register_name("sceNetInetConnect", [](CpuContext& c) { c.v0() = 0; });
        // The full length is reported as sent, so partial sends do not occur in these tests.
        hle_register_name("sceNetInetSend", [](CpuContext& c) { c.v0() = c.a2(); });
        hle_register_name("sceKernelRotateThreadReadyQueue", [](CpuContext& c) { c.v0() = 0; });
        // The system clock the library's millisecond clock reads: g_now milliseconds.
        hle_register_name("sceRtcGetCurrentTick", [](CpuContext& c) {
            // The tick counts microseconds in 64 bits. The widening has to come before the
            // multiplication: 0xFFFFFF00 milliseconds times 1000 does not fit 32 bits, and the
            // wrap test at the end of the deadline checks uses that value.
            const u64 us = (u64)g_now * 1000u;
            wr32(c.a0(), (u32)us);
            wr32(c.a0() + 4, (u32)(us >> 32));
            c.v0() = 0;
        });
        hle_resolve_stubs();
        install(*this);
        // Clears OWNER up to the point where BUF begins, so a buffer test starts with result and
        // completed at 0.
        guest_fill(OWNER, 0, 0x400);
    }

    // Gives the guest address of the new connection record, or 0 when the heap refuses a part of
    // it.
    u32 new_conn() { return gcall<entry::http_conn_new>(ctx); }
};

// ---- Byte buffers --------------------------------------------------------------------------------------
TEST_F(HttpUnitTest, BufferOperations) {
    struct Case {
        const char* name;
        // A plain function pointer, so a case can capture nothing; the fixture and the context
        // come in as parameters.
        void (*run)(HttpUnitTest&, CpuContext&);
    };
    const Case cases[] = {
        {"an empty text appends nothing",
         [](HttpUnitTest& t, CpuContext& c) {
             ASSERT_EQ(gcall<entry::net_buffer_init>(c, OWNER, BUF, 16u, 16u), 1u);
             t.put_string_at(BYTES, "");
             // A length of 0 asks the append to measure the text up to its zero. Here that finds
             // nothing, and the append still succeeds and leaves a terminated buffer.
             EXPECT_EQ(gcall<entry::net_buffer_append>(c, BUF, BYTES, 0u), 1u);
             EXPECT_EQ(get(BUF, nb::len), 0);
             EXPECT_EQ(rd8(get(BUF, nb::data)), 0u);
         }},
        {"a fixed buffer of 8 takes 7 bytes",
         [](HttpUnitTest& t, CpuContext& c) {
             // The marker byte shows that the initialisation itself writes the closing zero,
             // before anything is appended.
             wr8(STORAGE, 0x55);
             ASSERT_EQ(gcall<entry::net_buffer_init_fixed>(c, OWNER, BUF, STORAGE, 8u), 1u);
             EXPECT_EQ(rd8(STORAGE), 0u);
             t.put_string_at(BYTES, "abcdefg");
             // Seven characters and the closing zero fill the 8 bytes exactly. The 'h' that
             // follows would need a ninth.
             EXPECT_EQ(gcall<entry::net_buffer_append>(c, BUF, BYTES, 0u), 1u);
             EXPECT_EQ(gcall<entry::net_buffer_append_char>(c, BUF, (u32)'h'), 0u);
             // The buffer reports to its owner: running full sets the connection's result and
             // marks it completed, so the caller need not pass the failure on by hand.
             EXPECT_EQ(get(OWNER, hc::result), hc::RESULT_BUFFER_FULL);
             EXPECT_EQ(get(OWNER, hc::completed), 1u);
             EXPECT_EQ(buffer_text(BUF), "abcdefg");
             EXPECT_EQ(gcall<entry::net_buffer_grow>(c, BUF, 8u), 0u) << "lent storage never grows";
             EXPECT_EQ(get(BUF, nb::size), 8);
             EXPECT_EQ(g_heap.calls, 0u);
         }},
        {"2048 by 1024 and 5000 more bytes: one growth to 5120",
         [](HttpUnitTest& t, CpuContext& c) {
             ASSERT_EQ(gcall<entry::net_buffer_init>(c, OWNER, BUF, 2048u, 1024u), 1u);
             guest_fill(BYTES, 'x', 5000);
             // The text and its zero need 5001 bytes. Growing from 2048 in steps of 1024 gives
             // 3072, 4096 and then 5120, and the size is worked out first so that the heap is
             // asked just once.
             EXPECT_EQ(gcall<entry::net_buffer_append>(c, BUF, BYTES, 5000u), 1u);
             EXPECT_EQ(get(BUF, nb::size), 5120);
             EXPECT_EQ(get(BUF, nb::len), 5000);
             EXPECT_EQ(rd8(get(BUF, nb::data) + 5000), 0u);
             EXPECT_EQ(g_heap.calls, 2u) << "the first storage, then one growth";
             gcall<entry::net_buffer_free>(c, BUF);
             EXPECT_EQ(get(BUF, nb::data), 0u);
             EXPECT_TRUE(g_heap.live.empty());
         }},
        {"a length near the top of the range fails as out of memory",
         [](HttpUnitTest& t, CpuContext& c) {
             ASSERT_EQ(gcall<entry::net_buffer_init>(c, OWNER, BUF, 2048u, 1024u), 1u);
             // With its zero the text needs 0x7FFFFFF1 bytes. The next multiple of 1024 is
             // 0x80000000, which no longer fits a signed 32-bit size, so the append has to fail
             // before it allocates or copies.
             EXPECT_EQ(gcall<entry::net_buffer_append>(c, BUF, BYTES, 0x7FFFFFF0u), 0u);
             EXPECT_EQ(get(OWNER, hc::result), hc::RESULT_NO_MEMORY);
             EXPECT_EQ(get(OWNER, hc::completed), 1u);
             EXPECT_EQ(get(BUF, nb::size), 2048);
             EXPECT_EQ(g_heap.calls, 1u) << "no growth was asked for";
         }},
        {"a growth the heap refuses",
         [](HttpUnitTest& t, CpuContext& c) {
             ASSERT_EQ(gcall<entry::net_buffer_init>(c, OWNER, BUF, 4u, 4u), 1u);
             // Three characters and the zero fill the 4 bytes, so the next character cannot go in
             // without a growth.
             t.put_string_at(BYTES, "abc");
             ASSERT_EQ(gcall<entry::net_buffer_append>(c, BUF, BYTES, 0u), 1u);
             // fail_at names one heap call, counted from 1. The growth that comes next fails, and
             // the one after it works again, which is what lets the second try with the same 'd'
             // succeed.
             g_heap.fail_at = g_heap.calls + 1;
             EXPECT_EQ(gcall<entry::net_buffer_append_char>(c, BUF, (u32)'d'), 0u);
             EXPECT_EQ(get(OWNER, hc::result), hc::RESULT_NO_MEMORY);
             // A refused growth leaves the old storage and its text in place.
             EXPECT_EQ(buffer_text(BUF), "abc");
             EXPECT_EQ(gcall<entry::net_buffer_append_char>(c, BUF, (u32)'d'), 1u);
             EXPECT_EQ(buffer_text(BUF), "abcd");
         }},
        {"header line and number",
         [](HttpUnitTest& t, CpuContext& c) {
             ASSERT_EQ(gcall<entry::net_buffer_init>(c, OWNER, BUF, 8u, 8u), 1u);
             t.put_string_at(BYTES, "Host");
             t.put_string_at(BYTES + 16, "example");
             EXPECT_EQ(gcall<entry::net_buffer_append_header>(c, BUF, BYTES, BYTES + 16), 1u);
             // The number is passed as an unsigned word and printed as a signed one, so its minus
             // sign comes back.
             EXPECT_EQ(gcall<entry::net_buffer_append_int>(c, BUF, (u32)-42), 1u);
             EXPECT_EQ(buffer_text(BUF), "Host: example\r\n-42");
         }},
        {"a read-only view serves reads, refuses appends and keeps its bytes on reset",
         [](HttpUnitTest& t, CpuContext& c) {
             t.put_string_at(STORAGE, "hello");
             ASSERT_EQ(gcall<entry::net_buffer_init_readonly>(c, OWNER, BUF, STORAGE, 5u), 1u);
             EXPECT_EQ(gcall<entry::net_buffer_append>(c, BUF, STORAGE, 1u), 0u);
             EXPECT_EQ(gcall<entry::net_buffer_append_char>(c, BUF, (u32)'x'), 0u);
             // A refused append to a read-only view does not end the request; a fixed buffer that
             // runs full does.
             EXPECT_EQ(get(OWNER, hc::completed), 0u);
             EXPECT_EQ(gcall<entry::net_buffer_read>(c, BUF, BYTES, 2u), 1u);
             EXPECT_EQ(rd8(BYTES), 'h');
             EXPECT_EQ(rd8(BYTES + 1), 'e');
             gcall<entry::net_buffer_reset>(c, BUF);
             // The length goes to 0 without a closing zero being written: the bytes belong to
             // someone else, and the usual zero would have overwritten the 'h'.
             EXPECT_EQ(get(BUF, nb::len), 0);
             EXPECT_EQ(rd8(STORAGE), 'h');
             // Freeing a view must not hand the lent storage to the heap; the heap would count
             // that as a bad free.
             gcall<entry::net_buffer_free>(c, BUF);
             EXPECT_EQ(g_heap.bad_frees, 0u);
         }},
        {"a read past the end keeps the position",
         [](HttpUnitTest& t, CpuContext& c) {
             t.put_string_at(STORAGE, "abcdef");
             ASSERT_EQ(gcall<entry::net_buffer_init_readonly>(c, OWNER, BUF, STORAGE, 6u), 1u);
             ASSERT_EQ(gcall<entry::net_buffer_read>(c, BUF, BYTES, 4u), 1u);
             // Four bytes are asked for and two are left. The read is all or nothing, so the
             // position stays at 4 and no part is consumed.
             EXPECT_EQ(gcall<entry::net_buffer_read>(c, BUF, BYTES, 4u), 0u);
             EXPECT_EQ(get(BUF, nb::pos), 4);
             // Reading nothing succeeds wherever the position is.
             EXPECT_EQ(gcall<entry::net_buffer_read>(c, BUF, BYTES, 0u), 1u);
         }},
        {"DER headers: long form, too short, wrong tag, a length above the remaining bytes",
         [](HttpUnitTest& t, CpuContext& c) {
             // Each row is a header, the number of filler bytes after it, and what the reader
             // makes of it. 0x82 announces two length bytes, so 0x01 0x00 is 256 and the position
             // ends at 4. A refused header is not rewound: a wrong tag costs one byte, a length
             // byte of 0x85 is refused at position 2, and four length bytes are read before
             // 0xFFFFFFFF is refused at 6. Compared as a signed number, that length would be -1
             // and would pass.
             const struct {
                 std::vector<u8> head;
                 u32 body;
                 u32 ok, length, pos;
             } ders[] = {
                 {{0x30, 0x82, 0x01, 0x00}, 256, 1, 256, 4},
                 {{0x30, 0x05}, 3, 0, 0, 2},
                 {{0x31, 0x00}, 0, 0, 0, 1},
                 {{0x30, 0x03}, 3, 1, 3, 2},
                 {{0x30, 0x84, 0xFF, 0xFF, 0xFF, 0xFF}, 8, 0, 0, 6},
                 {{0x30, 0x85, 0, 0, 0, 0, 1}, 8, 0, 0, 2},
             };
             for (const auto& d : ders) {
                 std::vector<u8> b = d.head;
                 b.resize(d.head.size() + d.body, 0xAB);
                 t.put_bytes_at(STORAGE, b);
                 ASSERT_EQ(gcall<entry::net_buffer_init_readonly>(c, OWNER, BUF, STORAGE, (u32)b.size()), 1u);
                 wr32(BYTES, 0xEEEEEEEEu);
                 EXPECT_EQ(gcall<entry::net_buffer_read_der_sequence>(c, BUF, BYTES), d.ok) << (u32)d.head[1];
                 // The length is checked for accepted headers alone; a refused one promises
                 // nothing about the output word.
                 if (d.ok) {
                     EXPECT_EQ(rd32(BYTES), d.length);
                 }
                 EXPECT_EQ(get(BUF, nb::pos), (i32)d.pos) << (u32)d.head[1];
             }
         }},
        {"big-endian words",
         [](HttpUnitTest& t, CpuContext& c) {
             guest_fill(BYTES, 0xEE, 8);
             // The low bytes of the value are written, highest first: two bytes of 0x12345678 are
             // 0x56 and 0x78, and the byte after them stays as it was.
             gcall<entry::net_put_be>(c, BYTES, 0x12345678u, 2u);
             EXPECT_EQ(rd8(BYTES), 0x56u);
             EXPECT_EQ(rd8(BYTES + 1), 0x78u);
             EXPECT_EQ(rd8(BYTES + 2), 0xEEu);
             // A width above the four bytes of a word writes nothing at all, so the marker
             // survives whole.
             gcall<entry::net_put_be>(c, BYTES + 4, 0x12345678u, 5u);
             EXPECT_EQ(rd32(BYTES + 4), 0xEEEEEEEEu);
             t.put_bytes_at(STORAGE, {1, 2, 3, 4, 5});
             ASSERT_EQ(gcall<entry::net_buffer_init_readonly>(c, OWNER, BUF, STORAGE, 5u), 1u);
             wr32(BYTES, 0);
             EXPECT_EQ(gcall<entry::net_buffer_read_be>(c, BUF, BYTES, 3u), 1u);
             EXPECT_EQ(rd32(BYTES), 0x010203u);
             EXPECT_EQ(gcall<entry::net_buffer_read_be>(c, BUF, BYTES, 5u), 0u);
             EXPECT_EQ(gcall<entry::net_buffer_read_be>(c, BUF, BYTES, 3u), 0u) << "two bytes are left";
         }},
        {"refused initialisations",
         [](HttpUnitTest& t, CpuContext& c) {
             // In turn: no owner to report to, no size, a negative growth step, no storage to
             // lend, and an empty view.
             EXPECT_EQ(gcall<entry::net_buffer_init>(c, 0u, BUF, 16u, 16u), 0u);
             EXPECT_EQ(gcall<entry::net_buffer_init>(c, OWNER, BUF, 0u, 16u), 0u);
             EXPECT_EQ(gcall<entry::net_buffer_init>(c, OWNER, BUF, 16u, (u32)-1), 0u);
             EXPECT_EQ(gcall<entry::net_buffer_init_fixed>(c, OWNER, BUF, 0u, 8u), 0u);
             EXPECT_EQ(gcall<entry::net_buffer_init_readonly>(c, OWNER, BUF, STORAGE, 0u), 0u);
             g_heap.fail_at = 1;
             EXPECT_EQ(gcall<entry::net_buffer_init>(c, OWNER, BUF, 16u, 16u), 0u);
             // After a failed allocation the data pointer is 0, so the free that follows every
             // case has nothing to give back.
             EXPECT_EQ(get(BUF, nb::data), 0u);
         }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Each case gets fresh heap counters, so its call counts and its fail_at start from 1.
        g_heap = Heap{};
        guest_fill(OWNER, 0, 0x400);
        guest_fill(BUF, 0, nb::size_bytes);
        k.run(*this, ctx);
        // This also runs when a case stopped at an ASSERT, since that returns from the case's own
        // function and not from the loop.
        gcall<entry::net_buffer_free>(ctx, BUF);
    }
}
// A channel state keyed as a finished handshake leaves it: one RC4 key and one MAC secret, for
// sending (`sending`) or for receiving.
void key_state(CpuContext& ctx, u32 st, bool sending) {
    namespace ss = net_ssl_state;
    // Both directions use the same constants. A state keyed for sending and another keyed for
    // receiving therefore match, and one can open what the other sealed without a handshake.
    static const u8 key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    static const u8 secret[16] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                                  0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
    // Sending uses the client's fields and receiving the server's. The receiving state plays the
    // client hearing from a server that happens to have the same key.
    const u32 key_at = st + (sending ? ss::client_key : ss::server_key_bytes);
    guest_write_bytes(key_at, key, 16);
    guest_write_bytes(st + (sending ? ss::client_mac_secret : ss::server_mac_secret), secret, 16);
    if (sending) {
        set(st, ss::client_mac_length, 16);
        set(st, ss::client_key_length, 16);
    } else {
        set(st, ss::server_mac_length, 16);
        set(st, ss::server_key_length, 16);
    }
    // The RC4 schedule is built from the key bytes in guest memory, so they have to be written
    // first. The cipher's state moves on with each byte, so both sides must start fresh and handle
    // the records in the same order.
    gcall<entry::net_rc4_init>(ctx, st + (sending ? ss::encrypt_rc4 : ss::decrypt_rc4), key_at, 16u);
}

TEST_F(HttpUnitTest, EncryptedAppendGoesInRecordsAndGrowsOnlyOwnedStorage) {
    // The image's record constants the MAC reads.
    guest_fill(entry::ssl_pad_1, 0x36, 48);
    // These are the two pads of SSL 3.0, 48 bytes each for a MAC of 16 bytes. The test writes them
    // itself, so the MAC does not depend on what the memory held before.
    guest_fill(entry::ssl_pad_2, 0x5C, 48);
    entry::ssl_app_content_type.set(23);
    const u32 c = new_conn();
    ASSERT_NE(c, 0u);
    // Choosing the engine does not yet encrypt anything: until the handshake mark is set, the
    // append below passes its text through as it is.
    ASSERT_EQ(gcall<entry::http_set_encryption>(ctx, 0u, 1u), 1u);
    const u32 send = c + hc::send_buf, ch = c + hc::channel;
    // No handshake yet: a plain append.
    put_string(BYTES, "GET");
    EXPECT_EQ(gcall<entry::net_buffer_append_encrypted>(ctx, send, BYTES, 0u), 1u);
    EXPECT_EQ(buffer_text(send), "GET");
    // The real channel state, keyed; the handshake done.
    ASSERT_EQ(gcall<entry::net_buffer_init>(ctx, c, send, 64u, 64u), 1u);
    // The send buffer was just made again with 64 bytes, so the 20000 bytes below have to make it
    // grow.
    ASSERT_EQ(gcall<entry::net_ssl_create>(ctx, c, ch), 1u);
    key_state(ctx, get(ch, sc::state), true);
    // Drops whatever the setup left in the buffer, so the length checked below counts the two
    // records alone.
    gcall<entry::net_buffer_reset>(ctx, send);
    set(ch, sc::handshake, 1u);
    for (u32 i = 0; i < 20000; ++i) wr8(BYTES + i, (u8)i);
    EXPECT_EQ(gcall<entry::net_buffer_append_encrypted>(ctx, send, BYTES, 20000u), 1u);
    // Two records (a full fragment, then the rest), each a 5-byte head and a 16-byte MAC more.
    EXPECT_EQ(get(send, nb::len), 20000 + 2 * 21);
    EXPECT_GE(get(send, nb::size), 20042);
    const u32 data = get(send, nb::data);
    EXPECT_EQ(rd8(data), 23u);
    // Bytes 3 and 4 of the head hold the record's length, high byte first. It covers the text and
    // the 16-byte MAC but not the 5-byte head.
    EXPECT_EQ((u32)rd8(data + 3) << 8 | rd8(data + 4), net_buffer::encrypt_fragment + 16u);
    const u32 second = data + 5 + net_buffer::encrypt_fragment + 16;
    EXPECT_EQ((u32)rd8(second + 3) << 8 | rd8(second + 4), 20000u - net_buffer::encrypt_fragment + 16u);
    // The receiving side of the same keys opens both records and checks their MACs: the text
    // comes back whole, each byte once.
    const u32 peer = new_conn();
    // The receiving connection needs a send buffer too, because creating a channel writes to it.
    ASSERT_EQ(gcall<entry::net_buffer_init>(ctx, peer, peer + hc::send_buf, 64u, 64u), 1u);
    ASSERT_EQ(gcall<entry::net_ssl_create>(ctx, peer, peer + hc::channel), 1u);
    // Keyed for receiving, with the cipher at its start, as the sender's was before the first
    // record.
    key_state(ctx, get(peer + hc::channel, sc::state), false);
    set(peer + hc::channel, sc::handshake, 1u);
    constexpr u32 TEXT_OUT = 0x09100000u, COUNTS = 0x09180000u;
    // Both words are read and written. The first goes in as the ciphertext bytes offered and comes
    // back as the bytes consumed; the second goes in as the room for text and comes back as the
    // text made.
    wr32(COUNTS, 20042u);
    wr32(COUNTS + 4, 20042u);  // room for a whole record body, MAC included, is asked
    ASSERT_EQ(gcall<entry::net_ssl_decrypt>(ctx, peer, peer + hc::channel, data, COUNTS, TEXT_OUT, COUNTS + 4), 1u);
    EXPECT_EQ(rd32(COUNTS), 20042u);
    ASSERT_EQ(rd32(COUNTS + 4), 20000u);
    // The differences are counted and checked once, so that a broken cipher gives one failure and
    // not 20000.
    u32 wrong = 0;
    for (u32 i = 0; i < 20000; ++i) wrong += rd8(TEXT_OUT + i) != (u8)i ? 1u : 0u;
    EXPECT_EQ(wrong, 0u);
    // A fixed buffer over lent storage owned by the same connection: full is a failure, and the
    // lent storage is never handed to the heap.
    ASSERT_EQ(gcall<entry::net_buffer_init_fixed>(ctx, c, BUF, STORAGE, 16u), 1u);
    // Taken just before the append, so the comparison shows that not even a failed growth was
    // tried for the lent storage.
    const u32 heap_calls = g_heap.calls;
    EXPECT_EQ(gcall<entry::net_buffer_append_encrypted>(ctx, BUF, BYTES, 100u), 0u);
    EXPECT_EQ(get(BUF, nb::data), STORAGE);
    EXPECT_EQ(g_heap.calls, heap_calls);
    EXPECT_EQ(g_heap.bad_frees, 0u);
    // An operation that claims more room than it was offered is a failure. The real encrypt
    // never does (a double plays it; see the allow-list).
    register_double(entry::net_ssl_encrypt.addr, [](CpuContext& c, u32) {
        // t1 points to the word with the room offered, which the real operation lowers to the room
        // left. One more than was offered is an answer it cannot give, and believing it would make
        // the buffer's length wrong.
        wr32(c.t1(), rd32(c.t1()) + 1);
        c.v0() = 1;
    });
    EXPECT_EQ(gcall<entry::net_buffer_append_encrypted>(ctx, send, BYTES, 10u), 0u);
    // A failed append leaves the length where it was, so nothing half made is sent.
    EXPECT_EQ(get(send, nb::len), 20042);
}

// ---- The connection table ------------------------------------------------------------------------------
TEST_F(HttpUnitTest, TableGrowsByFourAndReusesSlots) {
    EXPECT_EQ(gcall<entry::http_conn_from_id>(ctx, 0u), 0u) << "no table yet";
    gcall<entry::http_conn_free_all>(ctx);  // no table: nothing happens
    EXPECT_EQ(g_heap.calls, 0u);
    std::vector<u32> conns;
    // Four slots come with the first connection and four more with the fifth, which is why five
    // connections give 8 slots.
    for (int i = 0; i < 5; ++i) conns.push_back(new_conn());
    EXPECT_EQ(entry::http_conn_slots.get(), 8);
    EXPECT_EQ(entry::http_conn_in_use.get(), 5);
    for (int i = 0; i < 5; ++i) {
        ASSERT_NE(conns[i], 0u);
        EXPECT_EQ(get(conns[i], hc::request_id), i);
        EXPECT_EQ(get(conns[i], hc::unique_id), i);
    }
    const u32 c0 = conns[0];
    EXPECT_EQ(get(c0, hc::in_use), 1u);
    // -1 and not 0 marks a connection without a socket, because 0 can be a real socket number. The
    // total size uses -1 in the same way for "not known".
    EXPECT_EQ(get(c0, hc::socket), -1);
    EXPECT_EQ(get(c0, hc::total_size), -1);
    EXPECT_EQ(get(c0, hc::recv_budget_ms), 500);
    EXPECT_EQ(get(c0, hc::proxy_port), 80u);
    const struct {
        u32 buf;
        i32 size, step;
    } bufs[] = {{hc::send_buf, 2048, 4096}, {hc::stage_buf, 2048, 1024}, {hc::recv_buf, 2048, 2048}, {hc::cipher_buf, 2048, 1024}};
    // Each buffer names the connection as its owner, which is how a full buffer or a refused
    // growth ends the right request.
    for (const auto& b : bufs) {
        EXPECT_EQ(get(c0 + b.buf, nb::size), b.size);
        EXPECT_EQ(get(c0 + b.buf, nb::grow_by), b.step);
        EXPECT_EQ(get(c0 + b.buf, nb::owner), c0);
    }
    // The body buffer has no storage yet: the start of a request decides whether it is allocated
    // or lent by the caller.
    EXPECT_EQ(get(c0 + hc::body_buf, nb::data), 0u);

    EXPECT_EQ(gcall<entry::http_conn_free>(ctx, conns[2]), 1u);
    EXPECT_EQ(gcall<entry::http_conn_free>(ctx, conns[2]), 0u) << "freed twice";
    EXPECT_EQ(entry::http_conn_in_use.get(), 4);
    // A negative id, the first id past the 8 slots, and an id whose slot exists but is free all
    // give 0.
    for (u32 id : {0xFFFFFFFFu, 8u, 2u}) EXPECT_EQ(gcall<entry::http_conn_from_id>(ctx, id), 0u) << (i32)id;
    // Freeing slot 2 moves no other record, so ids and addresses held elsewhere stay good.
    EXPECT_EQ(gcall<entry::http_conn_from_id>(ctx, 4u), conns[4]);
    const u32 again = new_conn();
    // The free slot is taken again with the same record. The request id is the slot's index and so
    // comes back as 2, while the unique id counts on to 5, which keeps the new request apart from
    // the one that had the slot before.
    EXPECT_EQ(again, conns[2]);
    EXPECT_EQ(get(again, hc::request_id), 2);
    EXPECT_EQ(get(again, hc::unique_id), 5);
    EXPECT_EQ(entry::http_conn_slots.get(), 8);

    // A socket and texts the connection owns go back with it.
    set(conns[1], hc::socket, 7);
    set(conns[1], hc::url, heap_text("http://a/"));
    EXPECT_EQ(gcall<entry::http_conn_free>(ctx, conns[1]), 1u);
    EXPECT_EQ(g_calls, std::vector<std::string>{"close 7"});

    // Three live connections and the free slots go together. The empty heap afterwards also shows
    // that the URL given to conns[1] went back when that connection was freed.
    gcall<entry::http_conn_free_all>(ctx);
    EXPECT_EQ(entry::http_conn_table.get(), 0u);
    EXPECT_EQ(entry::http_conn_slots.get(), 0);
    EXPECT_EQ(entry::http_conn_in_use.get(), 0);
    EXPECT_TRUE(g_heap.live.empty()) << live_bytes() << " bytes left";
    EXPECT_EQ(g_heap.bad_frees, 0u);
}

TEST_F(HttpUnitTest, FailedBuffersLeaveTheRecordFreeAndTheCountAsItWas) {
    // Heap calls: the table, four records, then the buffers: the third buffer's storage fails.
    g_heap.fail_at = 1 + 4 + 3;
    EXPECT_EQ(new_conn(), 0u);
    // The record is counted as in use after all its buffers exist, so a failure on the way leaves
    // the count alone.
    EXPECT_EQ(entry::http_conn_in_use.get(), 0);
    EXPECT_EQ(entry::http_conn_slots.get(), 4);
    // The table is an array of record addresses, so its first word is the record of slot 0.
    const u32 rec = rd32(entry::http_conn_table.get());
    EXPECT_EQ(get(rec, hc::in_use), 0u);
    // One table and four records make 5. The two buffers that were made before the third failed
    // have been given back.
    EXPECT_EQ(g_heap.live.size(), 5u) << "only the table and the records stay";
    const u32 c = new_conn();
    EXPECT_EQ(c, rec);
    EXPECT_EQ(entry::http_conn_in_use.get(), 1);
    // A failing growth of the table: the slot count stays, the records of the step go back.
    for (int i = 0; i < 3; ++i) ASSERT_NE(new_conn(), 0u);
    const size_t live = g_heap.live.size();
    // All four slots are taken, so the next connection needs a larger table. The calls of that
    // step are the table, then its records one by one: the third call is the second new record,
    // and the first one has to be undone.
    g_heap.fail_at = g_heap.calls + 3;  // the second record of the step
    EXPECT_EQ(new_conn(), 0u);
    // The count stays at 4 although the table itself has grown, so no one looks at entries without
    // a record.
    EXPECT_EQ(entry::http_conn_slots.get(), 4);
    EXPECT_EQ(g_heap.live.size(), live) << "the grown table replaced the old one; nothing else stays";
    gcall<entry::http_conn_free_all>(ctx);
    EXPECT_TRUE(g_heap.live.empty());
    EXPECT_EQ(g_heap.bad_frees, 0u);
}

TEST_F(HttpUnitTest, EncryptionChoiceAndRedirectResets) {
    u32 destroyed = 0;  // channel states the redirects gave back
    const u32 c = new_conn();
    const u32 ch = c + hc::channel;
    set(c, hc::url, heap_text("https://secure.example/"));
    EXPECT_EQ(gcall<entry::http_set_encryption>(ctx, 1u, 4u), 0u) << "no such request";
    // Asked for as 4, the engine is stored as 1. That is why the request for 1 further down counts
    // as the same engine.
    EXPECT_EQ(gcall<entry::http_set_encryption>(ctx, 0u, 4u), 1u);
    EXPECT_EQ(get(ch, sc::engine), 1u);
    EXPECT_EQ(get(ch, sc::encrypt_traffic), 1u);
    // The channel keeps its operations as guest addresses and is called through them, which is how
    // a double registered at such an address takes effect.
    EXPECT_EQ(get(ch, sc::create_op), guest_entry_address(entry::net_ssl_create));
    EXPECT_EQ(get(ch, sc::destroy_op), guest_entry_address(entry::net_ssl_destroy));
    EXPECT_EQ(get(ch, sc::hello_op), guest_entry_address(entry::net_ssl_client_hello));
    EXPECT_EQ(get(ch, sc::encrypt_op), guest_entry_address(entry::net_ssl_encrypt));
    EXPECT_EQ(get(ch, sc::decrypt_op), guest_entry_address(entry::net_ssl_decrypt));
    set(ch, sc::hello_sent, 7u);
    // hello_sent was set to 7 as a mark; setting the channel up again would have cleared it.
    EXPECT_EQ(gcall<entry::http_set_encryption>(ctx, 0u, 1u), 1u);
    EXPECT_EQ(get(ch, sc::hello_sent), 7u) << "the same engine changes nothing";
    EXPECT_EQ(gcall<entry::http_set_encryption>(ctx, 0u, 0u), 0u) << "a secure URL needs the channel";
    EXPECT_EQ(get(ch, sc::engine), 1u);

    // A channel that exists; redirects to a secure and then to a plain location.
    const struct {
        const char* location;
        u32 engine;
    } redirects[] = {{"https://other.example/", 1}, {"http://plain.example/", 0}};
    // The real channel state (the ClientHello needs room in the send buffer).
    ASSERT_EQ(gcall<entry::net_buffer_init>(ctx, c, c + hc::send_buf, 2048u, 2048u), 1u);
    for (const auto& r : redirects) {
        // Each round needs a channel of its own, because the redirect before it destroyed the last
        // one.
        ASSERT_EQ(gcall<entry::net_ssl_create>(ctx, c, ch), 1u);
        // The address is kept because the redirect clears the field, and the heap is asked about
        // it afterwards.
        const u32 st = get(ch, sc::state);
        ASSERT_NE(st, 0u);
        ASSERT_EQ(g_heap.live.count(st), 1u);
        set(c, hc::state, hc::STATE_BODY);
        set(c, hc::socket, 9);
        set(c, hc::status, 302);
        set(c, hc::socket_closed, 1u);
        set(c, hc::host, heap_text("secure.example"));
        // The start of the old response waits in the receive buffer; if the reset left it there,
        // it would be read as the start of the next one.
        put_string(BYTES, "HTTP/1.0 302");
        gcall<entry::net_buffer_append>(ctx, c + hc::recv_buf, BYTES, 0u);
        set(c, hc::redirect_url, heap_text(r.location));
        gcall<entry::http_conn_reset_for_redirect>(ctx, c);
        EXPECT_EQ(get_string(get(c, hc::url)), r.location);
        // The text moves from redirect_url to url. Clearing the old field leaves one owner, so the
        // text is not freed twice.
        EXPECT_EQ(get(c, hc::redirect_url), 0u);
        EXPECT_EQ(get(c, hc::state), hc::STATE_PARSE_URL);
        EXPECT_EQ(get(c, hc::socket), -1);
        EXPECT_EQ(get(c, hc::host), 0u);
        EXPECT_EQ(get(c, hc::status), 0);
        EXPECT_EQ(get(c, hc::socket_closed), 0u);
        EXPECT_EQ(get(c + hc::recv_buf, nb::len), 0);
        EXPECT_EQ(get(ch, sc::created), 0u);
        // The engine follows the scheme of the new location: https keeps it on, http switches it
        // off.
        EXPECT_EQ(get(ch, sc::engine), r.engine) << r.location;
        EXPECT_EQ(get(ch, sc::state), 0u) << "the channel's state is destroyed";
        destroyed += g_heap.live.count(st) == 0 ? 1u : 0u;
    }
    EXPECT_EQ(destroyed, 2u);
    EXPECT_EQ(g_heap.bad_frees, 0u);
    // The redirect count survives the resets that clear nearly everything else; a limit on
    // redirects would be of no use if each one set it back to 0.
    EXPECT_EQ(get(c, hc::redirects), 2);
    // Before any channel was made the engine stays, whatever the location.
    set(ch, sc::state, 0u);
    // The plain redirect left engine 0. With no channel made, the choice is open again and can go
    // back to 1.
    EXPECT_EQ(gcall<entry::http_set_encryption>(ctx, 0u, 1u), 1u);
    set(c, hc::redirect_url, heap_text("http://plain.example/again"));
    set(ch, sc::hello_sent, 7u);  // a destroy would clear it
    gcall<entry::http_conn_reset_for_redirect>(ctx, c);
    // The new location is plain, yet the engine stays at 1: the reset looks at the scheme when
    // there is a channel to destroy.
    EXPECT_EQ(get(ch, sc::engine), 1u);
    EXPECT_EQ(get(ch, sc::hello_sent), 7u) << "no channel, no destroy";
    // A channel that exists refuses another engine.
    set(ch, sc::state, 0x1234u);
    // Any value other than 0 in the state field counts as an existing channel. The 0x1234 is a
    // mark and no real address, so it is cleared before anything could free it.
    EXPECT_EQ(gcall<entry::http_set_encryption>(ctx, 0u, 0u), 0u);
    set(ch, sc::state, 0u);
    EXPECT_EQ(gcall<entry::http_set_encryption>(ctx, 0u, 0u), 1u) << "a plain URL without a channel";
    EXPECT_EQ(get(ch, sc::engine), 0u);
}

// ---- Decryption and callbacks ---------------------------------------------------------------------------
TEST_F(HttpUnitTest, DecryptionCompactsTheCiphertextAfter256Bytes) {
    // The image's record constants the MAC reads.
    guest_fill(entry::ssl_pad_1, 0x36, 48);
    guest_fill(entry::ssl_pad_2, 0x5C, 48);
    entry::ssl_app_content_type.set(23);
    // 500 ciphertext bytes: one whole record of `consumed` bytes made by the real encrypt (its
    // text is `consumed` - 21 bytes), then the start of a record that has not fully arrived.
    const struct {
        // The rule behind the rows is that 256 or more consumed bytes are worth moving the rest
        // down. After 300 of 500 the remaining 200 start at 0; after 100 the position just moves
        // to 100 and the length stays 500; after all 500 both are 0.
        u32 consumed;
        i32 pos, len;
    } cases[] = {{300, 0, 200}, {100, 100, 500}, {500, 0, 0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.consumed);
        const u32 sender = new_conn(), sch = sender + hc::channel;
        // The sender exists to make a genuine record. Its send buffer is needed for creating the
        // channel; the record itself is written to BYTES.
        ASSERT_EQ(gcall<entry::net_buffer_init>(ctx, sender, sender + hc::send_buf, 64u, 64u), 1u);
        ASSERT_EQ(gcall<entry::net_ssl_create>(ctx, sender, sch), 1u);
        key_state(ctx, get(sch, sc::state), true);
        set(sch, sc::handshake, 1u);
        // A record adds a 5-byte head and a 16-byte MAC, so the three rows carry 279, 79 and 479
        // bytes of text.
        const u32 text = k.consumed - 21;
        for (u32 i = 0; i < text; ++i) wr8(STORAGE + i, (u8)('a' + i % 26));
        // The room word lies well past the 500 bytes of ciphertext, so filling those does not
        // touch it.
        constexpr u32 ROOM = BYTES + 0xF00;
        wr32(ROOM, k.consumed);
        ASSERT_EQ(gcall<entry::net_ssl_encrypt>(ctx, sender, sch, STORAGE, text, BYTES, ROOM), 1u);
        // No room left means that the record has exactly the length the row asks for.
        ASSERT_EQ(rd32(ROOM), 0u);
        // The tail gets a pattern that depends on its position, so a byte found later tells where
        // it came from.
        for (u32 i = k.consumed; i < 500; ++i) wr8(BYTES + i, (u8)(i * 7));
        // The head announces 0x1000, that is 4096 bytes, while at most 395 follow it. The decrypt
        // has to leave this record for later and not fail on it.
        if (k.consumed < 500) {  // a head announcing more than is there
            wr8(BYTES + k.consumed, 23);
            wr8(BYTES + k.consumed + 3, 0x10);
            wr8(BYTES + k.consumed + 4, 0x00);
        }
        const u32 c = new_conn();
        // The request id is read from the record because the sender holds a slot as well, so this
        // connection is not number 0.
        ASSERT_EQ(gcall<entry::http_set_encryption>(ctx, (u32)get(c, hc::request_id), 1u), 1u);
        ASSERT_EQ(gcall<entry::net_buffer_init>(ctx, c, c + hc::send_buf, 64u, 64u), 1u);
        ASSERT_EQ(gcall<entry::net_ssl_create>(ctx, c, c + hc::channel), 1u);
        key_state(ctx, get(c + hc::channel, sc::state), false);
        set(c + hc::channel, sc::handshake, 1u);
        ASSERT_EQ(gcall<entry::net_buffer_append>(ctx, c + hc::cipher_buf, BYTES, 500u), 1u);
        EXPECT_EQ(gcall<entry::http_conn_decrypt_received>(ctx, c), 1u);
        const u32 cipher = c + hc::cipher_buf, recv = c + hc::recv_buf;
        EXPECT_EQ(get(cipher, nb::pos), k.pos);
        EXPECT_EQ(get(cipher, nb::len), k.len);
        // The first unread byte is found from the position, which works whether or not the rest
        // was moved down.
        const u32 first = get(cipher, nb::data) + (u32)get(cipher, nb::pos);
        if (k.len > k.pos) {
            EXPECT_EQ(rd8(first), 23u) << "the first unread byte: the waiting record's head";
            // Five bytes past the head begins the untouched pattern. For 300 consumed bytes it is
            // index 305, and 305 times 7 is 2135, which leaves 87 in a byte.
            EXPECT_EQ(rd8(first + 5), (u8)((k.consumed + 5) * 7));
        }
        EXPECT_EQ(get(recv, nb::len), (i32)text);
        u32 wrong = 0;
        for (u32 i = 0; i < text; ++i) wrong += rd8(get(recv, nb::data) + i) != (u8)('a' + i % 26) ? 1u : 0u;
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(rd8(get(recv, nb::data) + (u32)get(recv, nb::len)), 0u) << "the text keeps its zero";
        gcall<entry::http_conn_free>(ctx, c);
        gcall<entry::http_conn_free>(ctx, sender);
    }
}

// An operation that reports more text than the room it was offered fails the pass, and nothing
// of it counts as text. The real decrypt never reports that: a double plays it (see the
// allow-list). It consumes 300 bytes and claims 2150 bytes made.
TEST_F(HttpUnitTest, DecryptionThatClaimsTooMuchTextFails) {
    register_double(entry::net_ssl_decrypt.addr, [](CpuContext& c, u32) {
        const u32 offered = c.a3(), room = c.r[R_T1];
        // The double writes no more than the room really offered, so the false count is the one
        // thing wrong with it.
        guest_fill(c.t0(), 'p', std::min(150u, rd32(room)));
        wr32(offered, 300u);
        // The claim of 2150 bytes is more than the 2048 the receive buffer starts with; adding it
        // to the length would put the closing zero outside the storage.
        wr32(room, 150u + 2000u);
        c.v0() = 1;
    });
    const u32 c = new_conn();
    ASSERT_EQ(gcall<entry::http_set_encryption>(ctx, (u32)get(c, hc::request_id), 1u), 1u);
    for (u32 i = 0; i < 500; ++i) wr8(BYTES + i, (u8)(i * 7));
    ASSERT_EQ(gcall<entry::net_buffer_append>(ctx, c + hc::cipher_buf, BYTES, 500u), 1u);
    EXPECT_EQ(gcall<entry::http_conn_decrypt_received>(ctx, c), 0u);
    const u32 cipher = c + hc::cipher_buf, recv = c + hc::recv_buf;
    // The 300 bytes reported as consumed are not taken either: on a failure both buffers stay as
    // they were before the pass.
    EXPECT_EQ(get(cipher, nb::pos), 0);
    EXPECT_EQ(get(cipher, nb::len), 500);
    EXPECT_EQ(get(recv, nb::len), 0);
    EXPECT_EQ(rd8(get(recv, nb::data) + (u32)get(recv, nb::len)), 0u) << "the text keeps its zero";
    gcall<entry::http_conn_free>(ctx, c);
}

TEST_F(HttpUnitTest, CompletionCallbackDecidesWhoKeepsTheBody) {
    register_double(COMPLETED_CB, [](CpuContext& c, u32) {
        // The entry holds the request id, the result, the bytes received and the user's parameter.
        // The third argument is left out of the log.
        g_calls.push_back("done " + std::to_string(c.a0()) + " " + std::to_string(c.a1()) + " " +
                          std::to_string(c.a3()) + " " + std::to_string(c.t0()));
        c.v0() = g_cb_result;
    });
    for (u32 keep : {1u, 0u}) {
        g_calls.clear();
        g_cb_result = keep ? 0u : 1u;
        const u32 c = new_conn();
        set(c, hc::completed_cb, COMPLETED_CB);
        set(c, hc::user_param, 77u);
        set(c, hc::bytes_received, 4);
        set(c, hc::result, 3);
        ASSERT_EQ(gcall<entry::net_buffer_init>(ctx, c, c + hc::body_buf, 2048u, 2048u), 1u);
        // The address is read now because the record is gone after the free, and the heap is asked
        // about it then.
        const u32 body = get(c + hc::body_buf, nb::data);
        gcall<entry::http_conn_call_completed>(ctx, c);
        EXPECT_EQ(g_calls, std::vector<std::string>{"done 0 3 4 77"});
        gcall<entry::http_conn_free>(ctx, c);
        // The count is 1 when the callback kept the body and 0 when the connection freed it, so it
        // can be compared with `keep` itself.
        EXPECT_EQ(g_heap.live.count(body), keep) << "keep " << keep;
        heap_free(body);
    }
    // Another kind of request passes no body.
    const u32 c = new_conn();
    set(c, hc::completed_cb, COMPLETED_CB);
    set(c, hc::kind, 1);
    ASSERT_EQ(gcall<entry::net_buffer_init>(ctx, c, c + hc::body_buf, 16u, 16u), 1u);
    g_cb_result = 0;
    gcall<entry::http_conn_call_completed>(ctx, c);
    // The callback answers 0 here too, but for this kind of request that does not give the body
    // away: the buffer is still the connection's to free.
    EXPECT_EQ(get(c + hc::body_buf, nb::borrowed), 0u);
}

// ---- The processing step ----------------------------------------------------------------------------------
// Requests run through the real request steps over the scripted socket. The progress callback
// records each state it is told of and steps its own request again (which must do nothing).
u32 g_process_result = 0xFFu;

class HttpStepTest : public HttpUnitTest {
protected:
    void SetUp() override {
        HttpUnitTest::SetUp();
        g_process_result = 0xFFu;
        // Answering 1 leaves the body with the connection, so finished requests leave no storage
        // for the test to free.
        register_double(COMPLETED_CB, [](CpuContext& c, u32) {
            g_calls.push_back("done " + std::to_string(c.a1()));
            c.v0() = 1;
        });
        register_double(PROGRESS_CB, [](CpuContext& c, u32) {
            // Calls with another value in the third argument are not logged, so repeated reports
            // from within a state do not add to the list.
            if (c.a2() == 0) g_calls.push_back("s" + std::to_string(c.a1()));
            // The nested step runs on the same context and on the very request whose step is
            // making this callback.
            g_process_result = gcall<entry::http_conn_process>(c, gcall<entry::http_conn_from_id>(c, c.a0()));
        });
    }
    // A request for `url` in `state`; from the connect on it owns the scripted socket.
    u32 start(const char* url, i32 state) {
        // Puts a request straight into a chosen state, so a test need not play the steps before
        // it. The URL is a heap text because the connection frees it.
        const u32 c = new_conn();
        set(c, hc::url, heap_text(url));
        set(c, hc::state, state);
        // Socket 3 is the one the scripted select answers for. Up to and including the connect
        // state the field stays -1, since the request steps open the socket themselves.
        if (state > hc::STATE_CONNECT) set(c, hc::socket, 3);
        set(c, hc::completed_cb, COMPLETED_CB);
        set(c, hc::progress_cb, PROGRESS_CB);
        // An EXPECT, because this function returns a value and an ASSERT can be used only where
        // nothing is returned.
        EXPECT_EQ(gcall<entry::net_buffer_init>(ctx, c, c + hc::body_buf, 2048u, 2048u), 1u);
        return c;
    }
    void socket_ready(bool ready) {
        g_select_result = ready ? 1 : 0;
        g_select_readable = g_select_writable = ready ? 1u : 0u;
    }
    // Gives 1 when the request has ended and its record is freed, and 0 while it goes on. After a
    // 1 the address must not be used again.
    u32 process(u32 c) { return gcall<entry::http_conn_process>(ctx, c); }
};

TEST_F(HttpStepTest, StatesChainInOneCallAndReentryDoesNothing) {
    // A socket that is not ready: the URL, the lookup and the connect's first call, then a wait.
    const u32 c = start("http://10.0.0.1:8080/p", hc::STATE_PARSE_URL);
    EXPECT_EQ(process(c), 0u);
    // The host is a dotted address and needs no lookup over the network, so the step goes from
    // state 1 to 3 without the waiting state 2.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"s0", "s1", "s3"}));
    EXPECT_EQ(get(c, hc::state), hc::STATE_CONNECT);
    EXPECT_EQ(g_process_result, 0u) << "a step from inside a callback does nothing";
    // The mark that turns the nested step away has to be off again on return, or the next ordinary
    // step would be turned away too.
    EXPECT_EQ(get(c, hc::busy), 0u);
    // A lookup that waits: state 2 has no step and nothing moves.
    g_calls.clear();
    set(c, hc::state, hc::STATE_LOOKUP_WAIT);
    EXPECT_EQ(process(c), 0u);
    EXPECT_TRUE(g_calls.empty());
    gcall<entry::http_conn_free>(ctx, c);

    // Everything ready: from the URL to the body and the end in one call.
    g_calls.clear();
    // Head and body come as one piece, so the bytes after the blank line have to be carried from
    // the header state to the body state.
    g_reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    socket_ready(true);
    const u32 d = start("http://10.0.0.1:8080/p", hc::STATE_PARSE_URL);
    EXPECT_EQ(process(d), 1u);
    // The completion callback comes before the socket is closed, and the progress callback has
    // told of each state passed on the way.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"s0", "s1", "s3", "s5", "s7", "s8", "s9", "done 0", "close 3"}));
    EXPECT_EQ(entry::http_conn_in_use.get(), 0);
}

TEST_F(HttpStepTest, StatusMapsToTheResultAtTheEnd) {
    const struct {
        // 401, 403 and 404 have results of their own, 410 goes with 404, and the remaining 4xx
        // give 8; 5xx gives 12 and 600 gives 7. A status that is no error leaves an earlier result
        // alone, so 200 after 5 stays 5, while 404 replaces the 5 with 11. The 302 has no Location
        // here and ends like a success.
        i32 status, before, result;
    } cases[] = {{404, 0, 11}, {410, 0, 11}, {401, 0, 9}, {403, 0, 10}, {418, 0, 8}, {400, 0, 8}, {499, 0, 8},
                 {503, 0, 12}, {500, 0, 12}, {599, 0, 12}, {200, 0, 0},  {302, 0, 0}, {404, 5, 11}, {200, 5, 5},
                 {600, 0, 7}};
    socket_ready(true);
    for (const auto& k : cases) {
        g_calls.clear();
        // A length of 0 lets the request end right after the headers, without waiting for a body
        // or for the close.
        g_reply = "HTTP/1.1 " + std::to_string(k.status) + " X\r\nContent-Length: 0\r\n\r\n";
        const u32 c = start("http://10.0.0.1/", hc::STATE_STATUS);
        set(c, hc::result, k.before);  // an earlier failure that did not end the request
        // The id is read before the step, because the step frees the record.
        const i32 id = get(c, hc::request_id);
        EXPECT_EQ(process(c), 1u) << k.status;
        const std::string done = "done " + std::to_string(k.result);
        // The list also holds the states passed, so the entry is searched for and the list is not
        // compared as a whole.
        EXPECT_NE(std::find(g_calls.begin(), g_calls.end(), done), g_calls.end()) << k.status << " " << g_calls.size();
        EXPECT_EQ(gcall<entry::http_conn_from_id>(ctx, (u32)id), 0u) << "freed";
    }
    EXPECT_EQ(entry::http_conn_in_use.get(), 0);
}

TEST_F(HttpStepTest, RedirectRestartsAtTheNewLocation) {
    socket_ready(true);
    g_reply = "HTTP/1.1 302 Found\r\nLocation: http://10.0.0.2/next\r\n\r\n";
    const u32 c = start("http://10.0.0.1/", hc::STATE_STATUS);
    // The step that finds the redirect ends there: it resets the request and returns 0, and the
    // new location is worked on from the next call.
    EXPECT_EQ(process(c), 0u);
    EXPECT_EQ(get(c, hc::state), hc::STATE_PARSE_URL);
    EXPECT_EQ(get_string(get(c, hc::url)), "http://10.0.0.2/next");
    EXPECT_EQ(get(c, hc::redirects), 1);
    g_calls.clear();
    // With the socket no longer ready, the second pass stops in the connect state, where the new
    // host can be looked at.
    socket_ready(false);
    EXPECT_EQ(process(c), 0u);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"s0", "s1", "s3"}));
    EXPECT_EQ(get_string(get(c, hc::host)), "10.0.0.2");
}

TEST_F(HttpStepTest, EndWhenQuietWaitsWhileTheSocketIsReadable) {
    const u32 c = start("http://10.0.0.1/", hc::STATE_BODY);
    set(c, hc::result, hc::RESULT_END_WHEN_QUIET);
    // Select calls the socket readable although g_reply is empty, so it is the readiness alone
    // that keeps the request alive here.
    g_select_result = 1;
    g_select_readable = 1;
    EXPECT_EQ(process(c), 0u) << "bytes wait";
    g_select_readable = 0;
    g_select_result = 0;
    g_calls.clear();
    EXPECT_EQ(process(c), 1u);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"done 18", "close 3"}));
}

TEST_F(HttpStepTest, NoProgressForThirtySecondsEndsTheRequest) {
    const u32 c = start("http://10.0.0.1/", hc::STATE_STATUS);  // a server that never answers
    const i32 id = get(c, hc::request_id);
    const u32 t0 = g_now;
    // The second moment is one millisecond short of the limit. Neither call sees a byte, so
    // neither restarts the wait.
    for (u32 t : {t0 + 1000, t0 + 29999}) {
        g_now = t;
        EXPECT_EQ(process(c), 0u) << t - t0;
    }
    // A byte arriving counts as progress and restarts the wait.
    g_reply = "H";
    // This is 40 seconds after the start, past the limit already. The byte is read before the
    // deadline is judged, so the request lives on and the wait counts from here.
    g_now = t0 + 40000;
    EXPECT_EQ(process(c), 0u);
    // 29999 ms after the byte the request still lives; at 30000 it ends, so the limit itself
    // counts as reached.
    g_now = t0 + 40000 + 29999;
    EXPECT_EQ(process(c), 0u);
    g_calls.clear();
    g_now = t0 + 40000 + 30000;
    EXPECT_EQ(process(c), 1u);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"done 7", "close 3"}));
    EXPECT_EQ(gcall<entry::http_conn_from_id>(ctx, (u32)id), 0u);
    // The clock's wrap is no progress and no end by itself.
    g_now = 0xFFFFFF00u;
    const u32 d = start("http://10.0.0.1/", hc::STATE_STATUS);
    // From 0xFFFFFF00 to 0x00000100 is 512 ms in wrapping 32-bit arithmetic. Comparing the two
    // readings directly would see time run backwards, or a huge wait.
    g_now = 0x00000100u;
    EXPECT_EQ(process(d), 0u);
}

// ---- The upload's size and content type ----------------------------------------------------------------------
namespace hf = http_form;
namespace ff = http_form_field;
// These lie inside the range that the 20000-byte text of the encrypted append covers from BYTES;
// the two uses are in different tests.
constexpr u32 FORM = 0x09003000u, FIELD = 0x09003100u, TEXTS = 0x09003400u;

u32 form_at(CpuContext& ctx, std::initializer_list<FormField> fields, i32 multipart, i32 raw, i32 dime) {
    // The form is built at the same addresses each time, so there is one form at a time and a new
    // one overwrites the last.
    return make_form(ctx, FORM, FIELD, TEXTS, fields, multipart, raw, dime);
}

TEST_F(HttpUnitTest, UploadAnnouncesItsSizeAndContentType) {
    const std::string multipart_type = "multipart/form-data; boundary=OndrelFormBoundary7d93b1a2f04c58e61";
    const struct {
        const char* name;
        std::initializer_list<FormField> fields;
        i32 multipart, raw, dime;
        // The sizes are sums to check by hand. "a=x%26y&d=e" is 11 bytes. A multipart text part
        // has 84 fixed bytes, then name and value, and the closing boundary line takes 41. A DIME
        // record has a 12-byte head, and each part is padded to a multiple of 4: 3, 10 and 5 bytes
        // need 1, 2 and 3 more. One field of an unknown kind makes the whole size 0.
        i32 size;
        std::string type;
    } cases[] = {
        {"two pairs", {{0, "a", "x&y", nullptr, nullptr, 1, 1}, {0, "d", "e", nullptr, nullptr, 1, 0}}, 0, 0, 0, 11,
         "application/x-www-form-urlencoded"},
        {"no fields: an empty body", {}, 0, 0, 0, 0, "application/x-www-form-urlencoded"},
        {"raw pairs", {{0, "a", "b", nullptr, nullptr, 0, 0}}, 0, 1, 0, 3, "application/octet-stream"},
        {"multipart text", {{0, "n", "v", nullptr, nullptr, 0, 0}}, 1, 0, 0, 84 + 2 + 41, multipart_type},
        {"multipart data", {{2, "f", "hello", "x.bin", "text/plain", 0, 0}}, 1, 0, 0, 113 + 1 + 10 + 5 + 5 + 41,
         multipart_type},
        {"DIME data, padded", {{2, "abc", "hello", nullptr, "text/plain", 0, 0}}, 1, 0, 1, 12 + 3 + 10 + 5 + 1 + 2 + 3,
         "application/dime"},
        {"unknown kind", {{0, "n", "v", nullptr, nullptr, 0, 0}, {3, "q", "zz", nullptr, "t", 0, 0}}, 1, 0, 0, 0,
         multipart_type},
    };
    // Making and freeing one connection first brings the table and its records into being. They
    // stay on the heap, so they must be part of the state compared at the end.
    gcall<entry::http_conn_free>(ctx, new_conn());
    const auto heap_before = g_heap.live;
    for (const auto& k : cases) {
        const u32 c = new_conn();
        set(c, hc::post, form_at(ctx, k.fields, k.multipart, k.raw, k.dime));
        ASSERT_EQ(gcall<entry::http_upload_prepare>(ctx, c), 1u) << k.name;
        EXPECT_EQ(get(c, hc::post_total), k.size) << k.name;
        // Of these forms, the raw one alone makes the request wait for the server's go-ahead
        // before the body.
        EXPECT_EQ(get(c, hc::continue_wait), k.raw == 1 ? 1u : 0u) << k.name;
        EXPECT_EQ(get_string(gcall<entry::http_form_content_type>(ctx, c)), k.type) << k.name;
        gcall<entry::http_conn_free>(ctx, c);
        // The form is freed separately, after the connection: freeing the request does not free
        // the caller's form.
        gcall<entry::http_post_free>(ctx, FORM);
    }
    // A request without a form asks for the default type.
    const u32 c = new_conn();
    EXPECT_EQ(get_string(gcall<entry::http_form_content_type>(ctx, c)), "application/x-www-form-urlencoded");
    gcall<entry::http_conn_free>(ctx, c);
    EXPECT_EQ(g_heap.live, heap_before) << "nothing is left behind";
}

// ---- The public operations ----------------------------------------------------------------------------------
// http_request_start with its ten arguments.
u32 request_start(CpuContext& ctx, u32 url, u32 storage, i32 size, u32 form = 0, u32 blocking = 0) {
    // The defaults leave out the form and the blocking mode. Both callbacks are set each time, so
    // a test can show that they are not called.
    return gcall<entry::http_request_start>(ctx, url, 0u, storage, (u32)size, form, 0u, blocking, PROGRESS_CB, COMPLETED_CB,
                                            5u);
}

TEST_F(HttpUnitTest, RequestStartRefusesBadArgumentsAndCountsUsers) {
    register_double(COMPLETED_CB, [](CpuContext& c, u32) { g_calls.push_back("done"), c.v0() = 1; });
    register_double(PROGRESS_CB, [](CpuContext& c, u32) { g_calls.push_back("progress"); });
    put_string(BYTES, "http://10.0.0.1/");
    put_string(BYTES + 0x40, "");
    // In turn: no URL, an empty URL, storage without a size, a negative size without storage, and
    // a negative size with it.
    const struct {
        u32 url, storage;
        i32 size;
    } refused[] = {{0, 0, 0}, {BYTES + 0x40, 0, 0}, {BYTES, STORAGE, 0}, {BYTES, 0, -1}, {BYTES, STORAGE, -5}};
    for (const auto& k : refused) {
        EXPECT_EQ(request_start(ctx, k.url, k.storage, k.size), 0xFFFFFFFFu) << k.url << " " << k.size;
        EXPECT_TRUE(g_heap.live.empty()) << "nothing allocated";
        // A refused start does not count as a user, so the caller owes no shutdown for it.
        EXPECT_EQ(entry::http_users.get(), 0);
    }

    // The first start sets the throttle up; a later start-up only counts.
    entry::http_throttle_bytes.set(7);
    // The 7s are marks: the first start has to replace them, and a later start-up has to leave
    // them.
    entry::http_throttle_period_ms.set(7);
    const u32 a = request_start(ctx, BYTES, 0, 0);
    // The first request has id 0, which is a good id; failure is 0xFFFFFFFF, so a caller must not
    // test for zero.
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(entry::http_throttle_bytes.get(), 125);
    EXPECT_EQ(entry::http_throttle_period_ms.get(), 250u);
    entry::http_throttle_bytes.set(7);
    gcall<entry::http_startup>(ctx);
    EXPECT_EQ(entry::http_throttle_bytes.get(), 7);
    EXPECT_EQ(entry::http_users.get(), 2);

    // The caller's storage becomes a fixed body buffer that stays the caller's.
    const u32 b = request_start(ctx, BYTES, STORAGE, 64);
    const u32 conn_b = gcall<entry::http_conn_from_id>(ctx, b);
    ASSERT_NE(conn_b, 0u);
    EXPECT_EQ(get(conn_b + hc::body_buf, nb::data), STORAGE);
    // Fixed means that a full buffer is a failure and not a growth; borrowed means that the
    // connection's end does not free the storage.
    EXPECT_EQ(get(conn_b + hc::body_buf, nb::fixed), 1u);
    EXPECT_EQ(get(conn_b + hc::body_buf, nb::borrowed), 1u);

    // The frame step moves every live request (the scripted socket never becomes ready).
    gcall<entry::http_think>(ctx);
    // One frame step takes both requests from the URL to the connect, where they wait because
    // select reports nothing ready.
    EXPECT_EQ(get(gcall<entry::http_conn_from_id>(ctx, a), hc::state), hc::STATE_CONNECT);
    EXPECT_EQ(get(conn_b, hc::state), hc::STATE_CONNECT);

    // Cancelling calls nothing back; an unknown id is ignored.
    g_calls.clear();
    gcall<entry::http_cancel>(ctx, a);
    // The second cancel finds the slot free and does nothing, just like the id past the table.
    gcall<entry::http_cancel>(ctx, a);
    gcall<entry::http_cancel>(ctx, 99u);
    EXPECT_EQ(gcall<entry::http_conn_from_id>(ctx, a), 0u);
    EXPECT_EQ(entry::http_conn_in_use.get(), 1);
    // Shutting down: the last one frees what is left, again without callbacks.
    gcall<entry::http_shutdown>(ctx);
    // There are two users, the first start and the explicit start-up; the second request did not
    // add one. The first shutdown lowers the count and leaves the live request alone, the second
    // frees it, and the third finds 0 and does not go below it.
    EXPECT_EQ(entry::http_conn_in_use.get(), 1);
    gcall<entry::http_shutdown>(ctx);
    gcall<entry::http_shutdown>(ctx);
    EXPECT_EQ(entry::http_users.get(), 0);
    // One close belongs to the cancelled request and one to the request that the last shutdown
    // freed.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"close 3", "close 3"})) << "sockets closed, no callbacks";
    EXPECT_TRUE(g_heap.live.empty());
    EXPECT_EQ(g_heap.bad_frees, 0u);

    // A form with a file field cannot be prepared: the start fails and leaves the form alone.
    const u32 form = form_at(ctx, {{1, "f", nullptr, "a.txt", "text/plain", 0, 0}}, 1, 0, 0);
    set(form, hf::auto_free, 1u);
    // The address of the field list is noted before the start, so the test can see that it was
    // neither replaced nor freed. The form is marked for automatic freeing, but a failed start
    // does not take it over.
    const u32 items = get(form, hf::items);
    EXPECT_EQ(request_start(ctx, BYTES, 0, 0, form), 0xFFFFFFFFu);
    EXPECT_EQ(get(form, hf::items), items);
    EXPECT_EQ(g_heap.live.count(items), 1u) << "the form's fields stay the caller's";
    EXPECT_EQ(entry::http_conn_in_use.get(), 0);
    EXPECT_EQ(g_heap.bad_frees, 0u);
}

// ---- The event report ----------------------------------------------------------------------------------------
TEST_F(HttpUnitTest, EventReportFormatsItsUrlAndStartsARetrieval) {
    // The base, the URL's format and the provided value (0) are ours.
    EXPECT_EQ(get_string(entry::http_event_base_format), "http://127.0.0.1/event?");
    EXPECT_EQ(get_string(entry::http_event_url_format), "%s%d/%d/%s/%d/%u/%s");
    put_string(entry::net_game_name, "brassfall");
    put_string(BYTES, "start");
    const auto report = [&](u32 text) { return gcall<entry::http_event_report>(ctx, 7u, 8u, text, 9u, 0u); };
    // Finds the request by its id while it is still live, since its URL goes away with it.
    const auto url_of_request = [&](u32 id) { return get_string(get(gcall<entry::http_conn_from_id>(ctx, id), hc::url)); };

    entry::net_avail_status.set(0);
    EXPECT_EQ(report(BYTES), 0u) << "the service is not available";
    entry::net_avail_status.set(1);
    EXPECT_EQ(report(0), 0u) << "no text";
    // The base is still empty, so both refusals came before any text was formatted.
    EXPECT_EQ(rd8(entry::http_event_base), 0u) << "nothing done";
    EXPECT_EQ(entry::http_conn_in_use.get(), 0);

    EXPECT_EQ(report(BYTES), 1u);
    // The arguments go into the format in order: the base, 7, 8, the text, 9, then the unsigned
    // number and the game's name.
    EXPECT_EQ(url_of_request(0), "http://127.0.0.1/event?7/8/start/9/0/brassfall");
    // The base is filled once: a base already there is used as it stands.
    put_string(entry::http_event_base, "http://10.9.9.9/");
    EXPECT_EQ(report(BYTES), 1u);
    EXPECT_EQ(url_of_request(1), "http://10.9.9.9/7/8/start/9/0/brassfall");
    // A URL longer than its room is cut and still sent.
    put_string(STORAGE, std::string(3000, 't'));
    EXPECT_EQ(report(STORAGE), 1u);
    // The room is 2048 bytes, one of them for the closing zero.
    EXPECT_EQ(url_of_request(2).size(), 2047u);
    // A URL the client refuses (an empty one, from an empty format) is no report; ours goes back.
    const std::string format = get_string(entry::http_event_url_format);
    // The format is image data shared by every report, so its text is saved first and put back
    // after the check. An empty format gives an empty URL, which the request start refuses, and
    // the report passes that on as 0.
    put_string(entry::http_event_url_format, "");
    EXPECT_EQ(report(BYTES), 0u);
    put_string(entry::http_event_url_format, format);
    // One shutdown is enough for three requests: the reports together count as one user, so this
    // is the last one and frees them all.
    gcall<entry::http_shutdown>(ctx);
    EXPECT_EQ(entry::http_conn_in_use.get(), 0);
}

}  // namespace http_unit_test

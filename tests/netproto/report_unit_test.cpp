// The reporting module's pure parts and the server records on guest memory: the challenge
// scramble against published RC4 key streams, its Base64 without padding, key lists, buffers
// that never grow past 1400 bytes, the shared text pool and the server records' key table.
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include "game/netlib/netlib.h"
#include "game/netproto/entries.h"
#include "game/netproto/report.h"
#include "tests/support/guest_fixture.h"

namespace report_unit_test {
constexpr u32 DATA = 0x09000000u;
constexpr u32 HEAP = 0x09100000u;
constexpr u32 HOOK_ALLOC = 0x08900000u, HOOK_FREE = 0x08900100u, HOOK_REALLOC = 0x08900200u, HOOK_ALIGNED = 0x08900300u;
std::map<u32, u32> g_blocks;
u32 g_next = HEAP;

class ReportUnitTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g_blocks.clear();
        g_next = HEAP;
        register_double(HOOK_ALLOC, [](CpuContext& c, u32) {
            const u32 at = g_next;
            g_next += (c.a0() + 15u) & ~15u;
            g_blocks[at] = c.a0();
            c.v0() = at;
        });
        register_double(HOOK_FREE, [](CpuContext& c, u32) {
            guest_fill(c.a0(), 0xEE, g_blocks[c.a0()]);  // a stale pointer shows
            g_blocks.erase(c.a0());
        });
        call(net_set_mem_hooks, 0, {HOOK_ALLOC, HOOK_FREE, HOOK_REALLOC, HOOK_ALIGNED});
        put_string(entry::net_int_format, "%d");
        put_string(entry::server_ping_key, "ping");
    }
    std::string text(u32 at) {
        char b[256];
        guest_read_cstr(at, b, sizeof b);
        return b;
    }
    std::vector<u8> bytes(u32 at, u32 n) {
        std::vector<u8> v(n);
        guest_read_bytes(at, v.data(), n);
        return v;
    }
};

// All-zero data leaves the index step of plain RC4, so the output is the key stream.
TEST_F(ReportUnitTest, ScrambleOfZerosIsThePublishedRc4KeyStream) {
    struct Case {
        std::vector<u8> key, stream;
    };
    const Case cases[] = {
        {{1, 2, 3, 4, 5},
         {0xb2, 0x39, 0x63, 0x05, 0xf0, 0x3d, 0xc0, 0x27, 0xcc, 0xc3, 0x52, 0x4a, 0x0a, 0x11, 0x18, 0xa8}},
        {{1, 2, 3, 4, 5, 6, 7, 8},
         {0x97, 0xab, 0x8a, 0x1b, 0xf0, 0xaf, 0xb9, 0x61, 0x32, 0xf2, 0xf6, 0x72, 0x58, 0xda, 0x15, 0xa8}},
    };
    for (const Case& c : cases) {
        guest_write_bytes(DATA, c.key.data(), (u32)c.key.size());
        guest_fill(DATA + 0x100, 0, 16);
        gcall<entry::report_challenge_scramble>(ctx, DATA, (u32)c.key.size(), DATA + 0x100, 16u);
        EXPECT_EQ(bytes(DATA + 0x100, 16), c.stream) << "key of " << c.key.size() << " bytes";
    }
    // A data byte feeds the index step: a non-zero byte changes what follows it.
    guest_fill(DATA + 0x100, 0, 16);
    wr8(DATA + 0x100, 1);
    gcall<entry::report_challenge_scramble>(ctx, DATA, 5u, DATA + 0x100, 16u);
    EXPECT_NE(bytes(DATA + 0x101, 15), std::vector<u8>(cases[0].stream.begin() + 1, cases[0].stream.end()));
}

TEST_F(ReportUnitTest, Base64HasNoPadding) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"foob", "Zm9vYg"}, {"\xff\xfe", "//4"}};
    for (const auto& [in, out] : cases) {
        guest_write_bytes(DATA, in.data(), (u32)in.size());
        guest_fill(DATA + 0x100, 0x55, 32);
        gcall<entry::report_base64_encode>(ctx, DATA, (u32)in.size(), DATA + 0x100);
        // Every group is four characters: the missing ones are the zero fill's 'A's.
        std::string want = out;
        while (want.size() % 4) want += 'A';
        EXPECT_EQ(text(DATA + 0x100), want) << in;
    }
}

TEST_F(ReportUnitTest, KeyListsAndBuffersStayInTheirRoom) {
    const u32 list = DATA;
    guest_fill(list, 0, report_keylist::size);
    for (u32 bad : {0u, 255u, 256u}) EXPECT_EQ(gcall<entry::report_keylist_add>(ctx, list, bad), 0u) << bad;
    for (u32 i = 0; i < 254; ++i) ASSERT_EQ(gcall<entry::report_keylist_add>(ctx, list, 1 + i % 254), 1u);
    EXPECT_EQ(gcall<entry::report_keylist_add>(ctx, list, 7u), 0u) << "a 255th id";
    EXPECT_EQ(get(list, report_keylist::count), 254);

    // A text that does not fit is cut and still ends with a NUL at byte 1400; a full buffer
    // takes nothing.
    const u32 buf = DATA + 0x1000, long_text = DATA + 0x2000;
    guest_fill(buf, 0, report_buffer::size + 16);
    set(buf, report_buffer::length, 1395);
    put_string(long_text, "abcdefghij");
    EXPECT_EQ(gcall<entry::report_buffer_add_string>(ctx, buf, long_text), 1u);
    EXPECT_EQ(get(buf, report_buffer::length), 1400);
    EXPECT_EQ(text(buf + 1395), "abcd");
    EXPECT_EQ(gcall<entry::report_buffer_add_int>(ctx, buf, 5u), 0u);
    EXPECT_EQ(get(buf, report_buffer::length), 1400);
    set(buf, report_buffer::length, 5);
    gcall<entry::report_buffer_add_int>(ctx, buf, (u32)-12);
    EXPECT_EQ(text(buf + 5), "-12");
    EXPECT_EQ(get(buf, report_buffer::length), 9);
}

TEST_F(ReportUnitTest, PoolKeepsOneCountedCopyPerTextWhateverTheCase) {
    put_string(DATA, "Key");
    put_string(DATA + 0x10, "KEY");
    const u32 first = gcall<entry::strpool_intern>(ctx, 0u, DATA);
    ASSERT_NE(first, 0u);
    EXPECT_NE(first, DATA) << "a copy";
    EXPECT_EQ(gcall<entry::strpool_intern>(ctx, 0u, DATA + 0x10), first);
    EXPECT_EQ(text(first), "Key");
    const u32 table = gcall<entry::strpool_table>(ctx);
    EXPECT_EQ(gcall<entry::net_hash_count>(ctx, table), 1u);
    gcall<entry::strpool_release>(ctx, 0u, DATA + 0x10);
    EXPECT_EQ(gcall<entry::net_hash_count>(ctx, table), 1u) << "one holder left";
    gcall<entry::strpool_cleanup>(ctx);
    EXPECT_EQ(entry::strpool_table_word.get(), table) << "a pool in use stays";
    EXPECT_EQ(gcall<entry::strpool_intern>(ctx, 0u, 0u), 0u);
    gcall<entry::strpool_release>(ctx, 0u, DATA);
    EXPECT_EQ(gcall<entry::net_hash_count>(ctx, table), 0u);
    EXPECT_EQ(g_blocks.count(first), 0u) << "the copy is freed";
    gcall<entry::strpool_release>(ctx, 0u, DATA);  // one release too many
    EXPECT_EQ(gcall<entry::net_hash_count>(ctx, table), 0u);
    gcall<entry::strpool_cleanup>(ctx);
    EXPECT_EQ(entry::strpool_table_word.get(), 0u);
    EXPECT_EQ(g_blocks.count(table), 0u);
}

TEST_F(ReportUnitTest, ServerRecordsHoldPooledValues) {
    const u32 r = gcall<entry::server_record_new>(ctx, 0x0100007Fu, 0x3412u);
    ASSERT_NE(r, 0u);
    EXPECT_EQ(gcall<entry::server_record_get_port>(ctx, r), 0x1234u);
    EXPECT_EQ(gcall<entry::server_record_get_port_raw>(ctx, r), 0x3412u);
    put_string(DATA, "MapName");
    put_string(DATA + 0x10, "mapname");
    put_string(DATA + 0x20, "dunes");
    put_string(DATA + 0x30, "canyon");
    gcall<entry::server_record_set_value>(ctx, r, DATA, DATA + 0x20);
    gcall<entry::server_record_set_value>(ctx, r, DATA + 0x10, DATA + 0x30);
    EXPECT_EQ(text(gcall<entry::server_record_get_value>(ctx, r, DATA, 0u)), "canyon");
    // One entry for both spellings: the pool holds its key once and the second value only.
    EXPECT_EQ(gcall<entry::net_hash_count>(ctx, gcall<entry::strpool_table>(ctx)), 2u);

    struct IntCase {
        const char* value;
        i32 want;
    };
    const IntCase ints[] = {{"-12", -12}, {"12ab", 12}, {"ab", 99}, {" 12", 99}, {"-", 99}, {"7", 7}};
    put_string(DATA + 0x40, "score");
    for (const IntCase& c : ints) {
        put_string(DATA + 0x50, c.value);
        gcall<entry::server_record_set_value>(ctx, r, DATA + 0x40, DATA + 0x50);
        EXPECT_EQ((i32)gcall<entry::server_record_get_int>(ctx, r, DATA + 0x40, 99u), c.want) << c.value;
    }
    put_string(DATA + 0x60, "missing");
    put_string(DATA + 0x70, "none");
    EXPECT_EQ(gcall<entry::server_record_get_value>(ctx, r, DATA + 0x60, DATA + 0x70), DATA + 0x70);
    EXPECT_EQ((i32)gcall<entry::server_record_get_int>(ctx, r, DATA + 0x60, 5u), 5);
    // The ping key reads the ping, not a value stored under it.
    put_string(DATA + 0x80, "ping");
    put_string(DATA + 0x90, "77");
    gcall<entry::server_record_set_value>(ctx, r, DATA + 0x80, DATA + 0x90);
    EXPECT_EQ((i32)gcall<entry::server_record_get_int>(ctx, r, DATA + 0x80, 5u), gcall<entry::server_record_get_ping>(ctx, r));
    EXPECT_EQ(gcall<entry::server_record_get_ping>(ctx, r), 0u);
    gcall<entry::server_record_set_int>(ctx, r, DATA + 0x40, (u32)-3);
    EXPECT_EQ(text(gcall<entry::server_record_get_value>(ctx, r, DATA + 0x40, 0u)), "-3");
    // A null record.
    EXPECT_EQ(gcall<entry::server_record_get_value>(ctx, 0u, DATA, DATA + 0x70), 0u);
    EXPECT_EQ((i32)gcall<entry::server_record_get_int>(ctx, 0u, DATA, 42u), 42);
    EXPECT_EQ(gcall<entry::server_record_is_null>(ctx, 0u), 1u);

    // Freeing the record gives every text back to the pool.
    wr32(DATA + 0x100, r);
    gcall<entry::server_record_free>(ctx, DATA + 0x100);
    EXPECT_EQ(gcall<entry::net_hash_count>(ctx, gcall<entry::strpool_table>(ctx)), 0u);
    gcall<entry::strpool_cleanup>(ctx);
}
}  // namespace report_unit_test

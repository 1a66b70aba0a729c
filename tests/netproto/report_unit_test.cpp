// The reporting module's pure parts and the browser's records on guest memory: the challenge
// scramble against published RC4 key streams, its Base64 without padding, key lists, buffers
// that never grow past 1400 bytes, the shared text pool, the server records' key table, the
// list answer's stream cipher and the server list with its sorting.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>
#include "game/libc/entries.h"
#include "game/netlib/netlib.h"
#include "game/netproto/entries.h"
#include "game/netproto/report.h"
#include "game/netproto/servers.h"
#include "game/netproto/srvlist.h"
#include "runtime/core/hle.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/stub_table.h"
#include "tests/support/image_table.h"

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
        // The image's integer format (at its known place, which a real run loads) and ping key (whose
        // place no rule can find: only routines of ours without a guest entry read it), stood in for.
        put_string(entry::net_int_format, "%d");
        put_string(image_data_stand_in(entry::server_ping_key), "ping");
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

// A query key proves that a sender receives at its address, so it must not be guessable: keys
// come from the host's secure generator, differ from one to the next, and the C library's
// generator is left where it was.
TEST_F(ReportUnitTest, QueryKeysComeFromTheSecureGenerator) {
    namespace rc = report_context;
    const u32 c = DATA, buf = DATA + 0x4000, sender = DATA + 0x6000;
    guest_fill(c, 0, rc::size);
    set(c, rc::master_flags, (u8)0x80);
    const u8 address[16] = {16, 2, 0x12, 0x34, 10, 0, 0, 7};
    guest_write_bytes(sender, address, 16);
    std::vector<StubEntry> rows;
    add_stub(rows, "ReportUnitTest", "sceRtcGetCurrentTick");  // the key's issue time
    install_stubs(rows);
    hle_register_name("sceRtcGetCurrentTick", [](CpuContext& k) {
        wr32(k.a0(), 5000000u);
        wr32(k.a0() + 4, 0);
        k.v0() = 0;
    });
    hle_resolve_stubs();
    call(libc_srand, 0, {5});
    const u32 expected = call(libc_rand, 0, {});
    call(libc_srand, 0, {5});
    std::set<u32> keys;
    for (u32 i = 0; i < 3; ++i) {
        guest_fill(buf, 0, report_buffer::size);
        ASSERT_EQ(call(report_issue_query_key, 0, {c, buf, sender}), 1u);
        const u32 key = get(c + rc::query_keys + i * query_key_entry::size, query_key_entry::key);
        EXPECT_EQ(text(buf), std::to_string((i32)key));
        keys.insert(key);
    }
    EXPECT_EQ(keys.size(), 3u);
    EXPECT_EQ(call(libc_rand, 0, {}), expected);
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
// The cipher's enciphering direction, written on the host from its author's description.
struct Sapphire {
    u8 cards[256], rotor, ratchet, avalanche, last_plain, last_cipher;
    explicit Sapphire(const std::vector<u8>& key) {
        const u32 n = (u32)key.size() & 0xFF;
        if (n == 0) {
            for (u32 i = 0; i < 256; ++i) cards[i] = (u8)(255 - i);
            rotor = 1, ratchet = 3, avalanche = 5, last_plain = 7, last_cipher = 11;
            return;
        }
        for (u32 i = 0; i < 256; ++i) cards[i] = (u8)i;
        u8 rsum = 0;
        u32 pos = 0;
        for (int i = 255; i >= 0; --i) {
            u32 u = 0, mask = 1, tries = 0;
            if (i != 0) {
                while (mask < (u32)i) mask = (mask << 1) + 1;
                do {
                    rsum = (u8)(cards[rsum] + key[pos++]);
                    if (pos >= n) pos = 0, rsum = (u8)(rsum + n);
                    u = mask & rsum;
                    if (++tries > 11) u %= (u32)i;
                } while (u > (u32)i);
            }
            std::swap(cards[i], cards[u]);
        }
        rotor = cards[1], ratchet = cards[3], avalanche = cards[5], last_plain = cards[7], last_cipher = cards[rsum];
    }
    u8 encrypt(u8 b) {
        ratchet = (u8)(ratchet + cards[rotor++]);
        const u8 t = cards[last_cipher];
        cards[last_cipher] = cards[ratchet];
        cards[ratchet] = cards[last_plain];
        cards[last_plain] = cards[rotor];
        cards[rotor] = t;
        avalanche = (u8)(avalanche + cards[t]);
        last_cipher = (u8)(b ^ cards[(u8)(cards[ratchet] + cards[rotor])] ^
                           cards[cards[(u8)(cards[last_plain] + cards[last_cipher] + cards[avalanche])]]);
        last_plain = b;
        return last_cipher;
    }
};

TEST_F(ReportUnitTest, StreamCipherDeciphersWhatItsAuthorsEncipheringGives) {
    std::vector<u8> plain(700);
    for (u32 i = 0; i < plain.size(); ++i) plain[i] = (u8)(i * 7 + i / 5);
    std::vector<u8> long_key(256, 0x41);  // a length taken as one byte: 0, the keyless state
    const std::vector<std::vector<u8>> keys = {{'k', 'e', 'y'}, std::vector<u8>(40, 0x5A), {}, long_key, {0}};
    const u32 state = DATA + 0x1000, buf = DATA + 0x2000;
    for (const auto& key : keys) {
        SCOPED_TRACE(key.size());
        Sapphire enc(key);
        std::vector<u8> cipher(plain.size());
        for (u32 i = 0; i < plain.size(); ++i) cipher[i] = enc.encrypt(plain[i]);
        guest_write_bytes(DATA, key.data(), (u32)key.size());
        gcall<entry::sapphire_init>(ctx, state, DATA, (u32)key.size());
        guest_write_bytes(buf, cipher.data(), (u32)cipher.size());
        // In three calls: the state goes on from one to the next.
        gcall<entry::sapphire_decrypt>(ctx, state, buf, 1u);
        gcall<entry::sapphire_decrypt>(ctx, state, buf + 1, 300u);
        EXPECT_EQ(gcall<entry::sapphire_decrypt_byte>(ctx, state, (u32)cipher[301]), (u32)plain[301]);
        gcall<entry::sapphire_decrypt>(ctx, state, buf + 302, (u32)cipher.size() - 302);
        wr8(buf + 301, plain[301]);
        EXPECT_EQ(bytes(buf, (u32)plain.size()), plain);
    }
}

// A list client with an empty list; the callback records "event server".
std::vector<std::string> g_list_events;
bool g_realloc_fails = false;
constexpr u32 LIST_CB = 0x08900400u, CLIENT = 0x09080000u;

class ServerListTest : public ReportUnitTest {
protected:
    void SetUp() override {
        ReportUnitTest::SetUp();
        g_list_events.clear();
        g_realloc_fails = false;
        register_double(HOOK_REALLOC, [](CpuContext& c, u32) {
            if (g_realloc_fails) return void(c.v0() = 0);
            const u32 at = g_next, size = c.a1();
            g_next += (size + 15u) & ~15u;
            g_blocks[at] = size;
            std::vector<u8> b(std::min(size, g_blocks[c.a0()]));
            guest_read_bytes(c.a0(), b.data(), (u32)b.size());
            guest_write_bytes(at, b.data(), (u32)b.size());
            c.v0() = at;
        });
        register_double(LIST_CB, [](CpuContext& c, u32) {
            char b[32];
            std::snprintf(b, sizeof b, "%u %08X", c.a1(), c.a2());
            g_list_events.push_back(b);
        });
        guest_fill(CLIENT, 0, server_list_client::size);
        set(CLIENT, server_list_client::servers, gcall<entry::net_array_new>(ctx, 4u, 100u, 0u));
        set(CLIENT, server_list_client::callback, LIST_CB);
    }
};

TEST_F(ServerListTest, AddsFindsRemovesAndSorts) {
    const u32 c = CLIENT;
    // Four servers: two on one address with different ports; "score" missing on one.
    const u32 ports[4] = {0x1000, 0x2000, 0x1000, 0x3000};
    const u32 addrs[4] = {1, 1, 2, 3};
    const char* score[4] = {"5", "-2", nullptr, "5"};
    const char* name[4] = {"bravo", "Alpha", "alpha", "charlie"};
    u32 s[4];
    put_string(DATA + 0x10, "score");
    put_string(DATA + 0x20, "name");
    for (u32 i = 0; i < 4; ++i) {
        s[i] = gcall<entry::server_record_new>(ctx, addrs[i], ports[i]);
        put_string(DATA + 0x40, name[i]);
        gcall<entry::server_record_set_value>(ctx, s[i], DATA + 0x20, DATA + 0x40);
        if (score[i]) {
            put_string(DATA + 0x40, score[i]);
            gcall<entry::server_record_set_value>(ctx, s[i], DATA + 0x10, DATA + 0x40);
        }
        gcall<entry::srvlist_add_server>(ctx, c, s[i]);
    }
    EXPECT_EQ(g_list_events.size(), 4u);
    EXPECT_EQ(gcall<entry::srvlist_find_server>(ctx, c, 1u, 0x2000u), 1u);
    EXPECT_EQ(gcall<entry::srvlist_find_server>(ctx, c, 2u, 0x1000u), 2u);
    EXPECT_EQ(gcall<entry::srvlist_find_server>(ctx, c, 2u, 0x2000u), 0xFFFFFFFFu);
    EXPECT_EQ(gcall<entry::srvlist_get_server>(ctx, c, 4u), 0u);

    const auto order = [&] {
        std::string o;
        for (u32 i = 0; i < gcall<entry::srvlist_count>(ctx, c); ++i) {
            const u32 r = gcall<entry::srvlist_get_server>(ctx, c, i);
            for (u32 k = 0; k < 4; ++k)
                if (r == s[k]) o += (char)('0' + k);
        }
        return o;
    };
    struct Sort {
        const char* key;
        u32 ascending, mode;
        const char* order;  // record numbers, first to last
    };
    const Sort sorts[] = {
        {"name", 1, 2, "1203"},   // case-sensitive: "Alpha" < "alpha" < "bravo"
        {"score", 1, 0, "1203"},  // -2, missing (0), then the two fives by name
        {"score", 0, 0, "3021"},  // descending: the fives by name in that direction too
        {"name", 0, 3, "3021"},   // ignoring case: the alphas tie and fall back on the score, descending
        {"name", 0, 3, "3021"},   // the same key again keeps the tie-break
    };
    for (const Sort& srt : sorts) {
        put_string(DATA + 0x60, srt.key);
        gcall<entry::srvlist_sort>(ctx, c, srt.ascending, DATA + 0x60, srt.mode);
        EXPECT_EQ(order(), srt.order) << srt.key << " " << srt.mode << " " << srt.ascending;
    }
    EXPECT_EQ(text(c + server_list_client::secondary_sort), "score");

    // Removal: the owner hears first, and the record stays readable until the deferred free.
    g_list_events.clear();
    gcall<entry::srvlist_remove_server>(ctx, c, 0u);
    char want[32];
    std::snprintf(want, sizeof want, "2 %08X", s[3]);
    EXPECT_EQ(g_list_events, std::vector<std::string>{want});
    EXPECT_EQ(gcall<entry::srvlist_count>(ctx, c), 3u);
    EXPECT_EQ(text(gcall<entry::server_record_get_value>(ctx, s[3], DATA + 0x20, 0u)), "charlie");
    gcall<entry::srvlist_free_deferred>(ctx, c);
    EXPECT_EQ(g_blocks.count(s[3]), 0u);
    gcall<entry::srvlist_clear>(ctx, c);
    EXPECT_EQ(gcall<entry::srvlist_count>(ctx, c), 0u);
    EXPECT_EQ(g_list_events.size(), 1u) << "clearing tells nothing";
    EXPECT_EQ(gcall<entry::net_hash_count>(ctx, gcall<entry::strpool_table>(ctx)), 0u) << "every record freed";

    // Sorting an empty list still sets the keys.
    put_string(DATA + 0x60, "ping");
    gcall<entry::srvlist_sort>(ctx, c, 1u, DATA + 0x60, 0u);
    EXPECT_EQ(text(c + server_list_client::primary_sort), "ping");
    EXPECT_EQ(text(c + server_list_client::secondary_sort), "name");
}

// Whole-number keys compare by the game's 32-bit difference, which wraps: far-apart values sort
// as the game sorts them, the same under every compiler (no overflow, no trap).
TEST_F(ServerListTest, WholeNumberKeysCompareByTheirWrappingDifference) {
    const u32 c = CLIENT;
    struct Case {
        const char* first;
        const char* second;
        u32 ascending;
        const char* order;  // record numbers, first to last
    };
    const Case cases[] = {
        {"2147483647", "-2", 1, "01"},  // the difference wraps below zero: the larger comes first
        {"2147483647", "-2", 0, "10"},
        {"2147483647", "-1", 0, "10"},  // -1 less the largest is the lowest value: negated, it stays below zero
        {"7", "-2", 1, "10"},           // no wrap: ordinary order
    };
    put_string(DATA + 0x10, "score");
    put_string(DATA + 0x60, "score");
    for (const Case& k : cases) {
        u32 s[2];
        const char* score[2] = {k.first, k.second};
        for (u32 i = 0; i < 2; ++i) {
            s[i] = gcall<entry::server_record_new>(ctx, 1u, 0x1000u + i);
            put_string(DATA + 0x40, score[i]);
            gcall<entry::server_record_set_value>(ctx, s[i], DATA + 0x10, DATA + 0x40);
            gcall<entry::srvlist_add_server>(ctx, c, s[i]);
        }
        gcall<entry::srvlist_sort>(ctx, c, k.ascending, DATA + 0x60, 0u);
        std::string o;
        for (u32 i = 0; i < gcall<entry::srvlist_count>(ctx, c); ++i) {
            const u32 r = gcall<entry::srvlist_get_server>(ctx, c, i);
            o += r == s[0] ? '0' : r == s[1] ? '1' : '?';
        }
        EXPECT_EQ(o, k.order) << k.first << " " << k.second << " " << k.ascending;
        gcall<entry::srvlist_clear>(ctx, c);
    }
}

// A server the full list cannot take is not reported as added, and is freed.
TEST_F(ServerListTest, ThatCannotGrowFreesTheServer) {
    const u32 c = CLIENT;
    for (u32 i = 0; i < 100; ++i) gcall<entry::srvlist_add_server>(ctx, c, gcall<entry::server_record_new>(ctx, i, 1u));
    g_realloc_fails = true;
    const u32 extra = gcall<entry::server_record_new>(ctx, 1000u, 1u);
    gcall<entry::srvlist_add_server>(ctx, c, extra);
    EXPECT_EQ(gcall<entry::srvlist_count>(ctx, c), 100u);
    EXPECT_EQ(g_list_events.size(), 100u);
    EXPECT_EQ(g_blocks.count(extra), 0u);
    g_realloc_fails = false;
    gcall<entry::srvlist_clear>(ctx, c);
}
}  // namespace report_unit_test

// The network library's small services on guest memory: the Park-Miller generator, its seeding,
// range and filling, the millisecond clock, private addresses, UTF-8 and Base64, lower-casing,
// the memory hooks, the poll's socket bound, and the host-name cache over a resolver double.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include "game/netlib/netlib.h"
#include "game/netlib/tally.h"
#include "game/platform/entries.h"
#include "runtime/core/hle.h"
#include "runtime/core/modules.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/stub_table.h"
#include "tests/support/image_table.h"

namespace netlib_unit_test {
// Scratch guest memory for the tests. Inputs usually go at DATA and outputs at fixed offsets such
// as 0x100 or 0x200, so a new test must keep its own pieces from overlapping.
constexpr u32 DATA = 0x09000000u;
// Guest addresses that stand for the game's hook functions. A test binds a host lambda to one with
// register_double before the library calls it; HOOK_ALIGNED is never bound here, because its
// address is merely stored and read back.
constexpr u32 HOOK_ALLOC = 0x08900000u, HOOK_FREE = 0x08900100u, HOOK_REALLOC = 0x08900200u, HOOK_ALIGNED = 0x08900300u;

std::vector<std::string> g_calls;
// In microseconds: the millisecond clock is expected to return this value divided by 1000.
u64 g_tick = 0;
// Zero means success. Any other value makes the matching clock double report failure, which pushes
// net_now_ms on to its next source.
i32 g_tick_result = 0, g_clock_result = 0;
u32 g_select_calls = 0;
i32 g_select_result = 0;
// Names in the order they were looked up, failed lookups included. The size also supplies the last
// byte of the address the double answers.
std::vector<std::string> g_resolved;
i32 g_resolve_result = 0;

// Upper-case digits without a prefix or leading zeros, so a size of 24 appears as "18" in the
// expected call lists.
std::string hex(u32 v) {
    char b[16];
    std::snprintf(b, sizeof b, "%X", v);
    return b;
}

// A 64-bit tick is stored as two words, low word first, so the address needs word alignment only.
void put_tick(u32 at, u64 v) {
    wr32(at, (u32)v);
    wr32(at + 4, (u32)(v >> 32));
}

// The resolver double answers 10.0.0.<number of lookups so far>.
void resolver_double(CpuContext& c) {
    char name[256];
    guest_read_cstr(c.a1(), name, sizeof name);
    // Recording comes before answering, so the first lookup already counts as 1 and is answered
    // with 10.0.0.1.
    g_resolved.push_back(name);
    // The word is little-endian in memory and the address is in network order, so 10 sits in the
    // lowest byte and the lookup number in the highest: the 18th lookup gives 0x1200000A. A failed
    // lookup leaves the output word untouched.
    if (g_resolve_result == 0) wr32(c.a2(), 0x0000000Au | (u32)g_resolved.size() << 24);
    c.v0() = (u32)g_resolve_result;
}

const char* const kImports[] = {"sceRtcGetCurrentTick", "sceRtcGetCurrentClock", "sceRtcGetTick", "sceNetInetSelect",
                                "sceNetResolverCreate", "sceNetResolverStartNtoA", "sceNetResolverDelete",
                                "sceNetInetInetAddr", "sceKernelPrintf"};

class NetlibUnitTest : public GuestFixture {
protected:
    // Stubs are installed first, then the doubles are registered by name, and hle_resolve_stubs
    // runs after all of them, so that the names it resolves already have their doubles.
    void SetUp() override {
        GuestFixture::SetUp();
        // These globals outlive a test. Without the reset, names left from an earlier test would
        // shift the resolver's addresses and upset the lookup counts.
        g_calls.clear();
        g_resolved.clear();
        g_tick = 0;
        g_tick_result = g_clock_result = g_resolve_result = 0;
        g_select_calls = 0;
        g_select_result = 0;
        std::vector<StubEntry> rows;
        for (const char* n : kImports) add_stub(rows, "NetlibTest", n);
        install_stubs(rows);
        net_register();
        hle_register_name("sceRtcGetCurrentTick", [](CpuContext& c) {
            // The tick is written on success alone, so a caller that ignored the error would read
            // whatever its buffer held before.
            if (g_tick_result == 0) put_tick(c.a0(), g_tick);
            c.v0() = (u32)g_tick_result;
        });
        hle_register_name("sceRtcGetCurrentClock", [](CpuContext& c) { c.v0() = (u32)g_clock_result; });
        hle_register_name("sceRtcGetTick", [](CpuContext& c) {
            // The extra 5000 microseconds mark the fallback path: a result 5 ms ahead of g_tick
            // can only have come through this conversion.
            put_tick(c.a1(), g_tick + 5000);
            c.v0() = 0;
        });
        hle_register_name("sceNetInetSelect", [](CpuContext& c) {
            ++g_select_calls;
            c.v0() = (u32)g_select_result;
        });
        hle_register_name("sceNetResolverStartNtoA", resolver_double);
        hle_register_name("sceKernelPrintf", [](CpuContext& c) { c.v0() = 0; });
        hle_resolve_stubs();
        // Image data the library reads: the cached entry's address list, the Base64 tables.
        put_words(entry::net_cached_addr_list, {entry::net_cached_addr.addr, 0});
        // The three characters are, in order, digit 62, digit 63 and the padding. The other two
        // tables have the same layout.
        put_string(entry::net_base64_table_default, "+/=");
        put_string(entry::net_base64_table_1, "-_=");
        put_string(entry::net_base64_table_2, "*!.");
    }
};


// ---- Generator -------------------------------------------------------------------------------------
TEST_F(NetlibUnitTest, ParkMillerStepsSeedingAndRange) {
    // Each step is seed * 16807 modulo 2147483647. The last row is the largest valid seed, which
    // is -1 in that modulus, so its successor is 2147483647 - 16807 = 2147466840.
    const struct {
        u32 seed, next;
    } steps[] = {{1, 16807}, {16807, 282475249}, {0x7FFFFFFEu, 2147466840u}};
    for (const auto& s : steps) EXPECT_EQ(call(net_rand_next, 0, {s.seed}), s.next) << s.seed;

    // Zero would multiply to zero for ever, so a seed of 0 is stored as 1.
    call(net_rand_set_seed, 0, {0});
    EXPECT_EQ(entry::net_rand_seed.get(), 1u);
    EXPECT_EQ(call(net_rand, 0), 16807u);
    EXPECT_EQ(call(net_rand, 0), 282475249u);
    // The stored seed is the last number returned; the generator has no other state to save or
    // restore.
    EXPECT_EQ(entry::net_rand_seed.get(), 282475249u);
    call(net_rand_set_seed, 0, {0x80000005u});
    EXPECT_EQ(entry::net_rand_seed.get(), 5u) << "the top bit is dropped";

    call(net_rand_set_seed, 0, {1});
    EXPECT_EQ(call(net_rand_range, 0, {5, 5}), 5u);
    EXPECT_EQ(entry::net_rand_seed.get(), 1u) << "an empty range leaves the generator alone";
    // The upper bound is excluded: the width is 110 - 100 = 10, and 16807 % 10 = 7, so the first
    // draw from seed 1 gives 107.
    EXPECT_EQ(call(net_rand_range, 0, {100, 110}), 100u + 16807u % 10u);
    for (int i = 0; i < 200; ++i) EXPECT_LT(call(net_rand_range, 0, {0, 255}), 255u);
}

// The filler pads secrets on the wire: its bytes come from the host's secure generator, so two
// fills in the same millisecond differ, and the library's generator is left alone.
TEST_F(NetlibUnitTest, NonZeroFillDrawsFromTheSecureGenerator) {
    g_tick = 123456789ull * 1000ull + 999;  // 123456789 ms
    entry::net_rand_seed.set(77);
    // A count of 0 must write nothing. The check relies on the fixture's memory at DATA still
    // being zero.
    call(net_rand_fill_nonzero, 0, {DATA, 0});
    EXPECT_EQ(rd8(DATA), 0u);

    // The area is filled past the 64 bytes asked for, so a write one byte too far would replace
    // the 0xEE at offset 64.
    put_bytes(DATA, std::string(80, '\xEE').data(), 80);
    call(net_rand_fill_nonzero, 0, {DATA, 64});
    std::vector<u8> first(64), second(64);
    guest_read_bytes(DATA, first.data(), 64);
    for (u8 b : first) EXPECT_NE(b, 0u);
    EXPECT_EQ(rd8(DATA + 64), 0xEEu) << "nothing past the count";
    call(net_rand_fill_nonzero, 0, {DATA, 64});
    guest_read_bytes(DATA, second.data(), 64);
    // g_tick has not moved between the two fills, so a filler seeded from the clock would repeat
    // itself here. Two equal runs of 64 random bytes are too unlikely to matter.
    EXPECT_NE(first, second) << "the same millisecond gives other bytes";
    EXPECT_EQ(entry::net_rand_seed.get(), 77u) << "the library's generator is not touched";
    // Over many fills every value 1 to 255 turns up, and 0 never does.
    std::vector<int> seen(256, 0);
    // 128 fills of 64 bytes make 8192 draws, about 32 for each of the 255 values. That leaves a
    // negligible chance that a sound generator misses one and fails the test.
    for (int i = 0; i < 128; ++i) {
        call(net_rand_fill_nonzero, 0, {DATA, 64});
        for (u32 k = 0; k < 64; ++k) ++seen[rd8(DATA + k)];
    }
    EXPECT_EQ(seen[0], 0);
    EXPECT_EQ(std::count(seen.begin() + 1, seen.end(), 0), 0);
}

TEST_F(NetlibUnitTest, MillisecondClockFallsBackAndWraps) {
    // The value needs more than 32 bits, so the division must use both words of the tick. Dropping
    // the high word would leave 7000 microseconds and give 7.
    g_tick = 0x0000100000000000ull + 7000;  // the quotient's low word
    EXPECT_EQ(call(net_now_ms, 0), (u32)((0x0000100000000000ull + 7000) / 1000));
    g_tick_result = -1;  // the tick fails: clock and conversion (our double adds 5 ms)
    // 2000000 microseconds are 2000 ms, and the conversion double adds 5, hence 2005. A result of
    // 2000 would mean the failed tick had been used.
    g_tick = 2000000;
    EXPECT_EQ(call(net_now_ms, 0), 2005u);
    // g_tick_result is still -1, so both sources fail now and the answer falls to 0 instead of a
    // stale time.
    g_clock_result = -1;
    EXPECT_EQ(call(net_now_ms, 0), 0u) << "no clock at all";
}

// ---- Addresses ---------------------------------------------------------------------------------------
TEST_F(NetlibUnitTest, PrivateAddresses) {
    // The private blocks are 10.x.x.x, 172.16 to 172.31 and 192.168.x.x. The rows take both ends
    // of the middle block and the neighbours just outside, 172.15 and 172.32, where an off-by-one
    // in the range test would show.
    const struct {
        u8 a, b, c, d;
        u32 expect;
    } cases[] = {{10, 0, 0, 1, 1},    {172, 16, 0, 1, 1},  {172, 31, 255, 255, 1}, {192, 168, 1, 1, 1},
                 {172, 15, 0, 1, 0},  {172, 32, 0, 1, 0},  {192, 169, 0, 1, 0},    {11, 0, 0, 1, 0}};
    for (const auto& k : cases) {
        const u8 bytes[4] = {k.a, k.b, k.c, k.d};
        put_bytes(DATA + 1, bytes, 4);  // unaligned on purpose
        EXPECT_EQ(call(net_addr_is_private, 0, {DATA + 1}), k.expect) << (int)k.a << "." << (int)k.b;
    }
    EXPECT_EQ(call(net_broadcast_addr, 0), 0xFFFFFFFFu);
}

// ---- UTF-8 ---------------------------------------------------------------------------------------------
TEST_F(NetlibUnitTest, SingleCharacters) {
    // Columns are the input bytes, how many may be read, how many are consumed and the 16-bit unit
    // written. Bad input becomes '?' (0x3F) and uses one byte, so a caller can move on. Consuming
    // 0 means the sequence is incomplete, as with E2 82 and two bytes available, or that no byte
    // is available.
    const struct {
        std::vector<u8> bytes;
        u32 avail, used, unit;
    } decode[] = {
        {{0x41}, 1, 1, 0x41},         {{0xC3, 0xA9}, 2, 2, 0xE9},    {{0xE2, 0x82}, 2, 0, 0x3F},
        {{0xE2, 0x82, 0xAC}, 3, 3, 0x20AC}, {{0x80}, 1, 1, 0x3F},   {{0xC3, 0x41}, 2, 1, 0x3F},
        {{0xF0, 0x9F}, 2, 1, 0x3F},   {{0x41}, 0, 0, 0x3F},
    };
    for (const auto& d : decode) {
        put_bytes(DATA, d.bytes.data(), (u32)d.bytes.size());
        // A marker that no row expects, so the check proves a unit is written even when no byte is
        // consumed.
        wr16(DATA + 0x100, 0xFFFF);
        EXPECT_EQ(call(net_utf8_decode_char, 0, {DATA, DATA + 0x100, d.avail}), d.used) << hex(d.bytes[0]);
        EXPECT_EQ(rd16(DATA + 0x100), d.unit) << hex(d.bytes[0]);
    }
    // The rows sit on both sides of the length limits: codes below 0x80 take one byte, below 0x800
    // two, and the remaining 16-bit codes three.
    const struct {
        u32 code, n;
    } encode[] = {{0x7F, 1}, {0x80, 2}, {0x7FF, 2}, {0x800, 3}, {0xFFFF, 3}};
    for (const auto& e : encode) EXPECT_EQ(call(net_utf8_encode_char, 0, {e.code, DATA}), e.n) << hex(e.code);
    // The buffer still holds the last row's output: 0xFFFF encodes as EF BF BF.
    EXPECT_EQ(rd8(DATA), 0xEFu);
}

TEST_F(NetlibUnitTest, TextConversions) {
    const u16 units[] = {0x41, 0xE9, 0x20AC, 0};
    put_bytes(DATA, units, sizeof units);
    // The count includes the terminator: 1 + 2 + 3 bytes for the three characters, and 1 for the
    // zero.
    EXPECT_EQ(call(net_ucs2_to_utf8, 0, {DATA, DATA + 0x100}), 7u);
    EXPECT_EQ(get_string(DATA + 0x100), "A\xC3\xA9\xE2\x82\xAC");
    // A null source is treated as an empty text: the terminator is still written and counted, so
    // the result is 1 and not 0.
    EXPECT_EQ(call(net_ucs2_to_utf8, 0, {0, DATA + 0x100}), 1u);
    EXPECT_EQ(rd8(DATA + 0x100), 0u);

    put_string(DATA + 0x200, "A\xC3\xA9\xE2\x82\xAC");
    // Counted in 16-bit units with the terminator, 3 + 1 = 4. The units are two bytes apart, so
    // the third is at 0x304 and the terminator at 0x306.
    EXPECT_EQ(call(net_utf8_to_ucs2, 0, {DATA + 0x200, DATA + 0x300}), 4u);
    EXPECT_EQ(rd16(DATA + 0x304), 0x20ACu);
    EXPECT_EQ(rd16(DATA + 0x306), 0u);
    // The limit covers characters and not the terminator, so even a limit of 0 leaves a valid
    // empty text in the output.
    EXPECT_EQ(call(net_utf8_to_ucs2_n, 0, {DATA + 0x200, DATA + 0x300, 0}), 1u) << "a limit of 0";
    EXPECT_EQ(rd16(DATA + 0x300), 0u);
    // A truncated sequence fails the whole conversion: the "ab" already decoded is given up and
    // the output is left empty, with 0 as the result.
    put_string(DATA + 0x200, "ab\xE2\x82");
    EXPECT_EQ(call(net_utf8_to_ucs2, 0, {DATA + 0x200, DATA + 0x300}), 0u) << "a sequence cut by the end";
    EXPECT_EQ(rd16(DATA + 0x300), 0u);
    // A lone continuation byte decodes as '?' using one byte, so the conversion goes on.
    put_string(DATA + 0x200, "\x80z");
    // '?', 'z' and the terminator make 3 units.
    EXPECT_EQ(call(net_utf8_to_ucs2, 0, {DATA + 0x200, DATA + 0x300}), 3u);
    EXPECT_EQ(rd16(DATA + 0x300), 0x3Fu);
    EXPECT_EQ(rd16(DATA + 0x302), u32('z'));
}

TEST_F(NetlibUnitTest, SizedConversionsStayInside) {
    const u16 units[] = {0x41, 0xE9, 0x20AC, 0x42, 0};
    put_bytes(DATA, units, sizeof units);
    // Room and result are in bytes and include the terminator. A character goes in whole or not at
    // all: with room 6, the text with its three-byte character would need 1 + 2 + 3 + 1 = 7, so
    // the output stops after the second character with a result of 4. With room 0 not even a
    // terminator is written, hence no text to compare.
    const struct {
        u32 room, result;
        const char* text;
    } to_utf8[] = {{0, 0, nullptr}, {1, 1, ""}, {2, 2, "A"}, {3, 2, "A"}, {4, 4, "A\xC3\xA9"}, {6, 4, "A\xC3\xA9"},
                   {7, 7, "A\xC3\xA9\xE2\x82\xAC"}, {8, 8, "A\xC3\xA9\xE2\x82\xAC" "B"}, {64, 8, "A\xC3\xA9\xE2\x82\xAC" "B"}};
    for (const auto& t : to_utf8) {
        // Refilled for each row, so that a longer earlier output cannot hide a write beyond the
        // present room.
        guest_fill(DATA + 0x100, 0xEE, 0x100);
        EXPECT_EQ(call(net_ucs2_to_utf8_sized, 0, {DATA, DATA + 0x100, t.room}), t.result) << t.room;
        for (u32 i = t.room; i < 0x100; ++i) ASSERT_EQ(rd8(DATA + 0x100 + i), 0xEEu) << t.room << " wrote at " << i;
        if (t.text) {
            EXPECT_EQ(get_string(DATA + 0x100), t.text) << t.room;
        }
    }
    // The literal is split before "B" because a hexadecimal escape takes every hex digit that
    // follows, and \xACB would be read as one escape.
    put_string(DATA + 0x200, "A\xC3\xA9\xE2\x82\xAC" "B");
    // Room is counted in 16-bit units here, not bytes. The text has 4 characters, so 5 units hold
    // it with its terminator, and room 4 keeps 3 characters. The source limit of 100 never comes
    // into play.
    const struct {
        u32 room, result;
    } to_ucs2[] = {{0, 0}, {1, 1}, {2, 2}, {4, 4}, {5, 5}, {40, 5}};
    for (const auto& t : to_ucs2) {
        guest_fill(DATA + 0x300, 0xEE, 0x100);
        EXPECT_EQ(call(net_utf8_to_ucs2_sized, 0, {DATA + 0x200, DATA + 0x300, 100, t.room}), t.result) << t.room;
        // Two bytes per unit, so the first byte that must stay untouched is at twice the room.
        for (u32 i = 2 * t.room; i < 0x100; ++i) ASSERT_EQ(rd8(DATA + 0x300 + i), 0xEEu) << t.room << " wrote at " << i;
        // A result of 0 means that nothing was written, so there is no last unit to look at;
        // otherwise the terminator is unit result - 1.
        if (t.result) {
            EXPECT_EQ(rd16(DATA + 0x300 + 2 * (t.result - 1)), 0u) << "terminated";
        }
    }
}

// ---- Base64 -------------------------------------------------------------------------------------------
TEST_F(NetlibUnitTest, Base64Rfc4648VectorsAndTables) {
    // Three input bytes make four characters. One byte left over gives two characters and two
    // padding characters, two bytes give three and one.
    const struct {
        const char* in;
        const char* out;
    } vectors[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
                   {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& v : vectors) {
        put_string(DATA, v.in);
        // With the area full of 0xEE, the text compares equal only if the encoder writes its own
        // terminator, for the empty input as well.
        guest_fill(DATA + 0x100, 0xEE, 32);
        call(net_base64_encode, 0, {DATA, DATA + 0x100, (u32)std::strlen(v.in), 0});
        EXPECT_EQ(get_string(DATA + 0x100), v.out) << v.in;
    }
    // FB FF BF splits into 111110 111111 111110 111111. The last FB gives 111110 and then 11
    // padded with zeros to 110000, which is 48 or 'w', followed by two padding characters.
    const u8 high[] = {0xFB, 0xFF, 0xBF, 0xFB};  // digits 62, 63, 62, 63, then one byte left
    // The selector picks the table that gives digits 62 and 63 and the padding. A selector with no
    // table of its own, such as 7, gets the default one.
    const struct {
        u32 selector;
        const char* out;
    } tables[] = {{0, "+/+/+w=="}, {1, "-_-_-w=="}, {2, "*!*!*w.."}, {7, "+/+/+w=="}};
    put_bytes(DATA, high, 4);
    for (const auto& t : tables) {
        call(net_base64_encode, 0, {DATA, DATA + 0x100, 4, t.selector});
        EXPECT_EQ(get_string(DATA + 0x100), t.out) << t.selector;
    }
}

TEST_F(NetlibUnitTest, LowerCasingFollowsTheClassTable) {
    // Bit 0 marks upper-case letters; the table is indexed by the byte as a signed char.
    for (int c = 'A'; c <= 'Z'; ++c) wr8(entry::libc_char_class_table + (u32)c, 1);
    // 0xC0 as a signed char is -64, so its entry lies 64 bytes before the table's address; the
    // unsigned addition wraps round to reach it.
    wr8(entry::libc_char_class_table + (u32)(i32)(i8)0xC0, 1);
    put_string(DATA, "Hello, WORLD-9\xC0");
    // The text is changed in place and its own address comes back. Marked bytes gain 0x20, so 0xC0
    // becomes 0xE0, while the digit and the punctuation stay as they are.
    EXPECT_EQ(call(net_str_lower, 0, {DATA}), DATA);
    EXPECT_EQ(get_string(DATA), "hello, world-9\xE0");
}

// ---- Memory hooks -------------------------------------------------------------------------------------
TEST_F(NetlibUnitTest, CallThroughsReachTheInstalledHooks) {
    // The embedding game's hooks.
    register_double(HOOK_ALLOC, [](CpuContext& c, u32) {
        g_calls.push_back("alloc " + hex(c.a0()));
        // A request for exactly 99 bytes plays the part of a full heap. The other sizes all get
        // the same block, which is enough since no test here holds two at once.
        c.v0() = c.a0() == 99 ? 0u : DATA + 0x800;
    });
    register_double(HOOK_FREE, [](CpuContext& c, u32) { g_calls.push_back("free " + hex(c.a0())); });
    register_double(HOOK_REALLOC, [](CpuContext& c, u32) {
        g_calls.push_back("realloc " + hex(c.a0()) + " " + hex(c.a1()));
        c.v0() = 0x1234;
    });
    call(net_set_mem_hooks, 0, {HOOK_ALLOC, HOOK_FREE, HOOK_REALLOC, HOOK_ALIGNED});
    // The hooks are kept as consecutive words in argument order, which puts the fourth one at
    // offset 12.
    EXPECT_EQ(rd32(entry::net_mem_hooks + 12), HOOK_ALIGNED);
    EXPECT_EQ(call(net_alloc_through_hook, 0, {24}), DATA + 0x800);
    // Freeing null stops in the library and never reaches the hook: the expected list has a single
    // "free", the one for DATA.
    call(net_free_through_hook, 0, {0});
    call(net_free_through_hook, 0, {DATA});
    // Unlike free, realloc hands a null pointer on, so an installed hook must be able to act as a
    // plain allocation.
    EXPECT_EQ(call(net_realloc_hook, 0, {0, 8}), 0x1234u);
    put_string(DATA, "");
    // An empty text still needs one byte for its terminator, which is the "alloc 1" below.
    EXPECT_EQ(call(net_strdup, 0, {DATA}), DATA + 0x800);
    // A null text gives null back without asking for memory, so it leaves no line in the list.
    EXPECT_EQ(call(net_strdup, 0, {0}), 0u);
    // 98 characters and the terminator ask for 99 bytes (0x63), the size that the allocation
    // double refuses.
    put_string(DATA, std::string(98, 'x'));
    EXPECT_EQ(call(net_strdup, 0, {DATA}), 0u) << "no memory";
    put_string(DATA, "abc");
    // The markers make sure that the copy brings its terminator along and does not depend on
    // zeroed memory.
    guest_fill(DATA + 0x800, 0xEE, 8);
    call(net_strdup, 0, {DATA});
    EXPECT_EQ(get_string(DATA + 0x800), "abc");
    const std::vector<std::string> expect = {"alloc 18", "free 9000000", "realloc 0 8", "alloc 1", "alloc 63", "alloc 4"};
    EXPECT_EQ(g_calls, expect);
}

TEST_F(NetlibUnitTest, DefaultHooksForwardToTheHeap) {
    use_real_heap();
    const u32 a = call_at(entry::net_default_alloc.addr, {5});
    ASSERT_NE(a, 0u);
    // At least, not exactly, because the heap may round a block up.
    EXPECT_GE(heap_block_size(a), 5u);
    put_string(a, "abcd");
    const u32 b = call_at(entry::net_default_realloc.addr, {a, 200});
    ASSERT_NE(b, 0u);
    EXPECT_GE(heap_block_size(b), 200u);
    EXPECT_EQ(get_string(b), "abcd") << "a grown block keeps its bytes";
    // The alignment comes first and the size second; swapping them would ask for 64 bytes aligned
    // to 9.
    const u32 c = call_at(entry::net_default_alloc_aligned.addr, {64, 9});
    ASSERT_NE(c, 0u);
    EXPECT_EQ(c % 64, 0u);
    std::vector<u32> live = heap_live_blocks();
    EXPECT_TRUE(std::find(live.begin(), live.end(), b) != live.end());
    call_at(entry::net_default_free.addr, {b});
    live = heap_live_blocks();
    EXPECT_TRUE(std::find(live.begin(), live.end(), b) == live.end()) << "freed through the hook";
    EXPECT_EQ(call_at(entry::net_return_one.addr), 1u);
}

// ---- The poll's socket bound ----------------------------------------------------------------------------
TEST_F(NetlibUnitTest, PollRefusesSocketsOutsideItsSets) {
    // Valid sockets are 0 to 255. The list has the first one past the end and two values that are
    // negative when read as signed, which a test against the upper bound alone would let through.
    for (u32 sock : {0xFFFFFFFFu, 256u, 300u, 0x80000000u}) {
        // Three non-zero words adding up to 21, so clearing or setting one of the flags would
        // normally change the sum.
        put_words(DATA, {7, 7, 7});
        EXPECT_EQ(call(net_select_poll, 0, {sock, DATA, DATA + 4, DATA + 8}), 0xFFFFFFFFu) << (i32)sock;
        EXPECT_EQ(rd32(DATA) + rd32(DATA + 4) + rd32(DATA + 8), 21u) << "flags untouched";
    }
    // The refusal has to come before the system call, not after it.
    EXPECT_EQ(g_select_calls, 0u);
    g_select_result = 2;
    // 255 is the highest socket allowed. Null flag pointers are accepted, and the return value is
    // select's own count.
    EXPECT_EQ(call(net_select_poll, 0, {255, 0, 0, 0}), 2u) << "no flags asked: select still runs";
    g_select_result = -1;
    put_words(DATA, {7});
    // When select itself fails, -1 is passed on and the caller's flag keeps its old value, so a
    // caller must check the result before reading the flags.
    EXPECT_EQ(call(net_select_poll, 0, {3, DATA, 0, 0}), 0xFFFFFFFFu);
    EXPECT_EQ(rd32(DATA), 7u);
    EXPECT_EQ(g_select_calls, 2u);
}

// ---- Host-name cache ------------------------------------------------------------------------------------
TEST_F(NetlibUnitTest, CacheIgnoresLetterCaseAndFillsSixteenRecords) {
    put_string(DATA, "Example.COM");
    const u32 first = call(net_resolve_cached, 0, {DATA});
    // Cached answers come back through one shared host record whatever the name, so a caller must
    // take what it needs before resolving another name.
    EXPECT_EQ(first, entry::net_cached_host);
    put_string(DATA + 0x100, "example.com");
    EXPECT_EQ(call(net_resolve_cached, 0, {DATA + 0x100}), entry::net_cached_host);
    EXPECT_EQ(g_resolved.size(), 1u) << "resolved once";
    EXPECT_EQ(get_string(rd32(entry::net_cached_host)), "Example.COM") << "the first form is kept";
    EXPECT_EQ(rd32(rd32(rd32(entry::net_cached_host + 12))), 0x0100000Au);
    // The address family, 2 for internet addresses, followed by the length of an address in bytes.
    EXPECT_EQ(rd16(entry::net_cached_host + 8), 2u);
    EXPECT_EQ(rd16(entry::net_cached_host + 10), 4u);

    // Fifteen more names beside the first one fill all 16 records.
    for (u32 i = 2; i <= 16; ++i) {
        put_string(DATA + 0x200, "host" + std::to_string(i));
        EXPECT_EQ(call(net_resolve_cached, 0, {DATA + 0x200}), entry::net_cached_host);
    }
    EXPECT_EQ(entry::net_host_cache_count.get(), 16u);
    put_string(DATA + 0x200, "host17");
    // With the cache full, the answer comes in the resolver's own host record instead, and no
    // older entry is thrown out to make room.
    EXPECT_EQ(call(net_resolve_cached, 0, {DATA + 0x200}), entry::net_resolver_host) << "17th: not cached";
    EXPECT_EQ(call(net_resolve_cached, 0, {DATA + 0x200}), entry::net_resolver_host);
    // 16 cached names plus two lookups of "host17" make 18, which is also the last byte of the
    // address checked below (0x12).
    EXPECT_EQ(g_resolved.size(), 18u) << "an uncached name goes to the resolver every time";
    EXPECT_EQ(entry::net_host_cache_count.get(), 16u);
    EXPECT_EQ(rd32(rd32(rd32(entry::net_resolver_host + 12))), 0x1200000Au);

    g_resolve_result = (i32)0x80410405u;
    put_string(DATA + 0x200, "nowhere");
    // A failed lookup and a null name both give null, so callers have one failure value to test.
    EXPECT_EQ(call(net_resolve_cached, 0, {DATA + 0x200}), 0u);
    EXPECT_EQ(call(net_resolve_cached, 0, {0}), 0u);
}

TEST_F(NetlibUnitTest, LongNamesAndDottedTexts) {
    // One character more than a record can keep: 123 characters and a terminator are stored.
    const std::string name(124, 'n');
    put_string(DATA, name);
    guest_fill(entry::net_host_cache, 0xEE, 128);  // the record's terminator is written, not assumed
    call(net_resolve_cached, 0, {DATA});
    EXPECT_EQ(get_string(entry::net_host_cache), name.substr(0, 123));
    // The full name is compared with the stored 123 characters and differs, so it is resolved
    // again and takes a second record. A name this long uses up one record per call until the
    // cache is full.
    call(net_resolve_cached, 0, {DATA});
    EXPECT_EQ(g_resolved.size(), 2u) << "the shortened name does not match";
    EXPECT_EQ(entry::net_host_cache_count.get(), 2u);

    // Dotted text is used as it is; 255.255.255.255 reads as "no address" and goes to the resolver.
    constexpr u32 SA = DATA + 0x400;
    // The marker shows which bytes of the socket address are written; the first byte and the
    // padding from offset 8 on must keep it.
    guest_fill(SA, 0xAA, 16);
    put_string(DATA + 0x300, "192.168.7.9");
    // The port is cut to 16 bits: 65616 - 65536 = 80. It is stored high byte first as 00 50, after
    // the family byte 2 at offset 1.
    EXPECT_EQ(call(net_sockaddr_from_host, 0, {DATA + 0x300, 65616, SA}), 1u);
    const u8 want[8] = {0xAA, 2, 0x00, 0x50, 192, 168, 7, 9};
    EXPECT_EQ(std::memcmp(gptr(SA), want, 8), 0) << "port 65616 keeps 80";
    EXPECT_EQ(rd8(SA + 8), 0xAAu) << "padding untouched";
    // The count has not changed since the long names, so the dotted text was converted without a
    // lookup.
    EXPECT_EQ(g_resolved.size(), 2u);
    put_string(DATA + 0x300, "255.255.255.255");
    EXPECT_EQ(call(net_sockaddr_from_host, 0, {DATA + 0x300, 80, SA}), 1u);
    ASSERT_EQ(g_resolved.size(), 3u);
    EXPECT_EQ(g_resolved.back(), "255.255.255.255");
    g_resolve_result = -1;
    put_string(DATA + 0x300, "unknown.invalid");
    // On failure the result is 0 and the address field holds all ones, the same value that reads
    // as "no address".
    EXPECT_EQ(call(net_sockaddr_from_host, 0, {DATA + 0x300, 80, SA}), 0u);
    EXPECT_EQ(rd32(SA + 4), 0xFFFFFFFFu);
}

// ---- Tally link: scrambling and key/value lookup -----------------------------------------------------
TEST_F(NetlibUnitTest, TallyScrambleAndValueLookup) {
    // A 15-character key starts over at byte 15; scrambling twice restores the text.
    const std::string key = "ABCDEFGHIJKLMNO", text = "0123456789abcdefghij";
    put_string(DATA + 0x100, key);
    put_string(DATA + 0x200, text);
    set(entry::tally_link, tally_link_rec::current_key, DATA + 0x100);
    // The length is passed explicitly since the scrambled bytes are data, not text, and might
    // contain a zero.
    gcall<entry::tally_scramble>(ctx, DATA + 0x200, (u32)text.size());
    // Bytes are combined by exclusive or with the key, which is why a second pass undoes the
    // first. Byte 15 meets 'A' again: 'f' (0x66) with 0x41 gives 0x27.
    for (u32 i = 0; i < text.size(); ++i) EXPECT_EQ(rd8(DATA + 0x200 + i), (u8)(text[i] ^ key[i % 15])) << i;
    gcall<entry::tally_scramble>(ctx, DATA + 0x200, (u32)text.size());
    EXPECT_EQ(get_string(DATA + 0x200), text);

    const std::string long_value(300, 'v');
    // Keys and values alternate, each introduced by a backslash. A search for "b" must match the
    // key and not a value.
    put_string(DATA + 0x400, "\\a\\1\\b\\22\\long\\" + long_value);
    const struct {
        const char* key;
        const char* value;  // nullptr: not found
    } cases[] = {{"b", "22"}, {"a", "1"}, {"c", nullptr}, {"long", "long"}};
    for (const auto& c : cases) {
        put_string(DATA + 0x300, c.key);
        // Both lookups run before either result is read, so the first must survive the second;
        // this works because they answer from different buffers.
        const u32 v = gcall<entry::tally_find_value>(ctx, DATA + 0x400, DATA + 0x300);
        const u32 w = gcall<entry::tally_value_or_empty>(ctx, DATA + 0x400, DATA + 0x300);
        // A missing key is where the two lookups differ: one returns null, the other the address
        // of an empty text that can be used without a check.
        if (c.value == nullptr) {
            EXPECT_EQ(v, 0u) << c.key;
            // The empty text is ours, put in place by the start-up: no image text is needed.
            EXPECT_EQ(get_string(w), "") << c.key;
        } else if (std::string(c.value) == "long") {
            // The answer buffer holds 255 characters and the terminator, so the 300-character
            // value is cut instead of overrunning it.
            EXPECT_EQ(get_string(v), long_value.substr(0, 255));
        } else {
            EXPECT_EQ(get_string(v), c.value) << c.key;
            EXPECT_EQ(get_string(w), c.value) << c.key;
            EXPECT_NE(v, w) << "the two lookups share a buffer";
        }
    }
}

// ---- Tally client: keyed values, requests without a link, matches and their accessors -------------
constexpr u32 KV_HEAP = 0x09200000u, CB_REQUEST = 0x08900400u, CB_GETTER = 0x08900500u;
// Maps a block's address to the size that was asked for. Tests use it to see what was freed and
// how large a block was.
std::map<u32, u32> g_live;  // blocks of the test heap
u32 g_heap_next = KV_HEAP;
std::vector<std::string> g_done;  // completed requests, as text

// Addresses only go up, in steps rounded to 16: a request for 20 bytes moves the next block by 32.
// Freed memory is never handed out again or cleared, so a stale pointer cannot be mistaken for a
// new block.
u32 kv_heap_take(u32 n) {
    const u32 at = g_heap_next;
    g_heap_next += (n + 15u) & ~15u;
    g_live[at] = n;
    return at;
}

// The raw bits of a double, which the tests pass to guest code as two words, low word first.
u64 dbits(double d) {
    u64 b;
    std::memcpy(&b, &d, 8);
    return b;
}
double dval(u32 at) {
    const u64 b = (u64)rd32(at) | (u64)rd32(at + 4) << 32;
    double d;
    std::memcpy(&d, &b, 8);
    return d;
}

class TallyUnitTest : public NetlibUnitTest {
protected:
    void SetUp() override {
        // The parent's setup must come first, because it prepares the guest and its stubs for the
        // calls below.
        NetlibUnitTest::SetUp();
        g_live.clear();
        g_done.clear();
        g_heap_next = KV_HEAP;
        register_double(HOOK_ALLOC, [](CpuContext& c, u32) { c.v0() = kv_heap_take(c.a0()); });
        register_double(HOOK_FREE, [](CpuContext& c, u32) { g_live.erase(c.a0()); });
        register_double(HOOK_REALLOC, [](CpuContext& c, u32) {
            const u32 fresh = kv_heap_take(c.a1());
            if (c.a0() != 0) {
                // Copies the smaller of the old and new sizes, so that shrinking a block does not
                // write past its new end.
                for (u32 i = 0; i < std::min(g_live[c.a0()], c.a1()); ++i) wr8(fresh + i, rd8(c.a0() + i));
                g_live.erase(c.a0());
            }
            c.v0() = fresh;
        });
        // Installed before any test creates a table, match or request, so that their blocks are
        // all counted in g_live.
        call(net_set_mem_hooks, 0, {HOOK_ALLOC, HOOK_FREE, HOOK_REALLOC, HOOK_ALIGNED});
        // A request callback that records every argument it is given (kind 1 has nine).
        register_double(CB_REQUEST, [](CpuContext& c, u32) {
            std::string line;
            // The first eight arguments of a guest call are in a0 to a3 and t0 to t3, and the
            // ninth is on the stack. Callbacks with fewer arguments leave meaningless values at
            // the end of the line, so a test must compare just the part it knows.
            const u32 regs[8] = {c.a0(), c.a1(), c.a2(), c.a3(), c.t0(), c.t1(), c.t2(), c.t3()};
            for (u32 r : regs) line += std::to_string((i32)r) + " ";
            line += std::to_string(rd32(c.sp()));
            g_done.push_back(line);
        });
        // The entry formats are ours, written by the start-up (the table's text is a match
        // record's data for the tally service we stand in). The division constants are the image's
        // own data, which no rule can find (their readers have no entry a rule could trace): stood
        // in for with 1.0 as a double's two words.
        entry::kv_division_constant_high.set(0x3FF00000u);  // 1.0
        entry::kv_division_constant_low.set(0);
        entry::kv_average_constant_high.set(0x3FF00000u);
        entry::kv_average_constant_low.set(0);
        // -1 means that there is no connection, the state that the tests below depend on.
        entry::tally_socket.set(-1);
    }
    u32 text(u32 at, const std::string& s) {
        put_string(at, s);
        return at;
    }
};

TEST_F(TallyUnitTest, KeyedValuesByKindIgnoringLetterCase) {
    const u32 t = call(kv_table_new, 0);
    ASSERT_NE(t, 0u);
    // The newest table becomes the current one, and a table argument of 0 then refers to it, as in
    // the "set" step below.
    EXPECT_EQ(entry::kv_current_table.get(), t);
    const u32 K = DATA, OP = DATA + 0x100;
    const auto iarg = [&](i32 v) { return call(kv_int_arg, 0, {(u32)v}); };
    // The 64 bits travel as two arguments, low word first.
    const auto darg = [&](double d) { return call(kv_double_arg, 0, {(u32)dbits(d), (u32)(dbits(d) >> 32)}); };
    // Integers: case-blind keys, arithmetic, integer division by 0 leaves the value, means.
    struct Step {
        // Value and samples are what the entry must hold after the step. An average weights the
        // old value by its samples: (10 * 1 + 20) / 2 = 15, then (15 * 2 + 0) / 3 = 10. An update
        // sets samples to 0, so the next average ignores the old 7 and gives 30.
        const char* op;
        const char* key;
        i32 operand;
        i32 value;
        i32 samples;
    } steps[] = {{"set", "Score", 5, 5, 1},   {"add", "SCORE", 3, 8, 1},   {"sub", "score", 10, -2, 1},
                 {"mul", "sCore", -4, 8, 1},  {"div", "score", 3, 2, 1},   {"div", "score", 0, 2, 1},
                 {"set", "score", 10, 10, 1}, {"avg", "score", 20, 15, 2}, {"avg", "score", 0, 10, 3},
                 {"upd", "score", 7, 7, 0},   {"avg", "score", 30, 30, 1}};
    for (const Step& st : steps) {
        text(K, st.key);
        const u32 op = iarg(st.operand);
        const std::string o = st.op;
        u32 r = 0;
        if (o == "set") r = call(kv_set_value, 0, {0, K, (u32)KV_INT, op});
        if (o == "add") r = call(kv_add, 0, {t, K, op});
        if (o == "sub") r = call(kv_subtract, 0, {t, K, op});
        if (o == "mul") r = call(kv_multiply, 0, {t, K, op});
        if (o == "div") r = call(kv_divide, 0, {t, K, op});
        if (o == "avg") r = call(kv_average, 0, {t, K, op});
        if (o == "upd") r = call(kv_update_value, 0, {t, K, op});
        // The operations return the address of the changed value, or null when the key does not
        // exist.
        ASSERT_NE(r, 0u) << o;
        EXPECT_EQ((i32)rd32(r), st.value) << o << " " << st.operand;
        EXPECT_EQ(get(call(kv_find_entry, 0, {t, K}), kv_entry_rec::samples), st.samples) << o;
    }
    EXPECT_EQ(call(net_hash_count, 0, {get(t, kv_table_rec::hash)}), 1u) << "one key in any letter case";
    text(K, "missing");
    // Arithmetic never creates a key; it must have been set first.
    EXPECT_EQ(call(kv_add, 0, {t, K, iarg(1)}), 0u);

    // Doubles: the sum and a large value written whole; division by 0.0 leaves it.
    text(K, "ratio");
    call(kv_set_value, 0, {t, K, (u32)KV_DOUBLE, darg(1.5)});
    EXPECT_EQ(dval(call(kv_multiply, 0, {t, K, darg(4.0)})), 6.0);
    EXPECT_EQ(dval(call(kv_divide, 0, {t, K, darg(0.0)})), 6.0);
    EXPECT_EQ(dval(call(kv_divide, 0, {t, K, darg(4.0)})), 1.5);
    // One sample of 1.5 averaged with 2.5 gives (1.5 + 2.5) / 2 = 2.0.
    EXPECT_EQ(dval(call(kv_average, 0, {t, K, darg(2.5)})), 2.0);

    // Texts: backslashes become slashes, arithmetic other than add leaves them, replacing frees.
    text(K, "Name");
    text(OP, "a\\b");
    // A backslash separates keys and values in the table's text form, so one left inside a value
    // would break the text apart.
    EXPECT_EQ(get_string(call(kv_set_value, 0, {t, K, (u32)KV_TEXT, OP})), "a/b");
    const size_t live = g_live.size();
    text(OP, "c\\d");
    EXPECT_EQ(get_string(call(kv_set_value, 0, {t, K, (u32)KV_TEXT, OP})), "c/d");
    EXPECT_EQ(g_live.size(), live) << "the old key and text are freed";
    text(OP + 0x40, "+\\e");
    // For a text, add means append, and the slashes of the added part are converted too.
    EXPECT_EQ(get_string(call(kv_add, 0, {t, K, OP + 0x40})), "c/d+/e");
    for (auto fn : {kv_subtract, kv_multiply, kv_divide, kv_average})
        EXPECT_EQ(get_string(call(fn, 0, {t, K, OP})), "c/d+/e");
    text(K, "nothing");
    // The null result does not mean that the call failed: the entry exists, as the next line
    // shows, but its value is null.
    EXPECT_EQ(call(kv_set_value, 0, {t, K, (u32)KV_TEXT, 0}), 0u) << "a null text is stored as null";
    EXPECT_NE(call(kv_find_entry, 0, {t, K}), 0u);

    // A large double is written whole, not cut at the room first reserved for a number.
    text(K, "big");
    // Printed with six decimals, 1e300 takes 301 digits, a point and 6 more digits, 308 characters
    // in all.
    call(kv_set_value, 0, {t, K, (u32)KV_DOUBLE, darg(1e300)});
    // The read limit is raised because that one number makes the text long.
    const std::string whole = get_string(call(kv_table_to_text, 0, {t}), 1u << 16);
    EXPECT_NE(whole.find("\\score\\30"), std::string::npos) << whole;
    EXPECT_NE(whole.find("\\Name\\c/d+/e"), std::string::npos) << whole;
    const size_t at = whole.find("\\big\\1");
    ASSERT_NE(at, std::string::npos) << whole;
    char printed[400];
    std::snprintf(printed, sizeof printed, "%f", 1e300);
    // The key with its two backslashes, "\big\", is 5 characters long, so the number starts at
    // that offset.
    EXPECT_EQ(whole.substr(at + 5, std::strlen(printed)), printed);

    // Freeing the table frees every block and stops it being the current one.
    call(kv_table_free, 0, {t});
    EXPECT_EQ(entry::kv_current_table.get(), 0u);
    text(K, "score");
    // With no current table, a table argument of 0 gives null instead of touching freed memory.
    EXPECT_EQ(call(kv_add, 0, {0, K, iarg(1)}), 0u);
    const u32 empty = call(kv_table_new, 0);
    const u32 e = call(kv_table_to_text, 0, {empty});
    EXPECT_EQ(get_string(e), "");
    // Even an empty table's text gets a block of 128 bytes, the room reserved at the start.
    EXPECT_EQ(g_live[e], 128u);
}

// On the library's default hooks (the game heap), a release leaves v0 changed: the answers
// worked out before the release still come back.
TEST_F(TallyUnitTest, AnswersOutlastTheReleasesOnTheDefaultHooks) {
    use_real_heap();
    call(net_set_mem_hooks, 0,
         {entry::net_default_alloc.addr, entry::net_default_free.addr, entry::net_default_realloc.addr,
          entry::net_default_alloc_aligned.addr});
    const u32 K = DATA, OP = DATA + 0x100;
    // The baseline is taken before the table is made, so the count at the end covers the table,
    // its texts and the match together.
    const size_t live = heap_live_blocks().size();
    const u32 t = call(kv_table_new, 0);
    text(K, "Name");
    text(OP, "a\\b");
    call(kv_set_value, 0, {t, K, (u32)KV_TEXT, OP});
    text(OP + 0x40, "+c");
    EXPECT_EQ(get_string(call(kv_add, 0, {t, K, OP + 0x40})), "a/b+c") << "the joined text, freed copy or not";
    call(kv_table_free, 0, {t});
    // A match with no link: the send refuses with 3 after giving back its body and message.
    namespace tl = tally_link_rec;
    namespace mr = tally_match_rec;
    // Taken from the same heap that the installed free hook returns blocks to, since
    // tally_match_free will release it. The block is then zeroed so that the match starts with
    // null pointers.
    const u32 m = call_at(entry::net_default_alloc.addr, {mr::size});
    guest_fill(m, 0, mr::size);
    set(entry::tally_link, tl::current_match, m);
    put_string(DATA, "score");
    // 3 means that there is a match but no link. Without a current match the same call gives 5, as
    // a later test checks.
    EXPECT_EQ(call(tally_match_send, 0, {0, DATA, 1}), 3u);
    call(tally_match_free, 0, {0});
    EXPECT_EQ(heap_live_blocks().size(), live) << "every block went back to the heap";
}

// The requests' templates, the failure text and the login digest's texts are ours, from the
// start-up.
TEST_F(TallyUnitTest, RequestsWithoutALinkAndTheLoginDigest) {
    // Without a socket get and set requests are kept; an authentication fails at once.
    call(tally_get_data, 0, {1, 100, 1, 4, CB_REQUEST, 11});
    // Differs from the request before it in the last argument alone, the caller's own value, which
    // comes back in the callback and tells the two apart.
    call(tally_get_data, 0, {1, 100, 1, 4, CB_REQUEST, 12});
    call(tally_set_data, 0, {2, 100, 1, 4, DATA, 3, CB_REQUEST, 13});
    // The result is the position in the pending list, counted from 0, or 0xFFFFFFFF when nothing
    // matches. The kind takes part in the search: 1 finds the get requests and 2 the set request.
    EXPECT_EQ(call(tally_request_find, 0, {1, 1, 100}), 0u) << "the oldest of two equal requests";
    EXPECT_EQ(call(tally_request_find, 0, {2, 2, 100}), 2u);
    EXPECT_EQ(call(tally_request_find, 0, {1, 1, 101}), 0xFFFFFFFFu);
    // A set request of type 2 (or 0) completes at once with result 0 and is not kept.
    call(tally_set_data, 0, {3, 100, 2, 4, DATA, 3, CB_REQUEST, 15});
    ASSERT_EQ(g_done.size(), 1u);
    // The 17 characters cover the seven arguments that a set callback receives; the rest of the
    // line is leftover register contents.
    EXPECT_EQ(g_done[0].substr(0, 17), "3 100 2 4 0 0 15 ");
    EXPECT_EQ(call(tally_request_find, 0, {2, 3, 100}), 0xFFFFFFFFu);
    g_done.clear();

    // An authentication cannot be sent without a link: the link is closed, which completes the
    // three kept requests last first with the failure text, then the request fails itself.
    const u32 list = get(entry::tally_link, tally_link_rec::pending);
    ASSERT_NE(list, 0u);
    // The position of the text and of the caller's value depends on the kind of request. A get has
    // its text in t2 and its value on the stack, a set has no text and its value in t2, and an
    // authentication uses a3 and t0.
    register_double(CB_REQUEST, [](CpuContext& c, u32) {
        char t[64];
        const u32 id = c.a0();
        guest_read_cstr(id == 1 ? c.t2() : c.a3(), t, sizeof t);
        const std::string user = std::to_string(id == 1 ? rd32(c.sp()) : id == 2 ? c.t2() : c.t0());
        g_done.push_back(std::to_string(id) + (id == 2 ? std::string() : " " + std::string(t)) + " " + user);
    });
    call(tally_auth_request, 0, {5, 100, DATA, CB_REQUEST, 14});
    EXPECT_EQ(g_done, (std::vector<std::string>{"2 13", "1 request failed! 12", "1 request failed! 11",
                                                "5 request failed! 14"}));
    EXPECT_EQ(get(entry::tally_link, tally_link_rec::pending), 0u);
    // Closing the link both clears the pointer and releases the block, so the next request has to
    // start a new list.
    EXPECT_EQ(g_live.count(list), 0u) << "the list is freed";

    // The login digest: MD5 of B then A, joined; too long texts give the fixed text.
    struct Case {
        // The lengths sit on the limit: 60 + 47 = 107 characters are digested, while 60 + 48 = 108
        // give the fixed text. Two empty texts are still digested.
        size_t a, b;
        bool fixed;
    } cases[] = {{60, 47, false}, {60, 48, true}, {0, 0, false}};
    for (const Case& c : cases) {
        text(DATA, std::string(c.a, 'a'));
        text(DATA + 0x100, std::string(c.b, 'b'));
        const u32 out = call(tally_login_hash, 0, {DATA, DATA + 0x100, DATA + 0x200});
        EXPECT_EQ(out, DATA + 0x200);
        // The second argument comes first in the joined text; swapping them would give a different
        // digest.
        const std::string joined = std::string(c.b, 'b') + std::string(c.a, 'a');
        text(DATA + 0x300, joined);
        // The expected digest comes from the library's own MD5, so this test checks the joining
        // and the length limit, not the digest itself.
        call(net_md5_buffer_hex, 0, {DATA + 0x300, (u32)joined.size(), DATA + 0x400});
        const std::string want = c.fixed ? "0123456789012345678901234567" : get_string(DATA + 0x400);
        EXPECT_EQ(get_string(out), want) << c.a << " + " << c.b;
    }
}

u32 g_getter_calls = 0;

TEST_F(TallyUnitTest, MatchesWithoutALinkTokensAndAccessors) {
    namespace tl = tally_link_rec;
    namespace mr = tally_match_rec;
    const u32 L = entry::tally_link;
    // No socket: no match, and the current word is cleared without freeing the old match.
    const u32 old = kv_heap_take(mr::size);
    set(L, tl::current_match, old);
    EXPECT_EQ(call(tally_match_new, 0, {0}), 0u);
    EXPECT_EQ(get(L, tl::current_match), 0u);
    EXPECT_EQ(g_live.count(old), 1u);
    call(tally_match_free, 0, {0});  // nothing current: nothing happens
    EXPECT_EQ(g_live.count(old), 1u);
    // The answer for a send with no match at all, told apart from the 3 of a match without a link.
    EXPECT_EQ(call(tally_match_send, 0, {0, DATA, 1}), 5u);

    // The token of the link's server id when there is no match: stable, and new for a new id.
    const auto expected_token = [](u32 server_id) {
        // Decimal digits of the id combined with the constant, each raised by its position plus 3.
        // Id 77 gives 1515870743, whose first digits 1, 5, 1, 5 become '4', '9', '6', ';'.
        std::string t = std::to_string(server_id ^ 0x5A5A5A5Au);
        for (size_t i = 0; i < t.size(); ++i) t[i] = (char)(t[i] + (char)(i + 3));
        return t;
    };
    set(L, tl::server_id, 4242);
    const u32 token = call(tally_token, 0, {0});
    EXPECT_EQ(get_string(token), expected_token(4242));
    EXPECT_EQ(get_string(call(tally_token, 0, {0})), expected_token(4242));
    set(L, tl::server_id, 77);
    // A token kept from the old id would still read as the one for 4242, so this shows that a
    // changed id is noticed.
    EXPECT_EQ(get_string(call(tally_token, 0, {0})), expected_token(77));

    // Accessors: with no match the default comes back and the getter is not called.
    g_getter_calls = 0;
    register_double(CB_GETTER, [](CpuContext& c, u32) {
        ++g_getter_calls;
        // The accessors hand the getter a table and a finished key; it finds the entry and returns
        // its value.
        c.v0() = gcall<entry::kv_entry_value>(c, gcall<entry::kv_find_entry>(c, c.a0(), c.a1()));
    });
    text(DATA, "kills");
    EXPECT_EQ(call(tally_get_int, 0, {0, DATA, CB_GETTER, 7}), 7u);
    EXPECT_EQ(call(tally_group_get_int, 0, {0, DATA, CB_GETTER, 9, 0}), 9u);
    EXPECT_EQ(call(tally_name_at, 0, {0, 0}), 0u);
    EXPECT_EQ(g_getter_calls, 0u);

    // A detailed match: a missing key is created with the default, then found by the getter.
    const u32 m = kv_heap_take(mr::size);
    guest_fill(m, 0, mr::size);
    set(m, mr::detailed, 1);
    set(m, mr::values, call(kv_table_new, 0));
    set(m, mr::group_names, call(net_array_new, 0, {4, 2, 0}));
    text(DATA + 0x100, "red");
    // The array's elements are 4-byte pointers and append takes the address of an element, so the
    // name's address must first be stored in memory.
    wr32(DATA + 0x140, DATA + 0x100);
    call(net_array_append, 0, {get(m, mr::group_names), DATA + 0x140});
    set(L, tl::current_match, m);
    EXPECT_EQ(call(tally_get_int, 0, {0, DATA, CB_GETTER, 7}), 7u);
    // The default is now 8, but the entry created with 7 wins. Passing m or 0 reaches the same
    // match, since m is the current one.
    EXPECT_EQ(call(tally_get_int, 0, {m, DATA, CB_GETTER, 8}), 7u) << "found the second time";
    EXPECT_EQ(g_getter_calls, 2u);
    text(DATA + 0x20, "fallback");
    EXPECT_EQ(get_string(call(tally_get_text, 0, {0, DATA + 0x180, CB_GETTER, DATA + 0x20})), "fallback");
    // Keys formed from the two name lists, with our two formats (the start-up writes them; a
    // group's key and a name's key differ even where the names are the same).
    set(m, mr::names, call(net_array_new, 0, {4, 2, 0}));
    // Both lists get the same "red", so nothing but the key format keeps a group's value apart
    // from a name's.
    call(net_array_append, 0, {get(m, mr::names), DATA + 0x140});
    text(DATA, "score");
    EXPECT_EQ(call(tally_group_get_int, 0, {0, DATA, CB_GETTER, 3, 0}), 3u);
    // Had the two shared a key, this call would find the 3 stored just before and not return its
    // own default of 4.
    EXPECT_EQ(call(tally_name_get_int, 0, {0, DATA, CB_GETTER, 4, 0}), 4u);
    EXPECT_EQ(get_string(call(tally_group_name_at, 0, {0, 0})), "red");
    // An index past the end of the list gives null.
    EXPECT_EQ(call(tally_group_name_at, 0, {0, 1}), 0u);
    for (const char* key : {"score@red", "score_red"}) {
        text(DATA + 0x40, key);
        EXPECT_NE(call(kv_find_entry, 0, {get(m, mr::values), DATA + 0x40}), 0u) << key;
    }
    call(tally_match_free, 0, {0});
    EXPECT_EQ(get(L, tl::current_match), 0u);
    EXPECT_EQ(g_live.count(m), 0u);
    // m can still be read after its release because the test heap neither reuses nor clears a
    // freed block.
    EXPECT_EQ(g_live.count(get(m, mr::group_names)), 0u);
}
}  // namespace netlib_unit_test

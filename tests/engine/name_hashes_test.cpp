// Name hashes and the float store routines of the same source file, on guest memory.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <string>
#include "game/engine/entries.h"
#include "game/engine/name_hashes.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/guest_fixture.h"

namespace engine_name_hashes_test {

namespace {
constexpr u32 TEXT = 0x08A00000u;
constexpr u32 TEXT2 = 0x08A00800u;
constexpr u32 FLOATS = 0x08A01000u;

// Java's String.hashCode over a string of ASCII characters: the reference for lower-case names.
u32 java_hash(const std::string& s) {
    // The arithmetic is done in u32 because signed overflow is undefined in C++, while Java's
    // wraps. For "abc": 97, then 97 * 31 + 98 = 3105, then 3105 * 31 + 99 = 96354.
    i32 h = 0;
    for (char c : s) h = (i32)((u32)h * 31u + (u32)(unsigned char)c);
    return (u32)h;
}

class NameHashTest : public GuestFixture {
protected:
    // Each helper rewrites TEXT and hashes it before returning, so two calls can stand in one
    // EXPECT_EQ whichever is evaluated first.
    u32 path(const std::string& s) {
        put_string(TEXT, s);
        return gcall<entry::hash_path>(ctx, TEXT);
    }
    u32 stem(const std::string& s) {
        put_string(TEXT, s);
        return gcall<entry::hash_path_stem>(ctx, TEXT);
    }
    u32 seeded(u32 seed, const std::string& s) {
        put_string(TEXT, s);
        return gcall<entry::hash_path_seeded>(ctx, seed, TEXT);
    }
};

TEST_F(NameHashTest, PathHashFoldsCaseAndBackslashesOnly) {
    EXPECT_EQ(path("abc"), 96354u);
    EXPECT_EQ(path("ABC"), 96354u);
    // These names are already lower case with forward slashes, so folding leaves them alone and
    // the plain Java hash must agree.
    for (const char* name : {"textures/ui/font.tex", "models/player_01.mdl", "a", "sound/bank2.snd"})
        EXPECT_EQ(path(name), java_hash(name)) << name;
    EXPECT_EQ(path("Models\\Player.MDL"), path("models/player.mdl"));
    EXPECT_EQ(path(""), 0u);
    EXPECT_EQ(gcall<entry::hash_path>(ctx, 0u), 0u);
    // Bytes from 0x80 up are not folded and enter as negative values.
    EXPECT_EQ(path("\xE9"), 0xFFFFFFE9u);
    // As a signed byte 0xC9 is -55, which is 0xFFFFFFC9 in 32 bits. Folding it to 0xE9 would have
    // given the value of the line before.
    EXPECT_EQ(path("\xC9"), 0xFFFFFFC9u);  // no folding of accented capitals
    EXPECT_EQ(path("[@"), java_hash("[@"));  // the neighbours of A-Z stay
    // Host helper gives the same key.
    EXPECT_EQ(name_hash_host("Data\\Level1.BIN"), path("data/level1.bin"));
}

TEST_F(NameHashTest, SeededHashContinuesAPrefix) {
    // A step needs only the running hash and the next character, so the hash of "levels/" works as
    // the seed for the rest of the name. Empty or null text takes no step and returns the seed
    // itself.
    const u32 prefix = path("levels/");
    EXPECT_EQ(seeded(prefix, "Town.lvl"), path("levels/town.lvl"));
    EXPECT_EQ(seeded(0x1234u, ""), 0x1234u);
    EXPECT_EQ(gcall<entry::hash_path_seeded>(ctx, 0xABCDu, 0u), 0xABCDu);
    EXPECT_EQ(seeded(0, "abc"), 96354u);
}

TEST_F(NameHashTest, StemDropsTheLastExtension) {
    const u32 abc = path("abc");
    struct Case {
        const char* name;
        u32 want;
    };
    // The cut is at the last dot in the whole text, whatever follows it. A dot in a directory name
    // counts too: "dir.v2\\file" is cut to "dir". A leading dot leaves an empty stem, which hashes
    // to 0.
    const Case cases[] = {
        {"abc", abc},           {"abc.tex", abc},           {"ABC.TEX", abc},
        {"abc.", abc},          {".hidden", 0},             {"", 0},
        {"..x", path(".")},     {"abc.tar.gz", path("abc.tar")}, {".a.b", path(".a")},
        {"dir.v2\\file", path("dir")},
    };
    for (const Case& c : cases) EXPECT_EQ(stem(c.name), c.want) << c.name;
    EXPECT_EQ(gcall<entry::hash_path_stem>(ctx, 0u), 0u);
}

TEST_F(NameHashTest, ByteHashIsRawAndStartsFromTheGoldenWord) {
    put_bytes(TEXT, "abc", 3);
    EXPECT_EQ(gcall<entry::hash_bytes>(ctx, TEXT, 3u), 0xD9BF7809u);
    // A null address gives the start word back even with a count of 5, just as a zero count does.
    EXPECT_EQ(gcall<entry::hash_bytes>(ctx, 0u, 5u), 0x9E3779B9u);
    EXPECT_EQ(gcall<entry::hash_bytes>(ctx, TEXT, 0u), 0x9E3779B9u);
    const u8 raw[] = {0xFF, 0x00, 'A', '\\'};  // no folding, zero bytes counted
    put_bytes(TEXT2, raw, sizeof raw);
    // Bytes enter as 0 to 255 here, unlike in the path hash: 0xFF adds 255, not -1.
    u32 h = 0x9E3779B9u;
    for (u8 b : raw) h = h * 31u + b;
    EXPECT_EQ(gcall<entry::hash_bytes>(ctx, TEXT2, 4u), h);
    // 0x28B7BD67 is the start word 0x9E3779B9 times 31, modulo 2^32, so a one-byte run is this
    // constant plus the byte.
    EXPECT_EQ(gcall<entry::hash_bytes>(ctx, TEXT2, 1u), 0x28B7BD67u + 0xFFu);
    // A run that would pass the end of guest memory stops there.
    wr8(0x0FFFFFFFu, 7);
    EXPECT_EQ(gcall<entry::hash_bytes>(ctx, 0x0FFFFFFFu, 0x1000u), 0x28B7BD67u + 7u);
}

TEST_F(NameHashTest, HashTextRunningToTheEndOfMemoryStops) {
    const u32 last = 0x0FFFFFF0u;
    // Sixteen characters fill memory up to 0x0FFFFFFF with no terminator, so only the memory bound
    // can end the walk.
    for (u32 i = 0; i < 16; ++i) wr8(last + i, 'a');
    u32 want = 0;
    for (int i = 0; i < 16; ++i) want = want * 31u + 'a';
    EXPECT_EQ(gcall<entry::hash_path>(ctx, last), want);
}

// ---- Float stores ----------------------------------------------------------------------------------
class FloatStoreTest : public GuestFixture {
protected:
    // Calls the routine through its entry with the registers set by hand: the float's address in
    // a1, the new value in f12, the result in f0.
    float store(const GuestEntry& e, float cur, float v) {
        put_float(FLOATS, cur);
        ctx.a0() = 0x12345678u;  // the caller's object, not read
        ctx.a1() = FLOATS;
        ctx.setf(12, v);
        e.fn(ctx, e.addr);
        // Compares bit patterns, since a stored NaN would not compare equal to itself as a float.
        EXPECT_EQ(f2u(ctx.getf(0)), f2u(rdf(FLOATS)));
        return rdf(FLOATS);
    }
};

TEST_F(FloatStoreTest, SingleStoresKeepTheOrderedExtreme) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(store(entry::float_store_max, 2.0f, 1.0f), 2.0f);
    EXPECT_EQ(store(entry::float_store_max, 1.0f, 2.0f), 2.0f);
    EXPECT_EQ(store(entry::float_store_min, 2.0f, 1.0f), 1.0f);
    EXPECT_EQ(store(entry::float_store_min, -3.0f, 1.0f), -3.0f);
    // A NaN on either side fails the comparison: v is stored.
    EXPECT_EQ(store(entry::float_store_max, nan, 4.0f), 4.0f);
    EXPECT_TRUE(std::isnan(store(entry::float_store_max, 4.0f, nan)));
    EXPECT_EQ(store(entry::float_store_min, nan, -4.0f), -4.0f);
    EXPECT_TRUE(std::isnan(store(entry::float_store_min, 4.0f, nan)));

    // Preloads the result register with 9, so the zero read back must come from the routine.
    ctx.setf(0, 9.0f);
    float_return_zero(ctx, entry::float_return_zero.addr);
    EXPECT_EQ(ctx.getf(0), 0.0f);
}

// The value is tested against each float separately: max with 3 turns (1, 5) into (3, 5), and min
// turns it into (1, 3). A NaN in the first slot is replaced without affecting the second.
TEST_F(FloatStoreTest, PairStoresReturnBothNewValues) {
    struct Case {
        const GuestEntry* e;
        float p0, p1, v, want0, want1;
    };
    const Case cases[] = {
        {&entry::float_pair_store_max, 1.0f, 5.0f, 3.0f, 3.0f, 5.0f},
        {&entry::float_pair_store_min, 1.0f, 5.0f, 3.0f, 1.0f, 3.0f},
        {&entry::float_pair_store_max, std::numeric_limits<float>::quiet_NaN(), -1.0f, 0.5f, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        put_float(FLOATS, c.p0);
        put_float(FLOATS + 4, c.p1);
        ctx.a1() = FLOATS;
        ctx.setf(12, c.v);
        c.e->fn(ctx, c.e->addr);
        EXPECT_EQ(rdf(FLOATS), c.want0);
        EXPECT_EQ(rdf(FLOATS + 4), c.want1);
        // The results come back crossed: the first float in f1, the second in f0.
        EXPECT_EQ(ctx.getf(1), c.want0);
        EXPECT_EQ(ctx.getf(0), c.want1);
    }
}
}  // namespace

}  // namespace engine_name_hashes_test

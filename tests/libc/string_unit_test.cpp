#include <gtest/gtest.h>
#include <cctype>
#include <cstring>
#include <string>
#include "game/libc/libc.h"
#include "tests/support/guest_fixture.h"

namespace libc_string_unit_test {
namespace {

namespace {
constexpr u32 A = 0x09000000;
constexpr u32 B = 0x09000100;
constexpr u32 C = 0x09000200;
constexpr u32 END = 0x10000000;  // one past the block

int sign(i32 v) { return (v > 0) - (v < 0); }

class LibcStringTest : public GuestFixture {};
}  // namespace

TEST_F(LibcStringTest, ComparisonsHaveTheStandardSign) {
    struct Case {
        const char* a;
        const char* b;
        u32 n;
        int cmp, ncmp, casecmp, ncasecmp;
    } cases[] = {
        {"abc", "abc", 9, 0, 0, 0, 0},
        {"abc", "abd", 2, -1, 0, -1, 0},
        {"abc", "ab", 9, 1, 1, 1, 1},
        {"", "a", 9, -1, -1, -1, -1},
        {"Hello", "hello", 9, -1, -1, 0, 0},
        {"HELLO world", "hello WORLD!", 11, -1, -1, -1, 0},
        {"\xE9", "a", 1, 1, 1, 1, 1},  // bytes compare unsigned
        {"[", "a", 9, -1, -1, -1, -1},  // '[' < 'a' but > 'A': no case folding of '['
        {"x", "y", 0, -1, 0, -1, 0},
    };
    for (const auto& c : cases) {
        put_string(A, c.a);
        put_string(B, c.b);
        EXPECT_EQ(sign(call_at(0x08B83E6C, {A, B})), c.cmp) << c.a << " " << c.b;
        EXPECT_EQ(sign(call_at(0x08B840D8, {A, B, c.n})), c.ncmp) << c.a << " " << c.b;
        EXPECT_EQ(sign(call_at(0x08B83C24, {A, B})), c.casecmp) << c.a << " " << c.b;
        EXPECT_EQ(sign(call_at(0x08B83FFC, {A, B, c.n})), c.ncasecmp) << c.a << " " << c.b;
    }
    put_string(A, "abc");
    put_string(B, "abd");
    EXPECT_EQ((i32)call_at(0x08B83E6C, {A, B}), 'c' - 'd');
}

TEST_F(LibcStringTest, CopiesSearchesAndTokens) {
    put_string(A, "hello");
    EXPECT_EQ(call_at(0x08B83FE4, {A}), 5u);
    EXPECT_EQ(call_at(0x08B83EE0, {B, A}), B);
    EXPECT_EQ(get_string(B), "hello");
    libc::strcat(B, A);
    EXPECT_EQ(get_string(B), "hellohello");
    // strncpy pads with zeros up to n and does not terminate a full copy.
    put_bytes(C, "XXXXXXXXXX", 10);
    libc::strncpy(C, A, 8);
    EXPECT_EQ(std::memcmp(gptr(C), "hello\0\0\0XX", 10), 0);
    put_bytes(C, "XXXXXXXXXX", 10);
    libc::strncpy(C, A, 3);
    EXPECT_EQ(std::memcmp(gptr(C), "helX", 4), 0);
    // strchr/strrchr/strstr keep the caller's address form.
    put_string(A, "a/b/c");
    EXPECT_EQ(libc::strchr(A, '/'), A + 1);
    EXPECT_EQ(libc::strrchr(A, '/'), A + 3);
    EXPECT_EQ(libc::strchr(0x49000000, '/'), 0x49000001u);
    EXPECT_EQ(libc::strchr(A, 0), A + 5);
    EXPECT_EQ(libc::strrchr(A, 0), A + 5);
    EXPECT_EQ(libc::strchr(A, 'z'), 0u);
    EXPECT_EQ(libc::strchr(A, 0x100 + 'b'), A + 2);  // c is taken as a char
    put_string(B, "b/c");
    EXPECT_EQ(libc::strstr(A, B), A + 2);
    put_string(B, "");
    EXPECT_EQ(libc::strstr(A, B), A);
    put_string(B, "c/");
    EXPECT_EQ(libc::strstr(A, B), 0u);
    // strtok keeps its position between calls; the delimiter set may change.
    put_string(A, ",,one,two;;three,");
    put_string(B, ",");
    put_string(C, ",;");
    EXPECT_EQ(call_at(0x08B854D4, {A, B}), A + 2);
    EXPECT_EQ(get_string(A + 2), "one");
    EXPECT_EQ(call_at(0x08B854D4, {0, C}), A + 6);
    EXPECT_EQ(get_string(A + 6), "two");
    EXPECT_EQ(call_at(0x08B854D4, {0, C}), A + 11);
    EXPECT_EQ(get_string(A + 11), "three");
    EXPECT_EQ(call_at(0x08B854D4, {0, C}), 0u);
    EXPECT_EQ(call_at(0x08B854D4, {0, C}), 0u);
    put_string(A, "last");
    EXPECT_EQ(libc::strtok(A, B), A);
    EXPECT_EQ(libc::strtok(0, B), 0u);
}

TEST_F(LibcStringTest, MemoryFunctions) {
    for (u32 i = 0; i < 16; ++i) wr8(A + i, (u8)i);
    // Overlapping copies move the bytes as memmove does, both ways.
    call(libc_memcpy, 0, {A + 2, A, 8});
    EXPECT_EQ(rd8(A + 2), 0);
    EXPECT_EQ(rd8(A + 9), 7);
    EXPECT_EQ(ctx.v0(), A + 2);
    call(libc_memmove, 0, {A, A + 2, 8});
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(rd8(A + i), i);
    call(libc_memset, 0, {B, 0x1AB, 5});
    EXPECT_EQ(rd32(B), 0xABABABABu);
    EXPECT_EQ(rd8(B + 4), 0xAB);
    EXPECT_EQ(rd8(B + 5), 0);
    put_bytes(C, "\x01\x02\x80", 3);
    put_bytes(C + 8, "\x01\x02\x10", 3);
    EXPECT_EQ((i32)call(libc_memcmp, 0, {C, C + 8, 3}), 0x80 - 0x10);
    EXPECT_EQ(call(libc_memcmp, 0, {C, C + 8, 2}), 0u);
    // Overlapping ranges named through two views of the block (the uncached mirror as the
    // destination) move as memmove does as well: a long copy 4 bytes up and one 4 bytes down.
    constexpr u32 D = 0x09010000, N = 0x4000;
    const auto pattern = [](u32 i) { return (u8)(i * 7 + i / 251); };
    for (u32 i = 0; i < N + 8; ++i) wr8(D + i, pattern(i));
    libc::memmove((D + 4) | 0x40000000u, D, N);
    for (u32 i = 0; i < N; ++i) ASSERT_EQ(rd8(D + 4 + i), pattern(i)) << "up, byte " << i;
    for (u32 i = 0; i < N + 8; ++i) wr8(D + i, pattern(i));
    libc::memmove(D, (D + 4) | 0x40000000u, N);
    for (u32 i = 0; i < N; ++i) ASSERT_EQ(rd8(D + i), pattern(i + 4)) << "down, byte " << i;
}

TEST_F(LibcStringTest, BlockEndStopsEveryFunction) {
    // "abcd" in the last four bytes of the block, without a terminator.
    put_bytes(END - 4, "abcd", 4);
    wr32(0, 0x11111111);
    EXPECT_EQ(libc::strlen(END - 4), 4u);
    EXPECT_EQ(libc::strlen(0x4FFFFFFC), 4u);
    EXPECT_EQ(libc::strchr(END - 4, 0), 0u);  // no terminator inside the block
    EXPECT_EQ(libc::strchr(END - 4, 'd'), END - 1);
    EXPECT_EQ(libc::strrchr(END - 4, 'a'), END - 4);
    put_string(A, "abcd");
    EXPECT_EQ(libc::strcmp(END - 4, A), 0);  // the block end reads as the terminator
    EXPECT_EQ(libc::strcpy(B, END - 4), B);
    EXPECT_EQ(get_string(B), "abcd");
    // Writes stop at the block end: nothing wraps to address 0 or lands past the block.
    put_string(A, "hello world");
    libc::strcpy(END - 3, A);
    EXPECT_EQ(std::memcmp(gptr(END - 3), "hel", 3), 0);
    libc::strncpy(END - 2, A, 100);
    libc::strcat(END - 4, A);  // unterminated: nothing appended
    libc::memcpy(END - 2, A, 0x1000);
    libc::memmove(A + 20, END - 2, 0x1000);
    EXPECT_EQ(get_string(A + 20), "he");
    libc::memset(END - 0x10, 0x55, 0x100);
    EXPECT_EQ(rd8(END - 1), 0x55);
    EXPECT_EQ(rd32(0), 0x11111111u);
    for (u32 i = 4; i < 256; ++i) EXPECT_EQ(rd8(i), 0) << i;  // the bytes a wrap past the end reaches
    EXPECT_EQ(libc::memcmp(END - 2, A, 0x1000), 0x55 - 'h');
    put_bytes(END - 4, "abcd", 4);
    put_string(A, "cd");
    EXPECT_EQ(libc::strstr(END - 4, A), END - 2);
    put_string(A, "de");
    EXPECT_EQ(libc::strstr(END - 4, A), 0u);
}

TEST_F(LibcStringTest, CharacterClassesFollowTheCLocale) {
    struct Fn {
        u32 addr;
        int (*host)(int);
    } fns[] = {{0x08B80C48, ::isdigit}, {0x08B80C60, ::isspace}, {0x08B80C78, ::isupper}, {0x08B85838, ::tolower}};
    for (const auto& f : fns)
        for (int c = -1; c < 256; ++c) {
            const u32 got = call_at(f.addr, {(u32)c});
            if (f.addr == 0x08B85838)
                EXPECT_EQ((i32)got, f.host(c)) << c;
            else
                EXPECT_EQ(got != 0, f.host(c) != 0) << std::hex << f.addr << " " << c;
        }
    // Wide forms take any 16-bit unit (and beyond): only ASCII counts.
    for (u32 c : {0u, 0x30u, 0x39u, 0x20u, 0x09u, 0x0Du, 0x0Eu, 0x41u, 0x5Au, 0xC0u, 0x3000u, 0xFF10u, 0x10041u}) {
        EXPECT_EQ(call_at(0x08B80C90, {c}) != 0, c >= '0' && c <= '9') << c;
        EXPECT_EQ(call_at(0x08B80C9C, {c}) != 0, c == ' ' || (c >= 9 && c <= 13)) << c;
        EXPECT_EQ(call_at(0x08B8585C, {c}), (c >= 'A' && c <= 'Z') ? c + 32 : c) << c;
    }
    EXPECT_EQ((i32)call_at(0x08B85838, {0x141}), 0x141);  // outside the byte range: unchanged
}

}  // namespace
}  // namespace libc_string_unit_test

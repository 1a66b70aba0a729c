#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <string>
#include <vector>
#include "runtime/core/guest_memory.h"
#include "runtime/core/host.h"
#include "tests/support/eboot_builder.h"

namespace core_host_test {
namespace {

TEST(HostFiles, OpenModes) {
    TempDir d;
    const std::string f = d.file("a.txt");
    EXPECT_EQ(host_file_open(f.c_str(), HOST_READ), -1);  // missing
    HostFile h = host_file_open(f.c_str(), HOST_WRITE | HOST_CREATE | HOST_TRUNC);
    ASSERT_GE(h, 0);
    EXPECT_EQ(host_file_write(h, "hello", 5), 5);
    host_file_close(h);
    h = host_file_open(f.c_str(), HOST_WRITE | HOST_APPEND);  // 0x12: writes at the end
    ASSERT_GE(h, 0);
    EXPECT_EQ(host_file_write(h, "!!", 2), 2);
    host_file_close(h);
    EXPECT_EQ(d.read_text("a.txt"), "hello!!");
    h = host_file_open(f.c_str(), HOST_WRITE | HOST_CREATE | HOST_TRUNC);  // empties it
    host_file_close(h);
    EXPECT_EQ(d.read_text("a.txt"), "");
    h = host_file_open(f.c_str(), HOST_WRITE | HOST_CREATE);  // keeps content, writes at 0
    host_file_write(h, "xyz", 3);
    host_file_close(h);
    h = host_file_open(f.c_str(), HOST_WRITE);
    host_file_write(h, "A", 1);
    EXPECT_EQ(host_file_seek(h, 0, 2), 3);
    EXPECT_EQ(host_file_seek(h, -1, 1), 2);
    EXPECT_EQ(host_file_seek(h, -10, 0), -1);
    host_file_close(h);
    EXPECT_EQ(d.read_text("a.txt"), "Ayz");
    // Truncate alone needs write access (the file is kept); create+truncate empties it anyway.
    EXPECT_EQ(host_file_open(f.c_str(), HOST_READ | HOST_TRUNC), -1);
    EXPECT_EQ(d.read_text("a.txt"), "Ayz");
    h = host_file_open(f.c_str(), HOST_READ | HOST_CREATE | HOST_TRUNC);
    EXPECT_GE(h, 0);
    host_file_close(h);
    EXPECT_EQ(d.read_text("a.txt"), "");
    d.write_text("a.txt", "Ayz");
    char buf[8] = {};
    h = host_file_open(f.c_str(), HOST_READ);
    EXPECT_EQ(host_file_read(h, buf, 8), 3);
    EXPECT_EQ(host_file_read(h, buf, 8), 0);
    host_file_close(h);
    // Backslash paths are host paths too.
    std::string bs = d.path + "\\a.txt";
    h = host_file_open(bs.c_str(), HOST_READ);
    EXPECT_GE(h, 0);
    host_file_close(h);
}

TEST(HostFiles, StatMkdirRename) {
    TempDir d;
    u64 size = 0;
    int dir = -1;
    d.write_text("f", "12345");
    EXPECT_EQ(host_stat(d.file("f").c_str(), &size, &dir), 0);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(dir, 0);
    EXPECT_EQ(host_stat(d.file("nope").c_str(), &size, &dir), -1);
    EXPECT_EQ(host_mkdir(d.file("sub").c_str()), 0);
    EXPECT_EQ(host_mkdir(d.file("sub").c_str()), -1);
    EXPECT_EQ(host_stat(d.file("sub").c_str(), &size, &dir), 0);
    EXPECT_EQ(dir, 1);
    d.write_text("g", "other");
    EXPECT_EQ(host_rename(d.file("f").c_str(), d.file("g").c_str()), -1);  // never replaces
    EXPECT_EQ(d.read_text("g"), "other");
    EXPECT_EQ(host_rename(d.file("f").c_str(), d.file("h").c_str()), 0);
    EXPECT_EQ(d.read_text("h"), "12345");
    EXPECT_EQ(host_file_open(d.file("sub").c_str(), HOST_READ), -1);  // folders are not files
}

TEST(HostDirs, SortedListingWithoutDotEntries) {
    TempDir d;
    EXPECT_EQ(host_dir_open(d.file("missing").c_str()), nullptr);
    HostDir* empty = host_dir_open(d.path.c_str());
    ASSERT_NE(empty, nullptr);
    char name[16];
    u64 size;
    int isdir;
    EXPECT_EQ(host_dir_next(empty, name, sizeof name, &size, &isdir), 0);
    host_dir_close(empty);
    d.write_text("beta.BIN", "xx");
    d.write_text("Alpha", "");
    d.mkdirs("gamma_with_a_long_name");
    // A link is listed as itself, never as the folder it points at (a walk cannot loop).
    ASSERT_EQ(symlink(d.path.c_str(), d.file("Delta").c_str()), 0);
    HostDir* l = host_dir_open(d.path.c_str());
    std::vector<std::string> names;
    std::vector<int> dirs;
    while (host_dir_next(l, name, 8, &size, &isdir)) {
        names.push_back(name);
        dirs.push_back(isdir);
    }
    host_dir_close(l);
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta.BI", "Delta", "gamma_w"}));  // cut to cap-1
    EXPECT_EQ(dirs, (std::vector<int>{0, 0, 0, 1}));
}

TEST(HostClock, MonotonicAndWallClock) {
    u64 a = host_clock_us();
    host_sleep_us(1);  // at least a millisecond
    u64 b = host_clock_us();
    EXPECT_GE(b - a, 1000u);
    host_sleep_us(0);
    // Wall clock: microseconds since 1970, after 2020 and before 2200.
    u64 w = host_wall_us();
    EXPECT_GT(w, 1577836800ull * 1000000);
    EXPECT_LT(w, 7258118400ull * 1000000);
}

namespace {
std::atomic<int> g_ran{0};
HostSem* g_sem;
void thread_body(void* arg) {
    // The 16 MB stack holds a large local.
    volatile char big[8 << 20];
    big[0] = 1;
    big[sizeof big - 1] = 2;
    g_ran.store(*static_cast<int*>(arg) + big[0] + big[sizeof big - 1]);
    host_sem_post(g_sem);
}
}  // namespace

TEST(HostThreads, StartWithLargeStackAndSemaphores) {
    g_sem = host_sem_create();
    int arg = 39;
    ASSERT_TRUE(host_thread_start(thread_body, &arg));
    host_sem_wait(g_sem);
    EXPECT_EQ(g_ran.load(), 42);
    EXPECT_GE(host_cpu_count(), 1);
}

TEST(GuestMemory, MaskingAndClippedCopies) {
    ASSERT_TRUE(guest_mem_init());
    wr32(0x08900000, 0xCAFEBABE);
    EXPECT_EQ(rd32(0x48900000), 0xCAFEBABEu);
    EXPECT_EQ(rd32(0x88900000), 0xCAFEBABEu);
    EXPECT_EQ(rd16(0x08900002), 0xCAFEu);
    EXPECT_EQ(rd8(0x08900000), 0xBEu);
    wrf(0x08900004, 1.5f);
    EXPECT_EQ(rd32(0x08900004), 0x3FC00000u);
    EXPECT_EQ(guest_clip_len(0x0FFFFFF0, 100), 16u);
    EXPECT_EQ(guest_clip_len(0x08000000, 0xFFFFFFFFull * 4), 0x08000000u);
    std::vector<u8> big(64, 0xAB);
    EXPECT_EQ(guest_write_bytes(0x0FFFFFF8, big.data(), 64), 8u);
    EXPECT_EQ(rd8(0x0FFFFFFF), 0xABu);
    EXPECT_EQ(rd8(0), 0u);  // nothing wrapped to the block's start
    char s[8];
    wr8(0x0FFFFFFF, 'z');
    EXPECT_EQ(guest_read_cstr(0x0FFFFFFF, s, sizeof s), 1u);  // stops at the block end
    EXPECT_STREQ(s, "z");
    EXPECT_EQ(guest_strnlen(0x08900000, 2), 2u);
    // A fresh init zeroes the block again.
    ASSERT_TRUE(guest_mem_init());
    EXPECT_EQ(rd32(0x08900000), 0u);
    EXPECT_EQ(rd8(0x0FFFFFFF), 0u);
}

// Every 32-bit address reaches the byte at its low 28 bits, the edges of the 16 views and the
// tail after the last one included.
TEST(GuestMemory, EveryViewReachesTheSameBytes) {
    ASSERT_TRUE(guest_mem_init());
    for (u32 v = 0; v < GUEST_VIEW_COUNT; ++v) {
        const u32 last = (v << 28) | 0x0FFFFFFFu, first = v << 28;
        wr8(last, (u8)(0x40 + v));
        wr8(first, (u8)(0x80 + v));
        for (const u32 w : {0u, 4u, 15u}) {
            EXPECT_EQ(rd8((w << 28) | 0x0FFFFFFFu), 0x40 + v) << "last byte, written through view " << v;
            EXPECT_EQ(rd8(w << 28), 0x80 + v) << "first byte, written through view " << v;
        }
    }
    // A word across the block's end reads its last two bytes and then its first two, in every
    // view and at the top of the address space (where the tail shows the block's start).
    wr16(0x0FFFFFFE, 0xA2A1);
    wr16(0, 0xA4A3);
    for (const u32 a : {0x0FFFFFFEu, 0x1FFFFFFEu, 0x4FFFFFFEu, 0xFFFFFFFEu})
        EXPECT_EQ(rd32(a), 0xA4A3A2A1u) << std::hex << a;
    EXPECT_EQ(rd16(0xFFFFFFFFu), 0xA3A2u);
    wr32(0xFFFFFFFEu, 0x11223344u);
    EXPECT_EQ(rd16(0x0FFFFFFE), 0x3344u);
    EXPECT_EQ(rd16(0), 0x1122u);
    // Clipped copies still stop at the end of the block, whichever view they start in.
    const std::vector<u8> big(64, 0xCD);
    EXPECT_EQ(guest_write_bytes(0x4FFFFFF8, big.data(), 64), 8u);
    EXPECT_EQ(rd8(0x0FFFFFF8), 0xCDu);
    EXPECT_EQ(rd16(0), 0x1122u);
    EXPECT_EQ(guest_clip_len(0xFFFFFFF0u, 100), 16u);
    // A fresh init zeroes every view and the tail.
    ASSERT_TRUE(guest_mem_init());
    for (u32 v = 0; v < GUEST_VIEW_COUNT; ++v) EXPECT_EQ(rd8((v << 28) | 0x0FFFFFFFu), 0u) << v;
    EXPECT_EQ(rd32(0xFFFFFFFEu), 0u);
}

// The views are shared memory, yet a forked child (as the two-process tests make) gets a copy of
// its own taken at the fork, as it would of private memory: neither side sees the other's writes.
TEST(GuestMemory, AForkedChildHasMemoryOfItsOwn) {
    ASSERT_TRUE(guest_mem_init());
    wr32(0x08900000, 1);
    wr32(0x0A000000, 7);
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char c;
        int bad = ::read(go[0], &c, 1) == 1 ? 0 : 8;  // the parent has written after the fork
        if (rd32(0x48900000) != 1) bad |= 1;
        if (rd32(0x0A000000) != 7) bad |= 2;
        wr32(0x08900004, 99);
        if (rd32(0xC8900004) != 99) bad |= 4;  // the child's own views still share its bytes
        _exit(bad);
    }
    wr32(0x08900000, 2);
    ASSERT_EQ(::write(go[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the parent's later write reached the child, 2: a byte was not copied, "
                                         "4: the child's views differ, 8: no signal from the parent";
    EXPECT_EQ(rd32(0x08900004), 0u) << "the child's write reached the parent";
    EXPECT_EQ(rd32(0x48900000), 2u);
    ::close(go[0]);
    ::close(go[1]);
}

// A layout the host cannot map fails with the step and the reason instead of a block.
TEST(GuestMemory, AMappingThatCannotBeMadeSaysWhy) {
    char why[160] = "";
    EXPECT_EQ(host_alloc_repeated(0x10000, 2, 0x20000, why, sizeof why), nullptr);  // tail > block
    EXPECT_NE(std::string(why).find("bad block layout"), std::string::npos) << why;
    // More address space than the system gives (a 2^62-byte reservation).
    why[0] = 0;
    EXPECT_EQ(host_alloc_repeated((std::size_t)1 << 58, 16, 0, why, sizeof why), nullptr);
    EXPECT_NE(std::string(why).find("reserving the address space"), std::string::npos) << why;
}

}  // namespace
}  // namespace core_host_test

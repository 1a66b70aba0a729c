#include <gtest/gtest.h>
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
    EXPECT_EQ(g_guest_mem[GUEST_MEM_SIZE], 0u);  // the guard tail stays zero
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

}  // namespace
}  // namespace core_host_test

// The file layer's device calls, disc index and module loading over the runtime's real
// file-system module and a scripted UMD drive, run on the guest kernel's main thread.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>
#include "runtime/kernel/kernel.h"
#include "tests/platform/file_layer_fixture.h"

namespace platform_device_test {
namespace {

namespace {
using namespace file_test;
constexpr u32 PATH = SCRATCH, DST = SCRATCH + 0x1000, NAME = SCRATCH + 0x800;
constexpr u32 FROM_START = 0;

class DeviceTest : public FileLayerFixture {};

// Puts a host string into the guest at NAME, has the layer build the device path from it, and
// returns PATH. Every call writes the same two buffers, so a result has to be used before the next
// call. A nonzero `alt` is passed on as the last argument of path_build.
u32 built_path(CpuContext& ctx, const std::string& name, bool alt = false) {
    wr32(NAME, 0);
    for (size_t i = 0; i <= name.size(); ++i) wr8(NAME + (u32)i, i < name.size() ? (u8)name[i] : 0);
    gcall<entry::path_build>(ctx, NAME, DEVICE_PATH_MAX, PATH, alt ? 1u : 0u);
    return PATH;
}
std::vector<u8> guest_bytes(u32 at, u32 n) {
    std::vector<u8> v(n);
    for (u32 i = 0; i < n; ++i) v[i] = rd8(at + i);
    return v;
}
// Gives each string an address of its own, so several names can be alive at once. The cursor is
// static and is not rewound between tests, so the names of a whole run share the scratch area. The
// step leaves the terminator and 15 spare bytes: "a.bin" at offset 0x8000 puts the next name at
// 0x8015.
u32 put_name(const std::string& s) {
    static u32 next = SCRATCH + 0x8000;
    const u32 at = next;
    for (size_t i = 0; i <= s.size(); ++i) wr8(at + (u32)i, i < s.size() ? (u8)s[i] : 0);
    next += (u32)s.size() + 16;
    return at;
}

// ---- Start-up: semaphore, drive, and the index of a real tree --------------------------------------
const std::vector<u8> kA = bytes_of(1000, 1), kB = bytes_of(40000, 2), kC = bytes_of(5, 3), kD = bytes_of(3000, 4),
                      kE = bytes_of(70000, 5);

// Filled on the guest main thread and checked in the test body after the run. Several defaults are
// the opposite of what is expected (a count of -1, `found_missing` of 1), because a failed ASSERT
// in the main routine only leaves that routine, and the body must then not find passing values.
struct IndexSeen {
    i32 count = -1;
    std::vector<u32> hashes;
    std::vector<std::string> paths;
    std::vector<u32> sizes;
    u32 found_d = 0, found_missing = 1, by_hash = 0;
    u32 contains_a = 0, contains_missing = 1, size_e = 0, size_missing = 1;
    u32 prints_before = 0, prints_after_indexed = 0, prints_after_missing = 0;
    u32 open_fd = 0;
    std::vector<u8> read_a;
    std::string lbn;
    u32 holder_after = 1, poll = 0;
} g_index;

void index_main(CpuContext& ctx, u32) {
    IndexSeen& s = g_index;
    ASSERT_EQ(gcall<entry::device_init>(ctx), 0u);
    const u32 hdr = entry::disc_index_current.get();
    ASSERT_NE(hdr, 0u);
    s.count = get(hdr, disc_header::count);
    const u32 base = get(hdr, disc_header::entries);
    // Entries lie 16 bytes apart. The clamp keeps a negative count from being walked as a huge
    // unsigned one.
    for (i32 i = 0; i < std::max(0, s.count); ++i) {
        const u32 e = base + 16u * (u32)i;
        s.hashes.push_back(get(e, disc_entry::hash));
        std::string p;
        // Copies the guest string up to its terminator; an entry with a null path gives an empty
        // string.
        for (u32 a = get(e, disc_entry::path); a && rd8(a); ++a) p += (char)rd8(a);
        s.paths.push_back(p);
        s.sizes.push_back(get(e, disc_entry::size));
    }
    // The index lookup is given whole device paths, while the calls further down take bare names
    // and build the path themselves.
    s.found_d = gcall<entry::disc_index_find>(ctx, put_name("DISC0:/PSP_GAME/USRDIR/DATA/D.BIN"));
    s.found_missing = gcall<entry::disc_index_find>(ctx, put_name("DISC0:/PSP_GAME/USRDIR/NOPE.BIN"));
    // The hash is read out of the entry just found, so this lookup runs only when there is one;
    // otherwise it would read from near guest address 0.
    if (s.found_d) s.by_hash = gcall<entry::disc_index_find_hash>(ctx, get(s.found_d, disc_entry::hash));
    s.contains_a = gcall<entry::path_build_and_test>(ctx, put_name("a.bin"));
    s.contains_missing = gcall<entry::path_build_and_test>(ctx, put_name("nope.bin"));
    s.size_e = gcall<entry::file_size_by_name>(ctx, put_name("data\\e.bin"));
    // Taken after the lookup of the existing file, so the difference covers the missing name
    // alone.
    s.prints_before = calls_of("sceKernelPrintf");
    s.size_missing = gcall<entry::file_size_by_name>(ctx, put_name("nope.bin"));
    s.prints_after_missing = calls_of("sceKernelPrintf");

    // An indexed file opens through its sector path and reads through the lock.
    const u32 p = built_path(ctx, "A.BIN");
    // The same path is first turned into its sector form for checking and then opened by its
    // ordinary name, which shows whether the open prints anything for an indexed file.
    const u32 e = gcall<entry::disc_index_lbn_path>(ctx, p, SCRATCH + 0x3000);
    s.lbn = std::string((const char*)gptr(SCRATCH + 0x3000));
    const u32 prints = calls_of("sceKernelPrintf");
    s.open_fd = gcall<entry::device_open>(ctx, p, 1u, 0777u, 1u);
    s.prints_after_indexed = calls_of("sceKernelPrintf") - prints;
    // Asks for 2000 bytes of a 1000-byte file. The returned count sizes the copy, so an open by
    // sector that ran on past the end of the file would make `read_a` longer than kA.
    const u32 n = gcall<entry::device_read>(ctx, s.open_fd, DST, 2000u, 1u);
    s.read_a = guest_bytes(DST, n);
    EXPECT_NE(e, 0u);
    // The seek and close go through the same lock and leave it free.
    EXPECT_EQ(gcall_64<entry::device_seek>(ctx, s.open_fd, (u64)10, FROM_START), 10u);
    // After the seek to offset 10 the first byte read must be kA[10]. This read uses the form
    // without retry, so both forms are run on one descriptor.
    EXPECT_EQ(gcall<entry::device_read>(ctx, s.open_fd, DST, 4u, 0u), 4u);
    EXPECT_EQ(rd8(DST), kA[10]);
    EXPECT_EQ(gcall<entry::device_close>(ctx, s.open_fd), 0u);
    s.holder_after = (u32)entry::device_holder.get();
    // A poll that returns 0 has taken the semaphore without waiting, which proves it was free. The
    // signal after it gives that count back; without it the second start-up and later calls would
    // meet a held lock.
    s.poll = sys_call(ctx, "sceKernelPollSema", {(u32)entry::device_sema.get(), 1});
    sys_call(ctx, "sceKernelSignalSema", {(u32)entry::device_sema.get(), 1});
    // A second start-up does nothing.
    const u32 sema = (u32)entry::device_sema.get();
    EXPECT_EQ(gcall<entry::device_init>(ctx), 0u);
    // The same semaphore id and the same index header show that the second call created neither
    // anew.
    EXPECT_EQ((u32)entry::device_sema.get(), sema);
    EXPECT_EQ(entry::disc_index_current.get(), hdr);
}

TEST_F(DeviceTest, StartUpIndexesTheTreeAndOpensIndexedFilesBySector) {
    serve({{"A.BIN", kA}, {"B.BIN", kB}, {"C.TXT", kC}, {"DATA/D.BIN", kD}, {"DATA/E.BIN", kE}});
    run_main(index_main);
    const IndexSeen& s = g_index;
    ASSERT_EQ(s.count, 5);
    EXPECT_TRUE(std::is_sorted(s.hashes.begin(), s.hashes.end()));
    std::vector<std::string> paths = s.paths;
    // The index is ordered by hash, so the paths are sorted here before they are compared with an
    // alphabetical list.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"DISC0:/PSP_GAME/USRDIR/A.BIN", "DISC0:/PSP_GAME/USRDIR/B.BIN",
                                                "DISC0:/PSP_GAME/USRDIR/C.TXT", "DISC0:/PSP_GAME/USRDIR/DATA/D.BIN",
                                                "DISC0:/PSP_GAME/USRDIR/DATA/E.BIN"}));
    for (size_t i = 0; i < s.paths.size(); ++i) {
        // The last five characters are enough to tell the files apart: ".../DATA/D.BIN" gives
        // "D.BIN" and so 3000. E.BIN is the case left over, with 70000.
        const std::string tail = s.paths[i].substr(s.paths[i].size() - 5);
        const u32 want = tail == "A.BIN" ? 1000 : tail == "B.BIN" ? 40000 : tail == "C.TXT" ? 5 : tail == "D.BIN" ? 3000 : 70000;
        EXPECT_EQ(s.sizes[i], want) << s.paths[i];
    }
    EXPECT_NE(s.found_d, 0u);
    EXPECT_EQ(s.found_missing, 0u);
    EXPECT_EQ(s.by_hash, s.found_d);
    EXPECT_EQ(s.contains_a, 1u);
    EXPECT_EQ(s.contains_missing, 0u);
    EXPECT_EQ(s.size_e, 70000u) << "backslashes and lower case are normalised";
    EXPECT_EQ(s.size_missing, 0u);
    EXPECT_EQ(s.prints_after_missing - s.prints_before, 2u) << "hash line and getstat line";
    // rfind with position 0 can match only at the start, so this is a prefix test; the sector and
    // size digits after it depend on the disc layout and are not compared.
    EXPECT_EQ(s.lbn.rfind("disc0:/sce_lbn0x", 0), 0u) << s.lbn;
    EXPECT_LT((i32)s.open_fd, 0x7FFFFFFF);
    EXPECT_GE((i32)s.open_fd, 0);
    EXPECT_EQ(s.prints_after_indexed, 0u);
    EXPECT_EQ(s.read_a, kA) << "a sector-path open is bounded by the file's size";
    EXPECT_EQ(s.holder_after, 0u);
    EXPECT_EQ(s.poll, 0u) << "the lock is free after the close";
}

// ---- The fill stays inside the entries counted ----------------------------------------------------------
struct FillSeen {
    u32 end = 0, guard = 0;
} g_fill;

// Calls the index build on a header made by hand, without a device start-up first. The space for
// all four files is cleared, so a write past the second entry lands in known memory at offset
// 0x4120, where the guard word stands.
void fill_main(CpuContext& ctx, u32) {
    // A header that claims two entries while the folder holds four files.
    const u32 hdr = SCRATCH + 0x4000, entries = SCRATCH + 0x4100;
    wr32(hdr, 2);
    wr32(hdr + 4, entries);
    for (u32 i = 0; i < 4 * 16; i += 4) wr32(entries + i, 0);
    wr32(entries + 2 * 16, 0xDEADBEEFu);  // the word after the counted entries
    ASSERT_EQ(gcall<entry::disc_index_build>(ctx, entry::disc_root_dir, hdr, 1u), hdr);
    // Read before the direct fill below, so the guard speaks for the build; the fill is judged by
    // the end address it returns.
    g_fill.guard = rd32(entries + 2 * 16);
    g_fill.end = gcall<entry::disc_index_fill>(ctx, entry::disc_root_dir, entries, 1u);
}

TEST_F(DeviceTest, IndexFillNeverWritesPastTheCountedEntries) {
    serve({{"A.BIN", kC}, {"B.BIN", kC}, {"C.BIN", kC}, {"D.BIN", kC}});
    run_main(fill_main);
    EXPECT_EQ(g_fill.guard, 0xDEADBEEFu);
    // Two entries of 16 bytes from 0x4100 end at 0x4120, so an end address beyond that means a
    // third file was entered.
    EXPECT_LE(g_fill.end, SCRATCH + 0x4100 + 2 * 16);
}

// ---- A not-ready drive is waited out one second at a time ----------------------------------------------
struct WaitSeen {
    u32 no_wait = 0, no_wait_poll = 1, with_wait = 0, holder = 1;
    std::vector<u8> data;
} g_wait;

// The file is opened while the drive is still ready, so both reads start from a good descriptor
// and only the drive's state can make them fail or wait.
void not_ready_main(CpuContext& ctx, u32) {
    ASSERT_EQ(gcall<entry::device_init>(ctx), 0u);
    const u32 fd = gcall<entry::device_open>(ctx, built_path(ctx, "A.BIN"), 1u, 0777u, 0u);
    events().clear();
    g_drive = UMD_PRESENT;  // a disc, not ready yet
    g_wait.no_wait = gcall<entry::device_read>(ctx, fd, DST, 16u, 0u);
    // Tests that the failed read left the lock free; the signal that follows returns the count
    // this poll took.
    g_wait.no_wait_poll = sys_call(ctx, "sceKernelPollSema", {(u32)entry::device_sema.get(), 1});
    sys_call(ctx, "sceKernelSignalSema", {(u32)entry::device_sema.get(), 1});
    // Scripted results for the drive waits, used in order: two time-outs, then success. That gives
    // three waits with a pause after each of the first two.
    g_wait_results = {DEVICE_ERR_TIMEOUT, DEVICE_ERR_TIMEOUT, 0};
    // Marks the border between the two reads. As the expected list begins with this entry, the
    // read without retry must have caused neither a wait nor a pause.
    record("read");
    g_wait.with_wait = gcall<entry::device_read>(ctx, fd, DST, 16u, 1u);
    g_wait.data = guest_bytes(DST, 16);
    g_wait.holder = (u32)entry::device_holder.get();
}

TEST_F(DeviceTest, NotReadyDriveFailsAtOnceWithoutRetryAndIsWaitedOutWithIt) {
    serve({{"A.BIN", kA}});
    run_main(not_ready_main);
    EXPECT_EQ(g_wait.no_wait, UMD_ERR_NOT_READY);
    EXPECT_EQ(g_wait.no_wait_poll, 0u) << "released after the failed check";
    EXPECT_EQ(g_wait.with_wait, 16u);
    EXPECT_EQ(g_wait.data, std::vector<u8>(kA.begin(), kA.begin() + 16));
    EXPECT_EQ(g_wait.holder, 0u);
    // Each timed-out wait gives the lock up (holder 0) for a one-second pause.
    EXPECT_EQ(events(), (std::vector<std::string>{"read", "umdwait 20 1000000", "delay 1000000 holder 0",
                                                  "umdwait 20 1000000", "delay 1000000 holder 0",
                                                  "umdwait 20 1000000"}));
}

// ---- Retrying open: GPO flips, the retry tail's waits --------------------------------------------------
struct OpenSeen {
    u32 fd = 0, no_retry = 0;
    std::vector<u8> data;
} g_open;

// Run after the start-up has indexed the disc, before the first open.
std::function<void()> g_before_open;

// Opens the same path twice, first without retry to see the plain error, then with it. The events
// are cleared in between so that the list holds the second open's waits alone.
void retry_open_main(CpuContext& ctx, u32) {
    ASSERT_EQ(gcall<entry::device_init>(ctx), 0u);
    // The hook is taken out of the global before it runs, so it runs once and no callback holding
    // this test's fixture is left for a later test.
    if (g_before_open) std::exchange(g_before_open, nullptr)();
    const u32 p = built_path(ctx, "LATE.BIN");
    g_open.no_retry = gcall<entry::device_open>(ctx, p, 1u, 0777u, 0u);
    events().clear();
    g_open.fd = gcall<entry::device_open>(ctx, p, 1u, 0777u, 1u);
    // An error code has the top bit set and is negative as i32; it must not be used as a
    // descriptor, and `data` then stays empty. The 64 bytes asked for are more than the file's 5,
    // so the count returned sets the length.
    if ((i32)g_open.fd >= 0) g_open.data = guest_bytes(DST, gcall<entry::device_read>(ctx, g_open.fd, DST, 64u, 1u));
}

TEST_F(DeviceTest, RetryingOpenWaitsForTheDriveAndFlipsTheActivityLight) {
    // A file of the disc's index that cannot be read at first: it reads again at the second
    // wait for the ready state.
    serve({{"A.BIN", kA}, {"LATE.BIN", kC}});
    // The removal has to come after the start-up: the path must be in the index, since an open of
    // a file the index does not hold fails at once and would never reach the retries.
    g_before_open = [this] { std::remove((dir.path + "/PSP_GAME/USRDIR/LATE.BIN").c_str()); };
    // The first ready wait only puts the second callback in place, and the second wait writes the
    // file. So attempts one and two fail and the third opens it.
    g_on_ready_wait = [this] {
        g_on_ready_wait = [this] { dir.write_file("PSP_GAME/USRDIR/LATE.BIN", kC); };
    };
    run_main(retry_open_main);
    EXPECT_EQ(g_open.no_retry, IO_ERR_NO_FILE) << "without retry the error comes back as it is";
    EXPECT_GE((i32)g_open.fd, 0);
    EXPECT_EQ(g_open.data, kC);
    // One group of three events for each retry: the light changes (128, then 0), the lock is given
    // up for a second, then the drive is waited for.
    EXPECT_EQ(events(), (std::vector<std::string>{"gpo 128", "delay 1000000 holder 0", "umdwait 20 0", "gpo 0",
                                                  "delay 1000000 holder 0", "umdwait 20 0"}));
}

// ---- A call that keeps failing while the drive is ready: five retries, then a fatal error -----------------
enum class ReadyOp { Open, Getstat, ReadClosed };
// The main routine has a fixed signature, so the test chooses the operation through this global
// and reads the result back from the next one.
ReadyOp g_ready_op = ReadyOp::Open;
u32 g_ready_result = 0;

// Runs one operation on LEVELS/GONE.LVL with the drive ready. The start-up and the hook come
// before the clear, so the events counted later belong to that operation.
void ready_failure_main(CpuContext& ctx, u32) {
    ASSERT_EQ(gcall<entry::device_init>(ctx), 0u);
    if (g_before_open) std::exchange(g_before_open, nullptr)();
    events().clear();
    const u32 path = built_path(ctx, "LEVELS/GONE.LVL");
    switch (g_ready_op) {
    case ReadyOp::Open: g_ready_result = gcall<entry::device_open>(ctx, path, 1u, 0777u, 1u); break;
    case ReadyOp::Getstat: g_ready_result = gcall<entry::device_getstat>(ctx, path, SCRATCH + 0x5000); break;
    // Descriptor 77 is not one this routine has opened, so the failure comes from the descriptor
    // and not from the drive or a path.
    case ReadyOp::ReadClosed: g_ready_result = gcall<entry::device_read>(ctx, 77u, DST, 16u, 1u); break;
    }
}

// Builds the exact text expected of the fatal error. The six failures it names are the first
// attempt and five retries, which is why the tests that end this way count five pauses.
std::string ready_fatal(const char* subject, u32 err) {
    char text[300];
    std::snprintf(text, sizeof text,
                  "device: %s failed 6 times in a row with the disc ready (error %08X); the file is missing from this "
                  "copy of the game or cannot be read",
                  subject, err);
    return text;
}
// Counts the retries made, one pause for each. The match includes "holder 0", so a pause taken
// with the lock still held would not be counted.
u32 one_second_delays() { return (u32)std::count(events().begin(), events().end(), "delay 1000000 holder 0"); }

class DeviceReadyFailureTest : public DeviceTest {
protected:
    // Runs `op` on a tree without LEVELS/GONE.LVL (or, `indexed`, one whose index holds it and
    // whose file is gone once the index is made); the file appears after `turns_up_after` waits
    // for the ready drive (0: never).
    void run(ReadyOp op, u32 turns_up_after = 0, bool indexed = false) {
        if (indexed) {
            serve({{"A.BIN", kA}, {"LEVELS/GONE.LVL", kC}});
            // Deleting the file only after indexing leaves an entry whose open fails, which sends
            // the open into its retries.
            g_before_open = [this] { std::remove((dir.path + "/PSP_GAME/USRDIR/LEVELS/GONE.LVL").c_str()); };
        } else {
            serve({{"A.BIN", kA}});
        }
        g_ready_op = op;
        g_left = turns_up_after;
        // With 0 no callback is set and the file never appears. This test is needed because
        // count_down decrements first, and from 0 the unsigned counter would wrap round.
        if (turns_up_after) g_on_ready_wait = [this] { count_down(); };
        run_main(ready_failure_main);
    }

private:
    u32 g_left = 0;
    // Counts one ready wait and arms itself again until the count runs out. With 5, the first four
    // waits leave 4, 3, 2 and 1, and the fifth writes the file, just in time for the sixth
    // attempt.
    void count_down() {
        if (--g_left == 0)
            dir.write_file("PSP_GAME/USRDIR/LEVELS/GONE.LVL", kC);
        else
            g_on_ready_wait = [this] { count_down(); };
    }
};

// A file the disc does not hold: the open fails at once, without a wait, so that a caller that
// looks in a second place goes on there.
TEST_F(DeviceReadyFailureTest, OpenOfAFileTheDiscDoesNotHoldFailsAtOnce) {
    run(ReadyOp::Open);
    EXPECT_EQ(fatal_message, "");
    EXPECT_EQ(g_ready_result, IO_ERR_NO_FILE);
    EXPECT_EQ(one_second_delays(), 0u);
}

TEST_F(DeviceReadyFailureTest, IndexedFileThatCannotBeOpenedEndsTheRunNamingThePath) {
    run(ReadyOp::Open, 0, true);
    EXPECT_EQ(fatal_message, ready_fatal("opening DISC0:/PSP_GAME/USRDIR/LEVELS/GONE.LVL", IO_ERR_NO_FILE));
    EXPECT_EQ(one_second_delays(), 5u);
}

// Unlike the open, a lookup of a file that the index does not hold goes through all the retries
// before it ends the run.
TEST_F(DeviceReadyFailureTest, MissingFileLookupEndsTheRunNamingThePath) {
    run(ReadyOp::Getstat);
    EXPECT_EQ(fatal_message, ready_fatal("looking up DISC0:/PSP_GAME/USRDIR/LEVELS/GONE.LVL", IO_ERR_NO_FILE));
    EXPECT_EQ(one_second_delays(), 5u);
}

TEST_F(DeviceReadyFailureTest, ReadFromAClosedDescriptorEndsTheRunNamingIt) {
    run(ReadyOp::ReadClosed);
    EXPECT_EQ(fatal_message, ready_fatal("reading descriptor 77", IO_ERR_BAD_FD));
    EXPECT_EQ(one_second_delays(), 5u);
}

// The upper limit of the retries: the file appears in the fifth wait, so the sixth attempt
// succeeds where a further failure would have been fatal.
TEST_F(DeviceReadyFailureTest, FileThatTurnsUpAtTheLastRetryIsOpened) {
    run(ReadyOp::Open, 5, true);
    EXPECT_EQ(fatal_message, "");
    EXPECT_GE((i32)g_ready_result, 0);
    EXPECT_EQ(one_second_delays(), 5u);
}

struct UmdErrorSeen {
    u32 result = 0;
} g_umd_error;

// NONE.BIN is not on the disc, so the lookup fails and enters the retry tail. There the drive
// reports no disc, and the one scripted wait result is an error.
void drive_error_main(CpuContext& ctx, u32) {
    ASSERT_EQ(gcall<entry::device_init>(ctx), 0u);
    events().clear();
    // A disc error, then the wait for a disc fails: the operation ends with that error.
    g_drive = UMD_PRESENT | UMD_READY | UMD_NO_DISC;
    g_wait_results = {0x80220001u};
    g_umd_error.result = gcall<entry::device_getstat>(ctx, built_path(ctx, "NONE.BIN"), SCRATCH + 0x5000);
}

TEST_F(DeviceTest, RetryTailWaitsForADiscWhenNoneIsInAndEndsOnAWaitError) {
    serve({{"A.BIN", kA}});
    run_main(drive_error_main);
    EXPECT_EQ(g_umd_error.result, 0x80220001u);
    // The wait is for state 2 here, not the 20 of the tests with a disc in. Nothing follows it, so
    // the failed wait ended the operation without another attempt.
    EXPECT_EQ(events(), (std::vector<std::string>{"delay 1000000 holder 0", "umdwait 2 0"}));
}

// ---- Reads whose data begin with the marker word -------------------------------------------------------
struct MarkerSeen {
    u32 retried = 0, plain = 0, tiny = 0, reads = 0;
    std::vector<u8> data, next;
} g_marker;

// Reads one file with and without retry. The seeks back to 0 matter because the marker is
// recognised only at the start of the data read, and the earlier reads have moved the position.
void marker_main(CpuContext& ctx, u32) {
    ASSERT_EQ(gcall<entry::device_init>(ctx), 0u);
    const u32 fd = gcall<entry::device_open>(ctx, built_path(ctx, "M.BIN"), 1u, 0777u, 1u);
    events().clear();
    const u32 reads0 = calls_of("sceIoRead");
    g_marker.retried = gcall<entry::device_read>(ctx, fd, DST, 8u, 1u);
    g_marker.reads = calls_of("sceIoRead") - reads0;
    g_marker.data = guest_bytes(DST, 8);
    // Shows where the repeated read left the file position. The 8 bytes accepted are the marker
    // and 1 to 4, so this read must give 5 to 8; had the first attempt's bytes not been given
    // back, the repeat itself would have returned data from offset 8.
    g_marker.next = guest_bytes(DST, gcall<entry::device_read>(ctx, fd, DST, 4u, 1u));
    gcall_64<entry::device_seek>(ctx, fd, (u64)0, FROM_START);
    g_marker.plain = gcall<entry::device_read>(ctx, fd, DST, 8u, 0u);
    gcall_64<entry::device_seek>(ctx, fd, (u64)0, FROM_START);
    g_marker.tiny = gcall<entry::device_read>(ctx, fd, DST, 3u, 0u);
}

TEST_F(DeviceTest, DataThatBeginsWithTheMarkerIsAcceptedAfterOneRepeat) {
    // The marker's four bytes, then numbered bytes that make the offset of any read visible.
    std::vector<u8> m = {0x11, 0x4A, 0x0D, 0xF0, 1, 2, 3, 4, 5, 6, 7, 8};
    serve({{"M.BIN", m}});
    run_main(marker_main);
    EXPECT_EQ(g_marker.retried, 8u);
    EXPECT_EQ(g_marker.reads, 2u);
    EXPECT_EQ(g_marker.data, std::vector<u8>(m.begin(), m.begin() + 8));
    EXPECT_EQ(g_marker.next, (std::vector<u8>{5, 6, 7, 8})) << "the first attempt's bytes were given back by a seek";
    // The repeat takes the same path as a failed read: one pause with the lock free, then one wait
    // for the drive.
    EXPECT_EQ(events(), (std::vector<std::string>{"delay 1000000 holder 0", "umdwait 20 0"}));
    EXPECT_EQ(g_marker.plain, DEVICE_ERR_BAD_FD) << "without retry the marker means nothing arrived";
    EXPECT_EQ(g_marker.tiny, 3u) << "reads under 4 bytes carry no marker";
}

// ---- Directories and module loading ---------------------------------------------------------------------
struct DirSeen {
    u32 missing = 0, dfd = 0, first = 0, priv = 0, close = 1;
    u32 load_bad = 0, id_word = 0, load_ok = 0, started = 0, stop = 0;
    std::vector<std::string> loads;
} g_dir;

// Stands in for the kernel's module load. It sees the path after normalisation, so "bad.prx" is
// matched as "BAD". Handles count every load, failed ones too: the bad module is load 1, so the
// good one gets 0x4002.
void module_load(CpuContext& ctx) {
    std::string p((const char*)gptr(ctx.a0()));
    g_dir.loads.push_back(p);
    ctx.v0() = p.find("BAD") != std::string::npos ? 0x80020146u : 0x4000u + (u32)g_dir.loads.size();
}
void module_start(CpuContext& ctx) {
    platform_test::record("start %X", ctx.a0());
    // Start returns 7, stop 0 and unload 9, so the test can tell which call's result the layer
    // hands back: start's for a load, unload's for a stop.
    ctx.v0() = 7;
}
void module_stop(CpuContext& ctx) {
    platform_test::record("stop %X", ctx.a0());
    ctx.v0() = 0;
}
void module_unload(CpuContext& ctx) {
    platform_test::record("unload %X", ctx.a0());
    ctx.v0() = 9;
}

void dir_main(CpuContext& ctx, u32) {
    ASSERT_EQ(gcall<entry::device_init>(ctx), 0u);
    g_dir.missing = gcall<entry::device_dopen>(ctx, put_name("disc0:/PSP_GAME/NOWHERE"), 0u);
    g_dir.dfd = gcall<entry::device_dopen>(ctx, entry::disc_root_dir, 1u);
    const u32 ent = SCRATCH + 0x6000;
    // Fills the entry with a pattern first, so the private pointer found there after the read must
    // have been written by the layer.
    for (u32 i = 0; i < DIRENT_SIZE; i += 4) wr32(ent + i, 0xA5A5A5A5u);
    g_dir.first = gcall<entry::device_dread>(ctx, g_dir.dfd, ent, 1u);
    g_dir.priv = rd32(ent + DIRENT_PRIVATE);
    g_dir.close = gcall<entry::device_dclose>(ctx, g_dir.dfd);

    const u32 id = SCRATCH + 0x7000;
    // One failing wait is enough to end the bad module's retry tail; the second load then runs
    // with no scripted error left.
    g_wait_results = {0x80220002u};  // the drive wait after the failed load fails too
    g_dir.load_bad = gcall<entry::module_load_start>(ctx, id, put_name("bad.prx"), 0u);
    // Saved now because the next load writes its own handle into the same word.
    g_dir.id_word = rd32(id);
    g_dir.load_ok = gcall<entry::module_load_start>(ctx, id, put_name("sub\\net.prx"), 0u);
    g_dir.stop = gcall<entry::module_stop_unload>(ctx, id);
}

TEST_F(DeviceTest, DirectoriesAndModulesGoThroughTheLock) {
    serve({{"A.BIN", kA}});
    import_double("sceKernelLoadModule", module_load);
    import_double("sceKernelStartModule", module_start);
    import_double("sceKernelStopModule", module_stop);
    import_double("sceKernelUnloadModule", module_unload);
    run_main(dir_main);
    EXPECT_EQ(g_dir.missing, DEVICE_ERR_BAD_FD);
    EXPECT_EQ(g_dir.first, 1u);
    EXPECT_EQ(g_dir.priv, entry::device_dirent_scratch);
    EXPECT_EQ(g_dir.close, 0u);
    // A failed load goes into the retry tail; the failing drive wait ends it, and that error is
    // both stored and returned, with nothing started.
    EXPECT_EQ(g_dir.load_bad, 0x80220002u);
    EXPECT_EQ(g_dir.id_word, 0x80220002u);
    EXPECT_EQ(std::count(events().begin(), events().end(), "start 4002"), 1);
    EXPECT_EQ(events().back(), "unload 4002");
    EXPECT_EQ(g_dir.loads.back(), "DISC0:/PSP_GAME/USRDIR/SUB/NET.PRX");
    EXPECT_EQ(g_dir.load_ok, 7u);
    EXPECT_EQ(g_dir.stop, 9u);
}
}  // namespace

// ---- A suspend holds the device: a finished read waits at the gate, a close waits for the read ------------
namespace {
using Events = std::vector<std::string>;
struct GateSeen {
    u32 transfers_during = 0, holder_during = 0, gate_during = 0;
    Events before_resume;
    u32 read = 0, close = 1, transfers_after = 9, holder_after = 9;
    std::vector<u8> data;
} g_gate;
// The main thread opens both files and leaves the descriptors here for the reader and closer
// threads; its own uid lets the spy wake it.
u32 g_gate_fd = 0, g_gate_fd2 = 0, g_main_uid = 0;
bool g_wake_armed = false;
HleHandler g_real_time_low = nullptr;

// While the reader holds the device lock (its time stamp after the transfer), the main thread
// is woken so that the suspend meets a held lock.
void time_low_spy(CpuContext& ctx) {
    // Disarmed before the wake, so that only the first time stamp after arming wakes the main
    // thread. Later ones just go on to the real handler.
    if (g_wake_armed) {
        g_wake_armed = false;
        thread_wake(thread_by_uid(g_main_uid), 0);
    }
    g_real_time_low(ctx);
}
// The event is recorded only once the read has returned, so a read held at the gate leaves no
// trace until the resume. The closer does the same.
void gate_reader(CpuContext& ctx, u32) {
    g_gate.read = gcall<entry::device_read>(ctx, g_gate_fd, DST, 16u, 1u);
    record("read done");
}
void gate_closer(CpuContext& ctx, u32) {
    g_gate.close = gcall<entry::device_close>(ctx, g_gate_fd2);
    record("close done");
}

void gate_main(CpuContext& ctx, u32) {
    g_main_uid = ctx.owner->uid;
    ASSERT_EQ(gcall<entry::device_init>(ctx), 0u);
    g_gate_fd = gcall<entry::device_open>(ctx, built_path(ctx, "A.BIN"), 1u, 0777u, 1u);
    g_gate_fd2 = gcall<entry::device_open>(ctx, built_path(ctx, "C.TXT"), 1u, 0777u, 1u);
    events().clear();
    const u32 reader = create_thread(ctx, test_entry(1), 0x30);
    const u32 closer = create_thread(ctx, test_entry(2), 0x28);
    // Armed only now, after both opens, so that no time stamp taken during them uses up the one
    // wake.
    g_wake_armed = true;
    sys_call(ctx, "sceKernelStartThread", {reader, 0, 0});
    // Sleeps until the spy wakes this thread from inside the reader's call. Without that wake
    // nothing further here would run.
    sys_call(ctx, "sceKernelSleepThread");
    gcall<entry::device_suspend>(ctx);  // waits until the reader lets the lock go
    // Started after the suspend has returned, so the close begins while the device is held.
    sys_call(ctx, "sceKernelStartThread", {closer, 0, 0});
    settle(ctx);  // the closer waits for the lock, the reader at the gate
    // Taken while the device is still suspended; these values and the event list are what prove
    // that both threads are stuck.
    g_gate.transfers_during = (u32)entry::device_transfers.get();
    g_gate.holder_during = (u32)entry::device_holder.get();
    g_gate.gate_during = entry::device_suspend_gate.get();
    g_gate.before_resume = events();
    gcall<entry::device_resume>(ctx);
    settle(ctx);
    // Both threads must have ended before their results, the buffer and the final counters are
    // read.
    sys_call(ctx, "sceKernelWaitThreadEnd", {closer, 0});
    sys_call(ctx, "sceKernelWaitThreadEnd", {reader, 0});
    g_gate.data = guest_bytes(DST, 16);
    g_gate.transfers_after = (u32)entry::device_transfers.get();
    g_gate.holder_after = (u32)entry::device_holder.get();
}
}  // namespace

TEST_F(DeviceTest, SuspendStopsAFinishedReadAtTheGateAndACloseWaitsForThatRead) {
    serve({{"A.BIN", kA}, {"C.TXT", kC}});
    const int i = hle_stub_index_by_nid(psp_nid("sceKernelGetSystemTimeLow"));
    ASSERT_GE(i, 0);
    // The real handler is fetched before the double is installed, so the spy has something to
    // forward to and time stamps stay genuine.
    g_real_time_low = hle_stub_handler((u32)i);
    import_double("sceKernelGetSystemTimeLow", time_low_spy);
    register_double(test_entry(1), gate_reader);
    register_double(test_entry(2), gate_closer);
    run_main(gate_main);
    ASSERT_EQ(fatal_message, "");
    EXPECT_EQ(g_gate.before_resume, Events{}) << "neither the read nor the close ended during the suspend";
    // The read's transfer is over but still counted while it stands at the gate, and that is what
    // keeps the close waiting.
    EXPECT_EQ(g_gate.transfers_during, 1u);
    EXPECT_EQ(g_gate.holder_during, 1000u);
    EXPECT_EQ(g_gate.gate_during, 1u);
    EXPECT_EQ(events(), (Events{"read done", "close done"}));
    EXPECT_EQ(g_gate.read, 16u);
    EXPECT_EQ(g_gate.data, std::vector<u8>(kA.begin(), kA.begin() + 16));
    EXPECT_EQ(g_gate.close, 0u);
    EXPECT_EQ(g_gate.transfers_after, 0u);
    EXPECT_EQ(g_gate.holder_after, 0u);
}

// ---- Two files with one hash: both are indexed and the pair is printed -----------------------------------
namespace {
// Two game files whose whole device paths share one value of the layer's own path hash.
constexpr const char* TWIN_A = "TWINCEWFAA.BIN";  // listed first (names sort by case-folded text)
constexpr const char* TWIN_B = "TWINUPUEAA.BIN";
std::vector<std::string> g_prints;
// Keeps the unformatted text and its two arguments. It takes both arguments as string addresses,
// so it suits only prints with two strings; the test that uses it therefore looks up only files
// that exist.
void printf_spy(CpuContext& ctx) {
    g_prints.push_back(std::string((const char*)gptr(ctx.a0())) + " " + (const char*)gptr(ctx.a1()) + " " +
                       (const char*)gptr(ctx.a2()));
    ctx.v0() = 0;
}
i32 g_twin_count = 0;
u32 g_twin_found = 0;
void twin_main(CpuContext& ctx, u32) {
    ASSERT_EQ(gcall<entry::device_init>(ctx), 0u);
    g_twin_count = get(entry::disc_index_current.get(), disc_header::count);
    // Adds two answers of 0 or 1, so 2 means that both names are found although they share a hash.
    g_twin_found = gcall<entry::path_build_and_test>(ctx, put_name(TWIN_B)) +
                   gcall<entry::path_build_and_test>(ctx, put_name(TWIN_A));
}
}  // namespace

TEST_F(DeviceTest, SameHashForTwoPathsIsPrintedAndBothStayIndexed) {
    serve({{TWIN_A, kC}, {TWIN_B, kC}, {"A.BIN", kA}});
    import_double("sceKernelPrintf", printf_spy);
    run_main(twin_main);
    ASSERT_EQ(fatal_message, "");
    EXPECT_EQ(g_twin_count, 3);
    EXPECT_EQ(g_twin_found, 2u);
    // A list of one element also proves that the pair is reported once and that A.BIN, the third
    // file, causes no print.
    EXPECT_EQ(g_prints, (std::vector<std::string>{std::string("same hash: %s %s\n DISC0:/PSP_GAME/USRDIR/") + TWIN_A +
                                                  " DISC0:/PSP_GAME/USRDIR/" + TWIN_B}));
}

}  // namespace
}  // namespace platform_device_test

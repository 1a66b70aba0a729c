// The streamed reader on real guest threads: its worker fills the ring from a file served by the
// real file-system module through the game's file table, while the main thread consumes the
// bytes at different speeds, stops, reopens, rewinds, and meets a failed disc read.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/platform/runtime_link.h"
#include "runtime/core/modules.h"
#include "tests/platform/file_layer_fixture.h"

namespace platform_stream_reader_test {

namespace {
using namespace file_test;
constexpr u32 REC = 0x08A20000u, REC2 = 0x08A21000u, NAMES = 0x08A22000u, DST = 0x08A30000u;
constexpr u32 ACTION_AT = 0x08910600u;  // where this test's image has the worker's actions
constexpr u32 RING = 16384, BLOCKS = 4;
constexpr u32 READ_ERROR = 0x80020001u;

const std::vector<u8> kBig = bytes_of(70000, 11), kSmall = bytes_of(3000, 12);

// A failed transfer on the n-th disc read from now (0: none).
u32 g_fail_in = 0;
void read_spy(CpuContext& ctx) {
    if (g_fail_in != 0 && --g_fail_in == 0) return void(ctx.v0() = READ_ERROR);
    sceIoRead(ctx);
}

u32 name_at(const std::string& s, u32 slot) {
    const u32 at = NAMES + 0x40 * slot;
    for (size_t i = 0; i <= s.size(); ++i) wr8(at + (u32)i, i < s.size() ? (u8)s[i] : 0);
    return at;
}
std::vector<u8> guest_bytes(u32 at, u32 n) {
    std::vector<u8> v(n);
    for (u32 i = 0; i < n; ++i) v[i] = rd8(at + i);
    return v;
}
i32 state_of(u32 r) { return get(r, stream_reader::state); }

class StreamReader : public FileLayerFixture {
protected:
    void SetUp() override {
        FileLayerFixture::SetUp();
        // Real delays: the stream's waits are sleeps that let the other thread run.
        kernel_register();
        import_double("sceIoRead", read_spy);
        g_fail_in = 0;
        stream_reader_image_put(ACTION_AT);
        game_image_loaded();
        const GuestFn actions[] = {stream_open_file, stream_recover, stream_fill, stream_close_file, stream_restart};
        for (u32 i = 0; i < 5; ++i) ASSERT_EQ(dispatch_lookup(ACTION_AT + 0x10 * i), actions[i]) << i;
    }
};

// Reads the rest of the file in chunks of the given sizes (cycled), with an optional pause
// between reads; false when a read comes back short.
bool read_all(CpuContext& ctx, u32 r, const std::vector<u32>& sizes, u32 pause_us, std::vector<u8>& out) {
    size_t k = 0;
    for (;;) {
        const u32 left = get(r, stream_reader::file_size) - get(r, stream_reader::position);
        if (left == 0) return true;
        const u32 n = std::min(sizes[k++ % sizes.size()], left);
        if (gcall<entry::stream_read>(ctx, r, n, DST) != n) return false;
        const std::vector<u8> got = guest_bytes(DST, n);
        out.insert(out.end(), got.begin(), got.end());
        if (pause_us != 0) sys_call(ctx, "sceKernelDelayThread", {pause_us});
    }
}
void wait_state(CpuContext& ctx, u32 r, i32 s) {
    while (state_of(r) != s) sys_call(ctx, "sceKernelDelayThread", {1000});
}

struct Seen {
    std::vector<std::string> fails;
    std::vector<u8> fast, slow, sync;
    u32 fast_ok = 0, slow_ok = 0, sync_ok = 0;
} g_seen;
void check(bool ok, const std::string& what) {
    if (!ok) g_seen.fails.push_back(what);
}
std::vector<u8> slice(const std::vector<u8>& v, u32 from, u32 n) { return std::vector<u8>(v.begin() + from, v.begin() + from + n); }

void stream_main(CpuContext& ctx, u32) {
    ASSERT_EQ(gcall<entry::device_init>(ctx), 0u);
    call_guest(ctx, file_table_static, 1, 0xFFFF);
    gcall<entry::stream_create>(ctx, REC, name_at("snd", 0), RING, BLOCKS, 0u);
    check(get(REC, stream_reader::block_size) == RING / BLOCKS && state_of(REC) == 0, "created idle");
    check(gcall<entry::stream_open>(ctx, REC, name_at("NOPE.BIN", 1), 0u, 0u) == 0, "a missing file is refused");

    // A fast consumer, with a failed disc read in the middle of the file.
    check(gcall<entry::stream_open>(ctx, REC, name_at("BIG.BIN", 1), 0u, 0u) == 1, "open taken");
    check(gcall<entry::stream_read>(ctx, REC, RING + 1, DST) == 0, "a request larger than the ring is refused");
    check(get(REC, stream_reader::position) == 0, "and consumes nothing");
    g_fail_in = 6;
    g_seen.fast_ok = read_all(ctx, REC, {1000, 3000, 4096, 7, 2500}, 0, g_seen.fast);
    check(g_fail_in == 0, "the failure was met");
    check(gcall<entry::stream_read>(ctx, REC, 1u, DST) == 0 && get(REC, stream_reader::position) == 70000,
          "nothing past the end");

    // Rewind: the first bytes again.
    check(gcall<entry::stream_rewind>(ctx, REC) == 0, "rewind answers 0");
    check(gcall<entry::stream_read>(ctx, REC, 100u, DST) == 100 && guest_bytes(DST, 100) == slice(kBig, 0, 100),
          "bytes after a rewind");

    // Stop, then an immediate open at an offset; a rewind comes back to that offset.
    check(gcall<entry::stream_stop>(ctx, REC, 0u) == 1, "stop asked");
    wait_state(ctx, REC, 0);
    check(gcall<entry::stream_open>(ctx, REC, name_at("BIG.BIN", 1), 1u, 1000u) == 1 && state_of(REC) == 3,
          "opened at once");
    check(gcall<entry::stream_read>(ctx, REC, 50u, DST) == 50 && guest_bytes(DST, 50) == slice(kBig, 1000, 50),
          "first byte from the start offset");
    gcall<entry::stream_rewind>(ctx, REC);
    check(gcall<entry::stream_read>(ctx, REC, 10u, DST) == 10 && guest_bytes(DST, 10) == slice(kBig, 1000, 10),
          "rewind to the start offset");

    // An open while the close is pending reopens with the new path and offset.
    check(gcall<entry::stream_stop>(ctx, REC, 0u) == 1, "stop before the reopen");
    check(gcall<entry::stream_open>(ctx, REC, name_at("SMALL.BIN", 2), 0u, 5u) == 1, "reopen queued");
    check(gcall<entry::stream_read>(ctx, REC, 20u, DST) == 20 && guest_bytes(DST, 20) == slice(kSmall, 5, 20),
          "bytes of the reopened file");
    // A stop during a pending close drops a queued reopen.
    check(gcall<entry::stream_stop>(ctx, REC, 0u) == 1, "stop");
    check(gcall<entry::stream_open>(ctx, REC, name_at("BIG.BIN", 1), 0u, 0u) == 1, "reopen queued again");
    check(gcall<entry::stream_stop>(ctx, REC, 0u) == 1 && get(REC, stream_reader::reopen) == 0, "reopen dropped");
    wait_state(ctx, REC, 0);
    check(get(REC, stream_reader::handle) == -1, "closed");

    // An open still waiting for the worker is cancelled by a stop; with nothing pending a stop does nothing.
    check(gcall<entry::stream_open>(ctx, REC, name_at("BIG.BIN", 1), 0u, 0u) == 1 && state_of(REC) == 1, "open pending");
    check(gcall<entry::stream_stop>(ctx, REC, 0u) == 1 && state_of(REC) == 0, "pending open cancelled");
    check(gcall<entry::stream_stop>(ctx, REC, 0u) == 0, "nothing to stop");
    check(gcall<entry::stream_rewind>(ctx, REC) == 0 && state_of(REC) == 0, "no rewind outside streaming");

    // A slow consumer: the worker has time to keep ahead.
    check(gcall<entry::stream_open>(ctx, REC, name_at("BIG.BIN", 1), 0u, 0u) == 1, "open for the slow pass");
    g_seen.slow_ok = read_all(ctx, REC, {5000, 333, 4096}, 3000, g_seen.slow);

    // A synchronous stream: no worker, the open runs at once and the reads fill the ring.
    gcall<entry::stream_create>(ctx, REC2, name_at("sync", 3), 2048u, 4u, 1u);
    check(gcall<entry::stream_open>(ctx, REC2, name_at("SMALL.BIN", 2), 0u, 0u) == 1 && state_of(REC2) == 3,
          "synchronous open");
    g_seen.sync_ok = read_all(ctx, REC2, {700, 1024, 5}, 0, g_seen.sync);
    check(gcall<entry::stream_stop>(ctx, REC2, 0u) == 1 && state_of(REC2) == 0 && get(REC2, stream_reader::handle) == -1,
          "a synchronous stop closes at once");
    gcall<entry::stream_destroy>(ctx, REC2);
}

TEST_F(StreamReader, FileLargerThanTheRingReadAtTwoSpeedsWithStopsReopensRewindsAndAFailedRead) {
    serve({{"BIG.BIN", kBig}, {"SMALL.BIN", kSmall}});
    run_main(stream_main);
    ASSERT_EQ(fatal_message, "");
    EXPECT_EQ(g_seen.fails, std::vector<std::string>{});
    EXPECT_EQ(g_seen.fast_ok, 1u);
    EXPECT_TRUE(g_seen.fast == kBig) << "every byte once and in order, also across the failed read";
    EXPECT_EQ(g_seen.slow_ok, 1u);
    EXPECT_TRUE(g_seen.slow == kBig);
    EXPECT_EQ(g_seen.sync_ok, 1u);
    EXPECT_TRUE(g_seen.sync == kSmall);
}

// ---- Which block the next fill may write ----------------------------------------------------------------
struct BlockCase {
    u32 read_index, write_end, block_mode, not_loaded;
    i32 want;
};
const BlockCase kBlockCases[] = {
    {0, 65535, 1, 100, -1},        // full after the first fill, the consumer in block 0
    {16384, 65535, 1, 100, 0},     // the consumer reached block 1: wrap to block 0
    {2 * 16384, 100, 1, 100, 1},   // writer in block 0, consumer in block 2
    {16384 + 5, 100, 1, 100, -1},  // writer in block 0, consumer in block 1: keep the gap
    {0, 100, 1, 100, 1},           // writer ahead in the same pass
    {0, 0, 0, 100, 0},             // before the first full fill
    {0, 100, 1, 0, -1},            // nothing left to load
};

void blocks_main(CpuContext& ctx, u32) {
    gcall<entry::stream_create>(ctx, REC2, name_at("blk", 3), 65536u, 4u, 1u);
    set(REC2, stream_reader::handle, 1);
    for (const BlockCase& c : kBlockCases) {
        set(REC2, stream_reader::read_index, c.read_index);
        set(REC2, stream_reader::write_end, c.write_end);
        set(REC2, stream_reader::block_mode, (u8)c.block_mode);
        set(REC2, stream_reader::not_loaded, c.not_loaded);
        EXPECT_EQ((i32)gcall<entry::stream_next_block>(ctx, REC2), c.want) << c.read_index << " " << c.write_end;
    }
    set(REC2, stream_reader::handle, -1);
    EXPECT_EQ((i32)gcall<entry::stream_next_block>(ctx, REC2), -1) << "no file";
    gcall<entry::stream_destroy>(ctx, REC2);
}

TEST_F(StreamReader, NextBlockKeepsAGapBeforeTheConsumer) {
    run_main(blocks_main);
    EXPECT_EQ(fatal_message, "");
}
}  // namespace

}  // namespace platform_stream_reader_test

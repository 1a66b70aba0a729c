// sceMpeg and scePsmf handlers: sizes, ring-buffer construction, instances, PSMF header checks,
// stream registration, the ring-buffer protocol with a guest callback, and whole movies made
// by ffmpeg played through the handlers into guest memory (compared with ffmpeg's own decode),
// intact, truncated and corrupted.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "runtime/core/guest_memory.h"
#include "runtime/core/hle.h"
#include "runtime/core/modules.h"
#include "runtime/media/mpeg.h"
#include "tests/media/mpeg_fixture.h"
#include "tests/support/kernel_harness.h"

namespace media_mpeg_handlers_test {
namespace {

using namespace mpeg_test;

namespace {
// Guest layout of the tests.
constexpr u32 RING = 0x09000000u;
constexpr u32 AREA = 0x09001000u;
constexpr u32 DATA = 0x09100000u;
constexpr u32 HANDLE = 0x09200000u;
constexpr u32 FB_WORD = 0x092000F0u;
constexpr u32 AU = 0x09200100u;
constexpr u32 FLAG = 0x09200120u;
constexpr u32 OUT = 0x09200130u;
constexpr u32 HEADER = 0x09200800u;
constexpr u32 PSMF = 0x09201000u;
constexpr u32 FB = 0x09300000u;
constexpr u32 SAMPLES = 0x09400000u;
constexpr u32 CALLBACK = 0x08900000u;
constexpr i32 PACKETS = 16;

u32 call_h(CpuContext& ctx, void (*h)(CpuContext&), std::initializer_list<u32> args) {
    static const unsigned regs[] = {R_A0, R_A1, R_A2, R_A3, R_T0, R_T1};
    unsigned i = 0;
    for (u32 a : args) ctx.r[regs[i++]] = a;
    ctx.r[R_V0] = 0xDEADBEEF;
    h(ctx);
    return ctx.r[R_V0];
}

// What the ring callback serves: the stream bytes and how far it has read, or a fixed answer.
struct Source {
    std::vector<u8> bytes;
    std::size_t pos = 0;
    i32 fixed = 0;       // non-zero: returned as it stands, nothing copied
    i32 extra = 0;       // added to the packet count reported
    u32 calls = 0;
    u32 last_asked = 0;
};
Source g_src;

void ring_callback(CpuContext& ctx, u32) {
    ++g_src.calls;
    g_src.last_asked = ctx.a1();
    if (g_src.fixed != 0) {
        ctx.v0() = (u32)g_src.fixed;
        return;
    }
    u32 packets = 0;
    while (packets < ctx.a1() && g_src.pos < g_src.bytes.size()) {
        std::vector<u8> packet(MPEG_PACKET_SIZE, 0);
        const std::size_t n = std::min<std::size_t>(MPEG_PACKET_SIZE, g_src.bytes.size() - g_src.pos);
        std::memcpy(packet.data(), g_src.bytes.data() + g_src.pos, n);
        guest_write_bytes(ctx.a0() + packets * MPEG_PACKET_SIZE, packet.data(), MPEG_PACKET_SIZE);
        g_src.pos += n;
        ++packets;
    }
    ctx.v0() = packets + (u32)g_src.extra;
}

class MpegHandlerTest : public KernelFixture {
protected:
    void SetUp() override {
        KernelFixture::SetUp();
        log_capture_start();
        mpeg_reset();
        g_src = Source{};
        register_double(CALLBACK, ring_callback);
    }
    void TearDown() override {
        mpeg_reset();
        KernelFixture::TearDown();
    }
};

// Ring, instance and a registered video stream, the way the game's movie player sets them up.
// Returns the stream id.
u32 open_movie(CpuContext& ctx, const std::vector<u8>& header, u32 video_number, u32 width = 512) {
    guest_write_bytes(HEADER, header.data(), (u32)header.size());
    EXPECT_EQ(call_h(ctx, sceMpegRingbufferConstruct,
                     {RING, (u32)PACKETS, AREA, PACKETS * MPEG_RING_BYTES_PER_PACKET, CALLBACK, 0x1234}), 0u);
    EXPECT_EQ(call_h(ctx, sceMpegCreate, {HANDLE, DATA, 0x10000, RING, width}), 0u);
    EXPECT_EQ(call_h(ctx, sceMpegQueryStreamOffset, {HANDLE, HEADER, OUT}), 0u);
    EXPECT_EQ(rd32(OUT), 2048u);
    return call_h(ctx, sceMpegRegistStream, {HANDLE, 0, video_number});
}

struct Played {
    std::vector<std::vector<u32>> pictures;
    std::vector<i64> pts;
    u32 end_code = 0;
    int rounds = 0;
};

i64 read_ts(u32 addr) { return (i64)((u64)rd32(addr) << 32 | rd32(addr + 4)); }

// The player loop: keep the ring full, take an access unit, decode it; until the decoder
// reports the end of the stream (bounded).
// `decode_width` is the frame width passed to the decode call (0: the instance's, else 512);
// pictures are read back with a row length of 512 pixels.
Played play(CpuContext& ctx, u32 stream_id, u32 width, u32 height, u32 decode_width = 512) {
    Played out;
    wr32(FB_WORD, FB);
    for (; out.rounds < 2000; ++out.rounds) {
        const u32 avail = call_h(ctx, sceMpegRingbufferAvailableSize, {RING});
        if ((i32)avail > 0) call_h(ctx, sceMpegRingbufferPut, {RING, avail, avail});
        call_h(ctx, sceMpegGetAvcAu, {HANDLE, stream_id, AU, 0});
        const u32 r = call_h(ctx, sceMpegAvcDecode, {HANDLE, AU, decode_width, FB_WORD, FLAG});
        if (r != 0) {
            out.end_code = r;
            break;
        }
        if (rd32(FLAG) == 1) {
            std::vector<u32> pic(width * height);
            for (u32 y = 0; y < height; ++y) guest_read_bytes(FB + y * 512 * 4, pic.data() + y * width, width * 4);
            out.pictures.push_back(std::move(pic));
            out.pts.push_back(read_ts(AU));
        }
    }
    return out;
}

// Largest channel difference between a guest picture and an RGB24 reference.
int max_diff(const std::vector<u32>& pic, const std::vector<u8>& ref) {
    int worst = 0;
    for (std::size_t i = 0; i < pic.size(); ++i)
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs((int)((pic[i] >> (8 * c)) & 0xFF) - (int)ref[i * 3 + c]));
    return worst;
}
}  // namespace

// ---- Sizes, ring buffer and instances ------------------------------------------------------
TEST_F(MpegHandlerTest, RingBufferSizesAndConstruction) {
    EXPECT_EQ(call_h(ctx, sceMpegRingbufferQueryMemSize, {100}), 100u * 2152);
    EXPECT_EQ(call_h(ctx, sceMpegQueryMemSize, {0}), 0x10000u);
    struct Case {
        i32 count;
        u32 size;
        u32 result;
    };
    const Case cases[] = {
        {100, 100 * 2152 - 1, MPEG_ERR_NO_MEMORY},
        {100, 0x80000000u, MPEG_ERR_NO_MEMORY},  // negative size
        {0, 4096, MPEG_ERR_NO_MEMORY},           // no packets: later puts would divide by zero
        {-3, 0x7FFFFFFF, MPEG_ERR_NO_MEMORY},
        {100, 100 * 2152, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(call_h(ctx, sceMpegRingbufferConstruct, {RING, (u32)c.count, AREA, c.size, CALLBACK, 0x55}), c.result);
    }
    const u32 want[] = {100, 0, 0, 0, 2048, AREA, CALLBACK, 0x55, AREA + 100 * 2048};
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(rd32(RING + 4 * i), want[i]) << i;
    EXPECT_EQ(rd32(RING + mpeg_ring::HANDLE), 0u);
    EXPECT_EQ(rd32(RING + mpeg_ring::GP), ctx.gp());
}

TEST_F(MpegHandlerTest, InstancesAreKeyedByTheHandleWordAndLimitedToFour) {
    EXPECT_EQ(call_h(ctx, sceMpegCreate, {HANDLE, DATA, 0xFFFF, 0, 480}), MPEG_ERR_NO_MEMORY);
    call_h(ctx, sceMpegRingbufferConstruct, {RING, 8, AREA, 8 * 2152, CALLBACK, 0});
    EXPECT_EQ(call_h(ctx, sceMpegCreate, {HANDLE, DATA, 0x10000, RING, 480}), 0u);
    EXPECT_EQ(rd32(HANDLE), DATA + 48);
    EXPECT_EQ(get_string(DATA + 48), "LIBMPEG");
    EXPECT_EQ(get_string(DATA + 56), "001");
    EXPECT_EQ(rd32(DATA + 60), 0xFFFFFFFFu);
    EXPECT_EQ(rd32(DATA + 64), RING);
    EXPECT_EQ(rd32(DATA + 68), AREA + 8 * 2048);
    EXPECT_EQ(rd32(RING + mpeg_ring::HANDLE), HANDLE);
    EXPECT_EQ(rd32(RING + mpeg_ring::HELD), 0u);
    EXPECT_TRUE(log_contains("mpeg: create 09200000 ring 09000000 width 480"));

    // Same data block again: the instance is replaced, not added.
    EXPECT_EQ(call_h(ctx, sceMpegCreate, {HANDLE, DATA, 0x10000, 0, 272}), 0u);
    EXPECT_EQ(mpeg_find(HANDLE)->frame_width, 272);
    for (u32 i = 1; i < 4; ++i) EXPECT_EQ(call_h(ctx, sceMpegCreate, {HANDLE + 4 * i, DATA + 0x10000 * i, 0x10000, 0, 0}), 0u);
    EXPECT_EQ(call_h(ctx, sceMpegCreate, {HANDLE + 16, DATA + 0x40000, 0x10000, 0, 0}), MPEG_ERR_NO_MEMORY);
    EXPECT_EQ(call_h(ctx, sceMpegDelete, {HANDLE + 4}), 0u);
    EXPECT_EQ(mpeg_find(HANDLE + 4), nullptr);
    EXPECT_EQ(call_h(ctx, sceMpegCreate, {HANDLE + 16, DATA + 0x40000, 0x10000, 0, 0}), 0u);

    // Calls on a handle without an instance fail with -1.
    wr32(HANDLE + 32, 0x12345678);
    void (*const handlers[])(CpuContext&) = {sceMpegRegistStream, sceMpegMallocAvcEsBuf, sceMpegInitAu,
                                             sceMpegGetAvcAu, sceMpegAvcDecode, sceMpegAtracDecode,
                                             sceMpegQueryStreamOffset};
    for (auto h : handlers) {
        EXPECT_EQ(call_h(ctx, h, {HANDLE + 32, 0, AU, OUT, FLAG}), MPEG_ERR_FAIL);
        EXPECT_EQ(call_h(ctx, h, {0, 0, AU, OUT, FLAG}), MPEG_ERR_FAIL);
    }
}

TEST_F(MpegHandlerTest, StreamIdsCountAcrossInstancesAndBuffersAreHandedOut) {
    call_h(ctx, sceMpegCreate, {HANDLE, DATA, 0x10000, 0, 0});
    call_h(ctx, sceMpegCreate, {HANDLE + 4, DATA + 0x10000, 0x10000, 0, 0});
    EXPECT_EQ(call_h(ctx, sceMpegRegistStream, {HANDLE, 0, 0}), 1u);
    EXPECT_EQ(call_h(ctx, sceMpegRegistStream, {HANDLE, 1, 0}), 2u);
    EXPECT_EQ(call_h(ctx, sceMpegRegistStream, {HANDLE + 4, 0, 3}), 3u);
    EXPECT_TRUE(log_contains("mpeg: regist stream type 0 num 0 -> 1"));
    EXPECT_TRUE(log_contains("mpeg: regist stream type 1 num 0 -> 2"));
    EXPECT_TRUE(log_contains("mpeg: regist stream type 0 num 3 -> 3"));
    EXPECT_EQ(call_h(ctx, sceMpegUnRegistStream, {HANDLE, 1}), 0u);
    EXPECT_EQ(mpeg_find(HANDLE)->streams[0].id, 0u);

    EXPECT_EQ(call_h(ctx, sceMpegMallocAvcEsBuf, {HANDLE}), 1u);
    EXPECT_EQ(call_h(ctx, sceMpegMallocAvcEsBuf, {HANDLE}), 2u);
    EXPECT_EQ(call_h(ctx, sceMpegMallocAvcEsBuf, {HANDLE}), 0u);
    EXPECT_EQ(call_h(ctx, sceMpegFreeAvcEsBuf, {HANDLE, 0}), MPEG_ERR_BAD_HEADER);
    EXPECT_EQ(call_h(ctx, sceMpegInitAu, {HANDLE, 2, AU}), 0u);
    EXPECT_EQ(read_ts(AU + mpeg_au::DTS_HI), 0);
    EXPECT_EQ(rd32(AU + mpeg_au::ES_SIZE), 2048u);
    EXPECT_EQ(call_h(ctx, sceMpegFreeAvcEsBuf, {HANDLE, 2}), 0u);
    EXPECT_EQ(call_h(ctx, sceMpegInitAu, {HANDLE, 2, AU}), 0u);
    EXPECT_EQ(read_ts(AU + mpeg_au::DTS_HI), -1);
    EXPECT_EQ(rd32(AU + mpeg_au::ES_SIZE), 2112u);
    EXPECT_EQ(call_h(ctx, sceMpegMallocAvcEsBuf, {HANDLE}), 2u);
    EXPECT_EQ(call_h(ctx, sceMpegQueryAtracEsSize, {HANDLE, OUT, OUT + 4}), 0u);
    EXPECT_EQ(rd32(OUT), 2112u);
    EXPECT_EQ(rd32(OUT + 4), 8192u);
}

// Header checks of the offset and size queries and of scePsmfSetPsmf, and stream counting.
TEST_F(MpegHandlerTest, PsmfHeadersAreCheckedAndStreamsCounted) {
    call_h(ctx, sceMpegCreate, {HANDLE, DATA, 0x10000, 0, 0});
    struct Case {
        const char* what;
        std::vector<u8> header;
        u32 offset_result, offset, size_result, size, set_result;
    };
    auto with = [](std::size_t at, std::vector<u8> bytes) {
        std::vector<u8> h = psmf_header(0x12345, 90000);
        std::memcpy(h.data() + at, bytes.data(), bytes.size());
        return h;
    };
    const std::vector<Case> cases = {
        {"valid", psmf_header(0x12345, 90000), 0, 2048, 0, 0x12345, 0},
        {"not PSMF", with(0, {'P', 'S', 'M', 'X'}), MPEG_ERR_BAD_HEADER, 0, MPEG_ERR_BAD_HEADER, 0, PSMF_ERR_NOT_PSMF},
        {"unknown version", with(4, {'0', '0', '1', '9'}), MPEG_ERR_BAD_VERSION, 0, 0, 0x12345, 0},
        {"zero version word", with(4, {0, 0, 0, 0}), MPEG_ERR_BAD_VERSION, 0, 0, 0x12345, PSMF_ERR_BAD_VERSION},
        {"header size 0", with(8, {0, 0, 0, 0}), MPEG_ERR_BAD_HEADER, 0, 0, 0x12345, MPEG_ERR_BAD_HEADER},
        {"header size not whole packets", with(8, {0, 0, 8, 1}), MPEG_ERR_BAD_HEADER, 0, MPEG_ERR_BAD_HEADER, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        guest_write_bytes(HEADER, c.header.data(), (u32)c.header.size());
        wr32(OUT, 0xAAAAAAAA);
        EXPECT_EQ(call_h(ctx, sceMpegQueryStreamOffset, {HANDLE, HEADER, OUT}), c.offset_result);
        EXPECT_EQ(rd32(OUT), c.offset);
        wr32(OUT, 0xAAAAAAAA);
        EXPECT_EQ(call_h(ctx, sceMpegQueryStreamSize, {HEADER, OUT}), c.size_result);
        EXPECT_EQ(rd32(OUT), c.size);
        EXPECT_EQ(call_h(ctx, scePsmfSetPsmf, {PSMF, HEADER}), c.set_result);
    }
    EXPECT_EQ(mpeg_find(HANDLE)->presentation_start, 90000);

    // Two video streams, one ATRAC3+ and one PCM private stream, one other id.
    std::vector<u8> h = psmf_header(4096, 0);
    h[129] = 5;
    const u8 entries[5][2] = {{0xE0, 0}, {0xE1, 0}, {0xBD, 0x00}, {0xBD, 0x40}, {0xC0, 0}};
    for (int i = 0; i < 5; ++i) {
        h[130 + 16 * i] = entries[i][0];
        h[131 + 16 * i] = entries[i][1];
    }
    guest_write_bytes(HEADER, h.data(), (u32)h.size());
    ASSERT_EQ(call_h(ctx, scePsmfSetPsmf, {PSMF, HEADER}), 0u);
    EXPECT_EQ(rd32(PSMF + 0), rd32(HEADER + 4));
    EXPECT_EQ(rd32(PSMF + 8), HEADER);
    EXPECT_EQ(rd32(PSMF + 12), 4096u);
    const u32 counts[][2] = {{0, 2}, {1, 1}, {2, 1}, {15, 2}, {3, 0}};
    for (const auto& c : counts) EXPECT_EQ(call_h(ctx, scePsmfGetNumberOfSpecificStreams, {PSMF, c[0]}), c[1]) << c[0];
    wr32(PSMF + 8, 0);
    EXPECT_EQ(call_h(ctx, scePsmfGetNumberOfSpecificStreams, {PSMF, 0}), PSMF_ERR_NO_HEADER);
}

// ---- Ring-buffer protocol ------------------------------------------------------------------
TEST_F(MpegHandlerTest, PutFollowsWhatTheCallbackReports) {
    run_main(+[](CpuContext& ctx, u32) {
        const std::vector<u8> header = psmf_header(64 * 2048, 0);
        const u32 id = open_movie(ctx, header, 0);
        EXPECT_EQ(call_h(ctx, sceMpegAvcDecode, {HANDLE, AU, 512, FB_WORD, FLAG}), MPEG_ERR_NO_DATA);
        EXPECT_EQ(call_h(ctx, sceMpegGetAvcAu, {HANDLE, id, AU, 0}), MPEG_ERR_NO_AU);
        EXPECT_EQ(call_h(ctx, sceMpegRingbufferAvailableSize, {RING}), (u32)PACKETS);

        g_src.fixed = 0;  // nothing to read
        EXPECT_EQ(call_h(ctx, sceMpegRingbufferPut, {RING, 4, 4}), 0u);
        g_src.fixed = -5;  // the callback's error comes back
        EXPECT_EQ(call_h(ctx, sceMpegRingbufferPut, {RING, 4, 4}), (u32)-5);
        EXPECT_EQ(rd32(RING + mpeg_ring::DELIVERED), 0u);

        // A callback that claims more than it was offered is held to the offer.
        g_src = Source{std::vector<u8>(64 * 2048, 0)};
        g_src.extra = 7;
        EXPECT_EQ(call_h(ctx, sceMpegRingbufferPut, {RING, 3, 10}), 3u);
        EXPECT_EQ(g_src.last_asked, 3u);
        EXPECT_EQ(rd32(RING + mpeg_ring::DELIVERED), 3u);
        EXPECT_EQ(rd32(RING + mpeg_ring::WRITTEN), 3u);
        EXPECT_EQ(mpeg_find(HANDLE)->st.bytes_delivered, 3u * 2048);
        // The audio side keeps the bytes too, though no audio stream is registered yet.
        EXPECT_EQ(mpeg_find(HANDLE)->st.audio_ps.unread, 3u * 2048);
        EXPECT_EQ(mpeg_find(HANDLE)->st.video_ps.unread, 3u * 2048);

        // The put wraps at the end of the packet area in two callback calls.
        g_src.extra = 0;
        g_src.calls = 0;
        wr32(RING + mpeg_ring::WRITTEN, 14);
        wr32(RING + mpeg_ring::HELD, 0);
        EXPECT_EQ(call_h(ctx, sceMpegRingbufferPut, {RING, 5, 5}), 5u);
        EXPECT_EQ(g_src.calls, 2u);
        EXPECT_EQ(rd32(RING + mpeg_ring::WRITTEN), 19u);

        // A ring whose packet count the game has broken puts nothing; one not linked fails.
        wr32(RING + mpeg_ring::PACKETS, 0);
        EXPECT_EQ(call_h(ctx, sceMpegRingbufferPut, {RING, 5, 5}), 0u);
        wr32(RING + mpeg_ring::PACKETS, PACKETS);
        wr32(RING + mpeg_ring::HANDLE, 0);
        wr32(RING + mpeg_ring::HELD, 0);
        EXPECT_EQ(call_h(ctx, sceMpegRingbufferPut, {RING, 5, 5}), MPEG_ERR_FAIL);
        EXPECT_EQ(call_h(ctx, sceMpegRingbufferAvailableSize, {RING}), MPEG_ERR_RING_UNLINKED);
    });
    EXPECT_EQ(fatal_message, "");
}

// ---- Whole movies --------------------------------------------------------------------------
namespace {
Movie g_movie;
}

// Every picture of a Main-profile movie with B-frames arrives, in display order, matching
// ffmpeg's decode; the last ones come from the decoder's reorder buffer at the end of the
// stream. Presentation times advance one picture period each.
TEST_F(MpegHandlerTest, MoviePlaysThroughTheHandlersWithEveryPicture) {
    g_movie = make_movie(24);
    ASSERT_EQ(g_movie.frames.size(), 24u);
    ASSERT_GE(g_movie.video_number, 0);
    g_src = Source{g_movie.ps};
    run_main(+[](CpuContext& ctx, u32) {
        const u64 start = g_movie.first_pts;
        const u32 id = open_movie(ctx, psmf_header((u32)g_movie.ps.size(), start), (u32)g_movie.video_number);
        const Played p = play(ctx, id, 480, 272);
        EXPECT_EQ(p.end_code, MPEG_ERR_NO_DATA);
        ASSERT_EQ(p.pictures.size(), g_movie.frames.size());
        for (std::size_t i = 0; i < p.pictures.size(); ++i) EXPECT_LE(max_diff(p.pictures[i], g_movie.frames[i]), 2) << i;
        // Each picture one period (3003) after the last, the first at the presentation start.
        EXPECT_EQ(p.pts.front(), (i64)start);
        for (std::size_t i = 1; i < p.pts.size(); ++i) EXPECT_EQ(p.pts[i] - p.pts[i - 1], 3003) << i;
        EXPECT_EQ(call_h(ctx, sceMpegGetAvcAu, {HANDLE, id, AU, 0}), MPEG_ERR_NO_AU);
        EXPECT_EQ(call_h(ctx, sceMpegDelete, {HANDLE}), 0u);
        EXPECT_EQ(mpeg_find(HANDLE), nullptr);
    });
    EXPECT_EQ(fatal_message, "");
}

// The game's player stops once the whole file is handed over and the ring reads empty. Until
// the last picture has come out (the last ones from the decoder's reorder buffer) the ring holds
// a packet and an access unit is there to take; after it, none is. The pictures are larger than
// the ring, so units also grow over several puts without the ring filling up for good.
TEST_F(MpegHandlerTest, RingStaysOccupiedWhilePicturesArePending) {
    g_movie = make_movie(10, "-vf noise=alls=60:allf=t -pix_fmt yuv420p -qp 20");
    ASSERT_EQ(g_movie.frames.size(), 10u);
    ASSERT_GT(g_movie.ps.size(), 4u * PACKETS * MPEG_PACKET_SIZE);
    g_src = Source{g_movie.ps};
    run_main(+[](CpuContext& ctx, u32) {
        const u32 id = open_movie(ctx, psmf_header((u32)g_movie.ps.size(), 0), (u32)g_movie.video_number);
        wr32(FB_WORD, FB);
        u32 pictures = 0;
        for (int round = 0; round < 2000; ++round) {
            const u32 avail = call_h(ctx, sceMpegRingbufferAvailableSize, {RING});
            if (g_src.pos >= g_src.bytes.size() && avail == (u32)PACKETS) break;
            if ((i32)avail > 0) call_h(ctx, sceMpegRingbufferPut, {RING, avail, avail});
            ASSERT_EQ(call_h(ctx, sceMpegGetAvcAu, {HANDLE, id, AU, 0}), 0u) << "after picture " << pictures;
            ASSERT_EQ(call_h(ctx, sceMpegAvcDecode, {HANDLE, AU, 512, FB_WORD, FLAG}), 0u) << "after picture " << pictures;
            if (rd32(FLAG) == 1) ++pictures;
        }
        EXPECT_EQ(pictures, g_movie.frames.size());
        EXPECT_EQ(call_h(ctx, sceMpegGetAvcAu, {HANDLE, id, AU, 0}), MPEG_ERR_NO_AU);
    });
    EXPECT_EQ(fatal_message, "");
}

// Bytes after the last pack that hold no packet (the program end code, or zeros that pad the
// file) cannot become pictures: once the last picture is out the ring reads empty, so the game's
// player, which waits for that, ends the movie.
TEST_F(MpegHandlerTest, RingEmptiesAfterTheLastPictureWhateverFollowsTheLastPack) {
    g_movie = make_movie(6);
    ASSERT_EQ(g_movie.frames.size(), 6u);
    run_main(+[](CpuContext& ctx, u32) {
        // One more packet: zeros with the end code as its last four bytes, or zeros only.
        std::vector<u8> end_code(MPEG_PACKET_SIZE - 4, 0);
        append(end_code, {0, 0, 1, 0xB9});
        const std::pair<const char*, std::vector<u8>> tails[] = {
            {"program end code", end_code},
            {"zero padding", std::vector<u8>(300, 0)},
        };
        for (const auto& [what, tail] : tails) {
            SCOPED_TRACE(what);
            mpeg_reset();
            std::vector<u8> bytes = g_movie.ps;
            append(bytes, tail);
            g_src = Source{bytes};
            const u32 id = open_movie(ctx, psmf_header((u32)bytes.size(), 0), (u32)g_movie.video_number);
            wr32(FB_WORD, FB);
            u32 pictures = 0;
            bool emptied = false;
            for (int round = 0; round < 300 && !emptied; ++round) {
                const u32 avail = call_h(ctx, sceMpegRingbufferAvailableSize, {RING});
                if (g_src.pos >= g_src.bytes.size() && avail == (u32)PACKETS) {
                    emptied = true;
                    break;
                }
                if ((i32)avail > 0) call_h(ctx, sceMpegRingbufferPut, {RING, avail, avail});
                if (call_h(ctx, sceMpegGetAvcAu, {HANDLE, id, AU, 0}) != 0) continue;
                if (call_h(ctx, sceMpegAvcDecode, {HANDLE, AU, 512, FB_WORD, FLAG}) == 0 && rd32(FLAG) == 1) ++pictures;
            }
            EXPECT_TRUE(emptied);
            EXPECT_EQ(pictures, g_movie.frames.size());
            EXPECT_EQ(call_h(ctx, sceMpegGetAvcAu, {HANDLE, id, AU, 0}), MPEG_ERR_NO_AU);
        }
    });
    EXPECT_EQ(fatal_message, "");
}

// A full-range movie converts with the full-range constants (the flag comes from its
// sequence parameter set); a frame width of 0 with none at creation means 512.
TEST_F(MpegHandlerTest, FullRangeMovieMatchesItsReference) {
    g_movie = make_movie(6, "-pix_fmt yuvj420p -color_range pc");
    ASSERT_EQ(g_movie.frames.size(), 6u);
    g_src = Source{g_movie.ps};
    run_main(+[](CpuContext& ctx, u32) {
        // Frame width 0 in both calls: the pictures are laid out 512 pixels wide.
        const u32 id = open_movie(ctx, psmf_header((u32)g_movie.ps.size(), 0), (u32)g_movie.video_number, 0);
        const Played p = play(ctx, id, 480, 272, 0);
        EXPECT_EQ(mpeg_find(HANDLE)->st.full_range, 1);
        ASSERT_EQ(p.pictures.size(), g_movie.frames.size());
        for (std::size_t i = 0; i < p.pictures.size(); ++i) EXPECT_LE(max_diff(p.pictures[i], g_movie.frames[i]), 2) << i;
    });
    EXPECT_EQ(fatal_message, "");
}

// Truncated and corrupted movies play to their end without a crash or a hang.
namespace {
struct Damage {
    const char* what;
    void (*apply)(std::vector<u8>&);
};
const Damage kDamages[] = {
    {"cut inside a packet", [](std::vector<u8>& v) { v.resize(v.size() / 2 + 777); }},
    {"packet and header lengths broken",
     [](std::vector<u8>& v) {
         for (std::size_t i = 0; i + 9 < v.size(); ++i)
             if (v[i] == 0 && v[i + 1] == 0 && v[i + 2] == 1 && v[i + 3] >= 0xBB) {
                 v[i + 4] = 0xFF;
                 v[i + 8] = 0xFF;
             }
     }},
    {"scattered byte errors",
     [](std::vector<u8>& v) {
         u32 seed = 12345;
         for (std::size_t i = 0; i < v.size() / 64; ++i) {
             seed = seed * 1103515245u + 12345u;
             v[(seed >> 8) % v.size()] ^= (u8)(seed >> 24 | 1);
         }
     }},
};
}  // namespace

TEST_F(MpegHandlerTest, DamagedMoviesEndWithoutCrashing) {
    g_movie = make_movie(12);
    ASSERT_FALSE(g_movie.ps.empty());
    run_main(+[](CpuContext& ctx, u32) {
        for (const Damage& d : kDamages) {
            SCOPED_TRACE(d.what);
            mpeg_reset();
            std::vector<u8> bytes = g_movie.ps;
            d.apply(bytes);
            g_src = Source{bytes};
            const u32 id = open_movie(ctx, psmf_header((u32)bytes.size(), 0), (u32)g_movie.video_number);
            const Played p = play(ctx, id, 480, 272);
            EXPECT_EQ(p.end_code, MPEG_ERR_NO_DATA);
            EXPECT_LE(p.pictures.size(), g_movie.frames.size());
        }
    });
    EXPECT_EQ(fatal_message, "");
}

// Audio access units: ATRAC3+ frames inside private-stream packets are found, stamped and
// consumed one per decode call; the output block is cleared and nothing past it is written.
TEST_F(MpegHandlerTest, AudioFramesAreTakenOnePerDecode) {
    std::vector<u8> ps = pack_header();
    std::vector<u8> payload = {0x00, 0xFF, 0x00, 0x01};  // sub-stream 0 and its private header
    for (int f = 0; f < 3; ++f) {
        std::vector<u8> frame = {0x0F, 0xD0, 0x24, 0x20};  // mono, (0x20 * 8) + 16 = 272 bytes
        frame.resize(272, (u8)(0x40 + f));
        append(payload, frame);
    }
    append(ps, pes(0xBD, payload, 180000));
    ps.resize(4096, 0);
    g_src = Source{ps};
    run_main(+[](CpuContext& ctx, u32) {
        const u32 video = open_movie(ctx, psmf_header(4096, 90000, 0xE0, true), 0);
        const u32 audio = call_h(ctx, sceMpegRegistStream, {HANDLE, 1, 0});
        EXPECT_EQ(call_h(ctx, sceMpegGetAtracAu, {HANDLE, audio, AU, FLAG}), MPEG_ERR_NO_AU);  // nothing yet
        EXPECT_EQ(read_ts(AU), 0);
        EXPECT_EQ(call_h(ctx, sceMpegRingbufferPut, {RING, 2, 2}), 2u);
        MpegContext* c = mpeg_find(HANDLE);
        EXPECT_EQ(c->st.audio_ps.unread, 4096u);

        wr32(FLAG, 7);
        EXPECT_EQ(call_h(ctx, sceMpegGetAtracAu, {HANDLE, audio, AU, FLAG}), 0u);
        EXPECT_EQ(rd32(FLAG), 0u);
        EXPECT_EQ(rd32(AU + mpeg_au::ES_BUFFER), 0u);
        EXPECT_EQ(read_ts(AU + mpeg_au::DTS_HI), read_ts(AU));

        guest_fill(SAMPLES, 0xAA, 8192 + 64);
        const i64 stamps[] = {180000, 180000 + 4180, 180000 + 2 * 4180};
        for (int f = 0; f < 3; ++f) {
            SCOPED_TRACE(f);
            EXPECT_EQ(call_h(ctx, sceMpegAtracDecode, {HANDLE, AU, SAMPLES, 0}), 0u);
            EXPECT_EQ(read_ts(AU), stamps[f]);
            EXPECT_EQ(c->st.atrac_channels, 1);
            EXPECT_EQ(rd8(SAMPLES + 8192), 0xAA);
        }
        EXPECT_EQ(c->st.audio_es.length, 0u);
        EXPECT_EQ(call_h(ctx, sceMpegGetAtracAu, {HANDLE, audio, AU, FLAG}), MPEG_ERR_NO_AU);
        EXPECT_EQ(read_ts(AU + mpeg_au::DTS_HI), -1);
        EXPECT_EQ(call_h(ctx, sceMpegAtracDecode, {HANDLE, AU, 0, 0}), MPEG_ERR_FAIL);
        (void)video;
    });
    EXPECT_EQ(fatal_message, "");
}

// An audio stream registered only after the first packets were put still finds the frames
// those packets carry.
TEST_F(MpegHandlerTest, AudioRegisteredAfterThePutFindsTheFramesAlreadyDelivered) {
    std::vector<u8> ps = pack_header();
    std::vector<u8> payload = {0x00, 0xFF, 0x00, 0x01};
    std::vector<u8> frame = {0x0F, 0xD0, 0x24, 0x20};  // mono, 272 bytes
    frame.resize(272, 0x40);
    append(payload, frame);
    append(ps, pes(0xBD, payload, 180000));
    ps.resize(4096, 0);
    g_src = Source{ps};
    run_main(+[](CpuContext& ctx, u32) {
        open_movie(ctx, psmf_header(4096, 90000, 0xE0, true), 0);
        EXPECT_EQ(call_h(ctx, sceMpegRingbufferPut, {RING, 2, 2}), 2u);
        const u32 audio = call_h(ctx, sceMpegRegistStream, {HANDLE, 1, 0});
        MpegContext* c = mpeg_find(HANDLE);
        EXPECT_EQ(c->st.audio_ps.unread, 4096u);
        EXPECT_EQ(call_h(ctx, sceMpegGetAtracAu, {HANDLE, audio, AU, FLAG}), 0u);
        EXPECT_EQ(call_h(ctx, sceMpegAtracDecode, {HANDLE, AU, SAMPLES, 0}), 0u);
        EXPECT_EQ(read_ts(AU), 180000);
        EXPECT_EQ(c->st.atrac_channels, 1);
    });
    EXPECT_EQ(fatal_message, "");
}

}  // namespace
}  // namespace media_mpeg_handlers_test

// The movie stream state below the handlers: program-stream demultiplexing (including
// malformed packet headers), the time-stamp queue, buffer growth and its upper bound,
// access-unit cutting, the full-range flag of a sequence parameter set, ATRAC3+ frame
// alignment and the picture conversion at the end of guest memory.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "runtime/core/guest_memory.h"
#include "runtime/media/mpeg.h"
#include "tests/media/mpeg_fixture.h"
#include "tests/support/guest_fixture.h"

namespace media_mpeg_demux_unit_test {
namespace {

using namespace mpeg_test;

namespace {
class MpegDemuxTest : public GuestFixture {
protected:
    MpegStreamState st{};
    void TearDown() override {
        mpeg_stream_release(st);
        GuestFixture::TearDown();
    }
    void feed(const std::vector<u8>& bytes, bool audio = false) {
        ps_append(audio ? st.audio_ps : st.video_ps, bytes.data(), (u32)bytes.size());
    }
    std::vector<u8> es_bytes(const EsBuffer& es) const { return {es.data, es.data + es.length}; }
    void set_es(const std::vector<u8>& bytes) {
        es_consume(st.video_es, st.video_es.length);
        es_append(st.video_es, bytes.data(), (u32)bytes.size());
    }
};

std::vector<u8> filler(std::size_t n, u8 base) {
    std::vector<u8> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = (u8)(base + i);
    return v;
}
}  // namespace

// Pack headers and packets of other streams are stepped over (2); a packet of the wanted
// stream goes to the elementary stream with its time stamp (1), in either header form.
TEST_F(MpegDemuxTest, VideoPacketsOfTheWantedStreamReachTheElementaryStream) {
    std::vector<u8> ps = pack_header();
    append(ps, pes(0xE1, filler(20, 0x10), 1000));    // another video stream
    append(ps, pes(0xE0, filler(20, 0x40), 0x1ABCDEF01LL));
    std::vector<u8> mpeg1 = {0xFF, 0xFF};                // stuffing, then the older header form
    pts_bytes(mpeg1, 2, 9000);
    append(mpeg1, filler(12, 0x80));
    append(ps, raw_pes(0xE0, mpeg1));
    append(ps, pes(0xE0, filler(30, 0xA0)));            // no time stamp
    feed(ps);

    std::vector<int> results;
    for (int i = 0; i < 8; ++i) {
        const int r = mpeg_demux(st.video_ps, DEMUX_VIDEO, 0, st.video_es);
        results.push_back(r);
        if (r == DEMUX_NEED_DATA) break;
    }
    EXPECT_EQ(results, (std::vector<int>{2, 2, 1, 1, 1, 0}));
    std::vector<u8> want = filler(20, 0x40);
    append(want, filler(12, 0x80));
    append(want, filler(30, 0xA0));
    EXPECT_EQ(es_bytes(st.video_es), want);
    ASSERT_EQ(st.video_es.queue_count, 2u);
    EXPECT_EQ(st.video_es.queue[0].offset, 0);
    EXPECT_EQ(st.video_es.queue[0].pts, 0x1ABCDEF01LL);
    EXPECT_EQ(st.video_es.queue[1].offset, 20);
    EXPECT_EQ(st.video_es.queue[1].pts, 9000);
    EXPECT_EQ(st.video_ps.unread, 0u);
}

// Headers that claim more than the packet holds are consumed whole without output, and a
// packet cut short waits for more data.
TEST_F(MpegDemuxTest, MalformedHeadersAreSkippedWithoutOutput) {
    struct Case {
        const char* what;
        std::vector<u8> body;
    };
    const std::vector<Case> cases = {
        {"header data length past the end", {0x81, 0x80, 0xF0, 0x21, 0, 1, 0, 1, 9, 9, 9, 9, 9}},
        {"flags byte missing", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x81}},
        {"stuffing only", std::vector<u8>(12, 0xFF)},
        {"older form, time stamp and decode stamp cut off", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x31, 0, 1, 0, 1}},
        {"buffer size field at the end", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mpeg_stream_release(st);
        std::vector<u8> ps = raw_pes(0xE0, c.body);
        append(ps, std::vector<u8>(16, 0xEE));  // bytes after the packet
        feed(ps);
        EXPECT_EQ(mpeg_demux(st.video_ps, DEMUX_VIDEO, 0, st.video_es), DEMUX_WANTED);
        EXPECT_EQ(st.video_es.length, 0u);
        EXPECT_EQ(st.video_es.queue_count, 0u);
        EXPECT_EQ(st.video_ps.unread, 16u);
    }

    // A packet whose length reaches past the delivered bytes is left for later.
    mpeg_stream_release(st);
    std::vector<u8> cut = pes(0xE0, filler(100, 0));
    cut.resize(60);
    feed(cut);
    EXPECT_EQ(mpeg_demux(st.video_ps, DEMUX_VIDEO, 0, st.video_es), DEMUX_NEED_DATA);
    EXPECT_EQ(st.video_ps.unread, 60u);
}

// Private-stream packets: the sub-stream id selects the audio stream, its header (4 bytes, 5
// for 0xB0..0xBF) is not part of the payload, and a truncated one gives nothing.
TEST_F(MpegDemuxTest, PrivateStreamPacketsSelectTheSubStream) {
    std::vector<u8> ps;
    std::vector<u8> a = {0x00, 1, 2, 3};  // sub-stream 0
    append(a, filler(10, 0x30));
    append(ps, pes(0xBD, a, 500));
    std::vector<u8> b = {0x01, 1, 2, 3};  // sub-stream 1
    append(b, filler(10, 0x50));
    append(ps, pes(0xBD, b, 600));
    std::vector<u8> c = {0xB1, 1, 2, 3, 4};  // long private header, sub-stream 1
    append(c, filler(6, 0x70));
    append(ps, pes(0xBD, c));
    append(ps, pes(0xBD, {0x01, 1}));  // private header cut off
    append(ps, std::vector<u8>(16, 0));
    feed(ps, true);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(mpeg_demux(st.audio_ps, DEMUX_AUDIO, 1, st.audio_es), DEMUX_WANTED);
    std::vector<u8> want = filler(10, 0x50);
    append(want, filler(6, 0x70));
    EXPECT_EQ(es_bytes(st.audio_es), want);
    ASSERT_EQ(st.audio_es.queue_count, 1u);
    EXPECT_EQ(st.audio_es.queue[0].pts, 600);
}

// The queue keeps the newest 256 stamps; removing bytes keeps and lowers the later entries.
TEST_F(MpegDemuxTest, TimeStampQueueDropsTheOldestAndFollowsConsumption) {
    for (int i = 0; i < 257; ++i) {
        es_push_pts(st.video_es, 1000 + i);
        const u8 b[4] = {};
        es_append(st.video_es, b, 4);
    }
    ASSERT_EQ(st.video_es.queue_count, MPEG_PTS_QUEUE);
    EXPECT_EQ(st.video_es.queue[0].pts, 1001);
    EXPECT_EQ(st.video_es.queue[0].offset, 4);
    es_consume(st.video_es, 10);
    EXPECT_EQ(st.video_es.length, 257u * 4 - 10);
    ASSERT_EQ(st.video_es.queue_count, 254u);
    EXPECT_EQ(st.video_es.queue[0].offset, 2);
    EXPECT_EQ(st.video_es.queue[0].pts, 1003);
}

// The program-stream buffer compacts before it grows, and never holds more than its bound:
// the oldest unread bytes give way to new ones.
// The video side needs the delivered stream from the packet of its first byte not yet decoded:
// packets of other streams in front of it and decoded payloads no longer count, and while a
// unit waits for more packets its bytes taken out already do not count either.
TEST_F(MpegDemuxTest, PendingVideoStartsAtThePacketOfTheFirstUndecodedByte) {
    const std::vector<u8> a = pes(0xE0, filler(100, 1)), audio = pes(0xBD, filler(50, 2)), b = pes(0xE0, filler(80, 3));
    std::vector<u8> ps = pack_header();
    const u64 a_at = ps.size();
    append(ps, a);
    append(ps, audio);
    append(ps, b);
    feed(ps);
    EXPECT_EQ(mpeg_video_pending(st), ps.size());
    for (int i = 0; i < 8 && mpeg_demux(st.video_ps, DEMUX_VIDEO, 0, st.video_es) != DEMUX_NEED_DATA; ++i) {
    }
    ASSERT_EQ(st.video_es.length, 180u);
    EXPECT_EQ(mpeg_video_pending(st), ps.size() - a_at);
    es_consume(st.video_es, 99, true);
    EXPECT_EQ(mpeg_video_pending(st), ps.size() - a_at) << "one byte of the first payload is left";
    es_consume(st.video_es, 1, true);
    EXPECT_EQ(mpeg_video_pending(st), b.size());
    st.video_waiting = 1;
    EXPECT_EQ(mpeg_video_pending(st), 0u);
    st.video_waiting = 0;
    // More delivered bytes count from where they start; the rest of b still holds its packet.
    feed(pack_header());
    EXPECT_EQ(mpeg_video_pending(st), b.size() + 14);
    es_consume(st.video_es, 80, true);
    EXPECT_EQ(mpeg_video_pending(st), 14u);
}

TEST_F(MpegDemuxTest, ProgramStreamBufferCompactsAndIsBounded) {
    PsBuffer& b = st.audio_ps;
    std::vector<u8> chunk = filler(40000, 0);
    ps_append(b, chunk.data(), (u32)chunk.size());
    EXPECT_EQ(b.capacity, 65536u);
    b.read = 30000;  // as if most of it was read
    b.unread = 10000;
    ps_append(b, chunk.data(), (u32)chunk.size());
    EXPECT_EQ(b.capacity, 65536u);
    EXPECT_EQ(b.read, 0u);
    EXPECT_EQ(b.unread, 50000u);
    EXPECT_EQ(b.data[0], chunk[30000]);

    std::vector<u8> big(1u << 20);
    for (u32 i = 0; i < 40; ++i) {
        std::memset(big.data(), (int)i, big.size());
        ps_append(b, big.data(), (u32)big.size());
    }
    EXPECT_EQ(b.unread, MPEG_PS_CAP);
    EXPECT_EQ(b.data[b.read + b.unread - 1], 39);
    EXPECT_EQ(b.data[b.read], 8);  // the first 8 MB and the early chunks are gone
}

// Access units end before the next delimiter, parameter set or SEI after a slice, or before a
// slice that starts a new picture; a zero byte before the start code stays with the next unit.
TEST_F(MpegDemuxTest, AccessUnitsAreCutAtTheNextPicture) {
    const std::vector<u8> aud = {0, 0, 0, 1, 0x09, 0xF0};
    const std::vector<u8> idr = {0, 0, 1, 0x65, 0x88, 0x84, 0x21, 0x43};   // first macroblock 0
    const std::vector<u8> cont = {0, 0, 1, 0x65, 0x40, 0x11, 0x22, 0x33};  // continues the picture
    const std::vector<u8> p = {0, 0, 0, 1, 0x41, 0x9A, 0x02, 0x04};       // next picture
    auto join = [](std::initializer_list<std::vector<u8>> parts) {
        std::vector<u8> v;
        for (const auto& x : parts) append(v, x);
        return v;
    };
    struct Case {
        const char* what;
        std::vector<u8> es;
        u32 unit, unit_final;
    };
    const std::vector<Case> cases = {
        {"delimiter ends the unit", join({aud, idr, aud, p}), (u32)(aud.size() + idr.size()), (u32)(aud.size() + idr.size())},
        {"new picture without delimiter", join({idr, cont, p}), (u32)(idr.size() + cont.size()), (u32)(idr.size() + cont.size())},
        {"last unit only with final", join({aud, idr, cont}), 0, (u32)(aud.size() + idr.size() + cont.size())},
        {"no start code", {1, 2, 3, 4, 5, 6}, 0, 6},
        {"too short", {0, 0}, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_es(c.es);
        EXPECT_EQ(h264_au_split(st, false), c.unit);
        EXPECT_EQ(h264_au_split(st, true), c.unit_final);
    }
}

namespace {
// Bits of a sequence parameter set, written with its emulation prevention.
struct SpsWriter {
    std::vector<int> bits;
    void u(u32 v, int n) {
        for (int i = n - 1; i >= 0; --i) bits.push_back((v >> i) & 1);
    }
    void ue(u32 v) {
        const u64 x = (u64)v + 1;
        int len = 0;
        while ((x >> len) > 1) ++len;
        u(0, len);
        for (int i = len; i >= 0; --i) bits.push_back((int)((x >> i) & 1));
    }
    std::vector<u8> bytes() const {
        std::vector<int> b = bits;
        b.push_back(1);
        while (b.size() % 8) b.push_back(0);
        std::vector<u8> raw;
        for (std::size_t i = 0; i < b.size(); i += 8) {
            u8 v = 0;
            for (int k = 0; k < 8; ++k) v = (u8)(v << 1 | b[i + k]);
            raw.push_back(v);
        }
        std::vector<u8> out;
        int zeros = 0;
        for (u8 v : raw) {
            if (zeros >= 2 && v <= 3) {
                out.push_back(3);
                zeros = 0;
            }
            out.push_back(v);
            zeros = v == 0 ? zeros + 1 : 0;
        }
        return out;
    }
};

// profile, scaling matrices (high profiles only), VUI: aspect ratio idc, signal type, full range.
std::vector<u8> make_sps(u32 profile, bool scaling, bool vui, u32 aspect, bool signal, bool full) {
    SpsWriter w;
    w.u(profile, 8);
    w.u(0, 8);
    w.u(30, 8);
    w.ue(0);
    if (profile == 100) {
        w.ue(1);
        w.ue(0);
        w.ue(0);
        w.u(0, 1);
        w.u(scaling, 1);
        if (scaling) w.u(0, 8);  // (lists not followed by the parser)
    }
    w.ue(0);   // log2_max_frame_num_minus4
    w.ue(1);   // pic_order_cnt_type 1 with a cycle
    w.u(0, 1);
    w.ue(2);
    w.ue(3);
    w.ue(2);
    w.ue(5);
    w.ue(7);
    w.ue(4);   // max_num_ref_frames
    w.u(0, 1);
    w.ue(29);
    w.ue(16);
    w.u(0, 1);  // not frame_mbs_only
    w.u(1, 1);
    w.u(1, 1);
    w.u(1, 1);  // cropping
    for (int i = 0; i < 4; ++i) w.ue(i);
    w.u(vui, 1);
    if (vui) {
        w.u(1, 1);
        w.u(aspect, 8);
        if (aspect == 255) w.u(0, 32);  // zero sample aspect: needs emulation prevention
        w.u(1, 1);
        w.u(1, 1);
        w.u(signal, 1);
        if (signal) {
            w.u(5, 3);
            w.u(full, 1);
            w.u(0, 1);
        }
    }
    return w.bytes();
}
}  // namespace

TEST(MpegSps, FullRangeFlagIsReadFromTheVideoSignalType) {
    struct Case {
        const char* what;
        std::vector<u8> sps;
        i32 before, after;
    };
    const std::vector<Case> cases = {
        {"baseline, full range", make_sps(66, false, true, 1, true, true), 0, 1},
        {"baseline, studio range", make_sps(66, false, true, 1, true, false), 1, 0},
        {"escaped zero aspect ratio", make_sps(66, false, true, 255, true, true), 0, 1},
        {"high profile", make_sps(100, false, true, 1, true, true), 0, 1},
        {"high profile with scaling matrices keeps the flag", make_sps(100, true, true, 1, true, false), 1, 1},
        {"no signal type keeps the flag", make_sps(66, false, true, 1, false, false), 1, 1},
        {"no VUI keeps the flag", make_sps(66, false, false, 0, false, false), 1, 1},
        {"truncated set keeps the flag", std::vector<u8>{66, 0}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(h264_sps_full_range(c.sps.data(), (u32)c.sps.size(), c.before), c.after);
    }
    // The splitter picks the flag up from the set it passes.
    MpegStreamState st{};
    std::vector<u8> es = {0, 0, 0, 1, 0x67};
    append(es, make_sps(66, false, true, 1, true, true));
    append(es, {0, 0, 1, 0x65, 0x88, 0, 0, 1, 0x09, 0xF0});
    es_append(st.video_es, es.data(), (u32)es.size());
    EXPECT_GT(h264_au_split(st, false), 0u);
    EXPECT_EQ(st.full_range, 1);
    mpeg_stream_release(st);
}

// Junk before a frame header is removed with the stamps that pointed into it; a frame is only
// reported whole.
TEST_F(MpegDemuxTest, AtracFramesAreAlignedAndSizedFromTheirHeader) {
    EsBuffer& es = st.audio_es;
    const std::vector<u8> junk = {0x11, 0x0F, 0x22};
    std::vector<u8> frame = {0x0F, 0xD0, 0x28, 0x02};  // (2 * 8) + 16 = 32 bytes
    frame.resize(32, 0x55);
    es_push_pts(es, 77);
    es_append(es, junk.data(), (u32)junk.size());
    es_push_pts(es, 88);
    es_append(es, frame.data(), 20);
    u32 size = 0;
    EXPECT_FALSE(atrac_frame_sync(es, &size));
    EXPECT_EQ(es.length, 20u);
    ASSERT_EQ(es.queue_count, 1u);
    EXPECT_EQ(es.queue[0].pts, 88);
    EXPECT_EQ(es.queue[0].offset, 0);
    es_append(es, frame.data() + 20, 12);
    ASSERT_TRUE(atrac_frame_sync(es, &size));
    EXPECT_EQ(size, 32u);
}

// Known colours in both ranges, and rows that stop at the end of guest memory.
TEST_F(MpegDemuxTest, PictureConversionColoursAndGuestMemoryEnd) {
    struct Case {
        u8 y, u, v;
        bool full;
        u32 r, g, b;
    };
    const Case colours[] = {
        {16, 128, 128, false, 0, 0, 0},      {235, 128, 128, false, 255, 255, 255},
        {81, 90, 240, false, 255, 0, 0},     {145, 54, 34, false, 0, 255, 0},
        {41, 240, 110, false, 0, 0, 255},    {0, 128, 128, true, 0, 0, 0},
        {255, 128, 128, true, 255, 255, 255}, {76, 85, 255, true, 254, 0, 0},
    };
    for (const Case& c : colours) {
        u32 out = 0;
        yuv420_to_rgb_row(&c.y, &c.u, &c.v, &out, 1, c.full);
        SCOPED_TRACE(testing::Message() << "Y " << (int)c.y << " U " << (int)c.u << " V " << (int)c.v);
        EXPECT_NEAR((int)(out & 0xFF), (int)c.r, 2);
        EXPECT_NEAR((int)((out >> 8) & 0xFF), (int)c.g, 2);
        EXPECT_NEAR((int)((out >> 16) & 0xFF), (int)c.b, 2);
        EXPECT_EQ(out >> 24, 0u);
    }

    std::vector<u8> y(480 * 272, 235), uv(240 * 136, 128);
    H264Picture pic{y.data(), uv.data(), uv.data(), 480, 240, 480, 272, false, 0};
    const u32 fb = GUEST_MEM_SIZE - 512 * 4 * 3 - 8;  // three rows and two pixels fit
    mpeg_convert_picture(pic, fb, 512, false);
    EXPECT_EQ(rd32(fb), 0x00FFFFFFu);
    EXPECT_EQ(rd32(GUEST_MEM_SIZE - 4), 0x00FFFFFFu);
    for (u32 i = 0; i < GUEST_GUARD_TAIL; ++i) ASSERT_EQ(rd8(i), 0) << i;  // no row wrapped to the start

    // A frame wider than 2048 pixels writes nothing.
    mpeg_convert_picture(pic, 0x09000000, 4096, false);
    EXPECT_EQ(rd32(0x09000000), 0u);
}

// Video data in which no access unit ever ends is handed to the decoder once the elementary
// stream reaches its bound, instead of growing without limit within one decode call.
TEST_F(MpegDemuxTest, ElementaryStreamWithoutUnitsStaysBounded) {
    MpegContext* c = new MpegContext{};
    c->st.h264 = h264_create();
    ASSERT_NE(c->st.h264, nullptr);
    c->st.started = 1;
    const std::vector<u8> packet = pes(0xE0, std::vector<u8>(2000, 0x11));
    std::vector<u8> ps;
    for (int i = 0; i < 3000; ++i) append(ps, packet);  // about 6 MB
    ps_append(c->st.video_ps, ps.data(), (u32)ps.size());
    c->st.bytes_delivered = (u32)ps.size();
    c->st.expected_size = (u32)ps.size() + 2048;  // more is still to come: no end of stream
    for (int call = 0; call < 4; ++call) {
        mpeg_video_step(*c, 0x09000000, 512);
        EXPECT_LT(c->st.video_es.length, MPEG_ES_CAP + 2048);
        EXPECT_EQ(c->picture_ready, 0);
        EXPECT_EQ(c->st.end_of_stream, 0);
    }
    EXPECT_EQ(c->st.video_ps.unread, 0u);
    mpeg_stream_release(c->st);
    delete c;
}

}  // namespace
}  // namespace media_mpeg_demux_unit_test

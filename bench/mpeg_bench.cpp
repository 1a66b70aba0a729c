// Movie decoding speed: OpenH264 decode plus conversion into guest memory per 480x272 picture,
// libavcodec's H.264 decoder (with libswscale conversion) on the same access units for the
// ratio, the game's whole per-picture path on a playing stream with its host allocations, and
// our YUV to RGB conversion against libswscale alone.
// Goals: under 2 ms per decoded and converted picture on one core; conversion within 1.5x of
// libswscale.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "bench/alloc_count.h"
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "runtime/core/guest_memory.h"
#include "runtime/media/mpeg.h"
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace {
constexpr int W = 480, H = 272;
constexpr u32 FB = 0x09000000u;

// The 60-picture test movie in a program stream (as the game's movie files hold it), made once
// by ffmpeg.
const std::vector<u8>& program_stream() {
    static std::vector<u8> bytes = [] {
        std::vector<u8> out;
        char dir[] = "/tmp/ondrel_mpeg_bench_XXXXXX";
        if (!mkdtemp(dir)) return out;
        const std::string file = std::string(dir) + "/m.vob";
        const std::string cmd = "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=size=480x272:rate=30000/1001 "
                                "-frames:v 60 -c:v libx264 -profile:v main -pix_fmt yuv420p -f vob '" + file + "'";
        if (std::system(cmd.c_str()) == 0)
            if (FILE* f = std::fopen(file.c_str(), "rb")) {
                u8 buf[65536];
                std::size_t n;
                while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
                std::fclose(f);
            }
        std::remove(file.c_str());
        std::remove(dir);
        return out;
    }();
    return bytes;
}

// Access units of a 60-picture test movie (Main profile, B-frames), made once by ffmpeg.
const std::vector<std::vector<u8>>& access_units() {
    static std::vector<std::vector<u8>> units = [] {
        std::vector<std::vector<u8>> out;
        char dir[] = "/tmp/ondrel_mpeg_bench_XXXXXX";
        if (!mkdtemp(dir)) return out;
        const std::string file = std::string(dir) + "/m.h264";
        const std::string cmd = "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=size=480x272:rate=30000/1001 "
                                "-frames:v 60 -c:v libx264 -profile:v main -pix_fmt yuv420p -f h264 '" + file + "'";
        if (std::system(cmd.c_str()) != 0) return out;
        MpegStreamState st{};
        if (FILE* f = std::fopen(file.c_str(), "rb")) {
            u8 buf[65536];
            std::size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) es_append(st.video_es, buf, (u32)n);
            std::fclose(f);
        }
        std::remove(file.c_str());
        std::remove(dir);
        while (st.video_es.length > 0) {
            u32 m = h264_au_split(st, false);
            if (m == 0) m = h264_au_split(st, true);
            out.emplace_back(st.video_es.data, st.video_es.data + m);
            es_consume(st.video_es, m);
        }
        mpeg_stream_release(st);
        return out;
    }();
    return units;
}

// Both decoders are timed in one loop so the ratio compares like with like; with `convert`
// false the pictures are only decoded, which shows what the decoders alone cost.
void decode_pair(benchmark::State& state, bool convert) {
    const bench::GuestScope guest_scope;
    guest_mem_init();
    const auto& units = access_units();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (units.empty() || !codec) {
        state.SkipWithError("no test movie or no libavcodec H.264 decoder");
        return;
    }
    std::vector<u32> rgb((std::size_t)512 * H);
    double ours = 0, theirs = 0;
    u64 pictures = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        MpegH264* dec = h264_create();
        H264Picture pic{};
        for (const auto& au : units)
            if (h264_decode(dec, au.data(), (u32)au.size(), false, 0, &pic) == 1 && convert)
                mpeg_convert_picture(pic, FB, 512, false);
        while (h264_flush(dec, &pic) == 1)
            if (convert) mpeg_convert_picture(pic, FB, 512, false);
        h264_destroy(dec);
        auto t1 = std::chrono::steady_clock::now();

        AVCodecContext* av = avcodec_alloc_context3(codec);
        av->thread_count = 1;
        avcodec_open2(av, codec, nullptr);
        AVPacket* pkt = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        SwsContext* sws = sws_getContext(W, H, AV_PIX_FMT_YUV420P, W, H, AV_PIX_FMT_RGB0, SWS_POINT, nullptr, nullptr, nullptr);
        auto drain = [&] {
            while (avcodec_receive_frame(av, frame) == 0) {
                u8* dst[1] = {reinterpret_cast<u8*>(rgb.data())};
                const int stride[1] = {512 * 4};
                if (convert) sws_scale(sws, frame->data, frame->linesize, 0, H, dst, stride);
                ++pictures;
            }
        };
        for (const auto& au : units) {
            pkt->data = const_cast<u8*>(au.data());
            pkt->size = (int)au.size();
            avcodec_send_packet(av, pkt);
            drain();
        }
        avcodec_send_packet(av, nullptr);
        drain();
        sws_freeContext(sws);
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&av);
        auto t2 = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        theirs += std::chrono::duration<double>(t2 - t1).count();
        bench::consume(pictures);
    }
    const double per = (double)units.size() * (double)state.iterations();
    state.counters["openh264_ms_per_picture"] = ours * 1000.0 / per;
    state.counters["libavcodec_ms_per_picture"] = theirs * 1000.0 / per;
    state.counters["ratio_openh264_to_libavcodec"] = theirs > 0 ? ours / theirs : 0;
}

void BM_DecodeRatioOpenH264VsLibavcodec(benchmark::State& state) { decode_pair(state, true); }
void BM_DecodeOnlyOpenH264VsLibavcodec(benchmark::State& state) { decode_pair(state, false); }

// One picture of a playing movie through the game's own path: program-stream packets of 2048
// bytes put as the ring hands them over, and mpeg_video_step (demultiplexing, cutting access
// units, OpenH264, conversion into guest memory) until a picture is out. The movie plays on in
// a loop (its packets put again after its end), so every iteration is a picture of a running
// stream; the first pass is not counted (the buffers and the decoder reach the sizes they keep).
// host_allocs: host allocations per picture (the decoder's own included); it must be 0.
void BM_MoviePictureSteady(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    guest_mem_init();
    const std::vector<u8>& ps = program_stream();
    MpegContext c{};
    c.st.h264 = ps.empty() ? nullptr : h264_create();
    if (!c.st.h264) {
        state.SkipWithError("no test movie or no decoder");
        return;
    }
    c.st.started = 1;
    // The video packets' number (ffmpeg numbers an H.264 stream 2).
    for (std::size_t i = 0; i + 4 <= ps.size(); ++i)
        if (ps[i] == 0 && ps[i + 1] == 0 && ps[i + 2] == 1 && (ps[i + 3] & 0xF0) == 0xE0) {
            c.st.video_stream = ps[i + 3] & 0x0F;
            break;
        }
    c.st.expected_size = 0xFFFFFFFFu;  // never all delivered: the stream does not end
    std::size_t pos = 0;
    auto put_packet = [&] {
        const u32 n = (u32)std::min<std::size_t>(2048, ps.size() - pos);
        ps_append(c.st.video_ps, ps.data() + pos, n);
        c.st.bytes_delivered += n;
        pos = pos + n == ps.size() ? 0 : pos + n;
    };
    auto picture = [&] {
        for (int step = 0; step < 100000; ++step) {
            mpeg_video_step(c, FB, 512);
            if (c.picture_ready) return true;
            if (!c.st.video_waiting) return false;
            put_packet();
        }
        return false;
    };
    bool ok = true;
    for (int i = 0; i < 60 && ok; ++i) ok = picture();
    const u64 allocs = bench::host_allocations();
    for (auto _ : state)
        if (!(ok = ok && picture())) break;
    const u64 made = bench::host_allocations() - allocs;
    mpeg_stream_release(c.st);
    if (!ok) {
        state.SkipWithError("the movie stopped giving pictures");
        return;
    }
    state.counters["host_allocs"] = benchmark::Counter((double)made / (double)state.iterations());
    state.SetItemsProcessed((int64_t)state.iterations());
}

struct Planes {
    std::vector<u8> y, u, v;
    Planes() : y((std::size_t)W * H), u((std::size_t)W * H / 4), v((std::size_t)W * H / 4) {
        u32 seed = 1;
        for (auto* p : {&y, &u, &v})
            for (u8& b : *p) b = (u8)((seed = seed * 1664525u + 1013904223u) >> 24);
    }
};

void BM_ConvertOurs(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    guest_mem_init();
    Planes pl;
    H264Picture pic{pl.y.data(), pl.u.data(), pl.v.data(), W, W / 2, W, H, false, 0};
    for (auto _ : state) {
        mpeg_convert_picture(pic, FB, 512, false);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed((int64_t)state.iterations());
}

void BM_ConvertSwscale(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    Planes pl;
    std::vector<u32> rgb((std::size_t)512 * H);
    SwsContext* sws = sws_getContext(W, H, AV_PIX_FMT_YUV420P, W, H, AV_PIX_FMT_RGB0, SWS_POINT, nullptr, nullptr, nullptr);
    const u8* src[3] = {pl.y.data(), pl.u.data(), pl.v.data()};
    const int src_stride[3] = {W, W / 2, W / 2};
    u8* dst[1] = {reinterpret_cast<u8*>(rgb.data())};
    const int dst_stride[1] = {512 * 4};
    for (auto _ : state) {
        sws_scale(sws, src, src_stride, 0, H, dst, dst_stride);
        benchmark::ClobberMemory();
    }
    sws_freeContext(sws);
    state.SetItemsProcessed((int64_t)state.iterations());
}
}  // namespace

BENCHMARK(BM_DecodeRatioOpenH264VsLibavcodec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeOnlyOpenH264VsLibavcodec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoviePictureSteady)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConvertOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConvertSwscale)->Unit(benchmark::kMicrosecond);

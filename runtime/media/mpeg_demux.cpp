// The movie stream state: program-stream and elementary-stream buffers, the MPEG-PS
// demultiplexer, H.264 access-unit cutting (with the full-range flag of the sequence parameter
// set), ATRAC3+ frame alignment, and the video and audio decode steps.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include "runtime/core/guest_memory.h"
#include "runtime/core/log.h"
#include "runtime/core/vblank.h"
#include "runtime/graphics/ge_state.h"
#include "runtime/media/atrac_decoder.h"
#include "runtime/media/mpeg.h"

namespace {
u8* grow(u8* data, u32 capacity) {
    u8* p = static_cast<u8*>(std::realloc(data, capacity));
    if (!p) runtime_fatal("mpeg: out of host memory (%u bytes)", capacity);
    return p;
}

// First power-of-two multiple of `capacity` (65536 when it is 0) that holds `need` bytes.
u32 grown_capacity(u32 capacity, u64 need) {
    u64 c = capacity ? capacity : 65536u;
    while (c < need) c *= 2;
    return (u32)std::min<u64>(c, 0xFFFFFFFFu);
}

u32 be16(const u8* p) { return (u32)p[0] << 8 | p[1]; }
u32 be32(const u8* p) { return (u32)p[0] << 24 | (u32)p[1] << 16 | (u32)p[2] << 8 | p[3]; }

i64 read_pts(const u8* b) {
    return (i64)(((u64)((b[0] >> 1) & 7) << 30) | ((u64)b[1] << 22) | ((u64)(b[2] >> 1) << 15) |
                 ((u64)b[3] << 7) | (u64)(b[4] >> 1));
}

void ps_consume(PsBuffer& b, u32 n) {
    b.consumed += n;
    b.read += n;
    b.unread -= n;
    if (b.unread == 0) b.read = 0;
}
}  // namespace

// ---- Buffers -------------------------------------------------------------------------------
void ps_append(PsBuffer& b, const u8* src, u32 n) {
    // Keep at most MPEG_PS_CAP unread bytes: a reader that never catches up loses the oldest.
    if (n >= MPEG_PS_CAP) {
        b.consumed += (u64)b.unread + (n - MPEG_PS_CAP);
        src += n - MPEG_PS_CAP;
        n = MPEG_PS_CAP;
        b.read = 0;
        b.unread = 0;
    } else if (b.unread + n > MPEG_PS_CAP) {
        ps_consume(b, b.unread + n - MPEG_PS_CAP);
    }
    if ((u64)b.read + b.unread + n > b.capacity) {
        if (b.read != 0 && b.unread != 0) std::memmove(b.data, b.data + b.read, b.unread);
        b.read = 0;
        if ((u64)b.unread + n > b.capacity) {
            b.capacity = grown_capacity(b.capacity, (u64)b.unread + n);
            b.data = grow(b.data, b.capacity);
        }
    }
    if (n) std::memcpy(b.data + b.read + b.unread, src, n);
    b.unread += n;
}

void es_append(EsBuffer& b, const u8* src, u32 n) {
    if ((u64)b.length + n > b.capacity) {
        b.capacity = grown_capacity(b.capacity, (u64)b.length + n);
        b.data = grow(b.data, b.capacity);
    }
    if (n) std::memcpy(b.data + b.length, src, n);
    b.length += n;
}

void es_push_pts(EsBuffer& b, i64 pts) {
    if (b.queue_count == MPEG_PTS_QUEUE) {
        std::memmove(b.queue, b.queue + 1, (MPEG_PTS_QUEUE - 1) * sizeof(PtsEntry));
        --b.queue_count;
    }
    b.queue[b.queue_count++] = PtsEntry{(i32)b.length, pts};
}

void es_push_source(EsBuffer& b, u64 ps_pos) {
    if (b.source_count == MPEG_SOURCE_QUEUE) return;
    b.sources[b.source_count++] = SourceEntry{b.length, ps_pos};
}

void es_consume(EsBuffer& b, u32 n, bool carry) {
    n = std::min(n, b.length);
    if (n == 0) return;
    ++b.removals;
    if (n < b.length) std::memmove(b.data, b.data + n, b.length - n);
    b.length -= n;
    // The payload the new front byte lies in keeps its origin; the ones before it are gone.
    u32 first = 0;
    while (first + 1 < b.source_count && b.sources[first + 1].offset <= n) ++first;
    u32 sources_kept = 0;
    if (b.length > 0) {
        for (u32 i = first; i < b.source_count; ++i)
            b.sources[sources_kept++] = SourceEntry{b.sources[i].offset > n ? b.sources[i].offset - n : 0, b.sources[i].ps_pos};
    }
    b.source_count = sources_kept;
    u32 kept = 0;
    for (u32 i = 0; i < b.queue_count; ++i) {
        const PtsEntry e = b.queue[i];
        if (e.offset >= (i32)n) {
            b.queue[kept++] = PtsEntry{e.offset - (i32)n, e.pts};
        } else if (carry && e.offset > 0) {
            // Only one stamp can belong to the unit at the front: the latest one wins.
            if (kept > 0 && b.queue[kept - 1].offset == 0) --kept;
            b.queue[kept++] = PtsEntry{0, e.pts};
        }
    }
    b.queue_count = kept;
}

void mpeg_stream_release(MpegStreamState& st) {
    std::free(st.video_ps.data);
    std::free(st.audio_ps.data);
    std::free(st.video_es.data);
    std::free(st.audio_es.data);
    h264_destroy(st.h264);
    atrac_decoder_destroy(st.atrac);
    std::memset(&st, 0, sizeof st);
}

// ---- PSMF header ---------------------------------------------------------------------------
void psmf_parse_header(MpegContext& c, const u8* hdr, u32 len) {
    u8 h[MPEG_HEADER_COPY] = {};
    std::memcpy(h, hdr, std::min(len, MPEG_HEADER_COPY));
    c.magic_ok = std::memcmp(h, "PSMF", 4) == 0;
    c.version_index = -1;
    static const char* const versions[] = {"0012", "0013", "0014", "0015"};
    for (int i = 0; i < 4; ++i)
        if (std::memcmp(h + 4, versions[i], 4) == 0) c.version_index = i;
    c.header_size = be32(h + 8);
    c.stream_size = be32(h + 12);
    u64 start = 0;
    for (int i = 84; i < 90; ++i) start = start << 8 | h[i];
    c.presentation_start = (i64)start;
    if (c.magic_ok && c.version_index >= 0 && c.header_size != 0 && c.header_size % MPEG_PACKET_SIZE == 0) {
        std::memcpy(c.header, h, MPEG_HEADER_COPY);
        c.header_parsed = 1;
    }
}

// ---- Program stream ------------------------------------------------------------------------
int mpeg_demux(PsBuffer& ps, int kind, i32 stream, EsBuffer& es) {
    if (ps.unread < 4) return DEMUX_NEED_DATA;
    const u8* b = ps.data + ps.read;
    // Skip to the next start code; without one, keep only the last three bytes (they may be
    // the beginning of a start code that the next delivery completes).
    u32 p = 0;
    while (p + 4 <= ps.unread && !(b[p] == 0 && b[p + 1] == 0 && b[p + 2] == 1)) ++p;
    if (p + 4 > ps.unread) p = ps.unread - 3;
    if (p) ps_consume(ps, p);
    if (ps.unread < 16) return DEMUX_NEED_DATA;
    b = ps.data + ps.read;

    const u32 code = 0x100u | b[3];
    if (code == 0x1BA) {
        const u32 size = 14 + (b[13] & 7u);
        if (ps.unread < size) return DEMUX_NEED_DATA;
        ps_consume(ps, size);
        return DEMUX_OTHER;
    }
    if (code < 0x1BA || code == 0x1B9) {
        ps_consume(ps, 4);
        return DEMUX_OTHER;
    }
    const u32 len = 6 + be16(b + 4);
    if (ps.unread < len) return DEMUX_NEED_DATA;
    const u32 wanted = kind == DEMUX_VIDEO ? (0x1E0u | (u32)stream) : 0x1BDu;
    if (code != wanted) {
        ps_consume(ps, len);
        return DEMUX_OTHER;
    }

    // Packet header: every byte looked at lies inside [6, len).
    bool has_pts = false;
    i64 pts = 0;
    u32 pos = 6;
    u32 payload = len + 1;  // past the packet: nothing to output
    while (pos < len && b[pos] == 0xFF) ++pos;
    if (pos < len && (b[pos] & 0xC0) == 0x40) pos += 2;
    if (pos < len) {
        const u8 c = b[pos];
        if ((c & 0xE0) == 0x20) {
            if (pos + 5 <= len) {
                has_pts = true;
                pts = read_pts(b + pos);
            }
            payload = pos + 5 + ((c & 0x10) ? 5 : 0);
        } else if ((c & 0xC0) == 0x80) {
            if (pos + 3 <= len) {
                const u32 data_len = b[pos + 2];
                if ((b[pos + 1] & 0x80) && data_len >= 5 && pos + 8 <= len) {
                    has_pts = true;
                    pts = read_pts(b + pos + 3);
                }
                payload = pos + 3 + data_len;
            }
        } else {
            payload = pos + 1;
        }
    }
    if (code == 0x1BD && payload < len) {
        const u8 sub = b[payload];
        payload += (sub >= 0xB0 && sub <= 0xBF) ? 5 : 4;
        if (payload <= len && kind == DEMUX_AUDIO && stream >= 0 && (sub & 0xF) != (u32)stream) payload = len + 1;
    }
    if (payload > len) {  // header past the packet, stuffing only, or another sub-stream
        ps_consume(ps, len);
        return DEMUX_WANTED;
    }
    if (has_pts) es_push_pts(es, pts);
    if (payload < len) es_push_source(es, ps.consumed);
    es_append(es, b + payload, len - payload);
    ps_consume(ps, len);
    return DEMUX_WANTED;
}

// ---- H.264 ---------------------------------------------------------------------------------
namespace {
// Bit reader over a small unescaped buffer; bits past the end read as 0.
struct BitReader {
    const u8* p;
    u32 bits;
    u32 pos = 0;
    u32 bit() {
        if (pos >= bits) {
            ++pos;
            return 0;
        }
        const u32 v = (p[pos >> 3] >> (7 - (pos & 7))) & 1;
        ++pos;
        return v;
    }
    u32 u(int n) {
        u32 v = 0;
        for (int i = 0; i < n; ++i) v = v << 1 | bit();
        return v;
    }
    u64 ue() {
        int zeros = 0;
        while (zeros < 32 && bit() == 0) ++zeros;
        u64 v = 0;
        for (int i = 0; i < zeros; ++i) v = v << 1 | bit();
        return ((u64)1 << zeros) - 1 + v;
    }
};
}  // namespace

i32 h264_sps_full_range(const u8* src, u32 len, i32 current) {
    u8 rbsp[256];
    u32 n = 0;
    u32 zeros = 0;
    for (u32 i = 0; i < len && n < sizeof rbsp; ++i) {
        if (zeros >= 2 && src[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = src[i] == 0 ? zeros + 1 : 0;
        rbsp[n++] = src[i];
    }
    BitReader r{rbsp, n * 8};
    const u32 profile = r.u(8);
    r.u(16);  // constraint flags, level
    r.ue();   // seq_parameter_set_id
    if (profile == 100 || profile == 110 || profile == 122 || profile == 144) {
        if (r.ue() == 3) r.bit();  // separate colour planes
        r.ue();
        r.ue();     // bit depths
        r.bit();    // transform bypass
        if (r.bit()) return current;  // scaling matrices: not followed further
    }
    r.ue();  // log2_max_frame_num_minus4
    const u64 poc_type = r.ue();
    if (poc_type == 0) {
        r.ue();
    } else if (poc_type == 1) {
        r.bit();
        r.ue();
        r.ue();
        const u64 cycle = r.ue();
        for (u64 i = 0; i < cycle && i < 256; ++i) r.ue();
    }
    r.ue();   // max_num_ref_frames
    r.bit();  // gaps allowed
    r.ue();
    r.ue();  // picture size in macroblocks
    if (!r.bit()) r.bit();  // frame_mbs_only, else mb_adaptive_frame_field
    r.bit();                // direct_8x8_inference
    if (r.bit())
        for (int i = 0; i < 4; ++i) r.ue();  // frame cropping
    if (!r.bit()) return current;          // no VUI
    if (r.bit() && r.u(8) == 255) r.u(32); // aspect ratio
    if (r.bit()) r.bit();                  // overscan
    if (!r.bit()) return current;          // no video signal type
    r.u(3);                                // video_format
    return (i32)r.bit();
}

u32 h264_au_split(MpegStreamState& st, bool final) {
    const u8* b = st.video_es.data;
    const u32 len = st.video_es.length;
    const u32 none = final ? len : 0;
    if (len < 3) return none;
    auto next_start = [&](u32 from) -> u32 {
        for (u32 j = from; j + 3 <= len; ++j)
            if (b[j] == 0 && b[j + 1] == 0 && b[j + 2] == 1) return j;
        return len;
    };
    const bool resume = st.split_valid && st.split_removals == st.video_es.removals && st.split_search <= len;
    const i32 resumed_code = resume ? st.split_code : -1;
    bool slice_seen = resume && st.split_slice_seen;
    // Remembers where to go on once more bytes have arrived: start code `code` is examined
    // again (with what was seen before it), and the search after it goes on from `search`.
    auto stop_at = [&](i32 code, u32 search, bool seen) {
        st.split_valid = 1;
        st.split_removals = st.video_es.removals;
        st.split_code = code;
        st.split_search = search;
        st.split_slice_seen = seen;
        return none;
    };
    u32 j = resumed_code >= 0 ? (u32)resumed_code : next_start(resume ? st.split_search : 0);
    if (j >= len) return stop_at(-1, len - 2, false);
    for (;;) {
        if (j + 3 >= len) return stop_at((i32)j, j, slice_seen);
        const u32 type = b[j + 3] & 0x1F;
        bool boundary = slice_seen && type >= 6 && type <= 9;
        // A slice whose first macroblock is 0 starts a new picture: this cuts streams that
        // carry no access-unit delimiters.
        if (slice_seen && (type == 1 || type == 5) && j + 4 < len && (b[j + 4] & 0x80)) boundary = true;
        if (boundary) return (j > 0 && b[j - 1] == 0) ? j - 1 : j;
        const bool seen_before = slice_seen;
        if (type == 1 || type == 5) slice_seen = true;
        if (type == 7) st.full_range = h264_sps_full_range(b + j + 4, len - (j + 4), st.full_range);
        if (j + 6 > len) return stop_at((i32)j, j + 3, seen_before);
        const u32 from = (i32)j == resumed_code ? std::max(j + 3, st.split_search) : j + 3;
        const u32 next = next_start(from);
        if (next >= len) return stop_at((i32)j, std::max(j + 3, len - 2), seen_before);
        j = next;
    }
}

// ---- Picture conversion --------------------------------------------------------------------
namespace {
// Fixed-point BT.601 in 16 fractional bits; studio range stretches Y from 16..235.
struct YuvConstants {
    i32 ky, ky0, krv, kgu, kgv, kbu;
};
constexpr YuvConstants kStudio{76309, 1220944, 104597, 25675, 53279, 132201};
constexpr YuvConstants kFull{65536, 0, 91881, 22554, 46802, 116130};

// Chroma contributions of one chroma row, one entry per chroma sample (two pixels).
struct ChromaRow {
    i32 r[MPEG_MAX_FRAME_WIDTH / 2];
    i32 g[MPEG_MAX_FRAME_WIDTH / 2];
    i32 b[MPEG_MAX_FRAME_WIDTH / 2];
};

__attribute__((target_clones("avx2", "default")))
void chroma_row(const u8* u, const u8* v, u32 samples, const YuvConstants& k, ChromaRow& out) {
    const i32 krv = k.krv, kgu = k.kgu, kgv = k.kgv, kbu = k.kbu;
    for (u32 j = 0; j < samples; ++j) {
        const i32 cu = (i32)u[j] - 128, cv = (i32)v[j] - 128;
        out.r[j] = krv * cv;
        out.g[j] = -kgu * cu - kgv * cv;
        out.b[j] = kbu * cu;
    }
}

inline u32 rgb_pixel(i32 yy, i32 r, i32 g, i32 b) {
    return (u32)std::clamp((yy + r) >> 16, 0, 255) | (u32)std::clamp((yy + g) >> 16, 0, 255) << 8 |
           (u32)std::clamp((yy + b) >> 16, 0, 255) << 16;
}

inline void store_px(u8* p, u32 v) { std::memcpy(p, &v, 4); }

// Pixels in pairs that share their chroma; an odd last pixel on its own. `dst` may be any
// byte address (guest frame buffers need not be word-aligned).
__attribute__((target_clones("avx2", "default")))
void rgb_row(const u8* __restrict y, const ChromaRow& c, u8* __restrict dst, u32 width, i32 ky, i32 bias) {
    const u32 pairs = width / 2;
    for (u32 j = 0; j < pairs; ++j) {
        const i32 r = c.r[j], g = c.g[j], b = c.b[j];
        store_px(dst + 8 * j, rgb_pixel(ky * (i32)y[2 * j] + bias, r, g, b));
        store_px(dst + 8 * j + 4, rgb_pixel(ky * (i32)y[2 * j + 1] + bias, r, g, b));
    }
    if (width & 1)
        store_px(dst + 4 * (width - 1), rgb_pixel(ky * (i32)y[width - 1] + bias, c.r[pairs], c.g[pairs], c.b[pairs]));
}
}  // namespace

void yuv420_to_rgb_row(const u8* y, const u8* u, const u8* v, u32* dst, u32 width, bool full_range) {
    const YuvConstants& k = full_range ? kFull : kStudio;
    static ChromaRow c;
    width = std::min(width, MPEG_MAX_FRAME_WIDTH);
    chroma_row(u, v, (width + 1) / 2, k, c);
    rgb_row(y, c, reinterpret_cast<u8*>(dst), width, k.ky, 32768 - k.ky0);
}

void mpeg_convert_picture(const H264Picture& pic, u32 fb, u32 frame_width, bool full_range) {
    if (pic.width <= 0 || pic.height <= 0 || frame_width == 0 || frame_width > MPEG_MAX_FRAME_WIDTH) return;
    const YuvConstants& k = full_range ? kFull : kStudio;
    const u32 cols = std::min((u32)pic.width, frame_width);
    static ChromaRow chroma;
    static u8 row[MPEG_MAX_FRAME_WIDTH * 4];
    const u64 base = fb & GUEST_ADDR_MASK;
    for (u32 y = 0; y < (u32)pic.height; ++y) {
        const u64 addr = base + (u64)y * frame_width * 4;
        if (addr >= GUEST_MEM_SIZE) break;  // the rest lies past the end of guest memory
        if ((y & 1) == 0) {
            const std::size_t off = (std::size_t)(y >> 1) * (u32)pic.uv_stride;
            chroma_row(pic.u + off, pic.v + off, (cols + 1) / 2, k, chroma);
        }
        const u8* luma = pic.y + (std::size_t)y * (u32)pic.y_stride;
        const u32 bytes = cols * 4;
        if (guest_clip_len((u32)addr, bytes) == bytes) {
            rgb_row(luma, chroma, gptr((u32)addr), cols, k.ky, 32768 - k.ky0);
        } else {  // the last row that reaches the end of guest memory
            rgb_row(luma, chroma, row, cols, k.ky, 32768 - k.ky0);
            guest_write_bytes((u32)addr, row, bytes);
        }
    }
}

// ---- Decode steps --------------------------------------------------------------------------
namespace {
void deliver_picture(MpegContext& c, const H264Picture& pic, u32 fb, u32 frame_width) {
    MpegStreamState& st = c.st;
    if (pic.has_pts) {
        // A stamp repeated from the previous picture moves one picture on. The first picture
        // keeps its own stamp even when it equals the initial time of 0.
        const i64 ts = pic.pts - st.presentation_start;
        st.video_ts = (ts == st.video_ts && st.pictures > 0) ? ts + MPEG_VIDEO_STEP : ts;
    } else {
        st.video_ts += MPEG_VIDEO_STEP;
    }
    if (frame_width >= 1 && frame_width <= MPEG_MAX_FRAME_WIDTH) {
        mpeg_convert_picture(pic, fb, frame_width, st.full_range != 0);
        if (gpu_renderer_active()) {
            const u64 bytes = (u64)frame_width * 4 * (u32)std::max(pic.height, 0);
            gpu_invalidate(fb, guest_clip_len(fb, bytes));
        }
    }
    c.picture_ready = 1;
    ++st.pictures;
}

// True when every expected byte has arrived and no video is left anywhere: not in the
// program stream, not in the elementary stream, not held back by the decoder. Video packets
// still in the program stream are moved over to find out.
bool video_exhausted(MpegStreamState& st) {
    if (st.bytes_delivered < st.expected_size) return false;
    while (st.video_es.length == 0 &&
           mpeg_demux(st.video_ps, DEMUX_VIDEO, st.video_stream, st.video_es) != DEMUX_NEED_DATA) {
    }
    return st.video_es.length == 0 && h264_pending(st.h264) <= 0;
}

// After a picture went out: when it was the last one, the stream ends with it, so that the
// ring reads empty exactly when nothing is left to show.
void deliver_and_check_end(MpegContext& c, const H264Picture& pic, u32 fb, u32 frame_width) {
    deliver_picture(c, pic, fb, frame_width);
    if (video_exhausted(c.st)) c.st.end_of_stream = 1;
}

// The stream has run dry: hand out what the decoder still holds back, else end the stream.
void drain(MpegContext& c, u32 fb, u32 frame_width) {
    H264Picture pic{};
    if (h264_flush(c.st.h264, &pic) == 1)
        deliver_and_check_end(c, pic, fb, frame_width);
    else
        c.st.end_of_stream = 1;
}
}  // namespace

u64 mpeg_video_pending(const MpegStreamState& st) {
    // Once the video side has ended for good, the bytes still unread in the program stream (an
    // end code, padding after the last pack) can never become a picture.
    if (st.end_of_stream) return 0;
    const PsBuffer& ps = st.video_ps;
    const EsBuffer& es = st.video_es;
    const u64 end = ps.consumed + ps.unread;
    u64 from = ps.consumed;
    if (!st.video_waiting && es.length > 0 && es.source_count > 0) from = std::min(from, es.sources[0].ps_pos);
    return end - from;
}

void mpeg_video_step(MpegContext& c, u32 fb, u32 frame_width) {
    MpegStreamState& st = c.st;
    c.picture_ready = 0;
    st.video_waiting = 0;
    if (!st.h264) return;
    for (int round = 0; round < 4096; ++round) {
        bool final = false;
        u32 m = h264_au_split(st, false);
        if (m == 0 && st.video_es.length >= MPEG_ES_CAP) {
            m = st.video_es.length;  // no boundary in sight: decode what there is
        } else if (m == 0) {
            if (mpeg_demux(st.video_ps, DEMUX_VIDEO, st.video_stream, st.video_es) != DEMUX_NEED_DATA) continue;
            if (st.bytes_delivered < st.expected_size) {  // the game must put more packets
                st.video_waiting = 1;
                return;
            }
            if (st.video_es.length == 0) {
                drain(c, fb, frame_width);
                return;
            }
            m = h264_au_split(st, true);
            final = true;
        }
        // A packet's stamp belongs to the first unit that starts in it: the unit at the front
        // owns a stamp at offset 0 only (stamps that arrived inside the previous unit were
        // moved there when it was removed).
        const bool has_pts = st.video_es.queue_count > 0 && st.video_es.queue[0].offset == 0;
        const i64 pts = has_pts ? st.video_es.queue[0].pts : 0;
        H264Picture pic{};
        const int got = h264_decode(st.h264, st.video_es.data, m, has_pts, pts, &pic);
        es_consume(st.video_es, m, true);
        if (got == 1) {
            deliver_and_check_end(c, pic, fb, frame_width);
            return;
        }
        if (final && st.video_es.length == 0) {
            drain(c, fb, frame_width);
            return;
        }
    }
}

bool atrac_frame_sync(EsBuffer& es, u32* size) {
    if (es.length < 4) return false;
    u32 i = 0;
    while (i + 5 <= es.length && !(es.data[i] == 0x0F && es.data[i + 1] == 0xD0)) ++i;
    if (i) es_consume(es, i);
    if (es.length < 4) return false;
    const u32 s = ((((u32)es.data[2] & 3) << 8) | es.data[3]) * 8 + 16;
    if (s > es.length) return false;
    *size = s;
    return true;
}

void mpeg_audio_step(MpegContext& c, u32 out) {
    MpegStreamState& st = c.st;
    st.audio_ts += MPEG_AUDIO_STEP;
    u32 size = 0;
    for (int run = 0; run < 512; ++run) {
        if (atrac_frame_sync(st.audio_es, &size) && st.audio_es.length >= size + 8) break;
        if (mpeg_demux(st.audio_ps, DEMUX_AUDIO, st.audio_stream, st.audio_es) == DEMUX_NEED_DATA) break;
    }
    if (!atrac_frame_sync(st.audio_es, &size)) return;
    for (u32 i = 0; i < st.audio_es.queue_count; ++i) {
        if (st.audio_es.queue[i].offset < (i32)size) {
            if (st.audio_es.queue[i].pts > 0)
                st.audio_ts = st.audio_es.queue[i].pts - st.presentation_start + MPEG_AUDIO_STEP;
            break;
        }
    }
    const int channels = st.audio_es.data[2] == 0x24 ? 1 : 2;
    if (!st.atrac || st.atrac_channels != channels) {
        atrac_decoder_destroy(st.atrac);
        st.atrac = atrac_decoder_create(channels, (int)size - 8);
        st.atrac_channels = channels;
    }
    if (st.atrac && size > 8) {
        // Room for more than one frame of stereo, in case a decoder ever reports more.
        static i16 samples[16384];
        const int n = atrac_decode_frame(st.atrac, st.audio_es.data + 8, (int)size - 8, samples, 2);
        if (n > 0) {
            const u32 bytes = std::min<u32>((u32)std::min(n, 4096) * 4, MPEG_AUDIO_OUT_BYTES);
            guest_write_bytes(out, samples, bytes);
        }
    }
    es_consume(st.audio_es, size);
}

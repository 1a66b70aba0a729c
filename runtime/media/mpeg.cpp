// sceMpeg and scePsmf: instances keyed by the game's handle word, the guest ring buffer with
// its read callback, stream registration, access units and the decode calls.
#include <algorithm>
#include <cstring>
#include "runtime/core/guest_memory.h"
#include "runtime/core/hle.h"
#include "runtime/core/log.h"
#include "runtime/core/modules.h"
#include "runtime/kernel/kernel.h"
#include "runtime/media/mpeg.h"

namespace {
// Plays the library's side of a movie between guest memory and the host decoders.
// sceMpegRingbufferConstruct lays out the ring's control block, and sceMpegCreate links it to a
// new instance, found again through the word stored at the handle. sceMpegRingbufferPut lets the
// game's callback fill the ring and copies the packets into the instance's video and audio program
// streams; the Get calls report time stamps, and the Decode calls consume the data. recompute_held
// then writes back how many packets are still held, which makes room for the next put. The scePsmf
// calls need no instance.
MpegContext* g_instances[MPEG_MAX_INSTANCES] = {};
// Shared by all instances. It starts at 1 because id 0 marks a free entry in an instance's stream
// table.
u32 g_next_stream_id = 1;

void release(u32 slot) {
    if (!g_instances[slot]) return;
    mpeg_stream_release(g_instances[slot]->st);
    delete g_instances[slot];
    g_instances[slot] = nullptr;
}

// Reads a big-endian word byte by byte, as the PSMF header stores its numbers: 00 00 08 00 gives
// 2048.
u32 be32_at(u32 addr) {
    return (u32)rd8(addr) << 24 | (u32)rd8(addr + 1) << 16 | (u32)rd8(addr + 2) << 8 | rd8(addr + 3);
}

// The high word goes to the lower address: 90000 is written as 0, then 0x15F90.
void write_ts(u32 addr, i64 v) {
    wr32(addr, (u32)((u64)v >> 32));
    wr32(addr + 4, (u32)(u64)v);
}
constexpr i64 TS_NONE = -1;  // both words 0xFFFFFFFF

void set_result(CpuContext& ctx, u32 v) { ctx.v0() = v; }

// Packets the ring still holds: every packet with bytes the video side can still decode (bytes
// left over after the end of the stream hold none). Once the whole stream is in, the ring keeps
// one packet until the stream has ended, so a game that waits for an empty ring also sees the
// pictures the decoder was still holding.
void recompute_held(const MpegContext& c, u32 ring) {
    const i32 count = (i32)rd32(ring + mpeg_ring::PACKETS);
    // The cap at the ring's capacity keeps freed from going negative when more bytes are pending
    // than the ring can hold. start_stream sets that capacity, so callers test st.started before
    // they come here.
    const u64 pending = std::min<u64>(mpeg_video_pending(c.st), (u64)std::max(c.st.ring_capacity, 0));
    // The shift divides by 2048 and rounds down, so a partly read packet still counts as held.
    // With 512 packets, a capacity of 1048576 and 5000 bytes pending, freed is 509 and held is 3.
    const i64 freed = ((i64)c.st.ring_capacity - (i64)pending) >> 11;
    i64 held = (i64)count - freed;
    // With HELD at 0 sceMpegGetAvcAu reports no access unit, so the one packet kept here also lets
    // the game go on asking until the last pictures are out.
    if (held <= 0 && count > 0 && c.st.bytes_delivered >= c.st.expected_size && !c.st.end_of_stream) held = 1;
    wr32(ring + mpeg_ring::HELD, (u32)(i32)held);
}

// Id 0 is skipped because cleared entries carry it; otherwise a game passing 0 would be given a
// free entry.
const MpegStreamEntry* find_stream(const MpegContext& c, u32 id) {
    for (const MpegStreamEntry& e : c.streams)
        if (e.id != 0 && e.id == id) return &e;
    return nullptr;
}

// Appends delivered packet bytes to the program streams (clipped at the end of guest memory).
void deliver(MpegContext& c, u32 addr, u32 bytes) {
    const u32 n = guest_clip_len(addr, bytes);
    const u8* src = gptr(addr);
    // Both sides get every byte: an audio stream registered after the first packets still
    // finds its frames in them.
    ps_append(c.st.video_ps, src, n);
    ps_append(c.st.audio_ps, src, n);
    // Counts the full amount rather than the clipped one, which keeps it in step with the ring's
    // packet counters.
    c.st.bytes_delivered += bytes;
}

// First packets since the ring was built: a fresh stream state with a new decoder.
void start_stream(MpegContext& c, i32 count) {
    if (!c.header_parsed) psmf_parse_header(c, c.header, MPEG_HEADER_COPY);
    // sceMpegRegistStream may have chosen these numbers before the first packets arrived, so they
    // are carried across the release and put back.
    const i32 video = c.st.video_stream, audio = c.st.audio_stream;
    mpeg_stream_release(c.st);
    c.st.video_stream = video;
    c.st.audio_stream = audio;
    c.st.started = 1;
    c.st.presentation_start = c.presentation_start;
    c.st.h264 = h264_create();
    // Taken from the parsed header, so the parse above has to come first. recompute_held compares
    // it with bytes_delivered to tell when the whole stream is in.
    c.st.expected_size = c.stream_size;
    c.st.ring_capacity = (i32)((u32)count * MPEG_PACKET_SIZE);
}
}  // namespace

// The handle is a guest address, and the word stored there, not the address itself, identifies the
// instance. A copy of that word at another address therefore finds the same instance.
MpegContext* mpeg_find(u32 handle) {
    if (handle == 0) return nullptr;
    const u32 key = rd32(handle);
    for (MpegContext* c : g_instances)
        if (c && c->key == key) return c;
    return nullptr;
}

void mpeg_reset() {
    for (u32 i = 0; i < MPEG_MAX_INSTANCES; ++i) release(i);
    g_next_stream_id = 1;
}

// ---- Library, sizes and ring buffer --------------------------------------------------------
void sceMpegInit(CpuContext& ctx) { set_result(ctx, 0); }
void sceMpegFinish(CpuContext& ctx) { set_result(ctx, 0); }
void sceMpegRingbufferDestruct(CpuContext& ctx) { set_result(ctx, 0); }
void sceMpegQueryMemSize(CpuContext& ctx) { set_result(ctx, MPEG_DATA_MIN); }

void sceMpegRingbufferQueryMemSize(CpuContext& ctx) {
    // sceMpegRingbufferConstruct demands the same number of bytes per packet, so an area of the
    // size reported here passes its check.
    set_result(ctx, ctx.a0() * MPEG_RING_BYTES_PER_PACKET);
}

void sceMpegRingbufferConstruct(CpuContext& ctx) {
    const u32 ring = ctx.a0(), area = ctx.a2();
    const i32 count = (i32)ctx.a1(), size = (i32)ctx.a3();
    // A ring without packets is refused too: every later put divides by the packet count.
    if (count <= 0 || size < 0 || (u32)size < (u32)count * MPEG_RING_BYTES_PER_PACKET) {
        set_result(ctx, MPEG_ERR_NO_MEMORY);
        return;
    }
    wr32(ring + mpeg_ring::PACKETS, (u32)count);
    // A zero here also tells sceMpegRingbufferPut that the next packets begin a new stream, which
    // is how rebuilding a ring restarts playback with a new decoder.
    wr32(ring + mpeg_ring::DELIVERED, 0);
    wr32(ring + mpeg_ring::WRITTEN, 0);
    wr32(ring + mpeg_ring::HELD, 0);
    wr32(ring + mpeg_ring::PACKET_SIZE, MPEG_PACKET_SIZE);
    wr32(ring + mpeg_ring::AREA, area);
    wr32(ring + mpeg_ring::CALLBACK, ctx.t0());
    wr32(ring + mpeg_ring::CALLBACK_ARG, ctx.t1());
    wr32(ring + mpeg_ring::AREA_END, area + (u32)count * MPEG_PACKET_SIZE);
    // The ring belongs to no instance until sceMpegCreate writes the handle. Until then
    // sceMpegRingbufferAvailableSize answers MPEG_ERR_RING_UNLINKED.
    wr32(ring + mpeg_ring::HANDLE, 0);
    wr32(ring + mpeg_ring::GP, ctx.gp());
    set_result(ctx, 0);
}

// ---- Instances -----------------------------------------------------------------------------
void sceMpegCreate(CpuContext& ctx) {
    const u32 handle = ctx.a0(), data = ctx.a1(), size = ctx.a2(), ring = ctx.a3();
    const i32 width = (i32)ctx.t0();
    if (size < MPEG_DATA_MIN) {
        set_result(ctx, MPEG_ERR_NO_MEMORY);
        return;
    }
    if (ring != 0) {
        const u32 psize = rd32(ring + mpeg_ring::PACKET_SIZE);
        const u32 span = rd32(ring + mpeg_ring::AREA_END) - rd32(ring + mpeg_ring::AREA);
        // For a ring fresh from sceMpegRingbufferConstruct the area spans exactly PACKETS packets,
        // so this gives 0: 512 - 512. The test on psize avoids a division by zero when the control
        // block was never filled in.
        wr32(ring + mpeg_ring::HELD, rd32(ring + mpeg_ring::PACKETS) - (psize ? span / psize : 0));
        wr32(ring + mpeg_ring::HANDLE, handle);
    }
    // The key is an address inside the game's own work area, so it is the same each time the game
    // creates an instance on that area.
    const u32 key = data + 48;
    wr32(handle, key);
    // Both lengths include the terminating zero: seven letters and one byte here, three digits and
    // one byte in the next write.
    guest_write_bytes(data + 48, "LIBMPEG", 8);
    guest_write_bytes(data + 56, "001", 4);
    wr32(data + 60, 0xFFFFFFFFu);
    if (ring != 0) {
        wr32(data + 64, ring);
        wr32(data + 68, rd32(ring + mpeg_ring::AREA_END));
    }
    // An instance still living on the same work area is replaced. This keeps keys unique, so
    // mpeg_find has one match at most, and it frees the slot before the search below.
    for (u32 i = 0; i < MPEG_MAX_INSTANCES; ++i)
        if (g_instances[i] && g_instances[i]->key == key) release(i);
    u32 slot = 0;
    while (slot < MPEG_MAX_INSTANCES && g_instances[slot]) ++slot;
    if (slot == MPEG_MAX_INSTANCES) {
        set_result(ctx, MPEG_ERR_NO_MEMORY);
        return;
    }
    MpegContext* c = new MpegContext{};
    c->key = key;
    c->ring = ring;
    c->frame_width = width;
    g_instances[slot] = c;
    log_printf("mpeg: create %08X ring %08X width %d", handle, ring, width);
    set_result(ctx, 0);
}

// Only a null handle is an error. When no instance has the key, for instance on a second delete,
// the call still returns 0.
void sceMpegDelete(CpuContext& ctx) {
    const u32 handle = ctx.a0();
    if (handle == 0) {
        set_result(ctx, MPEG_ERR_FAIL);
        return;
    }
    const u32 key = rd32(handle);
    for (u32 i = 0; i < MPEG_MAX_INSTANCES; ++i)
        if (g_instances[i] && g_instances[i]->key == key) release(i);
    set_result(ctx, 0);
}

// ---- PSMF header and streams ---------------------------------------------------------------
void sceMpegQueryStreamOffset(CpuContext& ctx) {
    MpegContext* c = mpeg_find(ctx.a0());
    if (!c) {
        set_result(ctx, MPEG_ERR_FAIL);
        return;
    }
    u8 hdr[MPEG_HEADER_COPY] = {};
    guest_read_bytes(ctx.a1(), hdr, sizeof hdr);
    // The parse stays in the instance beyond this call: start_stream later uses its presentation
    // start and stream size.
    psmf_parse_header(*c, hdr, sizeof hdr);
    const u32 out = ctx.a2();
    u32 result = 0, offset = c->header_size;
    if (!c->magic_ok) {
        result = MPEG_ERR_BAD_HEADER;
    } else if (c->version_index < 0) {
        result = MPEG_ERR_BAD_VERSION;
    } else if (c->header_size == 0 || c->header_size % MPEG_PACKET_SIZE != 0) {
        result = MPEG_ERR_BAD_HEADER;
    }
    // The output word is written on failure too, as 0, so the game does not read a stale offset.
    if (result != 0) offset = 0;
    wr32(out, offset);
    set_result(ctx, result);
}

// Works on the header alone, without an instance. Bytes 10 and 11 are the low end of the
// big-endian word at 8, and the test asks that its lowest 11 bits be zero, making it a multiple of
// 2048. For example 00 00 08 00 passes, while 00 00 0C 00 (3072) fails because 0x0C & 7 is 4.
void sceMpegQueryStreamSize(CpuContext& ctx) {
    const u32 hdr = ctx.a0(), out = ctx.a1();
    u8 head[16];
    guest_read_bytes(hdr, head, sizeof head);
    if (std::memcmp(head, "PSMF", 4) == 0 && (head[10] & 7) == 0 && head[11] == 0) {
        wr32(out, be32_at(hdr + 12));
        set_result(ctx, 0);
    } else {
        wr32(out, 0);
        set_result(ctx, MPEG_ERR_BAD_HEADER);
    }
}

void sceMpegRegistStream(CpuContext& ctx) {
    MpegContext* c = mpeg_find(ctx.a0());
    if (!c) {
        set_result(ctx, MPEG_ERR_FAIL);
        return;
    }
    const u32 type = ctx.a1(), number = ctx.a2();
    // Type 0 selects the video stream to demux, types 1 and 15 the audio stream. Another type gets
    // an id and a table entry but changes neither choice.
    if (type == 0) c->st.video_stream = (i32)number;
    if (type == 1 || type == 15) c->st.audio_stream = (i32)number;
    const u32 id = g_next_stream_id++;
    for (MpegStreamEntry& e : c->streams) {
        if (e.id == 0) {
            e = MpegStreamEntry{id, type, number};
            break;
        }
    }
    log_printf("mpeg: regist stream type %d num %d -> %d", (int)type, (int)number, (int)id);
    set_result(ctx, id);
}

// Clears just the table entry. The stream numbers chosen at registration stay in force, and an
// unknown id still returns 0.
void sceMpegUnRegistStream(CpuContext& ctx) {
    MpegContext* c = mpeg_find(ctx.a0());
    if (!c) {
        set_result(ctx, MPEG_ERR_FAIL);
        return;
    }
    for (MpegStreamEntry& e : c->streams)
        if (e.id != 0 && e.id == ctx.a1()) e = MpegStreamEntry{};
    set_result(ctx, 0);
}

// Hands out buffer numbers 1 and 2 instead of addresses, and 0 when both are taken. The loop ends
// at the first free one, since result is then no longer 0.
void sceMpegMallocAvcEsBuf(CpuContext& ctx) {
    MpegContext* c = mpeg_find(ctx.a0());
    if (!c) {
        set_result(ctx, MPEG_ERR_FAIL);
        return;
    }
    u32 result = 0;
    for (u32 i = 0; i < 2 && result == 0; ++i) {
        if (!c->es_in_use[i]) {
            c->es_in_use[i] = 1;
            result = i + 1;
        }
    }
    set_result(ctx, result);
}

void sceMpegFreeAvcEsBuf(CpuContext& ctx) {
    MpegContext* c = mpeg_find(ctx.a0());
    if (!c) {
        set_result(ctx, MPEG_ERR_FAIL);
        return;
    }
    const u32 buf = ctx.a1();
    if (buf == 0) {
        set_result(ctx, MPEG_ERR_BAD_HEADER);
        return;
    }
    // Other nonzero values are accepted without effect. The range test also guards the index, as
    // buffer 1 is flag 0.
    if (buf == 1 || buf == 2) c->es_in_use[buf - 1] = 0;
    set_result(ctx, 0);
}

// Fills in a new access unit as video or audio according to the buffer. A number handed out by
// sceMpegMallocAvcEsBuf and still in use means video, with a DTS of 0 and 2048 bytes; anything
// else is taken as audio, with no DTS and the 2112 bytes that sceMpegQueryAtracEsSize also
// reports.
void sceMpegInitAu(CpuContext& ctx) {
    MpegContext* c = mpeg_find(ctx.a0());
    if (!c) {
        set_result(ctx, MPEG_ERR_FAIL);
        return;
    }
    const u32 buf = ctx.a1(), au = ctx.a2();
    write_ts(au + mpeg_au::PTS_HI, 0);
    if ((buf == 1 || buf == 2) && c->es_in_use[buf - 1]) {
        write_ts(au + mpeg_au::DTS_HI, 0);
        wr32(au + mpeg_au::ES_SIZE, 2048);
    } else {
        write_ts(au + mpeg_au::DTS_HI, TS_NONE);
        wr32(au + mpeg_au::ES_SIZE, 2112);
    }
    wr32(au + mpeg_au::ES_BUFFER, 0);
    set_result(ctx, 0);
}

void sceMpegQueryAtracEsSize(CpuContext& ctx) {
    if (!mpeg_find(ctx.a0())) {
        set_result(ctx, MPEG_ERR_FAIL);
        return;
    }
    wr32(ctx.a1(), 2112);
    wr32(ctx.a2(), MPEG_AUDIO_OUT_BYTES);
    set_result(ctx, 0);
}

// ---- Ring buffer protocol ------------------------------------------------------------------
void sceMpegRingbufferAvailableSize(CpuContext& ctx) {
    const u32 ring = ctx.a0();
    MpegContext* c = mpeg_find(rd32(ring + mpeg_ring::HANDLE));
    if (!c) {
        set_result(ctx, MPEG_ERR_RING_UNLINKED);
        return;
    }
    // The instance adopts the ring it is asked about, and later Get and Decode calls read their
    // counters from that one.
    c->ring = ring;
    // Brings HELD up to date with what has been decoded so far; before the first packets there is
    // no capacity to compute it from.
    if (c->st.started) recompute_held(*c, ring);
    set_result(ctx, rd32(ring + mpeg_ring::PACKETS) - rd32(ring + mpeg_ring::HELD));
    // A short delay so that a game polling this in a loop lets its other threads run.
    if (kernel_current_thread()) thread_wait(WAIT_DELAY, 0, kernel_deadline_after(50), 0);
}

void sceMpegRingbufferPut(CpuContext& ctx) {
    const u32 ring = ctx.a0();
    const i32 count = (i32)rd32(ring + mpeg_ring::PACKETS);
    if (count <= 0) {  // a ring the game has overwritten: nothing can be put
        set_result(ctx, 0);
        return;
    }
    // Takes the smallest of the two counts passed by the game and the free room. All are compared
    // as signed values, so a negative count ends in the early return with 0.
    i64 n = std::min<i64>((i32)ctx.a1(), (i32)ctx.a2());
    n = std::min<i64>(n, (i64)count - (i32)rd32(ring + mpeg_ring::HELD));
    if (n <= 0) {
        set_result(ctx, 0);
        return;
    }
    const u32 handle = rd32(ring + mpeg_ring::HANDLE);
    if (!mpeg_find(handle)) {
        set_result(ctx, MPEG_ERR_FAIL);
        return;
    }
    const u32 callback = rd32(ring + mpeg_ring::CALLBACK);
    if (callback == 0) {
        set_result(ctx, 0);
        return;
    }
    i32 result = 0;
    // Each pass offers the callback one unbroken run of packets, because the area cannot be
    // written across its end. With 512 packets, WRITTEN at 500 and 30 to put, the first pass
    // offers 12 at index 500 and the second 18 at index 0.
    while (n > 0) {
        // WRITTEN runs on without being wrapped, so the position comes from the remainder: 1012 in
        // a ring of 512 is index 500.
        const u32 index = rd32(ring + mpeg_ring::WRITTEN) % (u32)count;
        const i32 t = (i32)std::min<i64>((i64)count - index, n);
        const u32 addr = rd32(ring + mpeg_ring::AREA) + index * MPEG_PACKET_SIZE;
        i32 u = (i32)guest_invoke3(ctx, callback, addr, (u32)t, rd32(ring + mpeg_ring::CALLBACK_ARG));
        if (u <= 0) {
            // A callback error reaches the game only if nothing was put before it; otherwise the
            // count so far is returned. An answer of 0 simply ends the loop.
            if (u < 0 && result == 0) result = u;
            break;
        }
        // The callback may have made system calls (even deleted the instance): look it up again.
        MpegContext* c = mpeg_find(handle);
        if (!c) break;
        // Has to run before deliver, since it releases the program streams that deliver appends
        // to. It comes after the callback, so a callback that supplies nothing leaves the old
        // stream state alone.
        if (rd32(ring + mpeg_ring::DELIVERED) == 0) start_stream(*c, count);
        // Never take more than the callback was offered, nor more than the ring has room for.
        u = std::min(u, t);
        // HELD is read again because the callback is guest code and may have changed it since n
        // was worked out.
        u = (i32)std::min<i64>(u, (i64)count - (i32)rd32(ring + mpeg_ring::HELD));
        if (u > 0) {
            deliver(*c, addr, (u32)u * MPEG_PACKET_SIZE);
            // New packets reopen a stream that had ended; otherwise sceMpegAvcDecode would go on
            // answering MPEG_ERR_NO_DATA.
            c->st.end_of_stream = 0;
            wr32(ring + mpeg_ring::DELIVERED, rd32(ring + mpeg_ring::DELIVERED) + (u32)u);
            wr32(ring + mpeg_ring::WRITTEN, rd32(ring + mpeg_ring::WRITTEN) + (u32)u);
            wr32(ring + mpeg_ring::HELD, rd32(ring + mpeg_ring::HELD) + (u32)u);
            result += u;
            n -= u;
        }
        // The callback supplied less than it was offered, so it is not asked again in this call.
        if (u < t) break;
    }
    set_result(ctx, (u32)result);
}

// ---- Access units and decoding -------------------------------------------------------------
void sceMpegGetAvcAu(CpuContext& ctx) {
    MpegContext* c = mpeg_find(ctx.a0());
    if (!c) {
        set_result(ctx, MPEG_ERR_FAIL);
        return;
    }
    const u32 au = ctx.a2();
    if (c->ring == 0 || rd32(c->ring + mpeg_ring::DELIVERED) == 0 || rd32(c->ring + mpeg_ring::HELD) == 0) {
        write_ts(au + mpeg_au::PTS_HI, 0);
        write_ts(au + mpeg_au::DTS_HI, 0);
        set_result(ctx, MPEG_ERR_NO_AU);
        return;
    }
    const MpegStreamEntry* e = find_stream(*c, ctx.a1());
    if (!e) {
        set_result(ctx, MPEG_ERR_FAIL);
        return;
    }
    const i64 pts = c->presentation_start + c->st.video_ts;
    write_ts(au + mpeg_au::PTS_HI, pts);
    // DTS lies one video step before PTS. At the end of the stream PTS is still written, but DTS
    // becomes TS_NONE and the call answers MPEG_ERR_NO_AU.
    write_ts(au + mpeg_au::DTS_HI, c->st.end_of_stream ? TS_NONE : pts - MPEG_VIDEO_STEP);
    wr32(au + mpeg_au::ES_BUFFER, e->number);
    if (c->st.end_of_stream) {
        set_result(ctx, MPEG_ERR_NO_AU);
        return;
    }
    if (ctx.a3() != 0) wr32(ctx.a3(), 1);
    set_result(ctx, 0);
}

void sceMpegAvcDecode(CpuContext& ctx) {
    MpegContext* c = mpeg_find(ctx.a0());
    if (!c || c->ring == 0 || ctx.a3() == 0 || ctx.t0() == 0) {
        set_result(ctx, MPEG_ERR_FAIL);
        return;
    }
    u32 width = ctx.a2();
    // The caller's width wins, then the one given to sceMpegCreate, then 512.
    if (width == 0) width = c->frame_width != 0 ? (u32)c->frame_width : 512;
    if (rd32(c->ring + mpeg_ring::DELIVERED) == 0 || c->st.end_of_stream) {
        set_result(ctx, MPEG_ERR_NO_DATA);
        return;
    }
    // The fourth argument points to a word that holds the picture's address, hence the extra read.
    mpeg_video_step(*c, rd32(ctx.a3()), width);
    // Follows the step because decoding uses up bytes; this is where the ring gains room for the
    // next put.
    if (c->st.started) recompute_held(*c, c->ring);
    write_ts(ctx.a1() + mpeg_au::PTS_HI, c->presentation_start + c->st.video_ts);
    // The call returns 0 even when no picture came out, so the game must look at this word to
    // know.
    wr32(ctx.t0(), (u32)c->picture_ready);
    set_result(ctx, 0);
}

// Reports no further pictures and leaves the stream and the ring as they are.
void sceMpegAvcDecodeStop(CpuContext& ctx) {
    if (!mpeg_find(ctx.a0())) {
        set_result(ctx, MPEG_ERR_FAIL);
        return;
    }
    if (ctx.a3() != 0) wr32(ctx.a3(), 0);
    set_result(ctx, 0);
}

void sceMpegGetAtracAu(CpuContext& ctx) {
    MpegContext* c = mpeg_find(ctx.a0());
    if (!c) {
        set_result(ctx, MPEG_ERR_FAIL);
        return;
    }
    const u32 au = ctx.a2();
    if (c->ring == 0 || rd32(c->ring + mpeg_ring::HELD) == 0) {
        write_ts(au + mpeg_au::PTS_HI, 0);
        write_ts(au + mpeg_au::DTS_HI, 0);
        set_result(ctx, MPEG_ERR_NO_AU);
        return;
    }
    // Unlike sceMpegGetAvcAu, an unknown id is no error here: the audio stream chosen earlier
    // stays in use.
    if (const MpegStreamEntry* e = find_stream(*c, ctx.a1())) {
        c->st.audio_stream = (i32)e->number;
        wr32(au + mpeg_au::ES_BUFFER, e->number);
    }
    if (!c->st.started) {
        write_ts(au + mpeg_au::PTS_HI, c->presentation_start - 1);
        write_ts(au + mpeg_au::DTS_HI, TS_NONE);
        set_result(ctx, MPEG_ERR_NO_AU);
        return;
    }
    // sceMpegAtracDecode uses the same formula, so both calls give one stamp for the same
    // st.audio_ts.
    const i64 pts = c->presentation_start + c->st.audio_ts - MPEG_AUDIO_STEP;
    write_ts(au + mpeg_au::PTS_HI, pts);
    u32 size = 0;
    bool found = false;
    // Demuxes audio piece by piece until a frame is found or the data runs out. The limit of 512
    // runs bounds the work of a single call on a stream without audio frames.
    for (int run = 0; run < 512; ++run) {
        if ((found = atrac_frame_sync(c->st.audio_es, &size))) break;
        if (mpeg_demux(c->st.audio_ps, DEMUX_AUDIO, c->st.audio_stream, c->st.audio_es) == DEMUX_NEED_DATA) break;
    }
    // The loop tests before it demuxes, so bytes added by its last run have not been looked at
    // yet.
    if (!found) found = atrac_frame_sync(c->st.audio_es, &size);
    if (found) {
        write_ts(au + mpeg_au::DTS_HI, pts);
        if (ctx.a3() != 0) wr32(ctx.a3(), 0);
        set_result(ctx, 0);
    } else {
        write_ts(au + mpeg_au::DTS_HI, TS_NONE);
        set_result(ctx, MPEG_ERR_NO_AU);
    }
}

void sceMpegAtracDecode(CpuContext& ctx) {
    MpegContext* c = mpeg_find(ctx.a0());
    if (!c || ctx.a2() == 0) {
        set_result(ctx, MPEG_ERR_FAIL);
        return;
    }
    const u32 out = ctx.a2();
    // Silence goes in first, so the game has a whole buffer to play when the stream has not
    // started or no frame is decoded. The call returns 0 in those cases too.
    guest_fill(out, 0, MPEG_AUDIO_OUT_BYTES);
    i64 pts = c->presentation_start - 1;
    if (c->st.started) {
        mpeg_audio_step(*c, out);
        pts = c->presentation_start + c->st.audio_ts - MPEG_AUDIO_STEP;
    }
    write_ts(ctx.a1() + mpeg_au::PTS_HI, pts);
    if (c->ring != 0 && c->st.started) recompute_held(*c, c->ring);
    set_result(ctx, 0);
}

// ---- PSMF ----------------------------------------------------------------------------------
void scePsmfSetPsmf(CpuContext& ctx) {
    const u32 psmf = ctx.a0(), hdr = ctx.a1();
    u8 magic[4];
    guest_read_bytes(hdr, magic, 4);
    if (std::memcmp(magic, "PSMF", 4) != 0) {
        set_result(ctx, PSMF_ERR_NOT_PSMF);
        return;
    }
    const u32 version = rd32(hdr + 4);
    if (version == 0) {
        set_result(ctx, PSMF_ERR_BAD_VERSION);
        return;
    }
    if (be32_at(hdr + 8) == 0) {
        set_result(ctx, MPEG_ERR_BAD_HEADER);
        return;
    }
    wr32(psmf + 0, version);
    wr32(psmf + 4, MPEG_PACKET_SIZE);
    // Only the header's address is kept. scePsmfGetNumberOfSpecificStreams reads the stream table
    // through it later, so the game has to leave the header in memory.
    wr32(psmf + 8, hdr);
    wr32(psmf + 12, be32_at(hdr + 12));
    for (u32 off = 16; off < 32; off += 4) wr32(psmf + off, 0);
    set_result(ctx, 0);
}

void scePsmfGetNumberOfSpecificStreams(CpuContext& ctx) {
    const u32 hdr = rd32(ctx.a0() + 8);
    const u32 type = ctx.a1();
    if (hdr == 0) {
        set_result(ctx, PSMF_ERR_NO_HEADER);
        return;
    }
    // The entry count is a big-endian 16-bit number; the cap of 64 bounds the loop when the header
    // holds nonsense.
    const u32 entries = std::min<u32>((u32)rd8(hdr + 128) << 8 | rd8(hdr + 129), 64);
    u32 n = 0;
    for (u32 i = 0; i < entries; ++i) {
        const u32 e = hdr + 130 + 16 * i;
        // An id from 0xE0 up is type 0. Id 0xBD is split by the second byte: below 0x10 is type 1,
        // the rest type 2. Other ids are not counted.
        const u8 id = rd8(e), sub = rd8(e + 1);
        int t = -1;
        if (id >= 0xE0) t = 0;
        else if (id == 0xBD) t = sub < 0x10 ? 1 : 2;
        if (t < 0) continue;
        // Type 15 asks for both audio kinds. With entries E0 00, BD 00 and BD 10, type 0 gives 1,
        // type 1 gives 1 and type 15 gives 2.
        if ((u32)t == type || (type == 15 && (t == 1 || t == 2))) ++n;
    }
    set_result(ctx, n);
}

// Each line ties a function number and name to its handler, so a handler added above also needs a
// line here.
void mpeg_register() {
    hle_register(0x682A619Bu, "sceMpegInit", sceMpegInit);
    hle_register(0x874624D6u, "sceMpegFinish", sceMpegFinish);
    hle_register(0xC132E22Fu, "sceMpegQueryMemSize", sceMpegQueryMemSize);
    hle_register(0xD7A29F46u, "sceMpegRingbufferQueryMemSize", sceMpegRingbufferQueryMemSize);
    hle_register(0x37295ED8u, "sceMpegRingbufferConstruct", sceMpegRingbufferConstruct);
    hle_register(0x13407F13u, "sceMpegRingbufferDestruct", sceMpegRingbufferDestruct);
    hle_register(0xD8C5F121u, "sceMpegCreate", sceMpegCreate);
    hle_register(0x606A4649u, "sceMpegDelete", sceMpegDelete);
    hle_register(0x21FF80E4u, "sceMpegQueryStreamOffset", sceMpegQueryStreamOffset);
    hle_register(0x611E9E11u, "sceMpegQueryStreamSize", sceMpegQueryStreamSize);
    hle_register(0x42560F23u, "sceMpegRegistStream", sceMpegRegistStream);
    hle_register(0x591A4AA2u, "sceMpegUnRegistStream", sceMpegUnRegistStream);
    hle_register(0xA780CF7Eu, "sceMpegMallocAvcEsBuf", sceMpegMallocAvcEsBuf);
    hle_register(0xCEB870B1u, "sceMpegFreeAvcEsBuf", sceMpegFreeAvcEsBuf);
    hle_register(0x167AFD9Eu, "sceMpegInitAu", sceMpegInitAu);
    hle_register(0xF8DCB679u, "sceMpegQueryAtracEsSize", sceMpegQueryAtracEsSize);
    hle_register(0xB5F6DC87u, "sceMpegRingbufferAvailableSize", sceMpegRingbufferAvailableSize);
    hle_register(0xB240A59Eu, "sceMpegRingbufferPut", sceMpegRingbufferPut);
    hle_register(0xFE246728u, "sceMpegGetAvcAu", sceMpegGetAvcAu);
    hle_register(0x0E3C2E9Du, "sceMpegAvcDecode", sceMpegAvcDecode);
    hle_register(0x740FCCD1u, "sceMpegAvcDecodeStop", sceMpegAvcDecodeStop);
    hle_register(0xE1CE83A7u, "sceMpegGetAtracAu", sceMpegGetAtracAu);
    hle_register(0x800C44DFu, "sceMpegAtracDecode", sceMpegAtracDecode);
    hle_register(0xC22C8327u, "scePsmfSetPsmf", scePsmfSetPsmf);
    hle_register(0x68D42328u, "scePsmfGetNumberOfSpecificStreams", scePsmfGetNumberOfSpecificStreams);
}

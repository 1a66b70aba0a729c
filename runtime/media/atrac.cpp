// sceAtrac3plus: six ATRAC ids over RIFF/WAVE files in guest buffers. A file that fits its
// buffer is decoded in place (state 2); a longer one streams through the buffer as a ring of
// whole frames that the game refills (states 4 to 6), and the bookkeeping below tells the game
// where to put the next file bytes.
//
// Arithmetic on slot fields is 32-bit signed with wrap-around, as the guest library does it:
// sums are formed in 64 bits and narrowed with w32 (modular), so corrupt files cannot reach
// signed overflow.
#include "runtime/media/atrac.h"
#include <algorithm>
#include <cstring>
#include "runtime/core/guest_memory.h"
#include "runtime/core/hle.h"
#include "runtime/core/log.h"
#include "runtime/core/modules.h"
#include "runtime/kernel/kernel.h"
#include "runtime/media/atrac_decoder.h"

namespace {
AtracSlot g_slots[ATRAC_SLOTS];

const AtracDecoderOps k_real_ops{atrac_decoder_create, atrac_decode_frame, atrac_decoder_destroy};
const AtracDecoderOps* g_ops = &k_real_ops;

// Sample positions carry this many extra samples (the decoder's start delay).
constexpr i32 SAMPLE_BIAS = 368;
constexpr i32 FRAME = ATRAC_MAX_FRAME_SAMPLES;
constexpr i32 LONG_FACT_ADJUST = 184;

// Host copy of the frame being decoded, with a zeroed tail.
constexpr u32 MAX_BLOCK = 0xFFFF;  // block align is a 16-bit field
u8 g_frame_buf[MAX_BLOCK + 64];

i32 w32(i64 v) { return (i32)v; }  // modular narrowing

constexpr u32 fourcc(const char (&s)[5]) {
    return (u32)(u8)s[0] | (u32)(u8)s[1] << 8 | (u32)(u8)s[2] << 16 | (u32)(u8)s[3] << 24;
}

// Byte image, as a file stores it, of the GUID that marks ATRAC3+ in an extensible format chunk.
constexpr u8 k_atrac3p_guid[16] = {0xBF, 0xAA, 0x23, 0xE9, 0x58, 0xCB, 0x71, 0x44,
                                   0xA1, 0x19, 0xFF, 0xFA, 0x01, 0xE4, 0xCE, 0x62};

bool streamed(const AtracSlot& s) { return s.state >= 4 && s.state <= 6; }

AtracSlot* valid_slot(u32 id) {
    if (id >= (u32)ATRAC_SLOTS || !g_slots[id].in_use) return nullptr;
    return &g_slots[id];
}

void clear_slot(AtracSlot& s) {
    if (s.decoder) g_ops->destroy(s.decoder);
    std::memset(&s, 0, sizeof s);
}

void write_out(u32 addr, u32 value) {
    if (addr != 0) wr32(addr, value);
}

// Derived offsets of the streamed states.
i32 loop_end_offset(const AtracSlot& s) {  // just past the frame holding the loop end
    return w32((i64)s.data_offset + ((i64)(s.loop_end / FRAME) + 1) * s.block_align);
}
i32 loop_start_offset(const AtracSlot& s) {
    const i32 back = w32(((i64)(s.loop_start / FRAME) - 1) * s.block_align);
    i64 ls = (i64)s.data_offset + back;
    if (back != 0 && s.loop_start % FRAME < SAMPLE_BIAS) ls -= s.block_align;
    return w32(ls);
}
// Where a run of complete frames starting at buffer offset x has to stop (the buffer end,
// less the part of a frame that would not fit).
i32 frames_end(const AtracSlot& s, i32 x) {
    if (s.buffer_size > x) return w32((i64)s.buffer_size - ((i64)s.buffer_size - x) % s.block_align);
    return s.buffer_size;
}
i32 wrap_ring(const AtracSlot& s, i32 x) {
    const i32 t = frames_end(s, s.read_offset);
    return x >= t ? w32((i64)x - t) : x;
}

// One frame: decodes it and, unless it is still being discarded, delivers its samples from the
// current sample up to the end of the frame (cut at the end sample). `count` is set only when
// samples are delivered. Returns 0 or the error; a failing step moves nothing.
u32 decode_step(AtracSlot& s, u32 out_addr, i32* count, i32* finish) {
    const i32 cur = s.current_sample;
    i64 n = (i64)FRAME - cur % FRAME;
    const i64 past_end = (i64)(cur | (FRAME - 1)) - s.end_sample;
    if (past_end > 0) n -= past_end;
    if (n < 0) n = 0;
    if (n > FRAME) n = FRAME;  // a negative position would otherwise overrun the frame buffer

    if ((i64)s.decode_pos + s.block_align > s.file_end || cur > s.end_sample) {
        *finish = 1;
        return ATRAC_ERR_ALL_DATA_DECODED;
    }
    u32 frame_addr;
    if (streamed(s)) {
        if (s.stream_bytes < s.block_align) {
            *finish = 0;
            return ATRAC_ERR_NO_DATA;
        }
        // Nothing ever supplies a second buffer (it would sit at guest address 0), so a stream
        // that has switched to it has played everything it can: report the end of the data.
        if (s.second_state != 0) {
            *finish = 1;
            return ATRAC_ERR_ALL_DATA_DECODED;
        }
        frame_addr = s.buffer_addr + (u32)s.read_offset;
    } else {
        frame_addr = s.buffer_addr + (u32)s.decode_pos;
    }

    const u32 len = (u32)s.block_align;
    const u32 got = guest_read_bytes(frame_addr, g_frame_buf, len);
    std::memset(g_frame_buf + got, 0, len + 64 - got);
    if (g_ops->decode(s.decoder, g_frame_buf, (int)len, s.frame_samples, 2) < 0) {
        *finish = 0;
        return ATRAC_ERR_DECODE;
    }
    s.decode_pos = w32((i64)s.decode_pos + s.block_align);

    if (s.frames_to_discard != 0) {
        s.frames_to_discard = (i8)(s.frames_to_discard - 1);
    } else {
        *count = (i32)n;
        *finish = (i64)s.end_sample < (i64)cur + n ? 1 : 0;
        if (out_addr != 0 && n > 0) guest_write_bytes(out_addr, s.frame_samples, (u32)n * 4);
        s.current_sample = w32((i64)cur + n);
    }

    if (streamed(s)) {
        s.stream_bytes = w32((i64)s.stream_bytes - s.block_align);
        if ((i64)s.read_offset + 2 * (i64)s.block_align > s.buffer_size)
            s.read_offset = 0;
        else
            s.read_offset += s.block_align;
        if (s.state == 6 && s.second_state == 0 && s.current_sample > s.loop_end &&
            s.decode_pos >= loop_end_offset(s)) {
            s.second_state = 1;
            s.stream_bytes = s.second_size;
            s.second_read_offset = 0;
        }
    }
    return 0;
}

// The RIFF/WAVE parse and slot set-up. Returns 0 or the error word.
u32 set_data(AtracSlot& s, u32 addr, i32 size) {
    if (size < 13) return ATRAC_ERR_SIZE_TOO_SMALL;
    const u64 S = (u64)size;
    auto at32 = [&](u64 off) { return rd32(addr + (u32)off); };
    auto at16 = [&](u64 off) { return rd16(addr + (u32)off); };

    // A caller that does not know the size hands a negative one, taken as all of guest memory;
    // the headers are looked for no further than the end of user memory.
    const u64 room = addr < PARTITION_END ? std::min<u64>(S, PARTITION_END - addr) : S;
    u64 pos = 0;
    for (;;) {
        if (at32(pos) != fourcc("RIFF")) return ATRAC_ERR_UNKNOWN_FORMAT;
        if (at32(pos + 8) == fourcc("WAVE")) break;
        const u64 skip = ((u64)at32(pos + 4) + 1) & ~1ull;
        if (skip < 4) return ATRAC_ERR_SIZE_TOO_SMALL;
        pos += 8 + skip;
        if (pos + 12 > room) return ATRAC_ERR_SIZE_TOO_SMALL;
    }
    // The chunks of the WAVE lie inside its RIFF chunk: the walk ends at that chunk's end.
    const u64 end = std::min<u64>(room, pos + 8 + (u64)at32(pos + 4));

    bool have_fmt = false, have_loop = false, long_fact = false;
    i32 channels = 0, block_align = 0;
    u32 sample_count = 0, sample_offset = 0, loop_start = 0, loop_end = 0;
    u64 chunk = pos + 12;
    u64 data_size = 0;
    for (;;) {
        if (chunk + 8 > end) return ATRAC_ERR_SIZE_TOO_SMALL;
        const u32 tag = at32(chunk);
        const u64 csize = ((u64)at32(chunk + 4) + 1) & ~1ull;
        if (tag == fourcc("data")) {
            data_size = csize;
            break;
        }
        const u64 body = chunk + 8;
        if (body + csize > end) return ATRAC_ERR_SIZE_TOO_SMALL;
        if (tag == fourcc("fmt ")) {
            if (csize < 52 || at16(body) != 0xFFFE) return ATRAC_ERR_UNKNOWN_FORMAT;
            const u32 ch = at16(body + 2);
            if ((ch != 1 && ch != 2) || at32(body + 4) != 44100) return ATRAC_ERR_UNKNOWN_FORMAT;
            for (u32 i = 0; i < 16; ++i)
                if (rd8(addr + (u32)(body + 24 + i)) != k_atrac3p_guid[i]) return ATRAC_ERR_UNKNOWN_FORMAT;
            channels = (i32)ch;
            block_align = at16(body + 12);
            have_fmt = true;
        } else if (tag == fourcc("fact")) {
            if (csize < 4) return ATRAC_ERR_UNKNOWN_FORMAT;
            sample_count = at32(body);
            if (csize == 8) {
                sample_offset = at32(body + 4);
            } else if (csize >= 12) {
                sample_offset = at32(body + 8);
                long_fact = true;
            }
        } else if (tag == fourcc("smpl")) {
            if (!have_loop && csize >= 32 && at32(body + 28) != 0) {
                if (csize < 52) return ATRAC_ERR_SIZE_TOO_SMALL;
                loop_start = at32(body + 44);
                loop_end = at32(body + 48);
                if ((i32)loop_end <= (i32)loop_start) return ATRAC_ERR_BAD_CODEC_PARAMS;
                have_loop = true;
            }
        }
        chunk = body + csize;
    }

    if (sample_offset == 0) sample_offset = FRAME;
    if (long_fact) {
        sample_offset -= LONG_FACT_ADJUST;
        if (have_loop) {
            loop_start -= LONG_FACT_ADJUST;
            loop_end -= LONG_FACT_ADJUST;
        }
    }
    if (!have_fmt) return ATRAC_ERR_UNKNOWN_FORMAT;
    // The end position below divides by the block align: a zero one is refused first, with
    // the error the later check gives it.
    if (block_align <= 0) return ATRAC_ERR_BAD_CODEC_PARAMS;

    const i32 dsize = (i32)(u32)data_size;
    const i32 data_offset = (i32)(chunk + 8);  // inside the buffer, so below 2^28
    s.in_use = 1;
    s.channels = channels;
    s.block_align = block_align;
    s.first_sample = w32((i64)(i32)sample_offset + SAMPLE_BIAS);
    s.current_sample = s.first_sample;
    if (sample_count != 0)
        s.end_sample = w32((i64)(i32)sample_count + s.first_sample - 1);
    else
        s.end_sample = w32((i64)(dsize / block_align) * FRAME - 1);
    s.frames_to_discard = (i8)(s.first_sample >> 11);
    s.loop_start = have_loop ? w32((i64)(i32)loop_start + SAMPLE_BIAS) : 0;
    s.loop_end = have_loop ? w32((i64)(i32)loop_end + SAMPLE_BIAS) : 0;
    s.data_offset = s.read_offset = s.decode_pos = data_offset;
    s.file_end = w32((i64)data_offset + dsize);
    s.stream_bytes = w32((i64)size - data_offset);
    s.buffer_addr = addr;
    s.buffer_size = size;

    if (block_align > size || s.loop_end > s.end_sample ||
        (u32)(s.end_sample >> 11) * (u32)block_align >= (u32)dsize)
        return ATRAC_ERR_BAD_CODEC_PARAMS;

    if (s.file_end <= size) {
        s.state = 2;
    } else {
        if ((i64)size - data_offset < 2 * (i64)block_align) return ATRAC_ERR_SIZE_TOO_SMALL;
        if (!have_loop)
            s.state = 4;
        else
            s.state = s.loop_end == s.end_sample ? 5 : 6;
        if (s.state == 6) {
            const i64 upto_loop = ((i64)(s.loop_end / FRAME) + 1) * block_align + 1;
            if (upto_loop < (i64)size - data_offset) s.stream_bytes = w32(upto_loop);
        }
    }

    s.decoder = g_ops->create(channels, block_align);
    if (!s.decoder) return ATRAC_ERR_BAD_CODEC_PARAMS;

    // The frames before the first sample are decoded to prime the decoder; an 8-bit count
    // bounds this loop.
    while (s.frames_to_discard != 0) {
        i32 count = 0, finish = 0;
        if (decode_step(s, 0, &count, &finish) != 0) break;
    }

    if (streamed(s)) {
        const i32 room = size - s.read_offset;
        const i32 whole = room - room % block_align;
        if (s.stream_bytes < whole) {
            guest_fill(addr, 0, guest_clip_len(addr, 128));
        } else {
            // The partial frame after the last whole one goes to the start of the buffer.
            const u32 tail = (u32)(room - whole);
            static u8 moved[MAX_BLOCK];
            const u32 got = guest_read_bytes(addr + (u32)(s.read_offset + whole), moved, tail);
            guest_write_bytes(addr, moved, got);
        }
    }

    log_printf("atrac: chan %d frame %d end %d loop %d-%d state %d buf %X size %X data %d..%d", s.channels,
               s.block_align, s.end_sample, s.loop_start, s.loop_end, s.state, s.buffer_addr,
               (u32)s.buffer_size, s.data_offset, s.file_end);
    return 0;
}

// Frames the game may still decode before it must add data (or the special values -1 whole
// file, -2 all data loaded, -3 loop data loaded).
i32 remaining_frames(const AtracSlot& s) {
    const i64 f = (i64)s.decode_pos + s.stream_bytes;
    auto frames_held = [&]() -> i32 {
        const i32 r = s.stream_bytes / s.block_align - s.frames_to_discard;
        return r > 0 ? r : 0;
    };
    auto as_state4 = [&]() -> i32 {
        return s.stream_bytes < (i64)s.file_end - s.decode_pos ? frames_held() : -2;
    };
    auto as_state5 = [&]() -> i32 { return f < loop_end_offset(s) ? frames_held() : -3; };
    switch (s.state) {
    case 2: return -1;
    case 4: return as_state4();
    case 5: return as_state5();
    default: return s.current_sample <= s.loop_end ? as_state5() : as_state4();
    }
}
}  // namespace

const AtracSlot* atrac_slot(int id) { return id >= 0 && id < ATRAC_SLOTS ? &g_slots[id] : nullptr; }

void atrac_reset() {
    for (AtracSlot& s : g_slots) clear_slot(s);
}

void atrac_set_decoder_ops(const AtracDecoderOps* ops) { g_ops = ops ? ops : &k_real_ops; }

// ---- handlers ---------------------------------------------------------------------------------
void sceAtracSetDataAndGetID(CpuContext& ctx) {
    int id = -1;
    for (int i = 0; i < ATRAC_SLOTS; ++i)
        if (!g_slots[i].in_use) {
            id = i;
            break;
        }
    if (id < 0) {
        ctx.v0() = ATRAC_ERR_NO_ID;
        return;
    }
    i32 size = (i32)ctx.a1();
    if (size < 0) size = (i32)GUEST_MEM_SIZE;
    AtracSlot& s = g_slots[id];
    const u32 err = set_data(s, ctx.a0(), size);
    if (err != 0) {
        log_printf("atrac: SetData failed %08X", err);
        clear_slot(s);
        ctx.v0() = err;
        return;
    }
    ctx.v0() = (u32)id;
}

void sceAtracReleaseAtracID(CpuContext& ctx) {
    AtracSlot* s = valid_slot(ctx.a0());
    if (!s) {
        ctx.v0() = ATRAC_ERR_BAD_ID;
        return;
    }
    clear_slot(*s);
    ctx.v0() = 0;
}

void sceAtracGetStreamDataInfo(CpuContext& ctx) {
    AtracSlot* sp = valid_slot(ctx.a0());
    if (!sp) {
        ctx.v0() = ATRAC_ERR_BAD_ID;
        return;
    }
    const AtracSlot& s = *sp;
    u32 write_addr = s.buffer_addr;
    i64 free = 0, file_offset = 0;
    if (s.state != 2) {
        const i64 n = s.stream_bytes;
        if (s.second_state == 1) {
            const i64 t0 = frames_end(s, 0);
            free = t0 - n;
            write_addr = s.buffer_addr + (u32)w32(n >= t0 ? n - t0 : n);
        } else {
            const i64 t = frames_end(s, s.read_offset);
            const i64 end = (i64)s.read_offset + n;
            free = end < t ? t - end : t - n;
            write_addr = s.buffer_addr + (u32)wrap_ring(s, w32(end));
        }
        if (free < 0) free = 0;

        const i64 f = (i64)s.decode_pos + s.stream_bytes;
        const i64 e = s.file_end;
        auto toward_loop = [&]() {
            const i64 le = loop_end_offset(s);
            const i64 period = le - loop_start_offset(s);
            if (f < le || period <= 0) {
                free = std::min(free, le - f);
                file_offset = f;
            } else {
                const i64 r = (f - le) % period;
                file_offset = loop_start_offset(s) + r;
                free = std::min(free, period - r);
            }
        };
        if (s.state == 4) {
            if (f >= e) {
                write_addr = s.buffer_addr;
                free = 0;
                file_offset = 0;
            } else {
                free = std::min(free, e - f);
                file_offset = f;
            }
        } else if (s.state == 5 || s.current_sample <= s.loop_end) {
            toward_loop();
        } else {
            free = std::min(free, std::max<i64>(e - f, 0));
            file_offset = f >= e ? 0 : f;
        }
        if (free < 0) free = 0;
    }
    write_out(ctx.a1(), write_addr);
    write_out(ctx.a2(), (u32)w32(free));
    write_out(ctx.a3(), (u32)w32(file_offset));
    ctx.v0() = 0;
}

void sceAtracAddStreamData(CpuContext& ctx) {
    AtracSlot* s = valid_slot(ctx.a0());
    if (!s) {
        ctx.v0() = ATRAC_ERR_BAD_ID;
        return;
    }
    if (s->state == 2) {
        ctx.v0() = ATRAC_ERR_ALL_DATA_LOADED;
        return;
    }
    s->stream_bytes = w32((i64)s->stream_bytes + (i32)ctx.a1());
    ctx.v0() = 0;
}

void sceAtracDecodeData(CpuContext& ctx) {
    AtracSlot* s = valid_slot(ctx.a0());
    if (!s) {
        ctx.v0() = ATRAC_ERR_BAD_ID;
        return;
    }
    const u32 out = ctx.a1();
    if (out & 1) {
        ctx.v0() = ATRAC_ERR_BAD_ALIGN;
        return;
    }
    const i32 steps = s->frames_to_discard;
    i32 count = 0, finish = 0;
    u32 err = 0;
    for (i32 i = 0; steps >= 0 && i <= steps; ++i) {  // the discarded frames, then one more
        err = decode_step(*s, out, &count, &finish);
        if (err != 0) break;
    }
    if (err != 0) count = 0;
    write_out(ctx.a2(), (u32)count);
    write_out(ctx.a3(), (u32)finish);
    if (err == 0) write_out(ctx.t0(), (u32)remaining_frames(*s));
    ctx.v0() = err;
}

void sceAtracGetSoundSample(CpuContext& ctx) {
    AtracSlot* s = valid_slot(ctx.a0());
    if (!s) {
        ctx.v0() = ATRAC_ERR_BAD_ID;
        return;
    }
    const bool loop = s->loop_end != 0 || s->loop_start != 0;
    write_out(ctx.a1(), (u32)w32((i64)s->end_sample - s->first_sample));
    write_out(ctx.a2(), loop ? (u32)w32((i64)s->loop_start - s->first_sample) : 0xFFFFFFFFu);
    write_out(ctx.a3(), loop ? (u32)w32((i64)s->loop_end - s->first_sample) : 0xFFFFFFFFu);
    ctx.v0() = 0;
}

void atrac_register() {
    hle_register(0x7A20E7AFu, "sceAtracSetDataAndGetID", sceAtracSetDataAndGetID);
    hle_register(0x61EB33F5u, "sceAtracReleaseAtracID", sceAtracReleaseAtracID);
    hle_register(0x5D268707u, "sceAtracGetStreamDataInfo", sceAtracGetStreamDataInfo);
    hle_register(0x7DB31251u, "sceAtracAddStreamData", sceAtracAddStreamData);
    hle_register(0x6A8C3CD5u, "sceAtracDecodeData", sceAtracDecodeData);
    hle_register(0xA2BBA8BEu, "sceAtracGetSoundSample", sceAtracGetSoundSample);
}

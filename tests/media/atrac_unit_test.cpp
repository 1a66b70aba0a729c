// The ATRAC3+ library behind a synthetic decoder: RIFF/WAVE parsing and its errors, the whole
// file state, the three streamed states driven the way the game refills its ring buffer, the
// finish flags and the id bookkeeping. The synthetic decoder fills each frame with its own
// frame number (left) and the sample index (right), so the delivered samples show which file
// frame was read and which part of it came out.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include "runtime/core/guest_memory.h"
#include "runtime/core/hle.h"
#include "runtime/core/modules.h"
#include "runtime/kernel/kernel.h"
#include "runtime/media/atrac.h"
#include "tests/media/media_util.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/stub_table.h"

namespace media_atrac_unit_test {
namespace {

using namespace media_test;

namespace {
constexpr u32 BUF = 0x08A00000;
constexpr u32 OUT = 0x08C00000;
constexpr u32 OUTS = 0x08C10000;  // the four output words of a call
constexpr u8 REJECT = 0xEE;       // a frame starting with this byte is refused by the decoder

struct FakeDecoder {
    int creates, destroys;
    bool fail_create;
    int channels, block_align;
};
FakeDecoder g_fake;

AtracDecoder* fake_create(int channels, int block_align) {
    if (g_fake.fail_create) return nullptr;
    ++g_fake.creates;
    g_fake.channels = channels;
    g_fake.block_align = block_align;
    return reinterpret_cast<AtracDecoder*>(&g_fake);
}
int fake_decode(AtracDecoder*, const u8* frame, int length, i16* out, int out_channels) {
    if (frame[0] == REJECT) return -22;
    const i16 id = (i16)le32(frame);
    for (int i = 0; i < 2048 && out; ++i) {
        out[2 * i] = id;
        out[2 * i + 1] = (i16)i;
    }
    return 2048;
}
void fake_destroy(AtracDecoder*) { ++g_fake.destroys; }
const AtracDecoderOps k_fake{fake_create, fake_decode, fake_destroy};

// A RIFF/WAVE ATRAC3+ file whose frame k starts with the number k.
struct Riff {
    int channels = 2;
    int block_align = 0x100;
    u16 tag = 0xFFFE;
    u32 rate = 44100;
    u32 fmt_size = 52;
    bool with_fmt = true;
    int fact_size = 8;  // 0: no "fact"
    u32 sample_count = 0;
    u32 sample_offset = 0;
    bool loop = false;
    u32 loop_start = 0, loop_end = 0;
    u32 smpl_size = 60;
    int frames = 10;
};

void put16(std::vector<u8>& v, std::size_t at, u32 x) {
    v[at] = (u8)x;
    v[at + 1] = (u8)(x >> 8);
}
void put32(std::vector<u8>& v, std::size_t at, u32 x) {
    for (int i = 0; i < 4; ++i) v[at + i] = (u8)(x >> (8 * i));
}
void chunk(std::vector<u8>& f, const char* tag, const std::vector<u8>& body, u32 size) {
    const std::size_t at = f.size();
    f.resize(at + 8);
    std::memcpy(&f[at], tag, 4);
    put32(f, at + 4, size);
    f.insert(f.end(), body.begin(), body.end());
}

std::vector<u8> build(const Riff& r, std::size_t* data_offset = nullptr) {
    std::vector<u8> f(12);
    std::memcpy(&f[0], "RIFF", 4);
    std::memcpy(&f[8], "WAVE", 4);
    if (r.with_fmt) {
        std::vector<u8> fmt(r.fmt_size, 0);
        put16(fmt, 0, r.tag);
        put16(fmt, 2, (u32)r.channels);
        put32(fmt, 4, r.rate);
        put16(fmt, 12, (u32)r.block_align);
        static const u8 guid[16] = {0xBF, 0xAA, 0x23, 0xE9, 0x58, 0xCB, 0x71, 0x44,
                                    0xA1, 0x19, 0xFF, 0xFA, 0x01, 0xE4, 0xCE, 0x62};
        if (fmt.size() >= 40) std::memcpy(&fmt[24], guid, 16);
        chunk(f, "fmt ", fmt, r.fmt_size);
    }
    if (r.fact_size > 0) {
        std::vector<u8> fact((std::size_t)r.fact_size, 0);
        if (fact.size() >= 4) put32(fact, 0, r.sample_count);
        if (r.fact_size == 8) put32(fact, 4, r.sample_offset);
        if (r.fact_size >= 12) put32(fact, 8, r.sample_offset);
        chunk(f, "fact", fact, (u32)r.fact_size);
    }
    if (r.loop) {
        std::vector<u8> smpl(r.smpl_size, 0);
        put32(smpl, 28, 1);
        if (smpl.size() >= 52) {
            put32(smpl, 44, r.loop_start);
            put32(smpl, 48, r.loop_end);
        }
        chunk(f, "smpl", smpl, r.smpl_size);
    }
    std::vector<u8> data((std::size_t)r.frames * r.block_align, 0x11);
    for (int k = 0; k < r.frames && r.block_align >= 4; ++k) put32(data, (std::size_t)k * r.block_align, (u32)k);
    if (data_offset) *data_offset = f.size() + 8;
    chunk(f, "data", data, (u32)data.size());
    put32(f, 4, (u32)f.size() - 8);
    return f;
}

class AtracTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g_fake = FakeDecoder{};
        atrac_set_decoder_ops(&k_fake);
        atrac_reset();
    }
    void TearDown() override {
        atrac_reset();
        atrac_set_decoder_ops(nullptr);
        GuestFixture::TearDown();
    }
    u32 call(void (*h)(CpuContext&), u32 a0 = 0, u32 a1 = 0, u32 a2 = 0, u32 a3 = 0, u32 t0 = 0) {
        return call_handler(ctx, h, a0, a1, a2, a3, t0);
    }
    // Places the first `size` bytes of the file in the buffer and sets it up.
    u32 set_data(const std::vector<u8>& file, u32 size) {
        guest_fill(BUF, 0, size);
        put_bytes(BUF, file.data(), std::min<u32>(size, (u32)file.size()));
        return call(sceAtracSetDataAndGetID, BUF, size);
    }
    struct Decoded {
        u32 v0;
        i32 samples, finish, remaining;
    };
    Decoded decode(u32 id) {
        for (u32 i = 0; i < 3; ++i) wr32(OUTS + 4 * i, 0xAAAAAAAA);
        const u32 v0 = call(sceAtracDecodeData, id, OUT, OUTS, OUTS + 4, OUTS + 8);
        return {v0, (i32)rd32(OUTS), (i32)rd32(OUTS + 4), (i32)rd32(OUTS + 8)};
    }
    struct Info {
        u32 write_addr;
        i32 bytes, offset;
    };
    Info info(u32 id) {
        EXPECT_EQ(call(sceAtracGetStreamDataInfo, id, OUTS, OUTS + 4, OUTS + 8), 0u);
        return {rd32(OUTS), (i32)rd32(OUTS + 4), (i32)rd32(OUTS + 8)};
    }

    // Plays a streamed file as the game does: ask where to write, copy that much of the file,
    // report it, decode one frame. Returns the file frames heard, in order.
    struct Played {
        std::vector<int> frames;
        i64 samples = 0;
        u32 last_error = 0;
        i32 last_finish = 0;
        bool saw_all_loaded = false;  // remaining frames -2 or -3 was reported
        std::vector<Info> wraps;      // requests that pointed back before the file position
    };
    Played stream(u32 id, const std::vector<u8>& file, u32 size) {
        Played p;
        i64 file_pos = size;
        for (int it = 0; it < 400; ++it) {
            const Info in = info(id);
            if (in.bytes > 0) {
                EXPECT_GE(in.write_addr, BUF);
                EXPECT_LE(in.write_addr + (u32)in.bytes, BUF + size);
                EXPECT_LE((std::size_t)in.offset + (std::size_t)in.bytes, file.size());
                if (in.offset < file_pos) p.wraps.push_back(in);
                put_bytes(in.write_addr, file.data() + in.offset, (u32)in.bytes);
                file_pos = in.offset + in.bytes;
                EXPECT_EQ(call(sceAtracAddStreamData, id, (u32)in.bytes), 0u);
            }
            const Decoded d = decode(id);
            p.last_error = d.v0;
            p.last_finish = d.finish;
            if (d.v0 != 0) break;
            if (d.remaining == -2 || d.remaining == -3) p.saw_all_loaded = true;
            if (d.samples > 0) {
                p.frames.push_back((i16)rd16(OUT));
                p.samples += d.samples;
            }
        }
        return p;
    }
};
}  // namespace

TEST_F(AtracTest, WholeFileDeliversFromTheFirstSampleToTheEnd) {
    Riff r;
    r.sample_count = 15000;  // the last sample falls inside frame 8
    std::size_t d = 0;
    const std::vector<u8> file = build(r, &d);
    ASSERT_EQ(set_data(file, (u32)file.size() + 100), 0u);
    const AtracSlot* s = atrac_slot(0);
    EXPECT_EQ(s->state, 2);
    EXPECT_EQ(s->first_sample, 2416);  // offset 0 counts as 2048
    EXPECT_EQ(s->end_sample, 15000 + 2416 - 1);
    EXPECT_EQ(s->frames_to_discard, 0);  // frame 0 was decoded and dropped at set-up
    EXPECT_EQ(s->decode_pos, (i32)d + 0x100);
    EXPECT_EQ(g_fake.channels, 2);
    EXPECT_EQ(g_fake.block_align, 0x100);
    char line[128];
    std::snprintf(line, sizeof line, "atrac: chan 2 frame 256 end 17415 loop 0-0 state 2 buf 8A00000 size %X data %zu..%zu",
                  (u32)file.size() + 100, d, d + 0xA00);
    EXPECT_TRUE(log_contains(line)) << line;

    call(sceAtracGetSoundSample, 0, OUTS, OUTS + 4, OUTS + 8);
    EXPECT_EQ(rd32(OUTS), 15000u - 1);
    EXPECT_EQ(rd32(OUTS + 4), 0xFFFFFFFFu);
    EXPECT_EQ(rd32(OUTS + 8), 0xFFFFFFFFu);
    EXPECT_EQ(call(sceAtracAddStreamData, 0, 100), 0x80630009u);
    const Info in = info(0);
    EXPECT_EQ(in.write_addr, BUF);
    EXPECT_EQ(in.bytes, 0);
    EXPECT_EQ(in.offset, 0);

    // First call: 2048 - 368 samples from the start of frame 1.
    Decoded dd = decode(0);
    ASSERT_EQ(dd.v0, 0u);
    EXPECT_EQ(dd.samples, 1680);
    EXPECT_EQ(dd.finish, 0);
    EXPECT_EQ(dd.remaining, -1);
    EXPECT_EQ((i16)rd16(OUT), 1);
    EXPECT_EQ((i16)rd16(OUT + 2), 0);
    EXPECT_EQ((i16)rd16(OUT + 4 * 1679 + 2), 1679);
    // Whole frames 2 to 7, then frame 8 stops at the end sample and raises the finish flag.
    for (int k = 2; k <= 7; ++k) {
        dd = decode(0);
        ASSERT_EQ(dd.v0, 0u);
        EXPECT_EQ(dd.samples, 2048);
        EXPECT_EQ((i16)rd16(OUT), k);
    }
    guest_fill(OUT, 0x77, 2048 * 4);
    dd = decode(0);
    EXPECT_EQ(dd.v0, 0u);
    EXPECT_EQ(dd.samples, 17416 - 16384);
    EXPECT_EQ(dd.finish, 1);
    EXPECT_EQ((i16)rd16(OUT + 4 * 1031), 8);
    EXPECT_EQ(rd32(OUT + 4 * 1032), 0x77777777u);  // nothing past the count
    dd = decode(0);
    EXPECT_EQ(dd.v0, 0x80630024u);
    EXPECT_EQ(dd.samples, 0);
    EXPECT_EQ(dd.finish, 1);
    EXPECT_EQ(dd.remaining, (i32)0xAAAAAAAA);  // not written after an error
}

TEST_F(AtracTest, SetDataRejectsMalformedFiles) {
    struct Case {
        const char* name;
        std::function<void(Riff&)> shape;
        std::function<void(std::vector<u8>&)> bytes;
        i32 size;  // buffer size; 0: the whole file
        u32 error;
    };
    auto none = [](std::vector<u8>&) {};
    auto same = [](Riff&) {};
    const Case cases[] = {
        {"buffer of 12 bytes", same, none, 12, 0x80630011u},
        {"not RIFF", same, [](std::vector<u8>& f) { f[0] = 'X'; }, 0, 0x80630006u},
        {"short fmt", [](Riff& r) { r.fmt_size = 50; }, none, 0, 0x80630006u},
        {"format tag", [](Riff& r) { r.tag = 1; }, none, 0, 0x80630006u},
        {"three channels", [](Riff& r) { r.channels = 3; }, none, 0, 0x80630006u},
        {"48 kHz", [](Riff& r) { r.rate = 48000; }, none, 0, 0x80630006u},
        {"sub-format", same, [](std::vector<u8>& f) { f[20 + 24 + 15] ^= 1; }, 0, 0x80630006u},
        {"short fact", [](Riff& r) { r.fact_size = 2; }, none, 0, 0x80630006u},
        {"no fmt", [](Riff& r) { r.with_fmt = false; }, none, 0, 0x80630006u},
        {"short smpl", [](Riff& r) { r.loop = true; r.smpl_size = 40; }, none, 0, 0x80630011u},
        {"loop end before start",
         [](Riff& r) { r.loop = true; r.loop_start = 5000; r.loop_end = 5000; }, none, 0, 0x80630008u},
        {"loop end past the end",
         [](Riff& r) { r.loop = true; r.loop_start = 10; r.loop_end = 10 * 2048; }, none, 0, 0x80630008u},
        {"block align 0", [](Riff& r) { r.block_align = 0; }, none, 0, 0x80630008u},
        {"block align above the buffer", [](Riff& r) { r.block_align = 0x8000; r.frames = 1; }, none, 200,
         0x80630008u},
        {"end frame outside the data", [](Riff& r) { r.sample_count = 10 * 2048; }, none, 0, 0x80630008u},
        {"chunk past the buffer", same, [](std::vector<u8>& f) { put32(f, 16, 0x7FFFFFF0u); }, 0, 0x80630011u},
        {"streamed, one frame held", same, none, 96 + 0x1FF, 0x80630011u},
        {"leading RIFF too small", same,
         [](std::vector<u8>& f) { std::memcpy(&f[8], "AVI ", 4); put32(f, 4, 2); }, 0, 0x80630011u},
    };
    for (const Case& c : cases) {
        Riff r;
        c.shape(r);
        std::vector<u8> f = build(r);
        c.bytes(f);
        log_capture_clear();
        const u32 size = c.size ? (u32)c.size : (u32)f.size();
        EXPECT_EQ(set_data(f, size), c.error) << c.name;
        char line[64];
        std::snprintf(line, sizeof line, "atrac: SetData failed %08X", c.error);
        EXPECT_TRUE(log_contains(line)) << c.name;
        EXPECT_EQ(atrac_slot(0)->in_use, 0) << c.name;
        EXPECT_EQ(g_fake.creates, g_fake.destroys) << c.name;
    }
    // A decoder that cannot be made.
    g_fake.fail_create = true;
    const std::vector<u8> f = build(Riff{});
    EXPECT_EQ(set_data(f, (u32)f.size()), 0x80630008u);
    EXPECT_EQ(atrac_slot(0)->in_use, 0);
}

// A size of -1 (not known) leaves the chunk walk to the RIFF chunk's own length and to user
// memory: the chunks of a sound that happens to lie just past the file (or past the end of user
// memory) are not the file's.
TEST_F(AtracTest, SetDataOfUnknownSizeWalksOnlyTheRiffChunkInUserMemory) {
    const std::vector<u8> sound = build(Riff{});
    const std::vector<u8> chunks(sound.begin() + 12, sound.end());  // fmt, fact, data
    std::vector<u8> small(22, 0);  // RIFF of 14 bytes: WAVE and an empty-bodied JUNK chunk
    std::memcpy(&small[0], "RIFF", 4);
    put32(small, 4, 14);
    std::memcpy(&small[8], "WAVE", 4);
    std::memcpy(&small[12], "JUNK", 4);
    put32(small, 16, 2);
    std::vector<u8> past_end = small;
    put32(past_end, 4, 0xFFFFFFF0u);  // a RIFF length past user memory
    const u32 at_end = PARTITION_END - 22;
    const struct {
        const char* what;
        u32 addr;
        const std::vector<u8>& file;
        u32 error;
    } cases[] = {
        {"22-byte file", BUF, small, 0x80630011u},
        {"file at the end of user memory", at_end, past_end, 0x80630011u},
        {"a whole sound", BUF, sound, 0u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        guest_fill(c.addr, 0, 0x4000);
        put_bytes(c.addr, c.file.data(), (u32)c.file.size());
        if (c.file.size() == 22) put_bytes(c.addr + 22, chunks.data(), (u32)chunks.size());
        EXPECT_EQ(call(sceAtracSetDataAndGetID, c.addr, 0xFFFFFFFFu), c.error);
        if (c.error == 0) {
            EXPECT_EQ(call(sceAtracReleaseAtracID, 0), 0u);
        }
        EXPECT_EQ(atrac_slot(0)->in_use, 0);
    }
}

TEST_F(AtracTest, SetDataSkipsLeadingRiffAndReadsLongFact) {
    // A foreign RIFF first, then the ATRAC file; a 12-byte "fact" takes 184 off the offset.
    Riff r;
    r.fact_size = 12;
    r.sample_offset = 1000;
    r.loop = true;
    r.loop_start = 3000;
    r.loop_end = 9000;
    const std::vector<u8> atrac = build(r);
    std::vector<u8> f(20, 0);
    std::memcpy(&f[0], "RIFF", 4);
    put32(f, 4, 11);  // rounded up to 12
    std::memcpy(&f[8], "JUNK", 4);
    f.insert(f.end(), atrac.begin(), atrac.end());
    ASSERT_EQ(set_data(f, (u32)f.size()), 0u);
    const AtracSlot* s = atrac_slot(0);
    EXPECT_EQ(s->first_sample, 1000 - 184 + 368);
    EXPECT_EQ(s->loop_start, 3000 - 184 + 368);
    EXPECT_EQ(s->loop_end, 9000 - 184 + 368);
    EXPECT_EQ(s->frames_to_discard, 0);  // first sample inside frame 0: nothing dropped
    call(sceAtracGetSoundSample, 0, OUTS, OUTS + 4, OUTS + 8);
    EXPECT_EQ((i32)rd32(OUTS + 4), 3000 - 1000);
    EXPECT_EQ((i32)rd32(OUTS + 8), 9000 - 1000);
    const Decoded d = decode(0);
    EXPECT_EQ(d.samples, 2048 - 1184);
    EXPECT_EQ((i16)rd16(OUT), 0);
}

TEST_F(AtracTest, StreamedWithoutLoopPlaysEveryFrameThroughTheRing) {
    Riff r;
    r.frames = 24;
    std::size_t d = 0;
    const std::vector<u8> file = build(r, &d);
    const u32 size = (u32)d + 5 * 0x100 + 0x80;  // five and a half frames
    ASSERT_EQ(set_data(file, size), 0u);
    EXPECT_EQ(atrac_slot(0)->state, 4);
    // The half frame at the buffer end went to its start for the game to complete.
    EXPECT_EQ(rd32(BUF), 5u);
    const Played p = stream(0, file, size);
    std::vector<int> want;
    for (int k = 1; k < 24; ++k) want.push_back(k);
    EXPECT_EQ(p.frames, want);
    EXPECT_EQ(p.samples, 24 * 2048 - 2416);
    EXPECT_EQ(p.last_finish, 1);
    EXPECT_TRUE(p.saw_all_loaded);
    EXPECT_TRUE(p.wraps.empty());
    const Decoded after = decode(0);
    EXPECT_EQ(after.v0, 0x80630024u);
    EXPECT_EQ(after.finish, 1);
}

TEST_F(AtracTest, StreamedLoopAtTheLastSampleRequestsLoopData) {
    Riff r;
    r.frames = 24;
    r.loop = true;
    r.loop_start = 4000;
    r.loop_end = 24 * 2048 - 1 - 368;  // the last sample
    std::size_t d = 0;
    const std::vector<u8> file = build(r, &d);
    const u32 size = (u32)d + 6 * 0x100;
    ASSERT_EQ(set_data(file, size), 0u);
    EXPECT_EQ(atrac_slot(0)->state, 5);
    const Played p = stream(0, file, size);
    ASSERT_EQ(p.frames.size(), 23u);
    EXPECT_EQ(p.frames.front(), 1);
    EXPECT_EQ(p.frames.back(), 23);
    EXPECT_TRUE(p.saw_all_loaded);
    // Once the file end is in the buffer, requests go back to the loop: its start frame is
    // frame 0 here, since the loop start lies before sample 368 of frame 1.
    ASSERT_FALSE(p.wraps.empty());
    EXPECT_EQ(p.wraps.front().offset, (i32)d);
}

// State 6 would continue from a second buffer that nothing supplies (guest address 0): the
// stream ends at its loop end instead, and address 0 is never read.
TEST_F(AtracTest, StreamedLoopBeforeTheEndStopsAtTheLoopEnd) {
    Riff r;
    r.frames = 24;
    r.loop = true;
    r.loop_start = 4000;
    r.loop_end = 20000;
    std::size_t d = 0;
    const std::vector<u8> file = build(r, &d);
    const u32 size = (u32)d + 5 * 0x100;
    wr8(0, REJECT);  // a frame read from address 0 would fail with the decoder's error
    ASSERT_EQ(set_data(file, size), 0u);
    EXPECT_EQ(atrac_slot(0)->state, 6);
    const Played p = stream(0, file, size);
    std::vector<int> want;
    for (int k = 1; k <= 9; ++k) want.push_back(k);  // frame 9 holds the loop end
    EXPECT_EQ(p.frames, want);
    EXPECT_EQ(p.last_error, 0x80630024u);
    EXPECT_EQ(p.last_finish, 1);
    EXPECT_EQ(atrac_slot(0)->second_state, 1);
}

TEST_F(AtracTest, IdsErrorsAndDecoderRejects) {
    const std::vector<u8> f = build(Riff{});
    for (u32 id = 0; id < 6; ++id) ASSERT_EQ(set_data(f, (u32)f.size()), id);
    log_capture_clear();
    EXPECT_EQ(call(sceAtracSetDataAndGetID, BUF, (u32)f.size()), 0x80630003u);
    EXPECT_TRUE(log_lines().empty());
    EXPECT_EQ(call(sceAtracReleaseAtracID, 2), 0u);
    EXPECT_EQ(g_fake.destroys, 1);

    // Ids out of range or free: every handler but set-up refuses them.
    for (u32 id : {2u, 6u, 0xFFFFFFFFu})
        for (void (*h)(CpuContext&) : {sceAtracReleaseAtracID, sceAtracGetStreamDataInfo, sceAtracAddStreamData,
                                       sceAtracDecodeData, sceAtracGetSoundSample})
            EXPECT_EQ(call(h, id, OUT, OUTS, OUTS + 4, OUTS + 8), 0x80630005u) << id;

    EXPECT_EQ(call(sceAtracDecodeData, 0, OUT + 1, OUTS, OUTS + 4, OUTS + 8), 0x80630014u);

    // A frame the decoder refuses: error, finish 0, no position moves.
    const AtracSlot before = *atrac_slot(1);
    const AtracSlot* s = atrac_slot(1);
    wr8(BUF + (u32)s->decode_pos, REJECT);
    const Decoded d = decode(1);
    EXPECT_EQ(d.v0, 0x80630002u);
    EXPECT_EQ(d.finish, 0);
    EXPECT_EQ(d.samples, 0);
    EXPECT_EQ(s->decode_pos, before.decode_pos);
    EXPECT_EQ(s->current_sample, before.current_sample);

    // A negative buffer size counts as the whole 256 MB.
    atrac_reset();
    put_bytes(BUF, f.data(), (u32)f.size());
    ASSERT_EQ(call(sceAtracSetDataAndGetID, BUF, 0xFFFFFFFFu), 0u);
    EXPECT_EQ(atrac_slot(0)->buffer_size, 0x10000000);
    EXPECT_EQ(atrac_slot(0)->state, 2);
}

TEST_F(AtracTest, RegistersSixHandlersUnderTheirNids) {
    static const char* const names[] = {"sceAtracSetDataAndGetID", "sceAtracReleaseAtracID",
                                        "sceAtracGetStreamDataInfo", "sceAtracAddStreamData",
                                        "sceAtracDecodeData", "sceAtracGetSoundSample"};
    std::vector<StubEntry> stubs;
    for (const char* n : names) add_stub(stubs, "sceAtrac3plus", n);
    hle_reset();
    install_stubs(stubs);
    atrac_register();
    log_capture_clear();
    hle_resolve_stubs();
    EXPECT_TRUE(log_contains("hle: 6 imports, 0 unimplemented (return 0)"));
    for (u32 i = 0; i < 6; ++i) EXPECT_STREQ(hle_stub_name(i), names[i]);
}

}  // namespace
}  // namespace media_atrac_unit_test

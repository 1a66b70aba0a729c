// The sound device's stream slots and sample loading on the real file path: files served by the
// runtime's file-system module through the game's file table and disc index, the slots' streamed
// readers with their worker threads on the in-process kernel, and the game heap on the kernel's
// own pool. Only system functions are doubles: the ATRAC3 decoder is scripted, the SAS and audio
// output calls are recorded.
#include <gtest/gtest.h>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include "game/platform/runtime_link.h"
#include "game/sound/device/device.h"
#include "game/engine/keyed_tree.h"
#include "game/sound/containers/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/manager/manager.h"
#include "game/toolkit/toolkit.h"
#include "tests/platform/file_layer_fixture.h"
#include "tests/sound/sound_image.h"

namespace sound_files_test {
namespace {
using namespace snd;
using namespace file_test;

constexpr u32 ACTION_AT = 0x08910600u;  // where this test's image has the reader's actions
constexpr u32 NAME = 0x08A40000u;       // stream names handed to the slots
constexpr u32 FEED = 0x08A50000u;       // where the scripted decoder wants its next input
constexpr u32 FEED_BYTES = 2000;
constexpr u32 TOTAL_FRAMES = 999;

const std::vector<u8> kMusic = bytes_of(50000, 21);

// ---- The scripted decoder ----------------------------------------------------------------------------
struct Decoder {
    i32 next_id = 3;
    std::vector<std::vector<u8>> headers;  // the bytes each set-up was given
    std::vector<std::vector<u8>> feeds;    // the bytes each added chunk brought
    std::vector<i32> released;
    u32 decodes_left = 1000;  // decodes before the data is all decoded
    u32 decode_calls = 0;
    i32 set_up_error = 0;  // non-zero: the set-up refuses the data with this code
    i32 sample_error = 0;  // non-zero: the sample query fails with this code
};
Decoder g_dec;

std::vector<u8> guest_bytes(u32 at, u32 n) {
    std::vector<u8> v(n);
    for (u32 i = 0; i < n; ++i) v[i] = rd8(at + i);
    return v;
}
std::string str_at(u32 at) {
    std::string s;
    for (u32 i = 0; i < 4096 && rd8(at + i) != 0; ++i) s += (char)rd8(at + i);
    return s;
}
std::vector<u8> slice(const std::vector<u8>& v, u32 from, u32 n) {
    return std::vector<u8>(v.begin() + from, v.begin() + from + n);
}

void atrac_set_data(CpuContext& c) {
    g_dec.headers.push_back(guest_bytes(c.a0(), c.a1()));
    c.v0() = g_dec.set_up_error != 0 ? (u32)g_dec.set_up_error : (u32)g_dec.next_id++;
}
void atrac_sound_sample(CpuContext& c) {
    wr32(c.a1(), TOTAL_FRAMES);
    c.v0() = (u32)g_dec.sample_error;
}
void atrac_stream_info(CpuContext& c) {
    wr32(c.a1(), FEED);
    wr32(c.a2(), FEED_BYTES);
    c.v0() = 0;
}
void atrac_add(CpuContext& c) {
    g_dec.feeds.push_back(guest_bytes(FEED, c.a1()));
    c.v0() = 0;
}
void atrac_decode(CpuContext& c) {
    ++g_dec.decode_calls;
    const bool last = g_dec.decodes_left == 0 || --g_dec.decodes_left == 0;
    const u32 frames = last ? 10u : BLOCK_FRAMES;
    for (u32 i = 0; i < 2 * frames; ++i) wr16(c.a1() + 2 * i, 100);
    wr32(c.a2(), frames);
    c.v0() = last ? ATRAC_ALL_DECODED : 0u;
}
void atrac_release(CpuContext& c) {
    g_dec.released.push_back((i32)c.a0());
    c.v0() = 0;
}
void quiet_zero(CpuContext& c) { c.v0() = 0; }

// ---- The sound manager's slot registry -----------------------------------------------------------------
constexpr u32 CONTEXT_KEY = 0x51;  // the context whose registry the level bank registers into

// The sound manager's start-up and one open context: its registry is the current one.
void registry_open(CpuContext& ctx) {
    index_stack_give_back_put();
    gcall<entry::sound_manager_statics>(ctx, 1u, 0xFFFFu);
    gcall<entry::sound_bank_registry_static>(ctx, 1u, 0xFFFFu);
    gcall<entry::sound_scope_open>(ctx, CONTEXT_KEY, 0u);
}
// The sample slot the current registry gave `key`, or -1 when it holds no such key.
i32 slot_of(CpuContext& ctx, u32 key) {
    const u32 v = gcall<entry::sound_keyed_tree_find>(ctx, entry::sound_current_registry.get() + sreg::KEYS, key, 1u);
    return v != 0 ? (i32)rd32(v) : -1;
}

class SoundFiles : public FileLayerFixture {
protected:
    void SetUp() override {
        FileLayerFixture::SetUp();
        kernel_register();  // real delays: the readers' workers must get to run
        g_dec = Decoder{};
        const std::pair<const char*, HleHandler> system[] = {
            {"sceAtracSetDataAndGetID", atrac_set_data}, {"sceAtracGetSoundSample", atrac_sound_sample},
            {"sceAtracGetStreamDataInfo", atrac_stream_info}, {"sceAtracAddStreamData", atrac_add},
            {"sceAtracDecodeData", atrac_decode},          {"sceAtracReleaseAtracID", atrac_release},
            {"__sceSasSetPause", quiet_zero},               {"__sceSasSetKeyOff", quiet_zero},
            {"sceKernelDcacheWritebackInvalidateAll", quiet_zero},
        };
        for (const auto& [n, h] : system) import_double(n, h);
        // The formatter's tables are the image's: d to its integer handler, the rest general.
        sound_image::format_tables_put();
        // The reader's texts, short waits, and its action table bound by the start-up step.
        stream_reader_image_put(ACTION_AT);
        game_image_loaded();
        // The game heap on the kernel's pool, from the first allocation on.
        entry::heap_pool_pending.set(1);
        for (u32 i = 0; i < 2; ++i) wrf(entry::sound_master_levels + 4 * i, 1.0f);  // the service's levels
        sound_image::device_put(0.0001f);
    }
};

// ---- Guest-side steps ------------------------------------------------------------------------------------------
// The device's locks as their files' start-up steps make them, then the file layer and both
// slots with their readers, as the device's start makes them.
void start_up(CpuContext& ctx) {
    sound_image::device_locks_start(ctx);
    ASSERT_EQ(gcall<entry::device_init>(ctx), 0u);
    call_guest(ctx, file_table_static, 1, 0xFFFF);
    gcall<entry::snd_stream_setup>(ctx);
}
u32 name(const std::string& s, u32 k = 0) {
    const u32 at = NAME + 0x100 * k;
    for (size_t i = 0; i <= s.size(); ++i) wr8(at + (u32)i, i < s.size() ? (u8)s[i] : 0);
    return at;
}
u32 start(CpuContext& ctx, u32 channel, u32 name_at, i32 length = -1, u32 offset = 100) {
    return gcall<entry::snd_stream_start>(ctx, channel, name_at, offset, (u32)length, 0u);
}
u32 block(u32 k) { return entry::snd_mix_area + BLOCK_BYTES * k; }
u32 decode(CpuContext& ctx, u32 s, u32 k = 0) { return stream_decode(ctx, s, block(k), block(k + 1), 0x08A60000u); }
// Output passes of slot s until its decoder is set up (the reader's worker buffers the file
// meanwhile); false when that never happens within the bound.
bool decode_until_set_up(CpuContext& ctx, u32 s) {
    for (u32 i = 0; i < 2000; ++i) {
        decode(ctx, s);
        if (get(slot_at(s), slot::atrac_id) >= 0) return true;
        sys_call(ctx, "sceKernelDelayThread", {1000});
    }
    return false;
}
// Waits until slot s's reader holds n bytes ahead (bounded).
void wait_buffered(CpuContext& ctx, u32 s, u32 n) {
    const u32 r = rd32(entry::snd_stream_readers + 4 * s);
    for (u32 i = 0; i < 2000 && get(r, stream_reader::available) < n &&
                get(r, stream_reader::position) + get(r, stream_reader::available) < get(r, stream_reader::file_size);
         ++i)
        sys_call(ctx, "sceKernelDelayThread", {1000});
}

// ---- Stream slots on real files ---------------------------------------------------------------------------
// A slot opens its file through the reader, sets the decoder up from the section's first bytes,
// feeds it the following bytes in order, and loops back to the section's start.
void stream_main(CpuContext& ctx, u32) {
    start_up(ctx);
    const u32 e = slot_at(0);
    EXPECT_EQ(start(ctx, 5, name("music.at3")), 1u);
    EXPECT_EQ(get(e, slot::active), 1);
    EXPECT_EQ(get(e, slot::open_pending), 1);
    gcall<entry::snd_stream_play>(ctx, 5u, 1u);
    ASSERT_TRUE(decode_until_set_up(ctx, 0));
    EXPECT_EQ(get(e, slot::atrac_id), 3);
    EXPECT_EQ(get(e, slot::end_position), 50000u);  // length -1: to the file's end
    EXPECT_EQ(get(e, slot::total_frames), (i32)TOTAL_FRAMES);
    EXPECT_FLOAT_EQ(gcall_f<entry::snd_stream_duration>(ctx, 5u), 499.5f);
    ASSERT_EQ(g_dec.headers.size(), 1u);
    EXPECT_TRUE(g_dec.headers[0] == slice(kMusic, 100, STREAM_HEADER_BYTES)) << "the section's first bytes";

    // Each decode adds the next bytes of the file.
    g_dec.decodes_left = 3;
    for (u32 k = 0; k < 2; ++k) {
        wait_buffered(ctx, 0, FEED_BYTES);
        EXPECT_EQ(decode(ctx, 0), 1u) << k;
    }
    ASSERT_EQ(g_dec.feeds.size(), 2u);
    EXPECT_TRUE(g_dec.feeds[0] == slice(kMusic, 100 + STREAM_HEADER_BYTES, FEED_BYTES));
    EXPECT_TRUE(g_dec.feeds[1] == slice(kMusic, 100 + STREAM_HEADER_BYTES + FEED_BYTES, FEED_BYTES));
    // The data ends: the looping slot gives its decoder up, rewinds the reader (which answers 0
    // while streaming) and sets up again from the section's start.
    for (u32 i = 0; i < 2 * BLOCK_FRAMES; ++i) wr16(block(0) + 2 * i, 555);
    EXPECT_EQ(decode(ctx, 0), 0u);
    EXPECT_EQ((i16)rd16(block(0) + 2 * 19), 100);  // the last ten frames decoded
    EXPECT_EQ((i16)rd16(block(0) + 2 * 20), 0);    // then silence to the block's end
    EXPECT_EQ((i16)rd16(block(0) + 2 * 4095), 0);
    EXPECT_EQ(g_dec.released, std::vector<i32>{3});
    EXPECT_EQ(get(e, slot::active), 1);
    EXPECT_EQ(get(e, slot::open_pending), 1);
    g_dec.decodes_left = 1000;
    ASSERT_TRUE(decode_until_set_up(ctx, 0));
    EXPECT_EQ(get(e, slot::atrac_id), 4);
    ASSERT_EQ(g_dec.headers.size(), 2u);
    EXPECT_TRUE(g_dec.headers[1] == slice(kMusic, 100, STREAM_HEADER_BYTES)) << "looped to the section's start";

    // An explicit length on the second slot ends its section there.
    EXPECT_EQ(start(ctx, 6, name("music.at3", 1), 1000, 300), 1u);
    ASSERT_TRUE(decode_until_set_up(ctx, 1));
    EXPECT_EQ(get(slot_at(1), slot::end_position), 1300u);
    EXPECT_EQ(get(stream_name_at(1), stream_name::offset), 300);
    EXPECT_TRUE(g_dec.headers.back() == slice(kMusic, 300, STREAM_HEADER_BYTES));
}

TEST_F(SoundFiles, SlotsStreamTheirSectionAndLoopBack) {
    serve({{"MUSIC.AT3", kMusic}});
    run_main(stream_main);
    EXPECT_EQ(fatal_message, "");
}

// Both slots taken, the bound slot reused, a finished slot's decoder given up, a missing file.
void reuse_main(CpuContext& ctx, u32) {
    start_up(ctx);
    const u32 music = name("music.at3");
    ASSERT_EQ(start(ctx, 5, music), 1u);
    ASSERT_EQ(start(ctx, 6, name("music.at3", 1)), 1u);
    EXPECT_EQ(start(ctx, 7, name("music.at3", 2)), 0u);  // both slots bound to other channels
    ASSERT_TRUE(decode_until_set_up(ctx, 0));
    ASSERT_EQ(get(slot_at(0), slot::atrac_id), 3);
    EXPECT_EQ(start(ctx, 5, music), 1u);  // the bound slot: its stream is stopped first
    EXPECT_EQ(g_dec.released, std::vector<i32>{3});
    EXPECT_EQ(get(slot_at(0), slot::channel), 5);
    EXPECT_EQ(get(slot_at(1), slot::channel), 6);
    // A finished slot that still holds its decoder gives it up instead of waiting for ever.
    ASSERT_TRUE(decode_until_set_up(ctx, 0));
    const i32 held = get(slot_at(0), slot::atrac_id);
    set(slot_at(0), slot::finished, u8{1});
    EXPECT_EQ(start(ctx, 5, music), 1u);
    EXPECT_EQ(g_dec.released.back(), held);
    // A file the disc does not hold.
    EXPECT_EQ(start(ctx, 5, name("gone.at3", 3)), 0u);
}

TEST_F(SoundFiles, SlotChoiceAndReuse) {
    serve({{"MUSIC.AT3", kMusic}});
    run_main(reuse_main);
    EXPECT_EQ(fatal_message, "");
}

// A decoder that refuses the stream's first bytes, or fails the sample query after taking
// them: the slot ends as a played-out one does (not pending, not active, its finish event set)
// instead of waiting on the output thread for ever, and a taken decoder id is given back.
void set_up_failure_main(CpuContext& ctx, u32) {
    start_up(ctx);
    struct Case {
        const char* what;
        i32 set_up_error, sample_error;
        std::vector<i32> released;
    };
    const Case cases[] = {
        {"the set-up refuses the data", (i32)0x80630002, 0, {}},
        {"the sample query fails", 0, (i32)0x80630002, {3}},
    };
    const u32 e = slot_at(0), ev = rd32(entry::snd_stream_event_ptrs);
    for (const Case& c : cases) {
        g_dec = Decoder{};
        g_dec.set_up_error = c.set_up_error;
        g_dec.sample_error = c.sample_error;
        ASSERT_EQ(start(ctx, 5, name("music.at3")), 1u) << c.what;
        gcall<entry::snd_stream_play>(ctx, 5u, 1u);
        for (u32 i = 0; i < 2000 && g_dec.headers.empty(); ++i) {
            decode(ctx, 0);
            sys_call(ctx, "sceKernelDelayThread", {1000});
        }
        ASSERT_EQ(g_dec.headers.size(), 1u) << c.what;
        EXPECT_EQ(get(e, slot::open_pending), 0) << c.what;
        EXPECT_EQ(get(e, slot::active), 0) << c.what;
        EXPECT_EQ(get(e, slot::finished), 1) << c.what;
        EXPECT_EQ(get(e, slot::atrac_id), -1) << c.what;
        EXPECT_EQ(get(ev, stream_event::set), 1) << c.what;
        EXPECT_EQ(g_dec.released, c.released) << c.what;
        // Further output passes try no second set-up.
        for (u32 k = 0; k < 3; ++k) EXPECT_EQ(decode(ctx, 0), 0u) << c.what;
        EXPECT_EQ(g_dec.headers.size(), 1u) << c.what;
        gcall<entry::snd_stream_stop_channel>(ctx, 5u);
    }
}

TEST_F(SoundFiles, DecoderSetUpFailureEndsTheSlot) {
    serve({{"MUSIC.AT3", kMusic}});
    run_main(set_up_failure_main);
    EXPECT_EQ(fatal_message, "");
}

// A reader that never takes the file (its worker stuck in an open) is tried a bounded number of
// times: 32 passes of 32 tries, each refused try followed by one retry sleep and each pass by
// one wait.
u32 g_delays_before = 0, g_cb_delays_before = 0;
void retries_main(CpuContext& ctx, u32) {
    start_up(ctx);
    const u32 r = rd32(entry::snd_stream_readers);
    set(r, stream_reader::state, (i32)stream_reader::OPENING);
    g_delays_before = calls_of("sceKernelDelayThread");
    g_cb_delays_before = calls_of("sceKernelDelayThreadCB");
    EXPECT_EQ(start(ctx, 5, name("music.at3")), 0u);
    EXPECT_EQ(calls_of("sceKernelDelayThread") - g_delays_before, 32u * 32u);
    EXPECT_EQ(calls_of("sceKernelDelayThreadCB") - g_cb_delays_before, 32u);
    EXPECT_EQ(get(slot_at(0), slot::finished), 1);
    EXPECT_EQ(get(slot_at(0), slot::loop), 0);
}

TEST_F(SoundFiles, OpenRetriesAreBounded) {
    serve({{"MUSIC.AT3", kMusic}});
    run_main(retries_main);
    EXPECT_EQ(fatal_message, "");
}

// Pause, suspension, the finish event, named streams and channel forwarding of streamed samples.
void slots_main(CpuContext& ctx, u32) {
    start_up(ctx);
    const u32 e = slot_at(0);
    // A paused, finished slot signals its event once; a new stream clears it.
    ASSERT_EQ(start(ctx, 5, name("music.at3")), 1u);
    set(e, slot::open_pending, u8{0});
    set(e, slot::decoding, u8{1});
    set(e, slot::finished, u8{1});
    const u32 sets = calls_of("sceKernelSetEventFlag"), ev = rd32(entry::snd_stream_event_ptrs);
    EXPECT_EQ(decode(ctx, 0), 0u);
    EXPECT_EQ(rdf(0x08A60000u), 0.0f);
    decode(ctx, 0, 1);
    EXPECT_EQ(calls_of("sceKernelSetEventFlag") - sets, 1u);
    EXPECT_EQ(get(ev, stream_event::set), 1);
    set(e, slot::atrac_id, -1);
    ASSERT_EQ(start(ctx, 5, name("music.at3")), 1u);
    EXPECT_EQ(get(ev, stream_event::set), 0);

    // Suspension pauses the playing slot and refuses starts until the resume.
    gcall<entry::snd_stream_play>(ctx, 5u, 0u);
    gcall<entry::sound_pause_streams>(ctx);
    EXPECT_EQ(get(e, slot::paused), 1);
    EXPECT_EQ(start(ctx, 5, name("music.at3")), 0u);
    gcall<entry::sound_resume_streams>(ctx);
    EXPECT_EQ(get(e, slot::paused), 0);
    EXPECT_EQ(get(e, slot::suspended), 0);
    EXPECT_EQ(get(slot_at(1), slot::paused), 1);  // it was never playing
    gcall<entry::snd_stream_stop_channel>(ctx, 5u);

    // Named streams play on channels 16 + i with the file's extension made .at3.
    EXPECT_EQ(gcall<entry::snd_named_stream_is_finished>(ctx, 0u), 1u);
    const u32 song = name("music.wav", 1);
    EXPECT_EQ(gcall<entry::snd_named_stream_play>(ctx, 0u, song, 1u), 1u);
    EXPECT_EQ(str_at(stream_name_at(0)), "music.at3");
    EXPECT_EQ(get(e, slot::channel), 16);
    EXPECT_EQ(get(e, slot::category), 1);
    EXPECT_EQ(gcall<entry::snd_named_stream_is_finished>(ctx, 0u), 0u);
    EXPECT_EQ(gcall<entry::snd_named_stream_play>(ctx, 1u, song, 1u), 1u);
    EXPECT_EQ(gcall<entry::snd_named_stream_play>(ctx, 2u, song, 1u), 0u);
    gcall<entry::snd_named_stream_stop_if_playing>(ctx, 1u);
    EXPECT_EQ(gcall<entry::snd_named_stream_is_finished>(ctx, 1u), 1u);
    EXPECT_EQ(gcall<entry::snd_named_stream_play>(ctx, 2u, song, 1u), 1u);
    gcall<entry::snd_named_stream_set_volume>(ctx, 0u, 0.75f);
    EXPECT_EQ(get(e, slot::volume), 0.75f);
    gcall<entry::snd_named_stream_stop>(ctx, 0u);
    gcall<entry::snd_named_stream_stop>(ctx, 2u);
    // Names from level and music files: too short ones are refused; a long one is cut to 255
    // characters, which no disc path can hold, so it is refused too and the slot stays free.
    EXPECT_EQ(gcall<entry::snd_named_stream_play>(ctx, 0u, name("abc", 2), 0u), 0u);
    EXPECT_EQ(get(e, slot::channel), -1);
    name(std::string(300, 'x'), 4);
    EXPECT_EQ(gcall<entry::snd_named_stream_play>(ctx, 0u, NAME + 0x400, 0u), 0u);
    EXPECT_EQ(get(e, slot::channel), -1);
    EXPECT_EQ(str_at(stream_name_at(0)), "music.at3");

    // A streamed sample played on a channel binds a slot to it.
    const u32 streamed = sample_at(21);
    set(streamed, sample::kind, (i32)KIND_STREAMED);
    set(streamed, sample::data, name("music.at3", 3));
    set(streamed, sample::size_owned, 0u);
    set(streamed, sample::length, -1);
    EXPECT_EQ(gcall<entry::snd_channel_play>(ctx, 21u, 3u), 1u);
    EXPECT_EQ(get(e, slot::channel), 3);
    EXPECT_EQ(gcall<entry::snd_channel_set_pitch>(ctx, 3u, -0.0f), 1u);
    EXPECT_EQ(get(e, slot::paused), 1);
    EXPECT_EQ(gcall<entry::snd_channel_start>(ctx, 3u, 1u), 1u);
    EXPECT_EQ(get(e, slot::loop), 1);
    EXPECT_EQ(gcall<entry::snd_channel_is_active>(ctx, 3u), 1u);
    EXPECT_EQ(gcall<entry::snd_channel_stop>(ctx, 3u), 1u);
    EXPECT_EQ(get(e, slot::channel), -1);
    EXPECT_EQ(rd32(entry::snd_channel_sample + 12), 0xFFFFFFFFu);
}

TEST_F(SoundFiles, PauseSuspensionNamedStreamsAndChannels) {
    serve({{"MUSIC.AT3", kMusic}});
    run_main(slots_main);
    EXPECT_EQ(fatal_message, "");
}

// ---- Loading through the file table ---------------------------------------------------------------------------
void put_be(std::vector<u8>& f, u32 at, u32 v) {
    for (u32 k = 0; k < 4; ++k) f[at + k] = (u8)(v >> (24 - 8 * k));
}
void put_le(std::vector<u8>& f, u32 v) {
    for (u32 k = 0; k < 4; ++k) f.push_back((u8)(v >> (8 * k)));
}
struct BankRecord {
    u32 key, rate, size;
};
std::vector<u8> bank_file(u32 data_size, const std::vector<BankRecord>& recs) {
    std::vector<u8> f(data_size, 0x22);
    for (const auto& r : recs) {
        put_le(f, r.key);
        put_le(f, r.rate);
        put_le(f, r.size);
    }
    return f;
}
std::vector<u8> sample_file(u32 n) {
    std::vector<u8> f(n, 0x11);
    if (n >= 20) put_be(f, 16, 22050);
    return f;
}

// Bytes of the chunks the heap has handed out: walked from the pool's first chunk to the top
// chunk (a chunk is in use when the next one's low bit says so), less the chunks waiting on the
// eleven fast lists (they keep that bit until reused or merged).
u32 heap_bytes_held() {
    const u32 state = entry::heap_state, top = rd32(state + 48);
    const u32 first = ((entry::heap_pool_end.get() - entry::heap_pool_size.get() + 4095u) & ~4095u) + 8u;
    i64 held = 0;
    for (u32 c = first, n = 0; top != 0 && c != 0 && c < top && n < 100000; ++n) {
        const u32 size = rd32(c + 4) & ~3u;
        if (size == 0) break;
        if ((rd32(c + size + 4) & 1u) != 0) held += size;
        c += size;
    }
    for (u32 i = 0; i < 11; ++i)
        for (u32 c = rd32(state + 4 + 4 * i), n = 0; c != 0 && n < 100000; c = rd32(c + 8), ++n) held -= rd32(c + 4) & ~3u;
    return (u32)held;
}
std::vector<u32> drain_heap(CpuContext& ctx) {
    std::vector<u32> held;
    for (u32 size = 1u << 24; size >= 16; size >>= 1)
        for (u32 b; (b = gcall<entry::mem_alloc_aligned>(ctx, 16u, size)) != 0;) held.push_back(b);
    return held;
}
u32 open_file(CpuContext& ctx, const char* file) {
    const u32 h = gcall<entry::file_open_direct>(ctx, name(file, 8));
    EXPECT_LT((i32)h, (i32)FILE_HANDLES) << file;
    return h;
}

void sample_load_main(CpuContext& ctx, u32) {
    start_up(ctx);
    gcall<entry::mem_free>(ctx, gcall<entry::mem_alloc_aligned>(ctx, 16u, 16u));  // the pool is made
    struct Case {
        const char* what;
        const char* file;
        u32 size, id;
        bool alloc_fails;
        u32 result;  // 1: the sample keeps its block; 0: the heap is left as it was
    };
    const Case cases[] = {
        {"below the header", "S200.BIN", 47, 7, false, 0},
        {"header only", "S200.BIN", 48, 7, false, 0},
        {"id outside the table", "S200.BIN", 112, 3650, false, 0},
        {"allocation fails", "S200.BIN", 112, 7, true, 0},
        {"short file", "S100.BIN", 112, 7, false, 0},
        {"a good file", "S200.BIN", 112, 7, false, 1},
    };
    for (const Case& k : cases) {
        const u32 h = open_file(ctx, k.file);
        const u32 before = heap_bytes_held();
        std::vector<u32> held;
        if (k.alloc_fails) held = drain_heap(ctx);
        EXPECT_EQ(gcall<entry::snd_bank_load>(ctx, h, k.size, k.id), k.result) << k.what;
        for (u32 b : held) gcall<entry::mem_free>(ctx, b);
        if (k.result == 0) EXPECT_EQ(heap_bytes_held(), before) << k.what;
        else EXPECT_GE(heap_bytes_held(), before + 64) << k.what;
        gcall<entry::file_close>(ctx, h);
    }
    const u32 e = sample_at(7);
    EXPECT_EQ(get(e, sample::kind), (i32)KIND_RESIDENT);
    EXPECT_EQ(get(e, sample::data) % 64, 0u);
    EXPECT_EQ(get(e, sample::size_owned), (64u << 1) | 1u);
    EXPECT_EQ(get(e, sample::base_pitch), 22050.0f * 0.25f);
    EXPECT_EQ(rd8(get(e, sample::data)), 0x11);
    EXPECT_EQ(entry::context_id_count.get(), 0);
}

TEST_F(SoundFiles, SampleFileLoadAndHostileSizes) {
    serve({{"S200.BIN", sample_file(200)}, {"S100.BIN", sample_file(100)}});
    run_main(sample_load_main);
    EXPECT_EQ(fatal_message, "");
}

void bank_main(CpuContext& ctx, u32) {
    start_up(ctx);
    registry_open(ctx);
    // The level bank: the least block size, the refused record's bytes skipped, 64-byte rounding.
    // Key 1 is registered already, so the registry refuses it a second slot.
    entry::snd_bank_first_load.set(1);  // as the image holds it
    const i32 first = (i32)gcall<entry::sound_slot_register>(ctx, 1u, 0u);
    ASSERT_GE(first, 0);
    const i32 taken = get(u32{entry::sound_slot_pool}, ipool::taken);
    u32 h = open_file(ctx, "BANK.BIN");
    EXPECT_EQ(gcall<entry::sound_stream_register>(ctx, h, 1000u, 3u), 1u);
    gcall<entry::file_close>(ctx, h);
    const u32 block0 = entry::snd_bank_block.get();
    EXPECT_NE(block0, 0u);
    EXPECT_EQ(entry::snd_bank_size.get(), 0x235C56u);
    // Keys 2 and 3 took a slot each; key 1 kept its own, whose sample the bank left alone.
    EXPECT_EQ(get(u32{entry::sound_slot_pool}, ipool::taken), taken + 2);
    EXPECT_EQ(slot_of(ctx, 1), first);
    const i32 s2 = slot_of(ctx, 2), s3 = slot_of(ctx, 3);
    ASSERT_GE(s2, 0);
    ASSERT_GE(s3, 0);
    EXPECT_EQ(get(sample_at((u32)first), sample::kind), 0);
    EXPECT_EQ(get(sample_at((u32)s2), sample::data), block0 + 128);
    EXPECT_EQ(get(sample_at((u32)s2), sample::size_owned), 100u);
    EXPECT_EQ(get(sample_at((u32)s2), sample::base_pitch), 11025.0f * 0.5f);
    EXPECT_EQ(get(sample_at((u32)s3), sample::data), block0 + 192);
    EXPECT_EQ(rd8(block0 + 128), 0x22);
    // A reload only reads the data again; data larger than the block is refused.
    h = open_file(ctx, "SHORT.BIN");
    EXPECT_EQ(gcall<entry::sound_stream_register>(ctx, h, 500u, 3u), 1u);
    EXPECT_EQ(get(u32{entry::sound_slot_pool}, ipool::taken), taken + 2) << "no key registered";
    EXPECT_EQ(gcall<entry::sound_stream_register>(ctx, h, 0x235C57u, 0u), 0u);
    gcall<entry::file_close>(ctx, h);

    struct Case {
        const char* what;
        const char* file;
        u32 data_size, count;
        u32 result;
        u32 registered;  // of the files' keys 5 and 6
    };
    const Case cases[] = {
        {"count 0", "H0.BIN", 100, 0, 1, 0},
        {"record past the data", "H1.BIN", 100, 2, 0, 1},
        {"count beyond the file's records", "H2.BIN", 100, 3651, 0, 1},
        {"file ends inside the records", "H2.BIN", 100, 3, 0, 1},
    };
    for (const Case& k : cases) {
        entry::snd_bank_first_load.set(1);
        h = open_file(ctx, k.file);
        EXPECT_EQ(gcall<entry::sound_stream_register>(ctx, h, k.data_size, k.count), k.result) << k.what;
        u32 registered = 0;
        for (const u32 key : {5u, 6u})
            if (gcall<entry::sound_key_is_registered>(ctx, key) != 0) {
                ++registered;
                gcall<entry::sound_registry_remove_key>(ctx, entry::sound_current_registry.get(), key);
            }
        EXPECT_EQ(registered, k.registered) << k.what;
        gcall<entry::file_close>(ctx, h);
    }
    drain_heap(ctx);
    entry::snd_bank_first_load.set(1);
    h = open_file(ctx, "H0.BIN");
    EXPECT_EQ(gcall<entry::sound_stream_register>(ctx, h, 100u, 0u), 0u);
    EXPECT_EQ(entry::snd_bank_size.get(), 0u);
}

// A bank of more records than the sample table has entries: the registry gives out every free
// slot to the first records, the rest get none and are passed over, and the load succeeds.
constexpr u32 FULL_RECORDS = 3651, FULL_KEY0 = 1000;
void full_bank_main(CpuContext& ctx, u32) {
    start_up(ctx);
    registry_open(ctx);
    entry::snd_bank_first_load.set(1);  // as the image holds it
    const u32 h = open_file(ctx, "FULL.BIN");
    EXPECT_EQ(gcall<entry::sound_stream_register>(ctx, h, 64u, FULL_RECORDS), 1u);
    gcall<entry::file_close>(ctx, h);
    EXPECT_EQ(get(u32{entry::sound_slot_pool}, ipool::taken), 3650) << "every slot given out";
    const i32 first = slot_of(ctx, FULL_KEY0);
    ASSERT_GE(first, 0);
    EXPECT_EQ(get(sample_at((u32)first), sample::kind), (i32)KIND_RESIDENT);
    EXPECT_EQ(slot_of(ctx, FULL_KEY0 + FULL_RECORDS - 1), -1) << "past the table: no slot";
}

TEST_F(SoundFiles, LevelBankOfMoreRecordsThanTheTableTakesTheFirst) {
    std::vector<BankRecord> recs;
    for (u32 i = 0; i < FULL_RECORDS; ++i) recs.push_back({FULL_KEY0 + i, 8000, 0});
    serve({{"FULL.BIN", bank_file(64, recs)}});
    run_main(full_bank_main);
    EXPECT_EQ(fatal_message, "");
}

TEST_F(SoundFiles, LevelBankRecordsAndHostileInput) {
    serve({{"BANK.BIN", bank_file(1000, {{1, 8000, 100}, {2, 11025, 50}, {3, 22050, 64}})},
           {"SHORT.BIN", bank_file(500, {})},
           {"H0.BIN", bank_file(100, {})},
           {"H1.BIN", bank_file(100, {{5, 8000, 64}, {6, 8000, 40}})},
           {"H2.BIN", bank_file(100, {{5, 8000, 64}})}});
    run_main(bank_main);
    EXPECT_EQ(fatal_message, "");
}
}  // namespace
}  // namespace sound_files_test

// Clip chunks built by the tests: float-form clips ("HANM") with the sections of each version,
// compressed clips ("HCAN") with their packed tracks and the conversion of old rotation words,
// and hostile counts refused or cut off.
#include <cmath>
#include <gtest/gtest.h>
#include <algorithm>
#include "tests/resources/anim_chunk_fixture.h"

namespace resources_clip_chunks_test {
namespace {

namespace {
using namespace anim_test;
class ClipChunks : public AnimChunkFixture {
protected:
    void SetUp() override {
        AnimChunkFixture::SetUp();
        put_float(entry::packed_clip_clamp_max.addr, 2.0f);
    }
};

u32 hanm(CpuContext& ctx, i32 version, u32 flags, const Payload& p) {
    return AnimChunkFixture::load<entry::hanm_chunk_load>(ctx, "HANM", version, flags, {}, p);
}
u32 hcan(CpuContext& ctx, i32 version, u32 flags, u32 a, u32 k, u32 p, u32 r, const Payload& payload) {
    return AnimChunkFixture::load<entry::hcan_chunk_load>(ctx, "HCAN", version, flags,
                                                          {a, 0x3FC00000u, 0x40200000u, 0x40600000u, k, p, r}, payload);
}
// n rotation keys of 20 bytes whose floats count up from `seed`.
Payload& keys(Payload& p, u32 n, float seed) {
    for (u32 i = 0; i < 5 * n; ++i) p.f(seed + (float)i);
    return p;
}
Payload& vec3s(Payload& p, u32 n, float seed) {
    for (u32 i = 0; i < 3 * n; ++i) p.f(seed + (float)i);
    return p;
}
}  // namespace

TEST_F(ClipChunks, HanmReadsEverySectionOfTheNewestVersion) {
    run_loader([&](CpuContext& ctx) {
        // The image's constants of the clip steps: track 0 shorter than 0.5 hands the reference to
        // track 1; the radius is half the box diagonal.
        entry::clip_reference_length_max.set(0.5f);
        entry::clip_bounds_radius_scale.set(0.5f);
        Payload p;
        p.word(2).f(1.5f).str("Walk");
        p.word(2).byte(0);
        keys(p, 2, 100.0f);
        vec3s(p, 2, 200.0f);
        p.word(0).byte(1);  // an empty track still carries its flag byte
        p.word(5).byte(1);
        keys(p, 5, 300.0f);
        vec3s(p, 1, 400.0f);  // one position for the whole track
        p.f(2.5f).f(3.5f);                                          // second and third floats
        p.f(0.25f).f(0.75f);                                        // per-track values (A of them)
        p.word(1).word(0xAAAA).word(0xBBBB).word(0xCCCC);           // one 12-byte record
        p.f(-1).f(1).f(-2).f(2).f(-3).f(3);                         // box
        p.f(-2.0f);                                                 // clamped float
        p.word(2).f(0.1f).word(7).f(0.2f).f(0.3f).word(8).f(0.4f);  // events: start, value, end
        ASSERT_EQ(hanm(ctx, 15, 0x1 | 0x2 | 0x8 | 0x10 | 0x200, p), 1u);
        EXPECT_EQ(file_pos(ctx), p.b.size());

        const u32 clip = find_clip(ctx, "WALK");
        ASSERT_NE(clip, 0u);
        EXPECT_EQ(text_at(get(clip + aclip::name, padded_string::data)), "Walk");
        EXPECT_EQ(get(clip, aclip::track_count), 2);
        EXPECT_EQ(get(clip, aclip::extra_track), 1);
        EXPECT_EQ(get(clip, aclip::duration), 1.5f);
        EXPECT_EQ(get(clip, aclip::travel_speed), 2.5f);
        EXPECT_EQ(get(clip, aclip::float_c), 3.5f);
        EXPECT_EQ(get(clip, aclip::pose_hook), 1);
        EXPECT_EQ(get(clip, aclip::bind_relative), 0);
        EXPECT_EQ(get(clip, aclip::bind_rotation), 1);
        const u32 tracks = get(clip, aclip::tracks);
        ASSERT_NE(tracks, 0u);
        EXPECT_EQ(get(tracks, ctrack::key_count), 2);
        EXPECT_EQ(rdf(get(tracks, ctrack::keys) + 20), 105.0f);
        EXPECT_EQ(rdf(get(tracks, ctrack::positions) + 12), 203.0f);
        const u32 empty = tracks + ctrack::size;
        EXPECT_EQ(get(empty, ctrack::key_count), 0);
        EXPECT_EQ(get(empty, ctrack::keys), 0u);
        EXPECT_EQ(get(empty, ctrack::single_position), 0);
        const u32 single = tracks + 2 * ctrack::size;
        EXPECT_EQ(get(single, ctrack::key_count), 5);
        EXPECT_EQ(get(single, ctrack::single_position), 1);
        EXPECT_EQ(rdf(get(single, ctrack::positions) + 8), 402.0f);
        EXPECT_EQ(rdf(get(clip, aclip::track_values) + 4), 0.75f);
        EXPECT_EQ(get(clip, aclip::record_count), 1);
        EXPECT_EQ(rd32(get(clip, aclip::records) + 8), 0xCCCCu);
        const u32 box = get(clip, aclip::box);
        ASSERT_NE(box, 0u);
        for (u32 i = 0; i < 6; ++i) EXPECT_EQ(rdf(box + 4 * i), i % 2 ? 1.0f + i / 2 : -1.0f - i / 2) << i;
        EXPECT_EQ(get(clip, aclip::clamped), 0.0f);
        EXPECT_EQ(get(clip, aclip::event_count), 2);
        const u32 ev = get(clip, aclip::events) + cevent::size;
        EXPECT_EQ(get(ev, cevent::start), 0.3f);
        EXPECT_EQ(get(ev, cevent::value), 8);
        EXPECT_EQ(get(ev, cevent::end), 0.4f);
        EXPECT_EQ(get(clip, aclip::track_value_flag), 1u);
        EXPECT_FLOAT_EQ(get(clip, aclip::box_size), 0.5f * std::sqrt(56.0f));
        EXPECT_EQ(entry::context_id_count.get(), 0);
        // The first clip of a name stays.
        Payload again;
        again.word(0).f(9.0f).str("walk");
        EXPECT_EQ(hanm(ctx, 6, 0, again), 0u);
        EXPECT_EQ(get(clip, aclip::duration), 1.5f);
    });
}

TEST_F(ClipChunks, HanmOlderLayouts) {
    run_loader([&](CpuContext& ctx) {
        // Version 2: a fixed name field that holds no NUL keeps 255 characters; tracks of
        // 32-byte keys (position, rotation, time).
        Payload a;
        a.fill(256, 'x').word(1).f(2.0f);
        a.word(1).f(1).f(2).f(3).f(4).f(5).f(6).f(7).f(8);
        a.f(0).f(0).word(0);  // floats b, c; no records
        ASSERT_EQ(hanm(ctx, 2, 0, a), 1u);
        EXPECT_EQ(file_pos(ctx), a.b.size() - 4) << "version 2 has no record count";
        const u32 old = find_clip(ctx, std::string(255, 'x'));
        ASSERT_NE(old, 0u);
        const u32 track = get(old, aclip::tracks);
        EXPECT_EQ(rdf(get(track, ctrack::positions)), 1.0f);
        EXPECT_EQ(rdf(get(track, ctrack::keys)), 4.0f);
        EXPECT_EQ(rdf(get(track, ctrack::keys) + 16), 8.0f);

        // Version 14: events of two words, the end copied from the start; a clamped float above 0
        // stays as it is (our maximum is the largest float); a 300-character name is cut to 255.
        Payload b;
        b.word(0).f(1.0f).str(std::string(300, 'y'));
        b.f(0).f(0).word(0).f(9.0f).word(1).f(0.5f).word(3);
        ASSERT_EQ(hanm(ctx, 14, 0, b), 1u);
        EXPECT_EQ(file_pos(ctx), b.b.size());
        const u32 clip = find_clip(ctx, std::string(255, 'y'));
        ASSERT_NE(clip, 0u);
        EXPECT_EQ(get(clip, aclip::clamped), 9.0f);
        EXPECT_EQ(get(get(clip, aclip::events), cevent::end), 0.5f);
        EXPECT_EQ(get(get(clip, aclip::events), cevent::value), 3);
        EXPECT_EQ(get(clip, aclip::pose_hook), 0);
    });
}

// Counts that the chunk cannot hold: a track count refuses the clip before it is registered; a
// key count later on stops reading with the clip as far as it came.
TEST_F(ClipChunks, HanmHostileCounts) {
    run_loader([&](CpuContext& ctx) {
        Payload a;
        a.word(0x7FFFFFFF).f(1.0f).str("huge");
        EXPECT_EQ(hanm(ctx, 6, 0, a), 0u);
        EXPECT_EQ(find_clip(ctx, "huge"), 0u);

        Payload b;
        b.word(2).f(1.0f).str("cut");
        b.word(1).byte(0);
        keys(b, 1, 0.0f);
        vec3s(b, 1, 0.0f);
        b.word(0x10000000).byte(0).fill(64);
        EXPECT_EQ(hanm(ctx, 6, 0, b), 1u);
        const u32 clip = find_clip(ctx, "cut");
        ASSERT_NE(clip, 0u);
        const u32 second = get(clip, aclip::tracks) + ctrack::size;
        EXPECT_EQ(get(second, ctrack::key_count), 0);
        EXPECT_EQ(get(second, ctrack::keys), 0u);
        EXPECT_EQ(entry::context_id_count.get(), 0);

        Payload c;
        c.word(0).f(1.0f).str("events").f(0).f(0).word(0).f(0).word(0x20000000);
        EXPECT_EQ(hanm(ctx, 9, 0, c), 1u);
        EXPECT_EQ(get(find_clip(ctx, "events"), aclip::event_count), 0);
    });
}

TEST_F(ClipChunks, HcanReadsThePackedForm) {
    run_loader([&](CpuContext& ctx) {
        Payload p;
        p.str("Run");
        p.half(2).half(0).half(1).half(0);                   // two keys, one position
        p.half(1).half(2).half(0).half(1);                   // the extra track: one key, one position per key
        p.word(0x11111111).word(0x22222222).word(0x33333333);  // key words
        p.half(0).half(10).half(20);                         // key times: K is odd
        vec3s(p, 2, 50.0f);                                  // positions start 2 bytes past a word
        p.f(0.5f);                                           // per-track values
        p.word(1).word(2).word(3);                           // one record
        p.f(-1).f(1).f(-1).f(1).f(-1).f(1);                  // box
        p.f(5.0f);                                           // clamped float
        p.word(1).f(0.25f).word(9).f(0.75f);                 // one event
        ASSERT_EQ(hcan(ctx, 6, 0x20 | 0x10 | 0x1 | 0x8 | 0x400 | 0x2, 1, 3, 2, 1, p), 1u);
        EXPECT_EQ(file_pos(ctx), p.b.size());
        const u32 clip = find_clip(ctx, "run");
        ASSERT_NE(clip, 0u);
        EXPECT_EQ(get(clip, aclip::tracks), 0u);
        EXPECT_EQ(get(clip, aclip::track_count), 1);
        EXPECT_EQ(get(clip, aclip::duration), 1.5f);
        EXPECT_EQ(get(clip, aclip::float_c), 3.5f);
        EXPECT_EQ(get(clip, aclip::pose_hook), 1);
        EXPECT_EQ(get(clip, aclip::bind_relative), 0);
        EXPECT_EQ(get(clip, aclip::bind_rotation), 1);
        EXPECT_EQ(get(clip, aclip::extra_track), 1);
        const u32 table = get(clip, aclip::packed_tracks);
        EXPECT_EQ(get(table + packed_track::size, packed_track::first_key), 2);
        EXPECT_EQ(rd32(get(clip, aclip::key_words) + 8), 0x33333333u);
        EXPECT_EQ(rd16(get(clip, aclip::key_times) + 4), 20);
        EXPECT_EQ(rdf(get(clip, aclip::positions) + 12), 53.0f);
        EXPECT_EQ(get(clip, aclip::record_count), 1);
        EXPECT_EQ(get(clip, aclip::clamped), 2.0f);
        EXPECT_EQ(get(get(clip, aclip::events), cevent::end), 0.75f);
        EXPECT_EQ(get(clip, aclip::track_value_flag), 0u) << "one track: no reference choice";
        ASSERT_NE(get(clip, aclip::box), 0u);
        EXPECT_EQ(rdf(get(clip, aclip::box) + 20), 1.0f);
        EXPECT_EQ(entry::context_id_count.get(), 0);

        // The same name again: passed over to the chunk's end, and the first clip stays.
        Payload again;
        again.str("RUN").fill(40);
        EXPECT_EQ(hcan(ctx, 6, 0x20, 1, 0, 0, 0, again), 1u);
        EXPECT_EQ(file_pos(ctx), again.b.size());
        EXPECT_EQ(get(clip, aclip::key_count), 3);

        // A version the loader does not know reads nothing.
        EXPECT_EQ(hcan(ctx, 7, 0x20, 0, 0, 0, 0, Payload{}.str("new")), 0u);
        EXPECT_EQ(file_pos(ctx), 0u);
        EXPECT_EQ(find_clip(ctx, "new"), 0u);
    });
}

// Without flag 0x20 each track is four words: a track without keys becomes all zero, the
// others keep the low halves; the wide table is a temporary of its own context.
TEST_F(ClipChunks, HcanWideTrackTableAndOldRotationWords) {
    put_float(entry::quat_pack_bias.addr, 1.0f);
    put_float(entry::quat_pack_scale.addr, 511.5f);
    put_float(entry::quat_pack_half.addr, 0.5f);
    run_loader([&](CpuContext& ctx) {
        Payload p;
        p.str("old");
        p.word(0).word(7).word(8).word(9);
        p.word(0x10001).word(0x20000).word(1).word(0);
        p.word(0xFFFFFFFFu);  // the largest magnitude: the identity
        p.half(0);
        vec3s(p, 1, 0.0f);
        ASSERT_EQ(hcan(ctx, 4, 0, 2, 1, 1, 0, p), 1u);
        EXPECT_EQ(file_pos(ctx), p.b.size());
        const u32 clip = find_clip(ctx, "old");
        const u32 table = get(clip, aclip::packed_tracks);
        for (u32 off = 0; off < packed_track::size; off += 2) EXPECT_EQ(rd16(table + off), 0) << off;
        EXPECT_EQ(get(table + packed_track::size, packed_track::key_count), 1);
        EXPECT_EQ(get(table + packed_track::size, packed_track::first_key), 0);
        EXPECT_EQ(get(table + packed_track::size, packed_track::position_mode), 1);
        const u32 zero = 512u;  // (0 + 1) * 511.5 + 0.5, truncated
        EXPECT_EQ(rd32(get(clip, aclip::key_words)), zero << 22 | zero << 12 | zero << 2);
        // The wide table was read into a temporary array and given back: the next array of its
        // size is that block, the wide words still in it.
        GuestFrame slot(ctx, 4);
        gcall<entry::array_alloc_rec16>(ctx, slot.at(0), 2u);
        const u32 reused = rd32(slot.at(0));
        EXPECT_EQ(rd32(reused + 4), 7u);
        EXPECT_EQ(rd32(reused + 16), 0x10001u);
        EXPECT_EQ(entry::context_id_count.get(), 0);
    });
}

// Hostile compressed clips: counts that do not fit the chunk refuse the clip before it is
// registered; a track reaching past the key words or positions is cleared.
TEST_F(ClipChunks, HcanHostileCountsAndTracks) {
    run_loader([&](CpuContext& ctx) {
        struct Case {
            const char* name;
            u32 a, k, p, r;
        } refused[] = {
            {"keys", 0, 0x40000000u, 0, 0},
            {"positions", 0, 0, 0x20000000u, 0},
            {"tracks", 0x7FFFFFFFu, 0, 0, 0},
            {"negative tracks", 0xFFFFFFFFu, 0, 0, 0},
            {"records", 0, 0, 0, 0x15555556u},
        };
        for (const Case& c : refused) {
            Payload p;
            p.str(c.name).fill(64);
            EXPECT_EQ(hcan(ctx, 6, 0x20 | 0x10, c.a, c.k, c.p, c.r, p), 0u) << c.name;
            EXPECT_EQ(find_clip(ctx, c.name), 0u) << c.name;
        }
        Payload p;
        p.str("bad tracks");
        p.half(2).half(1).half(1).half(0);  // keys 1..2 of 2: past the end
        p.half(1).half(0).half(2).half(1);  // one position per key from 1: fine
        p.half(2).half(0).half(0).half(1);  // positions 1..2 of 2: past the end
        p.half(1).half(1).half(1).half(1);  // fine
        p.word(1).word(2).half(0).half(1);
        vec3s(p, 2, 0.0f);
        ASSERT_EQ(hcan(ctx, 5, 0x20, 4, 2, 2, 0, p), 1u);
        const u32 table = get(find_clip(ctx, "bad tracks"), aclip::packed_tracks);
        const u16 kept[4][4] = {{0, 0, 0, 0}, {1, 0, 2, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}};
        for (u32 t = 0; t < 4; ++t)
            for (u32 f = 0; f < 4; ++f) EXPECT_EQ(rd16(table + packed_track::size * t + 2 * f), kept[t][f]) << t << " " << f;
    });
}

}  // namespace
}  // namespace resources_clip_chunks_test

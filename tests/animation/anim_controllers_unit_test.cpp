// Clip keys and track sampling, and the model definition class, on records built in guest
// memory: the image constants stand in at their addresses (1.0 for the unit and the value one),
// the classes a definition owns have fake tables of test functions, the heap is the arena.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <functional>
#include <string>
#include <vector>
#include "game/animation/controllers/anim_clip.h"
#include "game/animation/controllers/entries.h"
#include "game/animation/controllers/layer_pose.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/gameplay/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/render/render_context.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/players/entries.h"
#include "game/models/entries.h"
#include "game/gameobjects/model/entries.h"
#include "tests/platform/services_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/kernel_harness.h"

namespace anim_controllers_test {
constexpr u32 S = 0x09000000u;
constexpr u32 CLIP = S, WIDE = S + 0x100, OUT = S + 0x200, DATA = S + 0x1000;
constexpr float SCALE = 2.0f / 1023.0f, OFFSET = 1.0f, STEP = 1.0f / 1024.0f, THRESHOLD = 0.9995f;

// ---- clip building --------------------------------------------------------------------------
struct Key {
    float q[4];
    float t;  // ignored for the first and last key of a track
    float p[3];
};
struct Track {
    std::vector<Key> keys;
    bool constant_position = false;
};

// The writer's rule: leave out the largest component (the first on ties), negate the rest when
// it is negative, store k = its index + 1 (mod 4) and the others as rounded codes.
u32 encode(const float q[4]) {
    u32 big = 0;
    for (u32 i = 1; i < 4; ++i)
        if (std::fabs(q[i]) > std::fabs(q[big])) big = i;
    const float sign = q[big] < 0.0f ? -1.0f : 1.0f;
    const u32 k = (big + 1) & 3u;
    u32 w = k;
    const u32 shifts[3] = {22, 12, 2};
    for (u32 j = 0; j < 3; ++j) {
        const float c = sign * q[(k + j) & 3u];
        const long code = std::lround((c + OFFSET) / SCALE);
        w |= (u32)std::min(1023L, std::max(0L, code)) << shifts[j];
    }
    return w;
}
u16 time_code(float t) { return (u16)std::lround(t / STEP); }

class Bump {
public:
    explicit Bump(u32 at) : at_(at) {}
    u32 take(u32 bytes) {
        const u32 a = at_;
        at_ += (bytes + 15u) & ~15u;
        return a;
    }

private:
    u32 at_;
};

// The same tracks twice: packed at CLIP, and wide at WIDE with keys that are the packed keys
// decoded and the packed times read back, so both forms describe one motion.
void build_clips(const std::vector<Track>& tracks, bool extra) {
    Bump mem(DATA);
    const PackedKeyScale sc{SCALE, OFFSET, 1.0f};
    const u32 n = (u32)tracks.size() - (extra ? 1u : 0u);
    u32 total_keys = 0, total_pos = 0;
    for (const Track& t : tracks) {
        total_keys += (u32)t.keys.size();
        total_pos += t.constant_position ? 1u : (u32)t.keys.size();
    }
    const u32 table = mem.take(8 * (u32)tracks.size()), words = mem.take(4 * total_keys);
    const u32 times = mem.take(2 * total_keys), pos = mem.take(12 * total_pos);
    const u32 wtable = mem.take(16 * (u32)tracks.size());
    for (u32 c : {CLIP, WIDE}) {
        for (u32 off = 0; off < aclip::size; off += 4) wr32(c + off, 0);
        set(c, aclip::track_count, (i32)n);
        set(c, aclip::extra_track, extra ? 1 : 0);
    }
    set(CLIP, aclip::packed_tracks, table);
    set(CLIP, aclip::key_count, (i32)total_keys);
    set(CLIP, aclip::position_count, (i32)total_pos);
    set(CLIP, aclip::key_words, words);
    set(CLIP, aclip::key_times, times);
    set(CLIP, aclip::positions, pos);
    set(WIDE, aclip::tracks, wtable);
    u32 k0 = 0, p0 = 0;
    for (u32 i = 0; i < tracks.size(); ++i) {
        const Track& tr = tracks[i];
        const u32 nk = (u32)tr.keys.size(), np = tr.constant_position ? 1u : nk;
        const u32 e = table + 8 * i;
        wr16(e, (u16)nk);
        wr16(e + 2, (u16)k0);
        wr16(e + 4, (u16)(tr.constant_position ? 1 : 0));
        wr16(e + 6, (u16)p0);
        const u32 wkeys = mem.take(20 * nk), wpos = mem.take(12 * np), we = wtable + 16 * i;
        wr32(we, nk);
        wr8(we + 4, tr.constant_position ? 1 : 0);
        wr32(we + 8, wkeys);
        wr32(we + 12, wpos);
        for (u32 j = 0; j < nk; ++j) {
            const Key& key = tr.keys[j];
            const u32 word = encode(key.q);
            wr32(words + 4 * (k0 + j), word);
            const u16 code = j + 1 == nk ? 0xFFFFu : time_code(key.t);
            wr16(times + 2 * (k0 + j), code);
            float q[4];
            packed_rotation_decode(word, sc, q);
            for (u32 c = 0; c < 4; ++c) wrf(wkeys + 20 * j + 4 * c, q[c]);
            wrf(wkeys + 20 * j + 16, packed_key_time(code, STEP, 1.0f));
        }
        for (u32 j = 0; j < np; ++j)
            for (u32 c = 0; c < 3; ++c) {
                wrf(pos + 12 * (p0 + j) + 4 * c, tr.keys[j].p[c]);
                wrf(wpos + 12 * j + 4 * c, tr.keys[j].p[c]);
            }
        k0 += nk;
        p0 += np;
    }
}

struct Sample {
    float q[4];
    float p[3];
};

class ClipSamplingTest : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        entry::clip_key_scale.set(SCALE);
        entry::clip_key_offset.set(OFFSET);
        entry::clip_time_unit.set(1.0f);
        entry::clip_time_step.set(STEP);
        entry::clip_slerp_threshold.set(THRESHOLD);
    }
    Sample sample(u32 clip, u32 track, float t, bool rotation = true, bool translation = true) {
        for (u32 off = 0; off < 28; off += 4) wr32(OUT + off, 0x7F800001u);
        ctx.setf(12, t);
        call(anim_decode_packed_keys, entry::anim_decode_packed_keys, {clip, track, translation ? OUT + 16 : 0u, rotation ? OUT : 0u});
        Sample s{};
        for (u32 c = 0; c < 4; ++c) s.q[c] = rdf(OUT + 4 * c);
        for (u32 c = 0; c < 3; ++c) s.p[c] = rdf(OUT + 16 + 4 * c);
        return s;
    }
    bool untouched(u32 from, u32 bytes) {
        for (u32 off = 0; off < bytes; off += 4)
            if (rd32(from + off) != 0x7F800001u) return false;
        return true;
    }
};

const float R90[4] = {0.0f, 0.0f, 0.70710678f, 0.70710678f};
const float ID[4] = {0.0f, 0.0f, 0.0f, 1.0f};
const float RX[4] = {0.38268343f, 0.0f, 0.0f, 0.92387953f};

Key key(const float q[4], float t, float x, float y, float z) { return Key{{q[0], q[1], q[2], q[3]}, t, {x, y, z}}; }

std::vector<Track> sample_tracks() {
    return {
        {{key(ID, 0, 0, 0, 0), key(R90, 1, 10, 20, 30)}},                                                      // 0: two keys
        {{key(ID, 0, 0, 0, 0), key(RX, 0.25f, 1, 1, 1), key(R90, 0.5f, 2, 4, 8), key(ID, 1, 3, 3, 3)}},       // 1: four keys
        {{key(ID, 0, 0, 0, 0), key(R90, 1.0f, 5, 5, 5), key(RX, 1, 9, 9, 9)}},                                // 2: middle time = u
        {{key(RX, 0, 1, 2, 3), key(R90, 0.5f, 7, 7, 7), key(ID, 1, 8, 8, 8)}, true},                          // 3: one translation
        {{key(RX, 0, 4, 5, 6)}},                                                                              // 4: one key
    };
}

// The packed rotation word: k = 3 stores components 3, 0, 1 and rebuilds 2; squares that use up
// the unit rebuild exactly 0; the key time 0xFFFF is the unit exactly.
TEST_F(ClipSamplingTest, PackedRotationsAndTimesDecode) {
    const PackedKeyScale sc{SCALE, OFFSET, 1.0f};
    float q[4];
    packed_rotation_decode(1023u << 22 | 511u << 12 | 0u << 2 | 3u, sc, q);
    EXPECT_FLOAT_EQ(q[3], 1023 * SCALE - OFFSET);
    EXPECT_FLOAT_EQ(q[0], 511 * SCALE - OFFSET);
    EXPECT_FLOAT_EQ(q[1], -1.0f);
    EXPECT_EQ(q[2], 0.0f) << "1 + 1 + a little: nothing left of the unit";
    packed_rotation_decode(511u << 22 | 511u << 12 | 511u << 2 | 3u, sc, q);
    EXPECT_NEAR(q[2], 1.0f, 1e-5f);
    EXPECT_EQ(packed_key_time(0xFFFF, 1.0f / 65000.0f, 1.0f), 1.0f);
    EXPECT_NE(65535.0f * (1.0f / 65000.0f), 1.0f);
    EXPECT_EQ(packed_key_time(512, STEP, 1.0f), 0.5f);
    // Round trip through the writer's rule: within one step, the rebuilt component within the
    // step's spread through the root.
    u32 seed = 12345;
    for (int i = 0; i < 500; ++i) {
        float v[4];
        double n = 0;
        for (float& c : v) {
            seed = seed * 1103515245u + 12345u;
            c = (float)((double)(seed >> 8) / (double)(1u << 24) * 2.0 - 1.0);
            n += (double)c * c;
        }
        for (float& c : v) c = (float)(c / std::sqrt(n));
        float back[4];
        packed_rotation_decode(encode(v), sc, back);
        const double d = (double)v[0] * back[0] + (double)v[1] * back[1] + (double)v[2] * back[2] + (double)v[3] * back[3];
        const float sign = d < 0 ? -1.0f : 1.0f;
        for (u32 c = 0; c < 4; ++c) EXPECT_NEAR(sign * back[c], v[c], 1.5f * SCALE) << i << " " << c;
    }
}

// The sampler's edge cases, one row each (packed clip): expected rotation key / translation.
TEST_F(ClipSamplingTest, SamplingEdgeCases) {
    build_clips(sample_tracks(), false);
    const PackedKeyScale sc{SCALE, OFFSET, 1.0f};
    auto packed_key = [&](u32 index) {
        Sample s{};
        packed_rotation_decode(rd32(get(CLIP, aclip::key_words) + 4 * index), sc, s.q);
        return s;
    };
    struct Case {
        const char* what;
        u32 track;
        float t;
        u32 rot_key;  // global index of the expected rotation key
        float p[3];
    };
    const Case cases[] = {
        {"two keys: f = t / u", 0, 0.25f, ~0u, {2.5f, 5.0f, 7.5f}},
        {"t below 0: f = 0", 0, -3.0f, 0, {0, 0, 0}},
        {"t above u: f = u", 0, 7.0f, 1, {10, 20, 30}},
        {"t on an interior key: that key", 1, 0.5f, 4, {2, 4, 8}},
        {"interior time u, t = u: 0 / 0 gives 0", 2, 1.0f, 7, {5, 5, 5}},
        {"interior time u, t past it: +inf gives u", 2, 1.5f, 8, {9, 9, 9}},
        {"one translation at every time", 3, 0.75f, ~0u, {1, 2, 3}},
        {"single key", 4, 0.6f, 12, {4, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Sample s = sample(CLIP, c.track, c.t);
        for (u32 i = 0; i < 3; ++i) EXPECT_NEAR(s.p[i], c.p[i], 1e-6f) << i;
        if (c.rot_key == ~0u) continue;
        const Sample k = packed_key(c.rot_key);
        double n = 0;
        for (float x : k.q) n += (double)x * x;
        const float scale = c.track == 4 ? 1.0f : (float)(1.0 / std::sqrt(n));  // one key: copied as decoded
        for (u32 i = 0; i < 4; ++i) EXPECT_NEAR(s.q[i], k.q[i] * scale, 1e-6f) << i;
    }
    // Only the asked-for output is written; the search still runs.
    sample(CLIP, 1, 0.5f, false, true);
    EXPECT_TRUE(untouched(OUT, 16));
    EXPECT_FLOAT_EQ(rdf(OUT + 20), 4.0f);
    sample(CLIP, 1, 0.5f, true, false);
    EXPECT_TRUE(untouched(OUT + 16, 12));
}

// A track the clip does not have, or one without keys, writes nothing; the extra entry counts
// only with its flag.
TEST_F(ClipSamplingTest, TracksTheClipDoesNotHaveWriteNothing) {
    std::vector<Track> tracks = sample_tracks();
    build_clips(tracks, true);  // track 4 is now the extra entry: T = 4
    for (u32 clip : {CLIP, WIDE}) {
        sample(clip, 5, 0.5f);
        EXPECT_TRUE(untouched(OUT, 28)) << "track T + 1";
        sample(clip, 4, 0.5f);
        EXPECT_FALSE(untouched(OUT, 28)) << "the extra entry";
        set(clip, aclip::extra_track, 0);
        sample(clip, 4, 0.5f);
        EXPECT_TRUE(untouched(OUT, 28)) << "track T without the flag";
        sample(clip, 0xFFFFFFFFu, 0.5f);
        EXPECT_TRUE(untouched(OUT, 28));
    }
    wr16(get(CLIP, aclip::packed_tracks) + 8, 0);
    sample(CLIP, 1, 0.5f);
    EXPECT_TRUE(untouched(OUT, 28)) << "no keys";
    wr32(get(WIDE, aclip::tracks) + 16, 0);
    sample(WIDE, 1, 0.5f);
    EXPECT_TRUE(untouched(OUT, 28)) << "no keys";
}

// The packed and wide forms of one clip sample alike, and the spherical blend matches a
// double-precision slerp.
TEST_F(ClipSamplingTest, PackedAndWideAgreeAndTheBlendIsASlerp) {
    build_clips(sample_tracks(), false);
    for (u32 track = 0; track < 5; ++track)
        for (float t = -0.25f; t <= 1.25f; t += 0.0625f) {
            const Sample a = sample(CLIP, track, t), b = sample(WIDE, track, t);
            for (u32 i = 0; i < 4; ++i) EXPECT_NEAR(a.q[i], b.q[i], 1e-6f) << track << " " << t;
            for (u32 i = 0; i < 3; ++i) EXPECT_NEAR(a.p[i], b.p[i], 1e-5f) << track << " " << t;
        }
    const u32 keys = get(get(WIDE, aclip::tracks), ctrack::keys);
    double q0[4], q1[4];
    for (u32 c = 0; c < 4; ++c) {
        q0[c] = rdf(keys + 4 * c);
        q1[c] = rdf(keys + 20 + 4 * c);
    }
    for (double f : {0.1, 0.3, 0.5, 0.9}) {
        double d = 0;
        for (u32 c = 0; c < 4; ++c) d += q0[c] * q1[c];
        const double th = std::acos(std::fabs(d)), sg = d < 0 ? -1 : 1;
        double r[4], n = 0;
        for (u32 c = 0; c < 4; ++c) {
            r[c] = (std::sin((1 - f) * th) * q0[c] + sg * std::sin(f * th) * q1[c]) / std::sin(th);
            n += r[c] * r[c];
        }
        const Sample s = sample(WIDE, 0, (float)f);
        for (u32 c = 0; c < 4; ++c) EXPECT_NEAR(s.q[c], r[c] / std::sqrt(n), 2e-5) << f << " " << c;
    }
}

// Wide keys the packed form cannot hold: opposite keys blend linearly with the second negated
// (the first key at every time), and an all-zero blend is written as it is.
TEST_F(ClipSamplingTest, OppositeAndZeroKeys) {
    const float NEG[4] = {0, 0, 0, -1}, ZERO[4] = {0, 0, 0, 0};
    build_clips({{{key(ID, 0, 0, 0, 0), key(ID, 1, 0, 0, 0)}}}, false);
    const u32 keys = get(get(WIDE, aclip::tracks), ctrack::keys);
    for (const auto& pair : {std::pair{ID, NEG}, std::pair{ZERO, ZERO}}) {
        for (u32 c = 0; c < 4; ++c) {
            wrf(keys + 4 * c, pair.first[c]);
            wrf(keys + 20 + 4 * c, pair.second[c]);
        }
        for (float t : {0.0f, 0.3f, 1.0f}) {
            const Sample s = sample(WIDE, 0, t);
            for (u32 c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(s.q[c], pair.first[c]) << t;
        }
    }
}

// ---- model definitions ----------------------------------------------------------------------
constexpr u32 DEF = S + 0x400, OTHER = S + 0x600, BOUNDS = S + 0x700, NEXT = S + 0x740;
constexpr u32 OBJ_TABLE = S + 0x780, REF_OBJ = S + 0x7C0, REF_TABLE = S + 0x7D0;
constexpr u32 AUX_DELETE = test_entry(60), NEXT_DELETE = test_entry(61), BOUNDS_RELEASE = test_entry(62),
              REF_RELEASE = test_entry(63);
std::vector<std::string> g_notes;

class ModelDefTest : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        g_notes.clear();
        entry::modeldef_matrix_one.set(1.0f);
        const float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        for (u32 i = 0; i < 16; ++i) wrf(entry::mathconst_identity + 4 * i, id[i]);
        register_double(AUX_DELETE, [](CpuContext& c, u32) {
            g_notes.push_back("aux");
            gcall<entry::cxx_operator_delete>(c, c.a0());
        });
        register_double(NEXT_DELETE, [](CpuContext&, u32) { g_notes.push_back("next"); });
        register_double(BOUNDS_RELEASE, [](CpuContext&, u32) { g_notes.push_back("bounds"); });
        register_double(REF_RELEASE, [](CpuContext& c, u32) { g_notes.push_back("ref " + std::to_string(c.a0() - S)); });
        put_vtable(entry::modeldef_aux_vtable, {0, AUX_DELETE});
        put_vtable(OBJ_TABLE, {0, NEXT_DELETE, 0, 0, BOUNDS_RELEASE});
        wr32(NEXT, OBJ_TABLE);
        wr32(BOUNDS, OBJ_TABLE);
        wr32(REF_OBJ, REF_TABLE);
        put_vtable(REF_TABLE, {0, 0, 0, 0, REF_RELEASE});
    }
    u32 block(u32 bytes) { return gcall<entry::cxx_operator_new>(ctx, bytes); }
    // Every owned array and object in place (the definition at `def`).
    void fill(u32 bones, u32 def = DEF) {
        call(modeldef_construct, entry::modeldef_construct, {def});
        set(def, skeldef::bone_count, (i32)bones);
        set(def, skeldef::array_a, block(8));
        set(def, skeldef::array_b, block(8));
        const u32 refs = block(12);
        wr32(refs, 2);
        wr32(refs + 4, 0);
        wr32(refs + 8, REF_OBJ);
        set(def, skeldef::bone_shapes, refs + 4);
        set(def, skeldef::bone_boxes, block(28 * bones));
        set(def, skeldef::parents, block(4 * bones));
        set(def, skeldef::bones, block(28 * bones));
        set(def, skeldef::matrices_a, block(64 * bones));
        set(def, skeldef::matrices_b, block(64 * bones));
        set(def, skeldef::bone_words, block(4 * bones));
        const u32 points = block(4 + 2 * npoint::size);
        wr32(points, 2);
        for (u32 i = 0; i < 2; ++i) wr32(points + 4 + npoint::size * i + npoint::name, block(4));
        set(def, skeldef::points, points + 4);
        set(def, skeldef::cues, block(8));
        wr32(def + skeldef::name, gcall<entry::cxx_operator_new_array>(ctx, 6u));
    }
};

// Construction: its table, the name buffer cleared, the owned object made as the class makes it.
// Deletion gives back everything; a variant that shares its skeleton frees only its own arrays.
TEST_F(ModelDefTest, DeleteFreesOwnArraysAndSharedSkeletonsStay) {
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared);
        const size_t before = live_blocks();
        g_notes.clear();
        // Deleting frees the definition itself: it is a block of the game heap, as a real one is.
        const u32 def = block(skeldef::size);
        fill(3, def);
        EXPECT_EQ(get(def, skeldef::vtable), entry::modeldef_vtable);
        const u32 aux = get(def, skeldef::aux);
        ASSERT_NE(aux, 0u);
        EXPECT_EQ(rd32(aux), entry::modeldef_aux_vtable);
        EXPECT_EQ(rd32(aux + 16), 0x7FFFFFFFu);
        EXPECT_EQ(rd8(aux + 20), 1u);
        const size_t skeleton_blocks = 10;  // refs, boxes, parents, bones, 2 matrices, words, points + 2 names
        if (shared) set(def, skeldef::prev_variant, OTHER);
        set(def, skeldef::next_variant, NEXT);
        call(modeldef_delete, entry::modeldef_delete, {def});
        std::vector<std::string> expect = {"next", "aux"};
        if (!shared) expect.push_back("ref " + std::to_string(REF_OBJ - S));
        EXPECT_EQ(g_notes, expect);
        EXPECT_EQ(live_blocks(), before + (shared ? skeleton_blocks : 0));
    }
}

// The named points go from the last record to the first, each record's text words cleared: the
// heap's small-block lists hand freed blocks back last-freed first, so after the cue array (freed
// last of all) comes the first point's text.
TEST_F(ModelDefTest, NamedPointsAreReleasedFromTheLast) {
    fill(2);
    const u32 points = get(DEF, skeldef::points), cues = get(DEF, skeldef::cues);
    const u32 text0 = rd32(points + npoint::name), text1 = rd32(points + npoint::size + npoint::name);
    for (u32 i = 0; i < 2; ++i) {
        wr32(points + npoint::size * i + npoint::name + 4, 3);
        wr32(points + npoint::size * i + npoint::name + 8, 4);
    }
    call(modeldef_release_contents, entry::modeldef_release_contents, {DEF});
    EXPECT_EQ(get(DEF, skeldef::points), 0u);
    // The text pointer and length of each record are cleared (the array's very last word is the
    // heap's once the array is free, so the capacity of the last record is not looked at).
    for (u32 i = 0; i < 2; ++i)
        for (u32 w = 0; w < 2; ++w) EXPECT_EQ(rd32(points + npoint::size * i + npoint::name + 4 * w), 0u) << i << " " << w;
    EXPECT_EQ(rd32(points + npoint::name + 8), 0u);
    EXPECT_EQ(block(4), cues);
    EXPECT_EQ(block(4), text0);
    EXPECT_EQ(block(4), text1);
}

// The bounds object is released once when the definition owns or shares it, else not at all.
TEST_F(ModelDefTest, TheBoundsObjectIsReleasedOnlyWhenHeld) {
    const struct {
        u32 flags;
        size_t releases;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 0}, {0xF8, 0}};
    for (const auto& c : cases) {
        g_notes.clear();
        call(modeldef_construct, entry::modeldef_construct, {DEF});
        set(DEF, skeldef::bounds_object, BOUNDS);
        set(DEF, skeldef::bounds_flags, c.flags);
        call(modeldef_destroy, entry::modeldef_destroy, {DEF});
        EXPECT_EQ(std::count(g_notes.begin(), g_notes.end(), "bounds"), (long)c.releases) << c.flags;
    }
    // Initialisation keeps the flag bits above 2.
    set(DEF, skeldef::bounds_flags, 0xFFu);
    call(modeldef_init, entry::modeldef_init, {DEF});
    EXPECT_EQ(get(DEF, skeldef::bounds_flags), 0xF8u);
}

using M = std::array<std::array<double, 4>, 4>;
M read_m(u32 at) {
    M m{};
    for (u32 i = 0; i < 4; ++i)
        for (u32 j = 0; j < 4; ++j) m[i][j] = rdf(at + 16 * i + 4 * j);
    return m;
}
M local_of(const float t[3], const float q[4]) {
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    return M{{{w * w + x * x - y * y - z * z, 2 * (x * y + w * z), 2 * (x * z - w * y), 0},
              {2 * (x * y - w * z), w * w - x * x + y * y - z * z, 2 * (y * z + w * x), 0},
              {2 * (x * z + w * y), 2 * (y * z - w * x), w * w - x * x - y * y + z * z, 0},
              {t[0], t[1], t[2], 1}}};
}
M mul(const M& a, const M& b) {
    M r{};
    for (u32 i = 0; i < 4; ++i)
        for (u32 j = 0; j < 4; ++j)
            for (u32 k = 0; k < 4; ++k) r[i][j] += a[i][k] * b[k][j];
    return r;
}

// From the root with the identity: W = L for the root, inverse times W = I, a child's W is its
// L times its parent's W; bones whose parents do not lead to the root get nothing.
TEST_F(ModelDefTest, BindMatricesFollowTheParentChainFromTheRoot) {
    constexpr u32 N = 6;
    fill(N);
    const float t[N][3] = {{1, 2, 3}, {0, 4, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}};
    const float q[N][4] = {{0.18257419f, 0.36514837f, 0.54772256f, 0.73029674f}, {0, 0, 0.70710678f, 0.70710678f},
                           {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}};
    const i32 parents[N] = {-1, 0, 2, 4, 3, 99};  // 2 is its own parent, 3 and 4 a loop, 5 out of range
    const u32 bones = get(DEF, skeldef::bones), par = get(DEF, skeldef::parents);
    for (u32 b = 0; b < N; ++b) {
        for (u32 c = 0; c < 3; ++c) wrf(bones + 28 * b + 4 * c, t[b][c]);
        for (u32 c = 0; c < 4; ++c) wrf(bones + 28 * b + 12 + 4 * c, q[b][c]);
        wr32(par + 4 * b, (u32)parents[b]);
    }
    const u32 wm = get(DEF, skeldef::matrices_a), im = get(DEF, skeldef::matrices_b);
    for (u32 off = 0; off < 64 * N; off += 4) {
        wr32(wm + off, 0x7F800001u);
        wr32(im + off, 0x7F800001u);
    }
    gcall<entry::modeldef_build_bind_matrices>(ctx, DEF);
    EXPECT_EQ(entry::skin_current_skeleton.get(), DEF);
    const M w0 = read_m(wm), l0 = local_of(t[0], q[0]);
    const M w1 = read_m(wm + 64), expect1 = mul(local_of(t[1], q[1]), w0);
    for (u32 i = 0; i < 4; ++i)
        for (u32 j = 0; j < 4; ++j) {
            EXPECT_NEAR(w0[i][j], l0[i][j], 1e-6) << i << j;
            EXPECT_NEAR(w1[i][j], expect1[i][j], 1e-5) << i << j;
        }
    for (u32 b : {0u, 1u}) {
        const M p = mul(read_m(im + 64 * b), read_m(wm + 64 * b));
        for (u32 i = 0; i < 4; ++i)
            for (u32 j = 0; j < 4; ++j) EXPECT_NEAR(p[i][j], i == j ? 1.0 : 0.0, 1e-5) << b << i << j;
    }
    for (u32 off = 64 * 2; off < 64 * N; off += 4) {
        EXPECT_EQ(rd32(wm + off), 0x7F800001u) << off;
        EXPECT_EQ(rd32(im + off), 0x7F800001u) << off;
    }
}

// ---- bone sampling and root motion ----------------------------------------------------------
constexpr u32 MDEF = S + 0x800, MAP_FN = test_entry(64), TRK = S + 0x980, BIND = S + 0xA00, REFS = S + 0xB00;
constexpr u32 BOUT = S + 0xC80, AXIS = S + 0xD00, RATE = S + 0xD10;
constexpr u32 DEF_BONES = 8;
constexpr float REF_MIN = 0.5f, RATIO_DEFAULT = 1.0f, BIND_S = 0.70710678f;
std::vector<u32> g_map_calls;

class TrackBoneTest : public ClipSamplingTest {
protected:
    void SetUp() override {
        ClipSamplingTest::SetUp();
        g_map_calls.clear();
        entry::bone_key_scale.set(2 * SCALE);  // the first-key path's own set: doubled to tell it apart
        entry::bone_key_offset.set(OFFSET);
        entry::bone_key_unit.set(1.0f);
        entry::bone_ref_length_min.set(REF_MIN);
        entry::bone_ratio_min_length.set(REF_MIN);
        entry::bone_ratio_default.set(RATIO_DEFAULT);
        entry::motion_time_period.set(2.0f);
        entry::root_velocity_unit.set(1.0f);
        entry::root_velocity_step.set(STEP);
        entry::root_angular_step.set(STEP);
        entry::clip_key_scale_c.set(SCALE);
        entry::clip_key_offset_c.set(OFFSET);
        entry::clip_key_unit_c.set(1.0f);
        entry::axis_angle_near_limit.set(1e-12f);
        entry::axis_angle_fallback_y.set(1.0f);
        entry::axis_angle_wrap_above.set(3.14159265f);
        entry::axis_angle_wrap_by.set(6.2831853f);
        // The definition: every bind record at (0, 3, 4), a quarter turn about z; slot 2 maps a
        // bone to the next one, slot 3 is the mirror hook.
        register_double(MAP_FN, [](CpuContext& c, u32) {
            g_map_calls.push_back(c.a1());
            c.v0() = c.a1() + 1;
        });
        put_vtable(entry::modeldef_vtable, {0, 0, MAP_FN, guest_entry_address(entry::modeldef_mirror_hook)});
        for (u32 off = 0; off < skeldef::size; off += 4) wr32(MDEF + off, 0);
        set(MDEF, skeldef::vtable, entry::modeldef_vtable);
        set(MDEF, skeldef::bone_count, (i32)DEF_BONES);
        set(MDEF, skeldef::bones, BIND);
        for (u32 i = 0; i < DEF_BONES; ++i) {
            const float rec[7] = {0, 3, 4, 0, 0, BIND_S, BIND_S};
            for (u32 c = 0; c < 7; ++c) wrf(BIND + 28 * i + 4 * c, rec[c]);
        }
        for (u32 off = 0; off < atrack::size; off += 4) wr32(TRK + off, 0);
    }
    u32 sample_bone(u32 clip, u32 flags, u32 bone, float p) {
        set(TRK, atrack::clip, clip);
        set(TRK, aitem::flags, flags);
        set(TRK, atrack::phase_now, p);
        for (u32 off = 0; off < 28; off += 4) wr32(BOUT + off, 0x7F800001u);
        return gcall<entry::anim_track_sample_bone>(ctx, TRK, MDEF, bone, BOUT);
    }
};

// The track's clip position 0 takes the first keys as stored (packed ones decoded with the
// first-key constants), otherwise the track sampler answers; then the reference length and the
// bind pose adapt the sample.
TEST_F(TrackBoneTest, BoneSamplingEdgeCases) {
    build_clips(sample_tracks(), false);
    float first_packed[4];
    packed_rotation_decode(encode(RX), PackedKeyScale{2 * SCALE, OFFSET, 1.0f}, first_packed);
    const u32 first_wide = get(get(WIDE, aclip::tracks) + 16 * 3, ctrack::keys);
    enum class Rot { FirstPacked, FirstWide, Sampled, BindThenFirst };
    struct Case {
        const char* what;
        u32 clip;
        float p;
        u8 b33, b34;
        float ref;  // NAN: no reference lengths
        Rot rot;
        float t[3];
    };
    const Case cases[] = {
        {"position 0, packed: the first keys, no search", CLIP, 0.0f, 0, 0, NAN, Rot::FirstPacked, {1, 2, 3}},
        {"position -0 counts as 0", WIDE, -0.0f, 0, 0, NAN, Rot::FirstWide, {1, 2, 3}},
        {"elsewhere the sampler answers", WIDE, 0.75f, 0, 0, NAN, Rot::Sampled, {1, 2, 3}},
        {"a reference length at the threshold leaves the translation", WIDE, 0.0f, 0, 0, REF_MIN, Rot::FirstWide, {1, 2, 3}},
        {"a longer one scales by bind length over it", WIDE, 0.0f, 0, 0, 10.0f, Rot::FirstWide, {0.5f, 1, 1.5f}},
        {"+33: relative to the bind position", WIDE, 0.0f, 1, 0, NAN, Rot::FirstWide, {1, 5, 7}},
        {"+33 and +34: turned by the bind rotation too", WIDE, 0.0f, 1, 1, NAN, Rot::BindThenFirst, {-2, 4, 7}},
        {"+34 without +33 is absolute", WIDE, 0.0f, 0, 1, NAN, Rot::FirstWide, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(c.clip, aclip::bind_relative, c.b33);
        set(c.clip, aclip::bind_rotation, c.b34);
        set(c.clip, aclip::track_values, std::isnan(c.ref) ? 0u : REFS);
        wrf(REFS + 12, c.ref);
        const Sample ref = sample(c.clip, 3, c.p);
        ASSERT_EQ(sample_bone(c.clip, 0, 3, c.p), 1u);
        float want[4] = {};
        switch (c.rot) {
        case Rot::FirstPacked: std::copy(first_packed, first_packed + 4, want); break;
        case Rot::FirstWide: for (u32 i = 0; i < 4; ++i) want[i] = rdf(first_wide + 4 * i); break;
        case Rot::Sampled: std::copy(ref.q, ref.q + 4, want); break;
        case Rot::BindThenFirst: {
            const Quat q = quat_mul(Quat{0, 0, BIND_S, BIND_S}, quat_at(first_wide));
            const float w4[4] = {q.x, q.y, q.z, q.w};
            std::copy(w4, w4 + 4, want);
            break;
        }
        }
        for (u32 i = 0; i < 4; ++i) EXPECT_NEAR(rdf(BOUT + 12 + 4 * i), want[i], 1e-6f) << i;
        for (u32 i = 0; i < 3; ++i) EXPECT_NEAR(rdf(BOUT + 4 * i), c.t[i], 1e-5f) << i;
    }
    EXPECT_TRUE(g_map_calls.empty()) << "bit 18 clear: the definition is never called";
}

// Mirrored play remaps the bone through the definition and hands the result to its hook; a bone
// that the remap or the caller puts outside the skeleton or the clip answers 0 untouched.
TEST_F(TrackBoneTest, MirroredAndOutOfRangeBones) {
    build_clips(sample_tracks(), true);  // track 4 is the root entry: T = 4
    set(WIDE, aclip::pose_hook, 0x5A);
    ASSERT_EQ(sample_bone(WIDE, 0, 3, 0.0f), 1u);
    float plain[7];
    for (u32 i = 0; i < 7; ++i) plain[i] = rdf(BOUT + 4 * i);
    // The definition has no mirror map, so its hook flips translation x and rotation y and z.
    const float flip[7] = {-1, 1, 1, 1, -1, -1, 1};
    ASSERT_EQ(sample_bone(WIDE, 0x40000, 2, 0.0f), 1u);  // bone 2 maps to 3
    EXPECT_EQ(g_map_calls, std::vector<u32>{2});
    for (u32 i = 0; i < 7; ++i) EXPECT_EQ(rdf(BOUT + 4 * i), flip[i] * plain[i]) << i;
    EXPECT_FLOAT_EQ(rdf(BOUT), -1.0f);
    // No clip: the bind record of the remapped bone, mirrored by the hook.
    ASSERT_EQ(sample_bone(0, 0x40000, 5, 0.5f), 1u);
    for (u32 i = 0; i < 7; ++i) EXPECT_EQ(rdf(BOUT + 4 * i), flip[i] * rdf(BIND + 28 * 6 + 4 * i)) << i;

    struct Case {
        const char* what;
        u32 clip, flags, bone;
    };
    const Case refused[] = {
        {"bone at the skeleton's count", 0, 0, DEF_BONES},
        {"bone far past it", WIDE, 0, 0xFFFFFFF0u},
        {"remapped past the skeleton", 0, 0x40000, DEF_BONES - 1},
        {"the clip's root entry is no bone", WIDE, 0, 4},
        {"past the clip's tracks", CLIP, 0, 5},
        {"remapped onto the root entry", CLIP, 0x40000, 3},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sample_bone(c.clip, c.flags, c.bone, 0.5f), 0u);
        EXPECT_TRUE(untouched(BOUT, 28));
    }
    wr32(get(WIDE, aclip::tracks) + 16, 0);  // track 1 without keys
    EXPECT_EQ(sample_bone(WIDE, 0, 1, 0.5f), 0u);
    EXPECT_TRUE(untouched(BOUT, 28));
}

// The clip time of the velocity readers, the root transform, and the length ratio.
TEST_F(TrackBoneTest, MotionTimeRootTransformAndLengthRatio) {
    struct Time {
        u32 flags;
        float p, want;
    };
    const float P = 2.0f;
    const Time times[] = {{0x10000, 1.25f * P, 0.25f * P}, {0x10000, -0.25f * P, 0.75f * P}, {0, 1.25f * P, P},
                          {0, -1.0f, 0.0f}, {0, NAN, 0.0f}, {0, 0.5f, 0.5f}};
    for (const Time& t : times) {
        set(TRK, aitem::flags, t.flags);
        set(TRK, atrack::phase_now, t.p);
        EXPECT_FLOAT_EQ(gcall_f<entry::anim_track_motion_time>(ctx, TRK), t.want) << t.flags << " " << t.p;
    }

    build_clips(sample_tracks(), true);
    struct Ratio {
        const char* what;
        u32 def, refs;
        i32 bone;
        float len, want;
    };
    const Ratio ratios[] = {
        {"bind length over the clip's", MDEF, REFS, 2, 2.5f, 2.0f},
        {"no definition", 0, REFS, 2, 2.5f, RATIO_DEFAULT},
        {"no reference lengths", MDEF, 0, 2, 2.5f, RATIO_DEFAULT},
        {"length at the threshold", MDEF, REFS, 2, REF_MIN, RATIO_DEFAULT},
        {"bone past the clip's tracks", MDEF, REFS, 4, 2.5f, RATIO_DEFAULT},
        {"negative bone", MDEF, REFS, -1, 2.5f, RATIO_DEFAULT},
    };
    for (const Ratio& r : ratios) {
        SCOPED_TRACE(r.what);
        set(WIDE, aclip::track_values, r.refs);
        set(WIDE, aclip::track_value_flag, (u32)r.bone);
        wrf(REFS + 4 * (u32)r.bone, r.len);  // a negative index writes in front of the lengths
        EXPECT_FLOAT_EQ(gcall_f<entry::bone_length_ratio>(ctx, WIDE, r.def), r.want);
    }
    set(MDEF, skeldef::bone_count, 2);
    set(WIDE, aclip::track_value_flag, 2u);
    EXPECT_FLOAT_EQ(gcall_f<entry::bone_length_ratio>(ctx, WIDE, MDEF), RATIO_DEFAULT) << "bone past the skeleton";
    set(MDEF, skeldef::bone_count, (i32)DEF_BONES);

    // The root transform: the root entry sampled, scaled by the ratio (2), mirrored.
    wrf(REFS + 8, 2.5f);
    const Sample root = sample(WIDE, 4, 0.0f);  // the single-key entry: RX at (4, 5, 6)
    for (u8 mirror : {0, 1}) {
        SCOPED_TRACE(mirror);
        for (u32 off = 0; off < 28; off += 4) wr32(BOUT + off, 0x7F800001u);
        EXPECT_EQ(gcall<entry::clip_sample_root_transform>(ctx, WIDE, MDEF, BOUT, BOUT + 12, (u32)mirror, 0.3f), 1u);
        const float sign[4] = {mirror ? -1.0f : 1.0f, mirror ? -1.0f : 1.0f, mirror ? -1.0f : 1.0f, 1.0f};
        EXPECT_FLOAT_EQ(rdf(BOUT), sign[0] * 2.0f * root.p[0]);
        EXPECT_FLOAT_EQ(rdf(BOUT + 4), 2.0f * root.p[1]);
        EXPECT_FLOAT_EQ(rdf(BOUT + 8), 2.0f * root.p[2]);
        EXPECT_FLOAT_EQ(rdf(BOUT + 12), root.q[0]);
        EXPECT_FLOAT_EQ(rdf(BOUT + 16), sign[1] * root.q[1]);
        EXPECT_FLOAT_EQ(rdf(BOUT + 20), sign[2] * root.q[2]);
        EXPECT_FLOAT_EQ(rdf(BOUT + 24), root.q[3]);
    }
    set(WIDE, aclip::extra_track, 0);
    for (u32 off = 0; off < 28; off += 4) wr32(BOUT + off, 0x7F800001u);
    EXPECT_EQ(gcall<entry::clip_sample_root_transform>(ctx, WIDE, MDEF, BOUT, BOUT + 12, 0u, 0.3f), 0u);
    EXPECT_TRUE(untouched(BOUT, 28));
}

// The velocity readers between the keys around a time, in both clip forms.
TEST_F(TrackBoneTest, RootVelocities) {
    const float QZ[4] = {0.0f, 0.0f, std::sin(0.2f), std::cos(0.2f)};  // 0.4 about z
    std::vector<Track> tracks = sample_tracks();
    tracks.push_back({{key(ID, 0, 0, 0, 0), key(QZ, 0.5f, 1, 2, 3), key(QZ, 1, 3, 6, 9)}});
    build_clips(tracks, true);  // the root entry is track 5
    const float d = 2.0f;
    auto velocity = [&](u32 clip, float t, u32 mirror, u32 reverse, u32 def = 0) {
        for (u32 off = 0; off < 12; off += 4) wr32(BOUT + off, 0x7F800001u);
        EXPECT_EQ(gcall<entry::clip_root_velocity>(ctx, clip, def, BOUT, mirror, reverse, t, d), 1u);
        return Vec3{rdf(BOUT), rdf(BOUT + 4), rdf(BOUT + 8)};
    };
    auto angular = [&](u32 clip, float t, u32 mirror, u32 reverse) {
        EXPECT_EQ(gcall<entry::clip_root_angular_velocity>(ctx, clip, AXIS, RATE, mirror, reverse, t, d), 1u);
        return rdf(RATE);
    };
    struct Case {
        const char* what;
        float t;
        u32 mirror, reverse;
        float v[3];
        float axis_z, rate;
    };
    // The turn of the first interval: conj(key 0) x key 1 of the stored keys, whose scalar part
    // is their dot product (the second interval turns by nothing).
    const u32 rk = get(get(WIDE, aclip::tracks) + 16 * 5, ctrack::keys);
    double dot = 0;
    for (u32 i = 0; i < 4; ++i) dot += (double)rdf(rk + 4 * i) * rdf(rk + 20 + 4 * i);
    const float k = (float)(2 * std::acos(std::min(1.0, dot)) / (0.5 * d));
    const Case cases[] = {
        {"first interval", 0.25f, 0, 0, {1, 2, 3}, 1, k},
        {"on an interior key: the interval from it", 0.5f, 0, 0, {2, 4, 6}, 1, 0},
        {"below 0 held at 0", -1.0f, 0, 0, {1, 2, 3}, 1, k},
        {"mirror: velocity x, axis y and z", 0.25f, 1, 0, {-1, 2, 3}, -1, k},
        {"reverse: velocity and rate", 0.25f, 0, 1, {-1, -2, -3}, 1, -k},
        {"both", 0.25f, 1, 1, {1, -2, -3}, -1, -k},
    };
    for (u32 clip : {CLIP, WIDE})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const Vec3 v = velocity(clip, c.t, c.mirror, c.reverse);
            for (u32 i = 0; i < 3; ++i) EXPECT_NEAR(v[i], c.v[i], 1e-5f) << i;
            const float r = angular(clip, c.t, c.mirror, c.reverse);
            EXPECT_NEAR(r, c.rate, 1e-4f);
            if (c.rate != 0.0f) {
                EXPECT_NEAR(rdf(AXIS + 8), c.axis_z, 1e-3f);
            }
        }
    // With a definition the velocity takes the length ratio (2 here).
    set(WIDE, aclip::track_values, REFS);
    set(WIDE, aclip::track_value_flag, 2u);
    wrf(REFS + 8, 2.5f);
    EXPECT_NEAR(velocity(WIDE, 0.25f, 0, 0, MDEF).z, 6.0f, 1e-5f);
    set(WIDE, aclip::track_values, 0u);

    // The first two keys at one time after the time asked for: their interval is taken and
    // divides by a span of 0, so the velocity and the rate are unbounded, signs as ever.
    const u32 wkeys = get(get(WIDE, aclip::tracks) + 16 * 5, ctrack::keys);
    wrf(wkeys + 16, 0.6f);
    wrf(wkeys + 20 + 16, 0.6f);
    const Vec3 unbounded = velocity(WIDE, 0.5f, 1, 1);
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(unbounded.x, inf);
    EXPECT_EQ(unbounded.y, -inf);
    EXPECT_EQ(unbounded.z, -inf);
    EXPECT_EQ(angular(WIDE, 0.5f, 1, 1), -inf);

    // One key: no velocity, the axis (0, V, 0) and rate 0; a constant translation: no velocity.
    std::vector<Track> single = sample_tracks();
    single.push_back({{key(QZ, 0, 5, 5, 5)}});
    build_clips(single, true);
    for (u32 clip : {CLIP, WIDE}) {
        const Vec3 v = velocity(clip, 0.5f, 1, 1);
        for (u32 i = 0; i < 3; ++i) EXPECT_EQ(v[i], 0.0f);
        EXPECT_EQ(angular(clip, 0.5f, 1, 1), 0.0f);
        EXPECT_EQ(rdf(AXIS), 0.0f);
        EXPECT_EQ(rdf(AXIS + 4), 1.0f);
        EXPECT_EQ(rdf(AXIS + 8), 0.0f);
    }
    std::vector<Track> constant = sample_tracks();
    constant.push_back({{key(ID, 0, 7, 8, 9), key(QZ, 1, 0, 0, 0)}, true});
    build_clips(constant, true);
    for (u32 clip : {CLIP, WIDE}) {
        const Vec3 v = velocity(clip, 0.5f, 0, 0);
        for (u32 i = 0; i < 3; ++i) EXPECT_EQ(v[i], 0.0f);
    }

    // Without the root entry, or without somewhere to write, or with duration 0: 0, nothing written.
    for (u32 off = 0; off < 16; off += 4) wr32(AXIS + off, 0x7F800001u);
    for (u32 off = 0; off < 12; off += 4) wr32(BOUT + off, 0x7F800001u);
    EXPECT_EQ(gcall<entry::clip_root_velocity>(ctx, WIDE, 0u, BOUT, 0u, 0u, 0.5f, 0.0f), 0u);
    EXPECT_EQ(gcall<entry::clip_root_velocity>(ctx, WIDE, 0u, 0u, 0u, 0u, 0.5f, d), 0u);
    EXPECT_EQ(gcall<entry::clip_root_angular_velocity>(ctx, WIDE, AXIS, 0u, 0u, 0u, 0.5f, d), 0u);
    EXPECT_EQ(gcall<entry::clip_root_angular_velocity>(ctx, WIDE, AXIS, RATE, 0u, 0u, 0.5f, -0.0f), 0u);
    set(WIDE, aclip::extra_track, 0);
    EXPECT_EQ(gcall<entry::clip_root_velocity>(ctx, WIDE, 0u, BOUT, 0u, 0u, 0.5f, d), 0u);
    EXPECT_EQ(gcall<entry::clip_root_angular_velocity>(ctx, WIDE, AXIS, RATE, 0u, 0u, 0.5f, d), 0u);
    EXPECT_TRUE(untouched(BOUT, 12));
    EXPECT_TRUE(untouched(AXIS, 16));
}
// ---- a track evaluated into its layer ---------------------------------------------------------
constexpr u32 LAY = S + 0x1800, T_RECS = S + 0x1A00, EBIND = S + 0x2000, ETABLE = S + 0x2600;
constexpr u32 ADDITIVE_FN = test_entry(65), EMATS = S + 0x2700;
constexpr u32 EB = 41;  // bind records: past the 32 bones a mask word covers
bool g_additive = false;

Quat about_z(float angle) { return Quat{0.0f, 0.0f, std::sin(angle / 2), std::cos(angle / 2)}; }
Vec3 bind_pos(u32 i) { return Vec3{1.0f + (float)i, 2.0f, 3.0f}; }
Vec3 key_pos(u32 i) { return Vec3{10.0f, 20.0f + (float)i, 30.0f}; }
constexpr float BIND_ANGLE = 0.2f, KEY_ANGLE = 0.8f;

class TrackEvalTest : public TrackBoneTest {
protected:
    void SetUp() override {
        TrackBoneTest::SetUp();
        g_additive = false;
        entry::math_one.set(1.0f);
        call(math_constants_init, entry::math_constants_init, {1u, 0xFFFFu});
        entry::pose_bounds_full_weight.set(1.0f);
        use_root_consts(true);
        register_double(ADDITIVE_FN, [](CpuContext& c, u32) { c.v0() = g_additive ? 1u : 0u; });
        put_vtable(ETABLE, {0, 0, 0, 0, 0, 0, 0, 0, 0, ADDITIVE_FN});  // slot 9: the additive query
        set(TRK, aitem::vtable, ETABLE);
        set(MDEF, skeldef::bones, EBIND);
        set(MDEF, skeldef::bone_count, (i32)EB);
        for (u32 i = 0; i < EB; ++i) bone_put(EBIND + 28 * i, BoneXf{bind_pos(i), about_z(BIND_ANGLE)});
        // Three clip tracks whose first keys are the samples at clip position 0.
        const float kq[4] = {0.0f, 0.0f, std::sin(KEY_ANGLE / 2), std::cos(KEY_ANGLE / 2)};
        std::vector<Track> tracks;
        for (u32 i = 0; i < 3; ++i) {
            const Vec3 p = key_pos(i);
            tracks.push_back({{key(kq, 0, p.x, p.y, p.z), key(ID, 1, 0, 0, 0)}});
        }
        build_clips(tracks, false);
        // The root's inverse bind matrix, for the box of a track without a clip.
        set(MDEF, skeldef::matrices_b, EMATS);
        for (u32 i = 0; i < 16; ++i) wrf(EMATS + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
        set(TRK, atrack::phase_now, 0.0f);
        set(TRK, atrack::clip, WIDE);
        set(TRK, aitem::flags, 0u);
        empty_layer(3, 0);
    }
    // The root entry reads one pair of constants and the bone ranges another: the pair not in use
    // holds NaN, so reading the wrong one shows in every result.
    void use_root_consts(bool root) {
        const float nan = std::nanf("");
        entry::anim_root_eval_one.set(root ? 1.0f : nan);
        entry::anim_root_eval_threshold.set(root ? THRESHOLD : nan);
        entry::anim_bones_eval_one.set(root ? nan : 1.0f);
        entry::anim_bones_eval_threshold.set(root ? nan : THRESHOLD);
    }
    void empty_layer(u32 count, u32 header_bits) {
        for (u32 off = 0; off < alayer::size; off += 4) wr32(LAY + off, 0);
        for (u32 off = 0; off < 28 * (EB + 1); off += 4) wr32(T_RECS + off, 0x7F800001u);
        set(LAY, aitem::flags, aitem::FLAG_ACTIVE);
        const u32 pose = LAY + lpose::IN_LAYER;
        set(pose, lpose::header, count | header_bits);
        set(pose, lpose::bones, T_RECS);
    }
    u32 pose() const { return LAY + lpose::IN_LAYER; }
    u32 root(float w) { return gcall<entry::anim_track_evaluate_root>(ctx, TRK, MDEF, LAY, w); }
    u32 bones(u32 first, u32 last, float w) {
        return gcall<entry::anim_track_evaluate_bones>(ctx, TRK, MDEF, first, last, LAY, w);
    }
    static void expect_bone(u32 rec, Vec3 p, Quat q) {
        const BoneXf b = bone_at(rec);
        EXPECT_NEAR(b.t.x, p.x, 1e-4f);
        EXPECT_NEAR(b.t.y, p.y, 1e-4f);
        EXPECT_NEAR(b.t.z, p.z, 1e-4f);
        // The clip's keys are stored packed: the sampled turn is within 2e-3 of the one written.
        const float s = b.q.x * q.x + b.q.y * q.y + b.q.z * q.z + b.q.w * q.w < 0 ? -1.0f : 1.0f;
        EXPECT_NEAR(b.q.x, s * q.x, 2e-3f);
        EXPECT_NEAR(b.q.y, s * q.y, 2e-3f);
        EXPECT_NEAR(b.q.z, s * q.z, 2e-3f);
        EXPECT_NEAR(b.q.w, s * q.w, 2e-3f);
    }
};

// Bone 0 of the root entry by interpolation and on top, over an empty or written target.
TEST_F(TrackEvalTest, RootEntryBlendsTheRootBone) {
    const Vec3 b0 = bind_pos(0), k0 = key_pos(0), t0{5, 6, 7};
    const Quat tq = about_z(-0.4f);
    struct Case {
        const char* what;
        bool additive, written, base;
        u32 flags;
        float w;
        Vec3 p;
        float angle;
    };
    const Vec3 added = b0 + quat_rotate(about_z(BIND_ANGLE), k0);
    const Case cases[] = {
        {"half weight from the bind pose", false, false, false, 0, 0.5f, b0 * 0.5f + k0 * 0.5f, 0.5f},
        {"half weight from the identity of a delta base", false, false, true, 0, 0.5f, k0 * 0.5f, 0.4f},
        {"half weight over a written root", false, true, false, 0, 0.5f, t0 * 0.5f + k0 * 0.5f, 0.2f},
        {"full weight: the sample", false, true, false, 0, 1.0f, k0, KEY_ANGLE},
        {"full weight on an empty target: no reset", false, false, false, 0, 1.0f, k0, KEY_ANGLE},
        {"bits 20 and 21: the sample unweighted, no reset", false, false, false, 0x300000, 0.5f, k0, KEY_ANGLE},
        {"bit 20 only: position whole, rotation from the bind pose", false, false, false, 0x100000, 0.5f, k0, 0.5f},
        {"additive at weight 0 composes the identity", true, true, false, 0, 0.0f, t0, -0.4f},
        {"additive at weight 0 still resets first", true, false, false, 0, 0.0f, b0, BIND_ANGLE},
        {"additive at full weight on top of the bind pose", true, false, false, 0, 1.0f, added, BIND_ANGLE + KEY_ANGLE},
        {"additive halfway", true, true, false, 0, 0.5f, t0 + quat_rotate(tq, k0) * 0.5f, -0.4f + 0.4f},
        {"additive with bits 20 and 21: whole", true, true, false, 0x300000, 0.5f, t0 + quat_rotate(tq, k0), 0.4f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        empty_layer(3, c.base ? lpose::ADDITIVE_BASE : 0u);
        g_additive = c.additive;
        set(TRK, aitem::flags, c.flags);
        if (c.written) {
            bone_put(T_RECS, BoneXf{t0, tq});
            set(pose(), lpose::valid_mask, 1u);
        }
        EXPECT_EQ(root(c.w), 1u);
        expect_bone(T_RECS, c.p, about_z(c.angle));
        EXPECT_EQ(get(pose(), lpose::valid_mask), 1u);
        EXPECT_EQ(rd32(T_RECS + 28), 0x7F800001u) << "bone 1 is not the root entry's";
    }
    // A layer that takes interpolation only: the additive track blends.
    empty_layer(3, 0);
    g_additive = true;
    set(TRK, aitem::flags, 0u);
    set(LAY, alayer::count_word, 0x20000u);
    root(0.5f);
    expect_bone(T_RECS, b0 * 0.5f + k0 * 0.5f, about_z(0.5f));

    // Without a key for bone 0 nothing is written, yet the track counts.
    std::vector<Track> keyless = {{{}}, {{key(ID, 0, 1, 1, 1)}}};
    build_clips(keyless, false);
    empty_layer(3, 0);
    for (bool additive : {false, true}) {
        g_additive = additive;
        EXPECT_EQ(root(0.5f), 1u);
        EXPECT_EQ(get(pose(), lpose::valid_mask), 0u);
        EXPECT_EQ(rd32(T_RECS), 0x7F800001u);
        for (u32 i = 0; i < 6; ++i) EXPECT_EQ(rdf(pose() + lpose::bounds + 4 * i), 0.0f);
    }
}

// The box and the root-motion channels: a channel the track does not give is pulled back toward
// neutral when interpolating, kept when adding; a track without a clip touches no channel.
TEST_F(TrackEvalTest, RootEntryBoxAndChannels) {
    const float box[6] = {1, 2, 3, 4, 5, 6};
    const u32 BOXA = S + 0x1700;
    for (u32 i = 0; i < 6; ++i) wrf(BOXA + 4 * i, box[i]);
    set(WIDE, aclip::box, BOXA);
    const Quat rq = about_z(1.0f);
    struct Case {
        const char* what;
        bool additive, clip;
        float w;
        float bounds_k;  // bounds = k box + (1 - k) 10 (or 10 + w box when adding)
        Vec3 motion, axis;
        float angle;
        Vec3 rpos;
        float rangle;
    };
    const Case cases[] = {
        {"half weight: halfway to neutral", false, true, 0.5f, 0.5f, {1, 2, 3}, {0, 1, 0}, 1.0f, {2, 2, 2}, 0.5f},
        {"full weight: neutral", false, true, 1.0f, 1.0f, {0, 0, 0}, {0, 1, 0}, 0.0f, {0, 0, 0}, 0.0f},
        {"weight 0: angle and box kept", false, true, 0.0f, 0.0f, {2, 4, 6}, {0, 1, 0}, 2.0f, {4, 4, 4}, 1.0f},
        {"no clip: every channel kept", false, false, 0.5f, 0.5f, {2, 4, 6}, {0, 1, 0}, 2.0f, {4, 4, 4}, 1.0f},
        {"adding: every channel kept", true, true, 0.5f, -1.0f, {2, 4, 6}, {0, 1, 0}, 2.0f, {4, 4, 4}, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        empty_layer(3, lpose::HAS_MOTION | lpose::HAS_AXIS_ANGLE | lpose::HAS_ROOT);
        g_additive = c.additive;
        set(TRK, atrack::clip, c.clip ? WIDE : 0u);
        const u32 p = pose();
        for (u32 i = 0; i < 6; ++i) wrf(p + lpose::bounds + 4 * i, 10.0f);
        vec3_put(p + lpose::motion, Vec3{2, 4, 6});
        vec3_put(p + lpose::axis, Vec3{0, 1, 0});
        set(p, lpose::angle, 2.0f);
        vec3_put(p + lpose::root_position, Vec3{4, 4, 4});
        quat_put(p + lpose::root_rotation, rq);
        EXPECT_EQ(root(c.w), 1u);
        for (u32 i = 0; i < 6; ++i) {
            const float want = c.bounds_k < 0 ? 10.0f + c.w * box[i] : c.bounds_k * box[i] + (1 - c.bounds_k) * 10.0f;
            if (c.clip) {
                EXPECT_NEAR(rdf(p + lpose::bounds + 4 * i), want, 1e-5f) << i;
            }
        }
        for (u32 i = 0; i < 3; ++i) {
            EXPECT_NEAR(rdf(p + lpose::motion + 4 * i), c.motion[i], 1e-5f) << i;
            EXPECT_NEAR(rdf(p + lpose::axis + 4 * i), c.axis[i], 1e-5f) << i;
            EXPECT_NEAR(rdf(p + lpose::root_position + 4 * i), c.rpos[i], 1e-5f) << i;
        }
        EXPECT_NEAR(get(p, lpose::angle), c.angle, 1e-5f);
        const Quat got = quat_at(p + lpose::root_rotation);
        EXPECT_NEAR(got.z, std::sin(c.rangle / 2), 1e-4f);
        EXPECT_NEAR(got.w, std::cos(c.rangle / 2), 1e-4f);
    }
}

// Channels the track gives: written scaled into a target that lacks them (with their bit set),
// blended or added into one that has them; the axis comes out of unit length.
TEST_F(TrackEvalTest, RootEntryGivenChannels) {
    const float QZ[4] = {0.0f, 0.0f, std::sin(0.2f), std::cos(0.2f)};
    std::vector<Track> tracks;
    const float kq[4] = {0.0f, 0.0f, std::sin(KEY_ANGLE / 2), std::cos(KEY_ANGLE / 2)};
    for (u32 i = 0; i < 3; ++i) tracks.push_back({{key(kq, 0, 1, 1, 1), key(ID, 1, 0, 0, 0)}});
    tracks.push_back({{key(ID, 0, 0, 0, 0), key(QZ, 0.5f, 1, 2, 3), key(QZ, 1, 3, 6, 9)}});
    build_clips(tracks, true);
    set(TRK, atrack::clip, WIDE);
    set(TRK, atrack::duration, 2.0f);
    set(TRK, atrack::phase_now, 0.25f);
    set(TRK, aitem::flags, 0x1C00000u);
    // What the readers give at this time (the velocity reader already fits the clip onto the
    // definition; no reference lengths here, so the fit is 1).
    const u32 M = S + 0x1600, A = S + 0x1610, RATE_AT = S + 0x1620, P = S + 0x1630, Q = S + 0x1640;
    ASSERT_EQ(gcall<entry::clip_root_velocity>(ctx, WIDE, MDEF, M, 0u, 0u, 0.25f, 2.0f), 1u);
    ASSERT_EQ(gcall<entry::clip_root_angular_velocity>(ctx, WIDE, A, RATE_AT, 0u, 0u, 0.25f, 2.0f), 1u);
    ASSERT_EQ(gcall<entry::clip_sample_root_transform>(ctx, WIDE, MDEF, P, Q, 0u, 0.25f), 1u);
    const Vec3 m = vec3_at(M), pp = vec3_at(P);
    const float a = rdf(RATE_AT);
    const Quat q = quat_at(Q);
    ASSERT_GT(a, 0.0f);
    for (bool additive : {false, true}) {
        SCOPED_TRACE(additive);
        g_additive = additive;
        empty_layer(3, 0);
        EXPECT_EQ(root(0.5f), 1u);
        const u32 p = pose();
        EXPECT_EQ(get(p, lpose::header) & 0x700000u, 0x700000u);
        for (u32 i = 0; i < 3; ++i) {
            EXPECT_NEAR(rdf(p + lpose::motion + 4 * i), 0.5f * m[i], 1e-5f);
            EXPECT_NEAR(rdf(p + lpose::root_position + 4 * i), 0.5f * pp[i], 1e-5f);
        }
        EXPECT_NEAR(get(p, lpose::angle), 0.5f * a, 1e-5f);
        EXPECT_NEAR(rdf(p + lpose::axis + 8), 1.0f, 1e-4f) << "a turn about z, normalised";
        // Over what the first pass wrote: halfway again, or added at half weight (the angle is
        // blended in both modes).
        EXPECT_EQ(root(0.5f), 1u);
        for (u32 i = 0; i < 3; ++i) {
            const float want = additive ? m[i] : 0.75f * m[i];
            EXPECT_NEAR(rdf(p + lpose::motion + 4 * i), want, 1e-5f);
        }
        EXPECT_NEAR(get(p, lpose::angle), 0.75f * a, 1e-5f);
        const Quat got = quat_at(p + lpose::root_rotation);
        const float half = std::atan2(q.z, q.w);  // half of the sampled turn about z
        const float want_half = additive ? half : half * 0.75f;
        EXPECT_NEAR(std::atan2(got.z, got.w), want_half, 1e-3f);
    }
}

// Bone ranges: every bone of the range by the rules of the root's bone, bits 20 and 21 for bone 0
// only, cut to the clip's tracks, the pose's records and the one mask word.
TEST_F(TrackEvalTest, BoneRanges) {
    use_root_consts(false);
    struct Case {
        const char* what;
        bool additive, base;
        u32 flags, first, last;
        float w;
        u32 mask;
    };
    const Case cases[] = {
        {"quarter weight from the bind pose", false, false, 0, 0, 2, 0.25f, 7},
        {"quarter weight from the identity of a delta base", false, true, 0, 0, 2, 0.25f, 7},
        {"cut to the clip's last track", false, false, 0, 1, 40, 0.25f, 6},
        {"bits 20 and 21 count for bone 0 only", false, false, 0x300000, 0, 2, 0.25f, 7},
        {"additive at full weight on top of the bind pose", true, false, 0, 0, 2, 1.0f, 7},
        {"first after last samples nothing", false, false, 0, 2, 1, 0.25f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        empty_layer(3, c.base ? lpose::ADDITIVE_BASE : 0u);
        g_additive = c.additive;
        set(TRK, aitem::flags, c.flags);
        EXPECT_EQ(bones(c.first, c.last, c.w), 1u);
        EXPECT_EQ(get(pose(), lpose::valid_mask), c.mask);
        for (u32 i = 0; i < 3; ++i) {
            if ((c.mask >> i & 1u) == 0) {
                EXPECT_EQ(rd32(T_RECS + 28 * i), 0x7F800001u) << i;
                continue;
            }
            const Vec3 from = c.base ? Vec3{0, 0, 0} : bind_pos(i);
            const float from_angle = c.base ? 0.0f : BIND_ANGLE;
            if (c.additive) {
                expect_bone(T_RECS + 28 * i, from + quat_rotate(about_z(from_angle), key_pos(i)), about_z(from_angle + KEY_ANGLE));
            } else if (i == 0 && c.flags != 0) {
                expect_bone(T_RECS, key_pos(0), about_z(KEY_ANGLE));
            } else {
                expect_bone(T_RECS + 28 * i, from * 0.75f + key_pos(i) * 0.25f, about_z(from_angle + 0.25f * (KEY_ANGLE - from_angle)));
            }
        }
        EXPECT_EQ(rd32(T_RECS + 28 * 3), 0x7F800001u);
    }

    // A bone without keys keeps what it held, valid bit included.
    std::vector<Track> gap = {{{key(ID, 0, 1, 1, 1)}}, {{}}, {{key(ID, 0, 1, 1, 1)}}};
    build_clips(gap, false);
    empty_layer(3, 0);
    bone_put(T_RECS + 28, BoneXf{Vec3{9, 9, 9}, about_z(0.3f)});
    set(pose(), lpose::valid_mask, 2u);
    bones(0, 2, 0.25f);
    EXPECT_EQ(get(pose(), lpose::valid_mask), 7u);
    expect_bone(T_RECS + 28, Vec3{9, 9, 9}, about_z(0.3f));

    // Without a clip every bone samples the bind pose: the range stops at the pose's records and
    // at the last bone the mask word covers, and nothing past them is written.
    set(TRK, atrack::clip, 0u);
    for (u32 count : {3u, EB}) {
        SCOPED_TRACE(count);
        empty_layer(count, 0);
        const u32 p = pose();
        for (u32 i = 0; i < 6; ++i) wrf(p + lpose::bounds + 4 * i, 10.0f);
        EXPECT_EQ(bones(0, 40, 0.5f), 1u);
        const u32 kept = count < 32 ? count : 32;
        EXPECT_EQ(get(p, lpose::valid_mask), kept == 32 ? 0xFFFFFFFFu : (1u << kept) - 1);
        for (u32 i = 0; i < kept; ++i) expect_bone(T_RECS + 28 * i, bind_pos(i), about_z(BIND_ANGLE));
        EXPECT_EQ(rd32(T_RECS + 28 * kept), 0x7F800001u);
        for (u32 i = 0; i < 6; ++i) EXPECT_EQ(rdf(p + lpose::bounds + 4 * i), 10.0f);
    }
    empty_layer(0, 0);
    EXPECT_EQ(bones(0, 2, 0.5f), 1u);
    EXPECT_EQ(get(pose(), lpose::valid_mask), 0u);
}
// ---- shared queries, the event scan and the animation sets ---------------------------------
class ControllerQueriesTest : public ServicesFixture {};

// The string record's text against a text: 0 for equal (two empty texts are), 1 when only the
// text is empty, -1 when only the record's is; otherwise the library's comparison.
TEST_F(ControllerQueriesTest, RecordTextComparison) {
    const u32 rec = S, own = S + 0x20, text = S + 0x40;
    struct Case { const char* own; const char* text; u32 ci; int sign; };
    const Case cases[] = {
        {nullptr, "", 0, 0}, {nullptr, nullptr, 0, 0}, {"", nullptr, 1, 0},
        {"a", nullptr, 0, 1}, {"a", "", 0, 1}, {nullptr, "a", 0, -1}, {"", "a", 1, -1},
        {"Abc", "abc", 1, 0}, {"Abc", "abc", 0, -1}, {"abc", "abd", 1, -1}, {"abc", "abc", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.own ? c.own : "(null)") + " / " + (c.text ? c.text : "(null)") + " ci " + std::to_string(c.ci));
        if (c.own) put_string(own, c.own);
        if (c.text) put_string(text, c.text);
        wr32(rec, c.own ? own : 0u);
        const i32 r = (i32)gcall<entry::str_match_opt_case>(ctx, rec, c.text ? text : 0u, c.ci);
        EXPECT_EQ(r > 0 ? 1 : r < 0 ? -1 : 0, c.sign);
    }
}

// The owner id at the end of the parent links; an instance without a parent gives its own.
TEST_F(ControllerQueriesTest, ChainRootOwner) {
    const u32 a = S, b = S + 0x200, c = S + 0x400;
    for (const u32 m : {a, b, c}) set(m, minst::parent, 0u);
    set(a, minst::owner_id, 1), set(b, minst::owner_id, 2), set(c, minst::owner_id, 3);
    EXPECT_EQ(gcall<entry::chain_root_word136>(ctx, a), 1u);
    set(a, minst::parent, b), set(b, minst::parent, c);
    EXPECT_EQ(gcall<entry::chain_root_word136>(ctx, a), 3u);
}

// A view at the origin looking along +z: a sphere behind by less than its radius passes the
// first test, and touching a side bound counts as visible.
TEST_F(ControllerQueriesTest, SphereAgainstTheView) {
    const u32 v = render_ctx_record(0), c = S;
    guest_fill(v, 0, rctx::size);
    for (u32 i = 0; i < 3; ++i) wrf(v + rctx::rot(i, i), 1.0f);
    set(v, rctx::sec_h, 1.0f), set(v, rctx::tan_h, 1.0f), set(v, rctx::sec_v, 1.0f), set(v, rctx::inv_aspect, 0.5f);
    entry::view_current.set(v);
    struct Case { float x, y, z, r; u32 want; };
    const Case cases[] = {
        {0, 0, -0.5f, 1, 1}, {0, 0, -1, 1, 1}, {0, 0, -1.5f, 1, 0},
        {3, 0, 2, 1, 1}, {3.5f, 0, 2, 1, 0}, {-3.5f, 0, 2, 1, 0},
        {0, 2, 2, 1, 1}, {0, -2.5f, 2, 1, 0},
    };
    for (const Case& k : cases) {
        wrf(c, k.x), wrf(c + 4, k.y), wrf(c + 8, k.z);
        EXPECT_EQ(gcall<entry::camera_sphere_visible>(ctx, c, k.r), k.want) << k.x << " " << k.y << " " << k.z;
    }
}

// The bits of the events the swept time meets, as one table over the same clip.
TEST_F(ControllerQueriesTest, TrackEventScan) {
    const u32 trk = S, clip = S + 0x100, ev = S + 0x200;
    struct Event { float s, t; u32 bits; };
    const Event events[] = {
        {1, 2, 0x1}, {1, 1, 0x2}, {0.95f, 0.97f, 0x4}, {0.02f, 0.05f, 0x8},
        {0.3f, 0.4f, 0x10}, {0.25f, 0.35f, 0x1}, {0.6f, 0.45f, 0x20},
    };
    for (u32 i = 0; i < std::size(events); ++i) {
        wr32(ev + 12 * i, events[i].bits), wrf(ev + 12 * i + 4, events[i].s), wrf(ev + 12 * i + 8, events[i].t);
    }
    wr32(clip + 52, ev);
    struct Case { const char* name; bool has_clip; float prev, now; bool backwards; i32 pending; i32 count; u32 want; };
    const Case cases[] = {
        {"no clip", false, 0.5f, 1.0f, false, -1, 7, 0},
        {"still at 1", true, 1, 1, false, -1, 7, 0x1},
        {"still at 1.5", true, 1.5f, 1.5f, false, -1, 7, 0x1},
        {"still at 2", true, 2, 2, false, -1, 7, 0x1},
        {"still inside two events with one bit", true, 0.32f, 0.32f, false, -1, 7, 0x11},
        {"forward to a point event", true, 0.5f, 1.0f, false, -1, 7, 0x5},
        {"forward to a point event, finishing", true, 0.5f, 1.0f, false, 2, 7, 0x7},
        {"forward from the point event", true, 1.0f, 1.2f, false, -1, 7, 0x3},
        {"forward, wrapped", true, 0.9f, 0.1f, false, -1, 7, 0xF},
        {"backwards", true, 0.5f, 0.2f, true, -1, 7, 0x11},
        {"backwards, wrapped", true, 0.1f, 0.9f, true, -1, 7, 0xF},
        {"reversed event inside the stretch", true, 0.4f, 0.7f, false, -1, 7, 0x30},
        {"no events", true, 0.0f, 1.0f, false, -1, 0, 0},
        {"negative count", true, 1.0f, 1.0f, false, -1, -3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set(trk, atrack::clip, c.has_clip ? clip : 0u);
        set(trk, atrack::phase_before, c.prev), set(trk, atrack::phase_now, c.now);
        set(trk, atrack::range_start, 0.0f), set(trk, atrack::range_end, 1.0f);
        set(trk, aitem::flags, c.backwards ? 0x20000u : 0u);
        set(trk, atrack::pending_state, c.pending);
        wr32(clip + 48, (u32)c.count);
        EXPECT_EQ(gcall<entry::anim_track_collect_events>(ctx, trk), c.want);
        EXPECT_EQ(get(trk, atrack::phase_before), c.prev) << "the scan does not move the previous time";
    }
}

// Sets link to a parent set by key (an unknown key links nothing); a record the parent already
// holds is not added to the child; the slot of a name is 0 for slot 0 and for an unknown name;
// shutdown gives every node back.
TEST_F(ControllerQueriesTest, AnimationSets) {
    gcall<entry::anim_set_registry_ctor>(ctx);
    const u32 base = gcall<entry::context_tree_create>(ctx, 10u, 0u);
    const u32 child = gcall<entry::context_tree_create>(ctx, 20u, 10u);
    const u32 orphan = gcall<entry::context_tree_create>(ctx, 30u, 99u);
    ASSERT_NE(base, 0u);
    ASSERT_NE(child, 0u);
    ASSERT_NE(orphan, 0u);
    EXPECT_EQ(get(child, ktree::parent), base);
    EXPECT_EQ(get(orphan, ktree::parent), 0u);
    gcall<entry::anim_set_link_parent>(ctx, orphan, 77u);
    EXPECT_EQ(get(orphan, ktree::parent), 0u);

    const u32 rec = gcall<entry::anim_set_add_entry>(ctx, base, 5u, 11u, 12u);
    ASSERT_NE(rec, 0u);
    EXPECT_EQ(rd32(rec), 5u);
    EXPECT_EQ(rd32(rec + 60), 11u);
    EXPECT_EQ(rd32(rec + 64), 12u);
    EXPECT_EQ(gcall<entry::anim_set_add_entry>(ctx, child, 5u, 1u, 2u), 0u) << "the parent holds it";
    EXPECT_EQ(get(child, ktree::count), 0);
    const u32 own = gcall<entry::anim_set_add_entry>(ctx, child, 6u, 3u, 4u);
    EXPECT_NE(own, 0u);
    EXPECT_EQ(gcall<entry::anim_set_add_entry>(ctx, child, 6u, 3u, 4u), 0u) << "already there";

    for (const auto& [hash, slot] : {std::pair{0x17036DB8u, 0u}, {0xAFC7295Bu, 7u}, {300u, 0u}})
        EXPECT_EQ(gcall<entry::anim_slot_of_name>(ctx, hash), slot) << hash;

    gcall<entry::anim_set_registry_dtor>(ctx);
    EXPECT_EQ(get(entry::anim_set_tree, ktree::root), 0u);
    EXPECT_EQ(live_blocks(), 0u);
}

// ---- definition bounds -----------------------------------------------------------------------
class DefBoundsTest : public ModelDefTest {
protected:
    void SetUp() override {
        ModelDefTest::SetUp();
        entry::math_half.set(0.5f);
        entry::bounds_start_high.set(1e30f);
        entry::bounds_start_low.set(-1e30f);
        entry::bounds_radius_scale.set(0.5f);
        // The box class's table as the image holds it; its release (slot 0x10) is not built, so
        // the word there is a double's address.
        image_table_put(entry::bounds_box_vtable, {0, 0, 0, 0, BOUNDS_RELEASE});
    }
    static constexpr u32 VEC_AT = S + 0x3F00;
    static void floats_at(u32 at, std::initializer_list<float> fs) {
        for (float f : fs) wrf(at, f), at += 4;
    }
    // The box values of a bounds object the real constructor made (after its table word).
    static std::vector<float> object_box(u32 object) {
        EXPECT_EQ(rd32(object), u32{entry::bounds_box_vtable});
        std::vector<float> v;
        for (u32 i = 0; i < 6; ++i) v.push_back(rdf(object + 4 + 4 * i));
        return v;
    }
    // A definition of `boxes.size()` bones, each with its box (flag word last) and a bind matrix
    // that moves it by (10 i, 0, 0).
    void bones(const std::vector<std::array<float, 7>>& boxes, bool skip_first = false) {
        guest_fill(DEF, 0, skeldef::size);
        const u32 n = (u32)boxes.size();
        set(DEF, skeldef::bone_count, (i32)n);
        set(DEF, skeldef::skipped_count, skip_first ? 1 : 0);
        const u32 bb = block(28 * n), mats = block(64 * n);
        for (u32 i = 0; i < n; ++i) {
            for (u32 k = 0; k < 6; ++k) wrf(bb + 28 * i + 4 * k, boxes[i][k]);
            wr32(bb + 28 * i + 24, (u32)boxes[i][6]);
            for (u32 k = 0; k < 16; ++k) wrf(mats + 64 * i + 4 * k, k % 5 == 0 ? 1.0f : 0.0f);
            wrf(mats + 64 * i + 48, 10.0f * (float)i);
        }
        set(DEF, skeldef::bone_boxes, bb);
        set(DEF, skeldef::matrices_a, mats);
    }
    void compute() { gcall<entry::modeldef_compute_bounds>(ctx, DEF, 1u); }
    std::vector<float> own_box() const {
        std::vector<float> v;
        for (u32 i = 0; i < 6; ++i) v.push_back(rdf(DEF + skeldef::bounds + 4 * i));
        return v;
    }
};

TEST_F(DefBoundsTest, TheBoxCoversTheContributingBones) {
    struct Case {
        const char* name;
        std::vector<std::array<float, 7>> boxes;
        bool skip_first;
        std::vector<float> box;
        float radius;
    };
    const Case cases[] = {
        {"one bone without its flag", {{{-1, 1, -1, 1, -1, 1, 0}}}, false, {0, 0, 0, 0, 0, 0}, 0.0f},
        {"two bones, the second moved", {{{-1, 1, -2, 2, 0, 4, 1}}, {{0, 1, 0, 1, 0, 1, 1}}}, false, {-1, 11, -2, 2, 0, 4},
         0.5f * std::sqrt(176.0f)},
        {"bone 0 skipped despite its flag", {{{-100, 1, -1, 1, -1, 1, 1}}, {{0, 1, 0, 1, 0, 1, 1}}}, true, {10, 11, 0, 1, 0, 1},
         0.5f * std::sqrt(3.0f)},
    };
    for (const Case& c : cases) {
        g_notes.clear();
        bones(c.boxes, c.skip_first);
        compute();
        EXPECT_EQ(own_box(), c.box) << c.name;
        EXPECT_FLOAT_EQ(get(DEF, skeldef::radius), c.radius) << c.name;
        EXPECT_EQ(get(DEF, skeldef::bounds_flags), 1u) << c.name;
        ASSERT_NE(get(DEF, skeldef::bounds_object), 0u) << c.name;
        EXPECT_EQ(object_box(get(DEF, skeldef::bounds_object)), c.box) << c.name;
        EXPECT_TRUE(g_notes.empty()) << c.name;
    }
    // A second computation refreshes the object it made: the box's values are replaced in place.
    g_notes.clear();
    const u32 object = get(DEF, skeldef::bounds_object);
    guest_fill(object + 4, 0, 24);
    compute();
    EXPECT_TRUE(g_notes.empty());
    EXPECT_EQ(get(DEF, skeldef::bounds_object), object);
    const float refreshed[6] = {10, 11, 0, 1, 0, 1};
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(rdf(object + 4 + 4 * i), refreshed[i]) << i;
    EXPECT_EQ(gcall<entry::obj_get_word124>(ctx, DEF), object);
    EXPECT_EQ(gcall<entry::modeldef_get_box>(ctx, DEF), object + 4);
}

TEST_F(DefBoundsTest, ExplicitBoxesAndHandedOverObjects) {
    bones({{{-1, 1, -1, 1, -1, 1, 1}}});
    floats_at(VEC_AT, {5, 6, 5, 6, 5, 6});
    // A foreign object (bits 0 and 1 clear) is replaced without being released.
    set(DEF, skeldef::bounds_object, BOUNDS);
    gcall<entry::modeldef_set_box>(ctx, DEF, VEC_AT);
    EXPECT_TRUE(g_notes.empty());
    EXPECT_EQ(object_box(get(DEF, skeldef::bounds_object)), (std::vector<float>{5, 6, 5, 6, 5, 6}));
    EXPECT_EQ(get(DEF, skeldef::bounds_flags), 5u);
    EXPECT_EQ(own_box(), (std::vector<float>{0, 0, 0, 0, 0, 0})) << "the own box is not set";
    // Computing again changes the own box and radius, not the object.
    g_notes.clear();
    compute();
    EXPECT_EQ(own_box(), (std::vector<float>{-1, 1, -1, 1, -1, 1}));
    EXPECT_FLOAT_EQ(get(DEF, skeldef::radius), std::sqrt(3.0f));
    EXPECT_TRUE(g_notes.empty());
    // A handed-over object releases the one made here and survives later computations.
    gcall<entry::modeldef_set_bounds_object>(ctx, DEF, BOUNDS);
    EXPECT_EQ(g_notes, (std::vector<std::string>{"bounds"}));
    EXPECT_EQ(get(DEF, skeldef::bounds_flags), 2u);
    g_notes.clear();
    compute();
    EXPECT_TRUE(g_notes.empty());
    EXPECT_EQ(get(DEF, skeldef::bounds_object), BOUNDS);
    EXPECT_EQ(gcall<entry::modeldef_get_box>(ctx, DEF), BOUNDS + 4);
    set(DEF, skeldef::bounds_object, 0u);
    EXPECT_EQ(gcall<entry::modeldef_get_box>(ctx, DEF), DEF + skeldef::bounds);
}

// ---- definition variants, keyed entries, the mirror hook and the clip steps -------------------
class ModelVariantsTest : public ServicesFixture {
protected:
    static constexpr u32 D = S + 0x3000, V1 = S + 0x3100, V2 = S + 0x3200, ENT = S + 0x3400;
    static constexpr u32 MAP = S + 0x3500, PAR = S + 0x3540, ROT = S + 0x3580, POS = S + 0x3590;
    static constexpr u32 BOX = S + 0x35A0, CL = S + 0x3600, LEN = S + 0x3700;
    void SetUp() override {
        ServicesFixture::SetUp();
        // No local player: the controllers' table is empty, so the slot lookup finds none.
        entry::lod_distance_scale.set(1.0f);
        entry::view_index.set(0);
        set(render_ctx_record(0), rctx::tan_h_scaled, 2.0f);
        for (const u32 d : {D, V1, V2}) guest_fill(d, 0, skeldef::size);
        guest_fill(CL, 0, aclip::size);
    }
    void table(const std::vector<i32>& keys) {
        for (u32 i = 0; i < keys.size(); ++i) wr32(ENT + 32 * i, (u32)keys[i]), wr32(ENT + 32 * i + 4, i);
    }
    // The index of the entry picked (-1 for none) and whether the generator moved.
    std::pair<i32, bool> pick(u32 count, i32 key, u32 draw) {
        set(entry::rng_main, game_rng::a, 0u);
        set(entry::rng_main, game_rng::b, 2 * draw + 6);  // the next draw is then `draw` + 3
        const u32 e = gcall<entry::keyed_entry_pick>(ctx, count, ENT, (u32)key);
        const bool drew = get(entry::rng_main, game_rng::a) != 0;
        return {e == 0 ? -1 : (i32)((e - ENT) / 32), drew};
    }
    // Mirrors (r = 1 2 3 4, t = 5 6 7) through bone `b` and tells whether the signs flipped.
    bool mirrored(u32 b) {
        const float r[4] = {1, 2, 3, 4}, t[3] = {5, 6, 7};
        for (u32 i = 0; i < 4; ++i) wrf(ROT + 4 * i, r[i]);
        for (u32 i = 0; i < 3; ++i) wrf(POS + 4 * i, t[i]);
        gcall<entry::modeldef_mirror_hook>(ctx, D, b, 0u, ROT, POS);
        const bool flipped = rdf(ROT + 4) == -2.0f;
        EXPECT_EQ(rdf(ROT + 8), flipped ? -3.0f : 3.0f);
        EXPECT_EQ(rdf(POS), flipped ? -5.0f : 5.0f);
        EXPECT_EQ(rdf(ROT), 1.0f);
        EXPECT_EQ(rdf(ROT + 12), 4.0f);
        EXPECT_EQ(rdf(POS + 4), 6.0f);
        return flipped;
    }
    void skeleton(std::vector<u32> map, std::vector<u32> parents) {
        set(D, skeldef::bone_count, (i32)parents.size());
        set(D, skeldef::parents, PAR);
        set(D, skeldef::bone_words, map.empty() ? 0u : MAP);
        for (u32 i = 0; i < parents.size(); ++i) wr32(PAR + 4 * i, parents[i]);
        for (u32 i = 0; i < map.size(); ++i) wr32(MAP + 4 * i, map[i]);
    }
};

TEST_F(ModelVariantsTest, EdgeCases) {
    struct Case {
        const char* what;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"one entry: found or not, no draw",
         [&] {
             table({7});
             EXPECT_EQ(pick(1, 7, 0), std::make_pair(0, false));
             EXPECT_EQ(pick(1, 8, 0), std::make_pair(-1, false));
             EXPECT_EQ(pick(0, 7, 0), std::make_pair(-1, false));
             EXPECT_EQ(pick(0xFFFFFFFEu, 7, 0), std::make_pair(-1, false)) << "a negative count";
         }},
        {"three equal keys: one draw picks each",
         [&] {
             table({-5, 3, 3, 3, 9});
             for (u32 d = 0; d < 6; ++d) EXPECT_EQ(pick(5, 3, d), std::make_pair(1 + (i32)(d % 3), true)) << d;
         }},
        {"keys below, between and above the table, signed order",
         [&] {
             table({-5, -1, 2, 4, 9, 12});
             for (const i32 k : {-6, 0, 3, 10, 13}) EXPECT_EQ(pick(6, k, 0).first, -1) << k;
             for (i32 i = 0; i < 6; ++i) EXPECT_EQ(pick(6, (i32)rd32(ENT + 32 * (u32)i), 0).first, i);
         }},
        {"variants: the switch distance itself switches; none beyond the chain",
         [&] {
             set(D, skeldef::next_variant, V1);
             set(V1, skeldef::next_variant, V2);
             set(V1, skeldef::variant_value, 10.0f);  // threshold = 1 x 2 x distance
             set(V2, skeldef::variant_value, 20.0f);
             const std::pair<float, u32> want[] = {{4.99f, D}, {5.0f, V1}, {9.99f, V1}, {10.0f, V2}, {1e9f, V2}};
             for (auto [dist, def] : want) EXPECT_EQ(gcall<entry::modeldef_select_lod>(ctx, D, 3u, dist), def) << dist;
             set(D, skeldef::next_variant, 0u);
             for (const float dist : {0.0f, 1e9f}) EXPECT_EQ(gcall<entry::modeldef_select_lod>(ctx, D, 3u, dist), D);
         }},
        {"variants take the base's skeleton words",
         [&] {
             for (u32 off = 0; off < 72; off += 4) wr32(D + off, 0x100 + off);
             gcall<entry::modeldef_share_skeleton>(ctx, V1, D);
             for (u32 off = 0; off < 72; off += 4) {
                 const bool shared = off == 4 || (off >= 20 && off <= 44 && off != 24) || off >= 64;
                 EXPECT_EQ(rd32(V1 + off), shared ? 0x100 + off : 0u) << off;
             }
         }},
        {"mirror hook: no map, own mirror, a mirrored ancestor, the root untested",
         [&] {
             skeleton({}, {0, 0, 1});
             EXPECT_TRUE(mirrored(2));
             skeleton({1, 0, 2, 3}, {0, 0, 1, 2});
             EXPECT_TRUE(mirrored(1)) << "maps to another bone";
             EXPECT_FALSE(mirrored(2)) << "parent 1 maps elsewhere";
             skeleton({1, 1, 2}, {0, 0, 1});
             EXPECT_TRUE(mirrored(2)) << "only the root maps elsewhere";
         }},
        {"mirror hook: broken parents end the walk",
         [&] {
             skeleton({0, 1, 2, 3}, {0, 2, 1, 40});
             EXPECT_TRUE(mirrored(1)) << "a cycle ends after the bone count";
             EXPECT_TRUE(mirrored(3)) << "a parent past the skeleton ends it";
             EXPECT_TRUE(mirrored(9)) << "a bone past the skeleton reads no map";
         }},
        {"clip bounds: a held buffer is reused, 0 drops it",
         [&] {
             entry::clip_bounds_radius_scale.set(0.5f);
             const float box[6] = {-1, 1, -2, 2, -3, 3};
             for (u32 i = 0; i < 6; ++i) wrf(BOX + 4 * i, box[i]);
             gcall<entry::clip_set_bounds>(ctx, CL, BOX);
             const u32 held = get(CL, aclip::box);
             ASSERT_NE(held, 0u);
             for (u32 i = 0; i < 6; ++i) EXPECT_EQ(rdf(held + 4 * i), box[i]);
             EXPECT_FLOAT_EQ(get(CL, aclip::box_size), 0.5f * std::sqrt(56.0f));
             wrf(BOX, -3.0f);
             const size_t blocks = live_blocks();
             gcall<entry::clip_set_bounds>(ctx, CL, BOX);
             EXPECT_EQ(get(CL, aclip::box), held);
             EXPECT_EQ(live_blocks(), blocks);
             EXPECT_EQ(rdf(held), -3.0f);
             gcall<entry::clip_set_bounds>(ctx, CL, 0u);
             EXPECT_EQ(get(CL, aclip::box), 0u);
             EXPECT_EQ(get(CL, aclip::box_size), 0.0f);
             EXPECT_EQ(live_blocks(), blocks - 1);
         }},
        {"reference track: one track always 0; two tracks by the lengths",
         [&] {
             entry::clip_reference_length_max.set(1.0f);
             set(CL, aclip::track_values, LEN);
             struct Ref {
                 i32 tracks;
                 float l0, l1;
                 u32 want;
             };
             const Ref refs[] = {{1, 0.1f, 0.5f, 0}, {2, 0.1f, 0.5f, 1}, {2, 0.5f, 0.1f, 0}, {2, 1.0f, 2.0f, 0}, {-2, 0.1f, 0.5f, 0}};
             for (const Ref& r : refs) {
                 set(CL, aclip::track_count, r.tracks);
                 set(CL, aclip::track_value_flag, 7u);
                 wrf(LEN, r.l0), wrf(LEN + 4, r.l1);
                 gcall<entry::clip_choose_reference_track>(ctx, CL);
                 EXPECT_EQ(get(CL, aclip::track_value_flag), r.want) << r.tracks << " " << r.l0;
             }
         }},
        {"the file's colours",
         [&] {
             entry::modeldef_colour_scale.set(0.5f);
             gcall<entry::modeldef_file_static_init>(ctx, 1u, 0xFFFFu);
             EXPECT_EQ(rdf(entry::modeldef_colour_a + 4), 54.0f);
             EXPECT_EQ(rdf(entry::modeldef_colour_b + 12), 127.5f);
             EXPECT_EQ(rdf(entry::modeldef_colour_c + 8), 127.5f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.check();
    }
}
}  // namespace anim_controllers_test

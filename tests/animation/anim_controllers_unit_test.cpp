// Clip keys and track sampling, and the model definition class, on records built in guest
// memory: the image constants stand in at their addresses (1.0 for the unit and the value one),
// the classes a definition owns have fake tables of test functions, the heap is the arena.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>
#include "game/animation/controllers/anim_clip.h"
#include "game/animation/controllers/entries.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "tests/platform/services_fixture.h"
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
    // Every owned array and object in place.
    void fill(u32 bones) {
        call(modeldef_construct, entry::modeldef_construct, {DEF});
        set(DEF, skeldef::bone_count, (i32)bones);
        set(DEF, skeldef::array_a, block(8));
        set(DEF, skeldef::array_b, block(8));
        const u32 refs = block(12);
        wr32(refs, 2);
        wr32(refs + 4, 0);
        wr32(refs + 8, REF_OBJ);
        set(DEF, skeldef::bone_shapes, refs + 4);
        set(DEF, skeldef::bone_boxes, block(28 * bones));
        set(DEF, skeldef::parents, block(4 * bones));
        set(DEF, skeldef::bones, block(28 * bones));
        set(DEF, skeldef::matrices_a, block(64 * bones));
        set(DEF, skeldef::matrices_b, block(64 * bones));
        set(DEF, skeldef::bone_words, block(4 * bones));
        const u32 points = block(4 + 2 * npoint::size);
        wr32(points, 2);
        for (u32 i = 0; i < 2; ++i) wr32(points + 4 + npoint::size * i + npoint::name, block(4));
        set(DEF, skeldef::points, points + 4);
        set(DEF, skeldef::cues, block(8));
        wr32(DEF + skeldef::name, gcall<entry::cxx_operator_new_array>(ctx, 6u));
    }
};

// Construction: its table, the name buffer cleared, the owned object made as the class makes it.
// Deletion gives back everything; a variant that shares its skeleton frees only its own arrays.
TEST_F(ModelDefTest, DeleteFreesOwnArraysAndSharedSkeletonsStay) {
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared);
        const size_t before = live_blocks();
        g_notes.clear();
        fill(3);
        EXPECT_EQ(get(DEF, skeldef::vtable), entry::modeldef_vtable);
        const u32 aux = get(DEF, skeldef::aux);
        ASSERT_NE(aux, 0u);
        EXPECT_EQ(rd32(aux), entry::modeldef_aux_vtable);
        EXPECT_EQ(rd32(aux + 16), 0x7FFFFFFFu);
        EXPECT_EQ(rd8(aux + 20), 1u);
        const size_t skeleton_blocks = 10;  // refs, boxes, parents, bones, 2 matrices, words, points + 2 names
        if (shared) set(DEF, skeldef::prev_variant, OTHER);
        set(DEF, skeldef::next_variant, NEXT);
        call(modeldef_delete, entry::modeldef_delete, {DEF});
        std::vector<std::string> expect = {"next", "aux"};
        if (!shared) expect.push_back("ref " + std::to_string(REF_OBJ - S));
        EXPECT_EQ(g_notes, expect);
        EXPECT_EQ(live_blocks(), before + (shared ? skeleton_blocks : 0));
        services_test::g_live.clear();
    }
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
}  // namespace anim_controllers_test

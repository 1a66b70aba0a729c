// Float curve maintenance and the curve path track: the end keys' extrapolation, the sample
// table baked from the keys (16 samples hitting both ends exactly, one sample at parameter 0,
// none), the track's flat clamped curve, its record versions 0 (pairs dropped, a count beyond
// the record), 1 and 3, and a round trip.
#include "game/resources/util/table_curves.h"
#include "game/render/entries.h"
#include "tests/gameobjects/paths/path_fixture.h"

namespace gameobjects_paths_curve_track_unit_test {
namespace {
using namespace path_test;

// The tests compare two views of a curve: eval() computes from the key list, and sample() reads
// the table that float_slot_refresh bakes from it. SetUp fills the image constants before a track
// is made, because the track's constructor builds its flat curve from them.
class CurveTrackTest : public PathFixture {
protected:
    void SetUp() override {
        PathFixture::SetUp();
        entry::float_fraction_one.set(1.0f);
        entry::curve_path_flat_value.set(0.75f);
        entry::curve_path_last_key.set(4.0f);
        entry::curve_path_upper_limit.set(10.0f);
        entry::curve_path_loaded_t1.set(1.0f);
        gcall<entry::curve_path_file_init_ctor>(ctx);
    }
    // A curve with no keys yet, its table of `count` samples over [t0, t1].
    u32 curve(u32 count, float t0, float t1) {
        // A count of 0 leaves the table pointer 0. Otherwise the table is allocated but not
        // filled, so its samples mean nothing until float_slot_refresh has run.
        const u32 c = gcall<entry::cxx_operator_new>(ctx, table_curve::size);
        table_curve_init(c, t1);
        set(c, table_curve::t0, t0);
        set(c, table_curve::count, count);
        set(c, table_curve::values, count ? gcall<entry::cxx_operator_new_array>(ctx, 4 * count) : 0u);
        return c;
    }
    // The value comes before the key, the reverse of the usual x, y order.
    void add_key(u32 c, float value, float key) { gcall<entry::float_keylist_insert>(ctx, c, value, key); }
    float eval(u32 c, float x) { return gcall_f<entry::float_curve_eval>(ctx, c, x); }
    // Samples are four bytes apart and the index is not checked; it has to stay below the curve's
    // count.
    float sample(u32 c, u32 i) { return rdf(get(c, table_curve::values) + 4 * i); }
    u32 make(u32 id) {
        const u32 t = gcall<entry::cxx_operator_new>(ctx, cptrack::size);
        gcall<entry::curve_path_ctor>(ctx, t, id);
        return t;
    }
    // The first and last keys are left out because they are the extrapolated end keys, not part of
    // the curve's own span. The list needs at least two keys, or the shortened range would be
    // invalid.
    std::vector<float> inner_values(u32 c) {
        std::vector<float> v;
        const u32 list = get(c, table_curve::keys);
        for (u32 k = get(list, float_key_list::first); k != 0; k = get(k, float_key::next)) v.push_back(get(k, float_key::value));
        return std::vector<float>(v.begin() + 1, v.end() - 1);
    }
};

TEST_F(CurveTrackTest, EndKeysAndTheSampleTable) {
    const u32 c = curve(16, 0.0f, 2.0f);
    EXPECT_EQ(gcall_f<entry::float_keylist_extrapolate_ends>(ctx, c), 0.0f) << "no key list: nothing";
    // The end keys start with values that do not fit the line, 5 and 7. Extrapolation replaces
    // them from the inner values 1 and 2: the first becomes 1 - (2 - 1) = 0 and the last 2 + (2 -
    // 1) = 3, which is also the result returned.
    for (const auto& [value, key] : {std::pair{5.0f, -1.0f}, {1.0f, 0.0f}, {2.0f, 1.0f}, {7.0f, 2.0f}}) add_key(c, value, key);
    EXPECT_EQ(gcall_f<entry::float_keylist_extrapolate_ends>(ctx, c), 3.0f);
    const u32 first = get(get(c, table_curve::keys), float_key_list::first);
    EXPECT_EQ(get(first, float_key::value), 0.0f);

    gcall<entry::float_slot_refresh>(ctx, c);
    EXPECT_EQ(sample(c, 0), eval(c, 0.0f)) << "the first sample at exactly t0";
    EXPECT_EQ(sample(c, 15), eval(c, 2.0f)) << "the last at exactly t1";
    // Sixteen samples leave 15 gaps, so sample i lies at 2 * i / 15; sample 3, for example, at
    // 0.4. The inner samples get a tolerance for rounding in the parameter, while both ends have
    // to match exactly.
    for (u32 i = 1; i < 15; ++i) EXPECT_NEAR(sample(c, i), eval(c, 2.0f * (float)i / 15.0f), 1e-5) << i;

    // One sample: the value at parameter 0 whatever t0 is; none: the table stays.
    const u32 one = curve(1, 1.0f, 2.0f);
    // Values equal their keys here, so the curve differs between parameter 0 and t0 = 1, and the
    // two checks after the refresh can tell which one was sampled.
    for (const auto& [value, key] : {std::pair{-1.0f, -1.0f}, {0.0f, 0.0f}, {1.0f, 1.0f}, {2.0f, 2.0f}}) add_key(one, value, key);
    gcall<entry::float_slot_refresh>(ctx, one);
    EXPECT_EQ(sample(one, 0), eval(one, 0.0f));
    EXPECT_NE(sample(one, 0), eval(one, 1.0f));
    set(one, table_curve::count, 0u);
    // The one-entry table is still allocated when the count becomes 0, so a planted 42.0 shows
    // whether the refresh touches it.
    wrf(get(one, table_curve::values), 42.0f);
    gcall<entry::float_slot_refresh>(ctx, one);
    EXPECT_EQ(sample(one, 0), 42.0f);
}

TEST_F(CurveTrackTest, TheTrackStartsWithAFlatCurveClampedBelow) {
    const u32 t = make(7600);
    EXPECT_EQ(get(t, pnode::type), 64u);
    EXPECT_EQ(get(t, oroot::vtable), entry::curve_path_vtable);
    // The constructor itself files a track in its table; no load is needed.
    EXPECT_EQ(id_table_find(entry::curve_path_table, 7600, false, Flavour::game), t);
    const u32 c = get(t, cptrack::curve);
    ASSERT_NE(c, 0u);
    for (const float v : inner_values(c)) EXPECT_EQ(v, 0.75f);
    EXPECT_EQ(get(c, table_curve::count), 16u);
    EXPECT_NEAR(sample(c, 15), 0.75f, 1e-6);
    const u32 list = get(c, table_curve::keys);
    // Of the two low bits only bit 0 is set, in keeping with the clamp at 0 checked below. The
    // upper limit is stored in max all the same.
    EXPECT_EQ(get(list, float_key_list::flags) & 3u, 1u);
    EXPECT_EQ(get(list, float_key_list::max), 10.0f);

    // The constant is read at construction, so the change affects only the track made next; its
    // -1.0 is raised to 0.
    entry::curve_path_flat_value.set(-1.0f);
    const u32 u = make(7601);
    for (const float v : inner_values(get(u, cptrack::curve))) EXPECT_EQ(v, 0.0f) << "clamped below at 0";
    for (const auto& [type, want] : {std::pair{64u, 1u}, {59u, 1u}, {53u, 1u}, {60u, 0u}})
        EXPECT_EQ(gcall<entry::curve_path_is_kind>(ctx, t, type), want) << type;
    gcall<entry::curve_path_delete>(ctx, t);
    gcall<entry::curve_path_delete>(ctx, u);
    EXPECT_EQ(get(entry::curve_path_table, idtab::count), 0u);
}

TEST_F(CurveTrackTest, RecordVersions) {
    gcall<entry::curve_path_delete>(ctx, make(7699));  // the object model's pools take their first chunks
    const auto before = heap_live_blocks();
    // The fields get values that differ from those expected of a fresh track, so the loads below
    // can be seen to take them from the record.
    const u32 t = make(7700);
    set(t, cptrack::flags, 0x31u);
    set(t, cptrack::param_a, 1.5f);
    set(t, cptrack::param_b, 2.5f);
    stream_over(BUF_SIZE);
    gcall<entry::curve_path_save>(ctx, t, STREAM);
    const u32 size = stream_position();
    EXPECT_EQ(rd32(BUF), 2u);
    EXPECT_EQ(rdf(BUF + size - 4), 2.5f);
    std::vector<u8> saved(size);
    // One saved record serves as the pattern for each case. Since param_b is its last word, a case
    // changes only the version in front and whatever follows the first size - 4 bytes.
    guest_read_bytes(BUF, saved.data(), size);
    struct Case {
        const char* what;
        u32 version;
        std::vector<u32> tail;  // replaces param_b
        u32 flags;
        float param_b;
    };
    // The words 0x40200000 and 0x40400000 are 2.5 and 3.0. Versions 0 and 1 clear bit 0x10,
    // turning 0x31 into 0x21. Version 0 has a pair count in place of param_b: a count of 2 is
    // followed by four words, which are read and dropped, so param_b keeps the 9.0 set before the
    // load. The huge count has to end with the stream.
    const Case cases[] = {
        {"version 2", 2, {0x40200000}, 0x31, 2.5f},
        {"version 1 loses bit 0x10", 1, {0x40400000}, 0x21, 3.0f},
        {"version 0 drops its pairs", 0, {2, 1, 2, 3, 4}, 0x21, 9.0f},
        {"version 0 with a count beyond the record", 0, {0x7FFFFFFF, 1, 2}, 0x21, 9.0f},
    };
    for (const Case& c : cases) {
        guest_write_bytes(BUF, saved.data(), size - 4);
        wr32(BUF, c.version);
        u32 at = BUF + size - 4;
        for (const u32 w : c.tail) wr32(at, w), at += 4;
        const u32 back = make(7702);
        set(back, cptrack::param_b, 9.0f);
        stream_over(at - BUF);
        gcall<entry::curve_path_load>(ctx, back, STREAM);
        EXPECT_EQ(stream_position(), at - BUF) << c.what;
        EXPECT_EQ(get(back, cptrack::flags), c.flags) << c.what;
        EXPECT_EQ(get(back, cptrack::param_a), 1.5f) << c.what;
        EXPECT_EQ(get(back, cptrack::param_b), c.param_b) << c.what;
        EXPECT_NE(get(back, cptrack::curve), 0u) << c.what << ": a curve read from the record";
        // Deleting the track in each round lets the heap comparison at the end find a curve that a
        // load failed to release.
        gcall<entry::curve_path_delete>(ctx, back);
    }
    // Version 3: the path track's part alone.
    guest_write_bytes(BUF, saved.data(), size);
    wr32(BUF, 3);
    const u32 back = make(7703);
    stream_over(size);
    gcall<entry::curve_path_load>(ctx, back, STREAM);
    // The record still holds 0x31, so 0 shows that the track's own fields were not read; the
    // position check confirms that the load stopped well before the end.
    EXPECT_EQ(get(back, cptrack::flags), 0u);
    EXPECT_LT(stream_position(), size - 20);
    gcall<entry::curve_path_delete>(ctx, back);
    gcall<entry::curve_path_delete>(ctx, t);
    EXPECT_EQ(heap_live_blocks(), before) << "every curve a load replaced went back";
}
}  // namespace
}  // namespace gameobjects_paths_curve_track_unit_test

// The timed path track: construction, progress (at and before the last key, one key later than
// the time), the value (the constant, the rescaled samples, the plain table, an empty table),
// the speed, the control point, the pose past the end, the follow pose without a target, the
// record versions 0, 1 and 2 (a second load with more keys, a count beyond the record) and the
// kind test.
#include "game/engine/curves.h"
#include "game/logic/waypoint/entries.h"
#include "game/math/entries.h"
#include "game/resources/util/table_curves.h"
#include "tests/gameobjects/paths/path_fixture.h"

namespace gameobjects_paths_timed_track_unit_test {
namespace {
using namespace path_test;

class TimedTrackTest : public PathFixture {
protected:
    void SetUp() override {
        PathFixture::SetUp();
        const std::pair<const GuestVar<float>*, float> consts[] = {
            {&entry::float_fraction_one, 1.0f},        {&entry::timed_path_curve_value, 0.5f},
            {&entry::timed_path_last_key, 1.0f},       {&entry::timed_path_upper_limit, 10.0f},
            {&entry::timed_path_loaded_t1, 1.0f},      {&entry::timed_path_progress_end, 1.0f},
            {&entry::timed_path_value_one, 1.0f},      {&entry::timed_path_speed_min, 0.001f},
            {&entry::timed_path_speed_fallback, 7.0f}, {&entry::timed_path_base_value_time, 0.0f},
            {&entry::timed_path_sample_first, 0.5f},   {&entry::timed_path_sample_second, 1.0f},
            {&entry::timed_path_sample_share, 0.25f},  {&entry::spline_k1, 1.0f},
        };
        for (const auto& [var, v] : consts) var->set(v);
        gcall<entry::timed_path_file_init_ctor>(ctx);
        put_word(entry::timed_path_vtable - 12, tptrack::record_at);
        put_word(entry::timed_path_vtable + 0x80, guest_entry_address(entry::path_track_eval_normalized));
    }
    u32 make(u32 id) {
        const u32 t = gcall<entry::cxx_operator_new>(ctx, tptrack::size);
        gcall<entry::timed_path_ctor>(ctx, t, id);
        return t;
    }
    void keys(u32 t, std::initializer_list<std::pair<float, float>> ks) {  // (value, time)
        gcall<entry::ptr_delete_and_null>(ctx, tptrack::progress.at(t));
        gcall<entry::array_alloc_pair>(ctx, tptrack::progress.at(t), (u32)ks.size());
        u32 i = 0;
        for (const auto& [v, time] : ks) {
            set(get(t, tptrack::progress) + 8 * i, pkey::value, v);
            set(get(t, tptrack::progress) + 8 * i, pkey::time, time);
            ++i;
        }
        set(t, tptrack::progress_count, i);
    }
    // Five points along x at -1 .. 3, knots 0, 1, 2, linear segments (owned by the track).
    void straight_path(u32 t, u32 points = 5) {
        const u32 c = t + pathtrack::path, m = points - 2;
        const u32 pts = gcall<entry::cxx_operator_new_array>(ctx, 12 * points), kn = gcall<entry::cxx_operator_new_array>(ctx, 4 * m);
        const u32 fl = gcall<entry::cxx_operator_new_array>(ctx, m);
        for (u32 i = 0; i < points; ++i) put_words(pts + 12 * i, {0, 0, 0}), wrf(pts + 12 * i, (float)i - 1.0f);
        for (u32 i = 0; i < m; ++i) wrf(kn + 4 * i, (float)i), wr8(fl + i, 1);
        set(c, vcurve::count, points);
        set(c, vcurve::points, pts);
        set(c, vcurve::seg_floats, kn);
        set(c, vcurve::seg_bytes, fl);
    }
    template <const GuestEntry& E>
    float f(u32 t, float x) { return gcall_f<E>(ctx, t, x); }
};

TEST_F(TimedTrackTest, QueriesAtATime) {
    const u32 t = make(7400);
    EXPECT_EQ(get(t, pnode::type), 60u);
    EXPECT_EQ(get(t + tptrack::record_at, llink::vtable), entry::timed_path_record_vtable);
    EXPECT_EQ(id_table_find(entry::waypoint_table, 7400, false, Flavour::game), t);
    EXPECT_EQ(gcall_f<entry::timed_path_progress>(ctx, t, 1.0f), 0.0f) << "no keys";
    keys(t, {{0.0f, 0.0f}, {0.5f, 1.0f}, {1.0f, 3.0f}});
    straight_path(t);
    set(t, tptrack::base_duration, 1.0f);
    set(t, tptrack::duration, 2.0f);

    struct Case {
        const char* what;
        float at, progress;
    };
    const Case cases[] = {{"at the last key", 3.0f, 1.0f}, {"just before it", 2.0f, 0.75f}, {"on a key", 1.0f, 0.5f},
                          {"before the first: the first segment goes on", -1.0f, -0.5f}};
    for (const Case& c : cases) EXPECT_NEAR(f<entry::timed_path_progress>(t, c.at), c.progress, 1e-6) << c.what;

    // The pose past the end: the overshoot, at the whole path.
    EXPECT_NEAR(gcall_f<entry::timed_path_eval_at_time>(ctx, t, SCRATCH, 0u, 4.5f), 1.5f, 1e-6);
    EXPECT_NEAR(rdf(SCRATCH), 2.0f, 1e-6);
    EXPECT_EQ(gcall_f<entry::timed_path_eval_at_time>(ctx, t, SCRATCH, 0u, 1.0f), 0.0f);
    EXPECT_NEAR(rdf(SCRATCH), 1.0f, 1e-6) << "half of the path (knot 1)";

    // Values: the constant, the rescaled samples, the plain table, an empty table.
    const u32 curve = get(t, tptrack::value_curve);
    set(t, tptrack::flags, tptrack::CONSTANT_VALUE);
    EXPECT_EQ(f<entry::timed_path_value_at>(t, 1.0f), 1.0f);
    set(t, tptrack::flags, tptrack::RESCALED);
    set(t, tptrack::duration, 1.0f);
    const float plain = gcall_f<entry::float_table_sample>(ctx, curve, 0.5f);
    EXPECT_NEAR(f<entry::timed_path_value_at>(t, 1.0f), plain, 1e-6) << "equal durations: the table's sample";
    set(t, tptrack::duration, 2.0f);
    EXPECT_NEAR(f<entry::timed_path_value_at>(t, 1.0f), plain * 0.5f, 1e-6);
    set(t, tptrack::flags, 0u);
    EXPECT_NEAR(f<entry::timed_path_value_at>(t, 1.0f), plain, 1e-6);
    set(t, tptrack::flags, tptrack::RESCALED);
    const u32 samples = get(curve, table_curve::count);
    set(curve, table_curve::count, 0u);
    EXPECT_EQ(f<entry::timed_path_value_at>(t, 1.0f), 1.0f) << "no samples: the constant, nothing read";
    set(curve, table_curve::count, samples);

    // Speed: the path's knots over the end time or the duration, else the fallback.
    set(t, tptrack::flags, 0u);
    EXPECT_NEAR(gcall_f<entry::timed_path_speed>(ctx, t), 2.0f / 3.0f, 1e-6);
    set(t, tptrack::flags, tptrack::RESCALED);
    EXPECT_NEAR(gcall_f<entry::timed_path_speed>(ctx, t), 1.0f, 1e-6);
    set(t, tptrack::flags, 0u);
    keys(t, {{0.0f, 0.0f}});
    EXPECT_EQ(gcall_f<entry::timed_path_speed>(ctx, t), 7.0f);
    keys(t, {{0.25f, 5.0f}});
    EXPECT_EQ(f<entry::timed_path_progress>(t, 1.0f), 0.0f) << "one key later than the time";

    // The control point: the first knot at or after the scaled time picks the point before it.
    gcall<entry::timed_path_knot_point>(ctx, t, SCRATCH, 1.5f);
    EXPECT_EQ(rdf(SCRATCH), 0.0f) << "knot 2 >= 1.5: point 1";
    gcall<entry::timed_path_knot_point>(ctx, t, SCRATCH, 9.0f);
    EXPECT_EQ(rdf(SCRATCH), 1.0f) << "none: point n - 3";
    const u32 short_track = make(7401);
    straight_path(short_track, 3);
    gcall<entry::timed_path_knot_point>(ctx, short_track, SCRATCH, 0.5f);
    EXPECT_EQ(rdf(SCRATCH), -1.0f) << "three points: point 0";
    gcall<entry::timed_path_delete>(ctx, short_track);

    // Sample times: the image's pair, or a share of an earlier end.
    put_words(SCRATCH, {0, 0});
    EXPECT_EQ(gcall_f<entry::timed_path_sample_times>(ctx, t, SCRATCH, SCRATCH + 4), 0.5f);
    EXPECT_EQ(rdf(SCRATCH + 4), 1.0f);
    keys(t, {{0.0f, 0.0f}, {1.0f, 0.8f}});
    EXPECT_NEAR(gcall_f<entry::timed_path_first_sample_time>(ctx, t), 0.2f, 1e-6);
    for (const auto& [type, want] : {std::pair{60u, 1u}, {59u, 1u}, {53u, 1u}, {61u, 1u}, {64u, 0u}})
        EXPECT_EQ(gcall<entry::timed_path_is_kind>(ctx, t, type), want) << type;
    gcall<entry::timed_path_delete>(ctx, t);
    EXPECT_EQ(get(entry::waypoint_table, idtab::count), 0u);
}

TEST_F(TimedTrackTest, FollowPose) {
    const u32 t = make(7500);
    const u32 source = gcall<entry::cxx_operator_new>(ctx, pnode::size), target = gcall<entry::cxx_operator_new>(ctx, pnode::size);
    gcall<entry::path_node_ctor>(ctx, source, 7501u);
    gcall<entry::path_node_ctor>(ctx, target, 7502u);
    set(source, pnode::x, 1.0f);
    set(target, pnode::x, 1.0f);
    set(target, pnode::z, 5.0f);
    for (const u32 n : {source, target}) id_table_insert(ctx, entry::object_table_a, n, Flavour::game);
    set(t, pathtrack::source_id, 7501u);
    set(t, pathtrack::target_id, 4444u);
    for (u32 i = 0; i < 12; ++i) wrf(SCRATCH + 4 * i, 9.0f);
    gcall<entry::timed_path_follow_pose>(ctx, t, SCRATCH, SCRATCH + 12);
    EXPECT_EQ(rdf(SCRATCH), 1.0f);
    EXPECT_EQ(rdf(SCRATCH + 12), 9.0f) << "no target: the basis stays";
    set(t, pathtrack::target_id, 7502u);
    gcall<entry::timed_path_follow_pose>(ctx, t, SCRATCH, SCRATCH + 12);
    EXPECT_NE(rdf(SCRATCH + 12), 9.0f) << "a basis toward the target";
    set(t, pathtrack::source_id, 4444u);
    wrf(SCRATCH, 9.0f);
    gcall<entry::timed_path_follow_pose>(ctx, t, SCRATCH, SCRATCH + 12);
    EXPECT_EQ(rdf(SCRATCH), 9.0f) << "no source: nothing written";
    for (const u32 n : {source, target}) id_table_remove(ctx, entry::object_table_a, n, Flavour::game);
    gcall<entry::path_node_dtor_deleting>(ctx, source);
    gcall<entry::path_node_dtor_deleting>(ctx, target);
    gcall<entry::timed_path_delete>(ctx, t);
}

TEST_F(TimedTrackTest, RecordVersionsAndASecondLoad) {
    gcall<entry::timed_path_delete>(ctx, make(7299));  // the object model's pools take their first chunks
    const auto before = heap_live_blocks();
    const u32 t = make(7300);
    set(t, tptrack::flags, 0x181u);
    set(t, tptrack::extra_enabled, 1u);
    set(t, tptrack::extra_id, 33u);
    set(t, tptrack::base_duration, 2.0f);
    set(t, tptrack::duration, 4.0f);
    keys(t, {{0.0f, 0.0f}, {1.0f, 2.0f}});
    stream_over(BUF_SIZE);
    gcall<entry::timed_path_save>(ctx, t, STREAM);
    const u32 size = stream_position();
    EXPECT_EQ(rd32(BUF), 2u);
    // The record ends with the duration, the key count and the keys.
    EXPECT_EQ(rd32(BUF + size - 20), 2u) << "two keys";
    std::vector<u8> saved(size);
    guest_read_bytes(BUF, saved.data(), size);

    const u32 back = make(7301);
    keys(back, {{0.5f, 0.5f}});  // an array from before, smaller than the record's
    stream_over(size);
    gcall<entry::timed_path_load>(ctx, back, STREAM);
    EXPECT_EQ(stream_position(), size);
    EXPECT_EQ(get(back, tptrack::flags), 0x181u);
    EXPECT_EQ(get(back, tptrack::extra_id), 33u);
    EXPECT_EQ(get(back, tptrack::duration), 4.0f);
    ASSERT_EQ(get(back, tptrack::progress_count), 2u);
    EXPECT_EQ(get(get(back, tptrack::progress) + 8, pkey::time), 2.0f) << "the second key has room of its own";

    // Version 1: the duration is the base duration and the rescale bit goes.
    std::vector<u8> v1(saved.begin(), saved.end());
    v1.erase(v1.end() - 24, v1.end() - 20);  // drop the duration
    guest_write_bytes(BUF, v1.data(), (u32)v1.size());
    wr32(BUF, 1);
    stream_over((u32)v1.size());
    gcall<entry::timed_path_load>(ctx, back, STREAM);
    EXPECT_EQ(stream_position(), (u32)v1.size());
    EXPECT_EQ(get(back, tptrack::duration), 2.0f);
    EXPECT_EQ(get(back, tptrack::flags), 0x81u);

    // Version 0: no link record and no duration. The path track's part of this track (no
    // points, no markers) is 68 bytes: version, node record, ids, an empty path, the count.
    std::vector<u8> v0(v1.begin(), v1.end());
    v0.erase(v0.begin() + 68, v0.begin() + 68 + 40);
    guest_write_bytes(BUF, v0.data(), (u32)v0.size());
    wr32(BUF, 0);
    set(back, tptrack::duration, 8.0f);
    stream_over((u32)v0.size());
    gcall<entry::timed_path_load>(ctx, back, STREAM);
    EXPECT_EQ(stream_position(), (u32)v0.size());
    EXPECT_EQ(get(back, tptrack::duration), 8.0f) << "version 0 keeps the duration";
    EXPECT_EQ(get(back, tptrack::flags), 0x181u) << "and the flags as read";
    EXPECT_EQ(get(back, tptrack::progress_count), 2u);

    // A key count beyond the record is cut to what it holds; an unknown version reads its word.
    guest_write_bytes(BUF, saved.data(), size);
    wr32(BUF + size - 20, 0x7FFFFFFF);
    stream_over(size);
    gcall<entry::timed_path_load>(ctx, back, STREAM);
    EXPECT_EQ(get(back, tptrack::progress_count), 2u);
    wr32(BUF, 3);
    stream_over(size);
    gcall<entry::timed_path_load>(ctx, back, STREAM);
    EXPECT_EQ(stream_position(), 4u);
    gcall<entry::timed_path_delete>(ctx, back);
    gcall<entry::timed_path_delete>(ctx, t);
    EXPECT_EQ(heap_live_blocks(), before) << "the arrays and curves a load replaced went back";
}
}  // namespace
}  // namespace gameobjects_paths_timed_track_unit_test

// The path track: construction and the kind test, evaluation at, before and past the ends and on
// equal knots (normalised too), the marker services (an index past the list, event 0xFFFF, a
// fired event), messages 66 and 67 as copies of the state kinds, and the record versions 3, 4
// and 5 with their alignment and a round trip.
#include "game/objects/entries.h"
#include "game/engine/curves.h"
#include "game/math/entries.h"
#include "tests/gameobjects/paths/path_fixture.h"

namespace gameobjects_paths_path_track_unit_test {
namespace {
using namespace path_test;

constexpr u32 EVENT = 400;
constexpr u32 N = 5, M = N - 2;  // points, and the inner points that carry knots and flags
constexpr u32 STATE_NOTICE = S + 0x7000;  // a test method in the image table's notice slots

class PathTrackTest : public PathFixture {
protected:
    void SetUp() override {
        PathFixture::SetUp();
        entry::spline_k1.set(1.0f);  // the linear blend p1 (1 - u) + p2 u
        events_put(EVENT);
        // The notices of a state change: routines of the image's table not known here.
        for (const VOff slot : {VT_ACTIVATE, VT_DEACTIVATE, VT_ON_ACTIVATED, VT_ON_DEACTIVATING})
            put_word(entry::path_track_vtable + slot.bytes, STATE_NOTICE);
        register_double(STATE_NOTICE, [](CpuContext&, u32) {});
    }
    u32 make(u32 id) {
        const u32 t = gcall<entry::cxx_operator_new>(ctx, pathtrack::size);
        gcall<entry::path_track_ctor>(ctx, t, id);
        return t;
    }
    // Points at x = -1, 0, 1, 2, 3 (the inner three carry knots), every segment linear.
    void straight_path(u32 t, std::initializer_list<float> knots) {
        const u32 c = t + pathtrack::path;
        const u32 pts = gcall<entry::cxx_operator_new_array>(ctx, 12 * N), kn = gcall<entry::cxx_operator_new_array>(ctx, 4 * M);
        const u32 fl = gcall<entry::cxx_operator_new_array>(ctx, M), rot = gcall<entry::cxx_operator_new_array>(ctx, 16 * M);
        for (u32 i = 0; i < N; ++i) {
            wrf(pts + 12 * i, (float)i - 1.0f);
            wrf(pts + 12 * i + 4, 0.0f);
            wrf(pts + 12 * i + 8, 0.0f);
        }
        u32 i = 0;
        for (const float k : knots) wrf(kn + 4 * i++, k);
        for (u32 j = 0; j < M; ++j) {
            wr8(fl + j, 1);
            put_words(rot + 16 * j, {0, 0, 0, 0x3F800000});
        }
        set(c, vcurve::count, N);
        set(c, vcurve::points, pts);
        set(c, vcurve::seg_floats, kn);
        set(c, vcurve::seg_bytes, fl);
        wr32(c + 24, rot);  // the rotation keys of the path's pose evaluation
    }
    // The object model's pools take their first chunks.
    void destroy_first_chunks() { gcall<entry::path_track_delete>(ctx, make(7899)); }
    void markers(u32 t, std::initializer_list<std::pair<float, u16>> ms) {
        const u32 a = gcall<entry::cxx_operator_new_array>(ctx, tmarker::size * (u32)ms.size());
        u32 i = 0;
        for (const auto& [time, id] : ms) {
            set(a + tmarker::size * i, tmarker::time, time);
            set(a + tmarker::size * i, tmarker::event_id, id);
            ++i;
        }
        set(t, pathtrack::markers, a);
        set(t, pathtrack::marker_count, i);
    }
    float eval_x(u32 t, float at, float* result = nullptr, bool normalized = false) {
        const float r = normalized ? gcall_f<entry::path_track_eval_normalized>(ctx, t, SCRATCH, 0u, at)
                                   : gcall_f<entry::path_track_eval>(ctx, t, SCRATCH, 0u, at);
        if (result) *result = r;
        return rdf(SCRATCH);
    }
};

TEST_F(PathTrackTest, ConstructionEvaluationAndKind) {
    const u32 t = make(7700);
    EXPECT_EQ(get(t, pnode::type), 59u);
    EXPECT_EQ(get(t, oroot::vtable), entry::path_track_vtable);
    EXPECT_EQ(get(t, pathtrack::path_vtable), entry::path_track_path_vtable);
    EXPECT_EQ(get(t, pathtrack::source_id), OBJECT_ID_NONE);
    EXPECT_EQ(get(t, pathtrack::marker_count), 0u);
    EXPECT_EQ(eval_x(t, 1.0f), 0.0f) << "no whole segment yet: the origin";

    straight_path(t, {0.0f, 1.0f, 2.0f});
    struct Case {
        const char* what;
        float at, x;
    };
    const Case cases[] = {{"before the start", -1.0f, 0.0f}, {"inside the first segment", 0.5f, 0.5f},
                          {"inside the second", 1.5f, 1.5f},  {"at the end", 2.0f, 2.0f},
                          {"past the end", 5.0f, 2.0f}};
    for (const Case& c : cases) {
        float r = 0;
        EXPECT_NEAR(eval_x(t, c.at, &r), c.x, 1e-6) << c.what;
        EXPECT_EQ(r, c.at) << c.what << ": without a rotation the parameter comes back as given";
    }
    EXPECT_NEAR(eval_x(t, 0.25f, nullptr, true), 0.5f, 1e-6) << "a quarter of the whole path";
    // With a rotation the path's own pose evaluation answers, and its clamped parameter returns.
    EXPECT_EQ(gcall_f<entry::path_track_eval>(ctx, t, SCRATCH, SCRATCH + 16, 9.0f), 2.0f);
    EXPECT_NEAR(rdf(SCRATCH), 2.0f, 1e-6);

    const u32 u = make(7701);
    straight_path(u, {0.0f, 0.0f, 2.0f});
    EXPECT_NEAR(eval_x(u, 0.0f), 0.0f, 1e-6) << "equal knots: fraction 0";
    for (const auto& [type, want] : {std::pair{59u, 1u}, {53u, 1u}, {0x1003Bu, 1u}, {54u, 0u}, {60u, 0u}})
        EXPECT_EQ(gcall<entry::path_track_is_kind>(ctx, t, type), want) << type;
    gcall<entry::path_track_delete>(ctx, t);
    gcall<entry::path_track_delete>(ctx, u);
}

TEST_F(PathTrackTest, MarkersAndMessages) {
    const u32 t = make(7800);
    markers(t, {{1.5f, 0xFFFF}, {2.5f, (u16)EVENT}});
    EXPECT_EQ(gcall_f<entry::path_track_marker_time>(ctx, t, 1u), 2.5f);
    EXPECT_EQ(gcall_f<entry::path_track_marker_time>(ctx, t, 2u), 0.0f) << "an index past the list";
    gcall<entry::path_track_marker_fire>(ctx, t, 0u);
    gcall<entry::path_track_marker_fire>(ctx, t, 2u);
    EXPECT_TRUE(queued_events().empty()) << "event 0xFFFF and an index past the list fire nothing";
    gcall<entry::path_track_marker_fire>(ctx, t, 1u);
    EXPECT_EQ(queued_events(), (std::vector<u32>{EVENT, 7800}));

    // 66 and 67 reach the base as the state kinds 3 and 4, which set and clear the state bit;
    // another kind goes on as it came, and the base's handler does not take it.
    const u32 m = SCRATCH + 0xA00;
    struct Step {
        u16 kind;
        u32 handled;
        bool state_on;
    };
    for (const Step& st : {Step{66, 1, true}, Step{50, 0, true}, Step{67, 1, false}, Step{50, 0, false}, Step{66, 1, true}}) {
        guest_fill(m, 0, netmsg::record_size);
        set(m, netmsg::kind, st.kind);
        EXPECT_EQ(gcall<entry::path_track_handle_message>(ctx, t, m), st.handled) << st.kind;
        EXPECT_EQ((get(t, oroot::flags) & oroot::STATE_ON) != 0, st.state_on) << st.kind;
        EXPECT_EQ(get(m, netmsg::kind), st.kind) << "the received message stays as it was";
        EXPECT_EQ(pool_in_use(), 0u) << "the copy goes back";
    }
    gcall<entry::path_track_delete>(ctx, t);
}

TEST_F(PathTrackTest, RecordVersionsAlignmentAndRoundTrip) {
    destroy_first_chunks();
    const auto before = heap_live_blocks();
    const u32 t = make(7900);
    straight_path(t, {0.0f, 1.0f, 2.0f});
    set(t, pathtrack::source_id, 11u);
    set(t, pathtrack::target_id, 12u);
    // Before the marker count: version, node record (10 words and the teamed block inside its
    // base record), the two ids, the path: its two leading words, the count, 5 points, 3 knots,
    // 3 flag bytes, the trailing float, 3 rotations.
    constexpr u32 NODE_END = 4 + 40 + TEAMED_BLOCK_BYTES;
    constexpr u32 BEFORE_COUNT = NODE_END + 8 + (4 + 4 + 4 + 60 + 12 + 3 + 4 + 48);
    static_assert(BEFORE_COUNT == 207);
    struct Case {
        const char* what;
        u32 markers;
    };
    for (const Case& c : {Case{"no markers: still aligned", 0}, Case{"two markers", 2}}) {
        set(t, pathtrack::marker_count, 0u);
        if (c.markers) markers(t, {{1.5f, 7}, {2.5f, 8}});
        stream_over(BUF_SIZE);
        gcall<entry::path_track_save>(ctx, t, STREAM);
        const u32 size = stream_position();
        EXPECT_EQ(rd32(BUF), 5u) << c.what;
        EXPECT_EQ(size % 4, 0u) << c.what;
        EXPECT_EQ(size, BEFORE_COUNT + 4 + 10 * c.markers + ((0u - (BEFORE_COUNT + 4 + 10 * c.markers)) & 3u)) << c.what;
        if (c.markers) { EXPECT_EQ(rd32(BUF + BEFORE_COUNT + 4 + 6), 0x00FFFF00u) << "an empty name"; }
        const u32 back = make(7901);
        stream_over(size);
        gcall<entry::path_track_load>(ctx, back, STREAM);
        EXPECT_EQ(stream_position(), size) << c.what;
        EXPECT_EQ(get(back, pathtrack::source_id), 11u) << c.what;
        EXPECT_EQ(get(back, pathtrack::marker_count), c.markers) << c.what;
        if (c.markers) {
            EXPECT_EQ(gcall_f<entry::path_track_marker_time>(ctx, back, 1u), 2.5f);
            EXPECT_EQ(get(get(back, pathtrack::markers) + tmarker::size, tmarker::event_id), 8u);
        }
        EXPECT_NEAR(eval_x(back, 1.5f), 1.5f, 1e-6) << c.what << ": the path came back";
        gcall<entry::path_track_delete>(ctx, back);
    }
    // Versions 3 and 4 end after the path (version 4 aligned); other versions after the node.
    stream_over(BUF_SIZE);
    set(t, pathtrack::marker_count, 0u);
    gcall<entry::path_track_save>(ctx, t, STREAM);
    for (const auto& [version, end] : {std::pair{3u, BEFORE_COUNT}, {4u, BEFORE_COUNT + 1}, {6u, NODE_END}}) {
        wr32(BUF, version);
        const u32 back = make(7902);
        stream_over(BUF_SIZE);
        gcall<entry::path_track_load>(ctx, back, STREAM);
        EXPECT_EQ(stream_position(), end) << version;
        EXPECT_EQ(get(back, pathtrack::target_id), version == 6 ? OBJECT_ID_NONE : 12u) << version;
        gcall<entry::path_track_delete>(ctx, back);
    }
    // A marker count beyond the record is cut to what the record can hold.
    wr32(BUF, 5);
    wr32(BUF + BEFORE_COUNT, 0x7FFFFFFF);
    const u32 back = make(7903);
    stream_over(BEFORE_COUNT + 4 + 10);
    gcall<entry::path_track_load>(ctx, back, STREAM);
    EXPECT_LE(get(back, pathtrack::marker_count), 1u);
    gcall<entry::path_track_delete>(ctx, back);
    gcall<entry::path_track_delete>(ctx, t);
    EXPECT_EQ(heap_live_blocks(), before);
}
}  // namespace
}  // namespace gameobjects_paths_path_track_unit_test

// Playback calls on a model instance: option words, link classes, the play calls and their
// counter keys, the track's phase/time/state rules and the handle queries.
#include <cmath>
#include <limits>
#include "tests/animation/skeletal_fixture.h"

namespace animation_anim_playback_test {

namespace {
u32 KNOWN_CLIP = 0;  // the one clip key the clip binding finds (made with the first handle)
constexpr u32 FINISHED = test_entry(60);
u32 g_finished_track = 0;

void finished(CpuContext& ctx, u32) {
    g_finished_track = ctx.a0();
    ctx.v0() = 0;
}

class AnimPlaybackTest : public SkeletalFixture {
protected:
    void SetUp() override {
        SkeletalFixture::SetUp();
        using namespace skel_test;
        // The clip position's refresh runs for real: its image constants.
        entry::anim_position_one.set(1.0f);
        entry::anim_looping_remaining.set(1000.0f);
        // The bone-length ratio runs for real: the instances here have no definition, so it is
        // the image's default ratio (a stand-in value).
        entry::bone_ratio_default.set(2.0f);
        register_double(FINISHED, finished);
        // The link classes' deleting destructors as the image holds them (slot 1; the three fade
        // classes' copies are the same routine): a link deleted takes the item below it and goes
        // back to the heap.
        const u32 fade_delete = guest_entry_address(entry::fade_link_delete);
        image_table_put(entry::anim_link_vtable, {guest_entry_address(entry::blend_link_destroy), guest_entry_address(entry::blend_link_delete)});
        for (u32 table : {entry::anim_link_a_vtable, entry::anim_link_b_vtable, entry::anim_link_c_vtable})
            image_table_put(table, {0, fade_delete});
        image_table_put(entry::anim_link_d_vtable, {0, guest_entry_address(entry::fade_out_link_delete)});
        // Slot 11 of a track (its routine is not built) answers whether it finished; the other words
        // are the fixture's.
        put_word(entry::anim_track_vtable + 11 * 4, FINISHED);
        put_float(entry::anim_range_mirror.addr, 1.0f);
        put_float(entry::anim_range_key_mirror.addr, 2.0f);
        put_float(entry::anim_phase_max.addr, 1.0f);
        put_float(entry::anim_phase_wrap.addr, 1.0f);
        put_float(entry::anim_speed_rate_unit.addr, 1.0f);
        put_float(entry::anim_link_d_weight.addr, 0.5f);
        put_float(entry::anim_link_d_start_weight.addr, -1.0f);
        put_word(entry::anim_play_key_counter.addr, 100);
        put_float(entry::model_track_phase_one.addr, 1.0f);
    }
    // The one clip the binding finds: filed in the current model registry of a resource context
    // under its name's key, lasting 2 s at a travel speed of 3.
    static u32 known_clip(CpuContext& ctx) {
        static u32 key = 0;
        if (entry::current_model_registry.get() != 0 && key != 0) return key;
        gcall<entry::resource_context_begin>(ctx, 1u, 0u);
        GuestFrame f(ctx, 8);
        gcall<entry::model_registry_add_clip>(ctx, entry::current_model_registry.get(), guest_text(ctx, "known"), f.at(0));
        const u32 c = rd32(f.at(0));
        set(c, clip::duration, 2.0f);
        set(c, clip::travel_speed, 3.0f);
        key = gcall<entry::hash_path>(ctx, guest_text(ctx, "known"));
        return key;
    }
    // An unbound instance (it has its root layer) and a handle on it.
    u32 make_handle(CpuContext& ctx) {
        KNOWN_CLIP = known_clip(ctx);
        const u32 inst = gcall<entry::cxx_operator_new>(ctx, minst::size);
        gcall<entry::model_instance_construct>(ctx, inst, 0u);
        const u32 h = gcall<entry::cxx_operator_new>(ctx, 8u);
        wr32(h, inst);
        wr32(h + 4, 0);
        return h;
    }
};

u32 track_at(u32 handle, u32 key) {
    const u32 node = tree_find(rd32(handle) + minst::tracks, key, WORD_NODE_LEFT, false);
    return node == 0 ? 0 : rd32(node + 4);
}
u32 new_track(CpuContext& ctx) {
    const u32 t = gcall<entry::cxx_operator_new>(ctx, atrack::size);
    gcall<entry::anim_track_construct>(ctx, t, 1u, 1u, 0u, 0u);
    return t;
}

TEST_F(AnimPlaybackTest, OptionWordsGiveTrackFlagsAndLinkClasses) {
    struct Row {
        u32 option, flags, play_flags;
        u32 link_table;
        u8 drive;
        float link_time;  // the time the link keeps (fade-in, or the fade-out duration)
    };
    const Row rows[] = {
        {0x0, 0x9, 0x9, entry::anim_link_a_vtable, 0, 0.0f},
        {0x1, 0x10009, 0x10009, entry::anim_link_a_vtable, 0, 0.0f},
        {0x2, 0x9, 0x9, entry::anim_link_a_vtable, 0, 0.25f},
        {0x4, 0x20009, 0x20009, entry::anim_link_a_vtable, 0, 0.0f},
        {0x8, 0x3, 0xB, entry::anim_link_a_vtable, 0, 0.0f},
        {0x10, 0x9, 0x9, entry::anim_link_a_vtable, 1, 0.25f},
        {0x28, 0x9, 0x9, entry::anim_link_d_vtable, 0, 0.25f},
        {0x22, 0x9, 0x9, entry::anim_link_a_vtable, 0, 0.25f},
        {0x80, 0x9, 0x9, entry::anim_link_b_vtable, 0, 0.25f},
        {0x100, 0x9, 0x9, entry::anim_link_b_vtable, 1, 0.25f},
        {0x200, 0x1C00009, 0x1C00009, entry::anim_link_a_vtable, 0, 0.0f},
        {0x400, 0x40009, 0x40009, entry::anim_link_a_vtable, 0, 0.0f},
        {0x800, 0x100009, 0x100009, entry::anim_link_a_vtable, 0, 0.0f},
        {0x1000, 0x200009, 0x200009, entry::anim_link_a_vtable, 0, 0.0f},
        {0x840, 0x300009, 0x300009, entry::anim_link_a_vtable, 0, 0.0f},
        {0x1040, 0x300009, 0x300009, entry::anim_link_a_vtable, 0, 0.0f},
    };
    run([&](CpuContext& ctx) {
        const u32 h = make_handle(ctx);
        for (const Row& r : rows) {
            SCOPED_TRACE(testing::Message() << "option 0x" << std::hex << r.option);
            EXPECT_EQ(gcall<entry::anim_options_to_flags>(ctx, r.option), r.flags);
            const u32 key = gcall<entry::anim_play_flags>(ctx, h, KNOWN_CLIP, r.option, 0.25f, 0.0f);
            ASSERT_NE(track_at(h, key), 0u);
            EXPECT_EQ(get(track_at(h, key), aitem::flags), r.play_flags);

            const u32 link = gcall<entry::anim_link_create>(ctx, r.option, 0.25f);
            EXPECT_EQ(get(link, alink::vtable), r.link_table);
            EXPECT_EQ(get(link, alink::before) | get(link, alink::after), 0u);
            if (r.link_table == entry::anim_link_d_vtable) {
                EXPECT_EQ(get(link, alink::weight), 0.5f);
                EXPECT_EQ(rdf(link + 24), r.link_time);
                EXPECT_EQ(rdf(link + 28), -1.0f);
                EXPECT_EQ(rd32(link + 20), 0u);
            } else {
                EXPECT_EQ(get(link, alink::drive), r.drive);
                EXPECT_EQ(rd32(link + 20), 0x00010100u) << "asks for state 1";
                EXPECT_EQ(rdf(link + 28), r.link_time);
                EXPECT_EQ(rdf(link + 32), 0.0f);
                EXPECT_EQ(get(link, alink::weight), 0.0f);
            }
        }
    });
}

TEST_F(AnimPlaybackTest, PlayCallsFileCounterKeysOnTheRootLayer) {
    run([&](CpuContext& ctx) {
        const u32 h = make_handle(ctx);
        const u32 inst = rd32(h);
        // anim_play: loop and a positive link time become options 0x1 and 0x2.
        EXPECT_EQ(gcall<entry::anim_play>(ctx, h, KNOWN_CLIP, 1u, 0u, 0.5f, 3.0f), 100u);
        EXPECT_EQ(entry::anim_play_key_counter.get(), 101u);
        const u32 first = track_at(h, 100);
        ASSERT_NE(first, 0u);
        EXPECT_EQ(get(first, aitem::flags), 0x10009u);
        EXPECT_EQ(get(first, aitem::priority), 0x8000u);
        EXPECT_EQ(get(first, atrack::start_time), 3.0f) << "a positive time is a start delay";
        EXPECT_EQ(get(first, atrack::pending_state), 1);
        EXPECT_EQ(get(get(inst, minst::root_layer), alayer::head), first);

        // A second play joins the first through its link (time 0.5, class A).
        EXPECT_EQ(gcall<entry::anim_play>(ctx, h, KNOWN_CLIP, 0u, 1u, 0.5f, 0.0f), 101u);
        const u32 second = track_at(h, 101);
        EXPECT_EQ(get(second, aitem::flags), 0x20009u);
        const u32 link = get(second, aitem::next_link);
        ASSERT_NE(link, 0u);
        EXPECT_EQ(get(link, alink::vtable), entry::anim_link_a_vtable);
        EXPECT_EQ(rdf(link + 28), 0.5f);

        // Range play backwards: the reversed flag and both phases mirrored by K = 1.
        EXPECT_EQ(gcall<entry::anim_play_range>(ctx, h, KNOWN_CLIP, 0u, 0.75f, 0.25f, 0.0f), 102u);
        const u32 range = track_at(h, 102);
        EXPECT_EQ(get(range, aitem::flags), 0x30009u);
        EXPECT_EQ(get(range, atrack::phase), 0.25f);
        EXPECT_EQ(get(range, atrack::end_phase), 0.75f);
        EXPECT_EQ(get(range, atrack::end_phase_set), 1);
        // Looping range: no end phase.
        gcall<entry::anim_play_range>(ctx, h, KNOWN_CLIP, 1u, 0.25f, 0.5f, 0.0f);
        const u32 loop = track_at(h, 103);
        EXPECT_EQ(get(loop, atrack::phase), 0.25f);
        EXPECT_EQ(get(loop, atrack::end_phase_set), 0);
        EXPECT_EQ(rd32(h + 4), 103u);

        // The key-returning calls leave the handle alone and play at priority 0.
        EXPECT_EQ(gcall<entry::anim_play_range_key>(ctx, h, KNOWN_CLIP, 0u, 0.125f, 1.5f, 0.5f), 104u);
        const u32 rk = track_at(h, 104);
        EXPECT_EQ(get(rk, aitem::flags), 0x20009u | 0u);
        EXPECT_EQ(get(rk, aitem::priority), 0u);
        EXPECT_EQ(get(rk, atrack::phase), 0.5f) << "mirrored by its own K = 2";
        EXPECT_EQ(get(rk, atrack::end_phase), 1.5f);
        const u32 rk_link = get(rk, aitem::next_link);
        ASSERT_NE(rk_link, 0u);
        EXPECT_EQ(get(rk_link, alink::vtable), entry::anim_link_vtable);
        EXPECT_EQ(get(rk_link, alink::weight), 0.125f);

        EXPECT_EQ(gcall<entry::anim_play_key>(ctx, h, KNOWN_CLIP, 0x28u, 0.5f, 0.75f, 2.0f), 105u);
        const u32 pk = track_at(h, 105);
        EXPECT_EQ(get(pk, aitem::flags), 0x9u | 0x2u);
        EXPECT_EQ(get(pk, atrack::start_time), 2.0f);
        const u32 scaled = get(pk, aitem::next_link);
        ASSERT_NE(scaled, 0u);
        EXPECT_EQ(get(scaled, alink::vtable), entry::anim_link_c_vtable);
        EXPECT_EQ(rdf(scaled + 36), 0.5f) << "scale";
        EXPECT_EQ(rdf(scaled + 28), 0.0f) << "no fade-in without options 0x2/0x80";
        EXPECT_EQ(rdf(scaled + 32), 0.75f) << "fade-out with option 0x20";
        EXPECT_EQ(rd32(h + 4), 103u);

        // An unknown clip: anim_play_key takes the track out again (the track, its link and its
        // tree node go back to the heap through their destructors); the others keep it.
        const size_t live = heap_live_blocks().size();
        EXPECT_EQ(gcall<entry::anim_play_key>(ctx, h, 0xBAD, 0x2u, 1.0f, 0.5f, 0.0f), 0xFFFFFFFFu);
        EXPECT_EQ(track_at(h, 106), 0u);
        EXPECT_EQ(heap_live_blocks().size(), live);
        EXPECT_EQ(gcall<entry::anim_play_flags>(ctx, h, 0xBAD, 0x2u, 0.0f, 0.0f), 107u);
        EXPECT_NE(track_at(h, 107), 0u);

        // A busy track tree refuses: the handle keeps its key, the key calls give -1.
        set(inst + minst::tracks, ktree::busy_flag, 1);
        EXPECT_EQ(gcall<entry::anim_play_flags>(ctx, h, KNOWN_CLIP, 0x2u, 0.0f, 0.0f), 107u);
        EXPECT_EQ(gcall<entry::anim_play_range_key>(ctx, h, KNOWN_CLIP, 0u, 0.0f, 0.0f, 1.0f), 0xFFFFFFFFu);
        EXPECT_EQ(gcall<entry::anim_play_key>(ctx, h, KNOWN_CLIP, 0u, 0.0f, 0.0f, 1.0f), 0xFFFFFFFFu);
        set(inst + minst::tracks, ktree::busy_flag, 0);
    });
}

TEST_F(AnimPlaybackTest, PhaseAndTimeRules) {
    struct Row {
        const char* name;
        u32 flags;
        float rate, lo, hi, phase;
        bool end_set;
        float end, time;
        float want_phase, want_end, want_start;
        bool evaluated;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Row rows[] = {
        {"a non-negative time is only a start delay", 1, 0.25f, 0, 1, 0.3f, false, 0, 2.0f, 0.3f, 0, 2.0f, false},
        {"a position clamped into the range", 1, 0.25f, 0, 1, 0.3f, false, 0, -2.0f, 0.5f, 0, 0, true},
        {"a position past the range end stops at it", 1, 0.25f, 0, 1, 0.3f, false, 0, -8.0f, 1.0f, 0, 0, true},
        {"a looping track wraps inside its range", 0x10001, 0.5f, 0.5f, 1.5f, 0, false, 0, -3.0f, 1.0f, 0, 0, true},
        {"a counted play moves on from its phase", 1, 0.25f, 0, 1, 0.25f, true, 3.0f, -1.0f, 0.5f, 3.0f, 0, true},
        {"passing the range end counts the end down", 1, 0.5f, 0, 1, 0.75f, true, 3.0f, -1.0f, 0.25f, 2.0f, 0, true},
        {"reaching the end phase stops on it", 1, 0.5f, 0, 1, 0.25f, true, 0.5f, -1.0f, 0.5f, 0.5f, 0, true},
        {"an end phase of a whole cycle ends at the range end", 1, 0.5f, 0, 1, 0.75f, true, 1.0f, -1.0f, 1.0f, 1.0f, 0, true},
        {"an empty range skips to the end", 1, 0.5f, 0.5f, 0.5f, 0.4f, true, 3.0f, -1.0f, 0.4f, 3.0f, 0, true},
        {"an endless time saturates the cycle count", 1, 0.5f, 0, 1, 0.25f, true, 3.0f, -inf, 1.0f, 1.0f, 0, true},
    };
    run([&](CpuContext& ctx) {
        const u32 t = new_track(ctx);
        for (const Row& r : rows) {
            SCOPED_TRACE(r.name);
            set(t, aitem::flags, r.flags);
            set(t, atrack::phase_rate, r.rate);
            set(t, atrack::range_start, r.lo);
            set(t, atrack::range_end, r.hi);
            set(t, atrack::phase, r.phase);
            set(t, atrack::end_phase_set, r.end_set ? 1 : 0);
            set(t, atrack::end_phase, r.end);
            set(t, atrack::start_time, 9.0f);
            // A refresh of the clip position moves the current position into the previous one.
            set(t, atrack::phase_now, -7.0f);
            set(t, atrack::phase_before, -9.0f);
            gcall<entry::anim_track_set_time>(ctx, t, r.time);
            EXPECT_FLOAT_EQ(get(t, atrack::phase), r.want_phase);
            if (r.end_set) {
                EXPECT_FLOAT_EQ(get(t, atrack::end_phase), r.want_end);
            }
            EXPECT_EQ(get(t, atrack::start_time), r.evaluated ? 0.0f : r.time);
            EXPECT_EQ(get(t, atrack::phase_before), r.evaluated ? -7.0f : -9.0f) << "refreshed";
        }

        // Phase jumps: out of [0, max] nothing happens; each accepted jump refreshes the clip
        // position (the previous position is the one it had); without keep no event interval
        // remains (the previous position is the new one). A plain forward track over [0, 1].
        set(t, aitem::flags, 1u);
        set(t, atrack::range_start, 0.0f);
        set(t, atrack::range_end, 1.0f);
        set(t, atrack::end_phase_set, 0);
        set(t, atrack::duration, 2.0f);
        set(t, atrack::phase, 0.5f);
        set(t, atrack::phase_now, 0.7f);
        set(t, atrack::phase_before, 0.1f);
        gcall<entry::anim_track_set_phase>(ctx, t, -0.25f, 0u);
        gcall<entry::anim_track_set_phase>(ctx, t, 1.25f, 0u);
        EXPECT_EQ(get(t, atrack::phase), 0.5f);
        EXPECT_EQ(get(t, atrack::phase_now), 0.7f) << "no refresh";
        EXPECT_EQ(get(t, atrack::phase_before), 0.1f);
        gcall<entry::anim_track_set_phase>(ctx, t, 0.75f, 1u);
        EXPECT_EQ(get(t, atrack::phase), 0.75f);
        EXPECT_EQ(get(t, atrack::phase_now), 0.75f);
        EXPECT_EQ(get(t, atrack::phase_before), 0.7f);
        EXPECT_FLOAT_EQ(get(t, atrack::duration_copy), 0.5f) << "a quarter of the two seconds is left";
        gcall<entry::anim_track_set_phase>(ctx, t, 1.0f, 0u);
        EXPECT_EQ(get(t, atrack::phase_now), 1.0f);
        EXPECT_EQ(get(t, atrack::phase_before), 1.0f);
        EXPECT_FLOAT_EQ(get(t, atrack::duration_copy), 0.0f);

        gcall<entry::anim_track_set_end_phase>(ctx, t, 4.0f);
        EXPECT_EQ(get(t, atrack::end_phase), 4.0f);
        EXPECT_EQ(get(t, atrack::end_phase_set), 1);
    });
}

TEST_F(AnimPlaybackTest, StateRequestsFollowThePendingState) {
    // Columns: requested state; rows: (pending, state). Expected acceptance per request 0, 1, 2,
    // 3 and -1.
    struct Row {
        i32 pending, state;
        bool accept[5];
    };
    const i32 requests[5] = {0, 1, 2, 3, -1};
    const Row rows[] = {
        {-1, 0, {false, true, true, false, false}}, {-1, 1, {true, false, true, false, false}},
        {-1, 2, {false, true, true, false, false}}, {0, 1, {true, true, true, false, false}},
        {1, 0, {true, true, true, false, false}},   {2, 1, {false, true, true, false, false}},
        {3, 1, {false, false, false, false, false}}, {-2, 0, {false, false, false, false, false}},
    };
    run([&](CpuContext& ctx) {
        const u32 t = new_track(ctx);
        for (const Row& r : rows)
            for (u32 i = 0; i < 5; ++i) {
                SCOPED_TRACE(testing::Message() << "pending " << r.pending << " state " << r.state << " request "
                                                << requests[i]);
                set(t, atrack::pending_state, r.pending);
                set(t, atrack::state, r.state);
                EXPECT_EQ(gcall<entry::anim_track_request_state>(ctx, t, (u32)requests[i]), r.accept[i] ? 1u : 0u);
                EXPECT_EQ(get(t, atrack::pending_state), r.accept[i] ? requests[i] : r.pending);
            }
        // Two stops in a row on a playing track: the second finds 0 pending and is accepted too.
        set(t, atrack::pending_state, -1);
        set(t, atrack::state, 1);
        EXPECT_EQ(gcall<entry::anim_track_request_state>(ctx, t, 0u), 1u);
        EXPECT_EQ(gcall<entry::anim_track_request_state>(ctx, t, 0u), 1u);
    });
}

TEST_F(AnimPlaybackTest, HandleQueriesFindTheTrackByKeyOrTheHandlesOwn) {
    run([&](CpuContext& ctx) {
        const u32 h = make_handle(ctx);
        const u32 inst = rd32(h);
        gcall<entry::anim_play_flags>(ctx, h, KNOWN_CLIP, 0x1u, 0.0f, 0.0f);  // key 100, looping
        gcall<entry::anim_play_range_key>(ctx, h, 0xC2, 0u, 0.0f, 0.25f, 0.5f);  // key 101
        const u32 own = track_at(h, 100), other = track_at(h, 101);
        EXPECT_EQ(gcall<entry::anim_handle_find_track>(ctx, h, 0u), own);
        EXPECT_EQ(gcall<entry::anim_handle_find_track>(ctx, h, 101u), other);
        EXPECT_EQ(gcall<entry::anim_handle_clip_key>(ctx, h, 0u), KNOWN_CLIP);
        EXPECT_EQ(gcall<entry::anim_handle_clip_key>(ctx, h, 101u), 0xC2u);
        EXPECT_EQ(gcall<entry::anim_lookup_word36>(ctx, h), KNOWN_CLIP);
        EXPECT_EQ(gcall<entry::anim_handle_is_looping>(ctx, h, 0u), 1u);
        EXPECT_EQ(gcall<entry::anim_handle_is_looping>(ctx, h, 101u), 0u);
        EXPECT_EQ(gcall_f<entry::anim_handle_phase>(ctx, h, 101u), 0.25f);

        gcall<entry::anim_handle_set_range_end>(ctx, h, 101u, 0.75f);
        EXPECT_EQ(gcall_f<entry::anim_handle_range_end>(ctx, h, 101u), 0.75f);
        set(other, atrack::range_start, 0.5f);
        gcall<entry::anim_handle_set_range_end>(ctx, h, 101u, 0.25f);
        EXPECT_EQ(get(other, atrack::range_end), 0.75f) << "below the range start: ignored";

        set(own, atrack::phase_rate, 1.0f);
        set(own, atrack::range_end, 1.0f);
        gcall<entry::anim_handle_set_time>(ctx, h, 0u, -0.5f);
        EXPECT_EQ(get(own, atrack::phase), 0.5f);

        EXPECT_EQ(gcall<entry::anim_handle_finished>(ctx, h, 0u), 0u);
        EXPECT_EQ(g_finished_track, own);

        // Travel 3/s over 2 s, a bone ratio of 2, speed 4: a cycle of 3 s.
        gcall<entry::anim_handle_match_speed>(ctx, h, 0u, 4.0f);
        EXPECT_EQ(get(own, atrack::duration), 3.0f);
        EXPECT_FLOAT_EQ(get(own, atrack::phase_rate), 1.0f / 3.0f);
        gcall<entry::anim_handle_match_speed>(ctx, h, 0u, -4.0f);
        EXPECT_EQ(get(own, atrack::duration), 3.0f) << "a negative cycle is not taken";

        // No such track: the neutral answers.
        for (u32 key : {0x777u}) {
            EXPECT_EQ(gcall<entry::anim_handle_find_track>(ctx, h, key), 0u);
            EXPECT_EQ(gcall<entry::anim_handle_clip_key>(ctx, h, key), 0u);
            EXPECT_EQ(gcall<entry::anim_handle_is_looping>(ctx, h, key), 0u);
            EXPECT_EQ(gcall_f<entry::anim_handle_phase>(ctx, h, key), 0.0f);
            EXPECT_EQ(gcall_f<entry::anim_handle_range_end>(ctx, h, key), 0.0f);
            EXPECT_EQ(gcall<entry::anim_handle_finished>(ctx, h, key), 1u);
        }

        EXPECT_EQ(gcall<entry::anim_handle_stop>(ctx, h, 101u), 1u);
        EXPECT_EQ(track_at(h, 101), 0u);
        EXPECT_EQ(gcall<entry::anim_handle_stop>(ctx, h, 0u), 0u) << "key 0 is passed on as it is";
        EXPECT_EQ(gcall<entry::anim_handle_visit>(ctx, h), 0x8000u) << "the priority word of the one track";
        (void)inst;
    });
}
}  // namespace

}  // namespace animation_anim_playback_test

// Texture animations and their scopes: sampling a curve at a play state, the evaluation with its
// per-frame memo, play commands (direct and by network message), the scope registry with its
// parent links and its removals while walked, and releasing everything again. Records are made
// through the game's own routines on the arena heap; image constants stand in at their places.
#include <string>
#include <vector>
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "tests/animation/texanim_builder.h"
#include "tests/platform/services_fixture.h"

namespace texture_anims_test {
using namespace texanim_builder;
constexpr u32 TEXT = services_test::SCRATCH, STATE = TEXT + 0x100, OUT = TEXT + 0x200, MSG = TEXT + 0x300;
constexpr u32 SCOPE_A = 0xA, SCOPE_B = 0xB, SCOPE_P = 0x50;

class TextureAnimTest : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        entry::model_clock_rate_default.set(1.0f);
        entry::texanim_blend_limit.set(1.0f);
        entry::texanim_random_scale.set(1.0f);
        entry::texanim_rate_scale.set(1.0f / 256.0f);
        entry::frame_count.set(7);
        gcall<entry::texanim_file_static_init>(ctx, 1u, GUEST_STATICS_PRIORITY);
    }
    u32 hash(const std::string& name) { return name_hash(ctx, TEXT + 0x80, name); }
    // One curve whose u follows x from 0 to 1 (two keys, blended) and v names the key.
    static Curve ramp(float length, u32 mode) { return {length, mode, {{0.0f, 1.0f, 0.0f}, {1.0f, 2.0f, 1.0f}}}; }
    float result_u() { return rdf(entry::texanim_result); }
};

TEST_F(TextureAnimTest, SamplingBringsTheTimeIntoTheCurve) {
    const u32 scope = texanim_builder::scope(ctx, SCOPE_A);
    struct Case {
        const char* what;
        Curve curve;
        float time;
        u32 answer;
        float u, stored;  // the sampled u and the own time afterwards
    };
    const Curve step = {1.0f, WRAP, {{10.0f, 0, 0.7f}, {20.0f, 0, 0.5f}, {30.0f, 0, 1.0f}}};
    const Case cases[] = {
        {"no wrap: above the period clamps", ramp(2.0f, BLEND), 3.0f, 1, 1.0f, 2.0f},
        {"no wrap: below zero clamps", ramp(2.0f, BLEND), -1.0f, 1, 0.0f, 0.0f},
        {"wrap: -P becomes P", ramp(2.0f, WRAP | BLEND), -2.0f, 1, 1.0f, 2.0f},
        {"wrap: 2P becomes 0", ramp(2.0f, WRAP | BLEND), 4.0f, 1, 0.0f, 0.0f},
        {"wrap: 2.5 periods", ramp(2.0f, WRAP | BLEND), 5.0f, 1, 0.5f, 1.0f},
        {"wrap: a little below zero", ramp(2.0f, WRAP | BLEND), -0.5f, 1, 0.75f, 1.5f},
        {"ping-pong of length 1 at 1.5 samples x = 0.5", ramp(1.0f, PING_PONG | BLEND), 1.5f, 1, 0.5f, 1.5f},
        {"ping-pong wraps at twice the length", ramp(1.0f, PING_PONG | BLEND), 2.5f, 1, 0.5f, 0.5f},
        {"blending: the last key stays after its time", {1.0f, BLEND, {{0, 0, 0}, {4.0f, 0, 0.5f}}}, 0.9f, 1, 4.0f, 0.9f},
        {"steps: the last key at or before x", step, 0.6f, 1, 20.0f, 0.6f},
        {"steps: key 0's own time is not compared", step, 0.1f, 1, 10.0f, 0.1f},
        {"a curve without keys answers nothing", {1.0f, WRAP, {}}, 5.0f, 0, -1.0f, 5.0f},
        {"a curve of length 0 answers nothing", {0.0f, WRAP, {{3.0f, 0, 0}}}, 5.0f, 0, -1.0f, 5.0f},
    };
    u32 n = 0;
    for (const Case& c : cases) {
        const u32 e = add(ctx, scope, TEXT, "curve" + std::to_string(n++), {c.curve});
        ASSERT_NE(e, 0u) << c.what;
        wrf(e + TIME, c.time);
        wrf(entry::texanim_result, -1.0f);
        EXPECT_EQ(gcall<entry::texanim_sample>(ctx, e, 0u, entry::texanim_result), c.answer) << c.what;
        EXPECT_EQ(result_u(), c.u) << c.what;
        EXPECT_EQ(rdf(e + TIME), c.stored) << c.what;
    }

    // A play state of another record is read, never written; a curve index past the curves
    // answers nothing.
    const u32 e = add(ctx, scope, TEXT, "outside", {ramp(2.0f, WRAP | BLEND)});
    put_words(STATE, {0, 0xFFFFFFFFu, 0, 0});
    wrf(STATE, 5.0f);
    EXPECT_EQ(gcall<entry::texanim_sample>(ctx, e, STATE, entry::texanim_result), 1u);
    EXPECT_EQ(result_u(), 0.5f);
    EXPECT_EQ(rdf(STATE), 5.0f);
    wr32(STATE + 8, 1);
    EXPECT_EQ(gcall<entry::texanim_sample>(ctx, e, STATE, entry::texanim_result), 0u);
}

TEST_F(TextureAnimTest, RandomOffsetsAndTheKeysMasks) {
    const u32 scope = texanim_builder::scope(ctx, SCOPE_A);
    const u32 e = add(ctx, scope, TEXT, "sparkle", {{1.0f, WRAP | RANDOM, {{2.0f, 0.5f, 0.0f, 0x0F, 0x30}}}});
    set(entry::rng_main, game_rng::a, 0u);
    set(entry::rng_main, game_rng::b, 6u);  // draws 6 >> 1 = 3, then 393228 >> 1 = 196614
    ASSERT_EQ(gcall<entry::texanim_sample>(ctx, e, 0u, entry::texanim_result), 1u);
    EXPECT_EQ(rdf(entry::texanim_result), 6.0f);
    EXPECT_EQ(rdf(entry::texanim_result + 4), 98307.0f);
    EXPECT_EQ(rd32(entry::texanim_result + 8), 0x0Fu);
    EXPECT_EQ(rd32(entry::texanim_result + 12), 0x30u);

    // The readers: offsets into two words, masks applied to a flag word; a zero name changes
    // nothing.
    const u32 key = hash("sparkle");
    put_words(OUT, {0xDEAD, 0xBEEF});
    EXPECT_EQ(gcall<entry::anim_item_query>(ctx, scope, 0u, 0u, OUT), 0u);
    EXPECT_EQ(rd32(OUT), 0xDEADu);
    EXPECT_EQ(gcall<entry::anim_item_current_value>(ctx, scope, 0u, 0u, 0x1F0u), 0x1F0u);
    EXPECT_EQ(gcall<entry::anim_item_current_value>(ctx, scope, key, 0u, 0x1F0u), 0x1CFu);
    EXPECT_EQ(gcall<entry::anim_item_query>(ctx, scope, key, 0u, OUT), 1u);
    EXPECT_EQ(rdf(OUT), rdf(entry::texanim_result));
    EXPECT_EQ(gcall<entry::anim_item_current_value>(ctx, scope, hash("missing"), 0u, 0x1F0u), 0x1F0u);
}

TEST_F(TextureAnimTest, TheMemoAnswersRepeatsWithinAFrame) {
    const u32 a = texanim_builder::scope(ctx, SCOPE_A), b = texanim_builder::scope(ctx, SCOPE_B);
    const u32 e = add(ctx, a, TEXT, "water", {ramp(2.0f, WRAP | BLEND), {1.0f, WRAP, {{9.0f, 0, 0}}}});
    const u32 key = hash("water");
    wrf(e + TIME, 1.0f);
    ASSERT_EQ(gcall<entry::texanim_evaluate>(ctx, a, key, 0u), 1u);
    EXPECT_EQ(result_u(), 0.5f);
    // Another curve and time in the same frame: still the first answer, even asked through a
    // scope that does not hold the name.
    gcall<entry::inst_word_select>(ctx, e + TIME, 1u);
    EXPECT_EQ(rdf(e + TIME), 0.0f) << "another curve starts over";
    wrf(entry::texanim_result, -1.0f);
    EXPECT_EQ(gcall<entry::texanim_evaluate>(ctx, b, key, 0u), 1u);
    EXPECT_EQ(result_u(), -1.0f) << "nothing sampled again";
    // The next frame samples again; from a scope without the name the search goes through
    // every scope.
    entry::frame_count.set(8);
    EXPECT_EQ(gcall<entry::texanim_evaluate>(ctx, b, key, 0u), 1u);
    EXPECT_EQ(result_u(), 9.0f);
    // A miss is remembered too.
    const u32 gone = hash("gone");
    EXPECT_EQ(gcall<entry::texanim_evaluate>(ctx, a, gone, STATE), 0u);
    EXPECT_EQ(entry::texanim_memo_key.get(), gone);
    EXPECT_EQ(entry::texanim_memo_time.get(), STATE);
    EXPECT_EQ(entry::texanim_memo_answer.get(), 0u);
}

TEST_F(TextureAnimTest, PlayCommandsReachEveryScope) {
    const u32 p = texanim_builder::scope(ctx, SCOPE_P);
    const u32 a = texanim_builder::scope(ctx, SCOPE_A, SCOPE_P), b = texanim_builder::scope(ctx, SCOPE_B, SCOPE_P);
    EXPECT_EQ(rd32(a + 24), p);
    const Curve two = ramp(1.0f, WRAP);
    const u32 own = add(ctx, a, TEXT, "flag", {two, two}), shared = add(ctx, p, TEXT, "flag", {two, two});
    ASSERT_NE(own, 0u);
    ASSERT_NE(shared, 0u);
    EXPECT_EQ(add(ctx, b, TEXT, "flag", {two}), 0u) << "known through the parent";
    EXPECT_EQ(rd32(TEXT + 60), shared);
    EXPECT_EQ(get_string(rd32(own)), "flag");

    // Directly: the same curve keeps the time and takes the rate; another one starts over.
    wrf(own + TIME, 0.75f);
    put_words(MSG + 0x40, {hash("flag"), 0x00000200u});  // rate 2.0, curve 0
    gcall<entry::texanim_apply_command>(ctx, a, MSG + 0x40);
    EXPECT_EQ(rdf(own + TIME), 0.75f);
    EXPECT_EQ(rdf(own + RATE), 2.0f);
    put_words(MSG + 0x40, {hash("flag"), 0x0001FF80u});  // rate -0.5, curve 1
    gcall<entry::texanim_apply_command>(ctx, a, MSG + 0x40);
    EXPECT_EQ(rdf(own + TIME), 0.0f);
    EXPECT_EQ(rd32(own + CURVE_INDEX), 1u);
    EXPECT_EQ(rdf(own + RATE), -0.5f);
    gcall<entry::texanim_apply_command>(ctx, a, 0u);

    // By message: every scope applies it to the entry it finds (the parent's through B too).
    put_words(MSG + 0x40, {hash("flag"), 0x00010300u});  // rate 3.0, curve 1
    put_words(MSG, {0, 0, 0, 0, 138, 8, MSG + 0x40});
    gcall<entry::texanim_net_message>(ctx, MSG);
    EXPECT_EQ(rdf(own + RATE), -0.5f) << "another kind is not a play command";
    wr16(MSG + 16, 139);
    gcall<entry::texanim_net_message>(ctx, MSG);
    EXPECT_EQ(rdf(own + RATE), 3.0f);
    EXPECT_EQ(rdf(shared + RATE), 3.0f);
    EXPECT_EQ(rd32(shared + CURVE_INDEX), 1u);
    EXPECT_EQ(get(entry::anim_ctrl_scope_map, ktree::busy_flag), 0u);

    // The frame's update moves the current scope's entries on by step x rate.
    entry::game_delta.set(0.5f);
    gcall<entry::texanim_update>(ctx, 0u);
    EXPECT_EQ(rdf(own + TIME), 0.0f) << "no current scope";
    gcall<entry::texanim_update>(ctx, a);
    EXPECT_EQ(rdf(own + TIME), 1.5f);
    EXPECT_EQ(rdf(shared + TIME), 0.0f) << "the parent's entries are the parent's";
}

TEST_F(TextureAnimTest, ScopesOpenLinkAndClose) {
    const u32 p = texanim_builder::scope(ctx, SCOPE_P);
    const u32 a = texanim_builder::scope(ctx, SCOPE_A, 0x999);
    EXPECT_EQ(rd32(a + 24), 0u) << "an unknown parent key links nothing";
    EXPECT_EQ(texanim_builder::scope(ctx, SCOPE_A, SCOPE_P), a) << "an existing scope";
    EXPECT_EQ(rd32(a + 24), 0u) << "keeps its parent link";
    gcall<entry::anim_ctrl_scope_slot2>(ctx, SCOPE_A, SCOPE_P);
    EXPECT_EQ(rd32(a + 24), p);
    gcall<entry::texanim_scope_link_parent>(ctx, a, 0x999u);
    EXPECT_EQ(rd32(a + 24), p) << "an unknown key leaves the link";

    struct Case {
        u32 key, current, want, current_after;
    };
    const u32 b = texanim_builder::scope(ctx, SCOPE_B);
    for (const Case c : {Case{SCOPE_B, b, 1, 0}, Case{SCOPE_A, p, 1, p}, Case{SCOPE_A, p, 0, p}}) {
        entry::anim_scope_entry.set(c.current);
        EXPECT_EQ(gcall<entry::anim_ctrl_scope_close>(ctx, c.key), c.want) << c.key;
        EXPECT_EQ(entry::anim_scope_entry.get(), c.current_after) << c.key;
        EXPECT_EQ(gcall<entry::anim_scope_map_find>(ctx, entry::anim_ctrl_scope_map, c.key, 1u), 0u);
    }
    EXPECT_EQ(get(entry::anim_ctrl_scope_map, ktree::count), 1);
}

TEST_F(TextureAnimTest, RemovalsWhileTheRegistryIsHeldWaitForTheWalk) {
    const u32 before = (u32)live_blocks();
    std::vector<u32> scopes;
    for (u32 k = 1; k <= 5; ++k) {
        scopes.push_back(texanim_builder::scope(ctx, k));
        add(ctx, scopes.back(), TEXT, "n" + std::to_string(k), {ramp(1.0f, WRAP)});
    }
    const u32 r = entry::anim_ctrl_scope_map;
    // The registry's deferral word holds it as a walk does: nothing new, removals wait.
    set(r, ktree::busy_word, 1u);
    EXPECT_EQ(texanim_builder::scope(ctx, 9), 0u);
    entry::anim_scope_entry.set(scopes[0]);
    for (const u32 k : {1u, 2u, 3u, 4u, 5u, 2u, 77u}) EXPECT_EQ(gcall<entry::anim_ctrl_scope_close>(ctx, k), 1u) << k;
    EXPECT_EQ(entry::anim_scope_entry.get(), 0u) << "no longer current while it waits";
    EXPECT_EQ(get(r, ktree::deferred_count), 5) << "registered keys only, once each";
    EXPECT_NE(gcall<entry::anim_scope_map_find>(ctx, r, 3u, 1u), 0u);
    set(r, ktree::busy_word, 0u);
    // The next search across the scopes ends with the waiting removals.
    EXPECT_EQ(gcall<entry::texanim_find_any_scope>(ctx, hash("n3")), rd32(scopes[2]) + 4);
    EXPECT_EQ(get(r, ktree::root), 0u);
    EXPECT_EQ(get(r, ktree::deferred), 0u);
    EXPECT_EQ(get(r, ktree::busy_flag), 0u);
    EXPECT_EQ(live_blocks(), before) << "scopes, entries, names, curves and keys are freed";
}

TEST_F(TextureAnimTest, ShutdownAndTheStaticsFreeEverything) {
    const u32 before = (u32)live_blocks();
    for (const u32 phase : {0u, 1u}) {
        for (u32 k = 1; k <= 4; ++k) {
            const u32 s = texanim_builder::scope(ctx, k * 0x10);
            add(ctx, s, TEXT, "a", {ramp(1.0f, WRAP), ramp(2.0f, BLEND)});
            add(ctx, s, TEXT, "b", {});
        }
        entry::anim_scope_entry.set(gcall<entry::anim_scope_map_find>(ctx, entry::anim_ctrl_scope_map, 0x20u, 1u));
        if (phase == 0) {
            gcall<entry::anim_ctrl_shutdown>(ctx);
            EXPECT_EQ(entry::anim_scope_entry.get(), 0u);
            EXPECT_EQ(get(entry::anim_ctrl_scope_map, ktree::root), 0u);
        } else {
            gcall<entry::texanim_file_static_init>(ctx, 0u, GUEST_STATICS_PRIORITY);
            gcall<entry::texanim_file_static_init>(ctx, 1u, GUEST_STATICS_PRIORITY);
        }
        EXPECT_EQ(live_blocks(), before) << phase;
    }

    // An entry's release leaves its curve count; an empty name is still a copy of its own, and
    // handing a record its own text changes nothing.
    const u32 s = texanim_builder::scope(ctx, 1);
    const u32 e = add(ctx, s, TEXT, "", {ramp(1.0f, WRAP)});
    ASSERT_NE(e, 0u);
    EXPECT_EQ(rd32(e + 4), 0u);
    EXPECT_EQ(rd32(e + 8), 1u);
    const u32 name = rd32(e);
    gcall<entry::owned_string_assign>(ctx, e, name);
    EXPECT_EQ(rd32(e), name);
    gcall<entry::texanim_entry_release>(ctx, e);
    EXPECT_EQ(rd32(e) | rd32(e + 8) | rd32(e + CURVES), 0u);
    EXPECT_EQ(rd32(e + CURVE_COUNT), 1u);
    EXPECT_EQ(entry::context_id_count.get(), 0);
    // Key room whose byte size does not fit in a word is not made.
    put_words(OUT, {0xDEAD});
    gcall<entry::anim_subpart_array_alloc>(ctx, OUT, 0x10000000u);
    EXPECT_EQ(rd32(OUT), 0u);
}
}  // namespace texture_anims_test

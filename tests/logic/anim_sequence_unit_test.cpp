// Animation sequences in memory: the classes' defaults and destruction, the table's queries, and
// the players' queries (the active step at a time, the weighted random step, the root motion of
// a transform sequence, the game time), over clips in a real clip registry.
#include <cmath>
#include <functional>
#include "game/animation/skeletal/keyed_tree_copies.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/game_rng.h"
#include "game/netlayer/messages/entries.h"
#include "game/resources/anim/anim_chunks.h"
#include "tests/logic/anim_sequence_fixture.h"
#include "tests/support/guest_fixture.h"

namespace logic_anim_sequence_unit_test {
namespace {
using namespace anim_seq_test;
namespace seq = anim_sequence;
namespace step = anim_step;

constexpr u32 OUT = 0x09808000u;  // motion outputs: position, then the 3x3 rotation
// KEY_A, KEY_B and KEY_C get clips in the current registry and KEY_PARENT gets one in its parent
// alone. KEY_MISSING is put in neither, so a lookup of it must fail even after the parent has been
// searched.
constexpr u32 KEY_A = 0xA1, KEY_B = 0xB2, KEY_C = 0xC3, KEY_PARENT = 0xD4, KEY_MISSING = 0xEE;

// Builds sequences the way the game holds them: guest heap blocks, set up by the guest
// constructors, with the steps in a singly linked list and each step naming its clip by key. The
// keys are resolved through current_model_registry, so the clip lengths chosen in SetUp (1, 2, 2
// and 0.5 seconds) are what the expected times in the tests add up. A test that makes a sequence
// deletes it through its virtual DELETE slot, which frees the steps as well.
class AnimSequences : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // The heap must be in place before the first fresh_registry, because registries,
        // sequences, steps and root tracks are all taken from the guest operator new.
        use_real_heap();
        put_sequence_image();
        registry = fresh_registry();
        parent = fresh_registry();
        wr32(registry + 24, parent);
        entry::current_model_registry.set(registry);
        clip(registry, KEY_A, 1.0f);
        clip(registry, KEY_B, 2.0f);
        clip(registry, KEY_C, 2.0f);
        clip(parent, KEY_PARENT, 0.5f);
    }
    u32 fresh_registry() {
        const u32 r = gcall<entry::cxx_operator_new>(ctx, mreg::size);
        // operator new does not clear its block. Zeroing it leaves the clip tree empty and the
        // parent word at 0, which ends the search at the registry that SetUp gives no parent.
        guest_fill(r, 0, mreg::size);
        return r;
    }
    // A clip record of `length` seconds in `reg`; with a root pose, its root track holds that
    // one pose (position, rotation x y z w).
    u32 clip(u32 reg, u32 key, float length, const float* pos = nullptr, const float* quat = nullptr) {
        // The insert returns the address of the value inside the tree, so the record is filled in
        // place and belongs to the registry. Zeroing it first means that a clip made without a
        // pose has no root track.
        const u32 c = ktree_insert_value(ctx, reg + mreg::clips, key, clip::size);
        guest_fill(c, 0, clip::size);
        set(c, clip::duration, length);
        if (pos != nullptr) {
            // Header, rotation key and position share one block: the rotation starts at
            // ctrack::size and the position ROTATION_KEY_SIZE after it, and the two pointers set
            // below must match those offsets. Only pos is tested for null, so a caller that gives
            // pos must give quat too.
            const u32 track = gcall<entry::cxx_operator_new>(ctx, ctrack::size + ROTATION_KEY_SIZE + VEC3_SIZE);
            set(track, ctrack::key_count, 1);
            set(track, ctrack::single_position, u8{1});
            set(track, ctrack::keys, track + ctrack::size);
            set(track, ctrack::positions, track + ctrack::size + ROTATION_KEY_SIZE);
            for (u32 i = 0; i < 4; ++i) wrf(track + ctrack::size + 4 * i, quat[i]);
            for (u32 i = 0; i < 3; ++i) wrf(track + ctrack::size + ROTATION_KEY_SIZE + 4 * i, pos[i]);
            set(c, aclip::extra_track, u8{1});
            set(c, aclip::tracks, track);
        }
        return c;
    }
    u32 sequence(const GuestEntry& ctor, u32 size) {
        const u32 s = gcall<entry::cxx_operator_new>(ctx, size);
        gcall_addr(ctx, guest_entry_address(ctor), s);
        return s;
    }
    // Appends a step made by `ctor` with the flags, clip and class float given.
    u32 add_step(u32 s, const GuestEntry& ctor, u32 size, u32 flags, u32 key, float value = 0.0f, float blend = 0.25f) {
        // The constructor runs first and the fields are written over its defaults. A test that
        // wants to see those defaults therefore has to run the constructor again on the same step.
        const u32 st = gcall<entry::cxx_operator_new>(ctx, size);
        gcall_addr(ctx, guest_entry_address(ctor), st);
        set(st, step::flags, flags);
        set(st, step::clip_key, key);
        set(st, step::blend_time, blend);
        // The class float belongs to the steps larger than the base step. The transform step is
        // larger too, but it carries a matrix and a vector, so it is left out and `value` is
        // ignored for it.
        if (size > step::size && size != step::transform_size) set(st, step::repeat, value);
        // `link` is the address of the word that points to a step, not the step itself, so an
        // empty list and a filled one are extended by the same write. The new step's own next word
        // is not written here: the end of the list rests on the constructor leaving it 0.
        u32 link = seq::first_step.at(s);
        while (rd32(link) != 0) link = step::next.at(rd32(link));
        wr32(link, st);
        return st;
    }
    u32 linked() { return sequence(entry::anim_sequence_linked_ctor, seq::size); }
    u32 linked_step(u32 s, u32 flags, u32 key, float repeat = 0.0f) {
        return add_step(s, entry::anim_step_linked_ctor, step::linked_size, flags, key, repeat);
    }
    // Gives the guest address of the active step, or 0 when no step is active at time t.
    u32 step_at(u32 s, float t) { return gcall<entry::anim_sequence_step_at>(ctx, s, t); }
    u32 registry = 0, parent = 0;
};

TEST_F(AnimSequences, ConstructorsSetTheirDefaultsAndDeletionFreesEverything) {
    // Taken after SetUp, so the registries and clips count as live. The comparison at the end then
    // covers just the three sequences made and deleted in between, with their names and steps.
    const std::vector<u32> before = heap_live_blocks();
    const u32 r = sequence(entry::anim_sequence_random_ctor, seq::random_size);
    EXPECT_EQ(rd32(r), u32{entry::anim_sequence_random_vtable});
    EXPECT_EQ(get(r, seq::kind), seq::KIND_RANDOM);
    EXPECT_EQ(get(r, seq::id), -1);
    EXPECT_EQ(name_of(r), "seq");
    // Three letters and the closing zero.
    EXPECT_EQ(get(r, seq::name_capacity), 4u);
    EXPECT_EQ(get(r, seq::delay_max), DELAY_MAX);
    EXPECT_EQ(get(r, seq::delay_min), DELAY_MIN);
    EXPECT_EQ(get(r, seq::total_weight), 0.0f);
    const u32 w = add_step(r, entry::anim_step_weighted_ctor, step::weighted_size, 0, 0);
    // add_step has just written flags 0 and a blend time of 0.25 over the defaults. Constructing
    // the step again in place brings them back, and as it is the sole step in the list, no
    // successor can be lost.
    gcall<entry::anim_step_weighted_ctor>(ctx, w);  // the constructor's own state
    EXPECT_EQ(get(w, step::flags), step::FLAG_BLEND);
    EXPECT_EQ(get(w, step::blend_time), BLEND);
    EXPECT_EQ(get(w, step::weight), WEIGHT);
    gcall_virtual(ctx, r, seq::DELETE);

    const u32 t = sequence(entry::anim_sequence_transform_ctor, seq::size);
    EXPECT_EQ(get(t, seq::kind), seq::KIND_TRANSFORM);
    const u32 m = add_step(t, entry::anim_step_transform_ctor, step::transform_size, 0, 0);
    gcall<entry::anim_step_transform_ctor>(ctx, m);
    // Elements 0, 4 and 8 are the diagonal of the 3x3 matrix, so this expects the identity.
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(rdf(m + step::matrix + 4 * i), i % 4 == 0 ? 1.0f : 0.0f) << i;
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(rdf(m + step::vector + 4 * i), 0.0f);
    gcall_virtual(ctx, t, seq::DELETE);

    // Three steps and a name: all of it goes back to the heap.
    const u32 s = linked();
    for (u32 i = 0; i < 3; ++i) linked_step(s, 0, KEY_A);
    EXPECT_EQ(get(get(s, seq::first_step), step::link_id), -1);
    gcall_virtual(ctx, s, seq::DELETE);
    EXPECT_EQ(heap_live_blocks(), before);
}

TEST_F(AnimSequences, TheLinkIdAnswersOnlyForAStepWithoutRepeat) {
    const u32 s = linked();
    const u32 st = linked_step(s, 0, KEY_A);
    set(st, step::link_id, 42);
    // -0.0 has its sign bit set but compares equal to 0, so the query must compare the repeat as a
    // float: a test of the bits would take -0.0 for a repeat and answer NO_LINK.
    for (const auto& [repeat, want] : {std::pair<float, u32>{0.0f, 42u}, {-0.0f, 42u}, {0.5f, NO_LINK}}) {
        set(st, step::repeat, repeat);
        EXPECT_EQ(gcall<entry::anim_step_link_id>(ctx, st), want) << repeat;
    }
}

TEST_F(AnimSequences, TheTableFindsTheLowestSlotAndPassesOverEmptyOnes) {
    gcall<entry::anim_registry_init>(ctx);
    EXPECT_EQ(gcall<entry::anim_registry_get>(ctx, 0u), 0u);
    EXPECT_EQ(gcall<entry::anim_registry_find>(ctx, 5u), 0xFFFFFFFFu);
    gcall<entry::anim_registry_alloc>(ctx, 4u);
    EXPECT_EQ(table_text(), "4: - - - -") << "new slots are empty";
    // Both sequences get id 5 and go to slots 1 and 3, while 0 and 2 stay empty. A find that
    // stopped at an empty slot would miss slot 1, and one that kept the last match would answer 3.
    const u32 a = linked(), b = linked();
    set(a, seq::id, 5);
    set(b, seq::id, 5);
    gcall<entry::anim_registry_set>(ctx, 1u, a);
    gcall<entry::anim_registry_set>(ctx, 3u, b);
    EXPECT_EQ(gcall<entry::anim_registry_find>(ctx, 5u), 1u);
    EXPECT_EQ(gcall<entry::anim_registry_get>(ctx, 3u), b);
    EXPECT_EQ(gcall<entry::anim_registry_get>(ctx, 4u), 0u) << "an index equal to the count";
    gcall<entry::anim_registry_reset>(ctx);
    EXPECT_EQ(table_text(), "0:");
    EXPECT_EQ(entry::anim_registry_items.get(), 0u);
}

TEST_F(AnimSequences, TheActiveStepFollowsClipLengthsBlendsAndLoops) {
    struct Case {
        const char* what;
        // The steps are noted in list order, so an index in `at` is the step's place in the
        // sequence.
        std::function<u32(std::vector<u32>&)> make;  // builds the sequence, notes its steps
        std::vector<std::pair<float, int>> at;       // time -> index of the step (-1: none)
    };
    const Case cases[] = {
        {"two plain steps of 1 and 2 seconds",
         [this](std::vector<u32>& st) {
             // A step still holds at its exact end: 1.0 gives step 0, and 1 + 2 = 3.0 gives step
             // 1. Past the total there is no step.
             const u32 s = linked();
             st = {linked_step(s, 0, KEY_A), linked_step(s, 0, KEY_B)};
             return s;
         },
         {{0.5f, 0}, {1.0f, 0}, {1.5f, 1}, {3.0f, 1}, {3.5f, -1}}},
        {"the first blends in over 0.25 s",
         [this](std::vector<u32>& st) {
             // The blend lengthens the first step to 1 + 0.25 = 1.25 s, so 1.2 is still step 0 and
             // 1.3 is step 1.
             const u32 s = linked();
             st = {linked_step(s, step::FLAG_BLEND, KEY_A), linked_step(s, 0, KEY_B)};
             return s;
         },
         {{0.2f, 0}, {1.2f, 0}, {1.3f, 1}}},
        {"the last step's blend time is not counted",
         [this](std::vector<u32>& st) {
             // The total stays 1 + 2 = 3 s. Were the blend counted it would be 3.25, and 3.2 would
             // still find step 1.
             const u32 s = linked();
             st = {linked_step(s, 0, KEY_A), linked_step(s, step::FLAG_BLEND, KEY_B)};
             return s;
         },
         {{3.0f, 1}, {3.2f, -1}}},
        {"a loop without repeat holds for ever",
         [this](std::vector<u32>& st) {
             const u32 s = linked();
             st = {linked_step(s, 0, KEY_A), linked_step(s, step::FLAG_LOOP, KEY_B)};
             return s;
         },
         {{0.5f, 0}, {1000.0f, 1}}},
        {"a loop of 3 clip lengths lasts 6 s",
         [this](std::vector<u32>& st) {
             const u32 s = linked();
             st = {linked_step(s, step::FLAG_LOOP, KEY_C, 3.0f)};
             return s;
         },
         {{5.9f, 0}, {6.1f, -1}}},
        {"a loop of 3 seconds lasts 3 s",
         [this](std::vector<u32>& st) {
             // With FLAG_SECONDS the repeat is the duration itself. Without it the same 3.0 on
             // this 2 second clip would last 6 s, as in the case before.
             const u32 s = linked();
             st = {linked_step(s, step::FLAG_LOOP | step::FLAG_SECONDS, KEY_C, 3.0f)};
             return s;
         },
         {{2.9f, 0}, {3.1f, -1}}},
        {"a loop in a transform sequence always holds",
         [this](std::vector<u32>& st) {
             const u32 s = sequence(entry::anim_sequence_transform_ctor, seq::size);
             st = {add_step(s, entry::anim_step_transform_ctor, step::transform_size, step::FLAG_LOOP, KEY_A)};
             return s;
         },
         {{100.0f, 0}}},
        {"a clip the registry lacks takes no time; the parent registry is searched",
         [this](std::vector<u32>& st) {
             // The unknown clip lasts 0 s, so 0.4 already falls in step 1. That step ends at 0.5,
             // the length found in the parent registry.
             const u32 s = linked();
             st = {linked_step(s, 0, KEY_MISSING), linked_step(s, 0, KEY_PARENT)};
             return s;
         },
         {{0.4f, 1}, {0.6f, -1}}},
        {"an empty sequence has no step", [this](std::vector<u32>&) { return linked(); }, {{0.0f, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<u32> steps;
        const u32 s = c.make(steps);
        // A negative index is turned into address 0 before `steps` is read, so the case without
        // steps does not index an empty vector.
        for (const auto& [t, want] : c.at) EXPECT_EQ(step_at(s, t), want < 0 ? 0u : steps[(u32)want]) << "t = " << t;
        gcall_virtual(ctx, s, seq::DELETE);
    }
}

TEST_F(AnimSequences, TheRandomStepIsDrawnInProportionToTheWeights) {
    const u32 s = sequence(entry::anim_sequence_random_ctor, seq::random_size);
    set(s, seq::total_weight, 4.0f);
    std::vector<u32> st;
    // The weights add up to the total of 4 written by hand above, since add_step does not keep
    // that sum.
    for (float w : {1.0f, 2.0f, 1.0f}) {
        st.push_back(add_step(s, entry::anim_step_weighted_ctor, step::weighted_size, 0, 0));
        set(st.back(), step::weight, w);
    }
    // With word a at 0 the step's new word is b, and the draw is b >> 1 out of 2^31.
    const struct {
        // The bounds are 1/4 and 3/4 of 2^31, that is 2^29 and 3 x 2^29, and a draw equal to a
        // bound goes to the next step. The draws just below a bound are 256 less, which a float
        // holds exactly; 2^31 - 1 would round up to 2^31.
        u32 draw;
        u32 want;
    } cases[] = {{0, 0}, {(1u << 29) - 256, 0}, {1u << 29, 1}, {(3u << 29) - 256, 1}, {3u << 29, 2}, {0x7FFFFF00u, 2}};
    for (const auto& c : cases) {
        set(entry::rng_main, game_rng::a, 0u);
        set(entry::rng_main, game_rng::b, c.draw << 1);
        EXPECT_EQ(gcall<entry::anim_sequence_pick_random>(ctx, s), st[c.want]) << c.draw;
        // Word a takes the old b, and b is doubled modulo 2^32. A second draw in the same pick
        // would move both words on and fail here.
        EXPECT_EQ(get(entry::rng_main, game_rng::a), c.draw << 1) << "one generator step";
        EXPECT_EQ(get(entry::rng_main, game_rng::b), c.draw << 2);
    }
    set(st[0], step::weight, 0.0f);
    set(s, seq::total_weight, 0.0f);
    EXPECT_EQ(gcall<entry::anim_sequence_pick_random>(ctx, s), st[1]) << "no total weight: the first step that has a weight";
    gcall_virtual(ctx, s, seq::DELETE);
    const u32 empty = sequence(entry::anim_sequence_random_ctor, seq::random_size);
    set(entry::rng_main, game_rng::b, 10u);
    EXPECT_EQ(gcall<entry::anim_sequence_pick_random>(ctx, empty), 0u);
    EXPECT_NE(get(entry::rng_main, game_rng::b), 10u) << "the generator moves on also for an empty set";
}

TEST_F(AnimSequences, TheGameTimeFollowsTheSessionByte) {
    entry::game_time.set(12.5f);
    entry::sync_time.set(40.0f);
    // Going back to 0 shows that the byte is read at each call and that the choice is not kept
    // from an earlier one.
    for (const auto& [byte, want] : {std::pair<u8, float>{0, 12.5f}, {1, 40.0f}, {0, 12.5f}}) {
        entry::net_variant_byte.set(byte);
        gcall<entry::game_time_now>(ctx);
        EXPECT_EQ(ctx.getf(0), want);
    }
}

// The reference: the frames of the steps' root poses chained in double precision.
struct Pose {
    double p[3], q[4];
};
void reference(const std::vector<Pose>& poses, double pos[3], double rot[9]) {
    double r[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    pos[0] = pos[1] = pos[2] = 0;
    for (const Pose& ps : poses) {
        // The step's offset is turned by the rotation of the steps before it, so this must run
        // before r takes in the step's own rotation. An empty list leaves position 0 and the
        // identity, the result expected at 0 s.
        for (int i = 0; i < 3; ++i) pos[i] += r[3 * i] * ps.p[0] + r[3 * i + 1] * ps.p[1] + r[3 * i + 2] * ps.p[2];
        const double x = ps.q[0], y = ps.q[1], z = ps.q[2], w = ps.q[3];
        const double q[9] = {1 - 2 * y * y - 2 * z * z, 2 * x * y - 2 * z * w, 2 * x * z + 2 * y * w,
                             2 * x * y + 2 * z * w, 1 - 2 * x * x - 2 * z * z, 2 * y * z - 2 * x * w,
                             2 * x * z - 2 * y * w, 2 * y * z + 2 * x * w, 1 - 2 * x * x - 2 * y * y};
        // The product goes to a separate array because each element of r is read for three
        // elements of the result.
        double n[9];
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) n[3 * a + b] = r[3 * a] * q[b] + r[3 * a + 1] * q[3 + b] + r[3 * a + 2] * q[6 + b];
        for (int i = 0; i < 9; ++i) r[i] = n[i];
    }
    for (int i = 0; i < 9; ++i) rot[i] = r[i];
}

TEST_F(AnimSequences, TheTransformSequenceChainsItsStepsRootMotion) {
    // The quaternions hold half angles: sin and cos of 15 degrees make a turn of 30 about y. The
    // second is 60 degrees about the diagonal of x and y (0.125 + 0.125 + 0.75 = 1), the third 90
    // about x. Turns about different axes do not commute, so a wrong chaining order shows.
    const double h = std::sqrt(0.5), s30 = std::sin(M_PI / 12), c30 = std::cos(M_PI / 12);
    const std::vector<Pose> poses = {{{1.0, 0.5, -2.0}, {0.0, s30, 0.0, c30}},
                                     {{0.25, -1.0, 3.0}, {0.5 * h, 0.5 * h, 0.0, std::sqrt(1 - 0.25)}},
                                     {{4.0, 4.0, 4.0}, {h, 0.0, 0.0, h}}};
    const u32 keys[] = {0x101, 0x102, 0x103};
    const float lengths[] = {1.0f, 2.0f, 1.0f};
    for (u32 i = 0; i < 3; ++i) {
        const float p[3] = {(float)poses[i].p[0], (float)poses[i].p[1], (float)poses[i].p[2]};
        const float q[4] = {(float)poses[i].q[0], (float)poses[i].q[1], (float)poses[i].q[2], (float)poses[i].q[3]};
        clip(registry, keys[i], lengths[i], p, q);
    }
    const u32 s = sequence(entry::anim_sequence_transform_ctor, seq::size);
    // The unknown key sits between two real ones, so it must neither end the chain nor add motion
    // to it.
    for (u32 key : {keys[0], KEY_MISSING, keys[1], keys[2]}) add_step(s, entry::anim_step_transform_ctor, step::transform_size, 0, key);
    // 2.5 s: the first clip ends, the missing one takes no time, the second is under way, the
    // third has not begun. 0 s: nothing has begun.
    for (const auto& [t, used] : {std::pair<float, u32>{2.5f, 2}, {0.0f, 0}, {10.0f, 3}}) {
        SCOPED_TRACE(t);
        // 48 bytes are the 3 position and 9 rotation floats. Filled with 0xFF each of them is not
        // a number, so an output left unwritten fails the comparison.
        guest_fill(OUT, 0xFF, 48);
        gcall_virtual(ctx, s, seq::EVALUATE_MOTION, OUT, OUT + 12, t);
        double pos[3], rot[9];
        // The step under way counts with its full pose: at 2.5 s the second clip, running from 1
        // to 3 s, is already chained in whole, as its track has a single key.
        reference(std::vector<Pose>(poses.begin(), poses.begin() + used), pos, rot);
        for (u32 i = 0; i < 3; ++i) EXPECT_NEAR(rdf(OUT + 4 * i), pos[i], 1e-5) << "position " << i;
        for (u32 i = 0; i < 9; ++i) EXPECT_NEAR(rdf(OUT + 12 + 4 * i), rot[i], 1e-5) << "rotation " << i;
    }
    // The default evaluation: no motion at all.
    guest_fill(OUT, 0xFF, 48);
    const u32 plain = linked();
    gcall_virtual(ctx, plain, seq::EVALUATE_MOTION, OUT, OUT + 12, 3.0f);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(rdf(OUT + 4 * i), 0.0f);
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(rdf(OUT + 12 + 4 * i), i % 4 == 0 ? 1.0f : 0.0f);
}
}  // namespace
}  // namespace logic_anim_sequence_unit_test

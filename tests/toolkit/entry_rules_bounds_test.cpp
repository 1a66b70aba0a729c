// Entry rules over small synthetic images of hand-written words in the compiler's forms, loaded
// through the loader as a user's image is: the `stores` rules find every routine that writes the
// word through a register moved on from the object's address, and code whose routines overlap
// without end (a damaged or hostile image) is refused with its reason rather than read for
// minutes.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/gameplay/entries.h"
#include "game/toolkit/entry_rules.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/loader.h"
#include "tests/support/eboot_builder.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/test_paths.h"

// Named: the test files are compiled in batches, and the others have helpers of these names.
namespace entry_rules_bounds_test {
namespace {
constexpr u32 TEXT = 0x08A40000u;
constexpr u8 A0 = 4;

u32 jal(u32 target) { return 0x0C000000u | ((target >> 2) & 0x03FFFFFFu); }
u32 addiu(u8 rt, u8 rs, u16 imm) { return 0x24000000u | (u32)rs << 21 | (u32)rt << 16 | imm; }
u32 sw(u8 rt, u16 imm, u8 rs) { return 0xAC000000u | (u32)rs << 21 | (u32)rt << 16 | imm; }
constexpr u32 JR_RA = 0x03E00008u, OPEN = 0x27BDFFF8u, CLOSE = 0x27BD0008u;  // addiu sp, sp, -8 / +8
constexpr u32 SAVE_RA = 0xAFBF0004u, LOAD_RA = 0x8FBF0004u;                 // sw / lw ra, 4(sp)
constexpr u8 V0 = 2, A1 = 5, T0 = 8, T1 = 9;

class EntryRulesBounds : public GuestFixture {
protected:
    TempDir dir;

    void load(const std::vector<u32>& words) {
        std::vector<u8> text(4 * words.size());
        for (u32 i = 0; i < words.size(); ++i) EbootBuilder::put32(text, 4 * i, words[i]);
        EbootBuilder b;
        b.add_segment(TEXT - IMAGE_BASE, text);
        b.sections.push_back({".text", TEXT - IMAGE_BASE, (u32)text.size()});
        b.write(dir.file("EBOOT.BIN"));
        ASSERT_EQ(load_eboot_expect(dir.file("EBOOT.BIN").c_str(), IMAGE_BASE + b.entry_offset), 0) << load_eboot_problem();
    }
    EntryRuleOutcome run(const GuestEntryRule& r) {
        std::vector<EntryRuleOutcome> out;
        entry_rules_run(&r, 1u, image_text_of_loaded_image(), out);
        return out[0];
    }
};

GuestEntryRule stores(u32 offset, u32 word) {
    GuestEntryRule r{"ctor", &camera_zoom_step, EntryRuleKind::stores, "test", nullptr, 0u, 0u, offset, 0u, nullptr, 0u};
    r.reg = A0, r.word = word;
    return r;
}

// Constructors that write their type id at a0+104: one through a0 itself, others through t0 or
// t1 set from a0 with an offset first (as a compiler reaches a member object's field), one
// through a register set from a1. Every routine that writes the id at a0+104 counts, however
// its base was made; one that writes through a1 moved on does not.
TEST_F(EntryRulesBounds, AStoreThroughAMovedBaseCountsForTheStoresRule) {
    const u32 direct = TEXT, through_t0 = TEXT + 0x20, through_t1 = TEXT + 0x40, through_a1 = TEXT + 0x60, lone = TEXT + 0x80;
    std::vector<u32> w(0xA0 / 4, 0u);
    const auto put = [&](u32 at, std::vector<u32> body) {
        for (u32 i = 0; i < body.size(); ++i) w[(at - TEXT) / 4 + i] = body[i];
    };
    put(direct, {OPEN, addiu(V0, 0, 0x7E1), sw(V0, 104, A0), JR_RA, CLOSE});
    put(through_t0, {OPEN, addiu(V0, 0, 0x7E1), addiu(T0, A0, 96), sw(V0, 8, T0), JR_RA, CLOSE});
    put(through_t1, {OPEN, addiu(V0, 0, 0x7E2), addiu(T1, A0, 100), sw(V0, 4, T1), JR_RA, CLOSE});
    put(through_a1, {OPEN, addiu(V0, 0, 0x7E3), addiu(T0, A1, 96), sw(V0, 8, T0), JR_RA, CLOSE});
    put(lone, {OPEN, addiu(V0, 0, 0x7E3), sw(V0, 104, A0), JR_RA, CLOSE});
    const struct {
        const char* what;
        u32 word;
        u32 expect;       // the routine found
        const char* why;  // or the reason (a part of it)
    } cases[] = {
        {"one class writes the id through a0, another through t0 = a0 + 96", 0x7E1, 0,
         "2 routines of the image store 0x000007E1 at a0+104"},
        {"the one class writes it through t1 = a0 + 100", 0x7E2, through_t1, nullptr},
        {"a store through a1 moved on is no store at a0+104", 0x7E3, lone, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        load(w);
        const EntryRuleOutcome o = run(stores(104, c.word));
        if (c.why) {
            EXPECT_FALSE(o.bound);
            EXPECT_NE(o.reason.find(c.why), std::string::npos) << o.reason;
        } else {
            EXPECT_TRUE(o.bound) << o.reason;
            EXPECT_EQ(o.addr, c.expect);
            EXPECT_EQ(dispatch_lookup(c.expect), &camera_zoom_step);
        }
    }
}

// A routine that opens its frame as another does, then jumps past that one's first words into
// its body (to +8, where its two calls follow): it makes the same calls as that routine, so the
// search for the one routine that makes exactly those calls finds two; one that jumps in past the
// first call makes the second alone and leaves the routine found; where a branch of that body
// after the point it lands at goes back before it, which calls it makes is not sure; an ordinary
// caller of the routine leaves it found. No compiler jumps into another function's body (clang emits no
// such jump), so the words are written by hand in the compiler's forms.
TEST_F(EntryRulesBounds, AJumpIntoAnotherRoutinesBodyMakesTheCallsThatFollowThere) {
    constexpr u32 STEP_A = TEXT, STEP_B = TEXT + 0x10, JOINED = TEXT + 0x20, OTHER = TEXT + 0x60;
    const auto j = [](u32 target) { return 0x08000000u | ((target >> 2) & 0x03FFFFFFu); };
    const GuestEntry a{STEP_A, nullptr, false}, b{STEP_B, nullptr, false};
    const GuestEntryRuleSite two_calls[] = {{"step_a", &a, 0}, {"step_b", &b, 0}};
    const GuestEntryRule calls{"joined", &camera_zoom_step, EntryRuleKind::calls, "test", two_calls, 2u, 0u, 0u, 0u, nullptr, 0u};
    const struct {
        const char* what;
        std::vector<u32> other;  // the routine at OTHER
        bool loops;              // the routine at JOINED branches back to +4 after its calls
        u32 expect;              // the routine found
        const char* why;         // or the reason (a part of it)
    } cases[] = {
        {"a jump to +8, before both calls", {OPEN, SAVE_RA, j(JOINED + 8), 0u}, false, 0,
         "2 routines of the image make exactly the calls step_a, step_b"},
        {"a jump past the first call", {OPEN, SAVE_RA, j(JOINED + 16), 0u}, false, JOINED, nullptr},
        {"a jump to +8 of a body that loops back before it", {OPEN, SAVE_RA, j(JOINED + 8), 0u}, true, 0,
         "jumps into the body of the routine at 0x08A40020 (to 0x08A40028): whether it makes exactly the calls step_a, step_b is not sure"},
        {"an ordinary caller", {OPEN, SAVE_RA, jal(JOINED), 0u, LOAD_RA, JR_RA, CLOSE}, false, JOINED, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        std::vector<u32> w((OTHER - TEXT) / 4, 0u);
        w[0] = w[4] = JR_RA;  // the two leaves
        std::vector<u32> joined = {OPEN, SAVE_RA, jal(STEP_A), 0u, jal(STEP_B), 0u, LOAD_RA, JR_RA, CLOSE};
        if (c.loops) joined.insert(joined.begin() + 6, {0x1440FFFAu, 0u});  // bnez v0, +4; nop
        std::copy(joined.begin(), joined.end(), w.begin() + (JOINED - TEXT) / 4);
        w.insert(w.end(), c.other.begin(), c.other.end());
        w.insert(w.end(), 8, 0u);
        load(w);
        const EntryRuleOutcome o = run(calls);
        if (c.why) {
            EXPECT_FALSE(o.bound) << std::hex << o.addr;
            EXPECT_NE(o.reason.find(c.why), std::string::npos) << o.reason;
        } else {
            EXPECT_TRUE(o.bound) << o.reason;
            EXPECT_EQ(o.addr, c.expect);
        }
    }
}

// A routine that jumps into another's body past that body's first call, where the body has no
// return and may run on into a third routine: the calls after the landing point are the two the
// rule names, but whether the third routine's calls follow them is not sure, so the jumping
// routine is not taken for the one. With a return at the body's end it is.
TEST_F(EntryRulesBounds, AJumpIntoABodyThatMayRunOnIsNotSure) {
    constexpr u32 STEP_A = TEXT, STEP_B = TEXT + 0x10, STEP_C = TEXT + 0x20, BODY = TEXT + 0x30, OTHER = TEXT + 0x80;
    const auto j = [](u32 target) { return 0x08000000u | ((target >> 2) & 0x03FFFFFFu); };
    const GuestEntry a{STEP_A, nullptr, false}, b{STEP_B, nullptr, false};
    const GuestEntryRuleSite two_calls[] = {{"step_a", &a, 0}, {"step_b", &b, 0}};
    const GuestEntryRule calls{"joined", &camera_zoom_step, EntryRuleKind::calls, "test", two_calls, 2u, 0u, 0u, 0u, nullptr, 0u};
    for (const bool returns : {true, false}) {
        SCOPED_TRACE(returns ? "the body returns" : "the body may run on");
        SetUp();
        std::vector<u32> w((OTHER - TEXT) / 4, 0u);
        w[0] = w[4] = w[8] = JR_RA;  // the three leaves
        // The body: its frame, a call of step_c, then step_a and step_b; a return, or none, and a
        // third routine of no calls (called from the last routine) right after it.
        std::vector<u32> body = {OPEN, SAVE_RA, jal(STEP_C), 0u, jal(STEP_A), 0u, jal(STEP_B), 0u};
        if (returns) body.insert(body.end(), {LOAD_RA, JR_RA, CLOSE});
        const u32 third = BODY + 4 * (u32)body.size();
        body.insert(body.end(), {OPEN, SAVE_RA, addiu(V0, 0, 1), LOAD_RA, JR_RA, CLOSE});
        std::copy(body.begin(), body.end(), w.begin() + (BODY - TEXT) / 4);
        // The jumping routine, past the call of step_c; the third routine's caller after it.
        w.insert(w.end(), {OPEN, SAVE_RA, j(BODY + 16), 0u});
        w.insert(w.end(), {OPEN, SAVE_RA, jal(third), 0u, LOAD_RA, JR_RA, CLOSE});
        w.insert(w.end(), 8, 0u);
        load(w);
        const EntryRuleOutcome o = run(calls);
        if (returns) {
            EXPECT_TRUE(o.bound) << o.reason;
            EXPECT_EQ(o.addr, OTHER);
        } else {
            EXPECT_FALSE(o.bound) << std::hex << o.addr;
            EXPECT_NE(o.reason.find("jumps into the body of the routine at 0x08A40030 (to 0x08A40040)"), std::string::npos) << o.reason;
        }
    }
}

// Code in which every word or every pair starts a routine that never ends (a run of `jal`s each
// calling the next word; `jal <itself>; sw v0, 4(a0)` pairs): each routine would be read from its
// own start to the run's end. The rules that read the listing of the image's routines answer
// unknown with the reason, and the same rules still find their routine in ordinary code of the
// same size.
TEST_F(EntryRulesBounds, RoutinesThatOverlapWithoutEndAreRefusedWithTheReason) {
    constexpr u32 WORDS = 4096;  // 16 KB of code
    const GuestEntry callee{TEXT, nullptr, false};
    const GuestEntryRuleSite one_call[] = {{"first", &callee, 0}};
    GuestEntryRule calls{"caller", &camera_zoom_step, EntryRuleKind::calls, "test", one_call, 1u, 0u, 0u, 0u, nullptr, 0u};
    std::vector<u32> jal_run(WORDS), pairs(WORDS), ordinary(WORDS, 0u);
    for (u32 k = 0; k < WORDS; ++k) jal_run[k] = jal(TEXT + 4 * ((k + 1) % WORDS));
    for (u32 k = 0; k < WORDS; k += 2) pairs[k] = jal(TEXT + 4 * k), pairs[k + 1] = sw(V0, 4, A0);
    // Routines of eight words: the first a leaf, each after it calls the first; the last one
    // alone also writes 0x7E4 at a0+4.
    for (u32 k = 0; k < WORDS; k += 8) {
        const bool last = k + 8 == WORDS;
        const std::vector<u32> body = k == 0 ? std::vector<u32>{OPEN, JR_RA, CLOSE}
                                             : std::vector<u32>{OPEN, SAVE_RA, addiu(V0, 0, last ? 0x7E4 : 0x7E5), jal(TEXT),
                                                                sw(V0, 4, A0), LOAD_RA, JR_RA, CLOSE};
        for (u32 i = 0; i < body.size(); ++i) ordinary[k + i] = body[i];
    }
    const struct {
        const char* what;
        const std::vector<u32>& words;
        bool refused;
    } cases[] = {
        {"a run of jal words", jal_run, true},
        {"pairs of a jal to itself and a store", pairs, true},
        {"ordinary routines", ordinary, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        load(c.words);
        const EntryRuleOutcome s = run(stores(4, 0x7E4));
        const EntryRuleOutcome n = run(calls);
        if (c.refused) {
            for (const EntryRuleOutcome* o : {&s, &n}) {
                EXPECT_FALSE(o->bound);
                EXPECT_NE(o->reason.find("the image's code has more overlapping routines than the analysis reads"), std::string::npos)
                    << o->reason;
            }
        } else {
            EXPECT_TRUE(s.bound) << s.reason;
            EXPECT_EQ(s.addr, TEXT + 4 * (WORDS - 8));
            // Every routine but the first calls the first: no one routine makes that call alone.
            EXPECT_FALSE(n.bound);
            EXPECT_NE(n.reason.find("routines of the image make exactly the calls first"), std::string::npos) << n.reason;
        }
    }
}
}  // namespace
}  // namespace entry_rules_bounds_test

// The effect resource registries: registration under the current resource context, lookups,
// bindings of one key from several contexts, and records that die with their context.
#include <algorithm>
#include "game/engine/entries.h"
#include "game/resources/entries.h"
#include "tests/effects/effects_fixture.h"
#include "tests/support/heap_release_order.h"

namespace effects_effect_registries_unit_test {

namespace {
using Calls = std::vector<std::string>;
constexpr u32 CTX_A = 0xA0, CTX_B = 0xB0;

class EffectRegistryTest : public EffectsFixture {
protected:
    void SetUp() override {
        EffectsFixture::SetUp();
        log_capture_start();
        effect_registry_words_put();
        for (u32 k : {CTX_A, CTX_B}) tree_add(ctx, entry::bank_registry, k, 32, LINKS_V20);
        gcall<entry::effect_statics>(ctx, 1u, 0xFFFFu);
        baseline = live_blocks();
    }
    u32 record(u32 bytes = 232) {
        const u32 r = gcall<entry::cxx_operator_new>(ctx, bytes);
        for (u32 off = 0; off < bytes; off += 4) wr32(r + off, 0);
        return r;
    }
    // A record whose first released list (its curve at +140) holds a values array of its own:
    // the heap's fast list then shows when the record's lists were freed.
    u32 record_with_values() {
        const u32 r = record();
        const u32 values = gcall<entry::cxx_operator_new_array>(ctx, 16u);
        wr32(r + 140 + 8, values);
        values_of[r] = values;
        return r;
    }
    // The records whose values arrays the heap took back since `w`, in the order of their release.
    std::vector<u32> released_records(const heap_order::Watch& w) const {
        std::vector<u32> out;
        for (const u32 b : w.released())
            for (const auto& [r, v] : values_of)
                if (v == b) out.push_back(r);
        return out;
    }
    std::map<u32, u32> values_of;
    u32 add_st(u32 context, u32 key, u32 rec) {
        entry::bank_registry_last_key.set(context);
        return gcall<entry::fxst_registry_add>(ctx, key, rec);
    }
    u32 st_lookup(u32 key) { return gcall<entry::resreg_lookup>(ctx, entry::fxst_registry + resreg::BINDINGS, key); }
    u32 release(u32 context) { return gcall_virtual(ctx, entry::fxst_registry, 0xC_vb, context); }
    size_t baseline = 0;
};

TEST_F(EffectRegistryTest, KeysRegisterOnceAndHasIsTheOppositeOfAbsent) {
    const u32 first = record(), second = record();
    EXPECT_EQ(add_st(CTX_A, 7, first), 1u);
    EXPECT_EQ(add_st(CTX_A, 7, second), 0u);
    EXPECT_EQ(add_st(CTX_B, 7, second), 0u) << "found from another context too";
    EXPECT_EQ(add_st(0xC0, 8, second), 0u) << "no such context";
    EXPECT_EQ(add_st(CTX_A, 0xFFFFFFFFu, second), 1u);
    EXPECT_EQ(st_lookup(7), first);
    for (u32 key : {7u, 8u, 0xFFFFFFFFu, 0u}) {
        const u32 has = gcall<entry::fxst_registry_has>(ctx, key);
        EXPECT_EQ(has, gcall<entry::fxst_registry_absent>(ctx, key) ^ 1u) << key;
        EXPECT_EQ(has, key == 7u || key == 0xFFFFFFFFu ? 1u : 0u) << key;
    }
}

// One resource key bound from contexts A (the head binding) and B (chained): releasing either
// context keeps the other's binding, and each release deletes only its own record.
// This test reads the order of the heap's free lists or the place of its blocks, which the
// guard mode changes.
HEAP_LAYOUT_TEST(EffectRegistryTest, AKeyBoundFromTwoContextsSurvivesEitherRelease);

TEST_F(EffectRegistryTest, AKeyBoundFromTwoContextsSurvivesEitherRelease) {
    for (const bool release_head : {true, false}) {
        SCOPED_TRACE(release_head ? "release A (head)" : "release B (chained)");
        const u32 ra = record_with_values(), rb = record_with_values();
        // Bound directly, as a second registration of an existing key never is through _add.
        ASSERT_EQ(add_st(CTX_A, 5, ra), 1u);
        const u32 table_b = gcall<entry::resreg_context_get>(ctx, entry::fxst_registry, CTX_B);
        ASSERT_EQ(gcall<entry::context_table_insert>(ctx, table_b, 5u, rb), 1u);
        ASSERT_EQ(gcall<entry::resreg_bind>(ctx, entry::fxst_registry + resreg::BINDINGS, 5u, CTX_B, rb), 1u);
        const heap_order::Watch watch;
        EXPECT_EQ(release(release_head ? CTX_A : CTX_B), 1u);
        const u32 gone = release_head ? ra : rb, kept = release_head ? rb : ra;
        EXPECT_EQ(released_records(watch), (std::vector<u32>{gone})) << "only the released context's record";
        EXPECT_EQ(st_lookup(5), kept);
        const u32 head = gcall<entry::binding_tree_find>(ctx, entry::fxst_registry + resreg::BINDINGS, 5u, 0u);
        EXPECT_EQ(get(head, binding::context), release_head ? CTX_B : CTX_A);
        EXPECT_EQ(get(head, binding::next), 0u) << "one binding left";
        EXPECT_EQ(release(release_head ? CTX_A : CTX_B), 0u) << "a second release finds no table";
        EXPECT_EQ(release(release_head ? CTX_B : CTX_A), 1u);
        EXPECT_EQ(st_lookup(5), 0u);
        EXPECT_EQ(live_blocks(), baseline) << "records, tables, nodes and bindings all freed";
    }
}

TEST_F(EffectRegistryTest, MiddleOfThreeBindingsIsUnlinkedBothWays) {
    const u32 tree = entry::fxst_registry + resreg::BINDINGS;
    ASSERT_EQ(gcall<entry::resreg_bind>(ctx, tree, 9u, 1u, 0x100u), 1u);
    gcall<entry::resreg_bind>(ctx, tree, 9u, 3u, 0x300u);
    gcall<entry::resreg_bind>(ctx, tree, 9u, 2u, 0x200u);  // newest first: head 1, then 2, then 3
    const u32 head = gcall<entry::binding_tree_find>(ctx, tree, 9u, 0u);
    const u32 second = get(head, binding::next), third = get(second, binding::next);
    ASSERT_EQ(get(second, binding::context), 2u);
    EXPECT_EQ(gcall<entry::binding_remove>(ctx, tree, 9u, 2u), 0x200u);
    EXPECT_EQ(get(head, binding::next), third);
    EXPECT_EQ(get(third, binding::prev), head);
    EXPECT_EQ(gcall<entry::binding_remove>(ctx, tree, 9u, 7u), 0u) << "no binding of that context";
}

// Releasing a context deletes each record once, in ascending key order, through the engine's
// context release that reaches every registered registry.
// This test reads the order of the heap's free lists or the place of its blocks, which the
// guard mode changes.
HEAP_LAYOUT_TEST(EffectRegistryTest, ContextReleasePurgesRecordsInKeyOrder);

TEST_F(EffectRegistryTest, ContextReleasePurgesRecordsInKeyOrder) {
    std::map<u32, u32> by_key;
    for (u32 key : {40u, 10u, 30u, 20u, 50u}) ASSERT_EQ(add_st(CTX_A, key, by_key[key] = record_with_values()), 1u);
    // The context's own bank entry is taken out first: only the listeners are of interest here.
    tree_release(ctx, entry::bank_registry, tree_unlink(entry::bank_registry, CTX_A, LINKS_V20));
    const heap_order::Watch watch;
    gcall<entry::keyed_registry_remove>(ctx, CTX_A);
    Calls firsts;
    for (const u32 r : released_records(watch))
        for (const auto& [k, rec] : by_key)
            if (rec == r) firsts.push_back(std::to_string(k));
    EXPECT_EQ(firsts, (Calls{"10", "20", "30", "40", "50"}));
    EXPECT_EQ(get(entry::fxst_registry + resreg::CONTEXTS, ktree::count), 0);
    EXPECT_EQ(live_blocks(), baseline - 1) << "only the bank entry is gone besides";
}

// Removals asked for during a walk wait, for a key found only through the parent as well, and
// never write past the waiting list.
TEST_F(EffectRegistryTest, RemovalsDuringAWalkWait) {
    const u32 rec = record();
    ASSERT_EQ(add_st(CTX_A, 3, rec), 1u);
    const u32 contexts = entry::fxst_registry + resreg::CONTEXTS;
    set(contexts, ktree::busy_word, 1u);
    EXPECT_EQ(release(CTX_A), 1u);
    EXPECT_EQ(release(CTX_A), 1u);
    EXPECT_EQ(get(contexts, ktree::deferred_count), 1) << "recorded once";
    EXPECT_EQ(get(contexts, ktree::count), 1) << "the table stays until the walk ends";
    set(contexts, ktree::busy_word, 0u);

    // A binding tree with no nodes of its own, finding the head through its parent while busy.
    const u32 child = 0x09227000u;
    for (u32 off = 0; off < ktree::size; off += 4) wr32(child + off, 0);
    set(child, ktree::parent, entry::fxet_registry + resreg::BINDINGS);
    gcall<entry::resreg_bind>(ctx, entry::fxet_registry + resreg::BINDINGS, 4u, CTX_A, 0x444u);
    set(child, ktree::busy_word, 1u);
    // A context the parent's chain does not hold: 0, not the head the parent's search answered.
    EXPECT_EQ(gcall<entry::binding_remove>(ctx, child, 4u, CTX_A + 1), 0u);
    EXPECT_EQ(gcall<entry::binding_remove>(ctx, child, 4u, CTX_A), 0x444u);
    EXPECT_EQ(get(child, ktree::deferred), 0u) << "nothing of its own to wait for";
}

TEST_F(EffectRegistryTest, StaticsIgnoreOtherPrioritiesAndTearDownCleanly) {
    EXPECT_EQ(get(entry::fxst_registry, named::vtable), entry::fxst_registry_vtable);
    EXPECT_EQ(get(entry::sorted_draw_list, sdl::pool_word_a), 32u);
    EXPECT_EQ(get(entry::sorted_draw_list, sdl::pool_word_b), 128u);
    const size_t before = live_blocks();
    gcall<entry::effect_statics>(ctx, 1u, 0xFFFEu);
    gcall<entry::effect_statics>(ctx, 0u, 0u);
    EXPECT_EQ(live_blocks(), before);
    add_st(CTX_A, 1, record());
    gcall<entry::effect_statics>(ctx, 0u, 0xFFFFu);
    EXPECT_EQ(get(entry::fxst_registry, named::text), 0u);
    EXPECT_EQ(get(entry::listener_registry, ktree::count), 0) << "unregistered";
    EXPECT_FALSE(log_contains("not in the named-object registry"));
}

// The vector curves of a released context's records go with them: an emitter record's two
// three-float curves (+20, +60), a particle record's four-float curve (+0) and an effect record's
// (+8), each with its table and a legacy key list of two nodes.
TEST_F(EffectRegistryTest, AReleasedRecordGivesBackItsVectorCurves) {
    // A curve's legacy key nodes hold the value, the time, then the link (after 12 or 16 bytes).
    const auto vector_curve = [&](u32 curve, u32 floats) {
        wr32(curve + 8, gcall<entry::cxx_operator_new_array>(ctx, 4u * floats * 2));
        const u32 holder = gcall<entry::cxx_operator_new>(ctx, 4u);
        const u32 link = 4u * floats + 4;
        const u32 first = gcall<entry::cxx_operator_new>(ctx, link + 4), second = gcall<entry::cxx_operator_new>(ctx, link + 4);
        wr32(first + link, second);
        wr32(second + link, 0);
        wr32(holder, first);
        wr32(curve, holder);
    };
    const u32 st = record(232), pt = record(148), et = record(96);
    vector_curve(st + 20, 3);
    vector_curve(st + 60, 3);
    vector_curve(pt, 4);
    vector_curve(et + 8, 4);
    ASSERT_EQ(add_st(CTX_A, 5, st), 1u);
    entry::bank_registry_last_key.set(CTX_A);
    ASSERT_EQ(gcall<entry::fxpt_registry_add>(ctx, 5u, pt), 1u);
    ASSERT_EQ(gcall<entry::fxet_registry_add>(ctx, 5u, et), 1u);
    for (const u32 registry : {u32{entry::fxst_registry}, u32{entry::fxpt_registry}, u32{entry::fxet_registry}})
        EXPECT_EQ(gcall_virtual(ctx, registry, 0xC_vb, CTX_A), 1u);
    EXPECT_EQ(live_blocks(), baseline) << "records, curves, tables and key nodes all freed";
}

// A registry whose name hash is already taken is refused by the named-object registry; the
// refusal is logged since that registry would keep every context's records.
TEST_F(EffectRegistryTest, RefusedRegistrationIsLogged) {
    gcall<entry::effect_statics>(ctx, 0u, 0xFFFFu);
    put_string(entry::fxet_registry_name, "fxpt");
    gcall<entry::effect_statics>(ctx, 1u, 0xFFFFu);
    EXPECT_TRUE(log_contains("not in the named-object registry"));
}
}  // namespace

}  // namespace effects_effect_registries_unit_test

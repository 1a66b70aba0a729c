// The node pool and the kind factories, and the composite nodes of kinds 1 to 4 built by them.
#include <functional>
#include "game/logic/behaviour/entries.h"
#include "game/logic/rules/entries.h"
#include "tests/logic/logic_fixture.h"

namespace node_pool_test {
using namespace logic_test;
using logic_node::FLAG_ACTIVE;
using logic_node::FLAG_DONE;
using logic_node::FLAG_FAILED;

// The element stride in bytes, held here as a literal rather than read from the pool, so that a
// change of the pool's element size shows up in the address test: the second element must start
// 1412 bytes after the first.
constexpr u32 ELEMENT = 1412;

// Fixture for the tests that follow. SetUp writes the guest tables and the generator state that
// node creation depends on, and the helpers wrap the guest calls. Kind lists travel through the
// shared MSG and PAYLOAD areas, so whatever a test wrote there last is what the next composite
// receives.
class NodePool : public LogicFixture {
protected:
    void SetUp() override {
        LogicFixture::SetUp();
        // The composite classes' tables as the image holds them: the per-frame hook in the
        // update slot, the base class's routines elsewhere.
        struct Table {
            u32 at;
            // These are the six routines that differ from class to class; the other six slots of
            // each table are filled with the same node_base routines.
            const GuestEntry *dtor, *del, *msg, *act, *deact, *frame;
        };
        const Table tables[] = {
            {entry::sequence_node_vtable, &entry::sequence_node_dtor, &entry::sequence_node_delete, &entry::sequence_node_on_message,
             &entry::sequence_node_on_activate, &entry::sequence_node_on_deactivate, &entry::sequence_node_frame},
            {entry::rated_choice_node_vtable, &entry::rated_choice_node_dtor, &entry::rated_choice_node_delete,
             &entry::rated_choice_node_on_message, &entry::rated_choice_node_on_activate, &entry::rated_choice_node_on_deactivate,
             &entry::rated_choice_node_frame},
            {entry::random_sequence_node_vtable, &entry::random_sequence_node_dtor, &entry::random_sequence_node_delete,
             &entry::random_sequence_node_on_message, &entry::random_sequence_node_on_activate,
             &entry::random_sequence_node_on_deactivate, &entry::random_sequence_node_frame},
            {entry::parallel_node_vtable, &entry::parallel_node_dtor, &entry::parallel_node_delete, &entry::parallel_node_on_message,
             &entry::parallel_node_on_activate, &entry::parallel_node_on_deactivate, &entry::parallel_node_frame},
        };
        // The order of the twelve entries is the slot order of the guest table, one 4-byte word
        // each. Activation, for example, is entry 5 and so sits at +0x14, the offset overridden
        // for kind 1011 below. Swapping two entries here would make a virtual call land in the
        // wrong routine.
        for (const Table& tb : tables)
            put_vtable(tb.at, {guest_entry_address(*tb.dtor), guest_entry_address(*tb.del), guest_entry_address(entry::node_base_load),
                              guest_entry_address(entry::node_base_save), guest_entry_address(*tb.msg), guest_entry_address(*tb.act),
                              guest_entry_address(*tb.deact), guest_entry_address(entry::node_base_on_suspend),
                              guest_entry_address(entry::node_base_on_resume), guest_entry_address(entry::node_base_on_visit),
                              guest_entry_address(*tb.frame), guest_entry_address(entry::node_base_update_late)});
        // Kind 1011 is built: its constructor runs on the (unbuilt) kind-C base, with the test
        // node class's methods in its table except its own destructors and activation.
        for (u32 i = 0; i < 12; ++i) put_word(entry::kind1011_vtable + 4 * i, rd32(NODE_VT + 4 * i));
        // These three writes have to follow the copy loop, which fills all twelve slots and would
        // otherwise overwrite them with the test class's routines.
        put_word(entry::kind1011_vtable, guest_entry_address(entry::kind1011_dtor));
        put_word(entry::kind1011_vtable + 4, guest_entry_address(entry::kind1011_delete));
        put_word(entry::kind1011_vtable + 0x14, guest_entry_address(entry::kind1011_true));
        // The generator's state is two words, at rng_main and +4. Every test starts from the same
        // pair, which is what makes the shuffle orders expected further down reproducible.
        put_words(entry::rng_main, {0xFFFFFFFFu, 0u});
    }
    // Read afresh on each call, because the tests destroy and recreate the pool and a cached
    // address would go stale.
    u32 pool() { return entry::node_pool_word.get(); }
    u32 buffer() { return get(pool(), node_pool::buffer); }
    u32 take(u32 r = RECV) { return make(LEAF, 0, 0, 0, r); }
    // The guest routine takes the address of a slot holding the node, not the node itself. A
    // successful release clears the slot, so tests read SLOT afterwards to tell a release that
    // happened from one that did nothing.
    void release(u32 node) {
        put_word(SLOT, node);
        gcall<entry::node_release>(ctx, RECV, SLOT);
    }
    // Calls by entry address, so one helper serves all the factories. The kind is passed as an
    // unsigned word: -1 arrives as 0xFFFFFFFF and tests the lower range check too. A msg of 0
    // means the node gets no initial message.
    u32 factory(const GuestEntry& f, i32 kind, u32 msg = 0) { return gcall_addr(ctx, guest_entry_address(f), RECV, (u32)kind, msg); }
    // The composite's running child, and a frame after marking it done.
    static u32 child(u32 n) { return get(n, logic_node::first_child); }
    // Marks the first child done and runs one frame, in which the composite reacts to it. With no
    // child it still runs the frame. The step may release the child, so callers must read what
    // they need from it beforehand and call child() again afterwards.
    void finish_child_and_step(u32 n) {
        if (const u32 c = child(n)) node_flags_set(c, FLAG_DONE);
        gcall<entry::node_update>(ctx, n, 0.1f);
    }
    // The new node takes its list from MSG, so kind_list() must be called first. The check is an
    // EXPECT because gtest's ASSERT macros return without a value and cannot be used in a function
    // that returns one.
    u32 composite(i32 kind) {
        const u32 n = gcall<entry::kind_base_create>(ctx, RECV, (u32)kind, MSG);
        EXPECT_NE(n, 0u);
        return n;
    }
    // Copies the node's list out of guest memory. The count is compared as signed, so a count of
    // zero or below gives an empty vector and the array address is not read.
    std::vector<u32> list_of(u32 n) {
        std::vector<u32> out;
        for (i32 i = 0; i < get(n, composite_node::kind_count); ++i) out.push_back(rd32(get(n, composite_node::kinds) + 4 * (u32)i));
        return out;
    }
};

TEST_F(NodePool, TakesAndGivesBackInConstantSteps) {
    struct Case {
        const char* what;
        // The lambdas capture the fixture to reach its helpers. An ASSERT that fails inside one
        // leaves just that lambda, and the loop goes on to the next case.
        std::function<void()> run;
    };
    const Case cases[] = {
        {"a fresh pool hands out its elements in address order",
         [this] {
             EXPECT_EQ(get(pool(), node_pool::element_size), ELEMENT);
             EXPECT_EQ(gcall<entry::node_pool_element_size>(ctx), ELEMENT);
             EXPECT_EQ(take(), buffer());
             EXPECT_EQ(take(), buffer() + ELEMENT);
             EXPECT_EQ(pool_in_use(), 2);
         }},
        {"an element given back is the next one taken",
         [this] {
             // This first element stays taken, so the count after the release of b must be 1, and
             // getting b again shows that the freed element went to the head of the free list.
             take();
             const u32 b = take();
             release(b);
             EXPECT_EQ(rd32(SLOT), 0u);
             EXPECT_EQ(joined(), "dtor 2006");
             EXPECT_EQ(pool_in_use(), 1);
             EXPECT_EQ(take(), b);
             release(0);
             EXPECT_EQ(pool_in_use(), 2) << "an empty slot releases nothing";
         }},
        {"the 257th take finds nothing and changes nothing",
         [this] {
             // Uses up all 256 elements. The base factory draws on the same pool, so it fails as
             // well, and a free_head of 0 stands for the empty list.
             for (u32 i = 0; i < node_pool::ELEMENTS; ++i) ASSERT_NE(take(), 0u);
             EXPECT_EQ(take(), 0u);
             EXPECT_EQ(factory(entry::kind_base_create, 1), 0u);
             EXPECT_EQ(pool_in_use(), 256);
             EXPECT_EQ(get(pool(), node_pool::free_head), 0u);
         }},
        {"kinds outside a factory's range or without a class give the element back",
         [this] {
             for (const i32 k : {6, -1, 1000, 0}) EXPECT_EQ(factory(entry::kind_base_create, k), 0u) << k;
             for (const i32 k : {1011, 1030}) EXPECT_EQ(factory(entry::kind_b_create, k), 0u) << k;
             for (const i32 k : {1013, 1030, 1010}) EXPECT_EQ(factory(entry::kind_a_create, k), 0u) << k;
             for (const i32 k : {1029, 0}) EXPECT_EQ(factory(entry::kind_1030_create, k), 0u) << k;
             EXPECT_EQ(pool_in_use(), 0);
             // Each failed attempt took the first element and put it back at the head, so the list
             // starts at the buffer again, as in a fresh pool.
             EXPECT_EQ(get(pool(), node_pool::free_head), buffer());
         }},
        {"the kind-B factory hands base kinds on; the kind-A factory builds its own kinds",
         [this] {
             // No message is passed, so this composite is built without a kind list; the vtable
             // shows which class the hand-over reached.
             const u32 n = factory(entry::kind_b_create, 3);
             EXPECT_EQ(get(n, logic_node::vtable), u32{entry::random_sequence_node_vtable});
             EXPECT_EQ(get(n, logic_node::kind), 3);
             EXPECT_EQ(get(n, logic_node::receiver), RECV);
             const u32 a = factory(entry::kind_a_create, 1011);
             EXPECT_EQ(get(a, logic_node::kind), 1011);
             EXPECT_EQ(pool_in_use(), 2);
         }},
        {"an initial message reaches the new inactive node; none runs no walk",
         [this] {
             message(MSG, 90);
             make(LEAF, 0);
             EXPECT_EQ(joined(), "");
             make(LEAF, 0, 0, MSG);
             EXPECT_EQ(joined(), "msg 2006");
         }},
        {"without a pool the factories make nothing and a release does nothing",
         [this] {
             const u32 n = take();
             gcall<entry::node_pool_destroy>(ctx);
             EXPECT_EQ(entry::node_pool_word.get(), 0u);
             gcall<entry::node_pool_destroy>(ctx);
             EXPECT_EQ(take(), 0u);
             EXPECT_EQ(factory(entry::kind_a_create, 1011), 0u);
             // The node's pool is gone, so no destructor is logged and SLOT keeps its value,
             // unlike after a successful release.
             release(n);
             EXPECT_EQ(joined(), "");
             EXPECT_EQ(rd32(SLOT), n);
             gcall<entry::node_pool_create>(ctx);
         }},
        {"a foreign or misaligned node, or one given back twice, is fatal",
         [this] {
             const u32 n = take();
             EXPECT_THROW(release(LOOSE), FatalError);
             // n + 4 lies inside the buffer but not on a multiple of 1412 from its start, so a
             // range check alone would let it through.
             EXPECT_THROW(release(n + 4), FatalError);
             EXPECT_EQ(joined(), "") << "no destructor runs on a foreign node";
             // The refused calls above left n in use, so this release is valid. The repeat below
             // is checked just in builds without NDEBUG.
             release(n);
#ifndef NDEBUG
             put_word(n, NODE_VT);  // what a stale pointer still finds there
             EXPECT_THROW(release(n), FatalError);
#endif
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new pool for each case puts the free list back in address order and the count at 0,
        // which the cases' exact addresses and counts rely on. The call log is cleared for the
        // same reason.
        gcall<entry::node_pool_destroy>(ctx);
        gcall<entry::node_pool_create>(ctx);
        g_calls.clear();
        c.run();
    }
}

// ---- Composite nodes ---------------------------------------------------------------------------

TEST_F(NodePool, KindListsAreTakenWhenSoundAndRefusedOtherwise) {
    kind_list({LEAF, LEAF_B, LEAF_C}, 2);
    const u32 s = composite(1);
    EXPECT_EQ(list_of(s), (std::vector<u32>{2006, 2005, 2002}));
    EXPECT_EQ(get(s, composite_node::repeat_count), 2);

    // Each row breaks one condition. 0x40000001 kinds of 4 bytes come to 0x100000004, which wraps
    // to 4 in 32 bits and would pass a plain length check. Four kinds need 16 bytes where
    // GUEST_MEM_SIZE - 8 leaves 8. A size of 19 ends one byte short of the repeat count's end at
    // +20.
    const struct {
        const char* what;
        u32 count, array, size;
    } refused[] = {
        {"more kinds than any tree names", kind_list_payload::MAX_COUNT + 1, KINDS, 24},
        {"a count whose byte length wraps", 0x40000001u, KINDS, 24},
        {"an array past the end of guest memory", 4, GUEST_MEM_SIZE - 8, 24},
        {"an array outside guest memory", 1, 0x48000000u, 24},
        {"a payload too short for the repeat count", 2, KINDS, 19},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.what);
        set(PAYLOAD, kind_list_payload::count, r.count);
        set(PAYLOAD, kind_list_payload::array, r.array);
        set(MSG, netmsg::size, r.size);
        EXPECT_EQ(gcall<entry::sequence_node_on_message>(ctx, s, MSG), 0u);
        EXPECT_EQ(list_of(s), (std::vector<u32>{2006, 2005, 2002})) << "the old list stays";
    }
    kind_list({});
    set(PAYLOAD, kind_list_payload::array, 0x48000000u);  // no array is read for no kinds
    // The return value is 0 here as it is for a refused list, but the effect differs: the old list
    // is dropped, leaving a null array and a count of 0.
    EXPECT_EQ(gcall<entry::sequence_node_on_message>(ctx, s, MSG), 0u) << "an empty list is not handled";
    EXPECT_EQ(get(s, composite_node::kinds), 0u);
    EXPECT_EQ(get(s, composite_node::kind_count), 0);
    message(MSG, 40, PAYLOAD, 24);
    EXPECT_EQ(gcall<entry::sequence_node_on_message>(ctx, s, MSG), 0u) << "another message kind";
}

// Each class asks of the payload only the bytes it reads: the list alone (+16), a repeat count
// (+20) or the shuffle byte too (+21); one byte less is refused, the old list kept.
TEST_F(NodePool, KindListsNeedOnlyThePayloadTheirClassReads) {
    const struct {
        i32 kind;
        u32 reads;
    } classes[] = {{1, 20}, {2, 16}, {3, 21}, {4, 16}};
    for (const auto& c : classes) {
        SCOPED_TRACE(c.kind);
        kind_list({LEAF});
        const u32 n = composite(c.kind);
        ASSERT_EQ(list_of(n), (std::vector<u32>{2006}));
        kind_list({LEAF_B, LEAF_C});
        set(MSG, netmsg::size, c.reads - 1);
        // The call goes through the node's own table, so each class's handler is reached through
        // the message slot that SetUp filled.
        EXPECT_EQ(gcall_virtual(ctx, n, logic_node::ON_MESSAGE, MSG), 0u);
        EXPECT_EQ(list_of(n), (std::vector<u32>{2006}));
        set(MSG, netmsg::size, c.reads);
        EXPECT_EQ(gcall_virtual(ctx, n, logic_node::ON_MESSAGE, MSG), 1u);
        EXPECT_EQ(list_of(n), (std::vector<u32>{2005, 2002}));
    }
}

TEST_F(NodePool, SequencesRunTheirListForTheirPasses) {
    for (const i32 repeat : {2, 0}) {
        SCOPED_TRACE(repeat);
        kind_list({LEAF, LEAF_B}, repeat);
        const u32 s = composite(1);
        ASSERT_EQ(gcall<entry::node_activate>(ctx, s), 1u);
        std::vector<i32> ran;
        // With repeat 2 the two kinds run twice and DONE stops the loop after four children. With
        // repeat 0 the limit of six frames ends it, after three passes.
        for (u32 frame = 0; frame < 6 && !node_has(s, FLAG_DONE); ++frame) {
            ran.push_back(get(child(s), logic_node::kind));
            finish_child_and_step(s);
        }
        if (repeat == 2) {
            EXPECT_EQ(ran, (std::vector<i32>{LEAF, LEAF_B, LEAF, LEAF_B}));
            EXPECT_EQ(flags_of(s), FLAG_ACTIVE | FLAG_DONE);
            EXPECT_EQ(child(s), 0u);
        } else {
            EXPECT_EQ(ran, (std::vector<i32>{LEAF, LEAF_B, LEAF, LEAF_B, LEAF, LEAF_B}));
            EXPECT_EQ(flags_of(s), FLAG_ACTIVE) << "a repeat count of 0 never ends";
        }
        // Has to come before the release: in the endless case a child is still running, and
        // deactivation is what returns its element to the pool.
        gcall<entry::node_propagate_state>(ctx, s);
        release(s);
        EXPECT_EQ(pool_in_use(), 0) << "deactivation gave the running child back";
    }
}

TEST_F(NodePool, ACutListOrAMissingChildSetsFailedInsteadOfReadingPastIt) {
    // A sequence whose list is cut to one kind while its second child runs.
    kind_list({LEAF, LEAF_B, LEAF_C});
    const u32 s = composite(1);
    gcall<entry::node_activate>(ctx, s);
    finish_child_and_step(s);
    EXPECT_EQ(get(child(s), logic_node::kind), LEAF_B);
    kind_list({LEAF});
    // The walk delivers the shorter list to the running node. LEAF_B was at index 1 and the new
    // list ends at index 0, so when it finishes there is no next entry and the node must report
    // FAILED rather than DONE.
    EXPECT_EQ(gcall<entry::node_walk>(ctx, s, MSG, 0u), 1u);
    finish_child_and_step(s);
    EXPECT_EQ(flags_of(s), FLAG_ACTIVE | FLAG_FAILED);

    // A random sequence whose list was emptied.
    kind_list({LEAF, LEAF_B}, 0, 0);
    const u32 r = composite(3);
    gcall<entry::node_activate>(ctx, r);
    // Random mode takes its draw modulo the list length, so a length of zero has to be caught
    // before the next pick.
    kind_list({});
    gcall<entry::node_walk>(ctx, r, MSG, 0u);
    finish_child_and_step(r);
    EXPECT_EQ(flags_of(r), FLAG_ACTIVE | FLAG_FAILED);

    // A rated choice whose child went missing takes a new one; an empty list fails it.
    g_scores = {1.0f, 3.0f};
    kind_list({LEAF, LEAF_B});
    const u32 c = composite(2);
    gcall<entry::node_activate>(ctx, c);
    // Kept in a local because the composite no longer points to the child once it is detached, and
    // the release still needs its address.
    const u32 only = child(c);
    gcall<entry::node_detach_child>(ctx, c, only);
    receiver_release_node(ctx, RECV, only);
    gcall<entry::node_update>(ctx, c, 0.1f);
    ASSERT_NE(child(c), 0u);
    // The replacement is rated like a first choice: LEAF_B scores 3.0 against 1.0 for LEAF.
    EXPECT_EQ(get(child(c), logic_node::kind), LEAF_B);
    EXPECT_EQ(flags_of(c), FLAG_ACTIVE);
    kind_list({});
    gcall<entry::node_walk>(ctx, c, MSG, 0u);
    gcall<entry::node_update>(ctx, c, 0.1f);
    EXPECT_EQ(flags_of(c), FLAG_ACTIVE | FLAG_FAILED);
}

TEST_F(NodePool, RatedChoicesFollowTheBestScore) {
    const struct {
        std::vector<float> scores;
        // The highest score wins and a tie goes to the earlier entry: three zeros give the first
        // kind, and 1, 3, 3 gives the second. A negative score can lose to 0.5 like any other.
        i32 chosen;
    } cases[] = {{{0.0f, 0.0f, 0.0f}, LEAF}, {{1.0f, 3.0f, 3.0f}, LEAF_B}, {{-1.0f, -2.0f, 0.5f}, LEAF_C}};
    for (const auto& c : cases) {
        g_scores = c.scores;
        kind_list({LEAF, LEAF_B, LEAF_C});
        const u32 n = composite(2);
        ASSERT_EQ(gcall<entry::node_activate>(ctx, n), 1u);
        EXPECT_EQ(get(child(n), logic_node::kind), c.chosen);
        gcall<entry::node_propagate_state>(ctx, n);
        release(n);
    }
    // A running child is replaced only when the choice changes.
    g_scores = {1.0f, 3.0f, 3.0f};
    // MSG still holds the three kinds written in the last round of the loop above.
    const u32 n = composite(2);
    gcall<entry::node_activate>(ctx, n);
    gcall<entry::node_update>(ctx, n, 0.1f);  // the first frame learns the running kind
    const u32 running = child(n);
    EXPECT_EQ(get(n, composite_node::current_kind), LEAF_B);
    // Reading the log also empties it, so this drops the activation and the first frame's update
    // from what is compared below.
    joined();
    gcall<entry::node_update>(ctx, n, 0.1f);
    EXPECT_EQ(child(n), running);
    g_scores = {5.0f, 3.0f, 3.0f};
    gcall<entry::node_update>(ctx, n, 0.1f);
    // The first update belongs to the frame that kept the child. In the second frame the old child
    // is still updated, then deactivated and destroyed before the new one is activated, and the
    // new child gets no update in that frame.
    EXPECT_EQ(joined(), "update 2005,update 2005,deact 2005,dtor 2005,act 2006");
    EXPECT_EQ(get(child(n), logic_node::kind), LEAF);
    EXPECT_EQ(get(n, composite_node::current_kind), LEAF);
    gcall<entry::node_propagate_state>(ctx, n);
    release(n);
    EXPECT_EQ(pool_in_use(), 0);
}

TEST_F(NodePool, RandomSequencesMatchTheGeneratorReference) {
    // Shuffle mode with repeat 2 from the seed state: the expected orders and generator states
    // come from a separate model of the generator (one draw per position per shuffle).
    kind_list({LEAF, LEAF_B, LEAF_C, LEAF_D, LEAF_E}, 2, 1);
    const u32 n = composite(3);
    // The list is already shuffled when the message is taken, before activation, which is why the
    // generator state is checked at this point too.
    EXPECT_EQ(list_of(n), (std::vector<u32>{2004, 2006, 2003, 2005, 2002}));
    EXPECT_EQ(rd32(entry::rng_main), 0xFFD4FFD2u);
    EXPECT_EQ(rd32(entry::rng_main + 4), 0xFFBBFFB5u);
    ASSERT_EQ(gcall<entry::node_activate>(ctx, n), 1u);
    std::vector<i32> ran;
    // Stops on a missing child, not on DONE, since this node does not set DONE after its last
    // pass. Two passes of five kinds make ten children, and the limit of 12 leaves room to notice
    // an extra one.
    for (u32 frame = 0; frame < 12 && child(n) != 0; ++frame) {
        ran.push_back(get(child(n), logic_node::kind));
        finish_child_and_step(n);
    }
    EXPECT_EQ(ran, (std::vector<i32>{2004, 2006, 2003, 2005, 2002, 2006, 2005, 2002, 2003, 2004}));
    EXPECT_EQ(rd32(entry::rng_main), 0xEAAFEA8Eu);
    EXPECT_EQ(rd32(entry::rng_main + 4), 0xDD94DD3Du);
    EXPECT_EQ(flags_of(n), FLAG_ACTIVE) << "after its last pass a shuffled node goes idle";

    // One kind: one draw per shuffle, the list unchanged.
    put_words(entry::rng_main, {0x12345678u, 0x9ABCDEF0u});
    kind_list({LEAF}, 0, 1);
    const u32 one = composite(3);
    EXPECT_EQ(list_of(one), (std::vector<u32>{2006}));
    EXPECT_EQ(rd32(entry::rng_main), 0xF134F124u);
    EXPECT_EQ(rd32(entry::rng_main + 4), 0x8BF1D014u);

    // Random mode: one draw per child, (draw >> 1) mod 3.
    put_words(entry::rng_main, {0xFFFFFFFFu, 0u});
    kind_list({LEAF, LEAF_B, LEAF_C}, 0, 0);
    const u32 r = composite(3);
    gcall<entry::node_activate>(ctx, r);
    ran.clear();
    for (u32 frame = 0; frame < 4; ++frame) {
        ran.push_back(get(child(r), logic_node::kind));
        // The fourth child is left running, because finishing it would cost a fifth draw and
        // change the generator state checked below.
        if (frame < 3) finish_child_and_step(r);
    }
    // As list indices this is 2, 2, 1, 0: draws are independent, so a kind may come twice in a
    // row, unlike within a shuffled pass.
    EXPECT_EQ(ran, (std::vector<i32>{LEAF_C, LEAF_C, LEAF_B, LEAF}));
    EXPECT_EQ(rd32(entry::rng_main), 0xFFEFFFEEu);
}

TEST_F(NodePool, ParallelNodesStartEveryChildAndEndWithTheFirstDone) {
    kind_list({LEAF, 77, LEAF_B});
    const u32 p = composite(4);
    // No node can be made for kind 77, so activation reports 0, but the child started before it
    // stays attached and must still be given back by the deactivation below.
    EXPECT_EQ(gcall<entry::node_activate>(ctx, p), 0u);
    const u32 a = child(p);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(get(a, logic_node::kind), LEAF);
    EXPECT_EQ(get(a, logic_node::next_sibling), 0u) << "no child after the one that could not be made";
    gcall<entry::node_propagate_state>(ctx, p);
    release(p);

    kind_list({LEAF, LEAF_B, LEAF_C});
    const u32 q = composite(4);
    ASSERT_EQ(gcall<entry::node_activate>(ctx, q), 1u);
    for (u32 frame = 0; frame < 3; ++frame) gcall<entry::node_update>(ctx, q, 0.1f);
    EXPECT_EQ(flags_of(q), FLAG_ACTIVE) << "children that never finish keep it running";
    // The second child is marked, not the first, to show that any finished child ends the node,
    // whatever its place in the list.
    node_flags_set(get(child(q), logic_node::next_sibling), FLAG_DONE);
    gcall<entry::node_update>(ctx, q, 0.1f);
    EXPECT_EQ(flags_of(q), FLAG_ACTIVE | FLAG_DONE);
    gcall<entry::node_propagate_state>(ctx, q);
    // Deactivation gives back the two unfinished children along with the finished one; the count
    // of 0 below also covers the node p from the first half.
    EXPECT_EQ(child(q), 0u);
    release(q);
    EXPECT_EQ(pool_in_use(), 0);
}
TEST_F(NodePool, TheSourceFilesColoursAreScaledAtStart) {
    // The scale must be set before the initialiser runs, as the stored colours are already
    // multiplied by it: 54, 89.5 and 127.5 are 108, 179 and 255 at a scale of 0.5.
    entry::pool_colour_scale.set(0.5f);
    // The function is called directly and takes its two guest arguments from a0 and a1, so they
    // are set by hand; the pair 1 and 0xFFFF selects the start-up work.
    ctx.a0() = 1;
    ctx.a1() = 0xFFFF;
    node_pool_file_static_init(ctx, entry::node_pool_file_static_init.addr);
    EXPECT_EQ(rdf(entry::pool_colour_a + 4), 54.0f);
    EXPECT_EQ(rdf(entry::pool_colour_b), 89.5f);
    EXPECT_EQ(rdf(entry::pool_colour_c + 12), 127.5f);
    // Cleared so that a repeated write of a non-zero colour by the second call would show.
    put_float(entry::pool_colour_a, 0.0f);
    ctx.a0() = 0;  // the shutdown pair writes nothing
    ctx.a1() = 0xFFFF;
    node_pool_file_static_init(ctx, entry::node_pool_file_static_init.addr);
    EXPECT_EQ(rdf(entry::pool_colour_a), 0.0f);
}
}  // namespace node_pool_test

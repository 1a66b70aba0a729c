// Handler lookups and contexts on trees in guest memory: lookups through the parent chain, filing
// by name, the running set's insert and remove while a walk holds it, the search by child id in
// walk order, emptying a context, the visit callback, the two node-removal copies and the file's
// statics, all over the sequence system's own tree routines.
#include <map>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/flow/flow/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/model/handler_context.h"
#include "tests/gameobjects/model/handler_tree_doubles.h"
#include "game/resources/cutscene/cutscene.h"
#include "tests/platform/services_fixture.h"
#include "tests/support/kernel_harness.h"

namespace gameobjects_model_handler_context_unit_test {
namespace {
namespace htd = handler_tree_doubles;

constexpr u32 S = 0x09000000u;
constexpr u32 TREE = S, PARENT = S + 0x40, GRAND = S + 0x80;
constexpr u32 CTX = S + 0x100;  // a handler context (144 bytes)
constexpr u32 HANDLERS = S + 0x1000, HANDLER_SIZE = 0x100;
constexpr u32 HVT = S + 0x800;  // the handlers' class table
constexpr u32 NAMES = S + 0x4000;
constexpr u32 CHILDREN = S + 0x6000;
constexpr u32 STOP = test_entry(50), VISIT = test_entry(51), NO_NODE = test_entry(52);
// Actors of a handler (a sequence node): a camera class and another one, whose is-camera
// questions (class table +0x38) answer 1 and 0; the actor classes are not built.
constexpr u32 IS_CAMERA = test_entry(53), NOT_CAMERA = test_entry(54);
constexpr u32 CAMERA_VT = S + 0x7C00, PROP_VT = S + 0x7C80, ACTORS = S + 0x7D00, ACTOR_LIST = S + 0x7F00;

std::vector<u32> g_stopped, g_visited;

u32 handler(u32 i) { return HANDLERS + HANDLER_SIZE * i; }

class HandlerContextTest : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        g_stopped.clear();
        g_visited.clear();
        register_double(IS_CAMERA, [](CpuContext& c, u32) { c.v0() = 1; });
        register_double(NOT_CAMERA, [](CpuContext& c, u32) { c.v0() = 0; });
        put_word(CAMERA_VT + 0x38, IS_CAMERA);
        put_word(PROP_VT + 0x38, NOT_CAMERA);
        register_double(STOP, [](CpuContext& c, u32) { g_stopped.push_back(c.a0()); });
        register_double(VISIT, [](CpuContext& c, u32) { g_visited.push_back(c.a0()); });
        register_double(NO_NODE, [](CpuContext& c, u32) { c.v0() = 0; });
        put_word(HVT + 0x10, STOP);
        put_word(HVT + 0x14, VISIT);
        for (u32 t : {TREE, PARENT, GRAND}) guest_fill(t, 0, ktree::size);
        guest_fill(CTX, 0, hctx::size);
        guest_fill(HANDLERS, 0, HANDLER_SIZE * 16);
        for (u32 i = 0; i < 16; ++i) put_word(handler(i), HVT);
        entry::handler_registry.set(CTX);
    }
    // Handler i named `name`; its key is the name's hash.
    u32 named(u32 i, const std::string& name) {
        const u32 text = NAMES + 0x20 * i;
        put_string(text, name);
        set(handler(i), hnode::name, text);
        return gcall<entry::hash_path>(ctx, text);
    }
    u32 find_d(u32 tree, u32 key) { return gcall<entry::keyed_tree_find_d>(ctx, tree, key); }
    i32 count(u32 tree) { return get(tree, ktree::count); }
};

// Lookups and filing by name, one case per edge: where the key sits decides what comes back and
// whether the name may be filed.
TEST_F(HandlerContextTest, LookupsAndFilingByNameFollowTheParentChain) {
    set(TREE, ktree::parent, PARENT);
    set(PARENT, ktree::parent, GRAND);
    const u32 in_grand = named(1, "grand"), in_tree = named(2, "own"), zero = named(3, "zero"), fresh = named(4, "fresh");
    htd::file(ctx, GRAND, in_grand, handler(1));
    htd::file(ctx, TREE, in_tree, handler(2));
    htd::file(ctx, TREE, zero, 0u);
    EXPECT_EQ(find_d(TREE, in_grand), handler(1)) << "found two trees up";
    EXPECT_EQ(find_d(TREE, in_tree), handler(2));
    EXPECT_EQ(find_d(TREE, zero), 0u) << "a handler filed as 0 reads as absent";
    EXPECT_EQ(find_d(TREE, fresh), 0u);
    EXPECT_EQ(find_d(GRAND, in_tree), 0u) << "parents do not see their children";

    struct Case {
        const char* what;
        u32 record;
        u8 busy;
        u32 deferral;
        u32 expect;
    };
    const Case cases[] = {
        {"name only in the grandparent", handler(1), 0, 0, 0},
        {"name already here", handler(2), 0, 0, 0},
        {"busy byte", handler(4), 1, 0, 0},
        {"deferral word", handler(4), 0, 1, 0},
        {"fresh name", handler(4), 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(TREE, ktree::busy_flag, c.busy);
        set(TREE, ktree::busy_word, c.deferral);
        const i32 before = count(TREE);
        EXPECT_EQ(gcall<entry::cutscene_register>(ctx, TREE, c.record), c.expect);
        EXPECT_EQ(count(TREE), before + (i32)c.expect);
    }
    set(TREE, ktree::busy_flag, (u8)0);
    set(TREE, ktree::busy_word, 0u);
    EXPECT_EQ(find_d(TREE, fresh), handler(4));
    const u32 node = tree_find(TREE, fresh, LINKS_V4, false);
    EXPECT_EQ(rd32(node + 4), handler(4));

    // An allocation hook that gives nothing leaves the tree as it was.
    named(5, "no room");
    set(TREE, ktree::alloc_fn, NO_NODE);
    const i32 before = count(TREE);
    EXPECT_EQ(gcall<entry::cutscene_register>(ctx, TREE, handler(5)), 0u);
    EXPECT_EQ(count(TREE), before);
}

// The running set refuses inserts while a walk holds it and carries out a removal made during
// the walk once it ends; the removal answers 1 at once.
TEST_F(HandlerContextTest, RunningSetWaitsForTheWalkThatHoldsIt) {
    const u32 active = CTX + hctx::active;
    EXPECT_NE(gcall<entry::handler_context_active_insert>(ctx, CTX, 7u, handler(1)), 0u);
    EXPECT_EQ(find_d(active, 7), handler(1));
    EXPECT_EQ(gcall<entry::handler_context_active_insert>(ctx, CTX, 7u, handler(2)), 0u) << "key present";
    EXPECT_NE(gcall<entry::handler_context_active_insert>(ctx, CTX, 9u, handler(2)), 0u);

    set(active, ktree::busy_flag, (u8)1);
    EXPECT_EQ(gcall<entry::handler_context_active_insert>(ctx, CTX, 11u, handler(3)), 0u) << "busy";
    EXPECT_EQ(gcall<entry::handler_context_active_remove>(ctx, CTX, 7u), 1u) << "queued";
    EXPECT_EQ(find_d(active, 7), handler(1)) << "still there during the walk";
    set(active, ktree::busy_flag, (u8)0);
    keyed_tree_apply_deferred(ctx, active, LINKS_V4, nullptr);  // what the walk does as it ends
    EXPECT_EQ(find_d(active, 7), 0u);
    EXPECT_EQ(count(active), 1);
    EXPECT_EQ(gcall<entry::handler_context_active_remove>(ctx, CTX, 7u), 0u) << "absent now";
    // The walk callback removes from the current context's running set.
    EXPECT_EQ(gcall<entry::handler_context_current_remove_cb>(ctx, 9u, 0u), 1u);
    EXPECT_EQ(count(active), 0);
}

// The search by child id takes the handlers in walk order (left, right, node) and the children by
// index; the parent chain is not searched.
TEST_F(HandlerContextTest, SearchByIdTakesTheFirstChildInWalkOrder) {
    // Keys 50 (root), 30 (left), 70 (right): walk order 30, 70, 50.
    const u32 c = CHILDREN;
    for (u32 i = 0; i < 8; ++i) guest_fill(c + 0x40 * i, 0, 0x40);
    auto child = [&](u32 i, u32 id) {
        set(c + 0x40 * i, handler_child_id, id);
        return c + 0x40 * i;
    };
    const u32 list = S + 0x7000;
    // Handler 1 (key 50): children ids 5, 6. Handler 2 (key 70): a null child, then ids 6, 5.
    // Handler 3 (key 30): id 9 only.
    put_words(list, {child(0, 5), child(1, 6)});
    put_words(list + 0x10, {0u, child(2, 6), child(3, 5)});
    put_words(list + 0x20, {child(4, 9)});
    set(handler(1), hnode::children, list), set(handler(1), hnode::child_count, 2);
    set(handler(2), hnode::children, list + 0x10), set(handler(2), hnode::child_count, 3);
    set(handler(3), hnode::children, list + 0x20), set(handler(3), hnode::child_count, 1);
    for (auto [key, h] : {std::pair<u32, u32>{50, handler(1)}, {30, handler(3)}, {70, handler(2)}}) htd::file(ctx, TREE, key, h);
    set(TREE, ktree::parent, PARENT);
    htd::file(ctx, PARENT, 1, handler(4));
    set(handler(4), hnode::children, list + 0x30), set(handler(4), hnode::child_count, 1);
    put_words(list + 0x30, {child(5, 12)});

    struct Case {
        u32 id, expect;
    };
    const Case cases[] = {{6, c + 0x80}, {5, c + 0xC0}, {9, c + 0x100}, {12, 0}, {77, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.id);
        EXPECT_EQ(gcall<entry::keyed_tree_search_entries>(ctx, TREE, k.id), k.expect);
        EXPECT_EQ(entry::search_entries_key.get(), k.id);
    }
}

// Emptying a context: pending activations end up neither running nor stopped, every other running
// handler (those waiting to stop included) is stopped once, the three sets are empty and the named
// set is left alone.
TEST_F(HandlerContextTest, ClearStopsEachRunningHandlerOnceAndNoPendingActivation) {
    const u32 active = CTX + hctx::active, start = CTX + hctx::to_activate, stop = CTX + hctx::to_deactivate;
    htd::file(ctx, CTX + hctx::named, 1, handler(1));
    htd::file(ctx, active, 1, handler(1));  // running only
    htd::file(ctx, active, 2, handler(2));  // running and waiting to stop
    htd::file(ctx, stop, 2, handler(2));
    htd::file(ctx, active, 3, handler(3));  // running and waiting to start again
    htd::file(ctx, start, 3, handler(3));
    htd::file(ctx, start, 4, handler(4));   // waiting to start only
    htd::file(ctx, stop, 5, handler(5));    // waiting to stop, not running
    gcall<entry::handler_context_clear>(ctx, CTX);
    EXPECT_EQ(g_stopped, (std::vector<u32>{handler(2), handler(1)})) << "in walk order";
    for (u32 t : {active, start, stop}) {
        EXPECT_EQ(get(t, ktree::root), 0u);
        EXPECT_EQ(count(t), 0);
        EXPECT_EQ(get(t, ktree::deferred), 0u);
        EXPECT_EQ(get(t, ktree::deferred_count), 0);
    }
    EXPECT_EQ(count(CTX + hctx::named), 1);
}

// The visit callback runs the visit action only for a running handler with camera actors that
// takes part in visits while visits are not held off. The actors are counted on the first visit.
TEST_F(HandlerContextTest, VisitRunsOnlyEligibleRunningHandlers) {
    struct Case {
        const char* what;
        u32 flags;
        u8 inhibit, running;
        u32 eligible;
        bool visits;
    };
    const Case cases[] = {
        {"eligible", 0, 0, 1, 2, true},       {"excluded by its flag", 0x2000, 0, 1, 2, false},
        {"held off", 0, 1, 1, 2, false},      {"no eligible child", 0, 0, 1, 0, false},
        {"not running", 0, 0, 0, 2, false},   {"other flags", 0xDFFF, 0, 1, 1, true},
    };
    const u32 slot = S + 0x7800;
    put_word(slot, handler(1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_visited.clear();
        set(handler(1), hnode::flags, c.flags);
        set(handler(1), hnode::running, c.running);
        entry::handler_visit_inhibit.set(c.inhibit);
        // `eligible` camera actors, then one that is not a camera.
        for (u32 i = 0; i <= c.eligible; ++i) {
            put_word(ACTORS + 0x10 * i, i < c.eligible ? CAMERA_VT : PROP_VT);
            put_word(ACTOR_LIST + 4 * i, ACTORS + 0x10 * i);
        }
        set(handler(1), hnode::children, ACTOR_LIST);
        set(handler(1), hnode::child_count, (i32)c.eligible + 1);
        set(handler(1), cutscene::camera_count, -1);
        gcall<entry::handler_context_visit_cb>(ctx, 1u, slot);
        EXPECT_EQ(g_visited, c.visits ? std::vector<u32>{handler(1)} : std::vector<u32>{});
    }
    gcall<entry::handler_context_visit_cb>(ctx, 1u, 0u);  // no value: nothing to read
    put_word(slot, 0);
    gcall<entry::handler_context_release_cb>(ctx, 1u, slot);
    EXPECT_TRUE(g_stopped.empty());
}

// The two removal copies: a two-child node gives its place to the child the count's parity picks
// (5 nodes: left, 4: right) and the other subtree hangs whole below it; an absent key changes
// nothing; the last node empties the tree. The context tree's copy reads links after a whole
// context.
TEST_F(HandlerContextTest, RemovalCopiesPromoteByTheCountsParity) {
    struct Tree {
        u32 left, node_size, routine;
    };
    const Tree trees[] = {{LINKS_V4, 16, entry::keyed_tree_remove_h}, {hctx::NODE_LINKS, 4 + hctx::size + 8, entry::keyed_tree_remove_v144}};
    struct Case {
        std::vector<u32> keys;
        u32 lifted, orphan;
        bool orphan_right;
    };
    // Removing 30: with 5 nodes its left child 20 moves up and 40 hangs to its right; with 4
    // its right child 40 moves up and 20 hangs to its left.
    const Case cases[] = {{{50, 30, 70, 20, 40}, 20, 40, true}, {{50, 30, 20, 40}, 40, 20, false}};
    for (const Tree& t : trees) {
        for (const Case& c : cases) {
            SCOPED_TRACE(t.left * 100 + c.keys.size());
            guest_fill(TREE, 0, ktree::size);
            for (u32 k : c.keys) ASSERT_NE(tree_add(ctx, TREE, k, t.node_size, t.left), 0u);
            const u32 orphan_node = tree_find(TREE, c.orphan, t.left, false);
            const u32 gone = gcall_addr(ctx, t.routine, TREE, 30u);
            ASSERT_NE(gone, 0u);
            EXPECT_EQ(rd32(gone), 30u);
            EXPECT_EQ(rd32(gone + t.left), 0u);
            EXPECT_EQ(rd32(gone + t.left + 4), 0u);
            EXPECT_EQ(count(TREE), (i32)c.keys.size() - 1);
            const u32 lifted = rd32(get(TREE, ktree::root) + t.left);
            EXPECT_EQ(rd32(lifted), c.lifted);
            EXPECT_EQ(rd32(lifted + t.left + (c.orphan_right ? 4 : 0)), orphan_node);
            EXPECT_EQ(gcall_addr(ctx, t.routine, TREE, 30u), 0u) << "absent now";
            EXPECT_EQ(count(TREE), (i32)c.keys.size() - 1);
        }
        guest_fill(TREE, 0, ktree::size);
        ASSERT_NE(tree_add(ctx, TREE, 8, t.node_size, t.left), 0u);
        EXPECT_NE(gcall_addr(ctx, t.routine, TREE, 8u), 0u);
        EXPECT_EQ(get(TREE, ktree::root), 0u);
        EXPECT_EQ(count(TREE), 0);
    }
}

// The file's statics: the colour copies and an empty context tree at start; at exit the contexts
// go with their nodes and the waiting list with them.
TEST_F(HandlerContextTest, StaticsEmptyTheContextTreeAndFreeItAtExit) {
    entry::handler_context_colour_scale.set(0.5f);
    const u32 tree = entry::handler_context_tree;
    for (u32 off = 0; off < ktree::size; off += 4) put_word(tree + off, 0xA5A5A5A5u);
    call_at(entry::handler_context_static_init_ctor);
    for (u32 off = 0; off < ktree::size; off += 4) EXPECT_EQ(rd32(tree + off), 0u) << off;
    EXPECT_EQ(rdf(entry::handler_context_colours), 40.0f);
    EXPECT_EQ(rdf(entry::handler_context_colours + 44), 127.5f);

    const u32 node_size = 4 + hctx::size + 8;
    for (u32 k : {5u, 3u, 9u}) ASSERT_NE(tree_add(ctx, tree, k, node_size, hctx::NODE_LINKS), 0u);
    const u32 pending = gcall<entry::cxx_operator_new_array>(ctx, 8u);
    set(tree, ktree::deferred, pending);
    set(tree, ktree::deferred_count, 1);
    const size_t live_before = live_blocks();
    call_at(entry::handler_context_static_init_dtor);
    EXPECT_EQ(live_blocks(), live_before - 4);
    EXPECT_EQ(get(tree, ktree::deferred), 0u);
    EXPECT_EQ(get(tree, ktree::deferred_count), 0);
}

}  // namespace
}  // namespace gameobjects_model_handler_context_unit_test

// The sequence system on guest memory over the game heap: its keyed trees (walk order, parent
// fallback, held trees, removals that wait for the walk, nested walks, a tree as deep as it is
// long), its scopes (acquire, relink and release by key, requests applied once per frame, the
// scope's nodes dying with it) and its nodes (lookups, cameras, the stream name, statistics,
// release and teardown). The base node's class table is the image's: the test puts stand-in
// image addresses in its words and runs the start-up's binding step, which binds the built
// routines (playback's stop and frame step among them); the end notice, the signal and the bars
// question of the node, and the actor and event classes used here, are not built and are doubles
// at the code addresses the test hands out.
#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/flow/flow/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/objects/registry/registry.h"
#include "game/libcxx/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/model/handler_context.h"
#include "game/resources/cutscene/cutscene.h"
#include "game/sequence_objects/entries.h"
#include "game/sequence_objects/sequence.h"
#include "game/gameobjects/paths/entries.h"
#include "game/resources/util/table_curves.h"
#include "game/render/entries.h"
#include "runtime/core/dispatch.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/kernel_harness.h"

namespace sequence_objects_sequence_unit_test {
namespace {
constexpr u32 S = 0x09000000u;
constexpr u32 TREE = S, PARENT = S + 0x40, VALUE = S + 0x80, TEXTS = S + 0x1000, ACTORS = S + 0x3000, ACTOR_VT = S + 0x3800,
              CAMERA_VT = S + 0x3900, BUFFER = S + 0x4000, SOURCE = S + 0x4200;
constexpr u32 WALK_CB = test_entry(60), INNER_CB = test_entry(61), 
              IS_CAMERA = test_entry(64), NOT_CAMERA = test_entry(65), ACTOR_DELETE = test_entry(66), ACTOR_RELEASE = test_entry(67),
              NODE_SIGNAL = test_entry(68), NODE_BARS = test_entry(69), EACH_CB = test_entry(70), NODE_END = test_entry(71),
              EVENT_FIRE = test_entry(72), EVENT_STEP = test_entry(73), EVENT_NONE = test_entry(74), ACTOR_STOP = test_entry(75),
              ACTOR_QUIET = test_entry(76);
constexpr u32 EVENTS = S + 0x5000, EVENT_VT = S + 0x5800;
// Stand-in image addresses of the base node's destructors, release and text drawing.
constexpr u32 IMAGE_NODE_DESTROY = 0x08BB0F10u, IMAGE_NODE_DELETE = 0x08BB0F20u, IMAGE_NODE_RELEASE = 0x08BB0F30u,
              IMAGE_NODE_TEXT = 0x08BB0F40u;

std::vector<std::string> g_trace;

// ---- keyed-tree walks ----------------------------------------------------------------------
// What the walk callback does when it visits a key.
struct Visit {
    std::vector<u32> remove;  // keys removed from TREE (each answers 1)
    bool insert = false;      // an insert into TREE (refused)
    u32 nested = 0;           // non-zero: walks TREE again, the inner walk removing this key
    bool stop = false;        // answers 0
};
std::map<u32, Visit> g_visit;
std::vector<u32> g_seen;  // visited keys; the inner walk's as 1000 + key
u32 g_inner_remove = 0;
bool g_still_found = true, g_insert_refused = true;

void walk_cb(CpuContext& c, u32) {
    const u32 key = c.a0(), at = c.a1();
    g_seen.push_back(key);
    // The value is the key times ten while the node is alive.
    if (rd32(at) != key * 10 && rd32(at) != key * 100) g_seen.push_back(0xDEAD);
    const Visit v = g_visit.count(key) ? g_visit[key] : Visit{};
    for (const u32 k : v.remove) {
        EXPECT_EQ(gcall<entry::keyed_tree_erase_h>(c, TREE, k), 1u);
        if (gcall<entry::keyed_tree_find_e_h>(c, TREE, k, 0u) == 0) g_still_found = false;
    }
    if (v.insert) {
        wr32(VALUE, 9990);
        if (gcall<entry::keyed_tree_insert_h>(c, TREE, 999u, VALUE) != 0) g_insert_refused = false;
    }
    if (v.nested != 0) {
        g_inner_remove = v.nested;
        gcall<entry::keyed_tree_walk_all>(c, TREE, INNER_CB, 0u);
    }
    c.v0() = v.stop ? 0u : 1u;
}
void inner_cb(CpuContext& c, u32) {
    g_seen.push_back(1000 + c.a0());
    if (c.a0() == g_inner_remove) { EXPECT_EQ(gcall<entry::keyed_tree_erase_h>(c, TREE, c.a0()), 1u); }
}

// ---- nodes ---------------------------------------------------------------------------------
std::vector<std::string> g_bars;  // names of the nodes that ask for the screen bars
u32 g_stop_after = 0;             // the per-node callback with user data answers 0 after this many
u32 g_close_key = 0;  // a frame step that releases this scope key

std::string name_of(u32 node) {
    std::string s;
    for (u32 p = get(node + cutscene::name, heap_string::data); p != 0 && rd8(p) != 0; ++p) s += (char)rd8(p);
    return s;
}

class SequenceTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // A routine not built yet that these paths reach: stood in at its entry, answering 0.
        stand_in_placeholder("sequence_node_create_derived", [](CpuContext& c, u32) { c.v0() = 0; c.setf(0, 0.0f); });
        // The image's own data this test does not give, which no rule finds here: stood in, as zeros.
        image_data_stand_in(entry::sequence_stats_switch);
        use_real_heap();
        log_capture_start();
        g_trace.clear();
        g_visit.clear();
        g_seen.clear();
        g_still_found = g_insert_refused = true;
        g_close_key = 0;
        g_bars.clear();
        g_stop_after = 0;
        for (u32 a : {WALK_CB, INNER_CB, EVENT_STEP, EVENT_NONE, IS_CAMERA, NOT_CAMERA, ACTOR_DELETE, ACTOR_RELEASE, IMAGE_NODE_DESTROY,
                      IMAGE_NODE_DELETE, IMAGE_NODE_RELEASE, IMAGE_NODE_TEXT})
            EXPECT_EQ(dispatch_lookup(a), nullptr) << std::hex << a << " runs a function already";
        register_double(WALK_CB, walk_cb);
        register_double(INNER_CB, inner_cb);
        // An active event's update sees each frame step of its node.
        register_double(EVENT_STEP, [](CpuContext& c, u32) {
            g_trace.push_back("step " + name_of(c.a1()));
            if (g_close_key != 0) { EXPECT_EQ(gcall<entry::handler_tables_scope_close>(c, g_close_key), 1u); }
        });
        register_double(EVENT_NONE, [](CpuContext&, u32) {});
        register_double(NODE_SIGNAL, [](CpuContext& c, u32) { g_trace.push_back("signal " + name_of(c.a0())); });
        register_double(NODE_END, [](CpuContext& c, u32) { g_trace.push_back("end " + name_of(c.a0())); });
        register_double(EVENT_FIRE, [](CpuContext& c, u32) {
            g_trace.push_back("fire " + std::to_string((c.a0() - EVENTS) / 0x80) + " with " + name_of(c.a1()));
        });
        put_word(EVENT_VT + 0x04, EVENT_NONE);
        put_word(EVENT_VT + 0x10, EVENT_NONE);
        put_word(EVENT_VT + 0x14, EVENT_FIRE);
        put_word(EVENT_VT + 0x18, EVENT_STEP);
        register_double(NODE_BARS, [](CpuContext& c, u32) {
            const std::string n = name_of(c.a0());
            g_trace.push_back("bars? " + n);
            c.v0() = std::find(g_bars.begin(), g_bars.end(), n) != g_bars.end();
        });
        register_double(EACH_CB, [](CpuContext& c, u32) {
            g_trace.push_back("each " + name_of(rd32(c.a1())) + " " + std::to_string(c.a2()));
            c.v0() = g_trace.size() >= g_stop_after ? 0u : 1u;
        });
        register_double(IS_CAMERA, [](CpuContext& c, u32) { c.v0() = 1; });
        register_double(NOT_CAMERA, [](CpuContext& c, u32) { c.v0() = 0; c.setf(0, 0.0f); });
        register_double(ACTOR_DELETE, [](CpuContext& c, u32) { g_trace.push_back("delete actor " + std::to_string(c.a0() - ACTORS)); });
        register_double(ACTOR_RELEASE, [](CpuContext& c, u32) { g_trace.push_back("release actor " + std::to_string(c.a0() - ACTORS)); });
        register_double(ACTOR_STOP, [](CpuContext& c, u32) { g_trace.push_back("stop actor " + std::to_string(c.a0() - ACTORS)); });
        register_double(ACTOR_QUIET, [](CpuContext&, u32) {});
        // Every stop of a playing node asks whether the node plays a stream. A real run:
        // sequence_node_uses_stream logs once and goes on with 0 here: no node plays one.
        stand_in_placeholder("sequence_node_uses_stream", [](CpuContext& c, u32) {
            g_trace.push_back("stop " + name_of(c.a0()));
            c.v0() = 0;
        });
        for (u32 vt : {ACTOR_VT, CAMERA_VT}) {
            put_word(vt + 0x04, ACTOR_DELETE);
            put_word(vt + 0x08, ACTOR_RELEASE);
            put_words(vt + 0x0C, {ACTOR_QUIET, ACTOR_QUIET, ACTOR_STOP, ACTOR_QUIET});  // start, post-start, stop, frame step
            put_word(vt + 0x38, vt == CAMERA_VT ? IS_CAMERA : NOT_CAMERA);
        }
        // The image's base node table: the built routines are bound to its words by the start-up
        // step.
        const u32 vt = entry::playback_node_vtable;
        put_words(vt, {IMAGE_NODE_DESTROY, IMAGE_NODE_DELETE, IMAGE_NODE_RELEASE});
        put_word(vt + 0x14, NODE_SIGNAL);
        put_word(vt + 0x1C, NODE_END);
        put_word(vt + 0x30, NODE_BARS);
        put_word(vt + 0x2C, IMAGE_NODE_TEXT);
        image_table_put(vt + 0x10, {entry::sequence_node_stop});
        image_table_put(vt + 0x20, {entry::sequence_node_update});
        EXPECT_EQ(dispatch_lookup(IMAGE_NODE_DELETE), GuestFn{sequence_node_deleting_dtor});
        EXPECT_EQ(dispatch_lookup(IMAGE_NODE_RELEASE), GuestFn{sequence_node_release});
        // The scope registry as its file's statics leave it.
        call_at(entry::handler_context_static_init_ctor);
        guest_fill(TREE, 0, 0x80);
    }

    // Tree helpers: the value of key k in TREE is 10 k, in PARENT 100 k.
    void fill(u32 tree, const std::vector<u32>& keys, u32 scale) {
        for (const u32 k : keys) {
            wr32(VALUE, k * scale);
            ASSERT_NE(gcall<entry::keyed_tree_insert_h>(ctx, tree, k, VALUE), 0u);
        }
    }
    std::vector<u32> keys_of(u32 tree) {
        std::vector<u32> nodes, keys;
        tree_in_order(get(tree, ktree::root), LINKS_V4, nodes);
        for (const u32 n : nodes) keys.push_back(rd32(n));
        return keys;
    }

    // A base node named `name` as the loader makes one (the derived class makes none), filed
    // in `scope`'s named tree.
    u32 text_at_ = TEXTS;
    u32 text(const std::string& s) {
        const u32 at = text_at_;
        put_string(at, s);
        text_at_ += ((u32)s.size() + 16u) & ~15u;
        return at;
    }
    u32 node(const std::string& name, u32 scope = 0) {
        GuestFrame frame(ctx, 4);
        wr32(frame.at(0), text(name));
        const u32 n = gcall<entry::cutscene_create>(ctx, 0u, frame.at(0));
        EXPECT_NE(n, 0u);
        if (scope != 0) { EXPECT_EQ(gcall<entry::cutscene_register>(ctx, scope + hctx::named, n), 1u); }
        return n;
    }
    u32 key(u32 n) { return gcall<entry::hash_path>(ctx, get(n + cutscene::name, heap_string::data)); }
    bool in(u32 scope, u32 off, u32 n) { return tree_find(scope + off, key(n), LINKS_V4, false) != 0; }
    u32 open(u32 k, u32 parent = 0) { return gcall<entry::handler_tables_scope_open>(ctx, k, parent); }
    void frame() { gcall<entry::handler_tree_walk_all>(ctx); }
    void start(u32 n) { gcall<entry::sequence_scope_request_start>(ctx, entry::handler_registry.get(), n); }
    void stop(u32 n) { gcall<entry::sequence_scope_request_stop>(ctx, entry::handler_registry.get(), n); }
    // Actor i of the test's actor records: a camera or not, named (or nameless), with an id word.
    u32 actor(u32 i, bool camera, const char* name, u32 id) {
        const u32 a = ACTORS + 0x40 * i;
        guest_fill(a, 0, 0x40);
        put_word(a, camera ? CAMERA_VT : ACTOR_VT);
        if (name) put_word(a + cut_actor::name, text(name));  // the name record's text (the record is the actor's)
        put_word(a + 24, id);
        return a;
    }
    // The node's actor array (from the heap, as the loader's is), filled with `actors`.
    void give_actors(u32 n, std::initializer_list<u32> actors) {
        const u32 array = gcall<entry::cxx_operator_new_array>(ctx, 4 * (u32)actors.size());
        u32 i = 0;
        for (const u32 a : actors) wr32(array + 4 * i++, a);
        set(n, cutscene::actor_capacity, (u32)actors.size());
        set(n, cutscene::actors, array);
    }
};

// The tree's walks and lookups, one row per behaviour: what the walk visits (in post-order, the
// parent after the tree), what the callbacks may do meanwhile, and what is left once it ends.
TEST_F(SequenceTest, KeyedTreeWalksLookupsAndHeldTrees) {
    enum Walk { NONE, EACH, EACH_PARENTS, UNTIL_PARENTS };
    enum Held { FREE, BUSY_FLAG, BUSY_WORD };
    struct Case {
        const char* what;
        std::vector<u32> keys, parent_keys;
        Walk walk;
        std::map<u32, Visit> at;
        std::vector<u32> seen, left;
        Held held = FREE;
        std::vector<std::array<u32, 3>> finds = {};  // key, follow the parent, value (0 = none)
    };
    const Case cases[] = {
        {"keys 2, 1, 3 walk as 1, 3, 2", {2, 1, 3}, {}, EACH, {}, {1, 3, 2}, {1, 2, 3}},
        {"an empty tree still walks its parent", {}, {5, 4}, EACH_PARENTS, {}, {4, 5}, {}},
        {"the parent after the tree", {1}, {5}, EACH_PARENTS, {}, {1, 5}, {1}},
        {"removals wait for the walk's end", {2, 1, 3}, {}, EACH, {{1, {{1, 3}}}}, {1, 3, 2}, {2}},
        {"one key removed twice goes once", {2, 1, 3}, {}, EACH, {{1, {{2}}}, {3, {{2}}}}, {1, 3, 2}, {1, 3}},
        {"an insert during the walk is refused", {2, 1, 3}, {}, EACH, {{2, {{}, true}}}, {1, 3, 2}, {1, 2, 3}},
        {"a stop ends the walk, skips the parent, still purges", {2, 1, 3}, {5}, UNTIL_PARENTS, {{1, {{3}, false, 0, true}}}, {1}, {1, 2}},
        {"a nested walk's removals wait for the outer walk", {2, 1, 3}, {}, EACH, {{1, {{}, false, 3}}}, {1, 1001, 1003, 1002, 3, 2}, {1, 2}},
        {"a busy flag refuses inserts and queues removals", {1, 2}, {}, NONE, {}, {}, {2}, BUSY_FLAG},
        {"so does the second guard word", {1, 2}, {}, NONE, {}, {}, {2}, BUSY_WORD},
        {"find falls back on the parent", {1, 7}, {7, 9}, NONE, {}, {}, {1, 7}, FREE, {{7, 1, 70}, {9, 1, 900}, {9, 0, 0}, {8, 1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        guest_fill(TREE, 0, 0x80);
        fill(TREE, c.keys, 10);
        fill(PARENT, c.parent_keys, 100);
        set(TREE, ktree::parent, PARENT);
        g_visit = c.at;
        g_seen.clear();
        g_still_found = g_insert_refused = true;
        const u32 sp = ctx.r[R_SP];
        if (c.walk == EACH) gcall<entry::keyed_tree_walk_all>(ctx, TREE, WALK_CB, 0u);
        if (c.walk == EACH_PARENTS) gcall<entry::keyed_tree_walk_all>(ctx, TREE, WALK_CB, 1u);
        if (c.walk == UNTIL_PARENTS) gcall<entry::keyed_tree_walk>(ctx, TREE, WALK_CB, 0u, 1u);
        if (c.held != FREE) {
            if (c.held == BUSY_FLAG) set(TREE, ktree::busy_flag, u8{1});
            if (c.held == BUSY_WORD) set(TREE, ktree::busy_word, 1u);
            wr32(VALUE, 50);
            EXPECT_EQ(gcall<entry::keyed_tree_insert_h>(ctx, TREE, 50u, VALUE), 0u);
            EXPECT_EQ(gcall<entry::keyed_tree_erase_h>(ctx, TREE, 1u), 1u);
            EXPECT_EQ(gcall<entry::keyed_tree_erase_h>(ctx, TREE, 77u), 1u) << "an absent key answers 1 while held";
            EXPECT_EQ(keys_of(TREE), (std::vector<u32>{1, 2}));
            set(TREE, ktree::busy_flag, u8{0});
            set(TREE, ktree::busy_word, 0u);
            gcall<entry::keyed_tree_apply_removals>(ctx, TREE);
        }
        for (const auto& [k, follow, value] : c.finds) {
            const u32 at = gcall<entry::keyed_tree_find_e_h>(ctx, TREE, k, follow);
            EXPECT_EQ(at != 0 ? rd32(at) : 0u, value) << k;
        }
        EXPECT_EQ(ctx.r[R_SP], sp);
        EXPECT_EQ(g_seen, c.seen);
        EXPECT_EQ(keys_of(TREE), c.left);
        EXPECT_EQ(get(TREE, ktree::count), (i32)c.left.size());
        EXPECT_EQ(get(TREE, ktree::deferred), 0u);
        EXPECT_EQ(get(TREE, ktree::deferred_count), 0);
        EXPECT_EQ(get(TREE, ktree::busy_flag), 0u);
        EXPECT_EQ(get(TREE, ktree::busy_word), 0u);
        EXPECT_TRUE(g_still_found) << "a removed key is found until the walk ends";
        EXPECT_TRUE(g_insert_refused);
        for (const u32 t : {TREE, PARENT}) {
            if (const u32 root = get(t, ktree::root)) gcall<entry::keyed_tree_free_nodes_h>(ctx, t, root);
            guest_fill(t, 0, ktree::size);
        }
    }
}

// Keys filed in rising order make a tree as deep as it is long; walking, purging and freeing it
// take no host or guest stack per level.
TEST_F(SequenceTest, KeyedTreeOfTenThousandSortedKeys) {
    constexpr u32 N = 10000;
    for (u32 k = 1; k <= N; ++k) {
        wr32(VALUE, k * 10);
        ASSERT_NE(gcall<entry::keyed_tree_insert_h>(ctx, TREE, k, VALUE), 0u);
    }
    const std::vector<u32> before = heap_live_blocks();
    const u32 sp = ctx.r[R_SP];
    g_visit[N] = Visit{{1, N / 2}};
    gcall<entry::keyed_tree_walk_all>(ctx, TREE, WALK_CB, 0u);
    ASSERT_EQ(g_seen.size(), N);
    EXPECT_EQ(g_seen.front(), N);
    EXPECT_EQ(g_seen.back(), 1u);
    EXPECT_EQ(get(TREE, ktree::count), (i32)N - 2);
    EXPECT_EQ(ctx.r[R_SP], sp);
    gcall<entry::keyed_tree_free_nodes_h>(ctx, TREE, get(TREE, ktree::root));
    EXPECT_EQ(heap_live_blocks().size(), before.size() - N);
}

// Scopes by key: a key has one scope; a new one looks on into its parent's trees; acquiring a
// key again changes nothing; relinking follows the new parent; releasing destroys it and, when it
// was current, leaves none current.
TEST_F(SequenceTest, ScopesAreAcquiredRelinkedAndReleasedByKey) {
    const u32 a = open(0xA), b = open(0xB, 0xA), c = open(0xC);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    auto parent_of = [&](u32 scope) { return get(scope + hctx::named, ktree::parent); };
    for (const u32 off : {hctx::named, hctx::active, hctx::to_activate, hctx::to_deactivate})
        EXPECT_EQ(get(b + off, ktree::parent), a + off) << off;
    EXPECT_EQ(parent_of(a), 0u);
    EXPECT_EQ(open(0xA, 0xC), a) << "the key's scope, not a new one";
    EXPECT_EQ(parent_of(a), 0u) << "and not relinked";
    gcall<entry::handler_tables_scope_slot2>(ctx, 0xBu, 0xCu);
    EXPECT_EQ(parent_of(b), c + hctx::named);
    gcall<entry::handler_tables_scope_slot2>(ctx, 0xBu, 0x99u);
    EXPECT_EQ(parent_of(b), c + hctx::named) << "no scope for the new parent: nothing changes";

    // A node of the parent scope is found from the child's named tree.
    const u32 n = node("door", c);
    EXPECT_EQ(gcall<entry::keyed_tree_find_d>(ctx, b + hctx::named, key(n)), n);

    struct Case {
        u32 key, current, answer, current_after;
    };
    const Case cases[] = {{0xA, b, 1, b}, {0xA, b, 0, b}, {0xB, b, 1, 0}, {0xC, 0, 1, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.key);
        entry::handler_registry.set(k.current);
        EXPECT_EQ(gcall<entry::handler_tables_scope_close>(ctx, k.key), k.answer);
        EXPECT_EQ(sequence_scope_find(k.key), 0u);
        EXPECT_EQ(entry::handler_registry.get(), k.current_after);
    }
    EXPECT_EQ(get(entry::handler_context_tree, ktree::count), 0);
}

// Start and stop requests reach the running tree at the next frame's update, which then steps
// every running node that plays in target mode.
TEST_F(SequenceTest, RequestsApplyOncePerFrame) {
    const u32 s = open(0x51);
    entry::handler_registry.set(s);
    const u32 a = node("alpha", s), b = node("beta", s), c = node("gamma", s);
    for (const u32 n : {a, b}) {
        set(n, cutscene::target_mode, u8{1});
        set(n, cutscene::playing, u8{1});
    }
    set(c, cutscene::playing, u8{1});  // not in target mode: runs without steps
    entry::game_delta.set(0.25f);

    start(a);
    start(c);
    EXPECT_FALSE(in(s, hctx::active, a)) << "not before the frame";
    start(b);
    stop(b);  // started and stopped in one frame: never runs
    frame();
    EXPECT_TRUE(in(s, hctx::active, a));
    EXPECT_TRUE(in(s, hctx::active, c));
    EXPECT_FALSE(in(s, hctx::active, b));
    EXPECT_EQ(get(a, cutscene::elapsed), 0.25f) << "one frame step";
    EXPECT_EQ(get(b, cutscene::elapsed), 0.0f);
    EXPECT_EQ(get(c, cutscene::elapsed), 0.0f);
    for (const u32 off : {hctx::to_activate, hctx::to_deactivate}) EXPECT_EQ(get(s + off, ktree::count), 0);

    // A running node stopped and started in one frame keeps running; a stop alone ends it.
    g_trace.clear();
    stop(a);
    start(a);
    frame();
    EXPECT_TRUE(in(s, hctx::active, a));
    stop(a);
    frame();
    EXPECT_FALSE(in(s, hctx::active, a));
    EXPECT_EQ(get(a, cutscene::elapsed), 0.5f) << "stepped in the first of the two frames only";

    // With no current scope a request has nowhere to go.
    entry::handler_registry.set(0);
    start(b);
    EXPECT_TRUE(log_contains("asked with no current scope"));
    entry::handler_registry.set(s);
    frame();
    EXPECT_FALSE(in(s, hctx::active, b));
}

// A scope's nodes die with it: clearing stops the running ones and deletes every named node (the
// scope stays registered), releasing does the same and frees the scope; a scope released by a
// node's own frame step goes once the frame's walk is over.
TEST_F(SequenceTest, ReleaseDestroysTheScopesNodes) {
    const std::vector<u32> before = heap_live_blocks();
    const u32 s = open(0x61), t = open(0x62);
    entry::handler_registry.set(s);
    const u32 a = node("alpha", s);
    node("beta", s);
    set(a, cutscene::playing, u8{1});
    start(a);
    frame();
    gcall<entry::handler_tables_reset>(ctx);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"stop alpha"})) << "stopped by the clear; its teardown finds it stopped";
    EXPECT_EQ(get(s + hctx::named, ktree::count), 0);
    EXPECT_EQ(sequence_scope_find(0x61), s);
    EXPECT_EQ(entry::handler_registry.get(), s);

    // The node's step releases the other scope, which holds a node of its own.
    node("gamma", t);
    const u32 d = node("delta", s);
    set(d, cutscene::target_mode, u8{1});
    set(d, cutscene::playing, u8{1});
    // Its one event is active, so each frame step updates it.
    guest_fill(EVENTS, 0, 0x80);
    put_word(EVENTS, EVENT_VT);
    set(EVENTS, cut_event::fired, u8{1});
    const u32 events = gcall<entry::cxx_operator_new_array>(ctx, 4u);
    wr32(events, EVENTS);
    set(d, cutscene::event_capacity, 1u);
    set(d, cutscene::events, events);
    start(d);
    g_close_key = 0x62;
    g_trace.clear();
    frame();
    g_close_key = 0;
    EXPECT_EQ(g_trace, (std::vector<std::string>{"step delta"}));
    EXPECT_EQ(sequence_scope_find(0x62), 0u);
    EXPECT_EQ(entry::handler_registry.get(), s);

    EXPECT_EQ(gcall<entry::handler_tables_scope_close>(ctx, 0x61u), 1u);
    EXPECT_EQ(entry::handler_registry.get(), 0u);
    EXPECT_EQ(heap_live_blocks(), before) << "every node, name, table and scope went back";

    // Shutdown takes whatever is left.
    entry::handler_registry.set(open(0x71));
    node("late", entry::handler_registry.get());
    gcall<entry::handler_tables_shutdown>(ctx);
    EXPECT_EQ(get(entry::handler_context_tree, ktree::root), 0u);
    EXPECT_EQ(heap_live_blocks(), before);
}

// Lookups over the actors by name, name hash and id word; null slots and nameless actors are
// passed over; cameras are counted once; only a playing node takes a camera as its active one.
TEST_F(SequenceTest, NodeLooksUpActorsAndChoosesCameras) {
    const u32 n = node("scene");
    const u32 cam_a = actor(1, true, "cam_a", 5), prop = actor(2, false, "prop", 7), cam_b = actor(3, true, "cam_b", 9),
              nameless = actor(4, true, nullptr, 11);
    give_actors(n, {0u, cam_a, prop, cam_b, nameless});
    auto hash = [&](const char* s) { return gcall<entry::hash_path>(ctx, text(s)); };
    struct Lookup {
        const char* what;
        u32 got, want;
    };
    const Lookup lookups[] = {
        {"name", gcall<entry::node_find_child_by_name>(ctx, n, text("cam_b")), cam_b},
        {"name of a prop", gcall<entry::node_find_child_by_name>(ctx, n, text("prop")), prop},
        {"unknown name", gcall<entry::node_find_child_by_name>(ctx, n, text("cam")), 0u},
        {"no name", gcall<entry::node_find_child_by_name>(ctx, n, 0u), 0u},
        {"hash", gcall<entry::node_find_child_by_hash>(ctx, n, hash("cam_a")), cam_a},
        {"key", gcall<entry::sequence_node_find_actor_by_key>(ctx, n, 7u), prop},
        {"unknown key", gcall<entry::sequence_node_find_actor_by_key>(ctx, n, 999u), 0u},
    };
    for (const Lookup& l : lookups) EXPECT_EQ(l.got, l.want) << l.what;

    EXPECT_EQ(gcall<entry::sequence_node_count_cameras>(ctx, n), 3u);
    put_word(prop, CAMERA_VT);
    EXPECT_EQ(gcall<entry::sequence_node_count_cameras>(ctx, n), 3u) << "counted once";
    put_word(prop, ACTOR_VT);
    struct Query {
        u32 flags;
        u8 inhibit;
        u32 cached, marked;
    };
    const Query queries[] = {{0, 0, 1, 0}, {cutscene::FLAG_MARK, 0, 1, 1}, {cutscene::FLAG_NO_CAMERAS | cutscene::FLAG_MARK, 0, 0, 0},
                             {cutscene::FLAG_MARK, 1, 0, 0}};
    for (const Query& q : queries) {
        set(n, cutscene::flags, q.flags);
        entry::handler_visit_inhibit.set(q.inhibit);
        EXPECT_EQ(gcall<entry::node_query_cached_state>(ctx, n), q.cached) << q.flags << " " << (int)q.inhibit;
        EXPECT_EQ(gcall<entry::sequence_node_active_marked>(ctx, n), q.marked) << q.flags << " " << (int)q.inhibit;
    }
    entry::handler_visit_inhibit.set(0);
    const u32 empty = node("empty");
    EXPECT_EQ(gcall<entry::node_query_cached_state>(ctx, empty), 0u);
    EXPECT_EQ(get(empty, cutscene::camera_count), 0) << "no actors: none, kept";

    EXPECT_EQ(gcall<entry::sequence_node_set_active_camera>(ctx, n, cam_a), 0u) << "not playing";
    set(n, cutscene::playing, u8{1});
    EXPECT_EQ(gcall<entry::sequence_node_set_active_camera>(ctx, n, prop), 0u);
    EXPECT_EQ(gcall<entry::sequence_node_set_active_camera>(ctx, n, 0u), 0u);
    EXPECT_EQ(get(n, cutscene::active_camera), 0u);
    EXPECT_EQ(gcall<entry::sequence_node_set_active_camera>(ctx, n, cam_a), 1u);
    EXPECT_EQ(gcall<entry::node_activate_child>(ctx, n, hash("prop")), 0u) << "a prop of that name is no camera";
    EXPECT_EQ(get(n, cutscene::active_camera), cam_a);
    EXPECT_EQ(gcall<entry::node_activate_child>(ctx, n, hash("cam_b")), 1u);
    EXPECT_EQ(get(n, cutscene::active_camera), cam_b);
}

// The node's game-event-id events fire at its end, except those silent while seeking; then the
// node hears its end notice.
TEST_F(SequenceTest, NodeFiresItsGameEventIdEventsAtTheEnd) {
    const u32 n = node("ending");
    struct Event {
        u32 kind, flags;
    };
    const Event events[] = {{4, 0}, {5, 0}, {4, 1}, {4, 2}};
    const u32 array = gcall<entry::cxx_operator_new_array>(ctx, 4 * 5);
    for (u32 i = 0; i < 4; ++i) {
        const u32 e = EVENTS + 0x80 * i;
        guest_fill(e, 0, cut_event::size);
        put_word(e, EVENT_VT);
        set(e, cut_event::kind, events[i].kind);
        set(e, cut_event::flags, events[i].flags);
        wr32(array + 4 * i, e);
    }
    wr32(array + 16, 0);  // a null slot is passed over
    set(n, cutscene::event_capacity, 5u);
    set(n, cutscene::events, array);
    gcall<entry::sequence_node_fire_game_events>(ctx, n);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"fire 0 with ending", "fire 3 with ending", "end ending"}));
}

// Whether a node still runs at a time: always without a duration or when it loops.
TEST_F(SequenceTest, NodeRunsUntilItsDuration) {
    const u32 n = node("timed");
    struct Case {
        float duration;
        u32 flags;
        float t;
        u32 runs;
    };
    const Case cases[] = {{0.0f, 0, 100.0f, 1}, {-0.0f, 0, 100.0f, 1}, {5.0f, 0, 4.0f, 1}, {5.0f, 0, 5.0f, 0},
                          {5.0f, cutscene::FLAG_LOOP, 50.0f, 1}};
    for (const Case& c : cases) {
        set(n, cutscene::value_c, c.duration);
        set(n, cutscene::flags, c.flags);
        EXPECT_EQ(gcall<entry::sequence_node_runs_at>(ctx, n, c.t), c.runs) << c.duration << " " << c.t;
    }
}

// The stream name goes into the caller's buffer cut to its size and always terminated.
TEST_F(SequenceTest, StreamNameIsBoundedAndTerminated) {
    const u32 n = node("voiced");
    put_string(SOURCE, std::string(300, 'v'));
    struct Case {
        u32 source, size;
        std::string want;
    };
    const Case cases[] = {{SOURCE, 256, std::string(255, 'v')}, {SOURCE, 1, ""}, {0, 16, ""}, {text("short"), 256, "short"}};
    for (const Case& c : cases) {
        guest_fill(BUFFER, 0xEE, 0x200);
        gcall<entry::sequence_node_stream_name>(ctx, n, c.source, BUFFER, c.size);
        EXPECT_EQ(get_string(BUFFER), c.want) << c.size;
        EXPECT_EQ(rd8(BUFFER + c.size), 0xEEu) << "nothing past the buffer";
    }
    guest_fill(BUFFER, 0xEE, 16);
    gcall<entry::sequence_node_stream_name>(ctx, n, SOURCE, BUFFER, 0u);
    EXPECT_EQ(rd8(BUFFER), 0xEEu) << "a buffer of size 0 is left alone";
}

// The statistics record exists only once switched on while the global switch allows it.
TEST_F(SequenceTest, NodeStatisticsFollowTheSwitches) {
    const u32 n = node("counted");
    entry::sequence_stats_least_start.set(1000.0f);
    gcall<entry::sequence_node_stats_enable>(ctx, n, 1u);
    EXPECT_EQ(get(n, cutscene::stats), 0u) << "global switch off";
    image_data_stand_in(entry::sequence_stats_switch); entry::sequence_stats_switch.set(1);
    gcall<entry::sequence_node_stats_enable>(ctx, n, 1u);
    const u32 s = get(n, cutscene::stats);
    ASSERT_NE(s, 0u);
    EXPECT_EQ(rd8(s), 1u);
    EXPECT_EQ(rdf(s + 12), 1000.0f);
    wr32(s + 20, 7);
    gcall<entry::sequence_node_stats_enable>(ctx, n, 1u);
    EXPECT_EQ(get(n, cutscene::stats), s) << "the same record, started afresh";
    EXPECT_EQ(rd32(s + 20), 0u);
    gcall<entry::sequence_node_stats_enable>(ctx, n, 0u);
    EXPECT_EQ(rd8(s), 0u);
}

// Release gives the end event back and releases every actor; deleting a playing node stops it,
// deletes its actors and gives every block it owns back to the heap.
TEST_F(SequenceTest, NodeReleaseAndTeardown) {
    const std::vector<u32> before = heap_live_blocks();
    const u32 n = node("owned");
    give_actors(n, {actor(1, true, "cam", 1), 0u, actor(2, false, "prop", 2)});
    set(n, cutscene::end_event, u16{42});
    // The end event's one record, in the dispatch's first table as the level's loader leaves it.
    entry::event_range0_start.set(u16{42});
    entry::event_range0_end.set(u16{42});
    entry::event_range1_start.set(u16{0xFFF0});
    entry::event_range1_end.set(u16{0xFFF0});
    const u32 events = entry::timed_event_dispatch;
    gcall<entry::event_table_alloc>(ctx, events, 1u);
    const u32 records = gcall<entry::cxx_operator_new_array>(ctx, evrecord::size);
    guest_fill(records, 0, evrecord::size);
    wr32(get(events, evtable::lists), records);
    wr8(get(events, evtable::counts), 1);
    gcall_virtual(ctx, n, 0x08_vb);
    EXPECT_EQ(get(n, cutscene::end_event), 0xFFFFu);
    EXPECT_EQ(gcall<entry::event_handler_count>(ctx, events, 42u), 0u) << "the end event's records went with the release";
    gcall<entry::event_table_free>(ctx, events);
    set(n, cutscene::playing, u8{1});
    image_data_stand_in(entry::sequence_stats_switch); entry::sequence_stats_switch.set(1);
    entry::sequence_stats_least_start.set(1.0f);
    gcall<entry::sequence_node_stats_enable>(ctx, n, 1u);
    gcall<entry::sequence_node_stats_enable>(ctx, n, 0u);  // the record stays, without the stop's console line
    gcall_virtual(ctx, n, 0x04_vb);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"release actor 64", "release actor 128", "stop actor 64",
                                                 "stop actor 128", "stop owned", "delete actor 64", "delete actor 128"}));
    EXPECT_EQ(heap_live_blocks(), before);
}

// The bars are asked for only while a sequence holds the view; a node waiting to start counts, a
// node waiting to stop does not, and within one tree the first node that asks ends the visit.
TEST_F(SequenceTest, BarsFollowTheTakeoverAndTheWaitingStarts) {
    const u32 s = open(0x81);
    entry::handler_registry.set(s);
    const u32 running = node("running", s), starting = node("starting", s), stopping = node("stopping", s);
    start(running);
    frame();
    start(starting);
    stop(stopping);  // not running: it only waits to stop
    struct Case {
        const char* what;
        u8 takeover;
        std::vector<std::string> asking;
        u32 want;
        std::vector<std::string> asked;
    };
    const Case cases[] = {
        {"no takeover: nobody is asked", 0, {"running"}, 0, {}},
        // An answer ends the visit of one tree; the running tree is still asked.
        {"a node waiting to start asks", 1, {"starting"}, 1, {"bars? starting", "bars? running"}},
        {"a running node asks", 1, {"running"}, 1, {"bars? starting", "bars? running"}},
        {"a node waiting to stop is not asked", 1, {"stopping"}, 0, {"bars? starting", "bars? running"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        entry::draw_override.set(c.takeover);
        g_bars = c.asking;
        g_trace.clear();
        EXPECT_EQ(gcall<entry::handler_tree_draw_walk>(ctx), c.want);
        EXPECT_EQ(g_trace, c.asked);
    }
    EXPECT_EQ(entry::handler_registry.get(), s);
}

// The iterations over the running nodes: with user data a 0 answer ends one scope's part only;
// without "every scope" only the current scope is visited, and with none current nothing is. The
// network's signal reaches the running nodes that hold cameras and play.
TEST_F(SequenceTest, IterationsAndTheSignalVisitTheRunningNodes) {
    const u32 a = open(0x91), b = open(0x92);
    for (const u32 s : {a, b}) {
        entry::handler_registry.set(s);
        for (const char* n : {"x", "y"}) start(node(std::string(n) + (s == a ? "a" : "b"), s));
        frame();
    }
    entry::handler_registry.set(a);
    g_stop_after = 1;  // every callback answers 0
    gcall<entry::handler_nodes_walk>(ctx, EACH_CB, 7u, 1u);
    EXPECT_EQ(g_trace.size(), 2u) << "one node of each scope";
    for (const std::string& t : g_trace) EXPECT_EQ(t.substr(t.size() - 2), " 7");
    EXPECT_EQ(entry::handler_registry.get(), a);
    EXPECT_EQ(entry::sequence_each_callback_with.get(), 0u);

    g_trace.clear();
    g_stop_after = 100;
    gcall<entry::handler_nodes_walk>(ctx, EACH_CB, 7u, 0u);
    EXPECT_EQ(g_trace.size(), 2u) << "the current scope's two nodes";
    entry::handler_registry.set(0);
    g_trace.clear();
    gcall<entry::handler_nodes_walk>(ctx, EACH_CB, 7u, 0u);
    gcall<entry::handler_tree_walk_with>(ctx, EACH_CB, 0u);
    EXPECT_TRUE(g_trace.empty()) << "no current scope";

    // The signal: the camera node that plays hears it; a playing node without cameras does not.
    const u32 camera_node = node("cams", b), plain = node("plain", b);
    give_actors(camera_node, {actor(1, true, "cam", 1)});
    for (const u32 n : {camera_node, plain}) set(n, cutscene::playing, u8{1});
    entry::handler_registry.set(b);
    start(camera_node);
    start(plain);
    frame();
    g_trace.clear();
    gcall<entry::sequence_scopes_signal_running>(ctx);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"signal cams"}));
}

// Each bar's share of the screen height from the display ratio D: 0 (two empty bars) when D is
// R / K1.
TEST_F(SequenceTest, BarFractionFollowsTheDisplayRatio) {
    entry::aspect_rect_numerator.set(2.0f);  // R
    entry::aspect_rect_l.set(1.0f);          // K1
    entry::aspect_rect_m.set(0.5f);          // K2
    struct Case {
        float display, fraction;
    };
    // Expected: bar width w = K2 * (R / D - K1), fraction f = w * K1 / (2 * w + K1).
    const Case cases[] = {{2.0f, 0.0f}, {1.0f, 0.25f}, {0.5f, 0.375f}};
    for (const Case& c : cases) {
        entry::aspect_rect_denominator.set(c.display);
        EXPECT_EQ(gcall_f<entry::sequence_bar_fraction>(ctx), c.fraction) << c.display;
    }
}
}  // namespace
}  // namespace sequence_objects_sequence_unit_test

namespace sequence_objects_track_end_unit_test {
namespace {
constexpr u32 TRACK = 0x09100000u, TIMES = TRACK + 0x100, PAUSES = TRACK + 0x200;

class TrackEndTest : public GuestFixture {};

// The end of a track: its last real key's time (and pause), the only key of a one-key track; no
// read outside the key list for the counts the loader never makes.
TEST_F(TrackEndTest, LastRealKeyWithItsPause) {
    for (u32 i = 0; i < 8; ++i) {
        put_float(TIMES + 4 * i, 10.0f * (float)(i + 1));
        put_float(PAUSES + 4 * i, (float)(i + 1));
    }
    struct Case {
        i32 keys;
        bool pauses;
        float end;
    };
    const Case cases[] = {{0, true, 0.0f}, {-3, true, 0.0f}, {1, true, 11.0f}, {1, false, 10.0f}, {2, true, 22.0f},
                          {3, true, 11.0f}, {5, true, 33.0f},  {5, false, 30.0f}};
    for (const Case& c : cases) {
        guest_fill(TRACK, 0, 64);
        put_word(TRACK + 4, (u32)c.keys);
        put_word(TRACK + 12, TIMES);
        put_word(TRACK + 16, c.pauses ? PAUSES : 0u);
        EXPECT_EQ(gcall_f<entry::float_track_end_get>(ctx, TRACK), c.end) << c.keys << " " << c.pauses;
    }
}
}  // namespace
}  // namespace sequence_objects_track_end_unit_test

namespace sequence_objects_float_curve_unit_test {
namespace {
constexpr u32 CURVE = 0x09100000u;

class FloatCurveTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        put_float(entry::float_fraction_one.addr, 1.0f);  // the image's constant
        guest_fill(CURVE, 0, table_curve::size);
    }
    std::vector<std::pair<float, float>> keys() {
        std::vector<std::pair<float, float>> out;
        const u32 header = get(CURVE, table_curve::keys);
        for (u32 k = header != 0 ? get(header, float_key_list::first) : 0u; k != 0; k = get(k, float_key::next))
            out.push_back({get(k, float_key::time), get(k, float_key::value)});
        return out;
    }
    void insert(float value, float time) { gcall<entry::float_keylist_insert>(ctx, CURVE, value, time); }
};

// Key order after inserts (the first key stays first; equal times keep their order), and the end
// keys' extrapolation over lists of 0, 1, 2, 3 and 5 keys (fewer than three are left alone).
TEST_F(FloatCurveTest, KeyInsertsAndEndExtrapolation) {
    using Keys = std::vector<std::pair<float, float>>;  // (time, value)
    struct Case {
        const char* what;
        Keys inserted, want;
    };
    const Case cases[] = {
        {"no keys", {}, {}},
        {"one key", {{1, 7}}, {{1, 7}}},
        {"two keys", {{1, 7}, {2, 9}}, {{1, 7}, {2, 9}}},
        // Three keys: the first end is set first, and the last end then reads its new value.
        {"times 5, 1, 3 keep the first", {{5, 1}, {1, 2}, {3, 7}}, {{5, -3}, {1, 2}, {3, 7}}},
        {"times 0, 2, 2, 1", {{0, 1}, {2, 2}, {2, 3}, {1, 4}}, {{0, 6}, {1, 4}, {2, 2}, {2, 0}}},
        {"five keys", {{0, 0}, {1, 1}, {2, 4}, {3, 9}, {4, 16}}, {{0, -2}, {1, 1}, {2, 4}, {3, 9}, {4, 14}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        guest_fill(CURVE, 0, table_curve::size);
        for (const auto& [t, v] : c.inserted) insert(v, t);
        gcall<entry::float_keylist_extrapolate_ends>(ctx, CURVE);
        EXPECT_EQ(keys(), c.want);
    }
}

// A ramp from 10 at 0 to 20 at 4 over five samples: an outer key beyond each end, the range, and
// samples on the straight line; making it again replaces everything the curve held.
TEST_F(FloatCurveTest, RampKeysAndSamples) {
    insert(99.0f, 50.0f);
    for (int round = 0; round < 2; ++round) {
        gcall<entry::float_curve_make_linear>(ctx, CURVE, 5u, 10.0f, 20.0f, 0.0f, 4.0f);
        EXPECT_EQ(keys(), (std::vector<std::pair<float, float>>{{-4, 0}, {0, 10}, {4, 20}, {8, 30}}));
        EXPECT_EQ(get(CURVE, table_curve::count), 5u);
        EXPECT_EQ(get(CURVE, table_curve::t0), 0.0f);
        EXPECT_EQ(get(CURVE, table_curve::t1), 4.0f);
        for (u32 k = 0; k < 5; ++k) EXPECT_FLOAT_EQ(rdf(get(CURVE, table_curve::values) + 4 * k), 10.0f + 2.5f * (float)k) << k;
    }
}
}  // namespace
}  // namespace sequence_objects_float_curve_unit_test

namespace sequence_objects_event_base_unit_test {
namespace {
constexpr u32 NODE = 0x09100000u, EVENT = NODE + 0x400, CONDITION = NODE + 0x800;

class EventBaseTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        guest_fill(NODE, 0, 0x1000);
        set(EVENT, cut_event::owner, NODE);
        set(EVENT, cut_event::time, 11.0f);
    }
};

// Start, activation and update of a time event and a condition event, and the clock's jumps.
TEST_F(EventBaseTest, ActivePeriodsAndTimeShifts) {
    set(NODE, cutscene::elapsed, 5.0f);
    gcall<entry::sequence_event_start_base>(ctx, EVENT);
    EXPECT_EQ(get(EVENT, cut_event::fired), 0u);
    EXPECT_EQ(get(EVENT, cut_event::fire_time), 11.0f);
    gcall<entry::sequence_event_fire_base>(ctx, EVENT);
    EXPECT_EQ(gcall<entry::sequence_event_is_active>(ctx, EVENT), 1u);
    EXPECT_EQ(get(EVENT, cut_event::fire_time), 11.0f) << "a time event keeps its mark";

    set(EVENT, cut_event::trigger_actor, CONDITION);
    gcall<entry::sequence_event_fire_base>(ctx, EVENT);
    EXPECT_EQ(get(EVENT, cut_event::fire_time), 16.0f) << "a condition event's period ends at clock + time";
    set(NODE, cutscene::elapsed, 16.0f);
    gcall<entry::sequence_event_update_base>(ctx, EVENT);
    EXPECT_EQ(get(EVENT, cut_event::fired), 1u) << "not past the mark yet";
    set(NODE, cutscene::elapsed, 16.5f);
    gcall<entry::sequence_event_update_base>(ctx, EVENT);
    EXPECT_EQ(get(EVENT, cut_event::fired), 0u);

    struct Shift {
        float time, now, old, mark_after;
        u8 active_after;
    };
    const Shift shifts[] = {{11.0f, 12.0f, 10.0f, 13.0f, 0}, {9.0f, 12.0f, 10.0f, 11.0f, 1}, {10.0f, 4.0f, 10.0f, 5.0f, 0}};
    for (const Shift& s : shifts) {
        set(EVENT, cut_event::time, s.time);
        set(EVENT, cut_event::fire_time, 11.0f);
        set(EVENT, cut_event::fired, u8{1});
        gcall<entry::sequence_event_time_shift>(ctx, EVENT, s.now, s.old);
        EXPECT_EQ(get(EVENT, cut_event::fire_time), s.mark_after) << s.time;
        EXPECT_EQ(get(EVENT, cut_event::fired), s.active_after) << s.time;
    }
}

// Whether an event may act, by its flags, its slot and its node's slot mask; a slot beyond the
// mask's bits (a file's word) names no bit.
TEST_F(EventBaseTest, SlotsAndTheNeverActsFlag) {
    struct Case {
        u32 flags, slot, mask, enabled;
    };
    const Case cases[] = {{0, 0, 0, 1}, {2, 0, 0xFFFFFFFFu, 0}, {0, 1, 1, 1}, {0, 2, 1, 0}, {0, 32, 0x80000000u, 1},
                          {0, 33, 0xFFFFFFFFu, 0}, {0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0}};
    for (const Case& c : cases) {
        set(EVENT, cut_event::flags, c.flags);
        set(EVENT, cut_event::condition_bit, c.slot);
        set(NODE, cutscene::event_slot_mask, c.mask);
        EXPECT_EQ(gcall<entry::sequence_event_enabled>(ctx, EVENT), c.enabled) << c.flags << " " << c.slot;
    }
}
}  // namespace
}  // namespace sequence_objects_event_base_unit_test

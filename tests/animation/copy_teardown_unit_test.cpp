// Copying a model instance and tearing one down, on hand-built records: nodes, layers and
// variants answer through small class tables whose behaviour each test picks per node. The game
// heap, the event-sound pool, the spatial cache, the sound manager's voices and streams and the
// rebinding by name through the current model registry are real: what goes shows as blocks back
// on the heap, voices and stream handles back in their pools.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include "game/animation/skeletal/event_sounds.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/keyed_tree.h"
#include "game/math/fixed_pool.h"
#include "game/console/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/render/entries.h"
#include "game/sound/cueplay/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/render/lighting/entries.h"
#include "game/render/lighting/lighting.h"
#include "game/sound/manager/manager.h"
#include "game/engine/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/kernel_harness.h"

namespace animation_copy_teardown_unit_test {

namespace {
constexpr u32 S = 0x09000000u;
constexpr u32 INST = S + 0x200, SRC = S + 0x400, PARENT = S + 0x600, MID = S + 0x800;
constexpr u32 DEF_A = S + 0xA00, DEF_B = S + 0xB00, NODES = S + 0x1000, NODE_VT = S + 0xC00;
constexpr u32 INST_VT = S + 0xD00, LAYER_VT = S + 0xD80, VARIANT_VT = S + 0xE00;
constexpr u32 ROOT = S + 0x1800, SRC_ROOT = S + 0x1900, CLONED_ROOT = S + 0x1A00, VARIANT = S + 0x1B00;
constexpr u32 OWN_VARIANT = S + 0x1C00, ENTRIES = S + 0x1E00, TREE_NODES = S + 0x2000;
constexpr u32 NODE_STRIDE = 0x80;
constexpr u32 REGISTRY = S + 0x2C00, REG_NODE = S + 0x2D00, DEF_C = S + 0x2E00;
constexpr u32 DETACH = test_entry(90), CLONE = test_entry(91), HELD = test_entry(92), LEAVING = test_entry(93),
              LAYER_DELETE = test_entry(94), LAYER_CLONE = test_entry(95), COPY_HOOK = test_entry(96),
              ASSIGN = test_entry(97), TREE_FREE = test_entry(98), DESTRUCT_HOOK = test_entry(99),
              VARIANT_COUNT = test_entry(100);

std::vector<std::string> g_log;
std::map<u32, u32> g_held;          // node -> model it holds
std::map<u32, bool> g_sticky;       // node whose detach leaves it in the list
std::map<u32, bool> g_leaves_early; // node that unlinks itself while its owner goes away
u32 g_inst = 0;                     // an instance on the heap, named "inst" in the log
std::function<std::string()> g_still;  // what of the torn-down instance is still there
std::vector<u32> g_fields_at_tree;  // the instance's words when its last track node goes

void note(const std::string& s) { g_log.push_back(s); }
u32 node_at(u32 i) { return NODES + NODE_STRIDE * i; }
std::string name(u32 a) {
    if (a != 0 && a == g_inst) return "inst";
    if (a >= NODES && a < NODES + 16 * NODE_STRIDE) return "n" + std::to_string((a - NODES) / NODE_STRIDE);
    char b[16];
    std::snprintf(b, sizeof b, "%X", a - S);
    return b;
}

void unlink(u32 n) {
    const u32 owner = get(n, anode::owner);
    for (u32 at = minst::nodes.at(owner); rd32(at) != 0; at = anode::next.at(rd32(at)))
        if (rd32(at) == n) {
            wr32(at, get(n, anode::next));
            return;
        }
}

class CopyTeardownTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g_log.clear();
        g_held.clear();
        g_sticky.clear();
        g_leaves_early.clear();
        g_inst = 0;
        g_fields_at_tree.clear();
        g_still = [] { return std::string(); };
        use_real_heap();
        for (u32 off = 0; off < 0x3000; off += 4) put_word(S + off, 0);
        entry::model_destruct_hook.set(0);
        put_words(NODE_VT + 0x10, {DETACH, 0, 0, 0, 0, CLONE, HELD});
        put_word(NODE_VT + 0x50, LEAVING);
        put_words(LAYER_VT, {0, LAYER_DELETE});
        put_word(LAYER_VT + 0x34, LAYER_CLONE);
        put_word(INST_VT + 0xC, COPY_HOOK);
        put_word(VARIANT_VT + 0x34, ASSIGN);
        for (u32 m : {INST, SRC, PARENT, MID}) set(m, minst::vtable, INST_VT);
        for (u32 l : {ROOT, SRC_ROOT, CLONED_ROOT}) set(l, aitem::vtable, LAYER_VT);
        set(OWN_VARIANT, aitem::vtable, VARIANT_VT);

        register_double(DETACH, [](CpuContext& c, u32) {
            const u32 n = c.a0();
            note("detach " + name(n) + ((get(n, anode::flags) & anode::OWNED) ? " owned" : ""));
            if (!g_sticky[n]) unlink(n);
        });
        register_double(HELD, [](CpuContext& c, u32) { c.v0() = g_held.count(c.a0()) ? g_held[c.a0()] : 0u; });
        register_double(LEAVING, [](CpuContext& c, u32) {
            note("leaving " + name(c.a0()) + (c.a0() == node_at(0) ? g_still() : std::string()));
            if (g_leaves_early[c.a0()]) unlink(c.a0());
        });
        // Cloning the first source node gives two fresh nodes for the new owner.
        register_double(CLONE, [](CpuContext& c, u32) {
            note("clone " + name(c.a0()) + " for " + name(c.a1()));
            set(node_at(8), anode::next, node_at(9));
            c.v0() = node_at(8);
        });
        register_double(LAYER_DELETE, [](CpuContext& c, u32) { note("delete layer " + name(c.a0()) + g_still()); });
        register_double(LAYER_CLONE, [](CpuContext& c, u32) {
            note("clone layer " + name(c.a0()) + " for " + name(c.a1()));
            c.v0() = CLONED_ROOT;
        });
        register_double(COPY_HOOK, [](CpuContext& c, u32) { note("copy hook " + name(c.a1())); });
        register_double(ASSIGN, [](CpuContext& c, u32) { note("assign " + name(c.a1())); });
        register_double(TREE_FREE, [](CpuContext& c, u32) {
            note("free tree node " + name(c.a0()) + g_still());
            if (g_inst != 0)
                g_fields_at_tree = {get(g_inst, minst::vtable), get(g_inst, minst::nodes), get(g_inst, minst::sounds),
                                    get(g_inst, minst::root_layer), get(g_inst, minst::own_boxes),
                                    get(g_inst, minst::callback_word)};
        });
        register_double(DESTRUCT_HOOK, [](CpuContext& c, u32) { note("hook " + name(c.a0()) + g_still()); });
    }
    // The source's palette variant: a colour array of three entries, of the image's class (its
    // base class's count getter answers the array's value word, as the base routine does).
    void colour_variant() {
        register_double(VARIANT_COUNT, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() + 4); });
        image_table_put(entry::colour_array_vtable,
                        {0, guest_entry_address(entry::colour_array_delete), VARIANT_COUNT, 0, 0,
                         guest_entry_address(entry::colour_array_get_red), guest_entry_address(entry::colour_array_get_green),
                         guest_entry_address(entry::colour_array_get_blue), guest_entry_address(entry::colour_array_get_alpha),
                         guest_entry_address(entry::colour_array_set_red), guest_entry_address(entry::colour_array_set_green),
                         guest_entry_address(entry::colour_array_set_blue), guest_entry_address(entry::colour_array_set_alpha),
                         guest_entry_address(entry::colour_array_copy_from), guest_entry_address(entry::colour_array_copy_entry)});
        gcall<entry::colour_array_init>(ctx, VARIANT, 3u, 0u);
        for (u32 i = 0; i < 3; ++i) wr32(rd32(VARIANT + 16) + 4 * i, 0x10203040u * (i + 1));
    }
    // Hangs nodes (given by index) on a model in this order.
    void hang(u32 model, std::initializer_list<u32> idx) {
        u32 at = minst::nodes.at(model);
        for (u32 i : idx) {
            const u32 n = node_at(i);
            set(n, anode::vtable, NODE_VT);
            set(n, anode::owner, model);
            set(n, anode::next, 0);
            wr32(at, n);
            at = anode::next.at(n);
        }
    }
    std::vector<u32> nodes_of(u32 model) {
        std::vector<u32> out;
        for (u32 n = get(model, minst::nodes); n != 0 && out.size() < 16; n = get(n, anode::next)) out.push_back(n);
        return out;
    }
};

TEST_F(CopyTeardownTest, CopyFromRebindsOnlyWhenAskedAndTheDefinitionDiffers) {
    // The source's definition is named "models/b". The current model registry knows that name
    // as DEF_C (the current context's own definition of it), so a rebind shows as DEF_C bound.
    put_string(S + 0xB80, "models/b");
    set(DEF_B, mdef::name, S + 0xB80);
    entry::current_model_registry.set(REGISTRY);
    put_words(REG_NODE, {gcall<entry::hash_path>(ctx, S + 0xB80), DEF_C, 0, 0});
    put_word(REGISTRY + mreg::defs, REG_NODE);
    struct Case {
        u32 own_def;
        bool rebind;
        u32 bound;
    };
    for (const Case& k : {Case{DEF_B, true, DEF_B}, Case{DEF_A, true, DEF_C}, Case{DEF_A, false, DEF_A}}) {
        set(INST, minst::def, k.own_def);
        set(INST, minst::slots_used, 1);
        set(SRC, minst::def, DEF_B);
        gcall<entry::model_instance_copy_from>(ctx, INST, SRC, k.rebind ? 1u : 0u, 0u, 0u);
        EXPECT_EQ(get(INST, minst::def), k.bound) << name(k.own_def) << " rebind " << k.rebind;
        EXPECT_EQ(get(INST, minst::slots_used), 1) << name(k.own_def) << " rebind " << k.rebind;
    }
}

TEST_F(CopyTeardownTest, CopyFromTakesOverPlacementLayerAndVariant) {
    hang(INST, {0, 1});
    set(INST, minst::root_layer, ROOT);
    set(SRC, minst::root_layer, SRC_ROOT);
    for (u32 i = 0; i < 4; ++i) wrf(SRC + minst::clock + 4 * i, 1.0f + (float)i);
    for (u32 i = 0; i < 3; ++i) wrf(SRC + minst::position + 4 * i, 5.0f + (float)i);
    set(SRC, minst::flags, 0x1234ABCDu);
    set(INST, minst::flags, 0x56780000u);
    set(SRC, minst::pose_request, 7);
    set(SRC, minst::pose_evaluated, 6);
    set(SRC, minst::hide_bits, 0x01020304u);
    colour_variant();
    set(SRC, minst::callback_word, VARIANT);
    set(SRC, minst::callback_release, 0x1234u);

    gcall<entry::model_instance_copy_from>(ctx, INST, SRC, 0u, 0u, 1u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"detach n0 owned", "detach n1 owned", "delete layer 1800",
                                               "clone layer 1900 for 200", "copy hook 400"}));
    EXPECT_TRUE(nodes_of(INST).empty());
    EXPECT_EQ(get(INST, minst::root_layer), CLONED_ROOT);
    EXPECT_FLOAT_EQ(rdf(INST + minst::clock + 12), 4.0f);
    EXPECT_FLOAT_EQ(rdf(INST + minst::position + 8), 7.0f);
    EXPECT_EQ(get(INST, minst::flags), 0x5678ABCDu);
    EXPECT_EQ(get(INST, minst::pose_request), 7);
    EXPECT_EQ(get(INST, minst::pose_evaluated), 6);
    EXPECT_EQ(get(INST, minst::hide_bits), 0x01020304u);
    // The instance without a variant of its own takes a copy of the source's: a new array with
    // the same entries.
    const u32 cloned = get(INST, minst::callback_word);
    ASSERT_NE(cloned, 0u);
    EXPECT_NE(cloned, VARIANT);
    EXPECT_EQ(rd32(cloned), u32{entry::colour_array_vtable});
    ASSERT_EQ(rd32(cloned + 4), 3u);
    EXPECT_NE(rd32(cloned + 16), rd32(VARIANT + 16));
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(rd32(rd32(cloned + 16) + 4 * i), 0x10203040u * (i + 1)) << i;
    EXPECT_EQ(get(INST, minst::callback_release), guest_entry_address(entry::palette_variant_release));

    // An instance that has a variant of its own assigns from the source's and takes its routine.
    g_log.clear();
    set(INST, minst::callback_word, OWN_VARIANT);
    gcall<entry::model_instance_copy_from>(ctx, INST, SRC, 0u, 0u, 0u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"assign 1B00", "delete layer 1A00", "clone layer 1900 for 200"}));
    EXPECT_EQ(get(INST, minst::callback_word), OWN_VARIANT);
    EXPECT_EQ(get(INST, minst::callback_release), 0x1234u);
}

TEST_F(CopyTeardownTest, ClonedNodesAreOwnedByTheCopy) {
    hang(SRC, {0, 1});
    gcall<entry::model_instance_clone_nodes>(ctx, INST, SRC);
    EXPECT_EQ(g_log, (std::vector<std::string>{"clone n0 for 200"}));
    EXPECT_EQ(nodes_of(INST), (std::vector<u32>{node_at(8), node_at(9)}));
    for (u32 n : nodes_of(INST)) EXPECT_EQ(get(n, anode::flags) & anode::OWNED, anode::OWNED);
    // An empty source keeps the instance's nodes.
    g_log.clear();
    gcall<entry::model_instance_clone_nodes>(ctx, INST, MID);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(nodes_of(INST).size(), 2u);
}

TEST_F(CopyTeardownTest, RemoveAttachedFindsTheInnermostHolder) {
    // PARENT: n0 holds nothing, n1 holds MID; MID: n2 holds INST.
    hang(PARENT, {0, 1});
    hang(MID, {2});
    g_held = {{node_at(1), MID}, {node_at(2), INST}};
    EXPECT_EQ(gcall<entry::model_instance_remove_attached>(ctx, PARENT, 0u), 0u);
    EXPECT_EQ(gcall<entry::model_instance_remove_attached>(ctx, PARENT, SRC), 0u);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(gcall<entry::model_instance_remove_attached>(ctx, PARENT, INST), 1u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"detach n2"}));
    EXPECT_TRUE(nodes_of(MID).empty());
    EXPECT_EQ(nodes_of(PARENT).size(), 2u);

    // A model that ends up holding itself: the search gives up instead of recursing for ever.
    g_held[node_at(2)] = MID;
    hang(MID, {2});
    EXPECT_EQ(gcall<entry::model_instance_remove_attached>(ctx, PARENT, INST), 0u);
}

TEST_F(CopyTeardownTest, DestructorLeavesNothingBehind) {
    // The sound manager's voices and streams as their start-ups make them, and the event-sound
    // pool as its file's start-up leaves it.
    index_stack_give_back_put();
    gcall<entry::sound_voices_init>(ctx);
    gcall<entry::sound_streams_create>(ctx);
    gcall<entry::anim_file_static_setup_ctor>(ctx);
    const u32 voices = entry::sound_voice_pool.get(), streams = entry::sound_stream_handles.get();
    const std::vector<u32> before = heap_live_blocks();

    // The instance and what it owns, on the heap: the spatial cache with both stored parts, its
    // own boxes and the track tree's waiting-removal array.
    const u32 inst = gcall<entry::cxx_operator_new>(ctx, minst::size);
    for (u32 off = 0; off < minst::size; off += 4) wr32(inst + off, 0);
    g_inst = inst;
    set(inst, minst::vtable, INST_VT);
    const u32 cache = gcall<entry::cxx_operator_new>(ctx, scache::size);
    wr32(cache + scache::flags.offset, 0);
    gcall<entry::spatial_cache_init>(ctx, cache, 1u, 1u);
    const u32 parts[2] = {get(cache, scache::static_part), get(cache, scache::dynamic_part)};
    const u32 boxes = gcall<entry::cxx_operator_new_array>(ctx, 64u);
    const u32 deferred = gcall<entry::cxx_operator_new_array>(ctx, 16u);
    // A voice entry whose voice plays and a stream entry holding a stream handle.
    const u32 e0 = gcall<entry::event_sound_entry_alloc>(ctx), e1 = gcall<entry::event_sound_entry_alloc>(ctx);
    ASSERT_NE(e0, 0u);
    ASSERT_NE(e1, 0u);
    const i32 voice = index_pool_take(voices), stream = index_pool_take(streams);
    ASSERT_NE(voice, -1);
    ASSERT_NE(stream, -1);
    set(entry::sound_voice_table.get() + svoice::size * (u32)voice, svoice::active, u8{1});
    set(e0, evsound::handle, voice);
    set(e0, evsound::next, e1);
    set(e1, evsound::handle, stream);
    set(e1, evsound::stream, 1);
    set(inst, minst::sounds, e0);
    const auto live = [](u32 b) {
        const std::vector<u32> now = heap_live_blocks();
        return std::find(now.begin(), now.end(), b) != now.end();
    };
    // At the chosen steps the log notes what is still there: the cache (with its parts), the
    // event sounds (entries, voice and stream), the own boxes, the waiting array, the instance.
    g_still = [=] {
        std::string out = " [";
        if (live(cache) || live(parts[0]) || live(parts[1])) out += " cache";
        if (get(entry::event_sound_pool, fpool::first_chunk) != 0 || get(voices, ipool::taken) != 0 ||
            get(streams, ipool::taken) != 0)
            out += " sounds";
        if (live(boxes)) out += " boxes";
        if (live(deferred)) out += " waiting";
        if (live(inst)) out += " inst";
        return out + " ]";
    };

    entry::model_destruct_hook.set(DESTRUCT_HOOK);
    // Held by n5 of MID, which PARENT holds through n4; MID is also the instance's parent.
    set(inst, minst::parent, PARENT);
    hang(PARENT, {4});
    hang(MID, {5});
    g_held = {{node_at(4), MID}, {node_at(5), inst}};
    set(inst, minst::spatial_cache, cache);
    // n0 is ordinary, n1 leaves while its owner goes away, n2 stays put after its detach.
    hang(inst, {0, 1, 2});
    g_leaves_early[node_at(1)] = true;
    g_sticky[node_at(2)] = true;
    set(inst, minst::callback_word, VARIANT);
    set(inst, minst::callback_release, guest_entry_address(entry::palette_variant_release));
    set(VARIANT, aitem::vtable, VARIANT_VT);
    put_word(VARIANT + 8, 0xFFFFFFFFu);
    set(inst, minst::root_layer, ROOT);
    set(inst, minst::own_boxes, boxes);
    // Track tree: a root with one child and a waiting-removal array; the layer tree is empty.
    const u32 tracks = inst + minst::tracks;
    set(tracks, ktree::root, TREE_NODES);
    put_word(TREE_NODES + WORD_NODE_LEFT, TREE_NODES + 0x10);
    set(tracks, ktree::release_fn, TREE_FREE);
    set(tracks, ktree::deferred, deferred);
    set(tracks, ktree::deferred_count, 1);

    gcall<entry::model_instance_destruct_delete>(ctx, inst);
    EXPECT_EQ(g_log, (std::vector<std::string>{
                         "hook inst [ cache sounds boxes waiting inst ]", "detach n5",
                         "leaving n0 [ sounds boxes waiting inst ]", "detach n0", "leaving n1", "leaving n2",
                         "detach n2", "delete layer 1800 [ boxes waiting inst ]",
                         "free tree node 2010 [ waiting inst ]", "free tree node 2000 [ waiting inst ]"}));
    // Everything the instance held is back: its blocks, each once, the voice stopped, the stream
    // handle and the voice given back, and the entries' chunk dropped once empty.
    EXPECT_EQ(heap_live_blocks(), before);
    EXPECT_TRUE(heap_fast_lists_distinct());
    EXPECT_EQ(get(voices, ipool::taken), 0);
    EXPECT_EQ(get(entry::sound_voice_table.get() + svoice::size * (u32)voice, svoice::active), 0u);
    EXPECT_EQ(get(streams, ipool::taken), 0);
    EXPECT_EQ(get(entry::event_sound_pool, fpool::first_chunk), 0u);
    EXPECT_TRUE(nodes_of(MID).empty());
    // Before the trees go, the instance is of the base class again and its lists, layer, boxes
    // and variant words are cleared.
    EXPECT_EQ(g_fields_at_tree, (std::vector<u32>{u32{entry::model_instance_vtable}, 0, 0, 0, 0, 0}));
    // The palette variant is handed to the deferred-release list for one more frame.
    EXPECT_EQ(rd32(VARIANT + 8), 1u);
}

// A destruction hook word that names no routine is still called: the run stops there, before
// the instance lets go of its parent or its nodes.
TEST_F(CopyTeardownTest, DestructionHookNamingNoRoutineStopsTheRun) {
    image_table_put(entry::model_destruct_hook.addr, {0x08A00100u});
    set(INST, minst::parent, PARENT);
    hang(PARENT, {4});
    g_held = {{node_at(4), INST}};
    const std::string stop = fatal_message_of([&] { gcall<entry::model_instance_destruct>(ctx, INST); });
    EXPECT_NE(stop.find("Jump to unknown address 08A00100"), std::string::npos) << stop;
    EXPECT_EQ(get(INST, minst::vtable), entry::model_instance_vtable);
    EXPECT_TRUE(g_log.empty()) << "no node was detached";
}
}  // namespace

}  // namespace animation_copy_teardown_unit_test

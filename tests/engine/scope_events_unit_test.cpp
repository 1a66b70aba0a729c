// Scope events: the phase order across the engine layer and the installable layers, the engine
// layer's step bodies picked through the image's tables, select and announce, the statics.
#include <cstdio>
#include <map>
#include <string>
#include <vector>
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/console/entries.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/math/entries.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/sequence_objects/sequence.h"
#include "game/simulation/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/render/lighting/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace engine_scope_events_unit_test {

namespace {
// Guest addresses for the three test layers. Layers count from 1, so layer 1's object is at
// 0x09000010 and layer 3's at 0x09000030, below the shared table at 0x09000100. Objects stay apart
// although they share one table, because the doubles recover the layer number from the object
// address.
constexpr u32 LAYER_OBJ = 0x09000000u;    // layer n's object at LAYER_OBJ + 0x10 n
constexpr u32 LAYER_TABLE = 0x09000100u;  // one table shared by the three test layers
constexpr u32 LAYER_FN = 0x09100000u;     // the test layers' operations, 0x10 apart
constexpr u32 NAME = 0x09000400u;
constexpr u32 HASH = 0x5C13D641u;

// One log for every double, so the order of its entries is the order of calls across modules and
// layers. The doubles are plain functions and can reach it only as a global; SetUp clears it, and
// a test clears it again between two runs it compares.
std::vector<std::string> g_log;
// What a double logs and returns: args is how many argument registers go into the log line, at
// most 3 because module_double copies only a0 to a2, and result goes to v0.
struct Callee {
    const char* name;
    int args;
    u32 result;
};
std::map<u32, Callee> g_callees;

// Makes a log line from a name and its arguments in upper-case hex without a prefix, so category
// 10 reads " A". The longest piece, a space, eight digits and the terminator, is 10 bytes and fits
// b.
std::string line(const char* name, std::initializer_list<u32> args) {
    std::string s = name;
    char b[16];
    for (u32 a : args) {
        std::snprintf(b, sizeof b, " %X", a);
        s += b;
    }
    return s;
}

// Serves every module entry with one function: the entry address looks up the Callee, and at()
// throws for an address that was registered without a row in g_callees.
void module_double(CpuContext& ctx, u32 entry) {
    const Callee& c = g_callees.at(entry);
    const u32 a[3] = {ctx.a0(), ctx.a1(), ctx.a2()};
    g_log.push_back(line(c.name, {}));
    for (int i = 0; i < c.args; ++i) g_log.back() += line("", {a[i]});
    ctx.v0() = c.result;
}

// Layer operations: each takes one step at the start of its block (advancing the code) and
// then has nothing more to do.
u32 layer_no(u32 obj) { return (obj - LAYER_OBJ) / 0x10; }
// The event word holds the phase above its low 12 bits and the step in them. At 0x1000 the layer
// logs, advances the word to 0x1001 and returns 1, meaning ask again; at 0x1001 it logs and
// returns 0, meaning done. Each layer therefore leaves two lines per phase, and a driver that
// stopped too early or went on too long would change the log.
void layer_step(CpuContext& ctx, const char* what) {
    const u32 event = ctx.a1();
    const u32 code = rd32(event);
    g_log.push_back("L" + std::to_string(layer_no(ctx.a0())) + " " + what + line("", {code}));
    if ((code & 0xFFF) == 0) {
        wr32(event, code + 1);
        ctx.v0() = 1;
    } else {
        ctx.v0() = 0;
    }
}
void layer_open(CpuContext& ctx, u32) { layer_step(ctx, "open"); }
void layer_close(CpuContext& ctx, u32) { layer_step(ctx, "close"); }
void layer_open_ext(CpuContext& ctx, u32) {
    // The last two arguments of an open-ext step: the hash again and the flag byte.
    EXPECT_EQ(ctx.t2(), HASH);
    // The test passes 0x101 as the flag, so a 1 here shows that just the low byte reaches the
    // layer.
    EXPECT_EQ(ctx.t3(), 1u);
    layer_step(ctx, "open-ext");
}
void layer_close_ext(CpuContext& ctx, u32) { layer_step(ctx, "close-ext"); }
void layer_select(CpuContext& ctx, u32) {
    g_log.push_back("L" + std::to_string(layer_no(ctx.a0())) + line(" select", {ctx.a1(), ctx.a2()}));
}
void layer_announce(CpuContext& ctx, u32) {
    g_log.push_back("L" + std::to_string(layer_no(ctx.a0())) + line(" announce", {ctx.a1(), ctx.a2(), ctx.a3()}));
}

class ScopeEventsTest : public GuestFixture {
protected:
    // The base set-up must come first, since what follows writes guest memory and registers
    // doubles. Each test then starts with full step tables, a complete operation table and no
    // layer installed.
    void SetUp() override {
        GuestFixture::SetUp();
        // The texture-animation scopes take their nodes from the game heap.
        use_real_heap();
        g_log.clear();
        // The two nonzero results, 0xB1 and 0xC1, are marks the open test looks for in the
        // current-scope cells. The other doubles return 0.
        g_callees = {
            {entry::resource_context_begin, {"skeleton_scope_open", 2, 0}},
            {entry::idmap_select_bank, {"idmap_select_bank", 1, 0}},
            {entry::sound_scope_open, {"sound_scope_open", 1, 0}},
            {entry::model_component_scope_open, {"model_component_scope_open", 1, 0xB1}},
            {entry::gobj_service_scope_open, {"gobj_service_scope_open", 1, 0xC1}},
            {entry::resource_context_release, {"skeleton_scope_close", 1, 0}},
            {entry::idmap_release_bank, {"idmap_release_bank", 1, 0}},
            {entry::bank_unload_level, {"bank_unload_level", 1, 0}},
            {entry::idrec_scope_clear, {"idrec_scope_clear", 1, 0}},
            {entry::sound_scope_close, {"sound_scope_close", 1, 0}},
            {entry::model_component_scope_close, {"model_component_scope_close", 1, 0}},
            {entry::gobj_service_scope_close, {"gobj_service_scope_close", 1, 0}},
            {entry::render_engine_release, {"render_engine_release", 0, 0}},
            {entry::objmgr_reset, {"objmgr_reset", 0, 0}},
            {entry::sim_level_end, {"sim_level_end", 0, 0}},
            {entry::placed_sprites_clear, {"placed_sprites_clear", 0, 0}},
            {entry::stream_module_level_end, {"stream_module_level_end", 0, 0}},
            {entry::debug2d_level_end, {"debug2d_level_end", 0, 0}},
            {entry::overlay_level_end, {"overlay_level_end", 0, 0}},
            {entry::event_dispatch_clear_tables, {"event_dispatch_clear_tables", 0, 0}},
            {entry::node_graph_level_reset, {"node_graph_level_reset", 0, 0}},
            {entry::resource_context_select, {"skeleton_scope_select", 1, 0}},
            {entry::sound_scope_select, {"sound_scope_select", 1, 0}},
        };
        // Runs after the map is filled, because it takes the addresses to register from the map's
        // keys.
        for (const auto& [addr, c] : g_callees) register_double(addr, module_double);

        // The image's step tables, each in step order (the bodies in address order).
        image_table_put(entry::engine_layer_open_table, {0x08845C4Cu, 0x08845C78u, 0x08845C9Cu, 0x08845CACu, 0x08845CBCu, 0x08845CDCu,
                                                   0x08845CFCu, 0x08845D08u, 0x08845D08u});
        // Ten words for steps 0 to 9. The last label stands twice, as it does in the open table,
        // so two steps share one body.
        image_table_put(entry::engine_layer_close_table, {0x08845D68u, 0x08845D98u, 0x08845DA8u, 0x08845DCCu, 0x08845DDCu, 0x08845DE8u,
                                                    0x08845DF8u, 0x08845E08u, 0x08845E18u, 0x08845E18u});
        image_table_put(entry::engine_layer_open_ext_table, {0x088460B0u, 0x088460DCu, 0x088460E8u});
        image_table_put(entry::engine_layer_close_ext_table, {0x08846138u, 0x08846164u, 0x08846174u, 0x08846184u, 0x08846194u, 0x088461A4u,
                                                        0x088461D0u, 0x088461E8u, 0x088461F8u, 0x08846200u});

        // Pairs a slot of the layer table with its double; slot 3, for example, is the word at
        // LAYER_TABLE + 0xC and holds LAYER_FN + 0x30. Slots 2 and 6 have no double and keep the
        // zero written below.
        const std::pair<u32, GuestFn> ops[] = {{0, layer_open},     {1, layer_close},      {3, layer_select},
                                               {4, layer_open_ext}, {5, layer_close_ext}, {7, layer_announce}};
        for (u32 i = 0; i < 8; ++i) put_word(LAYER_TABLE + 4 * i, 0);
        for (auto [slot, fn] : ops) {
            register_double(LAYER_FN + 0x10 * slot, fn);
            put_word(LAYER_TABLE + 4 * slot, LAYER_FN + 0x10 * slot);
        }
        install_layers({});
        put_string(NAME, "level");
    }
    // Clears all three slots before filling any, so the list given is the whole set of layers
    // present. Layer n uses slot n - 1, and a zero slot means the layer is absent. The first word
    // of a layer's object points to its operation table.
    void install_layers(std::initializer_list<u32> present) {
        for (u32 n = 1; n <= 3; ++n) put_word(entry::scope_layer_slots + 4 * (n - 1), 0);
        for (u32 n : present) {
            put_word(LAYER_OBJ + 0x10 * n, LAYER_TABLE);
            put_word(entry::scope_layer_slots + 4 * (n - 1), LAYER_OBJ + 0x10 * n);
        }
    }
    // The log lines the engine layer's open leaves, in step order. The texture-animation and
    // sequence scopes are opened by real code and log nothing, so tests check those through their
    // maps and current-scope cells.
    static std::vector<std::string> open_bodies(u32 category) {
        return {line("skeleton_scope_open", {HASH, NAME}),
                line("idmap_select_bank", {category}),      line("sound_scope_open", {HASH}),
                line("model_component_scope_open", {HASH}), line("gobj_service_scope_open", {HASH})};
    }
    // The counterpart for closing. Here too the texture-animation and sequence scopes leave no
    // line and are checked by state.
    static std::vector<std::string> close_bodies(u32 category) {
        return {line("skeleton_scope_close", {HASH}),
                line("idmap_release_bank", {category}),      line("bank_unload_level", {category}),
                line("idrec_scope_clear", {category}),       line("sound_scope_close", {HASH}),
                line("model_component_scope_close", {HASH}), line("gobj_service_scope_close", {HASH})};
    }
    static void add(std::vector<std::string>& v, std::initializer_list<std::string> more) { v.insert(v.end(), more); }
};

TEST_F(ScopeEventsTest, OpenRunsTheEngineBodiesThenEachPresentLayerForward) {
    install_layers({1});
    gcall<entry::scope_open>(ctx, HASH, 3u, 0xAF3F29EBu, NAME);
    auto want = open_bodies(3);
    add(want, {"L1 open 1000", "L1 open 1001"});  // layers 2 and 3 absent: the event ends
    EXPECT_EQ(g_log, want);
    // The texture animations' new scope for the key is the current one.
    EXPECT_NE(entry::anim_scope_entry.get(), 0u);
    EXPECT_EQ(gcall<entry::anim_scope_map_find>(ctx, entry::anim_ctrl_scope_map, HASH, 1u), entry::anim_scope_entry.get());
    EXPECT_EQ(entry::model_component_scope_entry.get(), 0xB1u);
    EXPECT_EQ(entry::gobj_service_scope_entry.get(), 0xC1u);
    // The sequence scope made for the key is the current one.
    EXPECT_NE(entry::handler_registry.get(), 0u);
    EXPECT_EQ(sequence_scope_find(HASH), entry::handler_registry.get());
    EXPECT_EQ(ctx.r[R_SP], TEST_STACK_TOP) << "the event word's frame is given back";
}

TEST_F(ScopeEventsTest, CloseRunsTheLayersBackwardThenTheEngineBodies) {
    install_layers({1});
    // These two scopes have no doubles, so real ones are opened and made current first. Without
    // them the checks for zero after the close would pass even if nothing had been released.
    entry::anim_scope_entry.set(gcall<entry::anim_ctrl_scope_open>(ctx, HASH, 0u));
    entry::handler_registry.set(gcall<entry::handler_tables_scope_open>(ctx, HASH, 0u));
    ASSERT_NE(sequence_scope_find(HASH), 0u);
    gcall<entry::scope_close>(ctx, HASH, 2u);
    EXPECT_EQ(entry::anim_scope_entry.get(), 0u) << "the closed texture-animation scope is no longer current";
    EXPECT_EQ(sequence_scope_find(HASH), 0u) << "the key's sequence scope is released";
    EXPECT_EQ(entry::handler_registry.get(), 0u) << "and it was the current one";
    EXPECT_EQ(gcall<entry::anim_scope_map_find>(ctx, entry::anim_ctrl_scope_map, HASH, 1u), 0u);
    // The reverse of opening: the layer's two lines come before the engine bodies.
    std::vector<std::string> want = {"L1 close 1000", "L1 close 1001"};
    for (auto& s : close_bodies(2)) want.push_back(s);
    EXPECT_EQ(g_log, want);
}

TEST_F(ScopeEventsTest, ExtFormsRunTheBasePassAndTheExtPassInOppositeOrders) {
    install_layers({1, 2, 3});
    // The base pass uses phases 0 to 3 and the ext pass phases 4 to 7, with the engine layer first
    // in each: layer 1 logs 1000 in the base pass and 5000 in the ext pass. The engine's ext step
    // shows up as render_engine_release between the two.
    gcall<entry::scope_open_ext>(ctx, HASH, 10u, 0x5C13D641u, NAME, HASH, 0x101u);
    auto want = open_bodies(10);
    add(want, {"L1 open 1000", "L1 open 1001", "L2 open 2000", "L2 open 2001", "L3 open 3000", "L3 open 3001", "render_engine_release",
               "L1 open-ext 5000", "L1 open-ext 5001", "L2 open-ext 6000", "L2 open-ext 6001", "L3 open-ext 7000",
               "L3 open-ext 7001"});
    EXPECT_EQ(g_log, want);

    // Closing with the flag byte set and clear: the flag decides three level-end services.
    for (const u32 flag : {1u, 0x100u}) {
        g_log.clear();
        wr32(entry::reverb_map, 0x55u);  // the sound level end empties the sound word table
        gcall<entry::scope_close_ext>(ctx, HASH, 10u, flag);
        EXPECT_EQ(rd32(entry::reverb_map), 0u);
        // Closing undoes the passes in the opposite order: ext before base, and within each pass
        // layers 3, 2, 1 before the engine layer.
        std::vector<std::string> close = {"L3 close-ext 7000", "L3 close-ext 7001", "L2 close-ext 6000", "L2 close-ext 6001",
                                          "L1 close-ext 5000", "L1 close-ext 5001", "objmgr_reset",      "sim_level_end",
                                          "render_engine_release", "placed_sprites_clear"};
        // The flag 0x100 is nonzero as a word but its low byte is 0, so it counts as clear and
        // these three lines must be missing.
        if (flag == 1) add(close, {"stream_module_level_end", "debug2d_level_end", "overlay_level_end"});
        add(close, {"event_dispatch_clear_tables", "node_graph_level_reset", "L3 close 3000", "L3 close 3001", "L2 close 2000",
                    "L2 close 2001", "L1 close 1000", "L1 close 1001"});
        for (auto& s : close_bodies(10)) close.push_back(s);
        EXPECT_EQ(g_log, close) << "flag " << flag;
    }
}

TEST_F(ScopeEventsTest, StepTablesDecideTheBodiesAndTheirLimits) {
    const u32 event = 0x09000800u;
    // A table read at run time: swapping two words swaps the two bodies.
    image_table_put(entry::engine_layer_open_table, {0x08845CACu});
    // Word 0 now holds 0x08845CAC, which SetUp put at index 3, so step 0 runs the sound body. The
    // step still advances the event word from 0 to 1, whichever body the table names.
    put_word(event, 0x0000);
    EXPECT_EQ(gcall<entry::engine_layer_open_step>(ctx, entry::engine_layer_object, event, HASH, 3u, 0u, NAME), 1u);
    EXPECT_EQ(g_log, std::vector<std::string>{line("sound_scope_open", {HASH})});
    EXPECT_EQ(rd32(event), 1u);

    // A step at the table's limit is nothing to do, and reads no table word.
    g_log.clear();
    // Phase 4, step 14: the ext step function goes by the low 12 bits, not by the whole word.
    put_word(event, 0x4000 + 14);
    EXPECT_EQ(gcall<entry::engine_layer_open_ext_step>(ctx, entry::engine_layer_object, event, HASH, 10u, 0u, NAME, HASH, 1u), 0u);
    // The open table has nine words, steps 0 to 8, so 9 is the first step past its end.
    put_word(event, 9);
    EXPECT_EQ(gcall<entry::engine_layer_open_step>(ctx, entry::engine_layer_object, event, HASH, 3u, 0u, NAME), 0u);
    EXPECT_TRUE(g_log.empty());

    // A table word that names no body label of the step function is fatal.
    image_table_put(entry::engine_layer_close_table + 4 * 2, {0x08845C4Cu});
    // Step 2 selects the word just replaced. 0x08845C4C is a valid label in the open table, but
    // the close step must refuse it because it is not one of its own.
    put_word(event, 2);
    EXPECT_THROW(gcall<entry::engine_layer_close_step>(ctx, entry::engine_layer_object, event, HASH, 3u), FatalError);
    image_table_put(entry::engine_layer_close_table + 4 * 2, {0x08845D20u});
    EXPECT_THROW(gcall<entry::engine_layer_close_step>(ctx, entry::engine_layer_object, event, HASH, 3u), FatalError)
        << "the step function's own start would loop";
}

TEST_F(ScopeEventsTest, SelectFindsEachModulesScopeAndAnnounceTellsEveryLayerFirst) {
    install_layers({1, 2, 3});
    // Animation map: the key at the root's right child. Model components: only the parent map
    // holds it. Object service: nobody does. Handler tables: left child through the far links.
    const u32 M = 0x09002000u;
    // Builds a tree node with its key at offset 0 and its links at the offsets given. The node is
    // zeroed first so that its other fields read as empty; 160 bytes stay within the 0x100 spacing
    // of the nodes.
    auto node = [&](u32 at, u32 key, u32 left_off, u32 left, u32 right_off, u32 right) {
        guest_fill(at, 0, 160);
        put_word(at, key);
        put_word(at + left_off, left);
        put_word(at + right_off, right);
    };
    node(M, HASH - 1, 40, 0, 44, M + 0x100);
    node(M + 0x100, HASH, 40, 0, 44, 0);
    // Word 0 of a map is its root. The root's key is HASH - 1, so the search for HASH must go
    // right, to M + 0x100.
    put_words(entry::anim_ctrl_scope_map, {M, 0, 0, 0, 0, 0, 0});
    node(M + 0x200, HASH, 40, 0, 44, 0);
    put_words(M + 0x300, {M + 0x200, 0, 0, 0, 0, 0, 0});
    // Word 6 of a map is its parent. This map has no root of its own, so the key can be found only
    // by going on to the map at M + 0x300.
    put_words(entry::model_component_scope_map, {0, 0, 0, 0, 0, 0, M + 0x300});
    put_words(entry::gobj_service_scope_map, {0, 0, 0, 0, 0, 0, 0});
    // The handler registry as its file's statics leave it, with two scopes opened: HASH's goes left of HASH + 1's.
    gcall<entry::handler_context_static_init_ctor>(ctx);
    // HASH + 1 has to be opened first to become the root; the smaller HASH then hangs on its left,
    // which makes the lookup follow a link.
    ASSERT_NE(gcall<entry::handler_tables_scope_open>(ctx, HASH + 1, 0u), 0u);
    const u32 scope = gcall<entry::handler_tables_scope_open>(ctx, HASH, 0u);
    ASSERT_NE(scope, 0u);
    // A stale value, so that the zero expected later proves a failed lookup clears the cell rather
    // than leaving it alone.
    entry::gobj_service_scope_entry.set(0xDEAD);

    gcall<entry::scope_announce>(ctx, HASH, 2u, 0x201u);
    // All announcements come before the first select. The engine layer's own selects fall between
    // those of layer 1 and layer 2, and the flag 0x201 arrives as 1.
    const std::vector<std::string> want = {line("L1 announce", {HASH, 2, 1}),     line("L2 announce", {HASH, 2, 1}),
                                           line("L3 announce", {HASH, 2, 1}),     line("L1 select", {HASH, 2}),
                                           line("skeleton_scope_select", {HASH}), line("idmap_select_bank", {2}),
                                           line("sound_scope_select", {HASH}),    line("L2 select", {HASH, 2}),
                                           line("L3 select", {HASH, 2})};
    EXPECT_EQ(g_log, want);
    EXPECT_EQ(entry::scope_current_hash.get(), HASH);
    // The current scope is the address of the node's value, 4 bytes past its key, not the node
    // itself: M + 0x100 gives M + 0x104.
    EXPECT_EQ(entry::anim_scope_entry.get(), M + 0x104);
    EXPECT_EQ(entry::model_component_scope_entry.get(), M + 0x204);
    EXPECT_EQ(entry::gobj_service_scope_entry.get(), 0u);
    EXPECT_EQ(entry::handler_registry.get(), scope);

    g_log.clear();
    // With hash 0 neither call may reach a layer or a module, although all three layers are still
    // installed.
    gcall<entry::scope_announce>(ctx, 0u, 2u, 1u);
    gcall<entry::scope_select>(ctx, 0u, 2u);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(entry::scope_current_hash.get(), 0u) << "selecting hash 0 still clears the current scope";
}

TEST_F(ScopeEventsTest, StaticsInstallTheLayerTableAndPutTheBaseBack) {
    struct Case {
        u32 a0, a1, want;
    };
    // Only the second argument 0xFFFF together with a first argument of 1 or 0 changes the
    // object's table word; the last two cases each break one condition and must leave the planted
    // 0x1234.
    const Case cases[] = {{1, 0xFFFF, entry::engine_layer_vtable},
                          {0, 0xFFFF, entry::scope_layer_base_vtable},
                          {1, 0xFFFE, 0x1234},
                          {2, 0xFFFF, 0x1234}};
    for (const Case& c : cases) {
        put_word(entry::engine_layer_object, 0x1234);
        gcall<entry::scope_statics>(ctx, c.a0, c.a1);
        EXPECT_EQ(rd32(entry::engine_layer_object), c.want) << c.a0 << " " << c.a1;
    }
    // The argument-free forms must match the first two cases. They run in this order on one
    // object, so the destructor is seen replacing the table the constructor installed.
    gcall<entry::scope_statics_ctor>(ctx);
    EXPECT_EQ(rd32(entry::engine_layer_object), u32{entry::engine_layer_vtable});
    gcall<entry::scope_statics_dtor>(ctx);
    EXPECT_EQ(rd32(entry::engine_layer_object), u32{entry::scope_layer_base_vtable});
}
}  // namespace

}  // namespace engine_scope_events_unit_test

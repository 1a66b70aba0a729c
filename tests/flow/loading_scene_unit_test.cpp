// The loading scene of level kind 1: variant choice (only complete variants count, one generator
// step per pick), the attach points and conditional effects, a missing scene, and the hold flag
// the draw step sets while the scene still moves.
#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/animation/skeletal/entries.h"
#include "game/effects/entries.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/flow/entries.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/players/entries.h"
#include "game/sound/entries.h"
#include "game/text/entries.h"
#include "game/effects/effects.h"
#include "tests/gameobjects/model/handler_tree_doubles.h"
#include "tests/engine/format_tables.h"
#include "tests/flow/registry_file.h"
#include "tests/render/mode_case_tables.h"
#include "tests/render/render_fixture.h"
#include "tests/support/guest_fixture.h"
#include "tests/animation/skeletal_fixture.h"
#include "tests/support/live_effects.h"
#include "game/animation/skeletal/bone_attach_node.h"

namespace flow_loading_scene_unit_test {

namespace {
constexpr u32 SCENE = 0x09000000u;
constexpr u32 SCENE_VT = 0x09000400u;
constexpr u32 DEF = 0x09000800u;
constexpr u32 BUCKETS = 0x09000900u;
constexpr u32 NODE = 0x09000A00u;
constexpr u32 MODEL = 0x09000B00u;
// The scene's actors (a sequence node's): their records, names and array; every one is a camera
// (the actor classes are not built: their is-camera question is a double).
constexpr u32 ACTORS = 0x09003000u, ACTOR_STRIDE = 0xC0u, ACTOR_NAMES = 0x09002000u, ACTOR_LIST = 0x09002800u, ACTOR_VT = 0x09002C00u;
constexpr u32 IS_CAMERA = 0x09F80010u;
constexpr u32 REGISTRY = 0x09000E00u, REGISTRY_NODE = 0x09000E40u;  // the current handler context
constexpr u32 SLOT_DRAW = 0x09F80000u;

std::vector<std::string> g_trace;
std::map<u32, u32> g_present;    // variant name hash the definition holds -> the actor name hash it gives
std::map<u32, u32> g_params;     // further properties of the definition: hash -> value
u32 g_draw_arg = 0;

// The GE library's display list is open where the tests draw: the loading screen's black quad is
// really drawn into it.
class LoadingSceneTest : public render_test::RenderFixture {
protected:
    void SetUp() override {
        render_test::RenderFixture::SetUp();
        g_trace.clear();
        g_present.clear();
        g_params.clear();
        // One listed definition object in the scene object table.
        put_words(entry::scene_object_table, {BUCKETS, 1, 0, 1});
        put_word(BUCKETS, NODE);
        put_words(NODE, {DEF, 0, 0});
        put_word(DEF + 32, 0x05D04860u);
        put_word(DEF + 36, 0x77u);
        put_float(DEF + 40, 0.5f);
        use_real_heap();
        format_tables::put();  // variant names are made by the real formatter
        register_double(IS_CAMERA, [](CpuContext& c, u32) { c.v0() = 1; });
        put_word(ACTOR_VT + 0x38, IS_CAMERA);
        put_string(entry::scene_variant_format_a, "a%d");
        put_string(entry::scene_variant_format_b, "b%d");
        entry::scene_effect_fallback.set(10.0f);
        entry::scene_effect_limit_a.set(1.0f);
        entry::scene_effect_limit_b.set(0.25f);
    }
    // The scene's definition (its type and key 0x77) in the real registry, with the variant names
    // of g_present and the properties of g_params: the point count an integer, the conditional
    // flag a boolean, the rest references.
    void load_definition() {
        flow_registry::RegistryFile f;
        f.start(1).type(0x05D04860u, 1).entry(0x77u, (u32)(g_present.size() + g_params.size()));
        for (const auto& [hash, value] : g_present) f.int_prop(hash, value);
        for (const auto& [hash, value] : g_params) {
            if (hash == 0x659B700Du) f.int_prop(hash, value);
            else if (hash == 0x8719383Eu) f.bool_prop(hash, value != 0);
            else f.ref_prop(hash, value, 0);
        }
        flow_registry::load(ctx, f);
        ASSERT_NE(flow_registry::find(ctx, 0x05D04860u, 0x77u), 0u);
    }
    u32 hash_of(const std::string& s) {
        put_string(0x09001000u, s);
        return call(hash_path, entry::hash_path, {0x09001000u});
    }
};

TEST_F(LoadingSceneTest, OnlyCompleteVariantsArePicked) {
    struct Case {
        const char* what;
        std::vector<std::string> names;
        bool picked;
    };
    const Case cases[] = {
        {"only variant 3 is complete", {"a3", "b3", "a1", "b4"}, true},
        {"no complete variant", {"a0", "b1", "a2"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each name the table holds gives the actor "c_" + name, and the scene has those actors.
        g_present.clear();
        for (u32 i = 0; i < c.names.size(); ++i) {
            const u32 actor = ACTORS + ACTOR_STRIDE * i, name = ACTOR_NAMES + 0x10 * i;
            guest_fill(actor, 0, ACTOR_STRIDE);
            put_word(actor + 4, 2);      // model actors, locked
            put_word(actor + 132, 0x9);
            put_word(actor, ACTOR_VT);
            put_string(name, "c_" + c.names[i]);
            put_word(actor + 8, name);
            put_word(ACTOR_LIST + 4 * i, actor);
            g_present[hash_of(c.names[i])] = hash_of("c_" + c.names[i]);
        }
        load_definition();  // its stream record lies where the scene's words go: first
        put_word(SCENE + 28, (u32)c.names.size());
        put_word(SCENE + 32, ACTOR_LIST);
        wr8(SCENE + 156, 1);  // playing: a camera may become the active one
        put_word(SCENE + 188, 0);
        g_trace.clear();
        put_words(entry::rng_main, {3, 4});
        put_word(0x09001100u, 0xDEADu);
        call(scene_variant_pick, entry::scene_variant_pick, {SCENE, 0x09001100u});
        EXPECT_EQ(rd32(entry::rng_main) != 3, c.picked);
        if (c.picked) {
            // r = 0 of n = 1 whatever the draw: variant 3's second child is chosen.
            // Variant 3's first actor becomes the active camera, its second is chosen.
            // The chosen one is unlocked; the others keep their lock.
            EXPECT_EQ(rd32(ACTORS + ACTOR_STRIDE + 132), 0x1u);
            EXPECT_EQ(rd32(ACTORS + 132), 0x9u);
            EXPECT_EQ(rd32(SCENE + 188), ACTORS);
            EXPECT_EQ(rd32(0x09001100u), ACTORS + ACTOR_STRIDE);
        } else {
            for (u32 i = 0; i < c.names.size(); ++i) EXPECT_EQ(rd32(ACTORS + ACTOR_STRIDE * i + 132), 0x9u);
            EXPECT_EQ(rd32(SCENE + 188), 0u);
            EXPECT_EQ(rd32(0x09001100u), 0xDEADu);
        }
    }
}

// The effects are made for real: each by effect_create from a definition registered in the
// effect code's registries, hung on the scene model's named point by an effect-carrying node.
// The scene model is a real model instance whose definition names the points.
class SceneEffectsTest : public SkeletalFixture {};

TEST_F(SceneEffectsTest, AttachPointsAndConditionalEffects) {
    // The model definition's points, by key: the two engine points, then the conditional ones.
    static const u32 kPoints[] = {0x000188DEu, 0x05C2CF5Fu, 0xA1u, 0xB1u};
    struct Case {
        const char* what;
        u32 count;
        bool conditional;
        bool empty_table;
        std::vector<u32> points;  // the points given an effect, in the order they are given one
    };
    static const Case cases[] = {
        {"no points", 0, false, false, {}},
        {"two points", 2, false, false, {0, 1}},  // the engine points' keys
        {"conditional, level 0.5: only the first", 0, true, false, {2}},
        {"conditional, empty table: fallback 10 passes neither", 0, true, true, {}},
    };
    run([&](CpuContext& ctx) {
        format_tables::put();
        constexpr u32 FX_CONTEXT = 0x51u;
        live_fx::start(ctx, FX_CONTEXT);
        for (u32 key : {0xE0u, 0xA2u, 0xB2u}) live_fx::add_live_effect(ctx, key);
        gcall<entry::resource_context_begin>(ctx, 1u, 0u);
        GuestFrame f(ctx, 8);
        gcall<entry::model_registry_add_def>(ctx, entry::current_model_registry.get(), guest_text(ctx, "scene"), f.at(0));
        const u32 def = rd32(f.at(0));
        gcall<entry::array_new_named_points>(ctx, mdef::points.at(def), (u32)std::size(kPoints));
        for (u32 i = 0; i < std::size(kPoints); ++i) {
            const u32 p = get(def, mdef::points) + mdef::point_stride * i;
            for (u32 k = 0; k < 9; k += 4) wrf(p + mpoint::rotation + 4 * k, 1.0f);
            set(p, mpoint::bone, -1);
            set(p, mpoint::key, kPoints[i]);
        }
        set(def, mdef::point_count, (i32)std::size(kPoints));
        // The slots the hanging reaches, as the image holds them: the root layer's evaluation, the
        // effect-carrying node's deleting destructor and attach; and the image's identity turn.
        put_word(entry::anim_layer_vtable + 24, guest_entry_address(entry::anim_layer_evaluate_root));
        put_word(entry::effect_attach_node_vtable + 4, guest_entry_address(entry::effect_node_delete));
        put_word(entry::effect_attach_node_vtable + 12, guest_entry_address(entry::animnode_attach));
        put_words(entry::quat_identity, {0, 0, 0, f2u(1.0f)});
        // One listed scene object of level 0.5 (the conditional effects' test value).
        put_words(entry::scene_object_table, {BUCKETS, 1, 0, 1});
        put_words(NODE, {DEF, 0, 0});
        put_float(DEF + 40, 0.5f);
        entry::scene_effect_fallback.set(10.0f);
        entry::scene_effect_limit_a.set(1.0f);
        entry::scene_effect_limit_b.set(0.25f);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            put_word(BUCKETS, c.empty_table ? 0u : NODE);
            // The scene's definition under the model's key: the point count, the points' effect,
            // the conditional flag, and the two conditional points with their effects.
            flow_registry::RegistryFile file;
            file.start(1).type(0x05D04860u, 1).entry(get(def, mdef::name_hash), 7);
            file.int_prop(0x659B700Du, c.count).ref_prop(0x23CD77C0u, 0xE0, 0).bool_prop(0x8719383Eu, c.conditional);
            file.ref_prop(0x392D4E69u, 0xA1, 0).ref_prop(0xF3ABBD73u, 0xA2, 0).ref_prop(0x05FC89F0u, 0xB1, 0);
            file.ref_prop(0xCD5E874Cu, 0xB2, 0);
            flow_registry::load(ctx, file);
            const u32 model = gcall<entry::cxx_operator_new>(ctx, minst::size);
            gcall<entry::model_instance_construct>(ctx, model, gcall<entry::hash_path>(ctx, guest_text(ctx, "scene")));
            ASSERT_EQ(get(model, minst::def), def);
            const u32 before = live_fx::effect_count();
            gcall<entry::scene_effects_attach>(ctx, model);
            EXPECT_EQ(live_fx::effect_count(), before + c.points.size());
            // The model's nodes, the last hung first: each at its point, carrying a live effect.
            std::vector<u32> points;
            LoopBound bound("test model nodes", 64);
            for (u32 node = get(model, minst::nodes); node != 0; node = get(node, anode::next)) {
                bound.step();
                points.insert(points.begin(), (u32)get(node, anode::point));
                EXPECT_EQ(get(node, anode::owner), model);
                EXPECT_NE(gcall<entry::keyed_table_get_constructed>(ctx, u32{entry::effect_table}, get(node, effect_anode::handle)), 0u);
            }
            EXPECT_EQ(points, c.points);
        }
    });
}

TEST_F(LoadingSceneTest, EffectAddNeedsBothArguments) {
    // The real creation would list an effect in the effect table and the attach node would be a
    // new heap block: neither happens when the point or the effect is missing.
    const u32 blocks = (u32)heap_live_blocks().size();
    const u32 effects = get(entry::effect_table, ktab::element_count);
    for (auto args : {std::pair<u32, u32>{0, 7}, {7, 0}, {0, 0}}) {
        call(scene_effect_add, entry::scene_effect_add, {MODEL, args.first, args.second});
        EXPECT_EQ(heap_live_blocks().size(), blocks) << args.first << " " << args.second;
        EXPECT_EQ(get(entry::effect_table, ktab::element_count), effects) << args.first << " " << args.second;
    }
}

TEST_F(LoadingSceneTest, MissingSceneClearsTheParameter) {
    handler_tree_doubles::put_empty_tree(REGISTRY);
    entry::handler_registry.set(REGISTRY);
    entry::flow_display_gate.set(0x1234);
    entry::scene_state_word.set(9);
    call(level_kind_param_apply, entry::level_kind_param_apply);
    EXPECT_EQ(entry::flow_display_gate.get(), 0u);
    EXPECT_EQ(entry::scene_state_word.get(), 0u);
}

TEST_F(LoadingSceneTest, DrawHoldsTheLoadWhileTheSceneMoves) {
    handler_tree_doubles::put_one_node_tree(REGISTRY, REGISTRY_NODE, entry::flow_display_gate.get(), SCENE);
    entry::handler_registry.set(REGISTRY);
    // The black quad goes into the open display list, over the current view (scale 1, 480 x 272);
    // the mode setters reach the image's cases.
    render_test::mode_case_tables_put();
    constexpr u32 VIEW = 0x09004000u, LIST = 0x09100000u;
    guest_fill(VIEW, 0, 0x80);
    put_float(VIEW + 60, 1.0f);
    put_float(VIEW + 64, 1.0f);
    entry::view_current.set(VIEW);
    entry::screen_width.set(480);
    entry::screen_height.set(272);
    // The effect passes run for real with the render switches, the sprite pool's switch, the
    // effect layers and the sky's third layer off: they draw nothing. The model list is opened
    // before the scene draws and drawn (closed) after it.
    wr8(entry::render_switches, 0);
    entry::draw_switch_sprites.set(0);
    entry::effect_layers_enabled.set(0);
    entry::sky_third_layer_on.set(0);
    entry::draw_override.set(0);  // no sequence holds the view: no screen bars
    static u32 s_list_open_at_draw;
    register_double(SLOT_DRAW, [](CpuContext& c, u32) {
        g_draw_arg = c.a1();
        s_list_open_at_draw = entry::render_list_open.get();
    });
    put_word(SCENE, SCENE_VT);
    put_word(SCENE_VT + 36, SLOT_DRAW);
    struct Case {
        u8 active;
        float position, target;
        u32 moving;
    };
    const Case cases[] = {{1, 0.0f, 1.0f, 1}, {1, 1.0f, 1.0f, 0}, {0, 0.0f, 1.0f, 0}};
    for (const Case& c : cases) {
        wr8(SCENE + 156, c.active);
        put_float(SCENE + 68, c.position);
        put_float(SCENE + 160, c.target);
        entry::load_hold_flag.set(7);
        entry::render_list_open.set(0);
        entry::render_list_count.set(5);
        s_list_open_at_draw = 9;
        entry::sprite_pool_count.set(0);
        open_list(LIST);
        call(loading_screen_draw, entry::loading_screen_draw);
        // One sprite of two vertices, untextured, opaque black, from the origin to 480 x 272.
        u32 base = 0, vaddr = 0, vertices = 0, prims = 0;
        GeWord prim{}, ambient{}, alpha{};
        for (const GeWord& w : written(LIST)) {
            if (w.op == 0x10) base = w.arg;
            if (w.op == 0x01) vaddr = w.arg;
            if (w.op == 0x55) ambient = w;
            if (w.op == 0x58) alpha = w;
            if (w.op == 0x04) ++prims, prim = w, vertices = (base >> 16 & 0xFu) << 24 | vaddr;
        }
        ASSERT_EQ(prims, 1u);
        EXPECT_EQ(prim, gw(0x04, 6u << 16 | 2u));
        EXPECT_EQ(ambient, gw(0x55, 0));
        EXPECT_EQ(alpha, gw(0x58, 0xFF));
        EXPECT_EQ(std::vector<i16>({(i16)rd16(vertices + 4), (i16)rd16(vertices + 6), (i16)rd16(vertices + 14),
                                    (i16)rd16(vertices + 16)}),
                  (std::vector<i16>{0, 0, 480, 272}));
        EXPECT_EQ(entry::load_hold_flag.get(), c.moving);
        EXPECT_EQ(g_draw_arg, c.moving);
        EXPECT_EQ(s_list_open_at_draw, 1u) << "the scene draws into an open model list";
        EXPECT_EQ(entry::render_list_open.get(), 0u) << "the list is closed after the scene";
        EXPECT_EQ(entry::render_list_count.get(), 0) << "the list was opened empty";
    }
}
}  // namespace

}  // namespace flow_loading_scene_unit_test

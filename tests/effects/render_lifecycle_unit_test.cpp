// The render effects' lifecycle lists and draw passes, over the real effect managers: each list
// is checked by what every manager it reaches leaves behind (its objects made or given back, its
// words set or cleared), and each pass by the steps whose work can be seen (the effect layers it
// draws through a test effect's draw slot, the queue it drains, the decal manager's draw, the
// shadow strips it empties, the fade it draws into the display list, the bars and the subtitle).
// The callees that are not built (the marks' batch renderer, the debug view's hook, the queued-effect
// draw, the HUD's caption line, a running node's bars question) note their calls.
#include <algorithm>
#include <iterator>
#include "game/effects/impacts/entries.h"
#include "game/hud/entries.h"
#include "game/sound/entries.h"
#include "game//animation/controllers/entries.h"
#include "game/effects/render/fx_pool.h"
#include "game/effects/render/shadow_strip_pool.h"
#include "game/render/sprite_quads.h"
#include "game/render/textures.h"
#include "game/engine/fog_settings.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/model/handler_context.h"
#include "game/match_events/entries.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/resources/world/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/sound/cueplay/entries.h"
#include "game/text/entries.h"
#include "tests/animation/texanim_builder.h"
#include "tests/effects/effects_fixture.h"
#include "tests/render/mode_case_tables.h"
#include "tests/render/render_fixture.h"
#include "tests/support/kernel_harness.h"
#include "tests/support/live_effects.h"
#include "tests/support/image_table.h"

namespace effects_render_lifecycle_unit_test {

namespace {
using Calls = std::vector<std::string>;

u32 g_bars = 0;  // what the running node answers when asked for the screen bars
constexpr u32 NODE = 0x09700000u, NODE_VT = NODE + 0x100, NODE_NAME = NODE + 0x200;
constexpr u32 NODE_BARS = test_entry(80);
// A test effect class whose draw slot notes the layer being drawn, and a test decal manager whose
// draw slot notes the draw.
constexpr u32 LAYER_FX_VT = 0x09710000u, LAYER_FX_DRAW = test_entry(82), LAYER_FX_DESTROY = test_entry(84),
              LAYER_FX_UPDATE = test_entry(85), LINE_HOOK = test_entry(86);
constexpr u32 DECALS_VT = 0x09710100u, DECALS_DRAW = test_entry(83), DECALS = 0x09710200u;
constexpr u32 LIST = 0x09720000u, STRIP = 0x09730000u, MATRICES = 0x09740000u, TEX_0 = 0x09750000u;
constexpr u32 CONTEXT = 0x5Au;
constexpr u32 MARK_RENDERER = 0x09760000u;  // what the marks' renderer creation (not built) hands back
constexpr u32 HIDDEN = 4;  // a layer no pass draws
// The layer flag of each effect layer (layer 0 has none).
constexpr u16 LAYER_FLAGS[5] = {0, 0x10, 0x400, 0x2000, 0x4000};

void note(const std::string& s) { services_test::note(s); }

class RenderLifecycleTest : public render_test::RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        use_real_heap();
        services_test::g_calls.clear();
        g_bars = 0;
        // The start-up as a real run leaves it for these managers: the id map (its lock made, the
        // map empty), the effect code with its table and registries, and the image's class tables
        // of the decal manager and the shadow slots.
        gcall<entry::idmap_statics_ctor>(ctx);
        gcall<entry::idmap_init>(ctx);
        live_fx::start(ctx, CONTEXT);
        put_vtable(entry::holder_object_vtable, {0, entry::holder_object_delete.addr, entry::strip_batch_list_draw.addr});
        put_vtable(entry::shadow_slot_vtable,
                   {entry::shadow_slot_destroy.addr, entry::shadow_slot_delete.addr, entry::shadow_slot_reset.addr});
        render_test::mode_case_tables_put();
        // The mark definitions' load is the real one: with the image's table of definitions not
        // known it defines no kind and goes on to make the marks' batch renderer, whose two
        // routines are not built and note their calls. A real run: surface_mark_batch_renderer_new
        // logs once and goes on with 0, so the marks have no renderer.
        stand_in_placeholder("surface_mark_batch_renderer_new", [](CpuContext& c, u32) {
            note("mark renderer");
            c.v0() = MARK_RENDERER;
        });
        // A real run: surface_mark_batches_build logs once that it is not built and goes on with 0 here.
        stand_in_placeholder("surface_mark_batches_build",
                             [](CpuContext& c, u32) { note("mark batches " + services_test::hex(c.a0())); });
        // The debug view's hook does nothing; the double shows where the first pass calls it.
        stand_in(entry::gfx_debug_overlay_hook, [](CpuContext&, u32) { note("debug_overlay"); });
        // A real run: where effect_queue_flush and effect_queue_flush_flagged give way to the image's
        // code at start-up, effect_draw_queued is not reached from them; else it logs once and goes on
        // with 0 here.
        stand_in_placeholder("effect_draw_queued",
                             [](CpuContext& c, u32) { note("queued " + services_test::hex(c.a0())); });
        put_vtable(LAYER_FX_VT, {0, LAYER_FX_DESTROY, LAYER_FX_DRAW, LAYER_FX_UPDATE});
        register_double(LAYER_FX_DESTROY, [](CpuContext& c, u32) { gcall<entry::cxx_operator_delete>(c, c.a0()); });
        register_double(LAYER_FX_UPDATE, [](CpuContext&, u32) { note("effect update"); });
        register_double(LAYER_FX_DRAW, [](CpuContext&, u32) {
            note("layer " + std::to_string(entry::effect_draw_layer_current.get()));
        });
        put_vtable(DECALS_VT, {0, 0, DECALS_DRAW});
        register_double(DECALS_DRAW, [](CpuContext& c, u32) { note("decals " + services_test::hex(c.a0())); });

        // One sequence scope, current, with one running node that answers the bars question.
        register_double(NODE_BARS, [](CpuContext& c, u32) {
            note("bars asked");
            c.v0() = g_bars;
        });
        const u32 scope = gcall<entry::handler_tables_scope_open>(ctx, 0x5Eu, 0u);
        entry::handler_registry.set(scope);
        guest_fill(NODE, 0, 0x100);
        put_word(NODE, NODE_VT);
        put_word(NODE_VT + 0x30, NODE_BARS);
        put_string(NODE_NAME, "cut");
        put_word(NODE + 4, NODE_NAME);
        gcall<entry::cutscene_register>(ctx, scope + hctx::named, NODE);
        gcall<entry::sequence_scope_request_start>(ctx, scope, NODE);
        gcall<entry::handler_tree_walk_all>(ctx);
        entry::draw_override.set(0);
        // A live one-line subtitle handed to an installed line routine shows where the pass draws it.
        register_double(LINE_HOOK, [](CpuContext&, u32) { note("subtitle"); });
        entry::subtitle_draw_hook.set(LINE_HOOK);
        wr16(entry::subtitle_text, 'A');
        wr16(entry::subtitle_text + 2, 0);
        entry::subtitle_display_time.set(1e9f);
    }
    Calls run(GuestEntry e) {
        services_test::g_calls.clear();
        gcall_addr(ctx, e.addr);
        return services_test::g_calls;
    }
    Calls run_at(u32 label) {
        services_test::g_calls.clear();
        call_at(label);
        return services_test::g_calls;
    }
    // An effect of the test class in the effect table, drawn in `layer`.
    u32 layer_effect(u32 layer) {
        const u32 e = gcall<entry::cxx_operator_new>(ctx, fxobj::size);
        guest_fill(e, 0, fxobj::size);
        wr32(e, LAYER_FX_VT);
        set(e, fxobj::flags, (u16)(LAYER_FLAGS[layer] | fxobj::CONSTRUCTED));
        const u32 handle = entry::effect_next_handle.get();
        entry::effect_next_handle.set(handle + 1);
        set(e, fxobj::handle, handle);
        gcall<entry::keyed_table_insert>(ctx, entry::effect_table, e, handle);
        return e;
    }
    void queue(u32 what) { gcall<entry::effect_queue_push>(ctx, entry::effect_table, what); }
    u32 queued() const { return get(entry::effect_table, ktab::queue_count); }
    // One shadow strip waiting in the strip pool, whose draw needs the shadow texture (a name of
    // our own stands in for the image's) and the frame's matrices.
    void shadow_strip() {
        put_string(entry::shadow_texture_name, "shadow");
        guest_fill(TEX_0, 0, texrec::size);
        set(TEX_0, texrec::cache_handle, -1);
        put_word(entry::texture_table, TEX_0);
        entry::texture_lod_step.set(1);
        entry::current_texture.set(-2);
        for (u32 i = 0; i < 4 * 5; ++i) wrf(STRIP + 4 * i, (float)i);
        gcall<entry::strip_pool_add>(ctx, STRIP, 4u);
        open_list(LIST);
        gcall<entry::matlib_init>(ctx, MATRICES, 1u, 1u, 2u, 1u);
        gcall<entry::matlib_update>(ctx);
        open_list(LIST);
    }
    u32 strips() const { return get(entry::shadow_strip_pool, spool::write_pos); }
    u32 pool() const { return rd32(entry::fx_pool_global); }
};

// What each manager's init leaves, its shutdown takes back, its world reset clears and its frame
// update moves on.
TEST_F(RenderLifecycleTest, InitShutdownResetAndUpdateReachEveryManager) {
    // Marks the lists must change: the effect code's handle counter and drain flag, the weather
    // word, the sky's switches.
    entry::effect_next_handle.set(99);
    entry::effect_queue_draining.set(1);
    entry::weather_value.set(7);
    entry::sky_third_layer_on.set(0);
    entry::sky_flag.set(0);
    entry::sky_angle.set(2.0f);
    const std::vector<u32> live_before = heap_live_blocks();

    EXPECT_EQ(run(entry::fx_init_all), (Calls{"mark renderer", "mark batches " + services_test::hex(MARK_RENDERER)}));
    EXPECT_EQ(entry::surface_mark_batch_renderer.get(), MARK_RENDERER);
    EXPECT_EQ(gcall<entry::decal_material_find>(ctx, 5u), 0u) << "no mark kind is defined";
    EXPECT_NE(rd16(entry::sphere_indices + 2), 0u) << "sphere mesh built";
    const u32 decals = entry::fx_decal_manager.get();
    ASSERT_TRUE(services_test::heap_holds(decals));
    EXPECT_EQ(rd32(decals), entry::holder_object_vtable);
    ASSERT_TRUE(services_test::heap_holds(pool()));
    EXPECT_EQ(get(pool(), fxpool::range_size), fxpool::RANGE_SIZE);
    EXPECT_EQ(get(pool(), fxpool::cached_handle), fxpool::NO_HANDLE);
    EXPECT_EQ(entry::sky_third_layer_on.get(), 1u);
    EXPECT_EQ(entry::sky_flag.get(), 1u);
    EXPECT_EQ(entry::sky_angle.get(), 0.0f);
    EXPECT_EQ(entry::weather_value.get(), 0u);
    EXPECT_EQ(entry::effect_next_handle.get(), 1u);
    EXPECT_EQ(entry::effect_queue_draining.get(), 0u);
    EXPECT_NE(entry::noise_ready.get(), 0u);
    const u32 beam_defs = entry::fxreg_owned_defs.get();
    EXPECT_TRUE(services_test::heap_holds(beam_defs));
    const u32 shadows = entry::drop_shadow_slots.get();
    ASSERT_NE(shadows, 0u);
    EXPECT_TRUE(services_test::heap_holds(shadows - 4));
    EXPECT_EQ(rd32(shadows), entry::shadow_slot_vtable);
    const std::vector<u32> live_after_init = heap_live_blocks();
    std::vector<u32> made_by_init;
    std::set_difference(live_after_init.begin(), live_after_init.end(), live_before.begin(), live_before.end(),
                        std::back_inserter(made_by_init));
    ASSERT_EQ(made_by_init.size(), 4u) << "decals, sprite pool, beam definitions, shadow slots";

    // The frame update: the effect list's frame counter starts again, a running fade moves on, and
    // the current scope's texture animations move by the frame step.
    const u32 scope = texanim_builder::scope(ctx, 0x51);
    const u32 glow = texanim_builder::add(ctx, scope, services_test::SCRATCH, "glow", {});
    wrf(glow + texanim_builder::RATE, 2.0f);
    entry::game_delta.set(0.25f);
    entry::anim_scope_entry.set(scope);
    entry::effect_frame_counter.set(5);
    ctx.setf(12, 1.0f);
    gcall<entry::screen_fade_start>(ctx, 1u, 0xFF102030u);
    const u32 colour_before = entry::fade_colour.get();
    layer_effect(0);
    EXPECT_EQ(run(entry::fx_update), Calls{"effect update"});
    EXPECT_EQ(entry::effect_frame_counter.get(), 0u);
    EXPECT_NE(entry::fade_colour.get(), colour_before) << "the fade moved on";
    EXPECT_EQ(rdf(glow + texanim_builder::TIME), 0.5f);

    // The world reset: the fade stops, the sky's third layer is on again, the sprite pool forgets
    // its cache, the effect table and the shadow strips are emptied, the decal manager stays.
    entry::sky_third_layer_on.set(0);
    set(pool(), fxpool::cached_handle, 3);
    shadow_strip();
    ASSERT_EQ(live_fx::effect_count(), 1u);
    ASSERT_EQ(strips(), 6u);
    const u32 pool_before = pool();
    ASSERT_NE(entry::fx_depth_target_id.get(), 999);
    EXPECT_EQ(run(entry::fx_reset), Calls{});
    EXPECT_EQ(entry::fx_depth_target_id.get(), 999) << "the depth target forgotten";
    EXPECT_EQ(entry::fade_mode.get(), 0u);
    EXPECT_EQ(entry::sky_third_layer_on.get(), 1u);
    EXPECT_EQ(pool(), pool_before);
    EXPECT_EQ(get(pool(), fxpool::cached_handle), fxpool::NO_HANDLE);
    EXPECT_EQ(live_fx::effect_count(), 0u);
    EXPECT_EQ(strips(), 0u);
    EXPECT_EQ(entry::fx_decal_manager.get(), decals);
    EXPECT_EQ(entry::drop_shadow_slots.get(), shadows);

    // The shutdown gives back every object the managers made.
    entry::sky_third_layer_on.set(0);
    EXPECT_EQ(run(entry::fx_shutdown_all), Calls{});
    EXPECT_EQ(entry::fx_decal_manager.get(), 0u);
    EXPECT_EQ(pool(), 0u);
    EXPECT_EQ(entry::fxreg_owned_defs.get(), 0u);
    EXPECT_EQ(entry::drop_shadow_slots.get(), 0u);
    EXPECT_EQ(entry::sky_third_layer_on.get(), 1u);
    for (const u32 b : made_by_init) EXPECT_FALSE(services_test::heap_holds(b)) << services_test::hex(b);
}

// Every pass with its switches on: the layer it draws (seen through a test effect in each layer),
// the queue it drains, the shadow strips it empties, the decal manager's draw, the fade drawn into
// the display list, the bars and the subtitle.
class RenderPassTest : public RenderLifecycleTest {
protected:
    void SetUp() override {
        RenderLifecycleTest::SetUp();
        gcall<entry::fx_init_all>(ctx);
        for (u32 layer = 0; layer <= HIDDEN; ++layer) layer_effect(layer);
        guest_fill(DECALS, 0, 16);
        put_word(DECALS, DECALS_VT);
        real_decals_ = entry::fx_decal_manager.get();
        entry::fx_decal_manager.set(DECALS);
        entry::fx_decal_draw_enabled.set(1);
        entry::effect_layers_enabled.set(1);
    }
    void TearDown() override {
        entry::fx_decal_manager.set(real_decals_);
        RenderLifecycleTest::TearDown();
    }
    void switches(u8 on) {
        entry::draw_switch_debug_view.set(on);
        set(entry::fog_settings, fog::on, (u8)on);
        entry::sky_third_layer_on.set(on);
        entry::drop_shadow_draw_enabled.set(on);
    }
    u32 real_decals_ = 0;
};

TEST_F(RenderPassTest, PassesRunTheirStepsWithEverySwitchOn) {
    switches(1);
    entry::view_index.set(1);
    wrf(entry::fog_settings + fog::density_of(1), 0.5f);
    entry::draw_override.set(1);
    g_bars = 1;
    shadow_strip();
    queue(0x111);
    EXPECT_EQ(run(entry::fx_draw_pass0), (Calls{"debug_overlay", "layer 0", "queued 111"}));
    EXPECT_EQ(strips(), 0u) << "the shadows were drawn";
    EXPECT_EQ(queued(), 0u);
    queue(0x222);
    EXPECT_EQ(run(entry::fx_draw_pass1), (Calls{"layer 1", "queued 222"}));
    EXPECT_EQ(run(entry::fx_draw_pass2), (Calls{"decals " + services_test::hex(DECALS)}));
    queue(0x333);
    EXPECT_EQ(run(entry::fx_draw_pass3), (Calls{"layer 2", "queued 333"}));
    EXPECT_EQ(entry::effect_draw_layer_current.get(), -1);

    // The fade is drawn first in the screen pass, into the display list (no bars here: their
    // quads go into the list too, see BarsAreBlackBandsAtTheTopAndTheBottom).
    g_bars = 0;
    ctx.setf(12, 1.0f);
    gcall<entry::screen_fade_start>(ctx, 1u, 0xFF102030u);
    open_list(LIST);
    EXPECT_EQ(run(entry::fx_draw_pass5), (Calls{"bars asked", "subtitle"}));
    EXPECT_FALSE(written(LIST).empty()) << "the fade's quad";
    gcall<entry::screen_fade_cancel>(ctx);
    open_list(LIST);
    EXPECT_EQ(run(entry::fx_draw_pass5), (Calls{"bars asked", "subtitle"}));
    EXPECT_TRUE(written(LIST).empty()) << "no fade, no quad";
    g_bars = 1;

    // Entered at their join labels, the passes run only what follows the label.
    shadow_strip();
    EXPECT_EQ(run_at((u32)fx_draw_pass0_label::at_0892CD08), (Calls{"layer 0"}));
    EXPECT_EQ(strips(), 6u) << "the shadows are drawn before the join";
    queue(0x444);
    EXPECT_EQ(run_at((u32)fx_draw_pass3_label::at_0892CC64), Calls{});
    EXPECT_EQ(queued(), 1u);
    EXPECT_EQ(run_at((u32)fx_draw_pass5_label::at_0892CDDC), (Calls{"subtitle"}));
}

// Switches off: the passes keep their unconditional steps; the fog density is consulted only
// with the debug-view switch and fog both on, and a float of 0 calls no hook; the bars are drawn
// only while a sequence holds the view and a running node asks for them.
TEST_F(RenderPassTest, SwitchesOffKeepTheUnconditionalSteps) {
    switches(0);
    struct DebugCase {
        u8 view_switch, fog_on;
        float density;
    };
    const DebugCase debug_cases[] = {{0, 0, 1.0f}, {1, 0, 1.0f}, {0, 1, 1.0f}, {1, 1, 0.0f}, {1, 1, -2.0f}};
    entry::view_index.set(0);
    for (const DebugCase& d : debug_cases) {
        entry::draw_switch_debug_view.set(d.view_switch);
        set(entry::fog_settings, fog::on, d.fog_on);
        wrf(entry::fog_settings + fog::density_of(0), d.density);
        EXPECT_EQ(run(entry::fx_draw_pass0), (Calls{"layer 0"})) << int(d.view_switch) << int(d.fog_on) << " " << d.density;
    }
    EXPECT_EQ(run(entry::fx_draw_pass1), (Calls{"layer 1"}));
    // Without the third layer the pass draws no layer and leaves the queue as it is.
    queue(0x555);
    EXPECT_EQ(run(entry::fx_draw_pass3), Calls{});
    EXPECT_EQ(queued(), 1u);
    entry::draw_override.set(0);
    g_bars = 1;
    EXPECT_EQ(run(entry::fx_draw_pass5), (Calls{"subtitle"})) << "no takeover";
    entry::draw_override.set(1);
    g_bars = 0;
    EXPECT_EQ(run(entry::fx_draw_pass5), (Calls{"bars asked", "subtitle"}));
}

// While a running node asks for them, the screen pass draws the two bars itself (the game's
// override word stays 0): opaque black bands of the bar fraction's height, one from the top edge
// and one ending at the bottom edge.
TEST_F(RenderPassTest, BarsAreBlackBandsAtTheTopAndTheBottom) {
    switches(1);
    entry::draw_override.set(1);
    g_bars = 1;
    // A display ratio that gives the fraction 1/4: w = 0.5 x (2 / 1 - 1), f = 1 / (2w + 1) x w.
    entry::aspect_rect_numerator.set(2.0f);
    entry::aspect_rect_l.set(1.0f);
    entry::aspect_rect_m.set(0.5f);
    entry::aspect_rect_denominator.set(1.0f);
    entry::screen_width.set(480);
    entry::screen_height.set(272);
    open_list(LIST);
    EXPECT_EQ(run(entry::fx_draw_pass5), (Calls{"bars asked", "subtitle"}));
    EXPECT_FALSE(written(LIST).empty()) << "the bars' quads";
    const u32 bar = entry::sequence_bar_sprite;
    EXPECT_EQ(get(bar, spr::first_colour), 0xFF000000u);
    // The sprite holds the second band drawn: from 3/4 of the height to the bottom edge.
    EXPECT_EQ(rdf(bar + spr::X), 0.0f);
    EXPECT_EQ(rdf(bar + spr::X + 4), 480.0f);
    EXPECT_EQ(rdf(bar + spr::Y), 204.0f);
    EXPECT_EQ(rdf(bar + spr::Y + 8), 272.0f);
}
}  // namespace

}  // namespace effects_render_lifecycle_unit_test

// The render effects' lifecycle lists and draw passes: every callee that is not built is a
// recording double, so each test reads the exact call order, the arguments that matter and the
// switch tests. The sequence scope services run for real over one scope with one running node,
// whose bars question (a playback routine, not built) is a double.
#include <map>
#include "game/animation/controllers/entries.h"
#include "game/match_events/entries.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/engine/fog_settings.h"
#include "game/flow/flow/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/model/handler_context.h"
#include "game/sequence_objects/entries.h"
#include "game/sound/entries.h"
#include "game/hud/entries.h"
#include "game/sound/cueplay/entries.h"
#include "tests/animation/texanim_builder.h"
#include "tests/effects/effects_fixture.h"
#include "tests/support/kernel_harness.h"

namespace effects_render_lifecycle_unit_test {

namespace {
using Calls = std::vector<std::string>;

struct Callee {
    const char* name;
    u32 addr;
    int args;  // how many of a0, a1 the record shows
};
std::map<u32, Callee> g_callees;
u32 g_bars = 0;  // what the running node answers when asked for the screen bars
constexpr u32 NODE = 0x09700000u, NODE_VT = NODE + 0x100, NODE_NAME = NODE + 0x200;
constexpr u32 NODE_BARS = test_entry(80), BARS_HOOK = test_entry(81);

void record(CpuContext& c, u32 entry) {
    const auto it = g_callees.find(entry);
    std::string s = it == g_callees.end() ? "unknown " + services_test::hex(entry) : it->second.name;
    const int n = it == g_callees.end() ? 0 : it->second.args;
    if (n >= 1) s += " " + services_test::hex(c.a0());
    if (n >= 2) s += " " + services_test::hex(c.a1());
    services_test::note(s);
    c.v0() = 0;
}

class RenderLifecycleTest : public EffectsFixture {
protected:
    void SetUp() override {
        EffectsFixture::SetUp();
        g_bars = 0;
        const Callee callees[] = {
            {"sphere_mesh_build", entry::sphere_mesh_build.addr, 0},
            {"fx_decal_init", entry::fx_decal_init.addr, 0},
            {"fx_decal_shutdown", entry::fx_decal_shutdown.addr, 0},
            {"fx_decal_reset", entry::fx_decal_reset.addr, 0},
            {"fx_decal_draw", entry::fx_decal_draw.addr, 0},
            {"fx_pool_init", entry::fx_pool_init.addr, 0},
            {"fx_pool_shutdown_entry", entry::fx_pool_shutdown_entry.addr, 0},
            {"fx_pool_reset_entry", entry::fx_pool_reset_entry.addr, 0},
            {"fx_pool_draw_if_enabled", entry::fx_pool_draw_if_enabled.addr, 1},
            {"sky_env_init", entry::sky_env_init.addr, 0},
            {"sky_env_shutdown_entry", entry::sky_env_shutdown_entry.addr, 0},
            {"sky_env_reset_entry", entry::sky_env_reset_entry.addr, 0},
            {"weather_fx_init", entry::weather_fx_init.addr, 0},
            {"weather_fx_shutdown", entry::weather_fx_shutdown.addr, 0},
            {"weather_fx_reset", entry::weather_fx_reset.addr, 0},
            {"weather_fx_draw", entry::weather_fx_draw.addr, 0},
            {"effects_init", entry::effects_init.addr, 0},
            {"effects_shutdown", entry::effects_shutdown.addr, 0},
            {"effects_reset", entry::effects_reset.addr, 0},
            {"effects_update", entry::effects_update.addr, 0},
            {"effects_draw_layer", entry::effects_draw_layer.addr, 1},
            {"effect_queue_flush_flagged", entry::effect_queue_flush_flagged.addr, 0},
            {"noise_init", entry::noise_init.addr, 0},
            {"fxreg_init", entry::fxreg_init.addr, 0},
            {"fxreg_shutdown", entry::fxreg_shutdown.addr, 0},
            {"fxreg_reset", entry::fxreg_reset.addr, 0},
            {"fxreg_update", entry::fxreg_update.addr, 0},
            {"fxreg_draw", entry::fxreg_draw.addr, 0},
            {"screen_fade_init", entry::screen_fade_init.addr, 0},
            {"screen_fade_shutdown", entry::screen_fade_shutdown.addr, 0},
            {"screen_fade_draw", entry::screen_fade_draw.addr, 0},
            {"screen_overlay_reset", entry::screen_overlay_reset.addr, 0},
            {"screen_overlay_update", entry::screen_overlay_update.addr, 0},
            {"weather_tint_draw_if_enabled", entry::weather_tint_draw_if_enabled.addr, 0},
            {"overlay_hook_draw_if_enabled", entry::overlay_hook_draw_if_enabled.addr, 0},
            {"fx_target_depth_init", entry::fx_target_depth_init.addr, 0},
            {"fx_target_depth_shutdown", entry::fx_target_depth_shutdown.addr, 0},
            {"fx_target_depth_reset", entry::fx_target_depth_reset.addr, 0},
            {"fx_target_depth_update", entry::fx_target_depth_update.addr, 0},
            {"fx_target_depth_draw", entry::fx_target_depth_draw.addr, 0},
            {"drop_shadow_init", entry::drop_shadow_init.addr, 0},
            {"drop_shadow_shutdown", entry::drop_shadow_shutdown.addr, 0},
            {"drop_shadow_reset", entry::drop_shadow_reset.addr, 0},
            {"drop_shadow_draw", entry::drop_shadow_draw.addr, 0},
            {"fx_init_hook", entry::fx_init_hook.addr, 0},
            {"fx_update_hook", entry::fx_update_hook.addr, 0},
            {"fx_reset_hook", entry::fx_reset_hook.addr, 0},
            {"fx_shutdown_hook", entry::fx_shutdown_hook.addr, 0},
            {"begin", entry::fx_pass_begin_hook.addr, 1},
            {"end", entry::fx_pass_end_hook.addr, 1},
            {"fx_pass0_hook", entry::fx_pass0_hook.addr, 0},
            {"late1", entry::late_objects_fx_hook1.addr, 0},
            {"late2", entry::late_objects_fx_hook2.addr, 0},
            {"late3", entry::late_objects_fx_hook3.addr, 0},
            {"late4", entry::late_objects_fx_hook4.addr, 0},
            {"late5", entry::late_objects_fx_hook5.addr, 0},
            {"late6", entry::late_objects_fx_hook6.addr, 0},
        };
        g_callees.clear();
        for (const Callee& c : callees) {
            g_callees[c.addr] = c;
            register_double(c.addr, record);
        }
        // One sequence scope, current, with one running node that answers the bars question; the
        // bars themselves are drawn by the override hook, which notes them.
        register_double(NODE_BARS, [](CpuContext& c, u32) {
            services_test::note("bars asked");
            c.v0() = g_bars;
        });
        register_double(BARS_HOOK, [](CpuContext&, u32) { services_test::note("bars drawn"); });
        entry::sequence_bars_override.set(BARS_HOOK);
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
        // A live one-line subtitle drawn through the HUD's routine shows where the pass draws it.
        register_double(entry::hud_caption_line, [](CpuContext&, u32) { services_test::note("subtitle"); });
        entry::subtitle_draw_hook.set(entry::hud_caption_line.addr);
        wr16(entry::subtitle_text, 'A');
        wr16(entry::subtitle_text + 2, 0);
        entry::subtitle_display_time.set(1e9f);
        stand_in_placeholder("gfx_debug_overlay_hook", [](CpuContext&, u32) { services_test::note("debug_overlay"); });
    }
    Calls run(GuestEntry e) {
        services_test::g_calls.clear();
        gcall_addr(ctx, e.addr);
        return calls();
    }
    Calls run_at(u32 label) {
        services_test::g_calls.clear();
        call_at(label);
        return calls();
    }
    void switches(u8 on) {
        entry::draw_switch_debug_view.set(on);
        set(entry::fog_settings, fog::on, (u8)on);
        entry::sky_third_layer_on.set(on);
    }
    const std::string pool = "fx_pool_draw_if_enabled " + services_test::hex(entry::fx_pool_global);
};

TEST_F(RenderLifecycleTest, InitShutdownResetAndUpdateCallTheirListsInOrder) {
    // The update moves the current scope's texture animations on by the frame step.
    const u32 scope = texanim_builder::scope(ctx, 0x51);
    const u32 glow = texanim_builder::add(ctx, scope, services_test::SCRATCH, "glow", {});
    wrf(glow + texanim_builder::RATE, 2.0f);
    entry::game_delta.set(0.25f);
    entry::anim_scope_entry.set(scope);
    struct Case {
        GuestEntry fn;
        Calls want;
    };
    const Case cases[] = {
        {entry::fx_init_all,
         {"sphere_mesh_build", "fx_decal_init", "fx_pool_init", "sky_env_init", "weather_fx_init", "effects_init",
          "noise_init", "fxreg_init", "screen_fade_init", "fx_target_depth_init", "drop_shadow_init", "fx_init_hook",
          "late1"}},
        {entry::fx_shutdown_all,
         {"late2", "fx_shutdown_hook", "fx_target_depth_shutdown", "screen_fade_shutdown", "fxreg_shutdown",
          "weather_fx_shutdown", "sky_env_shutdown_entry", "fx_pool_shutdown_entry", "fx_decal_shutdown",
          "effects_shutdown", "drop_shadow_shutdown"}},
        {entry::fx_reset,
         {"late3", "fx_reset_hook", "fx_target_depth_reset", "screen_overlay_reset", "fxreg_reset", "weather_fx_reset",
          "sky_env_reset_entry", "fx_pool_reset_entry", "fx_decal_reset", "effects_reset", "drop_shadow_reset"}},
        {entry::fx_update,
         {"fxreg_update", "effects_update", "screen_overlay_update", "fx_target_depth_update", "fx_update_hook",
          "late4"}},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.fn), c.want) << c.want.front();
    EXPECT_EQ(rdf(glow + texanim_builder::TIME), 0.5f);
}

TEST_F(RenderLifecycleTest, PassesRunTheirStepsWithEverySwitchOn) {
    switches(1);
    entry::view_index.set(1);
    wrf(entry::fog_settings + fog::density_of(1), 0.5f);
    entry::draw_override.set(1);
    g_bars = 1;
    const Calls pass0 = {"begin 0", "drop_shadow_draw", "late5", "debug_overlay", pool, "fx_pass0_hook",
                         "effects_draw_layer 0", "effect_queue_flush_flagged", "fxreg_draw", "late6",
                         "fx_target_depth_draw", "weather_tint_draw_if_enabled", "weather_fx_draw",
                         "overlay_hook_draw_if_enabled", "end 0"};
    EXPECT_EQ(run(entry::fx_draw_pass0), pass0);
    EXPECT_EQ(run(entry::fx_draw_pass1), (Calls{"begin 1", "effects_draw_layer 1", "effect_queue_flush_flagged", "end 1"}));
    EXPECT_EQ(run(entry::fx_draw_pass2), (Calls{"begin 2", "fx_decal_draw", "end 2"}));
    EXPECT_EQ(run(entry::fx_draw_pass3), (Calls{"begin 3", "effects_draw_layer 2", "effect_queue_flush_flagged", "end 3"}));
    EXPECT_EQ(run(entry::fx_draw_pass5), (Calls{"begin 5", "screen_fade_draw", "bars asked", "bars drawn", "subtitle", "end 5"}));

    // Entered at their join labels, the passes run only what follows the label.
    EXPECT_EQ(run_at((u32)fx_draw_pass0_label::at_0892CD08), Calls(pass0.begin() + 4, pass0.end()));
    EXPECT_EQ(run_at((u32)fx_draw_pass3_label::at_0892CC64), (Calls{"end 3"}));
    EXPECT_EQ(run_at((u32)fx_draw_pass5_label::at_0892CDDC), (Calls{"subtitle", "end 5"}));
}

// Switches off: the passes keep their unconditional steps; the fog density is consulted only
// with the debug-view switch and fog both on, and a float of 0 calls no hook; the bars are drawn
// only while a sequence holds the view and a running node asks for them.
TEST_F(RenderLifecycleTest, SwitchesOffKeepTheUnconditionalSteps) {
    switches(0);
    const Calls pass0_quiet = {"begin 0", "drop_shadow_draw", "late5", pool, "fx_pass0_hook", "effects_draw_layer 0",
                               "effect_queue_flush_flagged", "fxreg_draw", "late6", "fx_target_depth_draw",
                               "weather_tint_draw_if_enabled", "weather_fx_draw", "overlay_hook_draw_if_enabled",
                               "end 0"};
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
        EXPECT_EQ(run(entry::fx_draw_pass0), pass0_quiet) << int(d.view_switch) << int(d.fog_on) << " " << d.density;
    }
    EXPECT_EQ(run(entry::fx_draw_pass1), (Calls{"begin 1", "effects_draw_layer 1", "effect_queue_flush_flagged", "end 1"}));
    EXPECT_EQ(run(entry::fx_draw_pass3), (Calls{"begin 3", "end 3"}));
    entry::draw_override.set(0);
    g_bars = 1;
    EXPECT_EQ(run(entry::fx_draw_pass5), (Calls{"begin 5", "screen_fade_draw", "subtitle", "end 5"})) << "no takeover";
    entry::draw_override.set(1);
    g_bars = 0;
    EXPECT_EQ(run(entry::fx_draw_pass5), (Calls{"begin 5", "screen_fade_draw", "bars asked", "subtitle", "end 5"}));
}

}  // namespace

}  // namespace effects_render_lifecycle_unit_test

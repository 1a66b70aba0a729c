// The effect-layer vertex buffer: the layer draw's bracket, the driver's room check and state
// switches, and the flush that draws one strip per run of like state.
#include <functional>
#include "game/console/console.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "tests/effects/fxlayer_fixture.h"

namespace effects_effect_layer_buffer_unit_test {
namespace {

using namespace fxl_test;

namespace {

class EffectLayerBufferTest : public FxLayerFixture {
protected:
    void SetUp() override {
        FxLayerFixture::SetUp();
        // The layer texture's name (a text of our own stands in for the image's) in the real id
        // map, as a level's loading leaves it.
        use_real_heap();
        gcall<entry::idmap_statics_ctor>(ctx);
        gcall<entry::idmap_init>(ctx);
        put_string(entry::fxlayer_texture_name, "fxlayer");
        texture_ = (i32)gcall<entry::idmap_acquire_by_name>(ctx, entry::fxlayer_texture_name, 1u, 0u);  // the shared bank
        ASSERT_GE(texture_, 0);
        ASSERT_LT(texture_, 9) << "a handle the fixture has a texture record for";
        entry::fxlayer_texture.set(fxlayer::TEXTURE_UNKNOWN);
        set(DEF, fxlayer::pd::texture, texture_);  // the definition draws with the layer texture
        for (u32 i = 0; i < 8; ++i) particle(i, {0, 0, 0});
    }
    void emit(u32 n, u32 obj_flags = 0) {
        set(OBJ, fxbase::flags, (u16)obj_flags);
        set(OBJ, fxbase::frustum_mask, (u8)1);
        gcall<entry::fxgen_emit>(ctx, OBJ, PARTS, n, DEF, 0u);
    }
    i32 texture_ = -1;  // the id map's handle of the layer texture
};

TEST_F(EffectLayerBufferTest, LikeStateIsOneDrawAndChangesFlushFirst) {
    begin_frame(1);
    EXPECT_EQ(entry::fxlayer_texture.get(), texture_);
    emit(1);
    emit(2);
    clear_log();
    gcall<entry::fxlayer_draw_end>(ctx);
    sync_log();
    const u32 half = entry::fxlayer_vertices;
    ASSERT_EQ(g_draws, (std::vector<Draw>{{4, 0x19F, 18, half}}));
    EXPECT_EQ(g_log, (std::vector<std::string>{"mode 10", "writeback 0 18", "draw 18"}));

    // Next layer draw of the same frame: another texture flushes what came before, and a
    // depth-always owner flushes again with the depth function switched.
    gcall<entry::fxlayer_draw_begin>(ctx);
    clear_log();
    emit(1);
    set(DEF, fxlayer::pd::texture, 9);
    emit(1);
    emit(1, 0x800);
    gcall<entry::fxlayer_draw_end>(ctx);
    sync_log();
    EXPECT_EQ(g_log, (std::vector<std::string>{"writeback 18 6", "draw 6", "bind 9", "writeback 24 6", "draw 6",
                                               "depth 1", "writeback 30 6", "draw 6"}));
    EXPECT_EQ(g_draws.back().addr, half + 30 * 24);
}

TEST_F(EffectLayerBufferTest, HalfFollowsTheBufferIndexAndRestartsEachFrame) {
    entry::list_index.set(1);
    begin_frame(5);
    emit(1);
    gcall<entry::fxlayer_draw_end>(ctx);
    sync_log();
    ASSERT_EQ(g_draws.size(), 1u);
    EXPECT_EQ(g_draws[0].addr, entry::fxlayer_vertices + fxlayer::HALF_BYTES);
    begin_frame(5);
    EXPECT_EQ(written(), 6u);
    begin_frame(6);
    EXPECT_EQ(written(), 0u);
    EXPECT_EQ(entry::fxlayer_flush_start.get(), 0u);
}

// Emitters that do not fit are skipped whole, without a flush; later small ones still fit. The
// room asked for counts every selected view.
TEST_F(EffectLayerBufferTest, FullHalfSkipsWholeEmitters) {
    begin_frame(1);
    entry::fxlayer_write_pos.set(6120);
    entry::fxlayer_flush_start.set(6120);
    clear_log();
    emit(4);  // 24 more would reach 6144
    sync_log();
    EXPECT_EQ(written(), 6120u);
    EXPECT_TRUE(g_log.empty() || g_log.back().rfind("draw", 0) != 0);
    emit(3);
    EXPECT_EQ(written(), 6138u);

    entry::view_count.set(2);
    set(OBJ, fxbase::frustum_mask, (u8)3);
    entry::fxlayer_write_pos.set(6120);
    gcall<entry::fxgen_emit>(ctx, OBJ, PARTS, 3u, DEF, 0u);  // 18 for one view, 36 for two
    EXPECT_EQ(written(), 6120u);
    gcall<entry::fxgen_emit>(ctx, OBJ, PARTS, 1u, DEF, 0u);
    EXPECT_EQ(written(), 6132u);
    sync_log();
    EXPECT_TRUE(g_draws.empty());
}

TEST_F(EffectLayerBufferTest, GeneratorsNeverWritePastTheHalf) {
    begin_frame(1);
    entry::fxlayer_write_pos.set(6132);
    basic(4);
    EXPECT_EQ(written(), 6144u);
    entry::fxlayer_write_pos.set(6120);
    make_def(fxlayer::pd::GRID | fxlayer::pd::CROSS_FADE);
    ext(1);
    EXPECT_EQ(written(), 6120u);
}

TEST_F(EffectLayerBufferTest, DefinitionsWithoutFramesAreNotDrawn) {
    begin_frame(1);
    set(DEF, fxlayer::pd::frame_count, 0u);
    set(DEF, fxlayer::pd::texture, 9);
    emit(2);
    basic(2);
    ext(2);
    EXPECT_EQ(written(), 0u);
    EXPECT_EQ(entry::fxlayer_texture.get(), texture_);
}

TEST_F(EffectLayerBufferTest, WorldResetLooksTheTextureUpAgain) {
    begin_frame(1);
    EXPECT_EQ(entry::fxlayer_texture.get(), texture_);
    // A known texture is not looked up again: another handle put in its place stays.
    entry::fxlayer_texture.set(9);
    begin_frame(2);
    EXPECT_EQ(entry::fxlayer_texture.get(), 9);
    gcall<entry::fxlayer_forget_texture>(ctx);
    EXPECT_EQ(entry::fxlayer_texture.get(), -2);
    begin_frame(3);
    EXPECT_EQ(entry::fxlayer_texture.get(), texture_);
}

TEST_F(EffectLayerBufferTest, EmptyFlushOnlyMovesTheFlushStart) {
    entry::fxlayer_pending.set(0);
    entry::fxlayer_write_pos.set(30);
    entry::fxlayer_flush_start.set(12);
    clear_log();
    gcall<entry::fxlayer_buffer_flush>(ctx);
    sync_log();
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(entry::fxlayer_flush_start.get(), 30u);
}

// Only with the console flag on do extended definitions reach the extended generator, with the
// owner's scale when asked and the basis from the owner's virtual slot. Each emit's vertices are
// compared with those the generator it should reach writes when called with those arguments.
TEST_F(EffectLayerBufferTest, ConsoleFlagRoutesExtendedDefinitions) {
    // Particles that differ, moving, and a basis that turns the quads, so that every generator
    // and argument writes other vertices.
    for (u32 i = 0; i < 3; ++i) particle(i, {(float)i, 2.0f * i, 1.0f}, 0.25f * i, 0.5f, {1.0f, 0.5f * i, 2.0f});
    const float basis[9] = {2, 0, 0, 0, 0, 3, 0, 4, 0};
    for (u32 k = 0; k < 9; ++k) wrf(BASIS + 4 * k, basis[k]);
    set(OBJ, fxbase::size_scale, 2.5f);
    entry::fxgen_default_scale.set(0.75f);
    set(OBJ, fxbase::flags, (u16)0);
    set(OBJ, fxbase::frustum_mask, (u8)1);
    // The vertices one call writes into a fresh frame.
    u32 frame = 10;
    auto vertices = [&](const std::function<void()>& call) {
        begin_frame(++frame);
        call();
        std::vector<u32> out;
        for (u32 a = entry::fxlayer_vertices; a < fxlayer::vertex_at(written()); a += 4) out.push_back(rd32(a));
        return out;
    };
    auto emitted = [&] { return vertices([&] { gcall<entry::fxgen_emit>(ctx, OBJ, PARTS, 3u, DEF, 0u); }); };
    auto basic_gen = [&] { return vertices([&] { gcall<entry::fxgen_particles_basic>(ctx, 1u, PARTS, 3u, DEF, OBJ); }); };
    auto ext_gen = [&](u32 b, float scale) {
        return vertices([&] { gcall<entry::fxgen_particles_ext>(ctx, 1u, b, PARTS, 3u, DEF, 0u, OBJ, scale); });
    };
    struct Case {
        u8 console;
        u32 flags;
        bool ext;
        float scale;
    } cases[] = {{0, fxlayer::pd::STRETCHED, false, 0},
                 {1, 0x8, false, 0},
                 {1, fxlayer::pd::AXES_12, true, 0.75f},
                 {1, fxlayer::pd::AXES_12 | fxlayer::pd::OWNER_SCALE, true, 2.5f}};
    for (const Case& c : cases) {
        entry::fxlayer_console_flag.set(c.console);
        set(DEF, fxlayer::pd::flags, c.flags);
        const std::vector<u32> got = emitted();
        ASSERT_FALSE(got.empty()) << c.flags;
        const std::vector<u32> want = c.ext ? ext_gen(BASIS, c.scale) : basic_gen();
        const std::vector<u32> other = c.ext ? basic_gen() : ext_gen(BASIS, 0.75f);
        EXPECT_EQ(got, want) << c.flags;
        EXPECT_NE(got, other) << c.flags << ": the generators must differ for the check to mean anything";
        if (c.ext) {
            EXPECT_NE(got, ext_gen(BASIS, c.scale == 0.75f ? 2.5f : 0.75f)) << "the scale shows";
        }
        if (c.ext) {
            EXPECT_NE(got, ext_gen(0u, c.scale)) << "the basis shows";
        }
    }
    // The basis slot is called through the dispatcher whatever it holds: a word that names no
    // routine stops the run with a fatal that names it, rather than leaving the quads unturned.
    put_vtable(VT, {0, 0, 0, 0, 0, 0, 0x09180000u});
    EXPECT_NE(fatal_message_of([&] { emitted(); }).find("Jump to unknown address 09180000"), std::string::npos);
}

// The console flag is registered under its name (once: a name the console knows is left alone),
// and the vertex counts the generators rely on are checked.
TEST_F(EffectLayerBufferTest, ConsoleFlagRegistrationAndStartupChecks) {
    constexpr u32 NAME = 0x09140000u;
    const std::string name = "Fx.Layers";
    for (u32 i = 0; i <= name.size(); ++i) wr16(NAME + 2 * i, i < name.size() ? (u16)name[i] : 0);
    entry::fxlayer_flag_name.set(NAME);
    gcall<entry::fxlayer_register_cvars>(ctx);
    const u32 var = console::find_variable(ctx, NAME);
    ASSERT_NE(var, 0u);
    EXPECT_EQ(get(var, cvar::value), u32{entry::fxlayer_console_flag.addr});
    const size_t live = heap_live_blocks().size();
    gcall<entry::fxlayer_register_cvars>(ctx);
    EXPECT_EQ(heap_live_blocks().size(), live) << "registered once";
    EXPECT_EQ(console::find_variable(ctx, NAME), var);
    entry::fxgen_grid_vertices.set(27);
    log_capture_start();
    gcall<entry::fxlayer_register_cvars>(ctx);
    EXPECT_TRUE(log_contains("27"));
    EXPECT_EQ(gcall<entry::fxlayer_query_zero>(ctx), 0u);
}

// A set flush hook word is called through the dispatcher before the draw: a routine it names
// runs, and a word that names none stops the run with a fatal that names it.
TEST_F(EffectLayerBufferTest, FlushCallsTheHookWordBeforeTheDraw) {
    constexpr u32 HOOK = 0x09150000u;
    static size_t draws_at_hook;
    static u32 hook_calls;
    hook_calls = 0;
    register_double(HOOK, [](CpuContext&, u32) {
        ++hook_calls;
        sync_log();
        draws_at_hook = g_draws.size();
    });
    entry::fxlayer_flush_hook.set(HOOK);
    entry::fxlayer_pending.set(6);
    clear_log();
    gcall<entry::fxlayer_buffer_flush>(ctx);
    sync_log();
    EXPECT_EQ(hook_calls, 1u);
    EXPECT_EQ(draws_at_hook, 0u);
    EXPECT_EQ(g_draws.size(), 1u);
    entry::fxlayer_flush_hook.set(HOOK + 0x100);
    entry::fxlayer_pending.set(6);
    EXPECT_NE(fatal_message_of([&] { gcall<entry::fxlayer_buffer_flush>(ctx); }).find("Jump to unknown address 09150100"),
              std::string::npos);
}
}  // namespace

}  // namespace
}  // namespace effects_effect_layer_buffer_unit_test

// Test support for the effect objects: the game heap, the random-insertion constants set to
// plain values (chance 1, scale 2^-31 so a draw lies in [0, 1)), a seeded generator, and a test
// class for effect objects whose destroy, draw and update slots note a line in calls(). The
// layer draws run for real on the started render device (tests/effects/effect_layer_device.h),
// inside an open frame; a test class's draw also queues one particle, owned by the effect, in the
// sorted draw list, so what a layer pass drew shows in the frame's display list. Before each of
// its notes, a test class's routine first notes what the display list gained since the last look.
#pragma once
#include <string>
#include "game/effects/effects.h"
#include "game/effects/render/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/game_rng.h"
#include "tests/effects/effect_layer_device.h"
#include "tests/platform/services_fixture.h"
#include "tests/support/live_effects.h"

namespace fx_test {
constexpr u32 FX_VT = 0x09210000u, FX_DESTROY = 0x09210100u, FX_DRAW = 0x09210104u, FX_UPDATE = 0x09210108u,
              FX_BASIS = 0x0921010Cu;
// The particle a test class's draw queues: one, at (0, 0, -5), of the definition at PDEF (drawn
// with texture handle g_batch_texture).
constexpr u32 PDEF = 0x09211000u, PARTICLE = 0x09211400u, TINT = 0x09211440u;
inline fx_device::DeviceLog g_device;
inline i32 g_batch_texture = -1;
// Notes what the display list gained since the last look, then `s`.
inline void note(CpuContext& c, const std::string& s) {
    g_device.sync(c, services_test::g_calls);
    services_test::note(s);
}
inline std::string h(const char* what, u32 e) { return std::string(what) + " " + std::to_string(get(e, fxobj::handle)); }
// Queues the test particle, owned by effect `e` and seen by view 0 this frame, in the sorted draw
// list as a real emitter's draw would.
inline void queue_particle(CpuContext& c, u32 e) {
    set(e, fxbase::mask_frame, entry::frame_count.get());
    set(e, fxbase::frustum_mask, u8{1});
    gcall<entry::fxdraw_list_add>(c, entry::sorted_draw_list, PDEF, PARTICLE, 1u, TINT, e, 0u);
}
inline void destroy(CpuContext& c, u32) {
    const u32 e = c.a0();  // the device sync in note() uses the registers
    note(c, h("destroy", e));
    gcall<entry::cxx_operator_delete>(c, e);
}
inline void draw(CpuContext& c, u32) {
    note(c, h("draw", c.a0()));
    queue_particle(c, c.a0());
}
inline void update(CpuContext& c, u32) { note(c, h("update", c.a0())); }
}  // namespace fx_test

class EffectsFixture : public render_test::StartedDeviceFixture {
protected:
    void SetUp() override {
        StartedDeviceFixture::SetUp();
        using namespace fx_test;
        services_test::g_calls.clear();
        use_real_heap();
        // The device, the layer's textures (the layer texture and two more) and the effects'
        // start-up, then a frame opened for the layer draws.
        start_device();
        textures = fx_device::layer_start(ctx, {"fx/one.tga", "fx/two.tga"});
        for (i32 t : textures) ASSERT_GE(t, 0);
        g_batch_texture = textures[1];
        fx_device::particle_def_put(PDEF, g_batch_texture);
        guest_fill(PARTICLE, 0, particle::size);
        wrf(PARTICLE + 8, -5.0f);
        for (u32 i = 0; i < 4; ++i) wrf(TINT + 4 * i, 1.0f);
        for (auto v : {entry::keyed_table_top_chance, entry::keyed_table_insert_chance}) v.set(1.0f);
        for (auto v : {entry::keyed_table_top_scale, entry::keyed_table_insert_scale, entry::keyed_table_remove_scale,
                       entry::keyed_table_join_scale})
            v.set(1.0f / 2147483648.0f);
        seed(12345u);
        // The test class has no basis of its own: its basis slot (+24, which the extended
        // particle generator's driver calls) answers 0, so its quads face the camera.
        put_vtable(FX_VT, {0, FX_DESTROY, FX_DRAW, FX_UPDATE, 0, 0, FX_BASIS});
        register_double(FX_DESTROY, destroy);
        register_double(FX_DRAW, draw);
        register_double(FX_UPDATE, update);
        register_double(FX_BASIS, [](CpuContext& c, u32) { c.v0() = 0; });
        // The effect objects' own queued draw is not built: its stand-in notes the effect and
        // queues its particle as the test class's draw does. A real run: where effect_queue_flush
        // and effect_queue_flush_flagged give way to the image's code at start-up, effect_draw_queued
        // is not reached from them; else it logs once and goes on with 0, so a queued effect draws
        // nothing.
        stand_in_placeholder("effect_draw_queued", [](CpuContext& c, u32) {
            note(c, h("queued", c.a0()));
            queue_particle(c, c.a0());
        });
        // The effect table and the sorted draw list, each made by its own routine (the suites that
        // need the effects file's whole static initialiser, registries included, run it themselves
        // after their own set-up; it makes both again).
        gcall<entry::keyed_table_construct>(ctx, entry::effect_table);
        gcall<entry::fxdraw_list_init>(ctx, entry::sorted_draw_list);
        entry::effect_next_handle.set(1);
        fx_device::frame_open(ctx, g_device);
    }
    const std::vector<std::string>& calls() const { return services_test::g_calls; }
    size_t live_blocks() const { return heap_live_blocks().size(); }
    // The notes with what the display list gained since the last look noted after them.
    const std::vector<std::string>& drawn_calls() {
        fx_test::g_device.sync(ctx, services_test::g_calls);
        return services_test::g_calls;
    }
    // Readies a layer pass to show on the display list: the world drawn before it left lighting
    // on and another texture bound (here: texturing forgotten), so the pass's begin writes
    // "bind <its texture>" and "lighting off". Forgets what was noted so far.
    void ready_pass() {
        gcall<entry::gfx_set_lighting>(ctx, 1u);
        gcall<entry::gfx_bind_texture>(ctx, (u32)-2);
        drawn_calls();
        services_test::g_calls.clear();
    }
    // What a pass's begin binds: the layer texture (the first handle the test made, found by
    // name once), then the texture the display list showed bound last. The layer holds that one.
    i32 begin_texture() const {
        const i32 last = fx_test::g_device.last_bound;
        EXPECT_EQ(entry::fxlayer_texture.get(), last >= 0 ? last : fxlayer::TEXTURE_UNKNOWN)
            << "the layer holds the texture it drew with last";
        return last >= 0 ? last : textures[0];
    }
    // What a layer pass over effects notes when the display list shows its begin, its draws and
    // destructions (`between`), its sorted flush and its end: the begin binds its texture and
    // switches lighting off; the sorted flush draws the `queued` particles the test class queued
    // (binding their texture first when the begin bound another) and the end draws them as one
    // strip from the vertex past those the display list showed drawn in this frame so far. Call
    // it before the pass, which runs in the frame of the last one (so its begin does not start the
    // writes again).
    std::vector<std::string> pass_calls(const std::vector<std::string>& between, u32 queued) {
        drawn_calls();  // what was drawn so far
        const u32 from = fx_test::g_device.drawn_this_frame();
        EXPECT_EQ(entry::fxlayer_write_pos.get(), from) << "the layer writes on past the vertices drawn in this frame";
        const i32 begin = begin_texture();
        std::vector<std::string> want{"bind " + std::to_string(begin), "lighting off"};
        want.insert(want.end(), between.begin(), between.end());
        if (queued == 0) return want;
        if (begin != fx_test::g_batch_texture) want.push_back("bind " + std::to_string(fx_test::g_batch_texture));
        want.push_back("strip " + std::to_string(6 * queued) + " from " + std::to_string(from));
        return want;
    }
    std::vector<i32> textures;  // the id map's handles: the layer texture, then two more
    void seed(u32 a) {
        wr32(entry::rng_main, a);
        wr32(entry::rng_main + 4, 0x9E3779B9u);
    }
    // A constructed effect of the given layer flags, owned by the table.
    u32 make_effect(u16 flags = 0, u32 table = entry::effect_table) {
        const u32 e = gcall<entry::cxx_operator_new>(ctx, fxobj::size);
        for (u32 off = 0; off < fxobj::size; off += 4) wr32(e + off, 0);
        wr32(e, fx_test::FX_VT);
        set(e, fxobj::flags, (u16)(flags | fxobj::CONSTRUCTED));
        const u32 handle = entry::effect_next_handle.get();
        entry::effect_next_handle.set(handle + 1);
        set(e, fxobj::handle, handle);
        gcall<entry::keyed_table_insert>(ctx, table, e, handle);
        return e;
    }
    // The image's words of the three effect resource registries: their names and class tables.
    void effect_registry_words_put() { live_fx::registry_words_put(); }
    u32 count(u32 table = entry::effect_table) { return get(table, ktab::element_count); }
    u32 slot(u32 i, u32 table = entry::effect_table) { return rd32(get(table, ktab::elements) + 4 * i); }
    u32 lookup(u32 handle, u32 table = entry::effect_table) {
        return gcall<entry::keyed_table_get>(ctx, table, handle);
    }
};

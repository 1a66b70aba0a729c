// Test support for the effect objects: the arena heap, the random-insertion constants set to
// plain values (chance 1, scale 2^-31 so a draw lies in [0, 1)), a seeded generator, and
// doubles for effect objects (their destroy, draw and update slots) and for the render calls
// around a draw pass. Every double writes a line to calls().
#pragma once
#include <string>
#include "game/effects/effects.h"
#include "game/effects/render/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/game_rng.h"
#include "tests/platform/services_fixture.h"
#include "tests/support/live_effects.h"

namespace fx_test {
constexpr u32 FX_VT = 0x09210000u, FX_DESTROY = 0x09210100u, FX_DRAW = 0x09210104u, FX_UPDATE = 0x09210108u;
inline std::string h(const char* what, u32 e) { return std::string(what) + " " + std::to_string(get(e, fxobj::handle)); }
inline void destroy(CpuContext& c, u32) {
    services_test::note(h("destroy", c.a0()));
    gcall<entry::cxx_operator_delete>(c, c.a0());
}
inline void draw(CpuContext& c, u32) { services_test::note(h("draw", c.a0())); }
inline void update(CpuContext& c, u32) { services_test::note(h("update", c.a0())); }
inline void note_as(CpuContext&, const char* s) { services_test::note(s); }
}  // namespace fx_test

class EffectsFixture : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        using namespace fx_test;
        for (auto v : {entry::keyed_table_top_chance, entry::keyed_table_insert_chance}) v.set(1.0f);
        for (auto v : {entry::keyed_table_top_scale, entry::keyed_table_insert_scale, entry::keyed_table_remove_scale,
                       entry::keyed_table_join_scale})
            v.set(1.0f / 2147483648.0f);
        seed(12345u);
        put_vtable(FX_VT, {0, FX_DESTROY, FX_DRAW, FX_UPDATE});
        register_double(FX_DESTROY, destroy);
        register_double(FX_DRAW, draw);
        register_double(FX_UPDATE, update);
        // Still doubles at built code, for the tests that read the pass order from the notes: the
        // real layer draw begin and end set the render state and flush the layer buffer, which
        // needs the render device and the id map that this fixture does not make.
        if (notes_layer_draws()) {
            register_double(entry::fxlayer_draw_begin.addr, [](CpuContext& c, u32) { note_as(c, "begin"); });
            register_double(entry::fxlayer_draw_end.addr, [](CpuContext& c, u32) { note_as(c, "end"); });
            register_double(entry::fxdraw_list_flush.addr, [](CpuContext& c, u32) { note_as(c, "sorted"); });
        }
        stand_in_placeholder("effect_draw_queued", [](CpuContext& c, u32) { services_test::note(h("queued", c.a0())); });
        gcall<entry::keyed_table_construct>(ctx, entry::effect_table);
        entry::effect_next_handle.set(1);
    }
    // Whether the layer draw's begin, end and sorted flush are noted doubles (else the real ones run).
    virtual bool notes_layer_draws() const { return true; }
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

// Real effects for tests: the effect start-up and definitions filed through the registries.
#include "tests/support/live_effects.h"
#include <gtest/gtest.h>
#include <cstring>
#include "game/effects/effect_control.h"
#include "game/effects/effect_instance.h"
#include "game/effects/emitter_records.h"
#include "game/effects/entries.h"
#include "game/engine/entries.h"
#include "game/entities/effects/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/resources/entries.h"

namespace live_fx {
namespace {
// The loop runs up to and including the terminator, so "fxpt" takes five bytes at `at`.
void put_text(u32 at, const char* s) {
    const size_t n = std::strlen(s);
    for (size_t i = 0; i <= n; ++i) wr8(at + (u32)i, (u8)s[i]);
}
// Writes the words one after another from `at`: the third lands at `at` + 8, and a table of five
// takes 20 bytes.
void put_table(u32 at, std::initializer_list<u32> words) {
    u32 i = 0;
    for (const u32 w : words) wr32(at + 4 * i++, w);
}
}  // namespace

// The image's words of the three registries: their names and class tables.
void registry_words_put() {
    put_text(entry::fxpt_registry_name, "fxpt");
    put_text(entry::fxst_registry_name, "fxst");
    put_text(entry::fxet_registry_name, "fxet");
    // The position in the list is the slot number, so the order must stay. The three tables share
    // the routine in the third slot; the other four slots hold each registry's own.
    put_table(entry::fxpt_registry_vtable, {entry::resreg_destroy_pt.addr, entry::resreg_delete_pt.addr,
                                            entry::resreg_context_get.addr, entry::resreg_context_remove_pt.addr,
                                            entry::resreg_clear_pt.addr});
    put_table(entry::fxst_registry_vtable, {entry::resreg_destroy_st.addr, entry::resreg_delete_st.addr,
                                            entry::resreg_context_get.addr, entry::resreg_context_remove_st.addr,
                                            entry::resreg_clear_st.addr});
    put_table(entry::fxet_registry_vtable, {entry::resreg_destroy_et.addr, entry::resreg_delete_et.addr,
                                            entry::resreg_context_get.addr, entry::resreg_context_remove_et.addr,
                                            entry::resreg_clear_et.addr});
}

namespace {
// Takes the block from the game's own allocator and clears it word by word, so `bytes` should be a
// multiple of 4. Callers rely on the zeros for the fields they do not set.
u32 zeroed(CpuContext& ctx, u32 bytes) {
    const u32 b = gcall<entry::cxx_operator_new>(ctx, bytes);
    for (u32 off = 0; off < bytes; off += 4) wr32(b + off, 0);
    return b;
}
}  // namespace

// The effect table's random-level constants are image floats; they get plain values (chance 1,
// a draw scaled into [0, 1)).
void table_constants_put() {
    for (auto v : {entry::keyed_table_top_chance, entry::keyed_table_insert_chance}) v.set(1.0f);
    // The factor is 1 / 2^31: a draw of 1073741824 becomes 0.5.
    for (auto v : {entry::keyed_table_top_scale, entry::keyed_table_insert_scale, entry::keyed_table_remove_scale,
                   entry::keyed_table_join_scale})
        v.set(1.0f / 2147483648.0f);
}

// The constants, names and class tables go in before the start-up routines run, and the context is
// inserted after them. add_live_effect needs all of this done first.
void start(CpuContext& ctx, u32 context) {
    table_constants_put();
    entry::effect_scale_unit.set(1.0f);
    registry_words_put();
    gcall<entry::effect_statics>(ctx, 1u, 0xFFFFu);
    gcall<entry::effects_init>(ctx);
    gcall<entry::keyed_registry_insert>(ctx, context, 0u, 1u);
}

// Builds the chain from the bottom up and links it by key, not by address: for key 100 the
// particle is filed under 102, the emitter under 101 naming 102, and the effect under 100 with one
// element naming 101. A failed registration is reported, but the function goes on and still
// returns the definition.
u32 add_live_effect(CpuContext& ctx, u32 effect_key) {
    const u32 emitter_key = effect_key + 1, particle_key = effect_key + 2;
    const u32 particle = zeroed(ctx, 148);
    EXPECT_EQ(gcall<entry::fxpt_registry_add>(ctx, particle_key, particle), 1u);
    const u32 emitter = zeroed(ctx, 232);
    set(emitter, emitdef::particle_key, particle_key);
    EXPECT_EQ(gcall<entry::fxst_registry_add>(ctx, emitter_key, emitter), 1u);
    const u32 def = zeroed(ctx, 72);
    const u32 element = zeroed(ctx, fxelem::size);
    set(element, fxelem::emitter_key, emitter_key);
    // Sets floats 0, 4 and 8 of the nine, the diagonal; with the zeros around them they form the
    // identity, so the element is neither turned nor scaled.
    for (u32 k = 0; k < 9; k += 4) wrf(element + fxelem::basis + 4 * k, 1.0f);
    set(def, fxdef::element_count, 1u);
    set(def, fxdef::elements, element);
    EXPECT_EQ(gcall<entry::fxet_registry_add>(ctx, effect_key, def), 1u);
    return def;
}

// Reads the table's own counter and does not walk its entries.
u32 effect_count() { return get(entry::effect_table, ktab::element_count); }
float position_x(u32 effect) { return rdf(effect + fxinst::position); }
// This and `idle` compare the same state field with different values, so an effect is not both at
// once.
bool marked_removed(u32 effect) { return get(effect, fxbase::state) == fxbase::DEAD; }
bool idle(u32 effect) { return get(effect, fxbase::state) == fxbase::IDLE; }
float position(u32 effect, u32 axis) { return rdf(effect + fxinst::position + 4 * axis); }
void position_put(u32 effect, u32 axis, float v) { wrf(effect + fxinst::position + 4 * axis, v); }
bool hidden(u32 effect) { return (get(effect, fxinst::inst_flags) & fxrun::HIDDEN) != 0; }
float age(u32 effect) { return get(effect, fxinst::age); }
void age_put(u32 effect, float seconds) { set(effect, fxinst::age, seconds); }
u32 flags(u32 effect) { return get(effect, fxbase::flags); }
// The class table and the constructed flag are set before the insertion, so the table never holds
// a half-made object. The remaining fields stay zero.
u32 object_put(CpuContext& ctx, u32 class_table, u32 id) {
    const u32 obj = zeroed(ctx, fxinst::size);
    set(obj, fxbase::vtable, class_table);
    set(obj, fxbase::flags, (u16)(get(obj, fxbase::flags) | fxobj::CONSTRUCTED));
    gcall<entry::keyed_table_insert>(ctx, entry::effect_table, obj, id);
    return obj;
}
void body_effects_start(CpuContext& ctx, u32 context, u32 suffix_at, u32 name) {
    start(ctx, context);
    gcall<entry::body_particles_statics_ctor>(ctx);
    // Three bytes: the two characters and the terminator. They must be in place before the hash
    // below reads the suffix.
    for (u32 i = 0; i < 3; ++i) wr8(suffix_at + i, (u8)".x"[i]);
    entry::body_fx_name_suffix.set(suffix_at);
    entry::body_fx_fade_start_initial.set(0.0f);
    entry::body_fx_rate_initial.set(10.0f);
    // add_live_effect files the particle under its key + 2, so 2 is taken off to make the particle
    // land on the hash itself: a hash of 0x1002 gives effect 0x1000, emitter 0x1001 and particle
    // 0x1002. A hash below 2 wraps around and comes back the same way.
    add_live_effect(ctx, gcall<entry::hash_path_seeded>(ctx, name, suffix_at) - 2);
}

}  // namespace live_fx

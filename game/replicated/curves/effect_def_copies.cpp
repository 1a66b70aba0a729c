// Copy construction of the three effect records: the definition, the element definition and the
// element sub-definition. Each copy owns every curve and array it holds; nothing is shared with
// the source, so the source may go while the copy lives on. The tinted clone of a definition
// (game/replicated/level) makes its records with these, and its element step is here too.
#include "game/animation/skeletal/entries.h"
#include "game/effects/effect_control.h"
#include "game/effects/effect_instance.h"
#include "game/effects/effects.h"
#include "game/effects/entries.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/replicated/curves/entries.h"
#include "game/replicated/curves/keyed_curves.h"
#include "game/resources/entries.h"
#include "game/resources/util/table_curves.h"
#include "game/resources/world/entries.h"
#include "runtime/core/log.h"

namespace {
// The allocation context the effect records' arrays belong to.
constexpr u32 FX_CONTEXT_ID = 14;

LogLimit array_size_log("effect record array size");

void copy_words(u32 dst, u32 src, u32 bytes) {
    for (u32 at = 0; at < bytes; at += 4) wr32(dst + at, rd32(src + at));
}

// The size of `count` items of `item` bytes, or false when it does not fit in 32 bits (the copy
// then takes none of them).
bool array_bytes(u32 count, u32 item, const char* what, u32* bytes) {
    const u64 b = u64{count} * item;
    if (b > 0xFFFFFFFFu) {
        array_size_log.printf("%s: %u items are too many to copy; the copy gets none\n", what, count);
        return false;
    }
    *bytes = (u32)b;
    return true;
}

void element_def_copy(CpuContext& ctx, u32 dst, u32 src) {
    const float t1 = entry::fx_element_copy_curve_end.get();
    for (u32 i = 0; i < element_def::curve_count; ++i) {
        const u32 off = element_def::curves + i * table_curve::size;
        table_curve_init(dst + off, t1);
        if (element_def::vector_curve(i)) gcall<entry::vec3_curve_assign>(ctx, dst + off, src + off);
        else gcall<entry::float_curve_assign>(ctx, dst + off, src + off);
    }
    copy_words(dst + element_def::plain, src + element_def::plain, element_def::size - element_def::plain);
}

void element_subdef_copy(CpuContext& ctx, u32 dst, u32 src) {
    using namespace element_subdef;
    const float t1 = entry::fx_element_copy_curve_end.get();
    for (u32 i = 0; i < curve_count; ++i) {
        const u32 off = colour + i * table_curve::size;
        table_curve_init(dst + off, t1);
        if (i == 0) gcall<entry::vec4_curve_assign>(ctx, dst + off, src + off);
        else gcall<entry::float_curve_assign>(ctx, dst + off, src + off);
    }
    for (u32 off = plain; off < size; off += 4)
        if (off != entry_count.offset && off != entries.offset) wr32(dst + off, rd32(src + off));
    gcall<entry::context_id_push>(ctx, FX_CONTEXT_ID);
    u32 n = get(src, entry_count), bytes = 0;
    if (!array_bytes(n, entry_size, "effect sub-definition entries", &bytes)) n = 0, bytes = 0;
    set(dst, entry_count, n);
    const u32 array = n != 0 ? gcall<entry::cxx_operator_new>(ctx, bytes) : 0u;
    set(dst, entries, array);
    if (n != 0) copy_words(array, get(src, entries), bytes);
    gcall<entry::context_id_pop>(ctx);
}

// The parameter block starts as its constructor leaves it, then takes the source's values.
void params_copy(CpuContext& ctx, u32 dst, u32 src) {
    using namespace fxsound;
    const u32 block = gcall<entry::cxx_operator_new>(ctx, size);
    set(dst, fxdef::sound_set, block);
    const float d = entry::effect_copy_curve_end.get();
    const float defaults[float_count] = {d, d, d, entry::effect_copy_param_default.get(), d, 0.0f, 0.0f};
    set(block, count, 0u);
    set(block, keys, 0u);
    for (u32 i = 0; i < float_count; ++i) wrf(block + floats + 4 * i, defaults[i]);
    gcall<entry::context_id_push>(ctx, FX_CONTEXT_ID);
    u32 m = get(src, count), bytes = 0;
    if (!array_bytes(m, 4, "effect parameter words", &bytes)) m = 0, bytes = 0;
    gcall<entry::ptr_delete_and_null>(ctx, keys.at(block));
    gcall<entry::array_alloc_u32>(ctx, keys.at(block), m);
    set(block, count, m);
    copy_words(block + floats, src + floats, 4 * float_count);
    copy_words(get(block, keys), get(src, keys), bytes);
    gcall<entry::context_id_pop>(ctx);
}

// Everything but the allocation context's last pop.
void effect_def_copy_body(CpuContext& ctx, u32 dst, u32 src) {
    u32 n = get(src, fxdef::element_count), bytes = 0;
    if (!array_bytes(n, fxelem::size, "effect definition elements", &bytes)) n = 0, bytes = 0;
    set(dst, fxdef::element_count, n);
    const float t1 = entry::effect_copy_curve_end.get();
    table_curve_init(dst + fxdef::light_colour, t1);
    gcall<entry::vec4_curve_assign>(ctx, dst + fxdef::light_colour, src + fxdef::light_colour);
    table_curve_init(dst + fxdef::light_intensity, t1);
    gcall<entry::float_curve_assign>(ctx, dst + fxdef::light_intensity, src + fxdef::light_intensity);
    set(dst, fxdef::voice_id, get(src, fxdef::voice_id));
    set(dst, fxdef::selected, get(src, fxdef::selected));
    wr32(dst + fxdef::duration.offset, rd32(src + fxdef::duration.offset));  // its bits, as they are
    set(dst, fxdef::flags, get(src, fxdef::flags));
    set(dst, fxdef::sound_set, 0u);
    set(dst, fxdef::refs, 0);
    gcall<entry::context_id_push>(ctx, FX_CONTEXT_ID);
    gcall<entry::effect_def_element_array_alloc>(ctx, fxdef::elements.at(dst), n);
    copy_words(get(dst, fxdef::elements), get(src, fxdef::elements), bytes);
    if (const u32 from = get(src, fxdef::sound_set)) params_copy(ctx, dst, from);
}

// Scales the red, green and blue of every value of a four-float colour curve, its table and its
// keys alike, by the colour's.
void tint_colour_curve(u32 curve, u32 colour) {
    const float r = rdf(colour), g = rdf(colour + 4), b = rdf(colour + 8);
    const auto scale = [&](u32 v) {
        wrf(v, rdf(v) * r);
        wrf(v + 4, rdf(v + 4) * g);
        wrf(v + 8, rdf(v + 8) * b);
    };
    const u32 values = get(curve, table_curve::values);
    for (u32 i = 0, n = get(curve, table_curve::count); i < n; ++i) scale(values + 16 * i);
    const u32 header = get(curve, table_curve::keys);
    LoopBound bound("colour key tint", 0x100000);
    for (u32 k = header != 0 ? get(header, float_key_list::first) : 0u; k != 0; k = rd32(k + VEC4_KEY.next())) {
        bound.step();
        scale(k);
    }
}

u32 find_element_def(CpuContext& ctx, u32 key) {
    return gcall<entry::resreg_lookup>(ctx, entry::fxst_registry + resreg::BINDINGS, key);
}
u32 find_element_subdef(CpuContext& ctx, u32 key) {
    return gcall<entry::resreg_lookup>(ctx, entry::fxpt_registry + resreg::BINDINGS, key);
}

// Element i of the copy gets its own element definition and sub-definition, filed under key + i
// in their tables, and the sub-definition's colour is tinted. An element whose records are
// missing, or whose key + i is taken already, keeps the records it has (and their colour).
void clone_elements(CpuContext& ctx, u32 copy, u32 key, u32 colour) {
    const u32 elements = get(copy, fxdef::elements);
    for (u32 i = 0, n = get(copy, fxdef::element_count); i < n; ++i) {
        const u32 element = elements + i * fxelem::size;
        const u32 own_key = key + i;
        const u32 def = find_element_def(ctx, get(element, fxelem::emitter_key));
        if (def == 0 || gcall<entry::fxst_registry_absent>(ctx, own_key) == 0) continue;
        const u32 def_copy = gcall<entry::cxx_operator_new>(ctx, element_def::size);
        gcall<entry::effect_element_def_copy>(ctx, def_copy, def);
        gcall<entry::fxst_registry_add>(ctx, own_key, def_copy);
        set(element, fxelem::emitter_key, own_key);
        const u32 sub = find_element_subdef(ctx, get(def_copy, element_def::subdef_key));
        if (sub == 0 || gcall<entry::fxpt_registry_absent>(ctx, own_key) == 0) continue;
        const u32 sub_copy = gcall<entry::cxx_operator_new>(ctx, element_subdef::size);
        gcall<entry::effect_element_subdef_copy>(ctx, sub_copy, sub);
        gcall<entry::fxpt_registry_add>(ctx, own_key, sub_copy);
        set(def_copy, element_def::subdef_key, own_key);
        tint_colour_curve(sub_copy + element_subdef::colour, colour);
    }
}
}  // namespace

// a0 storage of an element definition (not constructed), a1 the definition to copy.
GUEST_FUNCTION_ENTRY_UNKNOWN(effect_element_def_copy) { element_def_copy(ctx, ctx.a0(), ctx.a1()); }
// a0 storage of an element sub-definition (not constructed), a1 the one to copy.
GUEST_FUNCTION_ENTRY_UNKNOWN(effect_element_subdef_copy) { element_subdef_copy(ctx, ctx.a0(), ctx.a1()); }

// a0 storage of an effect definition (not constructed), a1 the definition to copy. The later
// label is the routine's end, where only the allocation context is left to drop.
GUEST_REGION(effect_def_copy, 0x08BE7794, 0x08BE7974) {
    using L = effect_def_copy_label;
    switch (GUEST_LABEL(effect_def_copy)) {
    case L::at_08BE7794:
        effect_def_copy_body(ctx, ctx.a0(), ctx.a1());
        gcall<entry::context_id_pop>(ctx);
        break;
    case L::at_08BE7974:  // the copy is made; the context pushed for its arrays is still on
        gcall<entry::context_id_pop>(ctx);
        break;
    }
}

// a0 a definition just copied and filed under a1, a2 colour (four floats): the tinted clone's
// step over the copy's elements (the clone's own routine runs it; it has no entry of its own).
GUEST_FUNCTION_DIRECT(effect_def_tint_copies) { clone_elements(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }

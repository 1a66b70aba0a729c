// The sorted render list: while a render pass holds it open, model components and skinned models
// are queued into a fixed pool instead of being drawn; closing it sorts the queue (opaque before
// translucent, then by kind and material) and draws everything in that order.
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/libc/entries.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 MAX_ENTRIES = 300;
constexpr u32 POOL_BYTES = 16384;
constexpr u32 TRANSLUCENT = 0x80000000u;

enum : u32 { KIND_COMPONENT = 0, KIND_SKINNED_A = 1, KIND_SKINNED_B = 2, KIND_CUSTOM = 3 };

// Every entry starts with its kind and sort key, then the object it draws.
namespace rl_entry {
constexpr Field<u32, 0> kind;
constexpr Field<u32, 4> key;
constexpr Field<u32, 8> object;
constexpr Field<u32, 12> word12;  // a component's view mask, a custom entry's argument
}  // namespace rl_entry

// A queued skinned model: copies of the draw's position, rotation and vector, and its words.
namespace rl_skinned {
constexpr u32 position = 12;  // three floats
constexpr u32 rotation = 24;  // nine floats by rows
constexpr Field<u32, 60> word_a;
constexpr Field<u32, 64> word_b;
constexpr u32 vector = 68;  // three floats
constexpr Field<float, 80> f;
constexpr Field<float, 84> alpha;  // the instance's value +152 when queued
constexpr u32 size = 88;
static_assert(fields_fit(size, word_a, word_b, f, alpha));
}  // namespace rl_skinned

constexpr u32 COMPONENT_ENTRY_SIZE = 16;

// What the list reads of a model component: its definition and its alpha factor.
namespace rl_component {
constexpr Field<u32, 8> def;
constexpr Field<float, 108> alpha;
}  // namespace rl_component

// The model definition's word that picks the first skinned draw routine.
constexpr Field<u32, 8> def_draw_routine_a;

void copy_words(u32 dst, u32 src, u32 n) {
    for (u32 i = 0; i < n; ++i) wr32(dst + 4 * i, rd32(src + 4 * i));
}

void put_colour(u32 at, const float (&rgba)[4], float b) {
    for (u32 i = 0; i < 4; ++i) wrf(at + 4 * i, rgba[i] * b);
}
}  // namespace

// Opens the list empty; entries of a list never flushed are forgotten.
GUEST_FUNCTION(render_list_begin, 0x08903FAC) {
    entry::render_list_open.set(1);
    entry::render_list_count.set(0);
    entry::render_list_used.set(0);
}

// Closes an open list and, when it holds entries, sorts and draws them between the device's
// list hooks. The count is read again before each draw. A closed list does nothing.
GUEST_FUNCTION(render_list_flush, 0x08903FCC) {
    if (entry::render_list_open.get() == 0) return;
    entry::render_list_open.set(0);
    const i32 n = entry::render_list_count.get();
    if (n <= 0) return;
    gcall<entry::libc_qsort>(ctx, entry::render_list_entries, (u32)n, 4u, entry::render_list_compare);
    gcall<entry::gfx_hook_g>(ctx);
    for (i32 i = 0; i < entry::render_list_count.get() && (u32)i < MAX_ENTRIES; ++i)
        gcall<entry::render_list_draw_entry>(ctx, rd32(entry::render_list_entries + 4 * (u32)i));
    gcall<entry::gfx_hook_h>(ctx);
}

// a0, a1 = addresses of two entry pointers: v0 = -1, 0 or 1 as the first key is below, equal to
// or above the second, as unsigned numbers.
GUEST_FUNCTION(render_list_compare, 0x08904074) {
    const u32 a = get(rd32(ctx.a0()), rl_entry::key), b = get(rd32(ctx.a1()), rl_entry::key);
    ctx.v0() = a < b ? 0xFFFFFFFFu : a > b ? 1u : 0u;
}

// a0 = size: v0 = a new entry at the end of the pool. A full pool or address array is flushed
// (and the list opened again) first. An entry larger than the whole pool never fits: fatal.
GUEST_FUNCTION(render_list_alloc, 0x089040A0) {
    const u32 size = ctx.a0();
    // guard: bound
    if (size > POOL_BYTES) runtime_fatal("render_list_alloc: an entry of %u bytes is larger than the pool", size);
    if ((u32)entry::render_list_used.get() + size > POOL_BYTES || entry::render_list_count.get() >= (i32)MAX_ENTRIES) {
        gcall<entry::render_list_flush>(ctx);
        gcall<entry::render_list_begin>(ctx);
    }
    const u32 e = entry::render_list_pool + (u32)entry::render_list_used.get();
    entry::render_list_used.set(entry::render_list_used.get() + (i32)size);
    const i32 n = entry::render_list_count.get();
    wr32(entry::render_list_entries + 4 * (u32)n, e);
    entry::render_list_count.set(n + 1);
    ctx.v0() = e;
}

// a0 = entry, a1 = material word (-1 for none), a2 = translucent byte: the sort key.
GUEST_FUNCTION(render_list_set_key, 0x08904408) {
    const u32 e = ctx.a0();
    u32 key = guest_sll(get(e, rl_entry::kind), 16) | (ctx.a1() + 1u);
    if ((ctx.a2() & 0xFFu) != 0) key |= TRANSLUCENT;
    set(e, rl_entry::key, key);
}

// a0 = model component, a1 = view mask: queued while the list is open. It is translucent when its
// alpha differs from the image's opaque value or its definition's material is not opaque. The
// later label lies inside, where nothing says which registers hold the component.
GUEST_REGION(render_list_add_model, 0x08904144, 0x0890419C) {
    using L = render_list_add_model_label;
    switch (const L at = GUEST_LABEL(render_list_add_model)) {
    case L::at_08904144: {
        if (entry::render_list_open.get() == 0) break;
        const u32 comp = ctx.a0(), mask = ctx.a1();
        const u32 def = get(comp, rl_component::def);
        const bool translucent = get(comp, rl_component::alpha) != entry::render_list_component_opaque.get() ||
                                 gcall<entry::def_flags_clear>(ctx, def) == 0;
        const u32 e = gcall<entry::render_list_alloc>(ctx, COMPONENT_ENTRY_SIZE);
        set(e, rl_entry::object, comp);
        set(e, rl_entry::word12, mask);
        set(e, rl_entry::kind, (u32)KIND_COMPONENT);
        // The tree answers where the definition's mesh record lies; the material id is that
        // record's first word (id 0 when the tree has no mesh for it, as the flag test reads it).
        const u32 mesh = gcall<entry::def_tree_find>(ctx, def);
        const u32 material_id = mesh != 0 ? rd32(mesh) : 0u;
        const u32 material = gcall<entry::idrec_get_word>(ctx, material_id, 0u);
        gcall<entry::render_list_set_key>(ctx, e, material, translucent ? 1u : 0u);
        break;
    }
    case L::at_0890419C:
        label_fatal(ctx, at);
    }
}

// a0 = instance, a1 = position, a2 = rotation, a3 = word a, t0 = word b, t1 = vector, f12 = f:
// queued while the list is open, with copies of the three vectors and the instance's alpha. Its
// kind follows the definition's routine word. The later label lies inside, where nothing says
// which registers hold the arguments.
GUEST_REGION(render_list_add_skinned, 0x08904214, 0x089042F0) {
    using L = render_list_add_skinned_label;
    switch (const L at = GUEST_LABEL(render_list_add_skinned)) {
    case L::at_08904214: {
        if (entry::render_list_open.get() == 0) break;
        const u32 inst = ctx.a0(), pos = ctx.a1(), rot = ctx.a2(), a = ctx.a3(), b = ctx.t0(), vec = ctx.t1();
        const float f = ctx.getf(12);
        const u32 def = get(inst, minst::def);
        const bool translucent = get(inst, minst::opacity) != entry::render_list_skinned_opaque.get() ||
                                 gcall<entry::model_material_plain>(ctx, def) == 0;
        const u32 e = gcall<entry::render_list_alloc>(ctx, rl_skinned::size);
        set(e, rl_entry::kind, get(def, def_draw_routine_a) != 0 ? (u32)KIND_SKINNED_A : (u32)KIND_SKINNED_B);
        set(e, rl_entry::object, inst);
        copy_words(e + rl_skinned::position, pos, 3);
        copy_words(e + rl_skinned::rotation, rot, 9);
        set(e, rl_skinned::word_a, a);
        set(e, rl_skinned::word_b, b);
        copy_words(e + rl_skinned::vector, vec, 3);
        set(e, rl_skinned::f, f);
        set(e, rl_skinned::alpha, get(inst, minst::opacity));
        const u32 material = gcall<entry::texture_find_by_key>(ctx, def);
        gcall<entry::render_list_set_key>(ctx, e, material, translucent ? 1u : 0u);
        break;
    }
    case L::at_089042F0:
        label_fatal(ctx, at);
    }
}

// a0 = entry: drawn by its kind; an unknown kind is skipped.
GUEST_FUNCTION(render_list_draw_entry, 0x0890445C) {
    const u32 e = ctx.a0();
    switch (get(e, rl_entry::kind)) {
    case KIND_COMPONENT:
        gcall<entry::render_list_draw_model_entry>(ctx, e);
        break;
    case KIND_SKINNED_A:
    case KIND_SKINNED_B:
        gcall<entry::render_list_draw_skinned>(ctx, e);
        break;
    case KIND_CUSTOM:
        gcall<entry::render_list_draw_custom_entry>(ctx, e);
        break;
    default:
        break;
    }
}

// a0 = component entry: the component draws itself in the views of its saved mask (the list is
// closed while it draws).
GUEST_FUNCTION(render_list_draw_model_entry, 0x089044C0) {
    const u32 e = ctx.a0();
    gcall<entry::modelcomp_update>(ctx, get(e, rl_entry::object), get(e, rl_entry::word12));
}

// a0 = custom entry: the object's own draw method (table offset 0x18) with the saved argument.
GUEST_FUNCTION(render_list_draw_custom_entry, 0x08904554) {
    const u32 e = ctx.a0();
    gcall_virtual(ctx, get(e, rl_entry::object), 0x18_vb, get(e, rl_entry::word12));
}

// a0 = skinned entry: drawn at once with the alpha it was queued with, which is put back after.
GUEST_FUNCTION(render_list_draw_skinned, 0x089044E0) {
    const u32 e = ctx.a0();
    const u32 inst = get(e, rl_entry::object);
    const float now = get(inst, minst::opacity);
    gcall<entry::model_instance_set_f152>(ctx, inst, 1u, get(e, rl_skinned::alpha));
    gcall<entry::skinned_draw>(ctx, inst, e + rl_skinned::position, e + rl_skinned::rotation, get(e, rl_skinned::word_a),
                               get(e, rl_skinned::word_b), e + rl_skinned::vector, 1u, get(e, rl_skinned::f));
    gcall<entry::model_instance_set_f152>(ctx, inst, 1u, now);
}

// The file's static initialiser: only the constructing call fills the colours. Its image has a
// start-up wrapper and no destructor wrapper.
GUEST_FUNCTION(render_list_file_static_init, 0x08904580) {
    if (ctx.a0() != 1 || ctx.a1() != GUEST_STATICS_PRIORITY) return;
    const float b = entry::render_list_colour_scale.get();
    put_colour(entry::render_list_colour_blue, {80, 108, 179, 255}, b);
    put_colour(entry::render_list_colour_red, {179, 47, 47, 255}, b);
    put_colour(entry::render_list_colour_white, {255, 255, 255, 255}, b);
}
GUEST_FUNCTION(render_list_file_global_ctor, 0x08904640) {
    guest_static_wrapper(ctx, &render_list_file_static_init, 1u);
}

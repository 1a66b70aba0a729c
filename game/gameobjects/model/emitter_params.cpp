// EmitterParams: construction, teardown and the stream form that both emitter classes embed in
// their records.
#include "game/animation/skeletal/entries.h"
#include "game/engine/streams.h"
#include "game/math/transform.h"
#include "game/effects/render/entries.h"
#include "game/engine/curves.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/objects/placed.h"
#include "game/gameobjects/model/emitters.h"
#include "game/resources/anim/entries.h"

namespace {

void teardown(CpuContext& ctx, u32 block) {
    set(block, eparams::vtable, entry::emitter_params_vtable);
    if (const u32 x = get(block, eparams::extra)) gcall_virtual(ctx, x, 0x04_vb);
}

void load(CpuContext& ctx, u32 block, u32 s, u32 position, u32 rotation) {
    stream_word(ctx, s);  // the version: every value reads the same way
    gcall<entry::stream_read_u32>(ctx, s, eparams::effect_key.at(block));
    gcall<entry::stream_read_vec3>(ctx, s, position);
    const Quat q = quat_unpack_10bit(stream_word(ctx, s), entry::emitter_unpack_scale.get(), entry::emitter_unpack_offset.get(),
                                     entry::emitter_unpack_unit.get());
    quat_matrix_put(rotation, q);
    gcall<entry::stream_read_vec3>(ctx, s, block + eparams::vector_a);
    gcall<entry::stream_read_vec3>(ctx, s, block + eparams::vector_b);
    gcall<entry::emit_volume_read>(ctx, block + eparams::volume, s);
    gcall<entry::stream_read_u32>(ctx, s, eparams::value_a.at(block));
    gcall<entry::stream_read_u32>(ctx, s, eparams::value_b.at(block));
    gcall<entry::stream_read_u32>(ctx, s, eparams::flags.at(block));
    if ((get(block, eparams::flags) & eparams::FLAG_EXTRA) == 0) return;
    // A block loaded a second time lets its earlier curve go rather than leak it.
    if (const u32 old = get(block, eparams::extra)) {
        set(block, eparams::extra, 0u);
        gcall_virtual(ctx, old, 0x04_vb);
    }
    const u32 x = gcall<entry::cxx_operator_new>(ctx, vcurve::size);  // never 0
    set(x, vcurve::vtable, entry::vec3_curve_vtable);
    for (u32 off = 4; off < vcurve::size; off += 4) wr32(x + off, 0);
    set(block, eparams::extra, x);
    gcall_virtual(ctx, x, 0x08_vb, s);
}

void save(CpuContext& ctx, u32 block, u32 s, u32 position, u32 rotation) {
    gcall<entry::stream_write_u32>(ctx, s, eparams::SAVE_VERSION);
    gcall<entry::stream_write_u32>(ctx, s, get(block, eparams::effect_key));
    gcall<entry::stream_write_vec3>(ctx, s, position);
    GuestFrame frame(ctx, 20);
    gcall<entry::quat_from_matrix>(ctx, frame.at(0), rotation);
    wr32(frame.at(16), 0);
    gcall<entry::quat_pack_10bit>(ctx, frame.at(16), frame.at(0));
    gcall<entry::stream_write_u32>(ctx, s, rd32(frame.at(16)));
    gcall<entry::stream_write_vec3>(ctx, s, block + eparams::vector_a);
    gcall<entry::stream_write_vec3>(ctx, s, block + eparams::vector_b);
    gcall<entry::emit_volume_write>(ctx, block + eparams::volume, s);
    gcall<entry::stream_write_f32>(ctx, s, get(block, eparams::value_a));
    gcall<entry::stream_write_f32>(ctx, s, get(block, eparams::value_b));
    const u32 flags = get(block, eparams::flags);
    gcall<entry::stream_write_u32>(ctx, s, flags);
    const u32 x = get(block, eparams::extra);
    if ((flags & eparams::FLAG_EXTRA) != 0 && x != 0) gcall_virtual(ctx, x, 0x0C_vb, s);
}
}  // namespace

// a0 block.
GUEST_FUNCTION(emitter_params_ctor, 0x08874630) {
    const u32 b = ctx.a0();
    set(b, eparams::vtable, entry::emitter_params_vtable);
    for (u32 off = 0; off < 12; off += 4) {
        wr32(b + eparams::vector_a + off, rd32(entry::vec3_zero + off));
        wr32(b + eparams::vector_b + off, rd32(entry::vec3_zero + off));
    }
    set(b, eparams::effect_key, 0u);
    set(b, eparams::volume_kind, 0u);
    set(b, eparams::volume_word28, 0u);
    set(b, eparams::value_a, 0.0f);
    set(b, eparams::value_b, 0.0f);
    set(b, eparams::extra, 0u);
    set(b, eparams::flags, 0u);
}

// a0 block.
GUEST_REGION(emitter_params_dtor, 0x0887469C, 0x088746C4) {
    using L = emitter_params_dtor_label;
    switch (GUEST_LABEL(emitter_params_dtor)) {
    case L::at_0887469C:
        teardown(ctx, ctx.a0());
        break;
    case L::at_088746C4:  // the shared return: the teardown is done
        break;
    }
}

// a0 block: torn down, then given back to the heap.
GUEST_REGION(emitter_params_delete, 0x088746E4, 0x0887470C) {
    using L = emitter_params_delete_label;
    switch (const L at = GUEST_LABEL(emitter_params_delete)) {
    case L::at_088746E4: {
        const u32 b = ctx.a0();
        teardown(ctx, b);
        gcall<entry::cxx_operator_delete>(ctx, b);
        break;
    }
    case L::at_0887470C:  // which register holds the block here is not known
        label_fatal(ctx, at);
    }
}

// a0 block, a1 stream, a2 the owner's position (3 floats), a3 the owner's rotation (9 floats).
GUEST_REGION(emitter_params_load, 0x0887473C, 0x088747B8, 0x088747F0, 0x08874814, 0x08874978) {
    using L = emitter_params_load_label;
    switch (const L at = GUEST_LABEL(emitter_params_load)) {
    case L::at_0887473C:
        load(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3());
        break;
    case L::at_088747B8:
    case L::at_088747F0:
    case L::at_08874814:
    case L::at_08874978:  // mid-decode states: what the registers hold is not known
        label_fatal(ctx, at);
    }
}

// a0 block, a1 stream, a2 the owner's position, a3 the owner's rotation.
GUEST_REGION(emitter_params_save, 0x08874A28, 0x08874B0C) {
    using L = emitter_params_save_label;
    switch (GUEST_LABEL(emitter_params_save)) {
    case L::at_08874A28:
        save(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3());
        break;
    case L::at_08874B0C:  // the epilogue: everything is written
        break;
    }
}

// One-line methods of the sound classes that the image reaches through its class tables: the
// destructors that put a base class's table back, constant and member answers, the sample's
// volume and pitch scaling, two position queries of the emitter classes and a forward into the
// draw-list module.
#include "game/toolkit/toolkit.h"
#include "game/libcxx/cxx_new.h"
#include "game/render/entries.h"
#include "game/sound/containers/entries.h"
#include "game/text/entries.h"

namespace {
// The fields these methods read.
namespace small {
constexpr Field<u32, 4> word4;
constexpr Field<u32, 8> word8;
constexpr Field<u8, 12> byte12;
constexpr u32 member152 = 152;
constexpr Field<float, 8> volume;   // a sample's base volume
constexpr Field<float, 12> pitch;   // and base pitch
constexpr u32 position = 140;       // one position
constexpr u32 first_vec = 188, second_vec = 200;
constexpr Field<u32, 320> flags;
constexpr u32 HAS_TWO_VECTORS = 2;
}  // namespace small

void copy_vec3(u32 to, u32 from) {
    for (u32 i = 0; i < 12; i += 4) wr32(to + i, rd32(from + i));
}

void restore_base(CpuContext& ctx, u32 obj, u32 table) {
    wr32(obj, table);
    ctx.v0() = obj;
}

void restore_base_and_free(CpuContext& ctx, u32 obj, u32 table) {
    wr32(obj, table);
    gcall<entry::cxx_operator_delete>(ctx, obj);
    ctx.v0() = obj;
}
}  // namespace

// ---- Destructors (a0 object) -------------------------------------------------------------------
// The named objects of the sound bank and definition classes.
GUEST_FUNCTION_ENTRY_UNKNOWN(cue_object_dtor) { restore_base(ctx, ctx.a0(), entry::cue_object_vtable); }
GUEST_FUNCTION_ENTRY_UNKNOWN(cue_object_delete) { restore_base_and_free(ctx, ctx.a0(), entry::cue_object_vtable); }
// The sound manager's ray filters (two classes on one base).
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_ray_filter_dtor) { restore_base(ctx, ctx.a0(), entry::sound_ray_filter_vtable); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_ray_filter_dtor_b) { restore_base(ctx, ctx.a0(), entry::sound_ray_filter_vtable); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_ray_filter_delete) {
    restore_base_and_free(ctx, ctx.a0(), entry::sound_ray_filter_vtable);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_ray_filter_delete_b) {
    restore_base_and_free(ctx, ctx.a0(), entry::sound_ray_filter_vtable);
}
// The common base of sound definitions and samples.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_def_base_dtor) { restore_base(ctx, ctx.a0(), entry::sound_def_base_vtable); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_def_base_delete) { restore_base_and_free(ctx, ctx.a0(), entry::sound_def_base_vtable); }

// ---- Constant and member answers ---------------------------------------------------------------
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_method_false) { ctx.v0() = 0; }
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_method_true) { ctx.v0() = 1; }
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_method_none) { ctx.v0() = 0xFFFFFFFFu; }
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_method_zero_level) { ctx.setf(0, 0.0f); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_method_tuning_a) { ctx.setf(0, entry::sound_tuning_a.get()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_method_tuning_b) { ctx.setf(0, entry::sound_tuning_b.get()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_method_tuning_c) { ctx.setf(0, entry::sound_tuning_c.get()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_method_tuning_d) { ctx.setf(0, entry::sound_tuning_d.get()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_method_word4) { ctx.v0() = get(ctx.a0(), small::word4); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_method_word8) { ctx.v0() = get(ctx.a0(), small::word8); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_method_byte12) { ctx.v0() = get(ctx.a0(), small::byte12); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_method_member152) { ctx.v0() = ctx.a0() + small::member152; }

// ---- Other small methods -----------------------------------------------------------------------
// a0 sample, a1 two floats (volume and pitch factors), scaled in place by the sample's own.
namespace gain_pair {
constexpr Field<float, 0> volume;
constexpr Field<float, 4> pitch;
}  // namespace gain_pair
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_sample_scale_pair) {

    const u32 s = ctx.a0(), pair = ctx.a1();
    set(pair, gain_pair::volume, get(pair, gain_pair::volume) * get(s, small::volume));
    set(pair, gain_pair::pitch, get(pair, gain_pair::pitch) * get(s, small::pitch));
}

// a0 object, a1 and a2 outputs: v0 1 with both vectors copied, 0 (nothing written) when an
// output is missing or the object has no second vector.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_object_two_vectors) {
    const u32 o = ctx.a0(), out1 = ctx.a1(), out2 = ctx.a2();
    ctx.v0() = 0;
    if (out1 == 0 || out2 == 0 || (get(o, small::flags) & small::HAS_TWO_VECTORS) == 0) return;
    copy_vec3(out1, o + small::first_vec);
    copy_vec3(out2, o + small::second_vec);
    ctx.v0() = 1;
}

// a0 draw-list entry index: handed on, with the draw-list module's record, to the module's queue
// of entries to draw. Nothing is answered.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_drawlist_forward) { gcall<entry::drawlist_queue_entry>(ctx, u32{entry::zone_set}, ctx.a0()); }

// a0 object, a1 output: v0 1 with the position copied, 0 without an output.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_object_position) {
    const u32 o = ctx.a0(), out = ctx.a1();
    ctx.v0() = 0;
    if (out == 0) return;
    copy_vec3(out, o + small::position);
    ctx.v0() = 1;
}

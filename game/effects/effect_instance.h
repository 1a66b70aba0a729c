// Records of an effect object: the base every object in the effect list starts with, the effect
// instance built on it, and the few fields of its definitions and emitters that creation reads.
#pragma once
#include "game/effects/effects.h"

// EffectBase: 136 bytes; the state, flags and id words are those of fxobj.
namespace fxbase {
constexpr Field<u32, 0> vtable;
constexpr Field<i32, 4> state;
constexpr Field<float, 8> moved_x;
constexpr Field<float, 12> moved_y;
constexpr Field<float, 16> moved_z;
constexpr Field<u16, 20> flags;
constexpr Field<u8, 22> frustum_mask;
constexpr Field<u8, 23> coarse_mask;
constexpr Field<u32, 24> id;
constexpr u32 box = 28;  // six floats
constexpr Field<float, 52> radius;
constexpr Field<float, 56> speed_scale;
constexpr Field<float, 60> size_scale;
constexpr Field<float, 64> emit_scale;
constexpr u32 view_cells = 68;  // four words
constexpr u32 cell_list = 84;   // sixteen u16
constexpr Field<u32, 116> mask_frame;
constexpr Field<u32, 120> resume_frame;
constexpr Field<u32, 124> query_frame;
constexpr Field<u32, 128> query_run;
constexpr Field<u32, 132> vis_flags;
constexpr u32 size = 136;
static_assert(fields_fit(size, vtable, state, moved_x, moved_y, moved_z, flags, frustum_mask, coarse_mask, id,
                         radius, speed_scale, size_scale, emit_scale, mask_frame, resume_frame, query_frame,
                         query_run, vis_flags));
static_assert(state.offset == fxobj::state.offset && flags.offset == fxobj::flags.offset &&
              id.offset == fxobj::handle.offset);
// Creator flags.
constexpr u16 LAYER1 = 0x10, ALWAYS_VISIBLE = 0x20, KEEP_AFTER_END = 0x100, CREATE_IDLE = 0x200,
              LAYER2 = 0x400, DEF_LAYER = 0x810, CONSTRUCTED = 0x1000, LAYER3 = 0x2000, LAYER4 = 0x4000;
constexpr i32 RUNNING = 0, IDLE = 2, DEAD = 3;
}  // namespace fxbase

// EffectInstance: 328 bytes after the base part.
namespace fxinst {
constexpr Field<u32, 136> def;
constexpr u32 position = 140;  // three floats
constexpr u32 basis = 152;     // nine floats, row by row
constexpr Field<u32, 212> lights;
constexpr Field<u32, 216> light_count;
constexpr Field<i32, 220> channel;
constexpr Field<float, 224> channel_delay;
constexpr Field<i32, 228> voice;
constexpr Field<u32, 232> path;
constexpr Field<float, 236> age;
constexpr u32 bounds = 240;
constexpr u32 sweep = 264;
constexpr u32 last_sweep = 288;
constexpr Field<float, 312> sweep_interval;
constexpr Field<float, 316> sweep_time;
constexpr Field<u32, 320> inst_flags;
constexpr Field<u32, 324> emitters;
constexpr u32 size = 328;
static_assert(fields_fit(size, def, lights, light_count, channel, channel_delay, voice, path, age, sweep_interval,
                         sweep_time, inst_flags, emitters));
constexpr u32 SHAPE_OVERRIDE = 0x01, KEEP = 0x04, SWEEPING = 0x08, FRESH = 0x10;
}  // namespace fxinst

// EffectDef: what creation, the running effect and the definition copies read; elements are
// 104 bytes.
namespace fxdef {
constexpr Field<u32, 0> element_count;
constexpr Field<u32, 4> elements;
constexpr u32 light_colour = 8;      // sampled four-float table
constexpr u32 light_intensity = 28;  // sampled float table
constexpr Field<i32, 48> selected;   // -1: every element
constexpr Field<float, 52> duration;
constexpr Field<u32, 56> sound_set;
constexpr Field<u32, 60> voice_id;
constexpr Field<u32, 64> flags;
constexpr Field<i32, 68> refs;       // live instances, counted by the effects
static_assert(fields_fit(72, element_count, elements, selected, duration, sound_set, voice_id, flags, refs));
constexpr u32 DEF_LAYER = 0x200;
}  // namespace fxdef

namespace fxelem {
constexpr Field<u32, 0> emitter_key;
constexpr u32 offset = 4;     // three floats
constexpr u32 basis = 16;     // nine floats
constexpr u32 velocity = 52;  // three floats
constexpr u32 shape = 68;     // EmitShape, 32 bytes
constexpr u32 size = 104;
}  // namespace fxelem

// EffectEmitter (136 bytes) and the definition fields creation reads through it.
namespace fxemit {
constexpr u32 velocity = 52;  // three floats
constexpr Field<u32, 104> emitter_def;
constexpr Field<u32, 108> particle_def;
constexpr u32 size = 136;
constexpr Field<u32, 228> def_flags;  // of the EmitterDef
constexpr u32 BALLISTIC = 0x4;
constexpr Field<float, 84> life;        // of the FxParticleDef
constexpr Field<float, 88> life_range;  // of the FxParticleDef
constexpr Field<u32, 140> particle_flags;
constexpr u32 LIFE_VARIES = 0x20000;
}  // namespace fxemit

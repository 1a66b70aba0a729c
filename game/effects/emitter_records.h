// Records of an effect emitter and the particles it holds, with the fields of the two
// definitions (EmitterDef, FxParticleDef) that construction and emission read.
#pragma once
#include "game/toolkit/toolkit.h"

// EffectEmitter: 136 bytes, one per element of an effect instance.
namespace emitter {
constexpr Field<u32, 0> owner;
constexpr u32 position = 4;  // three floats
constexpr u32 basis = 16;    // nine floats, row by row
constexpr u32 velocity = 52; // three floats
constexpr u32 shape = 64;    // EmitShape, eight words
constexpr Field<u32, 96> particles;
constexpr Field<u32, 100> count;
constexpr Field<u32, 104> def;
constexpr Field<u32, 108> pdef;
constexpr Field<float, 112> spawn_owed;
constexpr Field<float, 116> progress;
constexpr Field<float, 120> activation;
constexpr Field<float, 124> rate_factor;
constexpr Field<u32, 128> tint;
constexpr Field<u32, 132> flags;
constexpr u32 size = 136;
static_assert(fields_fit(size, owner, particles, count, def, pdef, spawn_owed, progress, activation, rate_factor,
                         tint, flags));
constexpr u32 ACTIVE = 0x1, BURST_DONE = 0x2;
constexpr u32 SHAPE_WORDS = 8;
}  // namespace emitter

// EmitterTint: 44 bytes; the lighting module's cache sits at +20.
namespace emitter_tint {
constexpr Field<float, 0> light_factor;
constexpr u32 colour = 4;  // four floats
constexpr u32 cache = 20;
constexpr u32 size = 44;
static_assert(fields_fit(size, light_factor));
}  // namespace emitter_tint

// EmitShape: 32 bytes.
namespace emit_shape {
constexpr Field<i32, 0> kind;
constexpr Field<float, 4> p0;
constexpr Field<float, 8> p1;
constexpr Field<float, 12> p2;
constexpr Field<float, 16> p3;
constexpr Field<float, 20> p4;
constexpr Field<float, 24> p5;
constexpr Field<u32, 28> flags;
constexpr u32 size = 32;
static_assert(fields_fit(size, kind, p0, p1, p2, p3, p4, p5, flags));
constexpr i32 BOX = 1, SPHERE = 2, ELLIPSOID = 3;
constexpr u32 IN_EMITTER_FRAME = 0x2;
}  // namespace emit_shape

// FxParticle: 32 bytes.
namespace particle {
constexpr u32 position = 0;  // three floats
constexpr u32 velocity = 12; // three floats
constexpr Field<float, 24> age;
constexpr Field<float, 28> random;
constexpr u32 size = 32;
constexpr u32 words = size / 4;
static_assert(fields_fit(size, age, random));
}  // namespace particle

// EmitterDef fields read by construction and emission.
namespace emitdef {
constexpr u32 speed = 0;        // sampled floats
constexpr u32 base_angles = 20; // sampled three-float vectors
constexpr u32 speed_var = 40;   // sampled floats
constexpr u32 spread = 60;      // sampled three-float vectors
constexpr u32 chance = 100;     // sampled floats
constexpr u32 accel = 160;      // three floats
constexpr Field<u32, 172> particle_key;
constexpr Field<float, 176> duration;
constexpr Field<float, 196> time_scale;
constexpr Field<float, 200> inherit;
constexpr Field<float, 216> activation;
constexpr Field<u32, 220> max_count;
constexpr Field<i32, 224> source;
constexpr Field<u32, 228> flags;
constexpr u32 BACKDATE_EMITTER = 0x4, SCALED_TIME = 0x8, NO_INSTANCE_BACKDATE = 0x10, ACCELERATE = 0x400,
              INHERIT_VELOCITY = 0x1000, INSTANCE_SPEED = 0x8000, DIE_ON_STOP = 0x10000, CAP_BY_VOLUME = 0x40000;
}  // namespace emitdef

// A sampled table: count +4, values +8, time range +12..+16.
namespace sampled {
constexpr Field<u32, 4> count;
constexpr Field<u32, 8> values;
constexpr Field<float, 12> t0;
constexpr Field<float, 16> t1;
}  // namespace sampled

// FxParticleDef fields read here.
namespace pdef {
constexpr Field<i32, 80> mode;
constexpr Field<float, 84> life;
constexpr Field<float, 88> life_range;
constexpr Field<i32, 132> texture;
constexpr Field<u32, 140> flags;
constexpr u32 LIT = 0x1, RANDOM_LIFE = 0x20000;
constexpr i32 DEFERRED_MODE = 11;
}  // namespace pdef

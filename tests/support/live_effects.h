// Test support for making real effects with effect_create: the effect code's start-up (its table
// and three definition registries, with the registries' names and class tables as the image
// holds them), a resource context to file definitions under, and a particle, emitter and effect
// definition chain registered through the registries' own add routines, so that each creation
// builds a live emitter. The effect layouts stay in the .cpp: their headers clash with others
// that tests of game objects include.
#pragma once
#include "runtime/core/cpu_context.h"

namespace live_fx {
// The image's words of the three effect definition registries: their names and class tables.
void registry_words_put();
// The effect table's insertion constants (image floats) at plain values: chance 1, a draw
// scaled into [0, 1).
void table_constants_put();
// The effect code as the start-up leaves it, plus the resource context `context` that new
// definitions are filed under.
void start(CpuContext& ctx, u32 context);
// Registers an effect definition `effect_key` of one element, whose emitter (`effect_key` + 1)
// and particle (`effect_key` + 2) definitions are registered too. Returns the effect definition.
u32 add_live_effect(CpuContext& ctx, u32 effect_key);
// The body effects' start on top of `start`: their file's statics, the image's name suffix (the
// text ".x" at `suffix_at`), fade start 0 and rate 10, and a live particle definition under the
// name `name` with that suffix, so that a body effect asked for by that name runs.
void body_effects_start(CpuContext& ctx, u32 context, u32 suffix_at, u32 name);
// How many effects the effect table holds.
u32 effect_count();
// Of an effect instance: its position's first coordinate, whether it is marked to go, and
// whether it waits to be started.
float position_x(u32 effect);
bool marked_removed(u32 effect);
bool idle(u32 effect);
// Of an effect instance: a coordinate of its position (axis 0, 1, 2), whether it is hidden from
// the draw, and its age (which a restart of its children sets back to 0; `age_put` lets a test
// stand it a while into its life).
float position(u32 effect, u32 axis);
void position_put(u32 effect, u32 axis, float v);
bool hidden(u32 effect);
float age(u32 effect);
void age_put(u32 effect, float seconds);
// Of an effect instance: its flag word, whose low byte holds the flags its creator passed.
u32 flags(u32 effect);
// Files in the real effect table, under `id`, an effect-sized object (constructed, no
// definition) whose class table is `class_table`: for a test that must see a call through a slot
// of the effect class that no built code names (its image routine is not known here).
u32 object_put(CpuContext& ctx, u32 class_table, u32 id);
}  // namespace live_fx

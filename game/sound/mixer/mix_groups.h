// The mixer's steps shared by the group, mixer and preset code.
#pragma once
#include "runtime/core/types.h"

struct CpuContext;

// Marks the mixer in use (when there is one) for a new effective-level pass.
void mix_mark_dirty();
// Moves the group's running fades on by one frame; an idle group costs one comparison.
void mix_group_fade_step(CpuContext& ctx, u32 group);
// Computes the group's effective level (+28) for this pass, its parent chain first.
void mix_group_effective_level(u32 group, u32 generation, float minimum);
// The fade steps and effective levels of all groups when the mixer is dirty; 1 when it computed.
u32 mix_update(CpuContext& ctx, u32 mixer);
// Solo on or off at once.
void mix_group_set_solo(u32 group, u8 flag);
// The group indexed under `hash` (the index's parent tree too), or 0.
u32 mix_group_find(CpuContext& ctx, u32 hash);
// The switch at byte `off` of the group, OR-ed (+15) or AND-ed (+16 .. +19) up the parent chain.
u32 mix_switch_or(u32 group, u32 off);
u32 mix_switch_and(u32 group, u32 off);
// A clean, dirty mixer at the master level's start value.
void mix_mixer_init(u32 mixer);

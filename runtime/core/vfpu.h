// VFPU interpreter: translated code performs the common vector instructions inline and hands
// every other VFPU instruction word to vfpu_exec, which decodes and executes it on the context.
#pragma once
#include "runtime/core/types.h"

struct CpuContext;

// Executes one VFPU instruction word on ctx: its VFPU registers, control words (prefixes and
// condition bits), general registers (moves, load/store addresses) and guest memory.
// Words it does not know are counted and logged ("VFPU: unimplemented op %08X", first 40 only).
void vfpu_exec(CpuContext& ctx, u32 word);

// The same, telling the caller whether the word was one it knows: false for a word it only
// logged (the interpreter of the image's code stops there).
bool vfpu_exec_known(CpuContext& ctx, u32 word);

// Forgets the unknown words seen so far, so the first 40 are logged again (tests sharing a process).
void vfpu_reset_unimplemented_count();

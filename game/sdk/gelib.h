// The GE display-list and matrix libraries the game image carries: the numbers their callers
// share. The functions themselves are translated functions (prototypes in the generated
// "game/sdk/entries.h").
#pragma once
#include "game/sdk/entries.h"

// GE state numbers taken by gelib_enable and gelib_disable.
namespace ge_state {
constexpr u32 ALPHA_TEST = 0, DEPTH_TEST = 1, SCISSOR_TEST = 2, STENCIL_TEST = 3, BLEND = 4, CULL_FACE = 5,
              FOG = 7, CLIP_PLANES = 8, TEXTURE_2D = 9, LIGHTING = 10, LIGHT0 = 11, COLOR_TEST = 17,
              FRAGMENT_2X = 21;
constexpr u32 COUNT = 22;  // words in each of the image's enable and disable tables
}  // namespace ge_state

// Matrix stacks of the matrix library (gelib_set_matrix takes the same numbers).
namespace mat_mode {
constexpr u32 PROJECTION = 0, VIEW = 1, MODEL = 2, TEXTURE = 3, COUNT = 4;
}

// A GE command word: opcode in the top byte, argument in the low 24 bits.
constexpr u32 ge_word(u32 op, u32 arg) { return op << 24 | (arg & 0xFFFFFFu); }
// The words every list ends with: FINISH, then END.
constexpr u32 GE_FINISH_WORD = 0x0F000000u, GE_END_WORD = 0x0C000000u;

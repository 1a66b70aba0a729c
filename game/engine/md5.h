// The MD5 core over a context record in guest memory (four state words, the bit count in two
// words at +16, the bytes of an incomplete block at +24). The engine's digest routines and the
// network library's copies of them run on it.
#pragma once
#include "game/toolkit/toolkit.h"

// The starting state words and a zero bit count.
void md5_state_start(u32 m);
// Counts `len` bytes at guest `data` and folds every completed 64-byte block into the state.
void md5_absorb(u32 m, u32 data, u32 len);

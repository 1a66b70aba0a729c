// The tests a sound definition passes before it may take or reuse a voice, shared by the play
// path and the emitters.
#pragma once
#include "game/toolkit/toolkit.h"

// The chance draw (only below 100 percent) and the free device channels it needs.
bool sound_def_may_play(u32 def);
// Fewer voices of its instance key sound than its limit (or the default limit) allows.
bool sound_def_under_limit(u32 def);
// The device channels no cue holds: the total less what the two channel pools have handed out
// (nothing is counted while the first pool is not made).
i32 sound_free_channels();

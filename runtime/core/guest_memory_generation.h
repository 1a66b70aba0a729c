// How many times guest memory was made fresh (1 after the first guest_mem_init, one more for each
// later one). Host-side indexes over guest structures remember it, so nothing they hold outlives
// the memory it describes.
#pragma once
#include "runtime/core/types.h"

u32 guest_mem_generation();

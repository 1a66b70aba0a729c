// What every small class file of game/sides/objects does alike: its three colour constants and
// the end of its id tables at shutdown.
#pragma once
#include "game/objects/objects.h"

// Blue, red and white with full alpha, each as four floats scaled by `k`, at `at` (48 bytes).
void class_file_colours_put(u32 at, float k);
// The exit step of a file's id table: every node freed, the buckets emptied, the count 0 and the
// bucket array given back; a table whose buckets were never built is left alone.
void class_file_table_release(CpuContext& ctx, u32 table);

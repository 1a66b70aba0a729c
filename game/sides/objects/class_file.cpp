/*
 * Writes a class file's colour constants at static construction and tears down its id table at
 * destruction.
 */
#include "game/sides/objects/class_file.h"
#include "game/engine/entries.h"
#include "game/toolkit/toolkit.h"

void class_file_colours_put(u32 at, float k) {
    static constexpr float colours[3][4] = {{80, 108, 179, 255}, {179, 47, 47, 255}, {255, 255, 255, 255}};
    // Alpha is scaled too: red's (c = 1, j = 3) lands at byte 16 + 12 = 28.
    for (u32 c = 0; c < 3; ++c)
        for (u32 j = 0; j < 4; ++j) wrf(at + 16 * c + 4 * j, colours[c][j] * k);
}

void class_file_table_release(CpuContext& ctx, u32 table) {
    id_table_destroy(ctx, table);
    set(table, idtab::buckets, 0u);  // a second exit step finds nothing to give back
}

// Test support: the engine layer's step tables of the scope events as the image holds them.
#pragma once
#include "game/engine/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/image_table.h"

// The engine layer's step tables of the scope events (the categories' unlinks and links go
// through them), as the image holds them: each in step order, its bodies in address order.
inline void scope_step_tables_put() {
    image_table_put(entry::engine_layer_open_table, {0x08845C4Cu, 0x08845C78u, 0x08845C9Cu, 0x08845CACu, 0x08845CBCu,
                                                     0x08845CDCu, 0x08845CFCu, 0x08845D08u, 0x08845D08u});
    image_table_put(entry::engine_layer_close_table, {0x08845D68u, 0x08845D98u, 0x08845DA8u, 0x08845DCCu, 0x08845DDCu,
                                                      0x08845DE8u, 0x08845DF8u, 0x08845E08u, 0x08845E18u, 0x08845E18u});
    image_table_put(entry::engine_layer_open_ext_table, {0x088460B0u, 0x088460DCu, 0x088460E8u});
    image_table_put(entry::engine_layer_close_ext_table, {0x08846138u, 0x08846164u, 0x08846174u, 0x08846184u, 0x08846194u,
                                                          0x088461A4u, 0x088461D0u, 0x088461E8u, 0x088461F8u, 0x08846200u});
}

// The statics of the local player controller's file: its three colours, the table of all
// controllers (16 buckets) and the slot status table (4 buckets); and the two console variables
// the server administration's registration adds for it.
#include "game/toolkit/toolkit.h"
#include "game/console/entries.h"
#include "game/engine/engine.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/save/entries.h"
#include "game/logic/pool/node_pool.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"

namespace {
constexpr u32 CONTROLLER_TABLE_EXPONENT = 4, STATUS_TABLE_EXPONENT = 2;
constexpr u32 INT_MAXIMUM = 0x7FFFFFFFu, LOW_HALF = 0xFFFFu;
constexpr u32 TRANSIENT = 1, NO_PERMISSIONS = 0;

// Nodes back (the records stay), the bucket array freed; a table never built only loses its count.
void release(CpuContext& ctx, u32 table) {
    if (get(table, idtab::buckets) == 0) {
        set(table, idtab::count, 0u);
        return;
    }
    id_table_destroy(ctx, table);
}

void add_integer(CpuContext& ctx, u32 maximum) {
    gcall<entry::console_add_int>(ctx, u32{entry::slot_console_int_name}, entry::message_text_present.addr, 0u, maximum, TRANSIENT,
                                  NO_PERMISSIONS);
}
}  // namespace

GUEST_STATIC_INIT(controller_file_statics, 0x089FF664, 0x089FF8EC, 0x089FF90C, 0x089FF7C0, 0x089FF7F8, 0x089FF850, 0x089FF888) {
    if (construct) {
        store_scaled_colours(entry::controller_colours, entry::controller_colour_scale);
        id_table_init(ctx, entry::global_id_table, CONTROLLER_TABLE_EXPONENT);
        id_table_init(ctx, entry::scene_object_table, STATUS_TABLE_EXPONENT);
    } else {
        release(ctx, entry::scene_object_table);
        release(ctx, entry::global_id_table);
    }
}

// The controllers' two console variables: the flag only when its name is not taken yet, the
// integer every time (the console decides what a second one of that name does).
GUEST_REGION(services_b_register_console, 0x089FEBE4, 0x089FEC1C) {
    using L = services_b_register_console_label;
    switch (GUEST_LABEL(services_b_register_console)) {
    case L::at_089FEBE4:
        if (gcall<entry::console_find>(ctx, u32{entry::slot_console_flag_name}) == 0)
            gcall<entry::console_add_bool>(ctx, u32{entry::slot_console_flag_name}, entry::slot_console_flag.addr, TRANSIENT, NO_PERMISSIONS);
        add_integer(ctx, INT_MAXIMUM);
        break;
    case L::at_089FEC1C:  // the integer's registration, a3 holding the upper half of its maximum
        add_integer(ctx, ctx.a3() | LOW_HALF);
        break;
    }
}

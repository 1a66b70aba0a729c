// The end of the controllable entities' class-side root file: type 0x8001 joins registry A
// without creators of its own (only the entity classes built on it are ever created), and the
// table of every live class-side entity object lives from start-up to exit.
#include "game/engine/engine.h"
#include "game/gameplay/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/entries.h"

namespace {
constexpr u32 TYPE_CONTROLLABLE = 0x8001;
constexpr u32 TABLE_EXPONENT = 2;  // 4 buckets
}  // namespace

GUEST_STATIC_INIT(controllable_companion_file_statics) {
    const u32 table = entry::controller_link_table;
    if (!construct) {
        id_table_destroy(ctx, table);
        return;
    }
    store_scaled_colours(entry::controllable_companion_colours, entry::controllable_companion_colour_scale);
    gcall<entry::type_id_register3>(ctx, u32{entry::controllable_companion_type_record}, TYPE_CONTROLLABLE,
                                    u32{entry::controllable_companion_descriptor}, 0u, 0u);
    id_table_init(ctx, table, TABLE_EXPONENT);
}

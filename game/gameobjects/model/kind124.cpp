// The creation step of object kind 124 and the statics of its file; and a file that only keeps
// its colour copies and one table of ids.
#include "game/gameobjects/common/entries.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/objects/objects.h"
#include "game/gameobjects/model/entries.h"
#include "game/sides/objects/entries.h"

namespace {
constexpr VOff VT_CREATE_FROM_MESSAGE = 0x08_vb;
constexpr u32 ORPHAN_TABLE_EXPONENT = 2;  // 4 buckets
}  // namespace

// a0 creation message. The creator answers no object for this kind, so nothing is made.
GUEST_FUNCTION(kind124_create, 0x0886C240) {
    const u32 m = ctx.a0();
    if (const u32 obj = gcall<entry::null_object_get>(ctx)) gcall_virtual(ctx, obj, VT_CREATE_FROM_MESSAGE, m);
}

// The colour copies and the hash of the file's name word (kept, never read).
GUEST_STATIC_INIT(kind124_file_statics, 0x0886C280, 0x0886C364, -) {
    if (!construct) return;
    store_scaled_colours(entry::kind124_colours, entry::kind124_colour_scale);
    entry::kind124_name_hash.set(gcall<entry::hash_path>(ctx, entry::kind124_name));
}

// The colour copies and the table of orphan ids.
GUEST_STATIC_INIT(orphan_id_file_statics, 0x0886C384, 0x0886C53C, 0x0886C55C, 0x0886C4C8, 0x0886C500) {
    if (construct) {
        store_scaled_colours(entry::orphan_colours, entry::orphan_colour_scale);
        gcall<entry::orphan_id_table_init>(ctx, entry::orphan_id_table, ORPHAN_TABLE_EXPONENT);
        return;
    }
    id_table_destroy(ctx, entry::orphan_id_table);
}

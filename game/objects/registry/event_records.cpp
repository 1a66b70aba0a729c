// The handler-record arrays of the timed event tables: one array per event id, made when a
// resource file's event table is read, every record starting from its defaults.
#include "game/objects/entries.h"
#include "game/engine/entries.h"
#include "game/objects/registry/entries.h"
#include "game/objects/registry/registry.h"

// a0 address of a slot's record pointer, a1 count: count records, all zero but the chance,
// which takes the image's default; the pointer gets their address (0 for a count of 0). v0 = 1.
GUEST_FUNCTION_DIRECT(event_param_array_alloc) {
    const u32 out = ctx.a0(), n = ctx.a1();
    gcall<entry::mem_alloc_array_aligned>(ctx, out, n, evrecord::size, 4u);
    const u32 records = rd32(out);
    if (n != 0 && records != 0) {
        const float chance = entry::event_record_chance_default.get();
        for (u32 i = 0; i < n; ++i) {
            const u32 r = records + evrecord::size * i;
            guest_fill(r, 0, evrecord::size);
            set(r, evrecord::chance, chance);
        }
    }
    ctx.v0() = 1;
}

// The id tables of the soldier file and of the soldier companion file: each file carries its
// own copy of the table operations (construct, insert, remove, iterator advance, purge) for
// objects that keep their id in the virtual base named 16 bytes before their class table. The
// soldier table is `lod_entity_table` (game/animation/controllers), the companion table
// `member_table` (game/objects); many other files walk their tables with the advance and the
// purge of this file.
#include "game/objects/objects.h"
#include "runtime/core/log.h"

namespace {
// Callers ask for 32 buckets; a table of more than 65536 buckets is no request the game makes,
// and from an exponent of 30 on the array's byte size no longer fits a word.
constexpr u32 LARGEST_EXPONENT = 16;

// a0 table, a1 bucket count as a power of two (its low five bits).
void construct(CpuContext& ctx) {
    const u32 exponent = ctx.a1() & 31u;
    if (exponent > LARGEST_EXPONENT)
        runtime_fatal("soldier table: 2^%u buckets asked for, more than the game ever builds", exponent);  // guard: bound
    id_instance::init(ctx);
}
}  // namespace

GUEST_FUNCTION(soldier_table_construct, 0x08BDA2F0) { construct(ctx); }
GUEST_FUNCTION(soldier_companion_table_construct, 0x08BDB2C4) { construct(ctx); }

// a0 table, a1 object: filed unless its id is there already (live or leaving) or it is leaving.
GUEST_FUNCTION(soldier_table_insert, 0x08BDA360) { id_instance::insert<Flavour::id_vbase>(ctx); }
GUEST_FUNCTION(soldier_companion_table_insert, 0x08BDB334) { id_instance::insert<Flavour::id_vbase>(ctx); }

// a0 table, a1 object (found by address in its id's bucket); v0 1 when unlinked or, while a walk
// runs, marked.
GUEST_FUNCTION(soldier_table_remove, 0x08BDA0A0) { id_instance::remove<Flavour::id_vbase>(ctx); }
GUEST_FUNCTION(soldier_companion_table_remove, 0x08BDB18C) { id_instance::remove<Flavour::id_vbase>(ctx); }

// a0 iterator {table, bucket, node}, a1 byte: pass over leaving objects too; v0 the new node.
GUEST_FUNCTION(soldier_table_iter_next, 0x08BDA434) { id_instance::iter_next<Flavour::id_vbase>(ctx); }
GUEST_FUNCTION(id_table_iter_next, 0x08BDA5C8) { id_instance::iter_next<Flavour::id_vbase>(ctx); }

// a0 table: the nodes marked while walks ran are unlinked and freed.
GUEST_FUNCTION(soldier_table_purge_deleted, 0x08BDA4DC) { id_instance::purge(ctx); }

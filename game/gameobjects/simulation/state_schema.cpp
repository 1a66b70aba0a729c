// What the simulation object replicates (its schema), and where the game's start puts the four
// range values the body classes' schemas use for their level field.
#include "game/gameobjects/simulation/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "game/gameobjects/model/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 SCHEMA_ROOM = 13, SCHEMA_WORD8 = 68;
}  // namespace

// a0, a1 the schema's id pair (the object model asks for 108, 7): a new schema with room for 13
// fields holding the common body fields, its encoded size worked out (the schema stays in the
// registry; v0 is left as the size routine leaves it, as for the other body schemas).
GUEST_ENTRY_RULE(type7_schema_build, calls cxx_operator_new netschema_create netschema_add_common_fields netschema_size)
GUEST_FUNCTION_ENTRY_UNKNOWN(type7_schema_build) {
    const u32 first = ctx.a0() & 0xFFFFu, second = ctx.a1() & 0xFFFFu;
    const u32 schema = gcall<entry::cxx_operator_new>(ctx, netschema::record_size);
    gcall<entry::netschema_create>(ctx, schema, first, second, SCHEMA_ROOM, SCHEMA_WORD8);
    gcall<entry::netschema_add_common_fields>(ctx, schema);
    gcall<entry::netschema_size>(ctx, schema);
}

// a0 word, f12, f13, f14 three floats: the common fields' ranged field parameters.
GUEST_FUNCTION(gameplay_defaults_set, 0x088802F4) {
    entry::schema_level_bits.set(ctx.a0());
    entry::schema_level_min.set(ctx.getf(12));
    entry::schema_level_max.set(ctx.getf(13));
    entry::schema_level_threshold.set(ctx.getf(14));
}

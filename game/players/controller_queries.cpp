// Read-only questions the game asks about a local player controller: whether the player's
// replica carries the entity flag, whether the controlled flyer is free of its class's
// restriction, and the default name hash of a team code.
#include "game/objects/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/objects/objects.h"
#include "game/session/snapshot/entries.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "game/players/player_replica.h"

namespace {
constexpr u32 NO_ID = 999;
constexpr u32 SKIP_REMOVED = 1;
constexpr u32 TEAM_CODES = 5;  // the jump table's entries: codes 0 to 4
}  // namespace

// a0 controller; v0 = bit 0 of its player's replica flags, 0 without a replica.
GUEST_REGION(controller_record_flag0, 0x089F9370, 0x089F93F0) {
    using L = controller_record_flag0_label;
    switch (const L at = GUEST_LABEL(controller_record_flag0)) {
    case L::at_089F9370:
        break;
    case L::at_089F93F0:  // nothing says what the registers hold here
        label_fatal(ctx, at);
    }
    const u32 id = get(ctx.a0(), lpc::id);
    const u32 r = id == NO_ID ? 0u : gcall<entry::id_table_find_vbase12_p>(ctx, u32{entry::player_replica_table}, id, SKIP_REMOVED);
    ctx.v0() = r != 0 ? get(r, prep::state_flags) & prep::S_ENTITY_FLAG : 0u;
}

// a0 controller; v0 = 1 when its entity is a flyer whose class flag is clear.
GUEST_REGION(controller_flyer_unrestricted, 0x089F9420, 0x089F949C, 0x089F94B0) {
    using L = controller_flyer_unrestricted_label;
    switch (const L at = GUEST_LABEL(controller_flyer_unrestricted)) {
    case L::at_089F9420:
        break;
    case L::at_089F949C:
    case L::at_089F94B0:
        label_fatal(ctx, at);
    }
    const u32 id = get(ctx.a0(), lpc::entity);
    const u32 f = id == NO_ID ? 0u : id_table_find(entry::flyer_table, id, true, Flavour::id_vbase);
    ctx.v0() = f != 0 && gcall<entry::class_flag_query_ref>(ctx, f) == 0 ? 1u : 0u;
}

// a0 team code; v0 its default name hash (0 for a code above 4). The image's jump table picks
// one of the five bodies; each body on its own only loads its hash.
GUEST_REGION(controller_team_default_hash, 0x089F9188, 0x089F91AC, 0x089F91B8, 0x089F91C4, 0x089F91D0, 0x089F91DC) {
    using L = controller_team_default_hash_label;
    auto body = [&](L at) -> u32 {
        switch (at) {
        case L::at_089F91AC: return 0xD237F372u;
        case L::at_089F91B8: return 0xE3279FD0u;
        case L::at_089F91C4: return 0x9DA309FAu;
        case L::at_089F91D0: return 0x8214C80Eu;
        case L::at_089F91DC: return 0u;
        case L::at_089F9188: break;  // the entry is no body
        }
        return label_fatal(ctx, at), 0u;
    };
    const L at = GUEST_LABEL(controller_team_default_hash);
    if (at != L::at_089F9188) {
        ctx.v0() = body(at);
        return;
    }
    const u32 team = ctx.a0();
    ctx.v0() = team < TEAM_CODES ? body(GUEST_LABEL_AT(controller_team_default_hash, entry::team_hash_jump_table, team)) : 0u;
}

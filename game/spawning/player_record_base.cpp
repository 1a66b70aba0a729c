// The player record base's file: where the entity a record (or any object keeping an entity id at
// +60) controls stands.
#include "game/toolkit/toolkit.h"
#include "game/flow/level/entries.h"
#include "game/logic/rules/entries.h"
#include "game/math/entries.h"
#include "game/objects/objects.h"
#include "game/spawning/entries.h"
#include "game/spawning/player_state.h"

namespace {
constexpr Field<u32, pstate::RECORD_OFFSET + pstate::entity_id.offset> controlled_id;
constexpr u32 SKIP_REMOVED = 1;
}  // namespace

// a0 object; v0 the position of the entity its +60 names (three floats the entity owns), or the
// image's zero vector when no live entity has that id.
GUEST_FUNCTION(resolve_id60, 0x08A09B88) {
    const u32 e = gcall<entry::id_table_find_p>(ctx, u32{entry::entity_id_table}, get(ctx.a0(), controlled_id), SKIP_REMOVED);
    if (e == 0) {
        ctx.v0() = entry::vec3_zero;
        return;
    }
    ctx.v0() = gcall_virtual(ctx, object_root_of(e, Flavour::shared), 0x14_vb);
}

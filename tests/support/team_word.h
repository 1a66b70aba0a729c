// A game object's team word as the gameplay code leaves it: set through `object_team_set` on the
// object's teamed part, and read back through `object_team_get` under the image's team mask
// word. A changed team asks the network layer to resend the object's creation record, which
// only a host does.
#pragma once
#include "game/objects/entries.h"
#include "game/objects/teamed_base.h"
#include "tests/support/image_table.h"

namespace team_word {
// The image's team mask word; a test picks the value the image under test would hold.
inline void mask_put(u32 mask) { image_table_put(entry::team_mask.addr, {mask}); }
// `part` is the object's teamed part (its game-object root).
inline void give(CpuContext& ctx, u32 part, u32 team) {
    gcall<entry::object_team_set>(ctx, part, team);
}
}  // namespace team_word

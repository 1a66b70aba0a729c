// Lookups the spawning code shares: an entity's parts, the tables its links resolve in, and the
// walk along the chain of entities their +304 words make.
#pragma once
#include "game/toolkit/toolkit.h"
#include "game/entities/companion/entries.h"
#include "game/logic/core/entries.h"
#include "game/logic/navigation/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/session/messages/entries.h"
#include "game/players/records/entries.h"

namespace spawn_links {
constexpr u32 SKIP_REMOVED = 1;
// The chains end where they started or at a miss; one that loops elsewhere would not, so each
// walk stops after this many links.
constexpr u32 CHAIN_LINKS = 32;

inline u32 main_base(u32 o) { return object_root_of(o, Flavour::id_vbase); }
inline u32 body(u32 o) { return object_root_of(o, Flavour::shared); }
inline u32 id_of(u32 o) { return get(main_base(o), oroot::id); }
inline u32 find_p(CpuContext& ctx, u32 id) { return gcall<entry::id_table_find_p>(ctx, u32{entry::entity_id_table}, id, SKIP_REMOVED); }
inline u32 find_n(CpuContext& ctx, u32 id) { return gcall<entry::id_table_find_n>(ctx, u32{entry::vehicle_table}, id, SKIP_REMOVED); }
inline u32 find_j(CpuContext& ctx, u32 id) { return gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, id, 1u); }
inline u32 find_k(CpuContext& ctx, u32 id) { return gcall<entry::id_table_find_k>(ctx, u32{entry::flyer_companions_by_id}, id, SKIP_REMOVED); }
inline u32 find_point(CpuContext& ctx, u32 id) { return gcall<entry::id_table_find_g>(ctx, u32{entry::type803c_objects_by_id}, id, SKIP_REMOVED); }

// Calls `act` on `z` and each entity after it in its chain (table N), until the chain comes back
// to `stop` or misses.
template <typename F>
void each_from(CpuContext& ctx, u32 z, u32 stop, F act) {
    for (u32 links = 0; z != 0 && links < CHAIN_LINKS; ++links) {
        act(z);
        const u32 next = gcall<entry::word304_get>(ctx, z);
        if (next == stop) return;
        z = find_n(ctx, next);
    }
}
template <typename F>
void each_in_chain(CpuContext& ctx, u32 first, u32 stop, F act) {
    each_from(ctx, find_n(ctx, first), stop, act);
}
}  // namespace spawn_links

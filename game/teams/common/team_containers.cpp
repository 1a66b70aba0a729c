// The container operations of the team layer, one per table flavour and list use: finds by id,
// the iterator advance over live objects, the purge after a walk, the list push and the shuffle
// of location id arrays. They are thin forms of the object model's and the list's generics.
#include "game/teams/common/team_common.h"
#include "game/teams/common/entries.h"
#include "game/math/dlist.h"
#include "game/math/game_rng.h"
#include "game/objects/objects.h"
#include "game/replicated/base/replicated.h"

namespace {
// The guest's iterator: {table, bucket index, node}.
namespace gidit {
constexpr Field<u32, 0> table;
constexpr Field<u32, 4> bucket;
constexpr Field<u32, 8> node;
constexpr u32 size = 12;
static_assert(fields_fit(size, table, bucket, node));
}  // namespace gidit

bool flag(u32 word) { return (word & 0xFFu) != 0; }

void advance(u32 it, bool skip_removed, Flavour f) {
    IdIter host{get(it, gidit::table), get(it, gidit::bucket), get(it, gidit::node)};
    id_table_iter_step(host, skip_removed, f);
    set(it, gidit::bucket, host.bucket);
    set(it, gidit::node, host.node);
}
}  // namespace

void team_id_array_shuffle(u32 begin, u32 end) {
    const u32 n = (end - begin) / 4;
    if (begin >= end || n == 0) return;
    for (u32 p = begin; p + 4 <= end; p += 4) {
        const u32 j = guest_remu(game_rng_draw(entry::rng_second), n);
        const u32 q = begin + 4 * j;
        const u32 a = rd32(p);
        wr32(p, rd32(q));
        wr32(q, a);
    }
}

// a0 table, a1 id, a2 nonzero (its low byte) to pass over objects on their way out; v0 the object
// found or 0. The id is the object's own word here.
GUEST_FUNCTION_ENTRY_UNKNOWN(id_table_find_live_b) { ctx.v0() = id_table_find(ctx.a0(), ctx.a1(), flag(ctx.a2()), Flavour::game); }
// The same for tables whose objects keep the id in their game-object virtual base.
GUEST_FUNCTION_ENTRY_UNKNOWN(id_table_find_live_vb) {
    ctx.v0() = id_table_find(ctx.a0(), ctx.a1(), flag(ctx.a2()), rsim::TABLE_FLAVOUR);
}
// a0 iterator, a1 as above: steps the iterator past marked nodes to the following one; once the
// table is used up its node word reads 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(id_table_iter_next_live) { advance(ctx.a0(), flag(ctx.a1()), Flavour::game); }
GUEST_FUNCTION_ENTRY_UNKNOWN(id_table_iter_next_live_vb) { advance(ctx.a0(), flag(ctx.a1()), rsim::TABLE_FLAVOUR); }
// a0 table: the nodes marked during a walk are unlinked and freed.
GUEST_FUNCTION_ENTRY_UNKNOWN(id_table_purge_deleted_b) { id_table_purge_deleted(ctx, ctx.a0()); }
// a0 list, a1 value, a2 at the front (low byte) or else at the back.
GUEST_FUNCTION_ENTRY_UNKNOWN(dlist_push_b) { dlist_insert_value(ctx, ctx.a0(), ctx.a1(), flag(ctx.a2())); }
// a0 first word, a1 end (one past the last word).
GUEST_FUNCTION_ENTRY_UNKNOWN(id_array_shuffle) { team_id_array_shuffle(ctx.a0(), ctx.a1()); }

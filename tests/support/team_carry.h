// An item carried in a team game: a live object of the items' table (type 0x8018) whose word +44
// names its carrier's id, which is what `team_mode_object_scan` looks for. The item is a heap
// block with its own class table word and id base; the items' table must exist (its file's
// start-up wrapper makes it).
#pragma once
#include "game/flow/flow/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/objects.h"
#include "game/replicated/carryable/entries.h"
#include "game/session/messages/entries.h"

namespace team_carry {
constexpr u32 NAMED_ID = 44;  // the item's word naming who carries it
// A team game (game type 1) and an item naming `carrier`; the item's own id is new in its table.
inline u32 give(CpuContext& ctx, u32 carrier) {
    entry::game_type.set(1);
    const u32 item = gcall<entry::cxx_operator_new>(ctx, 0x100u);
    for (u32 off = 0; off < 0x100; off += 4) wr32(item + off, 0);
    wr32(item, item + 0x80);   // its class table
    wr32(item + 0x70, 0x40u);  // the table's word -16: its id base lies 0x40 in
    wr32(item + 0x44, 8000 + get(u32{entry::type8018_objects_by_id}, idtab::count));  // its own id
    wr32(item + NAMED_ID, root_id(carrier, Flavour::id_vbase));
    id_table_insert(ctx, entry::type8018_objects_by_id, item, Flavour::id_vbase);
    return item;
}
// The item leaves its table and goes back to the heap: nobody carries it any more.
inline void drop(CpuContext& ctx, u32 item) {
    id_table_remove(ctx, entry::type8018_objects_by_id, item, Flavour::id_vbase);
    gcall<entry::cxx_operator_delete>(ctx, item);
}
}  // namespace team_carry

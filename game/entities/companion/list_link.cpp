// The soldier companion's link to the member list that holds it: a member list writes it on
// every member it takes in (in-group flag 1, the list's object id, the slot) or lets go (flag 0,
// no list, slot 0), and the companion's own record message writes it when a state arrives.
#include "game/toolkit/toolkit.h"
#include "game/entities/companion/entries.h"

namespace {
namespace list_link {
constexpr Field<u32, 300> list_id;  // 999 = none
constexpr Field<u8, 304> in_list;
constexpr Field<u32, 312> slot;
}  // namespace list_link
}  // namespace

// a0 companion, a1 flag (low byte), a2 member-list id, a3 slot: the three link words; nothing else.
GUEST_FUNCTION(soldier_link_set, 0x08A44F60) {
    const u32 c = ctx.a0();
    set(c, list_link::in_list, (u8)ctx.a1());
    set(c, list_link::list_id, ctx.a2());
    set(c, list_link::slot, ctx.a3());
}

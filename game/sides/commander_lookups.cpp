// The commander lookups the formation groups use: the commander of a team, whether a member's
// last order leaves it free (code 1), and an order some other party gave a member noted in the
// member's record, with what its previous order held released.
#include "game/sides/commander.h"
#include "game/sides/commander_tables.h"
#include "game/logic/kind_c/entries.h"
#include "game/players/records/entries.h"
#include "game/sides/entries.h"

namespace {
constexpr u32 ORDER_FREE = 1;
constexpr u32 ORDER_MAIN = 7;
constexpr u32 ORDER_TARGET_A = 2, ORDER_TARGET_B = 8;

// The first commander not being removed whose team word matches; the walk holds the registry's
// counter and the outermost end purges.
u32 find_by_team(CpuContext& ctx, u32 team) {
    const u32 table = entry::commander_registry;
    set(table, idtab::walks, get(table, idtab::walks) + 1);
    u32 found = 0;
    {
        GuestFrame frame(ctx, iditer::size);
        const u32 it = frame.base();
        set(it, iditer::table, table);
        set(it, iditer::bucket, 0u);
        set(it, iditer::node, 0u);
        LoopBound bound("commander registry walk", 0x400000);
        for (gcall<entry::id_table_iter_next_direct_r>(ctx, it, 1u); get(it, iditer::node) != 0;
             gcall<entry::id_table_iter_next_direct_r>(ctx, it, 1u)) {
            bound.step();
            const u32 c = get(get(it, iditer::node), idnode::item);
            if (get(c, commander::team) == team) {
                found = c;
                break;
            }
        }
    }
    const u32 left = get(table, idtab::walks) - 1;
    set(table, idtab::walks, left);
    if (left == 0) id_table_purge_deleted(ctx, table);
    return found;
}

void record_order(CpuContext& ctx, u32 c, u32 id, u32 code, u32 target, u32 third) {
    const u32 r = gcall<entry::commander_find_member>(ctx, c, id, 0u);
    if (r == 0) return;
    const u32 prev = get(r, cmember::order_code);
    if (prev == ORDER_MAIN) {
        if (get(r, cmember::order_target) == get(c, commander::main_target)) set(c, commander::main_holder, 0u);
    } else if (prev == ORDER_TARGET_A || prev == ORDER_TARGET_B) {
        if (const u32 t = id_record_lookup(c + commander::targets, get(r, cmember::order_target))) set(t, ctarget::holder, 0u);
    }
    set(r, cmember::order_code, code);
    set(r, cmember::order_target, target);
    set(r, cmember::order_third, third);
}
}  // namespace

// a0 team word: v0 = its commander or 0.
GUEST_REGION(side_record_get, 0x08A1A5FC, 0x08A1A734, 0x08A1A754, 0x08A1A75C, 0x08A1A77C, 0x08A1A81C, 0x08A1A83C, 0x08A1A844) {
    using L = side_record_get_label;
    switch (const L at = GUEST_LABEL(side_record_get)) {
    case L::at_08A1A5FC: {
        const u32 c = find_by_team(ctx, ctx.a0());
        ctx.v0() = c;
        break;
    }
    case L::at_08A1A734:  // the walk's end and the inline purge: their registers are not described
    case L::at_08A1A754:
    case L::at_08A1A75C:
    case L::at_08A1A77C:
    case L::at_08A1A81C:
    case L::at_08A1A83C:
    case L::at_08A1A844:
        label_fatal(ctx, at);
    }
}

// Is the member (a1, found in commander a0's records under class hash a2) under the free order?
// The answer, 1 or 0, goes to both v0 and v1.
GUEST_FUNCTION(commander_member_in_order1, 0x08A1A5C8) {
    const u32 r = gcall<entry::commander_find_member>(ctx, ctx.a0(), ctx.a1(), ctx.a2());
    const u32 yes = r != 0 && get(r, cmember::order_code) == ORDER_FREE ? 1u : 0u;
    ctx.v0() = yes;
    ctx.v1() = yes;
}

// Records an order for a member: commander in a0, the member's id in a1, then the code (a2), the
// target (a3) and a third word (t0).
GUEST_REGION(commander_record_order, 0x08A1A4F0, 0x08A1A560) {
    using L = commander_record_order_label;
    switch (const L at = GUEST_LABEL(commander_record_order)) {
    case L::at_08A1A4F0: record_order(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.r[R_T0]); break;
    case L::at_08A1A560: label_fatal(ctx, at);  // after the release of the previous order
    }
}

// Reports of a node's brain to the team commander of its group: the commander is looked up by the
// brain's group id and handed {code, the owning entity's id} for its report machine.
#include "game/logic/kind_c/kind_c.h"
#include "game/sides/entries.h"

// a0 brain, a1 report code. Nothing without a group, or when its commander is gone or leaving.
GUEST_FUNCTION(resolve_id56, 0x089B41C0) {
    const u32 brain = ctx.a0(), code = ctx.a1();
    const u32 group = get(brain, node_brain::group_id);
    if (group == OBJECT_ID_NONE) return;
    // The finder treats a table without buckets as empty and bounds the chain it walks.
    const u32 commander = id_table_find(entry::commander_registry, group, true, Flavour::game);
    if (commander == 0) return;
    GuestFrame frame(ctx, group_report::size);
    const u32 record = frame.at(0);
    set(record, group_report::code, code);
    set(record, group_report::entity_id, node_entity_id(get(brain, node_brain::owner)));
    gcall<entry::state17_dispatch>(ctx, commander, record);
}

// The iterator step the multi-hit ray cast uses on the id tables of listed objects (the
// simulation objects' table and the active placed objects' set): the same walk as every id
// table's, over elements that keep their id and state bits in the virtual base 12 bytes back.
#include "game/objects/objects.h"

// a0 iterator {table, bucket, node}, a1 non-zero: also pass over objects being removed. v0 the
// node the iterator now holds, 0 once the table is done. Nothing tells what the registers hold
// at the later label.
GUEST_REGION(objset_iter_next, 0x08BA4E40, 0x08BA4E60) {
    using L = objset_iter_next_label;
    switch (const L at = GUEST_LABEL(objset_iter_next)) {
    case L::at_08BA4E40:
        id_table_iter_advance(ctx.a0(), ctx.a1() != 0, Flavour::shared);
        ctx.v0() = get(ctx.a0(), iditer::node);
        break;
    case L::at_08BA4E60:
        label_fatal(ctx, at);
    }
}

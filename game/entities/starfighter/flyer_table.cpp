// The id table of every live starfighter (4 buckets) and its four operations, the administrator's
// command that hands each starfighter an event of its own, and this file's statics: the colours,
// the type record registry B creates starfighters through, and the table itself.
#include "game/engine/engine.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/starfighter/flyer.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/logic/pool/node_pool.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/players/entries.h"
#include "game/players/ref_slot.h"
#include "game/session/snapshot/entries.h"

namespace {
constexpr u32 EVENT_KIND = 0x8001, EVENT_SIZE = 32;
constexpr u32 TABLE_EXPONENT = 2;  // 4 buckets
// The walk over the table ends well before this on any table the game builds.
constexpr u32 WALK_LIMIT = 0x400000;

// The event for one starfighter, addressed to itself. A pool with nothing to give means no event
// for that one: the walk goes on with the next.
void send_event(CpuContext& ctx, u32 craft) {
    const u32 id = controllable::id_of(craft);
    object_message_send(ctx, EVENT_KIND, EVENT_SIZE, 0u, controllable::id_base_of(craft), id, [&](u32, u32 p) {
        gcall<entry::ref_slot_reset>(ctx, p);
        set(p, ref_slot::amount, entry::flyer_event_amount.get());
        set(p, ref_slot::instigator, id);
        set(p, ref_slot::source, gcall_virtual(ctx, craft, controllable::vslot::controller_id));
    });
}

void send_to_all(CpuContext& ctx) {
    const u32 table = entry::flyer_table;
    set(table, idtab::walks, get(table, idtab::walks) + 1);
    {
        GuestFrame frame(ctx, iditer::size);
        const u32 it = frame.at(0);
        set(it, iditer::table, table);
        set(it, iditer::bucket, 0u);
        set(it, iditer::node, 0u);
        gcall<entry::flyer_table_iter_next>(ctx, it, 1u);
        LoopBound bound("starfighter table walk", WALK_LIMIT);
        while (const u32 node = get(it, iditer::node)) {
            bound.step();
            send_event(ctx, get(node, idnode::item));
            gcall<entry::flyer_table_iter_next>(ctx, it, 1u);
        }
    }
    const u32 walks = get(table, idtab::walks) - 1;
    set(table, idtab::walks, walks);
    if (walks == 0) id_table_purge_deleted(ctx, table);
}
}  // namespace

// a0 table, a1 starfighter: added unless its id is there already or it is being removed.
GUEST_FUNCTION_DIRECT(flyer_table_add) { id_instance::insert<controllable::ID_BASE>(ctx); }
// a0 table, a1 starfighter: its node goes (only marked while the table is walked).
GUEST_FUNCTION_DIRECT(flyer_table_remove) { id_instance::remove<controllable::ID_BASE>(ctx); }
// a0 table, a1 size exponent: an empty table of that many buckets.
GUEST_FUNCTION_DIRECT(flyer_table_init) { id_instance::init(ctx); }
// a0 iterator {table, bucket, node}, a1 byte: pass over starfighters being removed.
GUEST_FUNCTION_DIRECT(flyer_table_iter_next) { id_instance::iter_next<controllable::ID_BASE>(ctx); }

// No arguments: every starfighter hears one event. The later labels are steps of the purge at
// the walk's end, where which registers hold the node and the bucket is not known.
GUEST_REGION(flyer_all_send_event, 0x08A4B544, 0x08A4B6E8, 0x08A4B708, 0x08A4B710) {
    using L = flyer_all_send_event_label;
    switch (const L at = GUEST_LABEL(flyer_all_send_event)) {
    case L::at_08A4B544:
        send_to_all(ctx);
        break;
    case L::at_08A4B6E8:
    case L::at_08A4B708:
    case L::at_08A4B710:
        label_fatal(ctx, at);
    }
}

// The file's statics. The wrapper at the third address is the one the game also calls
// flyer_file_release. At exit every node of the table goes back, then its bucket array.
GUEST_STATIC_INIT(flyer_file_init, 0x08A4E030, 0x08A4E210, 0x08A4E230, 0x08A4E19C, 0x08A4E1D4) {
    const u32 table = entry::flyer_table;
    if (!construct) {
        id_table_destroy(ctx, table);
        return;
    }
    store_scaled_colours(entry::starfighter_colours, entry::starfighter_colour_scale);
    const u32 build = entry::flyer_build.addr;
    gcall<entry::type_id_register4>(ctx, u32{entry::flyer_type_record}, flyer::TYPE_ID, u32{entry::flyer_type_descriptor},
                                    build, build, 0u);
    gcall<entry::flyer_table_init>(ctx, table, TABLE_EXPONENT);
}

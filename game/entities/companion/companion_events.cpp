// The root companion's copy of its six spawn-slot words, the test of its logic node's kind, and
// the two pooled event notices any object with a root part can send: a named one and a bare one.
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/logic/core/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/objects.h"

using namespace companion;

// a0 companion, a1 six words: they replace the slot words in order.
GUEST_FUNCTION(slot_words6_copy, 0x08A90724) {
    const u32 c = ctx.a0(), from = ctx.a1();
    for (u32 i = 0; i < slot_word_count; ++i) wr32(slot_words.at(c) + 4 * i, rd32(from + 4 * i));
}

// a0 companion: v0 whether its logic node is one of kind 5; no node, 0.
GUEST_REGION(part200_node_has_kind_5, 0x08A8ED4C, 0x08A8ED64) {
    switch (GUEST_LABEL(part200_node_has_kind_5)) {
    case part200_node_has_kind_5_label::at_08A8ED4C:
        break;
    case part200_node_has_kind_5_label::at_08A8ED64:  // the epilogue
        return;
    }
    const u32 node = get(ctx.a0(), logic_node);
    ctx.v0() = node != 0 && gcall<entry::node_has_kind_5>(ctx, node) != 0 ? 1u : 0u;
}

// a0 object, a1 the event's name hash, a2 an id, a3 a flag (bit 0): the named event goes to the
// objects in the name of the object's root id; its second word packs the id above the flag bit.
GUEST_FUNCTION(net_event_send_809d, 0x08A8F850) {
    const u32 obj = ctx.a0(), hash = ctx.a1(), about = ctx.a2(), flag = ctx.a3();
    const u32 m = gcall<entry::netmsg_acquire>(ctx, 0x809Du, 8u, 0u, 0u);
    if (m == 0) return;
    set(m, netmsg::route, netmsg::ROUTE_OBJECTS);
    set(m, netmsg::id, root_id(obj, Flavour::id_vbase));
    if (const u32 p = get(m, netmsg::payload)) {
        wr32(p, hash);
        wr32(p + 4, (about << 1) | (flag & 1u));
    }
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}

// a0 object: a bare reliable event of the object, named by the id of its root part (behind the
// virtual base the table word at -16 gives).
GUEST_FUNCTION(net_event_send_80af, 0x08A8F900) {
    const u32 obj = ctx.a0();
    const u32 m = gcall<entry::netmsg_acquire>(ctx, 0x80AFu, 0u, 0u, 0u);
    if (m == 0) return;
    set(m, netmsg::route, netmsg::ROUTE_OBJECTS);
    set(m, netmsg::id, root_id(obj, Flavour::id_vbase));
    set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}

// The three messages that tell the other machines about a component: it started (0x8050), it let
// go of its reference pose (0x8051), it finished (0x8052). Each goes to the entity's own id.
//
// The pool hands payloads out as they were last left, so every payload is cleared before its
// words are filled: a stale word 2 of a start message would read as the receiver's force bit.
//
// The later labels sit after the searches of the id tables; nothing says which registers carry
// the component there, so entering at one of them is fatal.
#include "game/entities/components/action_component_base.h"
#include "game/entities/components/entries.h"
#include "game/flow/level/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"

namespace {
constexpr u16 KIND_START = 0x8050, KIND_RELEASE = 0x8051, KIND_FINISH = 0x8052;
constexpr u32 START_SIZE = 12, RELEASE_SIZE = 4, FINISH_SIZE = 8;
constexpr u32 SENT_HERE = 0x1;  // bit 0 of payload word 0
// Of an object filed in the entity id table: bit 0 says the object is published to the others.
constexpr Field<u32, 192> publish_word;

u32 id_or_none(u32 entity) { return entity == 0 ? netmsg::ID_NONE : controllable::id_of(entity); }

// The entity's id names a live object that the network layer has filed.
bool registered(u32 id) {
    return id != netmsg::ID_NONE && id_table_find(entry::net_replicated_objects, id, true, Flavour::shared) != 0;
}
bool published(u32 id) {
    if (id == netmsg::ID_NONE) return false;
    const u32 obj = id_table_find(entry::entity_id_table, id, false, controllable::ID_BASE);
    return obj != 0 && (get(obj, publish_word) & 1u) != 0;
}

// Sends `kind` to `id` with the payload words given (the rest of the payload cleared). Nothing is
// sent when the pool has no message to give.
void send(CpuContext& ctx, u16 kind, u32 size, u32 id, u32 word0, u32 word1 = 0) {
    const u32 m = gcall<entry::netmsg_acquire>(ctx, u32{kind}, size, 0u, 0u);
    if (m == 0) return;
    set(m, netmsg::route, id);
    set(m, netmsg::id, id);
    if (const u32 p = get(m, netmsg::payload)) {
        guest_fill(p, 0, size);
        wr32(p, word0);
        if (size >= 8) wr32(p + 4, word1);
    }
    set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}
}  // namespace

// a0 component: message 0x8050 with the component's id, to the entity (999 without one).
GUEST_FUNCTION(component_send_start, 0x08A8AD68) {
    const u32 comp = ctx.a0();
    send(ctx, KIND_START, START_SIZE, id_or_none(acomp::live_entity(comp)), SENT_HERE, get(comp, acomp::id));
}

// a0 component: marked finished, its reference dropped; the others hear of it (0x8052) when the
// entity is known to the network layer or published. Without a live entity nothing changes.
// The soldier's actions know it as component_base_on_finished.
GUEST_REGION(component_finish, 0x08A8B08C, 0x08A8B23C) {
    using L = component_finish_label;
    switch (const L at = GUEST_LABEL(component_finish)) {
    case L::at_08A8B08C: {
        const u32 comp = ctx.a0();
        const u32 e = acomp::live_entity(comp);
        if (e == 0) return;
        const u32 id = controllable::id_of(e);
        const bool here = registered(id);
        if (here || published(id)) send(ctx, KIND_FINISH, FINISH_SIZE, id, here ? SENT_HERE : 0u, get(comp, acomp::id));
        set(comp, acomp::flags, (get(comp, acomp::flags) & ~(acomp::REFERENCE_BITS | acomp::FINISHED)) | acomp::FINISHED);
        break;
    }
    case L::at_08A8B23C:
        label_fatal(ctx, at);
    }
}

// a0 component (a1 is not read): v0 1. The reference pose is let go; the others hear of it
// (0x8051) when the network layer knows the entity. Without a live entity nothing changes.
// The soldier's actions know it as component_base_exit.
GUEST_REGION(component_release, 0x08A8AEB8, 0x08A8AFE0) {
    using L = component_release_label;
    switch (const L at = GUEST_LABEL(component_release)) {
    case L::at_08A8AEB8: {
        const u32 comp = ctx.a0();
        ctx.v0() = 1;
        const u32 e = acomp::live_entity(comp);
        if (e == 0) return;
        const u32 id = controllable::id_of(e);
        if (registered(id)) send(ctx, KIND_RELEASE, RELEASE_SIZE, id, SENT_HERE);
        set(comp, acomp::flags, get(comp, acomp::flags) & ~acomp::REFERENCE_TAKEN);
        ctx.v0() = 1;
        break;
    }
    case L::at_08A8AFE0:
        label_fatal(ctx, at);
    }
}

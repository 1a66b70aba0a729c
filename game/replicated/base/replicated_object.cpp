// The world-side root of the networked classes: an object root with its gate, built in place by
// every class that holds it as a virtual base, and the entry every message to such an object
// takes: the gate first, then the root's own small state kinds; and the base's turn among the
// session's console registrations, where it has nothing to register.
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/replica_gate.h"
#include "game/replicated/base/replicated.h"
#include "game/toolkit/entry_rule_form.h"

// a0 the root part (a1, an id the callers pass as 999, is not read: the root starts without
// one). The gate starts open, with no owner until the root is complete.
GUEST_FUNCTION(replicated_base_ctor, 0x08AD7C00) {
    const u32 r = ctx.a0();
    gcall<entry::object_root_ctor>(ctx, r);
    set(r, oroot::vtable, entry::replicated_object_vtable);
    const u32 gate = r + robj::GATE_AT;
    replica_gate_construct(gate);
    set(gate, rgate::owner, r);
}

// a0 root, a1 message or 0; v0 1 when taken. No message: nothing is read and nothing is taken.
GUEST_FUNCTION_ENTRY_UNKNOWN(replicated_dispatch_message) {
    const u32 r = ctx.a0(), m = ctx.a1();
    ctx.v0() = 0;
    if (m == 0) return;
    if (gcall<entry::replica_gate_filter>(ctx, r + robj::GATE_AT, m) != 0) {
        ctx.v0() = 1;
        return;
    }
    ctx.v0() = gcall<entry::object_handle_state_message>(ctx, r, m);
}

// No arguments. The base keeps no console entry, so its registration does nothing; the server
// commands' registration calls it in its fixed place (the 20th module, 16th from its last call).
GUEST_ENTRY_RULE(replicated_base_register_console, call register_server_commands -16)
GUEST_FUNCTION_ENTRY_UNKNOWN(replicated_base_register_console) {}

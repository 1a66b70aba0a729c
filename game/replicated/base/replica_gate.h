// The world-side root's gate: built in place by the root's constructor and by its own.
#pragma once
#include "game/objects/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/replicated.h"

// The gate's common part first (the base table, open, no body noted, no owner), then the
// variant's table and an empty membership word.
inline void replica_gate_construct(u32 gate) {
    set(gate, rgate::vtable, entry::replicated_sub_base_vtable);
    set(gate, rgate::enabled, u8{1});
    set(gate, rgate::body_flag, u8{0});
    set(gate, rgate::owner, 0u);
    set(gate, rgate::vtable, entry::replica_gate_vtable);
    set(gate, rgate::membership, 0u);
}

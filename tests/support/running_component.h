// An entity's action-component holder, made by the holder's own initialiser, with a component
// running in it or none: what `part64_active` and the holder's other readers look at. The
// running component is a bare record put in the holder's current word, as a switch leaves it.
#pragma once
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/libcxx/cxx_new.h"

namespace running_component {
// The entity's holder, made on first use.
inline u32 holder_of(CpuContext& ctx, u32 entity) {
    if (const u32 h = get(entity, controllable::components)) return h;
    const u32 h = gcall<entry::cxx_operator_new>(ctx, compholder::size);
    gcall<entry::component_holder_init>(ctx, h, entity);
    set(entity, controllable::components, h);
    return h;
}
// A component runs in the entity's holder, or none does.
inline void set_running(CpuContext& ctx, u32 entity, bool running) {
    const u32 h = holder_of(ctx, entity);
    u32 c = get(h, compholder::current);
    if (running && c == 0) {
        c = gcall<entry::cxx_operator_new>(ctx, 160u);
        for (u32 off = 0; off < 160u; off += 4) wr32(c + off, 0);
    }
    if (!running && c != 0) gcall<entry::cxx_operator_delete>(ctx, c);
    set(h, compholder::current, running ? c : 0u);
}
}  // namespace running_component

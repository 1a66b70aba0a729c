// The records of named handlers and of the contexts they are filed in. A context is four keyed
// trees (all its handlers, the running ones, those about to start and those about to stop), each
// keyed by the handler's name hash. The loaders below the game object classes read these views too,
// so they live here rather than beside the handler routines.
#pragma once
#include "game/engine/keyed_tree.h"
#include "game/toolkit/record.h"
#include "game/toolkit/toolkit.h"

namespace hctx {
constexpr u32 named = 0;          // owns the handlers
constexpr u32 active = 36;        // running handlers
constexpr u32 to_activate = 72;   // waiting to start
constexpr u32 to_deactivate = 108;  // waiting to stop
constexpr u32 size = 144;
static_assert(to_deactivate + ktree::size == size);
// The static tree of contexts keeps a whole context in each node, links after it.
constexpr u32 NODE_LINKS = 4 + size;
}  // namespace hctx

// The fields of a handler object these routines read.
namespace hnode {
constexpr Field<u32, 4> name;            // text the key is hashed from
constexpr Field<i32, 28> child_count;
constexpr Field<u32, 32> children;       // array of child record addresses
constexpr Field<u32, 72> flags;
constexpr u32 NO_VISIT = 0x2000;         // in `flags`: the visit walk passes it over
constexpr Field<u8, 156> running;
}  // namespace hnode

// Word +24 of a handler's child record: the id that searches by id compare.
constexpr Field<u32, 24> handler_child_id;

// What starting, stepping and stopping a handler touches.
namespace hrun {
constexpr Field<float, 68> duration;
constexpr u32 REPEATS = 1u << 1;          // in hnode::flags
constexpr u32 AUTO_START = 1u << 3;       // in hnode::flags: started as soon as it is looked at
constexpr Field<u8, 76> local;             // may run on this machine
constexpr Field<float, 160> time;          // how far it has run
constexpr Field<u8, 164> effects;          // cleared for a quiet start past the end
constexpr Field<u8, 182> advance_quiet;    // set while it is moved on to a start time quietly
constexpr Field<u32, 184> parameter;
constexpr VOff START = 0x0C_vb;
constexpr VOff STOP = 0x10_vb;
constexpr VOff STEP = 0x20_vb;             // (float time step)
constexpr VOff STEP_PLAIN = 0x24_vb;
constexpr VOff SET_MODE = 0x4C_vb;         // (bool)
}  // namespace hrun

inline bool handler_is_active(u32 h) { return get(h, hnode::running) != 0; }

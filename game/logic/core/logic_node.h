// Logic nodes and their receivers: the record views and small shared helpers that every logic
// subsystem uses. A node is a 32-byte base (derived classes add fields after it) living in one
// element of the shared node pool; a receiver owns a stack of root nodes and builds and frees
// nodes through two slots of its class table.
#pragma once
#include "game/logic/core/entries.h"
#include "game/toolkit/toolkit.h"

// ---- LogicNode ---------------------------------------------------------------------------------
namespace logic_node {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> serial;
constexpr Field<u32, 8> receiver;    // the MsgReceiver that made the node
constexpr Field<u32, 12> flags;      // FLAG_* below; bits 4..31 belong to nobody
constexpr Field<i32, 16> kind;
constexpr Field<u32, 20> next_sibling;
constexpr Field<u32, 24> first_child;
constexpr Field<u32, 28> stack_next;  // the node below this one on its receiver's stack
constexpr u32 size = 32;
static_assert(fields_fit(size, vtable, serial, receiver, flags, kind, next_sibling, first_child, stack_next));

constexpr u32 FLAG_ACTIVE = 1u;
constexpr u32 FLAG_SUSPENDED = 2u;
constexpr u32 FLAG_DONE = 4u;
constexpr u32 FLAG_FAILED = 8u;
constexpr u32 FLAG_ENDED = FLAG_DONE | FLAG_FAILED;
constexpr u32 FLAGS_OWN = 0xFu;  // the bits the node code keeps and saves

// Class-table slots (byte offsets).
constexpr VOff DESTROY = 0x0_vb;  // destructor that leaves the storage alone
constexpr VOff DELETE = 0x4_vb;
constexpr VOff LOAD = 0x8_vb;         // (stream)
constexpr VOff SAVE = 0xC_vb;         // (stream)
constexpr VOff ON_MESSAGE = 0x10_vb;  // (message) -> handled
constexpr VOff ON_ACTIVATE = 0x14_vb; // () -> success
constexpr VOff ON_DEACTIVATE = 0x18_vb;
constexpr VOff ON_SUSPEND = 0x1C_vb;
constexpr VOff ON_RESUME = 0x20_vb;
constexpr VOff ON_VISIT = 0x24_vb;
constexpr VOff UPDATE = 0x28_vb;       // (f12 dt)
constexpr VOff UPDATE_LATE = 0x2C_vb;  // (f12 dt)

// Longest sibling chain or deepest tree a walk follows before it calls the links corrupt: the
// pool holds 256 nodes, so well-formed trees stay far below it.
constexpr u32 WALK_LIMIT = 1u << 16;
}  // namespace logic_node

inline bool node_has(u32 node, u32 bits) { return (get(node, logic_node::flags) & bits) != 0; }
inline void node_flags_set(u32 node, u32 bits) { set(node, logic_node::flags, get(node, logic_node::flags) | bits); }
inline void node_flags_clear(u32 node, u32 bits) { set(node, logic_node::flags, get(node, logic_node::flags) & ~bits); }

// ---- MsgReceiver -------------------------------------------------------------------------------
namespace msg_receiver {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> owner_id;
constexpr Field<i32, 8> timer_id;  // -1 = none
constexpr Field<u32, 12> stack_top;
constexpr Field<u32, 16> flags;  // FLAG_* below
constexpr u32 queue = 20;        // an embedded DList of owned message copies (game/math/dlist.h)
constexpr u32 size = 40;
static_assert(fields_fit(size, vtable, owner_id, timer_id, stack_top, flags));

constexpr u32 FLAG_QUEUE = 1u;      // posts are copied and queued (set while the tree runs)
constexpr u32 FLAG_SUSPENDED = 2u;
constexpr u32 FLAG_RUNNING = 4u;
constexpr u32 FLAG_TIMER = 8u;

// Class-table slots (byte offsets).
constexpr VOff FRAME_STEP = 0x14_vb;   // (f12 dt)
constexpr VOff RATE_KIND = 0x24_vb;    // (kind) -> f0 score
constexpr VOff CREATE_NODE = 0x28_vb;  // (kind, initial message or 0) -> node or 0
constexpr VOff RELEASE_NODE = 0x2C_vb; // (address of a word holding the node)
constexpr VOff ON_START = 0x30_vb;
constexpr VOff ON_STOP = 0x34_vb;
constexpr VOff ON_MESSAGE = 0x38_vb;   // (message) -> handled

constexpr u32 TIMER_NONE = 0xFFFFFFFFu;
// Most nodes (and most children per root in the oldest format) a saved stack may name.
constexpr u32 LOAD_LIMIT = 256;
}  // namespace msg_receiver

// The suspend message's body as the receivers read it: byte +4 asks for suspended (non-zero) or
// running (0).
namespace suspend_body {
constexpr Field<u8, 4> want;
constexpr u32 size = 5;  // the shortest payload that holds the byte
static_assert(fields_fit(size, want));
}  // namespace suspend_body


// The receiver's factory: a node of `kind` handed `message` (0 for none), or 0.
inline u32 receiver_create_node(CpuContext& ctx, u32 receiver, i32 kind, u32 message) {
    return gcall_virtual(ctx, receiver, msg_receiver::CREATE_NODE, kind, message);
}
// Gives `node` back through the receiver, which destroys it; the slot gets the node's address in
// a word of the caller's guest stack, as the game always passes it.
void receiver_release_node(CpuContext& ctx, u32 receiver, u32 node);

// ---- Composite nodes of kinds 1..4 -------------------------------------------------------------
namespace composite_node {
constexpr Field<i32, 32> kind_count;
constexpr Field<u32, 36> kinds;         // owned array of kind codes (operator new[]), 0 = none
constexpr Field<i32, 40> repeat_count;  // kinds 1 and 3; 0 repeats for ever
constexpr Field<i32, 40> current_kind;  // kind 2
constexpr Field<i32, 44> index;         // kind 1
constexpr Field<u8, 44> shuffle;        // kind 3
constexpr Field<i32, 48> pass;          // kinds 1 and 3
constexpr Field<i32, 52> shuffle_index; // kind 3
constexpr u32 size = 56;
static_assert(fields_fit(size, kind_count, kinds, repeat_count, index, pass, shuffle_index));
}  // namespace composite_node

// The message that hands a composite node its list of kinds (a NetMessage's payload).
namespace kind_list_payload {
constexpr Field<u32, 8> count;
constexpr Field<u32, 12> array;
constexpr Field<i32, 16> repeat_count;
constexpr Field<u8, 20> shuffle;
constexpr u32 size = 21;
static_assert(fields_fit(size, count, array, repeat_count, shuffle));
constexpr u16 MESSAGE_KIND = 41;
constexpr u32 MAX_COUNT = 1024;  // more kinds than any tree names: a bigger count is refused
}  // namespace kind_list_payload

// ---- MethodCallback ----------------------------------------------------------------------------
namespace method_callback {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> target;
constexpr Field<u32, 8> method_ptr;  // function entry, or a table offset for a virtual method
constexpr Field<i32, 12> method_adj; // 2 x object adjustment, + 1 for a virtual method
constexpr u32 size = 16;
static_assert(fields_fit(size, vtable, target, method_ptr, method_adj));
}  // namespace method_callback

// A two-word method pointer resolved against an object: the object the method runs on and the
// function to call.
struct MethodTarget {
    u32 object;
    u32 function;
};
MethodTarget method_ptr_resolve(u32 target, u32 method_ptr, i32 method_adj);
// The code the method callback classes share (they differ only by their class table): a copy
// of callback `from` written at `to` under `table`, and the call of its method on the argument
// registers the caller was given (a1..a3, f12), leaving the method's results in place.
void method_callback_copy(u32 from, u32 to, u32 table);
void method_callback_call(CpuContext& ctx, u32 cb);

// ---- NodePool ----------------------------------------------------------------------------------
namespace node_pool {
constexpr Field<u32, 0> buffer;
constexpr Field<u32, 4> free_head;  // free elements link through their word +0
constexpr Field<u32, 8> element_size;
constexpr Field<u32, 12> capacity;
constexpr Field<i32, 16> in_use;
constexpr u32 size = 20;
static_assert(fields_fit(size, buffer, free_head, element_size, capacity, in_use));
constexpr u32 ELEMENTS = 256;
}  // namespace node_pool

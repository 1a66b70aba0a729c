// The base record every action component of an entity starts with (160 bytes), its flag bits,
// the slots of a component's table the base services call, and the few entity helpers those
// services share. The component holder's own narrower view is action_comp (controllable).
#pragma once
#include "game/engine/keyed_tree.h"
#include "game/entities/controllable/action_component.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/toolkit/toolkit.h"

namespace acomp {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> host;               // the owning ComponentHolder
constexpr u32 entered_position = 8;          // three floats: the entity's place when entered
constexpr u32 entered_rotation = 20;         // a quaternion x, y, z, w: its turn when entered
constexpr Field<u32, 36> id;                 // the key in every tree that holds the component
constexpr u32 links = 40;                    // keyed tree of the components it may hand over to
constexpr Field<u32, 76> previous;           // the holder's current component at entry
constexpr Field<u32, 80> clip;               // name hash of its clip, 0 = none
constexpr Field<u32, 84> clip_flags;         // start flags of the clip; bit 16 also holds the step
constexpr Field<u32, 88> clip_argument;
constexpr Field<float, 92> blend_time;       // either zero: no blend record
constexpr Field<u32, 96> word96;
constexpr Field<float, 100> clip_start;      // time into the clip where it starts
constexpr Field<float, 104> clip_limit;
constexpr Field<float, 108> float108;
constexpr Field<u32, 112> layer_key;         // 0: the model's root layer
constexpr Field<float, 116> approach_speed;
constexpr Field<float, 120> idle_timer;      // runs down while the entity keeps still
constexpr Field<float, 124> duration_timer;  // runs down on every timed step
constexpr Field<u32, 128> flags;
constexpr u32 reference_position = 132;      // three floats
constexpr u32 reference_rotation = 144;      // a quaternion x, y, z, w
constexpr u32 size = 160;
static_assert(fields_fit(size, vtable, host, id, previous, clip, clip_flags, clip_argument, blend_time, word96,
                         clip_start, clip_limit, float108, layer_key, approach_speed, idle_timer, duration_timer,
                         flags));
static_assert(id.offset == action_comp::id.offset && flags.offset == action_comp::flags.offset);
static_assert(links + ktree::size == previous.offset && reference_rotation + 16 == size);

// Bits of the flag word.
constexpr u32 SEEK_ALWAYS = 0x4;            // the step always looks on and leaves before the next starts
constexpr u32 RESET_MOTION = 0x8;           // entry clears the model's motion state
constexpr u32 FINISHED = 0x20;
constexpr u32 LEAVE_WHEN_DONE = 0x80;       // leaves only once done; stays when no successor
constexpr u32 NO_CLIP_START = 0x100;
constexpr u32 REFERENCE_TAKEN = 0x800;
constexpr u32 FOLLOWS_CLIP = 0x1000;
constexpr u32 TURNED = 0x2000;              // the entity faces the reference rotation
constexpr u32 ACTS_WHEN_DEAD = 0x4000;
constexpr u32 REFERENCE_BITS = REFERENCE_TAKEN | FOLLOWS_CLIP | TURNED;
// What construction leaves: the kept bits of a zero word, then the base's own set.
constexpr u32 INIT_KEEP = 0xFF8AB9F5u, INIT_SET = 0x0015060Au;
// The clip start's own flag bits, added to the component's.
constexpr u32 CLIP_START_BITS = 0x01400009u;
// In the clip flags: the step skips its timers and keeps the component.
constexpr u32 CLIP_HOLDS = 0x10000;

// Slots of a component's table (byte offsets). The holder names some of them after its own use.
namespace vslot {
inline constexpr VOff destroy = action_comp::vslot::destroy;
inline constexpr VOff update = action_comp::vslot::step;         // () -> the next current component
inline constexpr VOff is_ready = action_comp::vslot::wants_start;
inline constexpr VOff enter = action_comp::vslot::may_enter;     // (payload or 0) -> accepted
inline constexpr VOff exit = action_comp::vslot::leave;          // (payload or 0) -> let go
inline constexpr VOff is_done = 52_vb;
inline constexpr VOff has_pending_action = 56_vb;
inline constexpr VOff follows_animation = 64_vb;                 // (mode 0 or 1)
inline constexpr VOff do_pending_action = 108_vb;
inline constexpr VOff next_component = 112_vb;                   // () -> a component or 0
}  // namespace vslot

// The entity the component acts on: the holder's owner while it exists and is not leaving, else 0.
inline u32 live_entity(u32 comp) {
    const u32 host = get(comp, acomp::host);
    const u32 e = host == 0 ? 0u : get(host, compholder::owner);
    return e != 0 && !root_removing(e, controllable::ID_BASE) ? e : 0u;
}
// A slot's answer taken as the byte the game tests.
template <typename... A>
inline bool ask(CpuContext& ctx, u32 comp, VOff slot, A... args) {
    return (gcall_virtual(ctx, comp, slot, args...) & 0xFFu) != 0;
}
}  // namespace acomp

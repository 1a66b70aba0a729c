// Records of the skeletal animation core: the per-context model registry, the animated model
// instance and the layer/track items that hang from it. Offsets are shared with the game image
// and with translated code of other subsystems, so they never move.
#pragma once
#include "game/animation/skeletal/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/transform.h"
#include "game/render/model_instance.h"
#include "game/toolkit/call.h"
#include "game/toolkit/record.h"

// The unit quaternion of a rotation matrix (nine floats by rows), as quat_from_matrix stores it.
Quat quat_of_rotation(const Mat3& m);

// Child-link offsets of the node layouts used here (the right link follows the left one).
constexpr u32 CONTEXT_NODE_SIZE = 84;   // key, 72-byte registry, left, right
constexpr u32 CONTEXT_NODE_LEFT = 76;
constexpr u32 ANIMSET_NODE_SIZE = 48;   // key, 36-byte tree header, left, right
constexpr u32 ANIMSET_NODE_LEFT = 40;
constexpr u32 CLIP_NODE_SIZE = 124;     // key, 112-byte clip record, left, right
constexpr u32 CLIP_NODE_LEFT = 116;
constexpr u32 WORD_NODE_SIZE = 16;      // key, one word, left, right
constexpr u32 WORD_NODE_LEFT = LINKS_V4;

// Two trees per resource context: clips and definitions, both searched through the parent.
namespace mreg {
constexpr u32 clips = 0;        // tree of clip records by name hash
constexpr u32 defs = 36;        // tree of definition addresses by name hash
constexpr u32 size = 72;
}  // namespace mreg

namespace clip {
constexpr Field<u32, 0> name;
constexpr Field<i32, 4> name_len;
constexpr Field<i32, 8> name_size;
constexpr Field<float, 20> duration;      // seconds
constexpr Field<float, 24> travel_speed;  // distance per second of the clip
constexpr u32 size = 112;
static_assert(fields_fit(size, name, name_len, name_size, duration, travel_speed));
}  // namespace clip

namespace mdef {
constexpr Field<i32, 4> bone_count;
constexpr Field<u32, 20> bone_shapes;   // per bone: shape object (box at +4) or 0
constexpr Field<u32, 24> bone_boxes;    // per bone: 28-byte record, box then flag word
constexpr Field<u32, 28> parents;       // per bone: s32 parent index (bone 0 is the root)
constexpr Field<u32, 48> name;
constexpr Field<i32, 52> name_len;
constexpr Field<i32, 56> name_size;
constexpr Field<u32, 60> name_hash;
constexpr Field<i32, 64> point_count;
constexpr Field<u32, 68> points;      // 68-byte entries, key at +52
constexpr u32 point_stride = 68;
constexpr u32 point_key = 52;
constexpr u32 size = 136;
static_assert(fields_fit(size, bone_count, bone_shapes, bone_boxes, parents, name, name_len, name_size, name_hash, point_count, points));
}  // namespace mdef

// A bone's box record (28 bytes): the box as (low, high) pairs for x, y, z, then its flag word.
namespace bonebox {
constexpr u32 box = 0;
constexpr Field<u32, 24> flags;
constexpr u32 size = 28;
constexpr u32 HAS_SHAPE = 0x1;
static_assert(fields_fit(size, flags));
}  // namespace bonebox

// A named point of a definition: its position, its 3x3 rotation, the bone it hangs on (-1 none)
// and its key.
namespace mpoint {
constexpr u32 position = 0;
constexpr u32 rotation = 12;
constexpr Field<i32, 48> bone;
constexpr Field<u32, 52> key;
constexpr u32 size = mdef::point_stride;
static_assert(fields_fit(size, bone, key) && key.offset == mdef::point_key);
}  // namespace mpoint

// Common head of layers and tracks.
namespace aitem {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> word4;
constexpr Field<u32, 8> owner;        // the ModelInstance
constexpr Field<u32, 12> key;
constexpr Field<u32, 16> parent_key;  // key of the layer it is listed in
constexpr Field<u32, 20> flags;
constexpr Field<u32, 24> priority;
constexpr Field<u32, 28> prev_link;   // link toward the head, owned by the item
constexpr Field<u32, 32> next_link;   // link toward the tail
constexpr u32 size = 36;
static_assert(fields_fit(size, vtable, word4, owner, key, parent_key, flags, priority, prev_link, next_link));
constexpr u32 FLAG_ACTIVE = 0x1;
constexpr u32 FLAG_FREE_KEY = 0x4;
}  // namespace aitem

// The common head as the base constructor leaves it: the base class table, the key, flag word
// and priority, and no owner, layer or links. The layer and track constructors run the same
// stores before they put their own class tables in.
inline void anim_tree_node_init(u32 node, u32 key, u32 flags, u32 priority) {
    set(node, aitem::vtable, entry::anim_item_vtable);
    set(node, aitem::word4, 0u);
    set(node, aitem::owner, 0u);
    set(node, aitem::key, key);
    set(node, aitem::parent_key, 0u);
    set(node, aitem::flags, flags);
    set(node, aitem::priority, priority);
    set(node, aitem::prev_link, 0u);
    set(node, aitem::next_link, 0u);
}

namespace alayer {
constexpr Field<u16, 36> count;
constexpr Field<u32, 36> count_word;
constexpr Field<u32, 40> pose_word;
constexpr u32 box = 48;               // six floats
constexpr u32 zero_words = 72;        // three words
constexpr Field<float, 84> f84;
constexpr Field<float, 88> f88;
constexpr Field<float, 92> f92;
constexpr Field<u32, 96> word96;
constexpr u32 offset = 100;           // three floats
constexpr u32 rotation = 112;         // quaternion x, y, z, w
constexpr Field<u32, 128> pose;
constexpr Field<u32, 132> tail;
constexpr Field<u32, 136> head;
constexpr Field<u32, 140> word140;
constexpr u32 size = 144;
// Pose word: record count in the low half, then the valid and world-space bits.
constexpr u32 POSE_COUNT_MASK = 0xFFFF;
constexpr u32 POSE_VALID = 0x10000;
constexpr u32 POSE_WORLD = 0x20000;
constexpr u32 pose_from_word = 128 - 40;  // the records' address, seen from the pose word
static_assert(fields_fit(size, count, count_word, pose_word, f84, f88, f92, word96, pose, tail, head, word140));
}  // namespace alayer

namespace atrack {
constexpr Field<u32, 36> clip_key;
constexpr Field<u32, 40> clip;
constexpr Field<i32, 44> state;
constexpr Field<i32, 48> pending_state;
constexpr Field<float, 52> duration;
constexpr Field<float, 56> phase_rate;
constexpr Field<float, 60> start_time;
constexpr Field<float, 64> range_start;
constexpr Field<float, 68> range_end;
constexpr Field<float, 72> phase;
constexpr Field<float, 76> end_phase;
constexpr Field<u8, 80> end_phase_set;
constexpr Field<float, 84> phase_now;
constexpr Field<float, 88> phase_before;
constexpr Field<float, 92> duration_copy;
constexpr u32 size = 96;
static_assert(fields_fit(size, clip_key, clip, state, pending_state, duration, phase_rate, start_time, range_start,
                         range_end, phase, end_phase, end_phase_set, phase_now, phase_before, duration_copy));
}  // namespace atrack

// The joint between two neighbours of a layer's list.
namespace alink {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> before;       // item toward the head, owned by the link
constexpr Field<u32, 8> after;        // item toward the tail
constexpr Field<float, 12> weight;
constexpr Field<u8, 16> drive;
constexpr u32 size = 20;
static_assert(fields_fit(size, vtable, before, after, weight, drive));
// Byte offsets of the link classes' table slots.
inline constexpr VOff vdelete = 0x4_vb;
inline constexpr VOff vadvance = 0x8_vb;        // (link, item above, time step)
inline constexpr VOff vclone = 0x10_vb;         // () -> new link without items
inline constexpr VOff vset_weight = 0x14_vb;    // (link, weight)
inline constexpr VOff vrequest = 0x18_vb;       // (link, state) -> 1
inline constexpr VOff venter = 0x1C_vb;         // (link, state, item above) -> accepted
}  // namespace alink

// Fade links add a state machine to the base link: the state word holds the current state in
// its low byte, a requested state in the next and a pending bit above them.
namespace afade {
constexpr Field<u32, 20> state;
constexpr Field<u8, 20> current;
constexpr Field<u8, 21> requested;
constexpr Field<float, 24> state_time;
constexpr Field<float, 28> fade_in;
constexpr Field<float, 32> fade_out;
constexpr Field<float, 36> scale;  // scaled class only
constexpr u32 size = 36;
constexpr u32 scaled_size = 40;
constexpr u32 PENDING = 0x10000;
static_assert(fields_fit(scaled_size, state, current, requested, state_time, fade_in, fade_out, scale));
}  // namespace afade

// The fade-out link, which lowers the weight it finds once the item below may go.
namespace afade_out {
constexpr Field<float, 20> spent;
constexpr Field<float, 24> duration;
constexpr Field<float, 28> start_weight;  // negative until taken
constexpr u32 size = 32;
static_assert(fields_fit(size, spent, duration, start_weight));
}  // namespace afade_out

// A fade link with no items and weight 0 that asks for state 1 (fading in) at its first advance.
inline void fade_link_init(u32 link, u8 drive, float fade_in, float fade_out_time) {
    set(link, alink::vtable, entry::anim_link_a_vtable);
    set(link, alink::before, 0u);
    set(link, alink::after, 0u);
    set(link, alink::weight, 0.0f);
    set(link, alink::drive, drive);
    set(link, afade::state, afade::PENDING | 1u << 8);
    set(link, afade::state_time, 0.0f);
    set(link, afade::fade_in, fade_in);
    set(link, afade::fade_out, fade_out_time);
}

namespace mclock {
constexpr Field<float, 0> time;
constexpr Field<i32, 4> word4;
constexpr Field<u32, 8> word8;
constexpr Field<float, 12> rate;
constexpr u32 size = 16;
}  // namespace mclock

// Attached nodes: the base part every node class starts with.
namespace anode {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> owner;         // the ModelInstance, 0 while detached
constexpr Field<u32, 8> next;
constexpr Field<i32, 12> point;        // named point index, negative = none
constexpr Field<u32, 16> slot;
constexpr Field<u32, 20> key;
constexpr u32 position = 24;           // three floats
constexpr u32 rotation = 36;           // quaternion x, y, z, w
constexpr Field<i32, 52> stamp;        // owner's evaluated stamp when stored; STALE = none
constexpr Field<u32, 56> flags;
constexpr Field<u32, 60> place_set;
constexpr Field<u32, 64> place_clear;
constexpr u32 size = 68;
static_assert(fields_fit(size, vtable, owner, next, point, slot, key, stamp, flags, place_set, place_clear));
constexpr i32 STALE = -2;
constexpr u32 OWNED = 0x01;
constexpr u32 OWNS_OBJECT = 0x02;
constexpr u32 RAY_TESTS = 0x04;
constexpr u32 FIXED_ROTATION = 0x08;
constexpr u32 FIXED_POSITION = 0x10;
constexpr u32 FROM_WORLD_POSE = 0x20;
constexpr u32 BASE_BITS = 0x3F;        // the bits the constructors clear
// Virtual slots every node class fills (byte offsets into its table).
namespace vslot {
inline constexpr VOff destroy = 0x0_vb;
inline constexpr VOff destroy_and_free = 0x4_vb;
inline constexpr VOff attach = 0xC_vb;            // (model, point key, owned) -> 1 attached
inline constexpr VOff detach = 0x10_vb;           // deletes the node when it is owned
inline constexpr VOff attach_at_bone = 0x14_vb;   // (model, position, quaternion, bone, owned) -> 1
inline constexpr VOff done = 0x18_vb;             // () -> nonzero once the node can go
inline constexpr VOff set_state = 0x1C_vb;        // (bool) passed to the held object
inline constexpr VOff ray_test = 0x20_vb;
inline constexpr VOff clone = 0x24_vb;            // (new owner) -> new node
inline constexpr VOff held_model = 0x28_vb;       // () -> ModelInstance or 0
inline constexpr VOff advance = 0x2C_vb;          // (bool, time step)
inline constexpr VOff set_float = 0x30_vb;
inline constexpr VOff set_vector = 0x34_vb;
inline constexpr VOff ray_hit = 0x38_vb;
inline constexpr VOff resolve = 0x3C_vb;          // (bone results, definition, world) -> stores transform
inline constexpr VOff place = 0x40_vb;
inline constexpr VOff bounding_sphere = 0x4C_vb;
inline constexpr VOff owner_leaving = 0x50_vb;
}  // namespace vslot
}  // namespace anode

// Clones the rest of `node`'s chain for `owner` and hangs it behind `copy`.
inline void animnode_clone_rest(CpuContext& ctx, u32 node, u32 copy, u32 owner) {
    const u32 next = get(node, anode::next);
    set(copy, anode::next, next != 0 ? gcall_virtual(ctx, next, anode::vslot::clone, owner) : 0u);
}

// The clone operation of a node class: a new node of `size` bytes built by the class's copy
// constructor, given to `owner`, with the rest of the chain cloned behind it.
template <const GuestEntry& CopyConstruct>
u32 animnode_clone_as(CpuContext& ctx, u32 node, u32 owner, u32 size) {
    const u32 copy = gcall<entry::cxx_operator_new>(ctx, size);
    gcall<CopyConstruct>(ctx, copy, node);
    set(copy, anode::owner, owner);
    animnode_clone_rest(ctx, node, copy, owner);
    return copy;
}

// Node that carries a model at a named point.
namespace model_anode {
constexpr Field<u32, 68> held;
constexpr Field<u8, 72> owns_held;
constexpr Field<u8, 73> byte73;
constexpr Field<float, 76> f76;
constexpr u32 size = 80;
static_assert(fields_fit(size, held, owns_held, byte73, f76));
}  // namespace model_anode

// Node that carries a model at a bone (its bone fields +68..+99 belong to the bone node).
namespace bone_model_anode {
constexpr Field<u32, 100> held;
constexpr Field<u8, 104> owns_held;
constexpr u32 size = 108;
static_assert(fields_fit(size, held, owns_held));
}  // namespace bone_model_anode

// The bone palette and the resolve scratch hold this many bones.
constexpr u32 MAX_PALETTE_BONES = 32;
// True when `def`'s skeleton fits the palette; logs the first refusal.
bool skeleton_fits_palette(u32 def);
// Bones a pose reader may visit: the definition's count, cut to the pose's record count.
u32 pose_bone_limit(u32 def, u32 pose_word);

// Root layer of every instance.
constexpr u32 ROOT_LAYER_KEY = 0x3580E2;
constexpr u32 ROOT_LAYER_FLAGS = 0x20001;
constexpr u32 ROOT_LAYER_PRIORITY = 0x4000;

// A bound on how deep a search follows models held by the nodes of other models, so that a model
// that came to hold itself cannot recurse without end. Each search keeps its own `depth`; a
// guard made with `limit` levels already open is not `ok`, and the log says so under `what`,
// ending with the search's `outcome`.
class HeldDepthGuard {
public:
    HeldDepthGuard(u32& depth, u32 limit, const char* what, const char* outcome);
    ~HeldDepthGuard() {
        if (ok) --depth_;
    }
    HeldDepthGuard(const HeldDepthGuard&) = delete;
    HeldDepthGuard& operator=(const HeldDepthGuard&) = delete;
    const bool ok;

private:
    u32& depth_;
};

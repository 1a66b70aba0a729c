// What every attached-node class inherits: building and copying the base record, hanging a node
// from a named point (found on the model itself or on a model that one of its nodes carries),
// unhooking it, cloning a whole chain for a new owner, turning a named point of the evaluated
// pose into the node's local transform, and shifting a carrier node by its model's root offset.
#include "game/animation/skeletal/skeletal.h"
#include "game/math/transform.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/log.h"

namespace {
constexpr u32 NODE_LIST_LIMIT = 1u << 16;
// A named-point search may descend through carried models; real scenes stay a few levels deep.
constexpr u32 MAX_ATTACH_DEPTH = 8;
u32 g_attach_depth = 0;

// Named-point entry of a definition.
namespace npoint {
constexpr u32 offset = 0;      // three floats
constexpr u32 matrix = 12;     // 3x3, row by row
constexpr Field<i32, 48> bone;
}  // namespace npoint
constexpr u32 ROOT_OFFSET_PRESENT = 0x400000;

void set_owned_bit(u32 node, bool owned) {
    set(node, anode::flags, (get(node, anode::flags) & ~anode::OWNED) | (owned ? anode::OWNED : 0u));
}
}  // namespace

// a0 = node memory (68 bytes): a plain node, detached and stale.
GUEST_FUNCTION(animnode_construct, 0x0881D5CC) {
    const u32 node = ctx.a0();
    set(node, anode::vtable, entry::animnode_vtable);
    set(node, anode::flags, get(node, anode::flags) & ~anode::BASE_BITS);
    set(node, anode::point, -1);
    set(node, anode::stamp, anode::STALE);
    set(node, anode::owner, 0);
    set(node, anode::next, 0);
    set(node, anode::key, 0);
    set(node, anode::place_set, 0);
    set(node, anode::place_clear, 0);
}

// a0 = new node memory, a1 = source node. The copy starts detached and stale, keeps the point,
// key, rotation and place words, and all flag bits but the ray-test one; the position is left.
GUEST_COPIES(animnode_copy_construct, 0x0881D60C, 0x0881D6C8) {
    const u32 node = ctx.a0(), src = ctx.a1();
    set(node, anode::point, get(src, anode::point));
    set(node, anode::key, get(src, anode::key));
    for (u32 i = 0; i < 4; ++i) wr32(node + anode::rotation + 4 * i, rd32(src + anode::rotation + 4 * i));
    set(node, anode::place_set, get(src, anode::place_set));
    set(node, anode::place_clear, get(src, anode::place_clear));
    constexpr u32 copied = anode::OWNED | anode::OWNS_OBJECT | anode::FIXED_ROTATION | anode::FIXED_POSITION |
                           anode::FROM_WORLD_POSE;
    const u32 kept = get(node, anode::flags) & ~(copied | anode::RAY_TESTS);
    set(node, anode::flags, kept | (get(src, anode::flags) & copied));
    set(node, anode::stamp, anode::STALE);
    set(node, anode::owner, 0);
    set(node, anode::next, 0);
    set(node, anode::vtable, entry::animnode_vtable);
}

// The base class's destructor and deleting destructor: nothing is held, so only the table word
// is set (and the memory freed).
GUEST_COPIES(anim_node_base_dtor, 0x08B9DD44, 0x08B9DDEC, 0x08B9DE68) { set(ctx.a0(), anode::vtable, entry::animnode_vtable); }
GUEST_COPIES(anim_node_base_delete, 0x08B9DD54, 0x08B9DDFC, 0x08B9DE40) {
    const u32 node = ctx.a0();
    set(node, anode::vtable, entry::animnode_vtable);
    gcall<entry::cxx_operator_delete>(ctx, node);
}

// a0 = node, a1 = model, a2 = point name, a3 = owned byte: the attach slot with the name's hash.
GUEST_COPIES(animnode_attach_by_name, 0x0881D784, 0x0881EA8C) {
    const u32 node = ctx.a0(), model = ctx.a1(), name = ctx.a2(), owned = (u8)ctx.a3();
    const u32 key = gcall<entry::hash_path>(ctx, name);
    ctx.v0() = gcall_virtual(ctx, node, anode::vslot::attach, model, key, owned);
}

// a0 = node, a1 = model, a2 = point key, a3 = owned byte. Links the node at the head of the model
// that has the point (the model or, depth first, a model its nodes carry). v0 = 1 attached; 0
// otherwise, and an owned node is then deleted.
GUEST_FUNCTION(animnode_attach, 0x0881D7E0) {
    const u32 node = ctx.a0(), model = ctx.a1(), key = ctx.a2();
    const bool owned = (u8)ctx.a3() != 0;
    const u32 def = get(model, minst::def);
    if (def != 0) {
        const i32 count = get(def, mdef::point_count);
        const u32 points = get(def, mdef::points);
        for (i32 i = 0; i < count; ++i) {
            if (rd32(points + mdef::point_stride * (u32)i + mdef::point_key) != key) continue;
            set_owned_bit(node, owned);
            set(node, anode::next, get(model, minst::nodes));
            set(model, minst::nodes, node);
            set(node, anode::point, i);
            set(node, anode::owner, model);
            ctx.v0() = 1;
            return;
        }
    }
    if (g_attach_depth < MAX_ATTACH_DEPTH) {
        ++g_attach_depth;
        struct DepthGuard {
            ~DepthGuard() { --g_attach_depth; }
        } depth_guard;
        LoopBound bound("node attach search", NODE_LIST_LIMIT);
        for (u32 c = get(model, minst::nodes); c != 0; c = get(c, anode::next)) {
            bound.step();
            const u32 held = gcall_virtual(ctx, c, anode::vslot::held_model);
            if (held == 0 || held == model) continue;
            if (gcall_virtual(ctx, node, anode::vslot::attach, held, key, 0u) != 0) {
                set_owned_bit(node, owned);
                ctx.v0() = 1;
                return;
            }
        }
    } else {
        log_printf("node attach: carried models nest deeper than %u, search cut", MAX_ATTACH_DEPTH);
    }
    if (owned) gcall_virtual(ctx, node, anode::vslot::destroy_and_free);
    ctx.v0() = 0;
}

// a0 = node. Unlinks the node from its owner's list; an owned node is deleted afterwards.
GUEST_FUNCTION(animnode_detach, 0x0881D954) {
    const u32 node = ctx.a0();
    const u32 owner = get(node, anode::owner);
    if (owner == 0) return;
    u32 link = minst::nodes.at(owner);
    LoopBound bound("node detach", NODE_LIST_LIMIT);
    while (rd32(link) != 0 && rd32(link) != node) {
        bound.step();
        link = anode::next.at(rd32(link));
    }
    if (rd32(link) != node) return;
    wr32(link, get(node, anode::next));
    set(node, anode::owner, 0);
    set(node, anode::next, 0);
    if ((get(node, anode::flags) & anode::OWNED) != 0) gcall_virtual(ctx, node, anode::vslot::destroy_and_free);
}

// a0 = node, a1 = new owner. v0 = a copy of the node and of every node after it, in order.
GUEST_FUNCTION(animnode_clone, 0x0881DA20) {
    const u32 node = ctx.a0(), owner = ctx.a1();
    ctx.v0() = animnode_clone_as<entry::animnode_copy_construct>(ctx, node, owner, anode::size);
}

// a0 = node, a1 = bone results, a2 = definition, a3 = world byte. v0 = 1 when the node's named
// point gave it a transform.
GUEST_FUNCTION(animnode_resolve_named_point, 0x0881E1A4) {
    const u32 node = ctx.a0(), bones = ctx.a1(), def = ctx.a2();
    bool world = (u8)ctx.a3() != 0;
    const i32 i = get(node, anode::point);
    if (i < 0 || i >= get(def, mdef::point_count)) {
        ctx.v0() = 0;
        return;
    }
    const u32 e = get(def, mdef::points) + mdef::point_stride * (u32)i;
    const i32 b = get(e, npoint::bone);
    // The bone results hold one record per palette bone; a point naming another bone is left
    // unresolved rather than read past them.
    if (b != -1 && (b < 0 || (u32)b >= MAX_PALETTE_BONES)) {
        ctx.v0() = 0;
        return;
    }
    const BoneXf bone = b == -1 ? BoneXf{} : bone_at(bones + BONE_RECORD_SIZE * (u32)b);
    Vec3 p = vec3_at(e + npoint::offset);
    if (b == -1)
        world = false;
    else
        p = bone.t + quat_rotate(bone.q, p);
    GuestFrame frame(ctx, 32);
    const u32 pos = frame.at(0), quat = frame.at(16);
    vec3_put(pos, p);
    if ((get(node, anode::flags) & anode::FIXED_ROTATION) == 0) {
        gcall<entry::quat_from_matrix>(ctx, quat, e + npoint::matrix);
        if (b != -1) quat_put(quat, quat_mul(bone.q, quat_at(quat)));
    }
    gcall<entry::animnode_store_local>(ctx, node, pos, quat, world ? 1u : 0u);
    ctx.v0() = 1;
}

// a0 = node, a1 = position, a2 = quaternion, a3 = world byte. Keeps what the fixed bits allow
// and stamps the node with its owner's evaluated pose.
GUEST_FUNCTION(animnode_store_local, 0x0881E520) {
    const u32 node = ctx.a0(), pos = ctx.a1(), quat = ctx.a2();
    const bool world = (u8)ctx.a3() != 0;
    u32 flags = get(node, anode::flags);
    if ((flags & anode::FIXED_POSITION) == 0) vec3_put(node + anode::position, vec3_at(pos));
    flags = (flags & ~anode::FROM_WORLD_POSE) | (world ? anode::FROM_WORLD_POSE : 0u);
    set(node, anode::flags, flags);
    if ((flags & anode::FIXED_ROTATION) == 0) quat_put(node + anode::rotation, quat_at(quat));
    set(node, anode::stamp, get(get(node, anode::owner), minst::pose_evaluated));
}

// a0 = node, a1 = carried model. Moves the node by the carried model's root offset, expressed in
// the node's frame (also for a node whose position is fixed).
GUEST_FUNCTION(animnode_apply_root_offset, 0x0881E594) {
    const u32 node = ctx.a0(), model = ctx.a1();
    gcall<entry::slot_apply_value>(ctx, model);
    GuestFrame frame(ctx, 32);
    const u32 pos = frame.at(0), quat = frame.at(16);
    if (gcall<entry::anim_layer_get_root_offset>(ctx, get(model, minst::root_layer), pos, quat) == 0) return;
    const Quat nq = quat_at(node + anode::rotation);
    vec3_put(node + anode::position, vec3_at(node + anode::position) + quat_rotate(nq, vec3_at(pos)));
    if ((get(node, anode::flags) & anode::FIXED_ROTATION) == 0) quat_put(node + anode::rotation, quat_mul(nq, quat_at(quat)));
}

// a0 = root layer, a1 = position out (or 0), a2 = quaternion out (or 0). v0 = 1 when the layer
// carries a root offset.
GUEST_FUNCTION(anim_layer_get_root_offset, 0x088277D8) {
    const u32 layer = ctx.a0(), pos = ctx.a1(), quat = ctx.a2();
    if ((get(layer, alayer::pose_word) & ROOT_OFFSET_PRESENT) == 0) {
        ctx.v0() = 0;
        return;
    }
    if (pos != 0) vec3_put(pos, vec3_at(layer + alayer::offset));
    if (quat != 0) quat_put(quat, quat_at(layer + alayer::rotation));
    ctx.v0() = 1;
}

// a0 = node (attached). v0 = the bone of the node's named point, or -1.
GUEST_FUNCTION(animnode_named_point_bone, 0x0881E724) {
    const u32 node = ctx.a0();
    const u32 def = get(get(node, anode::owner), minst::def);
    const i32 i = get(node, anode::point);
    if (def == 0 || i < 0 || i >= get(def, mdef::point_count)) {
        ctx.v0() = (u32)-1;
        return;
    }
    ctx.v0() = rd32(get(def, mdef::points) + mdef::point_stride * (u32)i + 48u);
}

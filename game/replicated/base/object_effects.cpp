// Effects started on a model point of an object and carried along by a node hung under its
// model instance, so that they follow the point; and their end, found again by effect id.
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/model_component.h"
#include "game/effects/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/world_object.h"

namespace {
constexpr u32 NODE_BYTES = 76;             // the effect-carrying node
constexpr VOff NODE_DELETE = 0x04_vb;
constexpr VOff NODE_ATTACH = 0x0C_vb;      // (model instance, point key, 1) -> 0: refused
constexpr u32 POSITION_BYTES = 12, ROTATION_BYTES = 36;

u32 spawn(CpuContext& ctx, u32 obj, u32 effect_id, u32 key, bool point_rotation, u32 parameter) {
    if (effect_id == 0) return 0;
    GuestFrame frame(ctx, POSITION_BYTES + ROTATION_BYTES + 4);
    const u32 pos = frame.at(0), rot = frame.at(POSITION_BYTES), key_out = frame.at(POSITION_BYTES + ROTATION_BYTES);
    if (key == 0) {
        wr32(key_out, 0u);
        gcall_virtual_at(ctx, obj, entry::world_object_default_attach_key_slot.get(), key_out);
        key = rd32(key_out);
    }
    const u32 model = wobj::model_of(obj);
    const u32 comp = model + mobj::model;
    const u32 instance = get(comp, mcomp::instance);
    if (instance == 0) return 0;
    const u32 at = gcall_virtual(ctx, model, mobj::vslot::position);
    for (u32 i = 0; i < POSITION_BYTES; i += 4) wr32(pos + i, rd32(at + i));
    for (u32 i = 0; i < ROTATION_BYTES; i += 4) wr32(rot + i, rd32(entry::mat3_identity + i));
    if (gcall<entry::modelcomp_query_bone>(ctx, comp, key, pos, point_rotation ? rot : 0u, 1u, 0xFFFFFFFFu) == 0) return 0;
    const u32 handle = gcall<entry::effect_create>(ctx, pos, rot, effect_id, 0u, parameter);
    if (handle == 0) return 0;
    const u32 node = gcall<entry::cxx_operator_new>(ctx, NODE_BYTES);
    gcall<entry::animnode_construct_b>(ctx, node, handle, 1u);
    if (gcall_virtual(ctx, node, NODE_ATTACH, instance, key, 1u) == 0) {
        // Nobody holds the node or the effect now: the node owns the effect and ends it when it
        // is deleted.
        gcall_virtual(ctx, node, NODE_DELETE);
        return 0;
    }
    if (!point_rotation) gcall<entry::animnode_set_rotation>(ctx, node, u32{entry::mat3_identity});
    gcall<entry::animnode_set_key>(ctx, node, effect_id);
    return handle;
}
}  // namespace

// a0 object, a1 effect id (0: none), a2 point key (0: the object's default point), a3 byte: take
// the point's rotation, t0 the effect's parameter (16 bits); v0 the effect's handle, 0 when
// nothing was started.
GUEST_FUNCTION(effect_spawn_on_object, 0x08ABE0CC) {
    ctx.v0() = spawn(ctx, ctx.a0(), ctx.a1(), ctx.a2(), (ctx.a3() & 0xFFu) != 0, ctx.t0() & 0xFFFFu);
}

// a0 object, a1 effect id; v0 1 when a node carrying it was found and told to end.
GUEST_FUNCTION(effect_release_on_object, 0x08ABE2B8) {
    const u32 instance = get(wobj::model_of(ctx.a0()) + mobj::model, mcomp::instance);
    ctx.v0() = 0;
    if (instance == 0) return;
    const u32 child = gcall<entry::model_instance_find_child>(ctx, instance, ctx.a1());
    if (child == 0) return;
    gcall<entry::animnode_remove>(ctx, child, 1u);
    ctx.v0() = 1;
}

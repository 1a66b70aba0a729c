// The classes built on the item visual (the pickup visual, the spinning blade) share its layout:
// the item visual's part with the class's own fields after it, then the model object, the root
// and the placement part. Each builds its virtual bases, the item visual's part and its tables
// with the same steps, and its destructor ends with the same steps; only the class's own
// construction words and the places of its three shared parts differ.
#pragma once
#include <bit>

#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated_physics/items/entries.h"
#include "game/replicated_physics/items/physics_item.h"
#include "game/toolkit/guest_global.h"
#include "game/toolkit/toolkit.h"

namespace ivis {
// A derived class: its seven construction words, its model object's table of tables and its
// placement part's three words (the image's, each made an address only at the step that hands it
// over or reads it), and where its three shared parts lie in the complete object.
struct DerivedClass {
    ImageData ctable, model_vtt, placed_ctable;
    u32 model_at, root_at, placed_at;
};

// The four tables the construction words name, each into its part.
inline void install_tables(u32 obj, u32 ctab) {
    set(obj, wobj::vtable, rd32(ctab + 4 * CTAB_OWN));
    set(wobj::model_of(obj), mobj::vtable, rd32(ctab + 4 * CTAB_MODEL));
    set(wobj::root_of(obj), oroot::vtable, rd32(ctab + 4 * CTAB_ROOT));
    wr32(object_root_of(obj, PLACED_PART), rd32(ctab + 4 * CTAB_PLACED));
}

// A new visual's pose from its first state record (position, rotation and velocity at the
// message's time). The record comes from another machine: it is read only when whole.
inline void pose_from_state(CpuContext& ctx, u32 obj, u32 m) {
    if (!netmsg::payload_holds(m, itemstate::size)) return;
    const u32 p = get(m, netmsg::payload);
    gcall<entry::placed_object_reset_with_velocity>(ctx, wobj::model_of(obj), p + mostate::position, p + mostate::rotation, p + itemstate::VELOCITY,
                                              std::bit_cast<float>(get(m, netmsg::time)));
}

// The virtual bases (the root without an id yet), the item visual's part, then the class's own
// tables over the ones the bases left.
inline void derived_build(CpuContext& ctx, u32 obj, const DerivedClass& c) {
    gcall<entry::replicated_base_ctor>(ctx, obj + c.root_at, OBJECT_ID_NONE);
    gcall<entry::model_object_ctor>(ctx, obj + c.model_at, u32{c.model_vtt});
    gcall<entry::transform_mode_mixin_base_ctor>(ctx, obj + c.placed_at, u32{c.placed_ctable});
    gcall<entry::item_visual_ctor>(ctx, obj, u32{c.ctable});
    install_tables(obj, c.ctable);
}

// What follows the class's own part of its destructor: the item visual's part, the placement
// part's table once more, the model object and the root.
inline void derived_unbuild(CpuContext& ctx, u32 obj, const DerivedClass& c) {
    const u32 model = wobj::model_of(obj), root = wobj::root_of(obj), placed_part = object_root_of(obj, PLACED_PART);
    gcall<entry::item_visual_dtor>(ctx, obj, u32{c.ctable});
    wr32(placed_part, rd32(c.ctable + 4 * CTAB_PLACED));
    gcall<entry::model_object_dtor>(ctx, model, u32{c.model_vtt});
    replicated_base_teardown(ctx, root);
}
}  // namespace ivis

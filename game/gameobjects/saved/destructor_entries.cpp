// The destructor entries of game-object classes whose own destructor body is empty: each puts its
// class's table words back, runs its bases' destructors and, in the deleting form, gives the
// storage back. One pair per class, grouped by the shape of what they do; the classes are known
// by their table words (their last five hex digits name them).
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/paths/entries.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/saved.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 REPLICATED_SUB_AT = 20;
constexpr u32 VBASE_25DC4_AT = 296, VBASE_MODEL_AT = 272, PART_MODEL_AT = 4, PART_SIM_AT = 36, VBASE_SIM_AT = 116,
              VBASE_SWITCHABLE_AT = switchable::size;

void give_back(CpuContext& ctx, u32 obj) {
    if (obj != 0) gcall<entry::cxx_operator_delete>(ctx, obj);
}
// A replicated-object virtual base: its own tables first, so calls made while it goes reach its
// own functions, then the root's destructor.
void replicated_vbase_destroy(CpuContext& ctx, u32 vb) {
    set(vb, oroot::vtable, entry::replicated_object_vtable);
    wr32(vb + REPLICATED_SUB_AT, entry::replicated_sub_base_vtable);
    gcall<entry::object_base_dtor>(ctx, vb);
}

// Shape 1: the base (the shape base class) has an empty destructor.
void empty_base(u32 obj) { wr32(obj, entry::shape_base_vtable); }
// Shape 2: a game object's own table, then the game object's destructor.
void game_object_class(CpuContext& ctx, u32 obj) {
    wr32(obj, entry::value_signal_vtable);
    gcall<entry::object_dtor>(ctx, obj);
}
// Shape 4: over the class whose destructor releases a held resource (the path node).
void held_resource_class(CpuContext& ctx, u32 obj) {
    wr32(obj, entry::oriented_path_node_vtable);
    gcall<entry::path_node_dtor_base>(ctx, obj);
}
// Shape 3, one per class: the table words, the direct base's destructor with the class's sub-VTT,
// then the virtual base.
void class_25dc4(CpuContext& ctx, u32 obj) {
    wr32(obj, entry::class_25dc4_vtable);
    wr32(obj + VBASE_25DC4_AT, entry::class_25dc4_vbase_vtable);
    gcall<entry::debris_object_dtor_base>(ctx, obj, entry::class_25dc4_sub_vtt);
    replicated_vbase_destroy(ctx, obj + VBASE_25DC4_AT);
}
void model_class(CpuContext& ctx, u32 obj, u32 primary, u32 part, u32 vbase, u32 sub_vtt) {
    wr32(obj, primary);
    wr32(obj + PART_MODEL_AT, part);
    wr32(obj + VBASE_MODEL_AT, vbase);
    gcall<entry::model_object_dtor>(ctx, obj + PART_MODEL_AT, sub_vtt);
    replicated_vbase_destroy(ctx, obj + VBASE_MODEL_AT);
}
void class_28238(CpuContext& ctx, u32 obj) {
    model_class(ctx, obj, entry::class_28238_vtable, entry::class_28238_part_vtable, entry::class_28238_vbase_vtable, entry::class_28238_sub_vtt);
}
void class_286f0(CpuContext& ctx, u32 obj) {
    model_class(ctx, obj, entry::class_286f0_vtable, entry::class_286f0_part_vtable, entry::class_286f0_vbase_vtable, entry::class_286f0_sub_vtt);
}
// The rotating object (its class code lives with the simulation objects).
void rotating_object_complete(CpuContext& ctx, u32 obj) {
    wr32(obj, entry::rotating_object_vtable);
    wr32(obj + PART_SIM_AT, entry::rotating_object_sim_vtable);
    wr32(obj + VBASE_SIM_AT, entry::rotating_object_object_vtable);
    gcall<entry::sim_object_dtor>(ctx, obj + PART_SIM_AT, entry::rotating_object_sim_sub_vtt);
    gcall<entry::object_dtor>(ctx, obj + VBASE_SIM_AT);
}
void switchable_complete(CpuContext& ctx, u32 obj) {
    wr32(obj, entry::switchable_object_vtable);
    wr32(obj + VBASE_SWITCHABLE_AT, entry::switchable_object_vbase_vtable);
    gcall<entry::object_virtual_dtor>(ctx, obj, entry::switchable_object_vtt + 4);
    replicated_vbase_destroy(ctx, obj + VBASE_SWITCHABLE_AT);
}
}  // namespace

// a0 object, for each pair.
GUEST_FUNCTION_ENTRY_UNKNOWN(shape_class_dtor) { empty_base(ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(shape_class_delete) {
    const u32 obj = ctx.a0();
    if (obj == 0) return;
    empty_base(obj);
    give_back(ctx, obj);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(class_25498_dtor) { game_object_class(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(class_25498_delete) {
    const u32 obj = ctx.a0();
    game_object_class(ctx, obj);
    give_back(ctx, obj);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(class_26660_dtor) { held_resource_class(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(class_26660_delete) {
    const u32 obj = ctx.a0();
    held_resource_class(ctx, obj);
    give_back(ctx, obj);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(class_25dc4_dtor) { class_25dc4(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(class_25dc4_delete) {
    const u32 obj = ctx.a0();
    class_25dc4(ctx, obj);
    give_back(ctx, obj);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(class_28238_dtor) { class_28238(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(class_28238_delete) {
    const u32 obj = ctx.a0();
    class_28238(ctx, obj);
    give_back(ctx, obj);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(class_286f0_dtor) { class_286f0(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(class_286f0_delete) {
    const u32 obj = ctx.a0();
    class_286f0(ctx, obj);
    give_back(ctx, obj);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(rotating_object_dtor) { rotating_object_complete(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(rotating_object_delete) {
    const u32 obj = ctx.a0();
    rotating_object_complete(ctx, obj);
    give_back(ctx, obj);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(switchable_object_dtor_complete) { switchable_complete(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(switchable_object_dtor_delete) {
    const u32 obj = ctx.a0();
    switchable_complete(ctx, obj);
    give_back(ctx, obj);
}

// Each class's own table holds its complete-object destructor at +0 and its deleting one at +4.
GUEST_IMAGE_SLOT(value_signal_vtable, 0x00, class_25498_dtor)
GUEST_IMAGE_SLOT(value_signal_vtable, 0x04, class_25498_delete)
GUEST_IMAGE_SLOT(oriented_path_node_vtable, 0x00, class_26660_dtor)
GUEST_IMAGE_SLOT(oriented_path_node_vtable, 0x04, class_26660_delete)
GUEST_IMAGE_SLOT(class_25dc4_vtable, 0x00, class_25dc4_dtor)
GUEST_IMAGE_SLOT(class_25dc4_vtable, 0x04, class_25dc4_delete)
GUEST_IMAGE_SLOT(class_28238_vtable, 0x00, class_28238_dtor)
GUEST_IMAGE_SLOT(class_28238_vtable, 0x04, class_28238_delete)
GUEST_IMAGE_SLOT(class_286f0_vtable, 0x00, class_286f0_dtor)
GUEST_IMAGE_SLOT(class_286f0_vtable, 0x04, class_286f0_delete)
GUEST_IMAGE_SLOT(rotating_object_vtable, 0x00, rotating_object_dtor)
GUEST_IMAGE_SLOT(rotating_object_vtable, 0x04, rotating_object_delete)

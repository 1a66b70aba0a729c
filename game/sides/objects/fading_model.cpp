// The fading model (type 0x8040) keeps a copy of an entity's animated model on screen for a short
// while after the entity is gone. The controllable base builds it from the entity's model
// instance. Each update takes one frame step off the remaining life and gives the model what is
// left (never more than the cap) as its fade value; at zero the object runs its end method
// (slot 2).
//
// Labels: the joins inside the constructor, the destructors and the update carry values in
// registers nothing describes, so entering there is fatal; the shared tails are epilogues.
#include <algorithm>
#include "game/replicated/base/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/libcxx/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/sides/objects/entries.h"

namespace {
namespace fade {
constexpr Field<u32, 4> flags;  // bit 0: not in the update set
constexpr Field<u32, 84> model;
constexpr Field<float, 88> life;
constexpr Field<u32, 92> place_flags;
constexpr u32 base = 96;
constexpr Field<u32, 96> base_vtable;
constexpr Field<u16, 104> base_type_id;
constexpr Field<u32, 116> base_sub_vtable;
constexpr u32 size = 132;
static_assert(fields_fit(size, flags, model, life, place_flags, base_vtable, base_type_id, base_sub_vtable));
}  // namespace fade
constexpr u16 TYPE_ID = 0x8040;
constexpr u32 MODEL_SIZE = 320;
constexpr u32 DEF_RESOURCE = 20, RESOURCE_KEY = 60, MODEL_ROOT_LAYER = 116;
constexpr VOff MODEL_DELETE = 0x04_vb, MODEL_SET_UP = 0x08_vb, LAYER_START = 0x1C_vb;
constexpr VOff VT_END = 0x08_vb, VT_POSITION = 0x1C_vb, VT_ROTATION = 0x20_vb;
constexpr VOff VT_TAKES_UPDATES = 0x38_vb;  // of the replicated base
constexpr u32 PLACED_TABLE = 4;              // the placed part's words in the class's VTT

u32 placed_tables() { return entry::fade_model_vtt + PLACED_TABLE; }
bool takes_updates(CpuContext& ctx, u32 o) { return gcall_virtual(ctx, object_root_of(o, Flavour::shared), VT_TAKES_UPDATES) != 0; }

void ctor(CpuContext& ctx, u32 o, u32 def, bool soldier) {
    gcall<entry::replicated_base_ctor>(ctx, o + fade::base, OBJECT_ID_NONE);
    gcall<entry::placed_object_ctor>(ctx, o, placed_tables());
    set(o, fade::life, entry::fade_model_life.get());
    set(o, oroot::vtable, u32{entry::fade_model_vtable});
    set(o, fade::base_vtable, u32{entry::fade_model_base_vtable});
    set(o, fade::model, 0u);
    set(o, fade::place_flags, 0u);
    set(o, fade::base_type_id, TYPE_ID);
    if (def != 0) {
        const u32 m = gcall<entry::cxx_operator_new>(ctx, MODEL_SIZE);
        const u32 resource = rd32(def + DEF_RESOURCE);
        gcall<entry::model_instance_construct>(ctx, m, resource != 0 ? rd32(resource + RESOURCE_KEY) : 0u);
        set(o, fade::model, m);
        gcall_virtual(ctx, m, MODEL_SET_UP, def, 1u, 1u, 1u);
        if (soldier) gcall_virtual(ctx, rd32(m + MODEL_ROOT_LAYER), LAYER_START, 1u, 0u);
    }
    if (takes_updates(ctx, o)) gcall<entry::objmgr_update_set_add>(ctx, o);
    else set(o, fade::flags, get(o, fade::flags) | 1u);
}

void dtor(CpuContext& ctx, u32 o) {
    set(o, oroot::vtable, u32{entry::fade_model_vtable});
    set(o, fade::base_vtable, u32{entry::fade_model_base_vtable});
    if (const u32 m = get(o, fade::model)) gcall_virtual(ctx, m, MODEL_DELETE);
    gcall<entry::objmgr_update_set_remove>(ctx, o, takes_updates(ctx, o) ? 1u : 0u);
    set(o, fade::flags, get(o, fade::flags) & ~1u);
    gcall<entry::placed_object_dtor>(ctx, o, placed_tables());
    set(o, fade::base_vtable, u32{entry::replicated_object_vtable});
    set(o, fade::base_sub_vtable, u32{entry::replicated_sub_base_vtable});
    gcall<entry::object_base_dtor>(ctx, o + fade::base);
}

void update(CpuContext& ctx, u32 o) {
    const u32 m = get(o, fade::model);
    set(o, fade::life, m != 0 ? get(o, fade::life) - entry::game_delta.get() : 0.0f);
    const float t = get(o, fade::life);
    // A timer that is no number is not above 0 either: the object ends rather than keep its model
    // on screen for good.
    if (t > 0.0f) {
        if (m != 0) gcall<entry::model_instance_set_f152>(ctx, m, 0u, std::min(t, entry::fade_model_fade_cap.get()));
    } else {
        gcall_virtual(ctx, o, VT_END);
    }
}

void place(CpuContext& ctx, u32 o) {
    const u32 m = get(o, fade::model);
    if (m == 0) return;
    u32 pos = gcall_virtual(ctx, o, VT_POSITION), rot = gcall_virtual(ctx, o, VT_ROTATION);
    gcall<entry::model_instance_set_transform>(ctx, m, pos, rot, 0u, entry::fade_model_place_value.get());
    pos = gcall_virtual(ctx, o, VT_POSITION);
    rot = gcall_virtual(ctx, o, VT_ROTATION);
    // A second placement alone (no animation step), with the object's own placement flags.
    gcall<entry::model_instance_set_world_transform>(ctx, m, pos, rot, get(o, fade::place_flags));
}
}  // namespace

// a0 object, a1 definition record (0: no model), a2 byte: the entity is an on-foot soldier.
GUEST_REGION(fading_model_ctor, 0x08A0D608, 0x08A0D6E4, 0x08A0D714) {
    using L = fading_model_ctor_label;
    switch (const L at = GUEST_LABEL(fading_model_ctor)) {
    case L::at_08A0D608: ctor(ctx, ctx.a0(), ctx.a1(), (ctx.a2() & 0xFFu) != 0); break;
    case L::at_08A0D714: break;  // the shared tail: the work is done
    case L::at_08A0D6E4: label_fatal(ctx, at);
    }
}
GUEST_REGION(fading_model_dtor, 0x08A0D75C, 0x08A0D790) {
    using L = fading_model_dtor_label;
    switch (const L at = GUEST_LABEL(fading_model_dtor)) {
    case L::at_08A0D75C: dtor(ctx, ctx.a0()); break;
    case L::at_08A0D790: label_fatal(ctx, at);
    }
}
GUEST_REGION(fading_model_delete, 0x08A0D820, 0x08A0D854) {
    using L = fading_model_delete_label;
    switch (const L at = GUEST_LABEL(fading_model_delete)) {
    case L::at_08A0D820: {
        const u32 o = ctx.a0();
        dtor(ctx, o);
        gcall<entry::cxx_operator_delete>(ctx, o);
        break;
    }
    case L::at_08A0D854: label_fatal(ctx, at);
    }
}
GUEST_REGION(fading_model_update, 0x08A0D8EC, 0x08A0D904, 0x08A0D94C) {
    using L = fading_model_update_label;
    switch (const L at = GUEST_LABEL(fading_model_update)) {
    case L::at_08A0D8EC: update(ctx, ctx.a0()); break;
    case L::at_08A0D94C: break;  // the shared tail
    case L::at_08A0D904: label_fatal(ctx, at);
    }
}
GUEST_REGION(fading_model_place, 0x08A0D984, 0x08A0D9A4) {
    using L = fading_model_place_label;
    switch (GUEST_LABEL(fading_model_place)) {
    case L::at_08A0D984: place(ctx, ctx.a0()); break;
    case L::at_08A0D9A4: break;  // the shared tail
    }
}

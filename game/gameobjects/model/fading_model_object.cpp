// FadingModelObject: a placed object showing one animated model; once the animation has reached
// its end value the model fades out over a fixed time and the object ends itself.
#include <algorithm>
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/model_component.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/gameobjects/model/entries.h"
#include "game/replicated/base/entries.h"

namespace {
// The object (276 bytes): placed-object part, model component, fade time, ReplicatedObject base.
namespace fmo {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> flags;  // bit 0: not in the update set
constexpr u32 model = 84;
constexpr Field<float, 236> fade_time;
constexpr u32 base = 240;
constexpr Field<u32, 240> base_vtable;
constexpr Field<u32, 260> base_sub_vtable;
constexpr u32 size = 276;
static_assert(fields_fit(size, vtable, flags, fade_time, base_vtable, base_sub_vtable));
}  // namespace fmo
constexpr u32 BASE_ID_NONE = 999;
constexpr VOff VT_END = 0x08_vb;
constexpr VOff VT_TAKES_UPDATES = 0x38_vb;  // of the ReplicatedObject part

bool takes_updates(CpuContext& ctx, u32 obj) { return gcall_virtual(ctx, obj + fmo::base, VT_TAKES_UPDATES) != 0; }

void construct(CpuContext& ctx, u32 obj, u32 resource, u32 anim, u32 position, u32 rotation) {
    gcall<entry::replicated_base_ctor>(ctx, obj + fmo::base, BASE_ID_NONE);
    gcall<entry::placed_object_ctor>(ctx, obj, entry::fading_model_ctable);
    set(obj, fmo::vtable, entry::fading_model_vtable);
    set(obj, fmo::base_vtable, entry::fading_model_base_vtable);
    const u32 c = obj + fmo::model;
    gcall<entry::modelcomp_construct>(ctx, c);
    set(obj, fmo::fade_time, entry::fading_model_fade_time.get());
    gcall<entry::modelcomp_create_instance>(ctx, c, resource, anim, 0u, 0.0f);
    gcall<entry::modelcomp_set_transform>(ctx, c, position, rotation);
    if (takes_updates(ctx, obj)) gcall<entry::objmgr_update_set_add>(ctx, obj);
    else set(obj, fmo::flags, get(obj, fmo::flags) | 1u);
}

void destruct(CpuContext& ctx, u32 obj) {
    set(obj, fmo::vtable, entry::fading_model_vtable);
    set(obj, fmo::base_vtable, entry::fading_model_base_vtable);
    gcall<entry::objmgr_update_set_remove>(ctx, obj, takes_updates(ctx, obj) ? 1u : 0u);
    set(obj, fmo::flags, get(obj, fmo::flags) & ~1u);
    gcall<entry::modelcomp_destroy>(ctx, obj + fmo::model);
    gcall<entry::placed_object_dtor>(ctx, obj, entry::fading_model_ctable);
    set(obj, fmo::base_vtable, entry::replicated_object_vtable);
    set(obj, fmo::base_sub_vtable, entry::replicated_sub_base_vtable);
    gcall<entry::object_base_dtor>(ctx, obj + fmo::base);
}

// The fade starts once the current track's phase equals the end value; an object without a
// model or a track ends at once.
void update(CpuContext& ctx, u32 obj) {
    const float end = entry::fading_model_end_value.get();
    const u32 inst = get(obj + fmo::model, mcomp::instance);
    const u32 handle = inst + 4;
    if (inst != 0 && gcall<entry::anim_lookup_word36>(ctx, handle) != 0) {
        const u32 track = gcall<entry::anim_handle_find_track>(ctx, handle, 0u);
        if (track != 0 && get(track, atrack::phase) == end) {
            const float left = get(obj, fmo::fade_time) - entry::game_delta.get();
            set(obj, fmo::fade_time, left < 0.0f ? 0.0f : left);
        }
    } else {
        set(obj, fmo::fade_time, 0.0f);
    }
    const float fade = get(obj, fmo::fade_time);
    if (fade > 0.0f) set(obj + fmo::model, mcomp::alpha, std::min(fade, end));
    else gcall_virtual(ctx, obj, VT_END);
}
}  // namespace

// a0 object, a1 model resource, a2 animation key, a3 position (3 floats), t0 rotation (9 floats).
GUEST_REGION(fading_model_object_ctor, 0x0886B060, 0x0886B13C) {
    using L = fading_model_object_ctor_label;
    switch (const L at = GUEST_LABEL(fading_model_object_ctor)) {
    case L::at_0886B060:
        construct(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0());
        break;
    case L::at_0886B13C:  // after the base parts: which registers keep the arguments is not known
        label_fatal(ctx, at);
    }
}

// a0 object.
GUEST_FUNCTION(fading_model_object_dtor, 0x0886B16C) { destruct(ctx, ctx.a0()); }
GUEST_FUNCTION(fading_model_object_delete, 0x0886B210) {
    const u32 obj = ctx.a0();
    destruct(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

// a0 object: the per-frame step.
GUEST_REGION(fading_model_object_update, 0x0886B2BC, 0x0886B2FC, 0x0886B330) {
    using L = fading_model_object_update_label;
    switch (const L at = GUEST_LABEL(fading_model_object_update)) {
    case L::at_0886B2BC:
        update(ctx, ctx.a0());
        break;
    case L::at_0886B2FC:
    case L::at_0886B330:
        label_fatal(ctx, at);
    }
}

// a0 object.
GUEST_FUNCTION(fading_model_object_show, 0x0886B3A8) { gcall<entry::modelcomp_update>(ctx, ctx.a0() + fmo::model, 0u); }

// The colour copies (nothing to undo at exit).
GUEST_STATIC_INIT(fading_model_file_statics, 0x0886B3C8, 0x0886B488, -) {
    if (construct) store_scaled_colours(entry::fading_model_colours, entry::fading_model_colour_scale);
}

// The entity's visual step each frame: direct placement, the fade of a dead entity, submission
// of the model (in split screen a partly visible entity is drawn only inside its viewer's view),
// and the closing pose push that every type but the soldier gets.
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/gameplay/entries.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/render/render_context.h"
#include "game/replicated/base/entries.h"
#include "game/toolkit/toolkit.h"

using namespace controllable;

namespace {
constexpr u32 PLACE_DIRECT_MODE = 0x5000000u, POSE_PUSH_MODE = 0x3000000u, VIEW_PASS_MODE = 0;
constexpr u32 SOLDIER_TYPE_ID = 0x8005;
constexpr u32 LAYER_HOLDS_POSE = 0x1;    // bit of the root layer's u16 +42
constexpr u32 LAYER_FLAGS = 42;
constexpr u32 PLAYER_VIEW_INDEX = 92;   // a player object's render view

// The model object's visibility level and the animation time passed with a pose, inside its
// embedded model component.
constexpr Field<float, 200> model_level;
constexpr Field<float, 204> model_pose_time;
static_assert(model_level.offset == mobj::model + mcomp::alpha.offset);
static_assert(model_pose_time.offset == mobj::model + mcomp::transform_value.offset);

u32 instance_of(u32 self) { return mobj::instance_of(model_base_of(self)); }

void place(CpuContext& ctx, u32 self, u32 mi, u32 mode, float time) {
    const u32 pos = gcall_virtual(ctx, self, vslot::position);
    const u32 rot = gcall_virtual(ctx, self, vslot::rotation);
    gcall<entry::model_instance_set_transform>(ctx, mi, pos, rot, mode, time);
}

// The view `index` becomes current when it exists and is not current already.
void view_switch(i32 index) { render_view_select((u32)index); }

// Draws the entity only in its viewer's view, then restores the view and the viewer id.
void viewer_pass(CpuContext& ctx, u32 self, u32 mi, u32 viewer) {
    const u32 saved = entry::view_index.get();
    view_switch((i32)rd32(viewer + PLAYER_VIEW_INDEX));
    const bool busy = entry::render_objects_busy.get() != 0;
    if (busy) {
        const float p = get(mi, minst::opacity);
        gcall<entry::model_instance_set_f152>(ctx, mi, 1u, p * get(self, fade));
        entry::draw_current_view_only.set(1);
        place(ctx, self, mi, VIEW_PASS_MODE, get(model_base_of(self), model_pose_time));
        entry::draw_current_view_only.set(0);
        gcall<entry::model_instance_set_f152>(ctx, mi, 1u, p);
    }
    gcall<entry::render_ctx_set_viewer_id>(ctx, id_of(self));
    if (!busy) gcall<entry::world_object_update>(ctx, self);
    view_switch((i32)rd32(viewer + PLAYER_VIEW_INDEX));
    gcall<entry::render_ctx_set_viewer_id>(ctx, 0u);
    view_switch((i32)saved);
}

// Submits the model once for every view, at its visibility level scaled by +124.
void submit(CpuContext& ctx, u32 self) {
    const float f = get(self, fade), full = entry::ctrl_fade_full.get();
    const bool due = entry::render_objects_busy.get() != 0 ? f < full : f == full;
    if (!due) return;
    const u32 m = model_base_of(self);
    const float level = get(m, model_level);
    set(m, model_level, level * f);
    gcall<entry::world_object_update>(ctx, self);
    set(m, model_level, level);
}
}  // namespace

// a0 = entity.
GUEST_FUNCTION(controllable_post_update, 0x08A8301C) {
    const u32 self = ctx.a0();
    if (gcall_virtual(ctx, self, vslot::post_update_bypass) != 0) return;
    const u32 m = model_base_of(self);
    const u32 flags = get(self, control_flags);
    if ((flags & PLACE_MODEL_ONLY) != 0) {
        const u32 mi = instance_of(self);
        if (get(m, mobj::hidden) == 0 && mi != 0) place(ctx, self, mi, PLACE_DIRECT_MODE, get(m, model_pose_time));
        return;
    }
    const float full = entry::ctrl_fade_full.get();
    if (const float start = get(self, fade_start_time); start >= 0.0f) {
        const float d = entry::ctrl_fade_rate.get() * (entry::game_time.get() - start);
        set(m, model_level, full >= d ? full - d : full - full);
    }
    if (const u32 mi = instance_of(self)) {
        if (get(self, fade) < full && (i32)entry::view_count.get() >= 2) {
            u32 viewer_id = get(self, camera_link);
            bool by_viewer = true;
            if (viewer_id == OBJECT_ID_NONE) {
                if ((flags & LOCAL_CONTROL) != 0)
                    viewer_id = gcall_virtual(ctx, self, vslot::controller_id);
                else
                    by_viewer = false;
            }
            if (by_viewer) {
                if (const u32 viewer = gcall<entry::id_table_find_d>(ctx, u32{entry::global_id_table}, viewer_id, 1u))
                    viewer_pass(ctx, self, mi, viewer);
            } else {
                submit(ctx, self);
            }
        } else {
            submit(ctx, self);
        }
    }
    if ((get(id_base_of(self), oroot::flags) & oroot::TYPE_MASK) != SOLDIER_TYPE_ID)
        gcall<entry::controllable_model_pose>(ctx, self);
}

// a0 = entity: the model takes the entity's pose unless its root layer holds the pose.
GUEST_FUNCTION(controllable_model_pose, 0x08A83464) {
    const u32 self = ctx.a0();
    const u32 mi = instance_of(self);
    if (mi == 0) return;
    const u32 layer = get(mi, minst::root_layer);
    if (layer != 0 && (rd16(layer + LAYER_FLAGS) & LAYER_HOLDS_POSE) != 0) return;
    place(ctx, self, mi, POSE_PUSH_MODE, entry::ctrl_pose_time.get());
}

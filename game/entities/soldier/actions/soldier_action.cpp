// The soldier action base: its constructor body (which every derived constructor repeats), the
// start guard several actions share, the track test its enter uses, its enter (the last step of
// every derived enter) and an empty method of the same file.
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/components/entries.h"
#include "game/entities/soldier/actions/entries.h"
#include "game/entities/soldier/actions/soldier_action.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier_anim_table.h"
#include "game/libc/entries.h"

namespace sa = soldier_action;

namespace {
// The soldier's slot that gives its orientation: nine floats by rows.
constexpr VOff ORIENTATION = controllable::vslot::look_matrix;

// The instance of the entity's model part (the virtual base named 12 bytes before its table).
u32 model_of(u32 entity) {
    const u32 part = entity + rd32(get(entity, sroot::vtable) - SHARED_ROOT_VBASE_BACK);
    return mobj::instance_of(part);
}

// Turns the soldier upright: only the heading of its orientation stays. A soldier looking
// straight up or down has no heading to keep and faces the default way.
void level(CpuContext& ctx, u32 soldier) {
    const u32 m = gcall_virtual(ctx, soldier, ORIENTATION);
    const float m5 = rdf(m + 20);
    float h = 0.0f;
    if (m5 > -1.0f && m5 < 1.0f) h = gcall_f<entry::libc_atan2f>(ctx, rdf(m + 8), rdf(m + 32));
    const float c = gcall_f<entry::libc_cosf>(ctx, h), s = gcall_f<entry::libc_sinf>(ctx, h);
    GuestFrame frame(ctx, 36);
    const u32 r = frame.at(0);
    const float rows[9] = {c, 0.0f, s, 0.0f, 1.0f, 0.0f, -s, 0.0f, c};
    for (u32 i = 0; i < 9; ++i) wrf(r + 4 * i, rows[i]);
    gcall<entry::soldier_set_heading_from>(ctx, soldier, r);
}
}  // namespace

// a0 block, a1 the owning component set, a2 component id: the base part, then the soldier
// action's defaults (its own table, the action layer, tracks kept, no action code).
GUEST_FUNCTION(soldier_action_init, 0x08A3028C) {
    const u32 c = ctx.a0();
    gcall<entry::component_base_init>(ctx, c, ctx.a1(), ctx.a2());
    set(c, sa::vtable, u32{entry::soldier_action_vtable});
    set(c, sa::layer_key, sa::ACTION_LAYER);
    set(c, sa::keep_tracks, u8{1});
    set(c, sa::word88, 1u);
    set(c, sa::code, 0);
}

// a0 component; v0 1 when it may act: not while the entity is busy with its +72 object, and
// not for a dead entity unless the component acts on the dead.
GUEST_FUNCTION(component_target_check, 0x08A302DC) {
    const u32 c = ctx.a0();
    if (const u32 e = sa::live_entity(c); e != 0 && gcall<entry::entity_part72_ready>(ctx, e) != 0) {
        ctx.v0() = 0;
        return;
    }
    ctx.v0() = gcall<entry::component_owner_alive>(ctx, c);
}

// a0 track; v0 1 when neither its key nor its layer's key is the action layer's.
GUEST_FUNCTION(track_is_layered, 0x08A30350) {
    const u32 t = ctx.a0();
    ctx.v0() = get(t, aitem::key) != sa::ACTION_LAYER && get(t, aitem::parent_key) != sa::ACTION_LAYER ? 1u : 0u;
}

// a0 component, a1 request record or 0; v0 the base enter's answer. For a listed soldier:
// levels it when the class asks, strips the root layer's other tracks unless the class keeps
// them, and picks the action code's clip from the soldier's animation table.
GUEST_FUNCTION(soldier_action_enter, 0x08A3037C) {
    const u32 c = ctx.a0(), request = ctx.a1();
    const u32 e = sa::live_entity(c);
    const u32 id = e != 0 ? root_id(e, Flavour::id_vbase) : OBJECT_ID_NONE;
    const u32 o = id != OBJECT_ID_NONE ? lod_entity_find(id) : 0u;
    if (o != 0) {
        if ((get(c, sa::flags) & sa::LEVEL_ON_ENTER) != 0) level(ctx, o);
        if (const u32 table = gcall_virtual(ctx, o, soldier::vslot::anim_table)) {
            if (get(c, sa::keep_tracks) == 0) {
                const u32 model = model_of(e);
                const u32 root = model != 0 ? get(model, minst::root_layer) : 0u;
                if (root != 0)
                    gcall<entry::anim_layer_remove_children_if>(ctx, root, guest_entry_address(entry::track_is_layered));
            }
            if (const i32 k = get(c, sa::code); k != 0) {
                set(o, soldier::state_number, (u32)k);
                const u32 row = gcall_virtual(ctx, o, soldier::vslot::anim_row);
                set(c, sa::anim_key, soldier::anim_table_key(table, row, (u32)k));
            }
        }
    }
    ctx.v0() = gcall<entry::component_enter>(ctx, c, request);
}

// An empty method of the action classes.
GUEST_FUNCTION(soldier_action_noop, 0x08A37540) {}

// The attachment kind that drives a game object outside the node (kind 3): the object named by
// its id is switched with the attachment and moved to the attachment point whenever the point
// has moved far enough. Three classes can be driven; the object's root says which one it is: the
// model object (17), the switchable sound emitter (14) and the effect emitter (33).
// Every operation looks the object up again, so an object that went away is simply not found.
#include "game/effects/entries.h"
#include "game/effects/render/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/model/emitters.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/saved/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/resources/cutscene/cutscene.h"
#include "game/sequence_objects/actors.h"
#include "game/sequence_objects/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 A = attach::size;
namespace target_attach {
constexpr u32 last_position = A;  // three floats
constexpr Field<u32, A + 12> target;
constexpr Field<u16, A + 16> type;
constexpr Field<u8, A + 18> placed;
}  // namespace target_attach
constexpr u32 NO_OBJECT = 999;
constexpr u16 TYPE_MODEL_OBJECT = 17, TYPE_SOUND_SWITCH = 14, TYPE_EMITTER = remit::TYPE_ID;

u32 sound_switch(u32 id) { return id_table_find(entry::sound_emitter_switch_table, id, true, Flavour::shared); }
u32 emitter(u32 id) { return id_table_find(entry::effect_emitter_table, id, true, Flavour::shared); }
}  // namespace

// a0 = attachment, a1 = owner.
GUEST_FUNCTION_ENTRY_UNKNOWN(target_attachment_ctor) {
    const u32 at = ctx.a0();
    gcall<entry::attachment_base_ctor>(ctx, at, ctx.a1());
    set(at, attach::vtable, u32{entry::target_attachment_vtable});
    guest_fill(at + target_attach::last_position, 0, 12);
    set(at, target_attach::target, NO_OBJECT);
    set(at, target_attach::type, u16{0});
    set(at, target_attach::placed, u8{0});
}

// a0 = id, a1 = skip byte (objects being removed are passed over): v0 the model object of that
// id in the model objects' table, or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(kind17_table_find) {
    ctx.v0() = id_table_find(entry::fx_model_objects, ctx.a0(), (ctx.a1() & 0xFFu) != 0, Flavour::shared);
}

// a0 = id, a1 = type id, a2 = on, a3 = layer flag: switches the object of that class. An emitter
// switched on with the layer flag also takes that flag; a clear flag leaves its own.
GUEST_FUNCTION_ENTRY_UNKNOWN(target_set_enabled) {
    const u32 id = ctx.a0(), on = ctx.a2() & 0xFFu, layer = ctx.a3() & 0xFFu;
    switch ((u16)ctx.a1()) {
    case TYPE_MODEL_OBJECT:
        if (const u32 o = gcall<entry::kind17_table_find>(ctx, id, 1u)) gcall<entry::model_object_send_hidden>(ctx, o, on);
        break;
    case TYPE_SOUND_SWITCH:
        if (const u32 o = sound_switch(id)) gcall<entry::sound_emitter_switch_set>(ctx, o, on);
        break;
    case TYPE_EMITTER:
        if (const u32 o = emitter(id)) {
            gcall<entry::effect_emitter_set_active>(ctx, o, on);
            if (layer != 0) gcall<entry::emitter_set_layer_flag>(ctx, o, 1u);
        }
        break;
    default:
        break;
    }
}

// a0 = emitter, a1 = position, a2 = rotation, a3 = snap: the emitter's pose, handed on to its
// live effect.
GUEST_ENTRY_RULE(emitter_place, calls keyed_table_get effect_set_transform)
GUEST_FUNCTION_ENTRY_UNKNOWN(emitter_place) {
    const u32 em = ctx.a0(), pos = ctx.a1(), rot = ctx.a2(), snap = ctx.a3() & 0xFFu;
    for (u32 i = 0; i < 3; ++i) wr32(em + remit::position + 4 * i, rd32(pos + 4 * i));
    for (u32 i = 0; i < 9; ++i) wr32(em + remit::rotation + 4 * i, rd32(rot + 4 * i));
    if (const u32 fx = gcall<entry::keyed_table_get>(ctx, entry::effect_table, get(em, remit::effect_handle)))
        gcall<entry::effect_set_transform>(ctx, fx, pos, rot, snap);
}

// a0 = emitter, a1 = flag byte: the emitter's layer bit follows the flag's low bit, and its live
// effect (when it has one) takes the flag as its always-visible bit.
GUEST_ENTRY_RULE(emitter_set_layer_flag, calls keyed_table_get effect_base_set_always_visible)
GUEST_FUNCTION_ENTRY_UNKNOWN(emitter_set_layer_flag) {
    const u32 em = ctx.a0(), flag = ctx.a1() & 0xFFu, params = em + remit::params;
    const u32 f = get(params, eparams::flags) & ~eparams::FLAG_LAYER;
    set(params, eparams::flags, f | ((flag & 1u) != 0 ? eparams::FLAG_LAYER : 0u));
    const u32 key = get(em, remit::effect_handle);
    if (key == 0) return;
    if (const u32 fx = gcall<entry::keyed_table_get>(ctx, entry::effect_table, key))
        gcall<entry::effect_base_set_always_visible>(ctx, fx, flag);
}

// a0 = id, a1 = type id, a2 = position, a3 = rotation, t0 = snap: v0 = 1 for a class that can be
// driven (found or not), 0 for any other.
GUEST_ENTRY_RULE(target_place, call target_attachment_update 2, call target_attachment_update -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(target_place) {
    const u32 id = ctx.a0(), pos = ctx.a2(), rot = ctx.a3(), snap = ctx.t0() & 0xFFu;
    ctx.v0() = [&]() -> u32 {
        switch ((u16)ctx.a1()) {
        case TYPE_MODEL_OBJECT:
            if (const u32 o = gcall<entry::kind17_table_find>(ctx, id, 1u)) gcall<entry::kind17_object_place>(ctx, o, pos, rot);
            return 1;
        case TYPE_SOUND_SWITCH:
            if (const u32 o = sound_switch(id)) gcall<entry::sound_emitter_switch_set_position>(ctx, o, pos);
            return 1;
        case TYPE_EMITTER:
            if (const u32 o = emitter(id)) gcall<entry::emitter_place>(ctx, o, pos, rot, snap);
            return 1;
        default:
            return 0;
        }
    }();
}

// a0 = attachment: the target's class is found from the object manager's set (0 when there is
// no such live object); a model object is marked as driven. Then the base start.
GUEST_FUNCTION_ENTRY_UNKNOWN(target_attachment_start) {
    const u32 at = ctx.a0(), id = get(at, target_attach::target);
    u16 type = 0;
    if (id != NO_OBJECT) {
        if (const u32 o = id_table_find(entry::shared_objects_by_id, id, true, Flavour::shared)) {
            type = (u16)(root_flags(o, Flavour::shared) & oroot::TYPE_MASK);
            if (type == TYPE_MODEL_OBJECT)
                if (const u32 m = gcall<entry::kind17_table_find>(ctx, id, 1u)) gcall<entry::kind17_object_set_driven>(ctx, m, 1u);
        }
    }
    set(at, target_attach::type, type);
    gcall<entry::attachment_start>(ctx, at);
}

// a0 = attachment: a model object loses its driven mark; then off.
GUEST_FUNCTION_ENTRY_UNKNOWN(target_attachment_stop) {
    const u32 at = ctx.a0();
    if (get(at, target_attach::type) == TYPE_MODEL_OBJECT)
        if (const u32 m = gcall<entry::kind17_table_find>(ctx, get(at, target_attach::target), 1u))
            gcall<entry::kind17_object_set_driven>(ctx, m, 0u);
    gcall<entry::attachment_set_active>(ctx, at, 0u);
}

// a0 = attachment: the target moves to the point when it has moved at least the threshold since
// the previous update (the first time after a switch-on, with a snap).
GUEST_ENTRY_RULE(target_attachment_update, calls attachment_point_transform *)
GUEST_FUNCTION_ENTRY_UNKNOWN(target_attachment_update) {
    const u32 at = ctx.a0(), id = get(at, target_attach::target);
    if (get(at, attach::active) == 0 || id == NO_OBJECT) return;
    GuestFrame frame(ctx, 48);
    const u32 pos = frame.at(0), rot = frame.at(12), last = at + target_attach::last_position;
    if (gcall<entry::attachment_point_transform>(ctx, at, pos, rot) == 0) return;
    const bool placed = get(at, target_attach::placed) != 0;
    float d2 = 0.0f;
    for (u32 i = 0; i < 3; ++i) {
        const float d = rdf(pos + 4 * i) - rdf(last + 4 * i);
        d2 += d * d;
    }
    if (!placed || !(d2 < entry::target_attachment_move_threshold.get()))
        gcall<entry::target_place>(ctx, id, (u32)get(at, target_attach::type), pos, rot, placed ? 0u : 1u);
    for (u32 i = 0; i < 3; ++i) wr32(last + 4 * i, rd32(pos + 4 * i));
    set(at, target_attach::placed, u8{1});
}

// a0 = attachment, a1 = on: the target follows the switch (unless the node is in target mode);
// switched on, it is placed at once.
GUEST_FUNCTION_ENTRY_UNKNOWN(target_attachment_active_changed) {
    const u32 at = ctx.a0(), on = ctx.a1() & 0xFFu, id = get(at, target_attach::target);
    if (id == NO_OBJECT || gcall<entry::attachment_scene_mode>(ctx, at) != 0) return;
    gcall<entry::target_set_enabled>(ctx, id, (u32)get(at, target_attach::type), on, attachment_on_layer(at) ? 1u : 0u);
    if (on == 0) return;
    set(at, target_attach::placed, u8{0});
    gcall<entry::target_attachment_update>(ctx, at);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(target_attachment_destroy) {
    const u32 at = ctx.a0();
    set(at, attach::vtable, u32{entry::target_attachment_vtable});
    gcall<entry::cutscene_attachment_base_destroy>(ctx, at);
    ctx.v0() = at;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(target_attachment_delete) {
    const u32 at = ctx.a0();
    gcall<entry::target_attachment_destroy>(ctx, at);
    gcall<entry::mem_free>(ctx, at);
    ctx.v0() = at;
}

// The class tables, filled by our code at start (their image addresses are not known): the base's
// empty operations where a kind brings none; two places nothing here fixes.
GUEST_TABLE_SLOT(target_attachment_vtable, 0x00, target_attachment_destroy)
GUEST_TABLE_SLOT(target_attachment_vtable, 0x04, target_attachment_delete)
GUEST_TABLE_SLOT(target_attachment_vtable, 0x08, target_attachment_start)
GUEST_TABLE_SLOT(target_attachment_vtable, 0x0C, target_attachment_stop)
GUEST_TABLE_SLOT(target_attachment_vtable, 0x10, attachment_method_none)
GUEST_TABLE_SLOT(target_attachment_vtable, 0x14, attachment_method_none)
GUEST_TABLE_SLOT(target_attachment_vtable, 0x18, attachment_method_none)
GUEST_TABLE_SLOT(target_attachment_vtable, 0x1C, attachment_method_none)
GUEST_TABLE_SLOT(target_attachment_vtable, 0x20, target_attachment_update)
GUEST_TABLE_SLOT_UNKNOWN(target_attachment_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(target_attachment_vtable, 0x28)
GUEST_TABLE_SLOT(target_attachment_vtable, 0x2C, object_attachment_read_file)
GUEST_TABLE_SLOT(target_attachment_vtable, 0x30, target_attachment_active_changed)

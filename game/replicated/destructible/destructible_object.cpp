// The destructible object (type 7): a networked object with a body and health that, once its
// health is gone, removes itself, turns into its wreck model or hides with its body frozen, and
// comes back when a message raises its health again. Construction into its class table, the
// destructors, the frame step, messages, destruction, the saved form (version 1, version 0 read
// too), the pose broadcast, and the file's statics with the registry-A record.
#include "game/effects/render/entries.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/entities/companion/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/destructible/destructible.h"
#include "game/replicated/destructible/entries.h"
#include "game/session/messages/entries.h"
#include "game/simulation/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
using namespace destr;
constexpr u32 TABLE_EXPONENT = 5;  // 32 buckets
// The simulation part's position and rotation queries.
constexpr VOff VT_SIM_POSITION = 0x14_vb, VT_SIM_ROTATION = 0x18_vb;
constexpr u32 SHAPE_KEY_NONE = 0xFFFFFFFFu;

u32 sim_of(u32 obj) { return rsim_sim_part(obj); }
u32 object_of(u32 obj) { return rsim_object_part(obj); }

void install_tables(u32 obj, u32 ctab) {
    set(obj, rsim::vtable, rd32(ctab + 4 * rsim::CTAB_OWN));
    set(sim_of(obj), simo::vtable, rd32(ctab + 4 * rsim::CTAB_SIM));
    set(object_of(obj), oroot::vtable, rd32(ctab + 4 * rsim::CTAB_OBJECT));
    wr32(destructible_holder_part(obj), rd32(ctab + 4 * CTAB_HOLDER));
}

// The part every constructor shares once the shared parts stand: the logic-side root, the
// tables, an intact object, its place in the class table (refused for a taken id or an object
// on its way out).
void build_own(CpuContext& ctx, u32 obj, u32 ctab) {
    gcall<entry::replicated_sim_ctor>(ctx, obj, ctab, OBJECT_ID_NONE);
    install_tables(obj, ctab);
    set(obj, flags, INTACT);
    id_table_insert(ctx, entry::sim184_objects_by_id, obj, rsim::TABLE_FLAVOUR);
}

void build_complete(CpuContext& ctx, u32 obj, u32 id, u32 motion_flag) {
    gcall<entry::object_base_ctor>(ctx, obj + OBJECT_AT, id);
    gcall<entry::sim_object_ctor>(ctx, obj + SIM_AT, u32{entry::destructible_sim_ctable}, SHAPE_KEY_NONE);
    gcall<entry::motion_holder_ctor>(ctx, obj + HOLDER_AT, u32{entry::destructible_holder_ctable}, motion_flag);
    build_own(ctx, obj, entry::destructible_ctable);
}

void unbuild_own(CpuContext& ctx, u32 obj, u32 ctab) {
    install_tables(obj, ctab);
    id_table_remove(ctx, entry::sim184_objects_by_id, obj, rsim::TABLE_FLAVOUR);
    gcall<entry::replicated_sim_dtor_base>(ctx, obj, ctab);
}

void destroy_complete(CpuContext& ctx, u32 obj) {
    const u32 sim = sim_of(obj), holder = destructible_holder_part(obj), root = object_of(obj);
    unbuild_own(ctx, obj, entry::destructible_ctable);
    gcall<entry::motion_holder_base_dtor>(ctx, holder, u32{entry::destructible_holder_ctable});
    gcall<entry::sim_object_dtor>(ctx, sim, u32{entry::destructible_sim_ctable});
    gcall<entry::object_dtor>(ctx, root);
}

// The wreck model the definition's destruction effect names, 0 when it names none: the effect
// is the definition's variant reference, the wreck its marked variant.
u32 wreck_model_of(CpuContext& ctx, u32 def) {
    if (def == 0) return 0;
    const u32 effect = get(def, simdef::variants);
    return effect != 0 ? gcall<entry::definition_marked_variant_key>(ctx, effect) : 0u;
}

void set_sim_flags(CpuContext& ctx, u32 sim, u32 value) { gcall<entry::sim_object_set_flags>(ctx, sim, value); }

// Back from destruction: the hiding and the freezing this class did are undone.
void revive(CpuContext& ctx, u32 obj) {
    const u32 sim = sim_of(obj);
    u32 f = get(obj, flags);
    if ((f & HIDDEN) != 0) {
        set_sim_flags(ctx, sim, get(sim, simo::flags) & ~simo::MESSAGE_BIT6);
        f &= ~HIDDEN;
    }
    if ((f & FROZEN) != 0) {
        if (const u32 body = get(sim, simo::handle)) gcall<entry::simbody_set_disabled>(ctx, body, 0u);
        f &= ~FROZEN;
    }
    set(obj, flags, f);
}

u32 handle_message(CpuContext& ctx, u32 obj, u32 m) {
    const u32 sim = sim_of(obj);
    const bool dead_before = get(sim, simo::health) <= 0.0f;
    if (gcall<entry::object_handle_message>(ctx, obj, m, dead_before ? 1u : 0u) == 0) return 0;
    if (dead_before && get(sim, simo::health) > 0.0f) revive(ctx, obj);
    return 1;
}

void hide_and_freeze(CpuContext& ctx, u32 obj) {
    const u32 sim = sim_of(obj);
    u32 f = get(obj, flags);
    if ((get(sim, simo::flags) & simo::MESSAGE_BIT6) == 0) {
        set_sim_flags(ctx, sim, get(sim, simo::flags) | simo::MESSAGE_BIT6);
        f |= HIDDEN;
    }
    const u32 body = get(sim, simo::handle);
    if (body != 0 && gcall<entry::simbody_is_disabled>(ctx, body) == 0) {
        gcall<entry::simbody_set_disabled>(ctx, body, 1u);
        f |= FROZEN;
    }
    set(obj, flags, f);
}

// The effect the model's definition names for a destruction, started where the body is and
// moving as it moves. Nothing without a body or a definition.
void play_destruction_effect(CpuContext& ctx, u32 obj) {
    const u32 sim = sim_of(obj);
    const u32 def = sim_object_definition(ctx, sim);
    const u32 body = get(sim, simo::handle);
    if (def == 0 || body == 0) return;
    const u32 key = get(def, simdef::variants);
    const u32 pos = gcall_virtual(ctx, sim, VT_SIM_POSITION);
    const u32 rot = gcall_virtual(ctx, sim, VT_SIM_ROTATION);
    const u32 box = gcall<entry::simbody_get_sub328>(ctx, body);
    const u32 velocity = gcall<entry::simbody_get_velocity>(ctx, body);
    gcall<entry::fx_run_by_key>(ctx, key, pos, rot, box, velocity, entry::destructible_effect_value.get());
}

void on_destroyed(CpuContext& ctx, u32 obj, u32 damage) {
    if (gcall_virtual_at(ctx, obj, entry::destructible_posts_destroy_slot.get()) != 0) gcall<entry::object_msg2_apply_and_post>(ctx, object_of(obj));
    else if (gcall<entry::sim_object_switch_definition>(ctx, sim_of(obj)) == 0) hide_and_freeze(ctx, obj);
    play_destruction_effect(ctx, obj);
    gcall<entry::owner_lookup_notify>(ctx, obj, damage);
}

void write(CpuContext& ctx, u32 obj, u32 s) {
    gcall<entry::stream_write_u32>(ctx, s, VERSION);
    gcall<entry::physics_object_save>(ctx, destructible_holder_part(obj), s);
    gcall<entry::object_write_state>(ctx, obj, s);
    gcall<entry::stream_write_u32>(ctx, s, get(obj, flags));
}

void read(CpuContext& ctx, u32 obj, u32 s) {
    GuestFrame frame(ctx, 4);
    const u32 word = frame.at(0);
    const u32 v = stream_word_in(ctx, s, word, 0);
    gcall<entry::physics_object_load>(ctx, destructible_holder_part(obj), s);
    gcall<entry::object_read_state>(ctx, obj, s);
    if (v != 0) {
        set(obj, flags, stream_word_in(ctx, s, word, get(obj, flags)));
        return;
    }
    // The oldest form kept no flags: a model whose destruction leaves a wreck starts as one.
    if (wreck_model_of(ctx, sim_object_definition(ctx, sim_of(obj))) != 0) set(obj, flags, get(obj, flags) & ~INTACT);
}
}  // namespace

// a0 storage (184 bytes), a1 id (999: a new one), a2 the body-motion part's flag: the complete
// object, whose game object keeps type 7.
GUEST_ENTRY_RULE(sim184_object_ctor, call msg_create_sim184 2, call destructible_create 2, call destructible_create -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(sim184_object_ctor) { build_complete(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }

// a0 id (999: a new one): the registry's create function; v0 the new object's game object.
GUEST_ENTRY_RULE(destructible_create, handed type_id_register3 a1 0x7 a3)
GUEST_FUNCTION_ENTRY_UNKNOWN(destructible_create) {
    const u32 id = ctx.a0();
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, SIZE);
    build_complete(ctx, obj, id, 1u);
    ctx.v0() = object_of(obj);
}

// a0 object, a1 construction table {own, simulation part, game object, body-motion part}, a2 id,
// a3 flag: the derived classes' constructor of this part; they build the shared parts first.
GUEST_ENTRY_RULE(destructible_base_ctor, call physics_destructible_ctor 5, call physics_destructible_ctor -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(destructible_base_ctor) { build_own(ctx, ctx.a0(), ctx.a1()); }
// a0 object, a1 construction table: the derived classes' destructor of this part.
GUEST_FUNCTION_ENTRY_UNKNOWN(destructible_base_dtor) { unbuild_own(ctx, ctx.a0(), ctx.a1()); }

// a0 object: the complete destructor, and the deleting form that gives the storage back.
GUEST_FUNCTION_ENTRY_UNKNOWN(destructible_dtor) { destroy_complete(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(destructible_delete) {
    const u32 obj = ctx.a0();
    gcall<entry::destructible_dtor>(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

// a0 object: the logic-side root's frame step.
GUEST_FUNCTION_ENTRY_UNKNOWN(destructible_update) { gcall<entry::replicated_update_base>(ctx, ctx.a0()); }

// a0 object, a1 message or 0; v0 1 when taken. A message that leaves a destroyed object with
// health again brings it back.
GUEST_FUNCTION_ENTRY_UNKNOWN(destructible_handle_message) { ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1()); }

// a0 object, a1 the damage record (the attacker's id in its third word).
GUEST_FUNCTION_ENTRY_UNKNOWN(destructible_on_destroyed) { on_destroyed(ctx, ctx.a0(), ctx.a1()); }

// a0 object: whether a destruction removes the object on every machine. Never, for this class:
// it is wrecked or hidden instead.
GUEST_FUNCTION_ENTRY_UNKNOWN(destructible_posts_destroy) { ctx.v0() = 0; }

// a0 object, a1 stream.
GUEST_FUNCTION_ENTRY_UNKNOWN(destructible_write) { write(ctx, ctx.a0(), ctx.a1()); }
// a0 object, a1 stream: versions 0 and 1.
GUEST_FUNCTION_ENTRY_UNKNOWN(destructible_read) { read(ctx, ctx.a0(), ctx.a1()); }

// a0 object: its pose to every machine.
GUEST_FUNCTION_ENTRY_UNKNOWN(destructible_send_state) { gcall<entry::replicated_sim_pose_broadcast>(ctx, ctx.a0()); }

// a0 object; v0 1 while it is intact.
GUEST_FUNCTION_ENTRY_UNKNOWN(destructible_intact) { ctx.v0() = get(ctx.a0(), flags) & INTACT; }

// The file's statics: the colours, the registry-A record of type 7 (the pose schema of the
// logic-side root) and the class table of 32 buckets, whose nodes and buckets go back at exit.
GUEST_STATIC_INIT(destructible_statics) {
    const u32 table = entry::sim184_objects_by_id;
    if (!construct) {
        id_table_destroy(ctx, table);
        return;
    }
    store_scaled_colours(entry::destructible_colours, entry::destructible_colour_scale);
    gcall<entry::type_id_register3>(ctx, u32{entry::destructible_type_record}, TYPE_ID, u32{entry::destructible_datum},
                                    guest_entry_address(entry::destructible_create),
                                    guest_entry_address(entry::replicated_sim_schema_create));
    id_table_init(ctx, table, TABLE_EXPONENT);
}

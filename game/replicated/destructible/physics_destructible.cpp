// The physics destructible (type 9, registry A): a destructible object with a body-state part,
// which sends the body's whole state (124 bytes) in place of the pose and saves it before the
// destructible state. It starts with its body switched off. Construction (complete, and the
// base form the attached destructible builds on), destructors, the frame step, messages, the
// state message, the saved form and the file's statics with the registry-A record.
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/destructible/entries.h"
#include "game/replicated/destructible/physics_destructible.h"
#include "game/toolkit/entry_rule_form.h"

using namespace physd;

namespace {
constexpr u32 SHAPE_KEY_NONE = 0xFFFFFFFFu;
constexpr u32 MOTION_FLAG = 1;

u32 sim_of(u32 obj) { return rsim_sim_part(obj); }
u32 object_of(u32 obj) { return rsim_object_part(obj); }

constexpr PhysdTables OWN_TABLES{entry::physics_destructible_ctable, entry::physics_destructible_sim_ctable,
                                 entry::physics_destructible_holder_ctable, entry::physics_destructible_body_ctable, nullptr};

// What every physics destructible does once its shared parts stand: the destructible part,
// the tables, the body off.
void build_base(CpuContext& ctx, u32 obj, u32 ctab) {
    gcall<entry::destructible_base_ctor>(ctx, obj, ctab, OBJECT_ID_NONE, 1u);
    physd_install_tables(obj, ctab, false);
    gcall<entry::sim_object_set_bit2>(ctx, sim_of(obj), 1u);
}

void build(CpuContext& ctx, u32 obj, u32 id) {
    physd_build_parts(ctx, obj, id, OWN_TABLES);
    build_base(ctx, obj, entry::physics_destructible_ctable);
}

void write(CpuContext& ctx, u32 obj, u32 s) {
    gcall<entry::stream_write_u32>(ctx, s, VERSION);
    gcall<entry::light_body_write>(ctx, obj + BODY_STATE_AT, s);
    gcall<entry::destructible_write>(ctx, obj, s);
}

void read(CpuContext& ctx, u32 obj, u32 s) {
    // Only one version was ever written: the word is read past, not looked at.
    stream_word(ctx, s);
    gcall<entry::light_body_read>(ctx, obj + BODY_STATE_AT, s);
    gcall<entry::destructible_read>(ctx, obj, s);
}
}  // namespace

void physd_install_tables(u32 obj, u32 ctab, bool attach) {
    set(obj, rsim::vtable, rd32(ctab + 4 * rsim::CTAB_OWN));
    set(sim_of(obj), simo::vtable, rd32(ctab + 4 * rsim::CTAB_SIM));
    set(object_of(obj), oroot::vtable, rd32(ctab + 4 * rsim::CTAB_OBJECT));
    wr32(destructible_holder_part(obj), rd32(ctab + 4 * destr::CTAB_HOLDER));
    wr32(obj + BODY_STATE_AT, rd32(ctab + 4 * CTAB_BODY_STATE));
    if (attach) wr32(obj + attach_at(), rd32(ctab + 4 * CTAB_ATTACH));
}

void physd_build_parts(CpuContext& ctx, u32 obj, u32 id, const PhysdTables& t) {
    gcall<entry::object_base_ctor>(ctx, obj + destr::OBJECT_AT, id);
    gcall<entry::sim_object_ctor>(ctx, obj + destr::SIM_AT, u32{t.sim}, SHAPE_KEY_NONE);
    gcall<entry::motion_holder_ctor>(ctx, obj + destr::HOLDER_AT, u32{t.holder}, MOTION_FLAG);
    gcall<entry::light_body_base_ctor>(ctx, obj + BODY_STATE_AT, u32{t.body});
    // The attachment part writes type 17, which such an object keeps.
    if (t.attach) gcall<entry::dynamic_light_body_base_ctor>(ctx, obj + attach_at(), u32{*t.attach});
}

void physd_destroy(CpuContext& ctx, u32 obj, const PhysdTables& t) {
    const u32 sim = sim_of(obj), holder = destructible_holder_part(obj), root = object_of(obj);
    const u32 ctab = t.ctab;
    physd_install_tables(obj, ctab, t.attach != nullptr);
    gcall<entry::destructible_base_dtor>(ctx, obj, ctab);
    if (t.attach) gcall<entry::dynamic_light_body_base_dtor>(ctx, obj + attach_at(), u32{*t.attach});
    gcall<entry::light_body_base_dtor>(ctx, obj + BODY_STATE_AT, u32{t.body});
    gcall<entry::motion_holder_base_dtor>(ctx, holder, u32{t.holder});
    gcall<entry::sim_object_dtor>(ctx, sim, u32{t.sim});
    gcall<entry::object_dtor>(ctx, root);
}

// a0 id (999: a new one): the registry's create function; v0 the new object's game object.
GUEST_ENTRY_RULE(physics_destructible_create, handed type_id_register3 a1 0x9 a3)
GUEST_FUNCTION_ENTRY_UNKNOWN(physics_destructible_create) {
    const u32 id = ctx.a0();
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, object_size());
    gcall<entry::physics_destructible_ctor>(ctx, obj, id);
    ctx.v0() = object_of(obj);
}

// a0 storage, a1 id: the complete object of type 9, its body off.
GUEST_ENTRY_RULE(physics_destructible_ctor, call physics_destructible_create 2, call physics_destructible_create -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(physics_destructible_ctor) { build(ctx, ctx.a0(), ctx.a1()); }
// a0 object, a1 construction table (six words): the derived classes' constructor of this part;
// they build the shared parts first.
GUEST_ENTRY_RULE(physics_destructible_base_ctor, call attached_destructible_ctor 6, call attached_destructible_ctor -1, calls destructible_base_ctor sim_object_set_bit2)
GUEST_FUNCTION_ENTRY_UNKNOWN(physics_destructible_base_ctor) { build_base(ctx, ctx.a0(), ctx.a1()); }

// a0 object: the complete destructor, and the deleting form that gives the storage back.
GUEST_FUNCTION_ENTRY_UNKNOWN(physics_destructible_dtor) { physd_destroy(ctx, ctx.a0(), OWN_TABLES); }
GUEST_FUNCTION_ENTRY_UNKNOWN(physics_destructible_delete) {
    const u32 obj = ctx.a0();
    physd_destroy(ctx, obj, OWN_TABLES);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

// a0 object: the destructible's frame step.
GUEST_FUNCTION_ENTRY_UNKNOWN(physics_destructible_update) { gcall<entry::destructible_update>(ctx, ctx.a0()); }
// a0 object, a1 message or 0; v0 1 when the destructible took it, else 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(physics_destructible_handle_message) {
    ctx.v0() = gcall<entry::destructible_handle_message>(ctx, ctx.a0(), ctx.a1()) != 0 ? 1u : 0u;
}
// a0 object: the body's whole state to every machine, through the body-state part.
GUEST_FUNCTION_ENTRY_UNKNOWN(physics_destructible_send_state) { gcall<entry::light_body_send_state>(ctx, ctx.a0() + BODY_STATE_AT); }
// a0 object, a1 stream.
GUEST_FUNCTION_ENTRY_UNKNOWN(physics_destructible_write) { write(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(physics_destructible_read) { read(ctx, ctx.a0(), ctx.a1()); }

// The file's statics: the colours and the registry-A record of type 9, whose schema is the
// body-state part's. Nothing to undo at exit.
GUEST_STATIC_INIT(physics_destructible_statics) {
    if (!construct) return;
    store_scaled_colours(entry::physics_destructible_colours, entry::physics_destructible_colour_scale);
    gcall<entry::type_id_register3>(ctx, u32{entry::physics_destructible_type_record}, TYPE_ID, u32{entry::physics_destructible_datum},
                                    guest_entry_address(entry::physics_destructible_create),
                                    guest_entry_address(entry::light_body_schema_create));
}

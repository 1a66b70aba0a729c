// Services of the body-owning classes: the simulation object's base destructor, its body
// switch and level setter, the motion-type holder, the schema of the common replicated body
// state every such class sends, and the state schema of type 19.
#include "game/gameobjects/common/entries.h"
#include "game/engine/engine.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/session/messages/entries.h"
#include "game/simulation/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/model/model_object.h"

namespace {
// Bits of the simulation object's flag word that the motion type and the body switch set.
constexpr u32 BODY_DISABLED = simo::BODY_OFF;
constexpr u32 STATIC = 1u << 1, STATIC_9 = 1u << 9, STATIC_13 = 1u << 13;

// The motion-type holder: a table word and a state byte; its simulation object is the virtual
// base found 12 bytes before its table's address point, its game object 16 bytes before.
namespace holder {
constexpr Field<u32, 0> vtable;
constexpr Field<u8, 4> state;
constexpr u32 SIM_BACK = 12;
}  // namespace holder
// The simulation body handle's first word: its motion type.
constexpr Field<u32, 0> handle_motion;

u32 vbase_at(u32 obj, u32 back) { return obj + rd32(get(obj, simo::vtable) - back); }

void set_motion_type(CpuContext& ctx, u32 h, u32 type, u32 apply) {
    const u32 sim = vbase_at(h, holder::SIM_BACK);
    const u32 handle = get(sim, simo::handle);
    if (handle == 0 || get(handle, handle_motion) != type) {
        u32 body = handle;
        if (body != 0) {
            gcall<entry::simbody_set_motion_type>(ctx, body, type);
        } else {
            body = gcall<entry::sim_handle_create>(ctx, type);
            set(sim, simo::handle, body);
        }
        // No handle comes back while the simulation's handle map is not set up: nothing to tag.
        if (body != 0) gcall<entry::simbody_set_word364>(ctx, body, root_id(h, Flavour::id_vbase));
        // Bit 1 goes in first so the flag setter sees no change there.
        u32 f = get(sim, simo::flags);
        if (type == 0) {
            f |= STATIC;
            set(h, holder::state, 0);
        } else {
            f &= ~STATIC;
        }
        set(sim, simo::flags, f);
        gcall<entry::sim_object_set_flags>(ctx, sim, (f & ~STATIC_13) | (type == 0 ? STATIC_13 : 0u));
    }
    if (apply != 0) {
        const u32 f = get(sim, simo::flags);
        gcall<entry::sim_object_set_flags>(ctx, sim, (f & ~STATIC_9) | (type == 0 ? STATIC_9 : 0u));
    }
}

}  // namespace

void sim_object_teardown(CpuContext& ctx, u32 obj) {
    gcall<entry::id_table_remove_b>(ctx, entry::object_list, obj);
    // The handle word stays: the object is going away.
    if (const u32 h = get(obj, simo::handle)) gcall<entry::sim_handle_destroy>(ctx, h);
    gcall<entry::sim_object_set_link_block>(ctx, obj, 0u);
    if (const u32 keys = get(obj, simo::links)) gcall<entry::cxx_operator_delete_array>(ctx, keys);
}

namespace {
// ---- schemas --------------------------------------------------------------------------------

// Field kinds of the common state.
constexpr u32 K_BYTE = 1, K_U16 = 2, K_I32 = 4, K_U32 = 5, K_F32 = 6, K_POSITION = 11, K_LEVEL = 12, K_SMALL = 13,
              K_QUAT = 14, K_OBJECT_ID = 17;

void add(CpuContext& ctx, u32 s, u32 kind, u32 off, u32 bits, u32 mode, float param = 0.0f) {
    gcall<entry::netschema_add>(ctx, s, 0u, kind, off, bits, 1u, mode, param);
}

void add_common_fields(CpuContext& ctx, u32 s) {
    const u32 type = get(s, netschema::type_id);
    add(ctx, s, K_QUAT, 0, 128, 2, gcall_f<entry::netschema_type_scale>(ctx, type));
    add(ctx, s, K_POSITION, 16, 96, 2, gcall_f<entry::netschema_common_scale>(ctx));
    gcall<entry::netschema_add_repeated_ranged>(ctx, s, 0u, K_LEVEL, 28u, 32u, entry::schema_level_bits.get() & 0xFFu, 1u, 2u,
                                                entry::schema_level_min.get(), entry::schema_level_max.get(),
                                                entry::schema_level_threshold.get());
    add(ctx, s, K_U32, 32, 32, 1);
    add(ctx, s, K_U32, 36, 32, 1);
    add(ctx, s, K_I32, 40, 32, 1);
    add(ctx, s, K_F32, 44, 32, 0);
    add(ctx, s, K_F32, 48, 32, 1);
    add(ctx, s, K_U32, 52, 32, 1);
    add(ctx, s, K_OBJECT_ID, 56, 32, 1);
    add(ctx, s, K_U32, 60, 32, 1);
    add(ctx, s, K_U16, 64, 16, 1);
    add(ctx, s, K_BYTE, 66, 8, 1);
}

void type19_add_fields(CpuContext& ctx, u32 s) {
    add_common_fields(ctx, s);
    gcall<entry::netschema_add_repeated>(ctx, s, 0u, K_SMALL, 68u, 32u, 3u, 1u, 1u);
}
constexpr u32 TYPE19_FIELDS = 14, TYPE19_STATE_SIZE = 72;
}  // namespace

// a0 = simulation object, a1 = its two-word part of the caller's table of tables.
GUEST_REGION(sim_object_dtor, 0x0887DDD0, 0x0887DE18, 0x0887DE30) {
    using L = sim_object_dtor_label;
    switch (GUEST_LABEL(sim_object_dtor)) {
    case L::at_0887DDD0: {
        const u32 obj = ctx.a0(), vtt = ctx.a1();
        set(obj, simo::vtable, vtt_table(vtt, 0));
        set(object_root_of(obj, Flavour::shared), oroot::vtable, vtt_table(vtt, 1));
        sim_object_teardown(ctx, obj);
        break;
    }
    case L::at_0887DE18:  // from the table removal on, the object in a0
        sim_object_teardown(ctx, ctx.a0());
        break;
    case L::at_0887DE30:
        break;
    }
}

// a0 = simulation object, a1 = byte: the body is switched off (non-zero) or on.
GUEST_REGION(sim_object_set_bit2, 0x0887F2EC, 0x0887F304) {
    using L = sim_object_set_bit2_label;
    switch (GUEST_LABEL(sim_object_set_bit2)) {
    case L::at_0887F2EC: {
        const u32 obj = ctx.a0();
        const u32 f = (get(obj, simo::flags) & ~BODY_DISABLED) | ((ctx.a1() & 0xFFu) != 0 ? BODY_DISABLED : 0u);
        gcall<entry::sim_object_set_flags>(ctx, obj, f);
        break;
    }
    case L::at_0887F304:  // the new word already in a1
        gcall<entry::sim_object_set_flags>(ctx, ctx.a0(), ctx.a1());
        break;
    }
}

// a0 = simulation object, f12 = level.
GUEST_FUNCTION(object_float40_set, 0x0887F2E4) { set(ctx.a0(), simo::health, ctx.getf(12)); }

// a0 = holder, a1 = its three words of the caller's table of tables.
GUEST_FUNCTION(motion_holder_base_dtor, 0x08881090) {
    const u32 h = ctx.a0(), vtt = ctx.a1();
    set(h, holder::vtable, vtt_table(vtt, 0));
    set(vbase_at(h, holder::SIM_BACK), simo::vtable, vtt_table(vtt, 1));
    set(object_root_of(h, Flavour::id_vbase), oroot::vtable, vtt_table(vtt, 2));
    gcall<entry::motion_holder_table_remove>(ctx, entry::motion_holder_table, h);
}

// a0 = holder, a1 = motion type 0..3, a2 = apply byte.
GUEST_REGION(motion_holder_set_motion_type, 0x0888192C, 0x08881994, 0x088819DC, 0x088819F4) {
    using L = motion_holder_set_motion_type_label;
    switch (const L at = GUEST_LABEL(motion_holder_set_motion_type)) {
    case L::at_0888192C:
        set_motion_type(ctx, ctx.a0(), ctx.a1(), ctx.a2() & 0xFFu);
        break;
    // Inside: where the type and the apply byte are kept is not known.
    case L::at_08881994:
    case L::at_088819DC:
        label_fatal(ctx, at);
    case L::at_088819F4:
        break;
    }
}

// a0 = schema whose type id is set.
GUEST_FUNCTION(netschema_add_common_fields, 0x08880318) { add_common_fields(ctx, ctx.a0()); }

// a0 = message kind, a1 = type id.
GUEST_FUNCTION(schema_type19_create, 0x0887D890) {
    const u32 kind = ctx.a0() & 0xFFFFu, type = ctx.a1() & 0xFFFFu;
    const u32 s = gcall<entry::cxx_operator_new>(ctx, netschema::record_size);
    gcall<entry::netschema_create>(ctx, s, kind, type, TYPE19_FIELDS, TYPE19_STATE_SIZE);
    type19_add_fields(ctx, s);
    gcall<entry::netschema_size>(ctx, s);
}

// a0 = schema.
GUEST_FUNCTION(schema_type19_add_fields, 0x0887D8F8) { type19_add_fields(ctx, ctx.a0()); }

// The statics of the type-19 schema's file: its colour copies.
GUEST_STATIC_INIT(schema_type19_file_init, 0x0887D940, 0x0887DA00, -) {
    if (construct) store_scaled_colours(entry::schema_type19_colours, entry::schema_type19_colour_scale);
}

// The statics of the file after it: its colour copies and an id table of 32 buckets, emptied
// and freed at exit.
GUEST_STATIC_INIT(schema_type19_next_file_init, 0x0887DA20, 0x0887DBD8, 0x0887DBF8, 0x0887DB64, 0x0887DB9C) {
    const u32 t = entry::schema_type19_next_table;
    if (construct) {
        store_scaled_colours(entry::schema_type19_next_colours, entry::schema_type19_next_colour_scale);
        gcall<entry::schema_type19_next_table_init>(ctx, t, 5u);
        return;
    }
    id_table_clear(ctx, t);
    if (const u32 buckets = get(t, idtab::buckets)) gcall<entry::cxx_operator_delete_array>(ctx, buckets);
}

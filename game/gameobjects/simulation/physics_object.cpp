// The physics object (type 7): the base of the objects whose body the simulation drives and whose
// body parameters travel with their saved state. It sits on the simulation object and keeps a
// byte that says whether a state snapshot has gone out yet. Construction into the table of live
// physics objects, the two destructors, the saved form (version 5, read back from version 0 on),
// its raw and counted variants, the kind-108 snapshot, and the entries through which the game
// object part's table reaches each of them.
#include "game/gameobjects/common/entries.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/common/entry_shapes.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/model/lights.h"
#include "game/gameobjects/model/model_object.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/libcxx/cxx_new.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/simulation/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
namespace phys {
constexpr Field<u32, 0> vtable;
constexpr Field<u8, 4> snapshot_sent;
constexpr u32 size = 8;
static_assert(fields_fit(size, vtable, snapshot_sent));
constexpr u32 SIM_BACK = 12;
constexpr Flavour OBJECT = Flavour::id_vbase;
// Where a complete physics object keeps its two bases.
constexpr u32 SIM_AT = size, OBJECT_AT = size + simo::size;
constexpr u16 TYPE = 7;
constexpr u32 VERSION = 5;
constexpr u32 STATIC = 1u << 1;  // the simulation object's flag bit 1: a static body
constexpr u32 MOTION_STATIC = 0, MOTION_DYNAMIC = 2;
}  // namespace phys

constexpr u32 KIND_STATE = 108;
constexpr u32 SIGN_BIT = 0x80000000u;

u32 sim_of(u32 h) { return vbase_adjust(h, phys::SIM_BACK); }
u32 object_of(u32 h) { return object_root_of(h, phys::OBJECT); }
u32 body_of(u32 h) { return get(sim_of(h), simo::handle); }

void construct(CpuContext& ctx, u32 h, u32 vtt) {
    set(h, phys::vtable, vtt_table(vtt, 0));
    set(sim_of(h), simo::vtable, vtt_table(vtt, 1));
    const u32 obj = object_of(h);
    set(obj, oroot::vtable, vtt_table(vtt, 2));
    set(obj, oroot::flags, (get(obj, oroot::flags) & ~oroot::TYPE_MASK) | phys::TYPE);
    id_table_insert(ctx, entry::motion_holder_table, h, phys::OBJECT);
    set(h, phys::snapshot_sent, u8{0});
    const u32 sim = sim_of(h);
    set(sim, simo::flags, get(sim, simo::flags) | simo::OLD_STATE);
    set(sim, simo::handle, 0u);
}

void destroy_complete(CpuContext& ctx, u32 o) {
    set(o, phys::vtable, u32{entry::physics_object_vtable});
    wr32(o + phys::OBJECT_AT, entry::physics_object_object_vtable);
    wr32(o + phys::SIM_AT, entry::physics_object_sim_vtable);
    gcall<entry::motion_holder_table_remove>(ctx, entry::motion_holder_table, o);
    gcall<entry::sim_object_dtor>(ctx, o + phys::SIM_AT, entry::physics_object_sim_vtt);
    gcall<entry::object_dtor>(ctx, o + phys::OBJECT_AT);
}

void save(CpuContext& ctx, u32 h, u32 s) {
    gcall<entry::stream_write_u32>(ctx, s, phys::VERSION);
    const u32 body = body_of(h);
    if (body != 0) {
        gcall<entry::stream_write_u32>(ctx, s, rd32(body));  // the handle's motion type
        gcall<entry::stream_write_u32>(ctx, s, gcall<entry::simbody_get_word272>(ctx, body));
        const float values[6] = {gcall_f<entry::simbody_get_float252>(ctx, body), gcall_f<entry::simbody_get_float256>(ctx, body),
                                 gcall_f<entry::simbody_get_float260>(ctx, body), gcall_f<entry::simbody_get_float264>(ctx, body),
                                 gcall_f<entry::simbody_get_float376>(ctx, body, 0u), gcall_f<entry::simbody_get_float268>(ctx, body)};
        for (const float v : values) gcall<entry::stream_write_f32>(ctx, s, v);
        return;
    }
    const bool is_static = (get(sim_of(h), simo::flags) & phys::STATIC) != 0;
    gcall<entry::stream_write_u32>(ctx, s, is_static ? phys::MOTION_STATIC : phys::MOTION_DYNAMIC);
    gcall<entry::stream_write_u32>(ctx, s, 0u);
    const float a = entry::physics_default_a.get();
    const float values[6] = {a, a, entry::physics_default_b.get(), entry::physics_default_c.get(), a, entry::physics_default_d.get()};
    for (const float v : values) gcall<entry::stream_write_f32>(ctx, s, v);
}

void load(CpuContext& ctx, u32 h, u32 s) {
    auto word = [&] { return stream_word(ctx, s); };
    auto real = [&] { return stream_float(ctx, s); };
    const u32 v = word();
    if (v < 2) {
        gcall<entry::motion_holder_set_motion_type>(ctx, h, phys::MOTION_STATIC, v == 0 ? 1u : 0u);
        return;
    }
    u32 motion = 0;
    if (v >= 5) motion = word();
    else motion = word() == 0 ? phys::MOTION_DYNAMIC : phys::MOTION_STATIC;
    gcall<entry::motion_holder_set_motion_type>(ctx, h, motion, 0u);
    if (v < 3) return;
    const u32 w = word();
    if (const u32 body = body_of(h)) gcall<entry::simbody_set_word272>(ctx, body, w);
    const float a = real(), b = real(), c = real(), d = real();
    float e = real();
    if (e <= 0.0f) e = entry::physics_inv_mass_fallback.get();
    if (const u32 body = body_of(h)) gcall<entry::simbody_set_float252>(ctx, body, a);
    if (const u32 body = body_of(h)) gcall<entry::simbody_set_float256_clamped>(ctx, body, b);
    if (const u32 body = body_of(h)) gcall<entry::simbody_set_float260_clamped>(ctx, body, c);
    if (const u32 body = body_of(h)) gcall<entry::simbody_set_float264>(ctx, body, d);
    if (const u32 body = body_of(h)) gcall<entry::simbody_set_float376>(ctx, body, e);
    if (v < 4) return;
    const float f = real();
    if (const u32 body = body_of(h)) gcall<entry::simbody_set_float268>(ctx, body, f);
}

void send_state(CpuContext& ctx, u32 h) {
    const u32 sim = sim_of(h), obj = object_of(h);
    // A static body with health whose snapshot went out once is sent again only in a networked
    // session.
    const bool has_health = (rd32(simo::health.at(sim)) & ~SIGN_BIT) != 0;
    if ((get(sim, simo::flags) & phys::STATIC) != 0 && has_health && entry::net_session_networked.get() == 0 &&
        get(h, phys::snapshot_sent) == 1)
        return;
    object_message_send(ctx, KIND_STATE, mostate::size, get(obj, oroot::flags) & oroot::TYPE_MASK, obj, netmsg::ROUTE_OBJECTS, [&](u32, u32 p) {
        set(h, phys::snapshot_sent, u8{1});
        body_state_fill(ctx, p, sim);
    });
}

// Runs `op` on a cursor stream over the caller's cursor word.
template <typename Op>
void with_cursor_stream(CpuContext& ctx, u32 cursor, bool reading, Op&& op) {
    GuestFrame frame(ctx, cursorstream::size);
    cursor_stream_make(frame.base(), cursor, reading);
    op(frame.base());
}

// The adjustment words of the entries in the game object part's table.
constexpr u32 N_DTOR = 12, N_SAVE = 56, N_LOAD = 52, N_SIZE = 88, N_WRITE_RAW = 92, N_READ_RAW = 96, N_SEND = 120;
}  // namespace

// a0 = physics part, a1 = its three words of the caller's table of tables. The physics
// destructible's complete constructor builds this part third of its six calls.
GUEST_ENTRY_RULE(motion_holder_ctor, call physics_destructible_ctor 3, call physics_destructible_ctor -4)
GUEST_FUNCTION_ENTRY_UNKNOWN(motion_holder_ctor) { construct(ctx, ctx.a0(), ctx.a1()); }

// a0 = a complete physics object.
GUEST_FUNCTION_ENTRY_UNKNOWN(physics_object_dtor_complete) { destroy_complete(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(physics_object_dtor_delete) {
    const u32 o = ctx.a0();
    destroy_complete(ctx, o);
    gcall<entry::cxx_operator_delete>(ctx, o);
}

// a0 = physics part, a1 = stream.
GUEST_FUNCTION_ENTRY_UNKNOWN(physics_object_save) { save(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(physics_object_load) { load(ctx, ctx.a0(), ctx.a1()); }

// a0 = physics part, a1 = address of the cursor word, which ends behind the saved form.
GUEST_FUNCTION_ENTRY_UNKNOWN(physics_object_write_raw) {
    const u32 h = ctx.a0();
    with_cursor_stream(ctx, ctx.a1(), false, [&](u32 s) { save(ctx, h, s); });
}
GUEST_FUNCTION_ENTRY_UNKNOWN(physics_object_read_raw) {
    const u32 h = ctx.a0();
    with_cursor_stream(ctx, ctx.a1(), true, [&](u32 s) { load(ctx, h, s); });
}

// a0 = physics part; v0 = the bytes of its saved form.
GUEST_FUNCTION_ENTRY_UNKNOWN(physics_object_saved_size) {
    const u32 h = ctx.a0();
    ctx.v0() = counted_bytes(ctx, [&](u32 s) { save(ctx, h, s); });
}

// a0 = physics part.
GUEST_FUNCTION_ENTRY_UNKNOWN(physics_object_send_state) { send_state(ctx, ctx.a0()); }

// The entries the game object part's table holds, each on the object the word N before that
// table's address point leads to.
GUEST_FUNCTION_ENTRY_UNKNOWN(physics_object_dtor_complete_vb) { vbase_forward<entry::physics_object_dtor_complete>(ctx, N_DTOR); }
GUEST_FUNCTION_ENTRY_UNKNOWN(physics_object_dtor_delete_vb) { vbase_forward<entry::physics_object_dtor_delete>(ctx, N_DTOR); }
GUEST_FUNCTION_ENTRY_UNKNOWN(physics_object_load_vb) { vbase_forward<entry::physics_object_load>(ctx, N_LOAD); }
GUEST_FUNCTION_ENTRY_UNKNOWN(physics_object_save_vb) { vbase_forward<entry::physics_object_save>(ctx, N_SAVE); }
GUEST_FUNCTION_ENTRY_UNKNOWN(physics_object_saved_size_vb) { vbase_forward<entry::physics_object_saved_size>(ctx, N_SIZE); }
GUEST_FUNCTION_ENTRY_UNKNOWN(physics_object_write_raw_vb) { vbase_forward<entry::physics_object_write_raw>(ctx, N_WRITE_RAW); }
GUEST_FUNCTION_ENTRY_UNKNOWN(physics_object_read_raw_vb) { vbase_forward<entry::physics_object_read_raw>(ctx, N_READ_RAW); }
GUEST_FUNCTION_ENTRY_UNKNOWN(physics_object_send_state_vb) { vbase_forward<entry::physics_object_send_state>(ctx, N_SEND); }

GUEST_IMAGE_SLOT(physics_object_object_vtable, 0x00, physics_object_dtor_complete_vb)
GUEST_IMAGE_SLOT(physics_object_object_vtable, 0x04, physics_object_dtor_delete_vb)
GUEST_IMAGE_SLOT(physics_object_object_vtable, 0x2C, physics_object_load_vb)
GUEST_IMAGE_SLOT(physics_object_object_vtable, 0x30, physics_object_save_vb)
GUEST_IMAGE_SLOT(physics_object_object_vtable, 0x50, physics_object_saved_size_vb)
GUEST_IMAGE_SLOT(physics_object_object_vtable, 0x54, physics_object_write_raw_vb)
GUEST_IMAGE_SLOT(physics_object_object_vtable, 0x58, physics_object_read_raw_vb)
GUEST_IMAGE_SLOT(physics_object_object_vtable, 0x70, physics_object_send_state_vb)

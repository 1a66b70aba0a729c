// The pickup's life as an object: making one for a kind (drawing a kind for the random one),
// its two constructors' work and its destructors, the values its definition gives, the codes a
// soldier keeps its pickups as, and the file's statics with the registry-A record.
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameplay/entries.h"
#include "game/gameplay/gameplay.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/replicated_physics/items/entries.h"
#include "game/replicated_physics/pickups/entries.h"
#include "game/replicated_physics/pickups/pickup.h"
#include "game/session/messages/entries.h"
#include "game/simulation/entries.h"

using namespace pickup;

namespace {
constexpr u32 TABLE_EXPONENT = 2;  // 4 buckets
constexpr u32 DEFINITION_CATEGORY = 0x8B251982u;
constexpr u32 P_RADIUS = 0x21B27CF9u, P_FIRST_SCAN = 0xE7D74CBFu, P_RESTORE = 0xFBF514BAu, P_AUX = 0xAB3AD22Eu;
constexpr u32 DRIVE_MODE = 1;
// A saved generator state of (0, 0) never moves, so the draw for the random kind gives up after
// this many steps and takes the first code.
constexpr u32 RANDOM_DRAWS_MAX = 64;

u32 body_of(u32 obj) { return get(item_sim_part(obj), simo::handle); }

void install_tables(u32 obj) {
    const u32 ctab = entry::pickup_ctable;
    set(obj, rsim::vtable, rd32(ctab + 4 * rsim::CTAB_OWN));
    set(item_sim_part(obj), simo::vtable, rd32(ctab + 4 * rsim::CTAB_SIM));
    set(item_object_part(obj), oroot::vtable, rd32(ctab + 4 * rsim::CTAB_OBJECT));
    set(item_body_part(obj), rot::vtable, rd32(ctab + 4 * pitem::CTAB_BODY));
}

void build(CpuContext& ctx, u32 obj, u32 kind, u32 id) {
    gcall<entry::object_base_ctor>(ctx, obj + OBJECT_AT, id);
    gcall<entry::sim_object_ctor>(ctx, obj + SIM_AT, u32{entry::pickup_sim_ctable}, 0xFFFFFFFFu);
    gcall<entry::rotating_object_ctor>(ctx, obj + BODY_AT, u32{entry::pickup_body_ctable});
    gcall<entry::item_base_ctor>(ctx, obj, u32{entry::pickup_ctable}, kind, kind);
    install_tables(obj);
    set(obj, ignored_claimer, OBJECT_ID_NONE);
    set(obj, scan_timer, 0.0f);
    set(obj, radius, 0.0f);
    set(obj, radius_sq, 0.0f);
    set(obj, restore, 0.0f);
    set(obj, aux_value, 0.0f);
    set(obj, collector, OBJECT_ID_NONE);
    set(obj, flags, 0u);
    set(obj, notice_sent, u8{0});
    set(item_object_part(obj), oroot::type_id, TYPE_ID);
    if (const u32 body = body_of(obj)) gcall<entry::simbody_set_float256_clamped>(ctx, body, entry::pickup_body_bounce.get());
    id_table_insert(ctx, entry::type8015_objects_by_id, obj, rsim::TABLE_FLAVOUR);
    if (const u32 body = body_of(obj)) {
        gcall<entry::simbody_set_drive_mode>(ctx, body, DRIVE_MODE);
        gcall<entry::simbody_set_flag23>(ctx, body, 1u);
        gcall<entry::simbody_set_flag22>(ctx, body, 1u);
    }
}

void destroy(CpuContext& ctx, u32 obj) {
    const u32 sim = item_sim_part(obj), root = item_object_part(obj);
    install_tables(obj);
    id_table_remove(ctx, entry::type8015_objects_by_id, obj, rsim::TABLE_FLAVOUR);
    gcall<entry::item_dtor_body>(ctx, obj, u32{entry::pickup_ctable});
    gcall<entry::sim_object_dtor>(ctx, sim, u32{entry::pickup_sim_ctable});
    gcall<entry::object_dtor>(ctx, root);
}

bool init_from_definition(CpuContext& ctx, u32 obj) {
    GuestFrame frame(ctx, 4);
    gcall<entry::registry_find>(ctx, DEFINITION_CATEGORY, get(obj, pitem::definition), frame.base());
    const u32 table = rd32(frame.base());
    if (table == 0) return false;
    const float r = param_float(ctx, table, P_RADIUS, 0.0f);
    set(obj, radius, r);
    set(obj, radius_sq, r * r);
    set(obj, scan_timer, param_float(ctx, table, P_FIRST_SCAN, 0.0f));
    set(obj, restore, param_float(ctx, table, P_RESTORE, 0.0f));
    set(obj, aux_value, param_float(ctx, table, P_AUX, 0.0f));
    return true;
}

u32 kind_for_code(u32 code) {
    const u32 i = (code & 0xFFFFu) - CODE_FIRST;
    return i < CODE_COUNT ? rd32(entry::pickup_kind_codes + 4 * i) : 0u;
}

// One of the three first codes with equal chances, from the second generator.
u32 random_code() {
    for (u32 n = 0; n < RANDOM_DRAWS_MAX; ++n)
        if (const u32 c = (game_rng_step(entry::rng_second) >> 1) & 3u) return CODE_FIRST - 1 + c;
    return CODE_FIRST;
}

u32 create(CpuContext& ctx, u32 kind_at, u32 id) {
    u32 kind = rd32(kind_at);
    if (kind == KIND_EMPTY) return 0;
    if (kind == KIND_RANDOM) {
        kind = kind_for_code(random_code());
        wr32(kind_at, kind);
    }
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, SIZE);
    gcall<entry::pickup_ctor>(ctx, obj, kind, id);
    // Without its definition the caller gets no pickup, but the one made stays in play (in its
    // tables, every value the definition would give at 0), as in the game.
    return gcall<entry::pickup_init_from_definition>(ctx, obj) != 0 ? obj : 0u;
}

bool kind_is_known(u32 kind) {
    for (const u32 k : {KIND_RESTORING, KIND_RESTORING_IF_FIT, KIND_FORWARDED_A, KIND_FORWARDED_B, KIND_RANDOM, KIND_EMPTY})
        if (kind == k) return true;
    return false;
}
}  // namespace

// a0 the kind word's address (the random kind is replaced there by the kind drawn), a1 id (999:
// a new one); v0 the pickup, or 0 for the empty kind (nothing made) and for a kind without a
// definition (the pickup made stays).
GUEST_FUNCTION_ENTRY_UNKNOWN(type8015_create) { ctx.v0() = create(ctx, ctx.a0(), ctx.a1()); }

// a0 storage (424 bytes), a1 kind (its definition too), a2 id (999: a new one).
GUEST_FUNCTION(pickup_ctor, 0x08AA8274) { build(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }

// a0 pickup: the complete destructor, and the form that gives the storage back. Which of the
// two addresses is which is not said anywhere; the complete one is taken to come first, as the
// plain item's do.
GUEST_FUNCTION(pickup_dtor, 0x08AA83C4) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION(pickup_delete, 0x08AA84A0) {
    const u32 obj = ctx.a0();
    destroy(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

// a0 pickup; v0 1 when its definition was found (the radius, the first search's delay, the
// restore amount and the further value are then set).
GUEST_FUNCTION_ENTRY_UNKNOWN(pickup_init_from_definition) { ctx.v0() = init_from_definition(ctx, ctx.a0()) ? 1u : 0u; }

// a0 code (16 bits); v0 the kind the image's table gives the codes 1000..1005, else 0.
GUEST_FUNCTION(impact_effect_kind_get, 0x08AA8880) { ctx.v0() = kind_for_code(ctx.a0()); }

// a0 kind; v0 1 for the six pickup kinds.
GUEST_FUNCTION_ENTRY_UNKNOWN(pickup_kind_is_known) { ctx.v0() = kind_is_known(ctx.a0()) ? 1u : 0u; }

// The file's statics: the colours, the registry-A record of type 0x8015 (no create function:
// pickups come from the spawn and from the session layer) with the physics items' schema, and
// the live pickups' table of 4 buckets, whose nodes and buckets go back at exit.
GUEST_STATIC_INIT(pickup_statics) {
    const u32 table = entry::type8015_objects_by_id;
    if (!construct) {
        id_table_destroy(ctx, table);
        return;
    }
    store_scaled_colours(entry::pickup_colours, entry::pickup_colour_scale);
    gcall<entry::type_id_register3>(ctx, u32{entry::pickup_type_record}, u32{TYPE_ID}, u32{entry::pickup_datum}, 0u,
                                    guest_entry_address(entry::item_state_schema_build));
    id_table_init(ctx, table, TABLE_EXPONENT);
}

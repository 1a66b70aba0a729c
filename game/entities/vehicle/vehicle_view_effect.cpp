// The vehicle's effect that hangs in front of the current view (made once from the level's key,
// moved with the view every frame while this machine steers the vehicle), and what the vehicle
// does to an object handed to it: scales the object's vector and, by chance, gives it an effect.
#include "game/effects/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/entities/vehicle/vehicle_tunables.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/platform/entries.h"
#include "game/players/entries.h"
#include "game/render/render_context.h"
#include "game/session/snapshot/entries.h"
#include "game/simulation/entries.h"

using namespace vehicle;

namespace {
constexpr u32 DEFAULT_KEY = 0x71E70542u, LEVEL_KEY = 0x78212150u;
constexpr u32 FEW_MODES = 0x4;
constexpr float AHEAD = 60.0f;
constexpr u32 NO_VIEW_FLAGS = 0x12F, VIEW_FLAGS = 0x120;
constexpr u32 HANDED_EFFECTS_MAX = 10, HANDED_EFFECT_FLAGS = 15;
constexpr u32 VECTOR_FACTOR = 0xEAD66F6Cu, EFFECT_CHANCE = 0xE5EFC544u;
constexpr u32 PLAYER_VIEW = 92;
constexpr Field<u32, 8> cfg_properties;
constexpr VOff placement = 32_vb;  // of an effect instance: (position, rotation, 0)

// The object handed to the vehicle.
namespace handed {
constexpr u32 vector = 84;
constexpr Field<float, 288> float288;
constexpr Field<u32, 296> effect;
constexpr VOff position = 28_vb, rotation = 32_vb;
}  // namespace handed

u32 effect_key(CpuContext& ctx) {
    if ((gcall<entry::mode_flags_get>(ctx) & FEW_MODES) != 0) return DEFAULT_KEY;
    const u32 c = entry::cfg_record_current.get();
    if (c == 0) return DEFAULT_KEY;
    return gcall<entry::param_get_ref>(ctx, get(c, cfg_properties), LEVEL_KEY, DEFAULT_KEY);
}

// The point ahead of the current view and the view's rotation, in a guest frame (48 bytes).
void view_placement(u32 at) {
    const u32 v = render_ctx_current();
    const Vec3 f{rdf(v + rctx::rot(0, 2)), rdf(v + rctx::rot(1, 2)), rdf(v + rctx::rot(2, 2))};
    vec3_put(at, vec3_at(v) + f * AHEAD);
    for (u32 i = 0; i < 9; ++i) wr32(at + 12 + 4 * i, rd32(v + rctx::ROTATION + 4 * i));
}

void create(CpuContext& ctx, u32 self) {
    const u32 key = effect_key(ctx);
    if (gcall<entry::effect_table_find>(ctx, key) == 0) return;
    GuestFrame frame(ctx, 48);
    view_placement(frame.base());
    const u32 id = gcall_virtual(ctx, self, controllable::vslot::controller_id);
    const u32 player = gcall<entry::id_table_find_d>(ctx, u32{entry::global_id_table}, id, 1u);
    u32 flags = NO_VIEW_FLAGS;
    // The view index comes from the player record; the guest's shift takes it modulo 32.
    if (id != OBJECT_ID_NONE && player != 0) flags = (VIEW_FLAGS | guest_sll(1u, rd32(player + PLAYER_VIEW))) & 0xFFFFu;
    set(self, view_effect, gcall<entry::effect_create>(ctx, frame.base(), frame.base() + 12, key, 0u, flags));
}

bool allowed(CpuContext& ctx, u32 self) {
    if ((get(self, controllable::control_flags) & controllable::LOCAL_CONTROL) == 0) return false;
    if ((get(self, flags_c) & NO_STARFIGHTER_FACTOR) != 0) return true;
    const u32 s = gcall<entry::id_table_find_vbase_c>(ctx, u32{entry::flyer_table}, get(self, cone_link_id), 1u);
    return s != 0 && gcall<entry::class_flag_query_ref>(ctx, s) == 0;
}

float class_float(CpuContext& ctx, u32 self, u32 hash, float def) {
    return gcall_f<entry::tunable_float>(ctx, vehicle_definition(ctx, self), hash, 0u, def);
}

bool chance(CpuContext& ctx, u32 self) {
    const float p = class_float(ctx, self, EFFECT_CHANCE, 0.0f);
    if (p == 0.0f) return false;
    const float r = u32_to_f32(game_rng_draw(entry::rng_main)) * entry::handed_chance_scale.get();
    return r <= p;
}

void attach(CpuContext& ctx, u32 self, u32 x) {
    if (get(self, trail_count) >= HANDED_EFFECTS_MAX) return;
    const u32 def = gcall<entry::vehicle_property_ref_get_DBCB7E10>(ctx, self);
    if (def == 0) return;
    const u32 at = gcall_virtual(ctx, x, handed::position);
    const u32 rotation = gcall_virtual(ctx, x, handed::rotation);
    const u32 id = gcall<entry::effect_create>(ctx, at, rotation, def, 0u, HANDED_EFFECT_FLAGS);
    set(x, handed::effect, id);
    if (id != 0) set(self, trail_count, get(self, trail_count) + 1);
}
}  // namespace

// v0 the level's key of the view effect.
GUEST_FUNCTION(camera_effect_key, 0x08A70018) { ctx.v0() = effect_key(ctx); }

// a0 vehicle: its view effect, made ahead of the current view for the controlling player's view.
GUEST_FUNCTION(camera_effect_create, 0x08A70074) { create(ctx, ctx.a0()); }

// a0 vehicle; v0 1 while the view effect may show.
GUEST_FUNCTION(camera_effect_allowed, 0x08A702E0) { ctx.v0() = allowed(ctx, ctx.a0()) ? 1u : 0u; }

// a0 vehicle: the view effect made when it is not yet, then moved with the view or stopped.
GUEST_FUNCTION(camera_effect_update, 0x08A70350) {
    const u32 self = ctx.a0();
    if (get(self, view_effect) == 0) create(ctx, self);
    const u32 inst = gcall<entry::keyed_table_get_constructed>(ctx, u32{entry::effect_table}, get(self, view_effect));
    if (inst == 0) return;
    if (!allowed(ctx, self)) return void(gcall<entry::effect_stop>(ctx, inst, 1u));
    GuestFrame frame(ctx, 48);
    view_placement(frame.base());
    gcall_virtual(ctx, inst, placement, frame.base(), frame.base() + 12, 0u);
    gcall<entry::effect_refresh_children>(ctx, inst);
}

// a0 vehicle; f0 the class's factor for a handed object's vector.
GUEST_FUNCTION(object_vector_factor, 0x08A72594) {
    ctx.setf(0, class_float(ctx, ctx.a0(), VECTOR_FACTOR, entry::handed_vector_default.get()));
}

// a0 vehicle, a1 object handed to it.
GUEST_FUNCTION(vehicle_object_setup, 0x08A725D0) {
    const u32 self = ctx.a0(), x = ctx.a1();
    if ((get(self, flags_c) & NO_STARFIGHTER_FACTOR) != 0) set(x, handed::float288, 0.0f);
    const float k = entry::handed_vector_scale.get() * class_float(ctx, self, VECTOR_FACTOR, entry::handed_vector_default.get());
    for (u32 i = 0; i < 3; ++i) wrf(x + handed::vector + 4 * i, rdf(x + handed::vector + 4 * i) * k);
    if (chance(ctx, self)) attach(ctx, self, x);
}

// a0 vehicle; v0 1 when the class's chance says a handed object gets an effect.
GUEST_FUNCTION(object_effect_chance, 0x08A765FC) { ctx.v0() = chance(ctx, ctx.a0()) ? 1u : 0u; }

// a0 vehicle, a1 object: the class's effect on it, while the vehicle has given fewer than ten.
GUEST_FUNCTION(object_effect_attach, 0x08A766AC) { attach(ctx, ctx.a0(), ctx.a1()); }

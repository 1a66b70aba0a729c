// The soldier's settings from its definition: the reserve, the targeting reach and cone, the
// attached effect and a flag of the state word come from the definition the soldier is set up
// with; whether it has a movement loop and that loop's volume and parameter curve come from its
// class definition; five tunables every soldier shares are refreshed from their own record.
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/entities/vehicle/entries.h"
#include "game/gameplay/entries.h"
#include "game/objects/entries.h"

using namespace soldier;

namespace {
constexpr u32 RESERVE_START = 0x184CF3B1u;
constexpr u32 RESERVE_RATE = 0x648354AFu;
constexpr u32 STATE_FLAG_23 = 0xA4F603A1u;
constexpr u32 TARGET_RANGE = 0x034DB50Eu;
constexpr u32 TARGET_CONE = 0x3EABC268u;
constexpr u32 EFFECT = 0x875663D0u;
constexpr u32 FLAG_23 = 1u << 23;
constexpr u32 LOOP_SOUND = 0xDBB39DB1u;
constexpr u32 SHARED_KIND = 0xAE79C325u;
constexpr u32 SHARED_NAME = 0xD862D8B3u;

struct ClassFloat {
    u32 name;
    const GuestVar<float>& dflt;
};
const ClassFloat CURVE[] = {
    {0x934C0685u, entry::soldier_loop_volume_base},
    {0x1C281323u, entry::soldier_loop_volume_factor},
    {0x934C067Fu, entry::soldier_loop_param_base},
    {0x1C28131Du, entry::soldier_loop_param_factor},
};

struct Shared {
    u32 name;
    const GuestVar<float>& value;
};
const Shared SHARED[] = {
    {0xD8C04077u, entry::soldier_pitch_probe_length}, {0xFC2BD856u, entry::soldier_pitch_headroom},
    {0x6AD0598Cu, entry::soldier_pitch_follow_rate},  {0x359D2E63u, entry::soldier_pitch_min},
    {0x9F7BCA91u, entry::soldier_pitch_max},
};

u32 class_definition(CpuContext& ctx, u32 s) { return gcall<entry::ref_resolve>(ctx, controllable::id_base_of(s)); }

float class_float(CpuContext& ctx, u32 s, const ClassFloat& f) {
    const u32 def = class_definition(ctx, s);
    return gcall_f<entry::param_get_float>(ctx, def, f.name, f.dflt.get());
}
}  // namespace

// a0 soldier; v0 the class definition's movement-loop sound, 0: none.
GUEST_FUNCTION(soldier_class_ref, 0x08A2F084) {
    ctx.v0() = gcall<entry::param_get_ref>(ctx, class_definition(ctx, ctx.a0()), LOOP_SOUND, 0u);
}

// a0 soldier; f0 the loop's volume base, volume factor, parameter base and parameter factor.
GUEST_FUNCTION(soldier_class_float_a, 0x08A2F0BC) { ctx.setf(0, class_float(ctx, ctx.a0(), CURVE[0])); }
GUEST_FUNCTION(soldier_class_float_b, 0x08A2F0F8) { ctx.setf(0, class_float(ctx, ctx.a0(), CURVE[1])); }
GUEST_FUNCTION(soldier_class_float_c, 0x08A2F134) { ctx.setf(0, class_float(ctx, ctx.a0(), CURVE[2])); }
GUEST_FUNCTION(soldier_class_float_d, 0x08A2F170) { ctx.setf(0, class_float(ctx, ctx.a0(), CURVE[3])); }

// a0 soldier, a1 its definition. The cone is scaled on every load, so a soldier loaded twice
// without a cone entry has it scaled twice; the loop, once switched on here, is never switched
// off by a later load.
GUEST_FUNCTION(soldier_load_properties, 0x08A2C780) {
    const u32 s = ctx.a0(), def = ctx.a1();
    gcall<entry::controllable_load_properties>(ctx, s, def);
    set(s, regen_value, gcall_f<entry::param_get_float>(ctx, def, RESERVE_START, entry::soldier_reserve_default.get()));
    set(s, regen_rate, gcall_f<entry::param_get_float>(ctx, def, RESERVE_RATE, entry::soldier_reserve_rate_default.get()));
    set(s, regen_limit, get(s, regen_value));
    const bool flag = (gcall<entry::param_get_bool>(ctx, def, STATE_FLAG_23, 0u) & 1u) != 0;
    set(s, state_flags, (get(s, state_flags) & ~FLAG_23) | (flag ? FLAG_23 : 0u));
    set(s, controllable::target_range, gcall_f<entry::param_get_float>(ctx, def, TARGET_RANGE, get(s, controllable::target_range)));
    const float cone = gcall_f<entry::param_get_float>(ctx, def, TARGET_CONE, get(s, controllable::target_angle_max));
    set(s, controllable::target_angle_max, cone * entry::soldier_cone_scale.get());
    set(s, attached_effect, gcall<entry::param_get_ref>(ctx, def, EFFECT, entry::soldier_effect_default.get()));

    if (gcall<entry::soldier_class_ref>(ctx, s) != 0) set(s, loop_wanted, u8{1});
    wrf(s + loop_curve, gcall_f<entry::soldier_class_float_a>(ctx, s));
    wrf(s + loop_curve + 4, gcall_f<entry::soldier_class_float_b>(ctx, s));
    wrf(s + loop_curve + 8, gcall_f<entry::soldier_class_float_c>(ctx, s));
    wrf(s + loop_curve + 12, gcall_f<entry::soldier_class_float_d>(ctx, s));

    GuestFrame frame(ctx, 4);
    const u32 found = frame.at(0);
    wr32(found, 0);
    gcall<entry::registry_find>(ctx, SHARED_KIND, SHARED_NAME, found);
    if (const u32 record = rd32(found))
        for (const Shared& t : SHARED) t.value.set(gcall_f<entry::param_get_float>(ctx, record, t.name, t.value.get()));
}

// The starfighter object: construction on the vehicle part and the two virtual bases, both
// destructors, the flight-kind tests, the class properties it reads (the bone effects' count and
// definition, the aim-offset scales, the flight kind) and its two speed limits.
#include "game/replicated/base/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/starfighter/flyer.h"
#include "game/entities/vehicle/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/session/snapshot/entries.h"
#include "game/sound/manager/entries.h"

using namespace flyer;

namespace {
constexpr u32 PROP_EFFECT_COUNT = 0x4BCF0276u, PROP_EFFECT_DEF = 0x77FBC6BFu;
constexpr u32 PROP_AIM_SCALE_X = 0xC21BA589u, PROP_AIM_SCALE_Y = 0x51B7B2F8u;
constexpr u32 PROP_CLASS_COUNT = 0xBEEB1A1Cu, PROP_FLIGHT_KIND = 0xA25F3BB9u;
constexpr i32 CLASS_COUNT_DEFAULT = 4;

void store_tables(u32 self) {
    set(self, world_obj::vtable, u32{entry::flyer_vtable});
    set(self + MODEL_AT, mobj::vtable, u32{entry::flyer_model_vtable});
    set(self + REPLICATED_AT, oroot::vtable, u32{entry::flyer_replicated_vtable});
}

u32 class_record(CpuContext& ctx, u32 self) { return gcall<entry::ref_resolve>(ctx, controllable::id_base_of(self)); }

template <typename V, typename... F>
void set_all(u32 base, V v, F... f) {
    (set(base, f, v), ...);
}

// The own block after the two flag words are cleared.
void own_defaults(u32 self) {
    const float unit = entry::flyer_start_unit.get();
    set(self, level_height, 0.0f);
    set(self, bone_effect_count, 0);
    set(self, float1212, entry::flyer_start_1212.get());
    set_all(self, 0.0f, aim_offset_x, aim_offset_y, aim_input_x, aim_input_y);
    set(self, aim_scale_x, unit);
    set(self, aim_scale_y, unit);
    set(self, tone_pause, 0.0f);
    set(self, tone_voice, -1);
    set(self, region_flags, 0u);
    set(self, cruise_override, 0.0f);
    set(self, min_speed_override, 0.0f);
    set_all(self, unit, speed_factor, region_value, ramp);
    set(self, avoid_time, 0.0f);
    for (u32 i = 0; i < 3; ++i) wr32(self + avoid_direction + 4 * i, rd32(entry::vec3_zero + 4 * i));
    set(self, class_count, CLASS_COUNT_DEFAULT);
    set(self, flight_kind, 0u);
}

void construct(CpuContext& ctx, u32 self) {
    gcall<entry::replicated_base_ctor>(ctx, self + REPLICATED_AT, OBJECT_ID_NONE);
    gcall<entry::model_object_ctor>(ctx, self + MODEL_AT, entry::flyer_vtt + VTT_MODEL);
    gcall<entry::vehicle_base_init>(ctx, self, entry::flyer_vtt + VTT_VEHICLE);
    store_tables(self);
    set(self + REPLICATED_AT, oroot::ref_category, CLASS_KEY);
    set(self + REPLICATED_AT, oroot::type_id, u16{TYPE_ID});
    set(self + MODEL_AT, mobj::model_locked, u8{1});
    gcall<entry::flyer_table_add>(ctx, u32{entry::flyer_table}, self);
    set(self, vehicle::flags_c, get(self, vehicle::flags_c) & ~VEHICLE_C_BIT10);
    set(self, flags, get(self, flags) & ~CONSTRUCT_CLEARS);
    own_defaults(self);
}

void destroy(CpuContext& ctx, u32 self) {
    store_tables(self);  // what the steps below call through the tables reaches this class
    if (get(self, tone_voice) != -1) gcall<entry::sound_stop>(ctx, tone_voice.at(self), 0.0f);
    gcall<entry::flyer_effects_release>(ctx, self);
    gcall<entry::flyer_table_remove>(ctx, u32{entry::flyer_table}, self);
    gcall<entry::vehicle_base_dtor>(ctx, self, entry::flyer_vtt + VTT_VEHICLE);
    gcall<entry::model_object_dtor>(ctx, self + MODEL_AT, entry::flyer_vtt + VTT_MODEL);
    replicated_base_teardown(ctx, self + REPLICATED_AT);
}

void kind_is(CpuContext& ctx, u32 kind) { ctx.v0() = get(ctx.a0(), flight_kind) == kind ? 1u : 0u; }

float aim_scale(CpuContext& ctx, u32 self, u32 property) {
    const float v = gcall_f<entry::param_get_float>(ctx, class_record(ctx, self), property,
                                                   entry::flyer_aim_scale_default.get());
    return v * entry::flyer_aim_scale_factor.get();
}

void refresh(CpuContext& ctx, u32 self, u32 props) {
    gcall<entry::vehicle_tunables_refresh>(ctx, self, props);
    set(self, aim_scale_x, aim_scale(ctx, self, PROP_AIM_SCALE_X));
    set(self, aim_scale_y, aim_scale(ctx, self, PROP_AIM_SCALE_Y));
    set(self, class_count, (i32)gcall<entry::param_get_word>(ctx, class_record(ctx, self), PROP_CLASS_COUNT, (u32)CLASS_COUNT_DEFAULT));
    const u32 kind = gcall<entry::param_get_ref>(ctx, class_record(ctx, self), PROP_FLIGHT_KIND, 0u);
    set(self, flight_kind, kind);
    // Kind B takes the mode from the network's flag word (inverted), kind A always has it.
    const bool mode = kind == KIND_B ? (get(self, vehicle::flags_c) & vehicle::NO_STARFIGHTER_FACTOR) == 0 : kind == KIND_A;
    set(self, flags, (get(self, flags) & ~KIND_MODE) | (mode ? KIND_MODE : 0u));
}

// Zero of either sign counts as no override.
bool given(float v) { return (f2u(v) & 0x7FFFFFFFu) != 0; }
}  // namespace

// a0 a block of 1600 bytes: a starfighter is built in it and joins the table of starfighters.
GUEST_FUNCTION(flyer_init, 0x08A45C04) { construct(ctx, ctx.a0()); }

// a0 starfighter: destroyed in place.
GUEST_FUNCTION(flyer_dtor, 0x08A45D64) { destroy(ctx, ctx.a0()); }

// a0 starfighter: destroyed, then its block goes back.
GUEST_FUNCTION(flyer_delete, 0x08A45E38) {
    const u32 self = ctx.a0();
    destroy(ctx, self);
    gcall<entry::cxx_operator_delete>(ctx, self);
}

// a0 starfighter; v0 1 when its class names that flight kind.
GUEST_FUNCTION(flyer_is_kind_a, 0x08A45F14) { kind_is(ctx, KIND_A); }
GUEST_FUNCTION(flyer_is_kind_b, 0x08A45F2C) { kind_is(ctx, KIND_B); }
GUEST_FUNCTION(flyer_is_kind_c, 0x08A45F44) { kind_is(ctx, KIND_C); }

// a0 starfighter; v0 how many bone effects its class keys (0 without a class record).
GUEST_FUNCTION(flyer_class_int_a, 0x08A45F5C) {
    ctx.v0() = gcall<entry::param_get_word>(ctx, class_record(ctx, ctx.a0()), PROP_EFFECT_COUNT, 0u);
}

// a0 starfighter; v0 the bone effects' definition (0 without one).
GUEST_FUNCTION(flyer_class_ref_a, 0x08A45F94) {
    ctx.v0() = gcall<entry::param_get_ref>(ctx, class_record(ctx, ctx.a0()), PROP_EFFECT_DEF, 0u);
}

// a0 starfighter, a1 the property table the vehicle's tunables are read from: those tunables,
// then the starfighter's own class values again.
GUEST_REGION(flyer_class_refresh, 0x08A4BE68, 0x08A4BF64, 0x08A4BF90) {
    using L = flyer_class_refresh_label;
    switch (const L at = GUEST_LABEL(flyer_class_refresh)) {
    case L::at_08A4BE68:
        refresh(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08A4BF64:  // the shared return: the work is done
        break;
    case L::at_08A4BF90:  // the flag word's store: which register holds the object is not known
        label_fatal(ctx, at);
    }
}

// a0 starfighter; f0 the highest forward speed: the factor times the top speed, or with a cruise
// override the top speed's margin above cruise added to the cruise limit.
GUEST_REGION(flyer_max_speed, 0x08A4BFA0, 0x08A4BFD0) {
    using L = flyer_max_speed_label;
    switch (const L at = GUEST_LABEL(flyer_max_speed)) {
    case L::at_08A4BFA0: {
        const u32 self = ctx.a0();
        const float top = get(self, top_speed);
        if (get(self, cruise_override) == 0.0f) {
            ctx.setf(0, get(self, speed_factor) * top);
        } else {
            const float margin = top - get(self, cruise_speed);
            ctx.setf(0, margin + gcall_virtual_f(ctx, self, vslot::cruise_limit));
        }
        break;
    }
    case L::at_08A4BFD0:  // the return: f0 holds the answer
        (void)at;
        break;
    }
}

// a0 starfighter; f0 the lowest forward speed: the override when one is set, else the factor
// times the class's least speed.
GUEST_FUNCTION(flyer_min_speed, 0x08A4BFFC) {
    const u32 self = ctx.a0();
    const float o = get(self, min_speed_override);
    ctx.setf(0, given(o) ? o : get(self, speed_factor) * get(self, least_speed));
}

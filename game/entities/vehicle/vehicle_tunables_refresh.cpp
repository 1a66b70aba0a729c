// Loading a steerable entity's properties, and the vehicle's version of it: the tunable cache,
// the class references and flags, the reserve, and the two groups of weapons with their per-slot
// references, factors and shared rates. Also the reserve capacity change both sides use.
#include "game/engine/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/entities/vehicle/vehicle_tunables.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/players/entries.h"
#include "game/weapons/entries.h"
#include <bit>
#include <iterator>

using namespace vehicle;

namespace {
// The entity's own property table.
constexpr u32 SPAWN_EFFECT = 0xDB04801Cu, MESSAGE_EFFECT = 0x887AF7F7u, DEFINITION = 0x87339EE6u;
// The load reads just one of these three keys per call, chosen by the mode bits; bit 4 is tested
// before bit 8, so a mode with both bits set uses TUNABLE_MODE_4.
constexpr u32 TUNABLE_MODE_4 = 0x6FDEA982u, TUNABLE_MODE_8 = 0x10675BB4u, TUNABLE_PLAIN = 0x779F308Bu;
constexpr u32 FIRST_TUNABLE = 0xB344BF67u;
// The default for FIRST_TUNABLE comes from a virtual call, so the entity's own type decides it
// instead of a shared constant.
constexpr VOff FIRST_TUNABLE_DEFAULT = 584_vb;  // () -> f0
// The class definition.
constexpr u32 AIM_FAR = 0xBB08C663u, AIM_NEAR = 0x92A7F951u, AIM_ANGLE = 0x863D0525u;
constexpr u32 FLAG_19 = 0x2EA1F3C6u, FLAG_18 = 0xF2324197u;
constexpr u32 CLASS_28 = 0x6BE03EC1u, CLASS_29 = 0xCA5D193Au, CLASS_C9 = 0xA048A140u, BLEND = 0x408280CBu;
constexpr u32 REF_684 = 0x00337A8Bu, REF_688 = 0x7ACA9D97u, RELEASE_REF = 0x87BA2142u;
constexpr u32 SPEED_MIX = 0x907C0BD8u, TARGET_RANGE = 0x034DB50Eu, TARGET_ANGLE = 0x3EABC268u;
// The weapons' definitions, and the global definition whose reference the file keeps once.
constexpr u32 WEAPON_KIND = 0xD0CDC21Cu;
constexpr u32 GLOBAL_KIND = 0x05D04860u, GLOBAL_NAME = 0x44A6E3F8u, GLOBAL_REF = 0x0FE7028Fu;

using WordGetter = u32 (*)(CpuContext&, u32);
using FloatGetter = float (*)(CpuContext&, u32);
// The entry is a template argument, so each instance is a plain function with the WordGetter
// signature. That is what lets differently named guest entries sit in one table and be called by
// index.
template <const GuestEntry& E>
u32 word_of(CpuContext& ctx, u32 self) {
    return gcall<E>(ctx, self);
}
// The float twin of word_of: gcall_f takes the result as a float, so an entry that gives a float
// must go through this one.
template <const GuestEntry& E>
float float_of(CpuContext& ctx, u32 self) {
    return gcall_f<E>(ctx, self);
}

// The cache in the order it is filled: +464..+652 by field, then +664, +668, +656, +660.
const FloatGetter CACHE_FIELDS[] = {
    float_of<entry::vehicle_tunable_get_20771220>,
    float_of<entry::vehicle_tunable_get_5951366A>,
    float_of<entry::vehicle_tunable_get_2D3B33FF>,
    float_of<entry::vehicle_tunable_get_AD13F1CF>,
    float_of<entry::vehicle_tunable_get_0187CC1B>,
    float_of<entry::vehicle_tunable_get_A93466EE>,
    float_of<entry::vehicle_tunable_get_F085E8DD>,
    float_of<entry::vehicle_tunable_get_D19C0DCD>,
    float_of<entry::vehicle_tunable_get_7D557BDE>,
    float_of<entry::vehicle_tunable_get_DAA180CF>,
    float_of<entry::vehicle_tunable_get_E6A27177>,
    float_of<entry::vehicle_tunable_get_8FBF2335>,
    float_of<entry::vehicle_tunable_get_14999FFD>,
    float_of<entry::vehicle_tunable_get_81C82D81>,
    float_of<entry::vehicle_tunable_get_BF8F289D>,
    float_of<entry::vehicle_tunable_get_1A57942E>,
    float_of<entry::vehicle_tunable_get_77FB8DFE>,
    float_of<entry::vehicle_tunable_get_584780A7>,
    float_of<entry::vehicle_tunable_get_C783CC12>,
    float_of<entry::vehicle_tunable_get_349D66E5>,
    float_of<entry::vehicle_tunable_get_757BBC84>,
    float_of<entry::vehicle_tunable_get_ABC22648>,
    float_of<entry::vehicle_tunable_get_7EAD8FB7>,
    float_of<entry::vehicle_tunable_get_A8E5E0B6>,
    float_of<entry::vehicle_tunable_get_E9C43655>,
    float_of<entry::vehicle_tunable_get_42AA3099>,
    float_of<entry::vehicle_tunable_get_FBBC49C8>,
    float_of<entry::vehicle_tunable_get_DE6EE9A0>,
    float_of<entry::vehicle_tunable_get_E9E6089B>,
    float_of<entry::vehicle_tunable_get_FD344B0A>,
    float_of<entry::vehicle_tunable_get_E9EC669B>,
    float_of<entry::vehicle_tunable_get_FD3AA90A>,
    float_of<entry::vehicle_tunable_get_CD28AA81>,
    float_of<entry::vehicle_tunable_get_634A0E53>,
    float_of<entry::vehicle_tunable_get_F3B195F0>,
    float_of<entry::vehicle_tunable_get_881CCD0D>,
    float_of<entry::vehicle_tunable_get_7AE01311>,
    float_of<entry::vehicle_tunable_get_881CCD0C>,
    float_of<entry::vehicle_tunable_get_7AE01310>,
    float_of<entry::vehicle_tunable_get_7AE0130F>,
    float_of<entry::vehicle_tunable_get_EFDAA2BE>,
    float_of<entry::vehicle_tunable_get_6864609E>,
    float_of<entry::vehicle_tunable_get_B58A83FA>,
    float_of<entry::vehicle_tunable_get_20144D79>,
    float_of<entry::vehicle_tunable_get_934C0685>,
    float_of<entry::vehicle_tunable_get_92799A86>,
    float_of<entry::vehicle_tunable_get_1C281323>,
    float_of<entry::vehicle_tunable_get_9119A698>,
};
// The refresh writes entry i to tunable_cache + 4 * i, so position alone decides the field: entry
// 47 lands at +464 + 188 = +652. This check catches a missing or extra entry but not two that are
// swapped.
static_assert(std::size(CACHE_FIELDS) == 48);
// The tail's fields are not filled in ascending order, so each getter carries the offset it writes
// to.
struct CacheStep {
    FloatGetter getter;
    u32 field;
};
const CacheStep CACHE_TAIL[] = {
    {float_of<entry::vehicle_tunable_get_934C067F>, level_b_scale.offset},
    {float_of<entry::vehicle_tunable_get_1C28131D>, level_b_top.offset},
    {float_of<entry::vehicle_class_float_scaled>, bank_factor.offset},
    {float_of<entry::vehicle_property_float_get_93C4461B>, step_rate.offset},
};

// Each group's six slot references and six slot factors, slot 1 first.
const WordGetter GROUP0_REFS[WEAPON_SLOTS] = {
    word_of<entry::def_weapon_ref_0>,
    word_of<entry::vehicle_property_ref_get_077B5979>,
    word_of<entry::vehicle_property_ref_get_077B597A>,
    word_of<entry::vehicle_property_ref_get_077B597B>,
    word_of<entry::vehicle_property_ref_get_077B597C>,
    word_of<entry::vehicle_property_ref_get_077B597D>,
};
const WordGetter GROUP1_REFS[WEAPON_SLOTS] = {
    word_of<entry::vehicle_property_ref_get_6F5C8657>,
    word_of<entry::vehicle_property_ref_get_6F5C8658>,
    word_of<entry::vehicle_property_ref_get_6F5C8659>,
    word_of<entry::vehicle_property_ref_get_6F5C865A>,
    word_of<entry::vehicle_property_ref_get_6F5C865B>,
    word_of<entry::vehicle_property_ref_get_6F5C865C>,
};
// Index k - 1 here and in GROUP0_REFS must mean the same slot, because tune_slots reads both
// tables with one index.
const FloatGetter GROUP0_FACTORS[WEAPON_SLOTS] = {
    float_of<entry::vehicle_property_float_get_47000985>,
    float_of<entry::vehicle_property_float_get_47000986>,
    float_of<entry::vehicle_property_float_get_47000987>,
    float_of<entry::vehicle_property_float_get_47000988>,
    float_of<entry::vehicle_property_float_get_47000989>,
    float_of<entry::vehicle_property_float_get_4700098A>,
};
const FloatGetter GROUP1_FACTORS[WEAPON_SLOTS] = {
    float_of<entry::vehicle_property_float_get_48B4E224>,
    float_of<entry::vehicle_property_float_get_48B4E225>,
    float_of<entry::vehicle_property_float_get_48B4E226>,
    float_of<entry::vehicle_property_float_get_48B4E227>,
    float_of<entry::vehicle_property_float_get_48B4E228>,
    float_of<entry::vehicle_property_float_get_48B4E229>,
};

// Rewrites the whole flags word with only the masked bits changed. A false value clears them, so a
// repeated refresh leaves no bit over from the previous one.
void set_bit(u32 self, u32 mask, bool on) { set(self, flags, on ? get(self, flags) | mask : get(self, flags) & ~mask); }
void set_bit_c(u32 self, u32 mask, bool on) { set(self, flags_c, on ? get(self, flags_c) | mask : get(self, flags_c) & ~mask); }
// Same scheme on the base entity's control_flags word. Both the property load and the reserve
// capacity change go through it, so each must leave the other's bits alone.
void set_control_bit(u32 self, u32 mask, bool on) {
    using controllable::control_flags;
    set(self, control_flags, on ? get(self, control_flags) | mask : get(self, control_flags) & ~mask);
}

// The lookup answers through a guest address, so a small guest frame holds the result word for the
// length of the call.
u32 registry_entry(CpuContext& ctx, u32 kind, u32 name) {
    GuestFrame frame(ctx, 4);
    // Zeroed first, so that a lookup that writes nothing reads back as 0 and not as old stack
    // contents.
    wr32(frame.at(0), 0);
    gcall<entry::registry_find>(ctx, kind, name, frame.at(0));
    return rd32(frame.at(0));
}

// The definition is looked up again on each call instead of being passed in; def is the answer for
// a class that does not carry the key.
bool class_bool(CpuContext& ctx, u32 self, u32 hash, u32 def) {
    return gcall<entry::param_get_bool>(ctx, vehicle_definition(ctx, self), hash, def) != 0;
}

// The highest slot (1..6) whose reference is set, trying from slot 6 down; 0 when none is.
u32 weapon_count(CpuContext& ctx, u32 self, const WordGetter (&refs)[WEAPON_SLOTS]) {
    // Gaps below the highest set slot still count. With references in slots 1, 2 and 5 the result
    // is 5, so weapons are also made for slots 3 and 4, whose slot_ref then becomes 0.
    for (u32 k = WEAPON_SLOTS; k >= 1; --k)
        if (refs[k - 1](ctx, self) != 0) return k;
    return 0;
}

// Fills array[0..count) with new weapons. They all load from the one definition def, and only the
// index i tells them apart. The array must no longer hold weapons that are still owned, since its
// words are overwritten.
void create_weapons(CpuContext& ctx, u32 self, u32 array, u32 count, u32 def, u32 group) {
    for (u32 i = 0; i < count; ++i) {
        const u32 w = gcall<entry::cxx_operator_new>(ctx, vweapon::size);
        gcall<entry::weapon_load_properties>(ctx, w, def, self, group, i);
        wr32(self + array + 4 * i, w);
        // operator new never gives 0 (a failed allocation is fatal), so the bit always lands.
        set(w, vweapon::owner_flags, get(w, vweapon::owner_flags) | vweapon::VEHICLE_OWNED);
    }
}

// Gives each weapon its slot's reference and its rate. It must run after create_weapons with the
// same count, because it reads the weapon pointers back from the array and uses them unchecked.
void tune_slots(CpuContext& ctx, u32 self, u32 array, u32 count, const WordGetter (&refs)[WEAPON_SLOTS],
                const FloatGetter (&factors)[WEAPON_SLOTS]) {
    for (u32 k = WEAPON_SLOTS; k >= 1; --k) {
        // Slots above the count have no weapon. With a count of 4, slots 6 and 5 are skipped and
        // slots 4 to 1 are tuned, at array indexes 3 to 0.
        if (count < k) continue;
        const u32 w = rd32(self + array + 4 * (k - 1));
        set(w, vweapon::slot_ref, refs[k - 1](ctx, self));
        // The rate is worked out from base, which stays as loaded, so the factor is applied once
        // and does not build up.
        const float base = get(w, vweapon::base);
        set(w, vweapon::rate, base * factors[k - 1](ctx, self));
    }
}

// Since tune_slots sets rate to base * factor, this comes to about factor * k. With base 2, factor
// 0.5 and k 60, the rate is 1 and the result is 1 * (60 / 2) = 30.
float rate_of(u32 w, float k) {
    const float base = get(w, vweapon::base);
    // A zero base would otherwise give 0 times infinity, which is NaN and equals nothing, itself
    // included. Returning 0 makes all weapons with a zero base compare as equal.
    return base == 0.0f ? 0.0f : get(w, vweapon::rate) * (k / base);
}

// Later weapons whose rate equals an earlier one's are marked; group 0 also clears two words.
void share_rates(u32 self, u32 array, u32 count, bool group0) {
    const float k = entry::vehicle_rate_scale.get();
    for (u32 i = 0; i < count; ++i) {
        const u32 wi = rd32(self + array + 4 * i);
        for (u32 j = i + 1; j < count; ++j) {
            const u32 wj = rd32(self + array + 4 * j);
            // The comparison is exact and the bit is only ever set here. If slots 1, 2 and 4
            // agree, slots 2 and 4 are marked and slot 1 stays unmarked as the first of its rate.
            if (rate_of(wj, k) == rate_of(wi, k)) set(wj, vweapon::flags, get(wj, vweapon::flags) | vweapon::SHARES_RATE);
            if (group0) set(wj, vweapon::word164, 0u);
        }
        // The outer loop reaches every weapon, so factor_index is cleared for the whole group,
        // while word164 above is cleared for all but the first weapon. The refresh reads
        // factor_index right afterwards to choose the zoom.
        if (group0) set(wi, vweapon::factor_index, 0u);
    }
}
}  // namespace

// a0 entity, a1 its property table: the effect references, the first and last of the property
// floats, the aim limits and two control bits from the class, then the team colours.
GUEST_FUNCTION(controllable_load_properties, 0x08A86E60) {
    using namespace controllable;
    const u32 self = ctx.a0(), props = ctx.a1();
    set(self, spawn_effect_ref, gcall<entry::param_get_ref>(ctx, props, SPAWN_EFFECT, 0u));
    set(self, message_effect_ref, gcall<entry::param_get_ref>(ctx, props, MESSAGE_EFFECT, 0u));
    set(self, definition_ref, gcall<entry::param_get_ref>(ctx, props, DEFINITION, 0u));
    const u32 mode = (u32)entry::mode_flags.get();
    const u32 h = (mode & 0x4u) != 0 ? TUNABLE_MODE_4 : (mode & 0x8u) != 0 ? TUNABLE_MODE_8 : TUNABLE_PLAIN;
    // Offset 20 is the sixth float of the block. This function writes only that one and the one at
    // offset 0, and leaves the words between them as they were.
    wrf(self + property_tunables + 20,
        gcall_f<entry::param_get_float>(ctx, props, h, entry::ctrl_last_tunable_default.get()));
    // The default is fetched before the lookup, so the virtual call happens whether or not the
    // table has the key.
    const float d = gcall_virtual_f(ctx, self, FIRST_TUNABLE_DEFAULT);
    wrf(self + property_tunables, gcall_f<entry::param_get_float>(ctx, props, FIRST_TUNABLE, d));
    // Must follow the store of definition_ref above, since this table is the one the definition
    // reference names. From here on values come from the class and no longer from props.
    const u32 def = vehicle_definition(ctx, self);
    set(self, aim_far, gcall_f<entry::param_get_float>(ctx, def, AIM_FAR, entry::ctrl_aim_far_default.get()));
    set(self, aim_near, gcall_f<entry::param_get_float>(ctx, def, AIM_NEAR, entry::ctrl_aim_near_default.get()));
    set(self, aim_angle,
        entry::ctrl_aim_angle_scale.get() *
            gcall_f<entry::param_get_float>(ctx, def, AIM_ANGLE, entry::ctrl_aim_angle_default.get()));
    // Both bits default to 1, so a class that says nothing gets them set. Note the crossed order:
    // FLAG_19 drives PROPERTY_FLAG_B and FLAG_18 drives PROPERTY_FLAG_A.
    set_control_bit(self, PROPERTY_FLAG_B, gcall<entry::param_get_bool>(ctx, vehicle_definition(ctx, self), FLAG_19, 1u) != 0);
    set_control_bit(self, PROPERTY_FLAG_A, gcall<entry::param_get_bool>(ctx, vehicle_definition(ctx, self), FLAG_18, 1u) != 0);
    gcall<entry::controllable_team_tint_update>(ctx, self);
}

// a0 entity, f12 the new capacity. A big enough rise fills the reserve and sets the full bit; a
// big enough drop clears the bit and caps the reserve; anything in between keeps both.
GUEST_FUNCTION(reserve_capacity_set, 0x08A85578) {
    using namespace controllable;
    const u32 self = ctx.a0();
    const float capacity = ctx.getf(12);
    // One ratio serves both directions. If c were 1.5 and the old capacity 100, 150 or more counts
    // as a big rise, about 66.7 or less as a big drop, and 120 changes the capacity alone.
    const float c = entry::reserve_change_ratio.get() * get(self, reserve_capacity_factor);
    // Each call compares with the capacity of the call before, so small steps do not add up: with
    // c at 1.5, going 100, 140, 190 never fills the reserve, though 190 straight from 100 would.
    const float old = get(self, reserve_capacity);
    // With an old capacity of 0 the threshold is 0 too, so a first capacity of 0 or more takes
    // this branch and starts the entity full.
    if (capacity >= c * old) {
        set(self, reserve, capacity);
        set_control_bit(self, RESERVE_STATE, true);
    } else if (old / c >= capacity) {
        set_control_bit(self, RESERVE_STATE, false);
        // Only lowers the reserve; one already below the new capacity is kept. The negated form
        // also replaces a reserve that is NaN, which a plain less-than would leave in place.
        if (!(capacity >= get(self, reserve))) set(self, reserve, capacity);
    }
    set(self, reserve_capacity, capacity);
}

// a0 vehicle, a1 its property table. A vehicle refreshed again gives up the weapons of the
// previous refresh before the new ones are made, so none is left behind.
GUEST_FUNCTION(vehicle_tunables_refresh, 0x08A754A0) {
    const u32 self = ctx.a0(), props = ctx.a1();
    // Comes first because it stores the definition reference, and the getters below find their
    // values through the vehicle's definition.
    gcall<entry::controllable_load_properties>(ctx, self, props);

    for (u32 i = 0; i < std::size(CACHE_FIELDS); ++i) wrf(self + tunable_cache + 4 * i, CACHE_FIELDS[i](ctx, self));
    for (const CacheStep& s : CACHE_TAIL) wrf(self + s.field, s.getter(ctx, self));

    set(self, always_active, (u8)(gcall<entry::class_flag_query_ref>(ctx, self) & 0xFFu));
    set(self, dynamics_key, gcall<entry::vehicle_property_ref_get_47096C11>(ctx, self));
    set(self, impact_ref, gcall<entry::vehicle_property_ref_get_0FE7028F>(ctx, self));

    set_bit(self, CLASS_FLAG_28, class_bool(ctx, self, CLASS_28, 0u));
    set_bit(self, CLASS_FLAG_29, class_bool(ctx, self, CLASS_29, 0u));
    // Read back from the flags word, so it has to come after the two bits above are written.
    set_bit(self, CLASS_EITHER, (get(self, flags) & (CLASS_FLAG_28 | CLASS_FLAG_29)) != 0);

    set(self, ref684, gcall<entry::param_get_ref>(ctx, vehicle_definition(ctx, self), REF_684, 0u));
    set(self, impact_ref_b, gcall<entry::param_get_ref>(ctx, vehicle_definition(ctx, self), REF_688, 0u));
    // Unlike the other class bits set through class_bool here, this one defaults to 1 and lives in
    // flags_c.
    set_bit_c(self, CLASS_FLAG_C9, class_bool(ctx, self, CLASS_C9, 1u));

    set_bit(self, NO_OCCUPANT_STEP, gcall<entry::vehicle_property_bool_get_65DA0B55>(ctx, self) != 0);
    set_bit(self, NO_SHARED_FLAG, gcall<entry::vehicle_property_bool_get_E6DC15D2>(ctx, self) != 0);
    set_bit(self, NO_STATE_CLIPS, gcall<entry::vehicle_property_bool_get_6C819C3F>(ctx, self) != 0);
    set_bit(self, CLASS_FLAG_13, gcall<entry::vehicle_property_bool_get_54EDF1F0>(ctx, self) != 0);
    set_bit(self, DAMAGE_EFFECTS, gcall<entry::vehicle_property_bool_get_8719383E>(ctx, self) != 0);

    const float f = gcall_f<entry::vehicle_property_float_get_C90305DC>(ctx, self);
    // Called for the capacity and the RESERVE_STATE bit. The reserve it may set does not last,
    // because the lines below store the reserve again in every case.
    gcall<entry::reserve_capacity_set>(ctx, self, f);
    // The reserve becomes the smaller of this maximum and the capacity: a maximum of 80 with a
    // capacity of 100 gives 80, and 120 with 100 gives 100.
    const float m = gcall_virtual_f(ctx, self, controllable::vslot::reserve_max);
    set(self, controllable::reserve, m >= f ? f : m);
    set(self, controllable::class_tunable, gcall_f<entry::vehicle_property_float_get_1D92A92F>(ctx, self));

    // The weapons of an earlier refresh go first (the destructor's own step), then both arrays
    // start empty.
    vehicle_weapons_destroy(ctx, self);
    // One loop clears twelve words from weapons_0 on, so it relies on the second array directly
    // following the first. Slots past the new counts keep this 0 and hold no pointer to a
    // destroyed weapon.
    for (u32 i = 0; i < 2 * WEAPON_SLOTS; ++i) wr32(self + weapons_0 + 4 * i, 0);
    set(self, weapon_count_0, weapon_count(ctx, self, GROUP0_REFS));
    set(self, weapon_count_1, weapon_count(ctx, self, GROUP1_REFS));
    // Creation, tuning and rate sharing all use these two counts, so the steps agree on which
    // array words hold a weapon.
    const u32 n0 = get(self, weapon_count_0), n1 = get(self, weapon_count_1);

    // The two groups differ in where the definition's name comes from. The lookup is an argument,
    // so it runs even when the count is 0 and nothing is made.
    create_weapons(ctx, self, weapons_0, n0, registry_entry(ctx, WEAPON_KIND, gcall<entry::class_ref_query>(ctx, self)), 0);
    create_weapons(ctx, self, weapons_1, n1,
                   registry_entry(ctx, WEAPON_KIND, gcall<entry::vehicle_property_ref_get_04DEA106>(ctx, self)), 1);
    // The order matters: the weapons must exist before they are tuned, and their rates must be set
    // before share_rates compares them.
    tune_slots(ctx, self, weapons_0, n0, GROUP0_REFS, GROUP0_FACTORS);
    tune_slots(ctx, self, weapons_1, n1, GROUP1_REFS, GROUP1_FACTORS);
    share_rates(self, weapons_0, n0, true);
    share_rates(self, weapons_1, n1, false);

    // Without a weapon in group 0 the first array word is 0 and there is nothing to read, so both
    // zoom values keep what they had.
    if (n0 != 0) {
        const u32 w = rd32(self + weapons_0);
        // share_rates has just set factor_index to 0 for this group, so this reads the first entry
        // of the first weapon's factors. It is taken as a raw word and turned into a float bit for
        // bit.
        const u32 zoom = rd32(w + vweapon::factors + 4 * get(w, vweapon::factor_index));
        set(self, zoom_chosen, std::bit_cast<float>(zoom));
        set(self, zoom_current, std::bit_cast<float>(zoom));
    }

    set(self, speed_mix_base,
        gcall_f<entry::param_get_float>(ctx, vehicle_definition(ctx, self), SPEED_MIX, get(self, speed_mix_base)));
    set(self, release_ref, gcall<entry::param_get_ref>(ctx, vehicle_definition(ctx, self), RELEASE_REF, OBJECT_ID_NONE));
    set(self, controllable::target_range,
        gcall_f<entry::param_get_float>(ctx, vehicle_definition(ctx, self), TARGET_RANGE,
                                        entry::vehicle_target_range_default.get()));
    set(self, controllable::target_angle_max,
        entry::vehicle_target_angle_scale.get() *
            gcall_f<entry::param_get_float>(ctx, vehicle_definition(ctx, self), TARGET_ANGLE,
                                            entry::vehicle_target_angle_default.get()));

    // The value is shared by all vehicles, so normally only the first refresh looks it up. A
    // result of 0 looks the same as not loaded, so the next refresh tries again.
    if (entry::vehicle_global_ref.get() == 0) {
        const u32 g = registry_entry(ctx, GLOBAL_KIND, GLOBAL_NAME);
        entry::vehicle_global_ref.set(gcall<entry::param_get_ref>(ctx, g, GLOBAL_REF, 0u));
    }

    set_bit(self, STEER_BLEND, class_bool(ctx, self, BLEND, 0u));
}

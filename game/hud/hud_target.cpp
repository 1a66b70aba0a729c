// The target element of the HUD record: whether the controlled entity has a target and whether
// it changed, the entity's own value bars and aim status, and the target's kind, bars, flags,
// distance and display name (formatted into the record's text).
#include <cmath>
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameplay/entries.h"
#include "game/hud/entries.h"
#include "game/hud/hud_elements.h"
#include "game/objects/entries.h"
#include "game/players/entries.h"
#include "game/replicated/level/entries.h"
#include "game/weapons/weapon_record.h"

using namespace hudslot;

namespace {
constexpr u32 SOLDIER_TYPE = 0x8005;
// Change bit of the I_TARGET_PRESENT slot. The slot can stay at 1 while one target replaces
// another, so target() raises this bit itself when the id differs.
constexpr u32 TARGET_BIT = hudrec::INT_BIT0 + I_TARGET_PRESENT;
constexpr u32 AIM_OBJECT_READY = weapon::FLAG_B3;
// A target found among the controllables: the bits of its control flags that are shown.
constexpr u32 TARGET_MARKED = controllable::PLAYER_CONTROLLER | controllable::LOCAL_CONTROL,
              TARGET_FLAG54 = controllable::REPLICATED_FLAG;
// Any target: the divisor of its plain value; its second base's value, named object and position.
constexpr Field<float, 12> PLAIN_DIVISOR;
constexpr Field<float, 84> PLAIN_VALUE;
constexpr Field<u32, 256> NAMED_BY;
constexpr VOff SECOND_POSITION = 0x1C_vb;
constexpr VOff OWN_NAME = 0x64_vb;
constexpr u32 TEXT_UNITS = 256;

// The bar's full value and the two segment scales are the image's words that the capture zone
// reads too.
float full_bar() { return entry::capture_zone_radius_sq.get(); }

// Picks the highest status that holds: 3 for a soldier whose value has reached its extended
// maximum, 2 for the first cone test, 1 for the second, 0 for none. It reads F_VALUE back from the
// record, so target() has to store that slot first.
u32 aim_status(CpuContext& ctx, u32 rec, u32 entity) {
    if (hud_entity_type(entity) == SOLDIER_TYPE) {
        // The record's value, then the entity's extended maximum.
        const float value = hud_record_float(rec, F_VALUE);
        if (value >= gcall_virtual_f(ctx, entity, hudent::VALUE_MAX_EXTENDED)) return 3;
    }
    if (gcall<entry::target_in_aim_cone>(ctx, entity) != 0) return 2;
    return gcall<entry::target_in_aim_cone_b>(ctx, entity) != 0 ? 1u : 0u;
}

// The entity's own bar and the special gauge beyond its normal maximum.
void own_values(CpuContext& ctx, u32 rec, u32 entity, u32 controllable) {
    // Splits the value at the normal maximum h. With h 100, x 150, full 1 and value 120, the bar
    // clamps to 1 and the special gauge gets (120 - 100) / (150 - 100) = 0.4. An h of zero or less
    // leaves both at 0.
    const float h = gcall_virtual_f(ctx, entity, hudent::VALUE_MAX), x = gcall_virtual_f(ctx, entity, hudent::VALUE_MAX_EXTENDED);
    const float full = full_bar(), value = hud_record_float(rec, F_VALUE);
    float a = 0.0f, b = 0.0f;
    if (h > 0.0f) {
        a = hud_clamp(value / h, 0.0f, full);
        // The controllable here is the target, not the entity: the special gauge needs a segmented
        // controllable target and a record kind of 0. The x > h test also keeps the division below
        // from a zero or negative span.
        if (controllable != 0 && gcall_virtual(ctx, controllable, hudent::SEGMENTED) != 0 && hud_record_int(rec, I_KIND) == 0 && x > h) {
            const u32 w = gcall_virtual(ctx, entity, hudent::AIM_OBJECT);
            if (w != 0 && (get(w, weapon::flags_b) & AIM_OBJECT_READY) != 0) b = hud_clamp((value - h) * full / (x - h), 0.0f, full);
        }
    }
    hud_record_set_float(rec, F_TARGET_OWN, a);
    hud_record_set_float(rec, F_SPECIAL, b);
}

// What the record will show of the target. The defaults are what gets stored when there is no
// target, so values of an earlier target do not linger. The name is a guest address, 0 for none.
struct Shown {
    float distance = 0.0f, lower = 0.0f, bar = 0.0f;
    i32 value = 0;
    u32 flag55 = 0, kind = 0, flag54 = 0, name = 0;
};

// Fills the values only a controllable target can give. t0 must be nonzero, and distance and name
// are left for the caller.
void controllable_values(CpuContext& ctx, u32 t0, Shown& s) {
    const u32 flags = get(t0, controllable::control_flags);
    s.flag55 = (flags & TARGET_MARKED) != 0 ? 1u : 0u;
    s.kind = gcall<entry::hud_entity_kind>(ctx, t0);
    s.flag54 = (flags & TARGET_FLAG54) != 0 ? 1u : 0u;
    const HudPair p = hud_slot_pair(ctx, t0, hudent::BAR);
    const float full = full_bar(), bias = entry::hud_target_round.get();
    if (gcall_virtual(ctx, t0, hudent::SEGMENTED) == 0) {
        s.bar = hud_clamp(p.value / p.max, 0.0f, full);
        s.value = hud_round_with(p.value, bias);
        return;
    }
    // The bar's maximum is divided into segments of size m, with the scale rounded to a whole
    // number first. If d comes to 2 and the maximum is 200, m is 100; a value of 150 then fills
    // the bar and puts half of full into the lower one. A d of zero or less keeps the whole
    // maximum as one segment.
    const i32 n = hud_round_with(entry::capture_zone_bottom.get() * get(t0, hudent::segment_scale), bias);
    const float d = entry::capture_zone_top.get() * i32_to_f32(n);
    const float m = d > 0.0f ? p.max / d : p.max, k = full / m;
    s.lower = hud_clamp((p.value - m) * k, 0.0f, full);
    s.bar = hud_clamp(p.value * k, 0.0f, full);
    // The number shown is held between 0 and m, so it stops rising once the first segment is full,
    // and the lower bar alone carries the excess.
    float shown = p.value > 0.0f ? p.value : 0.0f;
    shown = shown < m ? shown : m;
    s.value = hud_round_with(shown, bias);
}

// Tries the object named by the second base, then the display text of the target's player, then
// the target's own name. The player is asked only when no named object was found; a named object
// that answers 0 goes straight to the last step.
u32 name_of(CpuContext& ctx, u32 t, u32 second) {
    u32 name = 0;
    const u32 named = get(second, NAMED_BY);
    const u32 obj = named != 0 ? gcall<entry::id_table_find_vbase>(ctx, u32{entry::object_id_table}, named, 1u) : 0u;
    if (obj != 0) {
        name = gcall_virtual(ctx, obj, OWN_NAME);
    } else if (const u32 pid = gcall_virtual(ctx, t, hudent::PLAYER_ID); pid != OBJECT_ID_NONE) {
        if (const u32 player = gcall<entry::id_table_find_vbase12_p>(ctx, u32{entry::player_replica_table}, pid, 1u))
            name = gcall<entry::display_text_select>(ctx, player, entry::hud_target_text_arg.get());
    }
    return name != 0 ? name : gcall_virtual(ctx, t, OWN_NAME);
}

void target(CpuContext& ctx, u32 rec, u32 entity) {
    // The stored target_id still holds the previous update's target here. Both comparisons below
    // depend on that, which is why the new id is stored near the end.
    const u32 id = gcall_virtual(ctx, entity, hudent::TARGET_ID);
    hud_record_set_int(rec, I_TARGET_PRESENT, id != OBJECT_ID_NONE ? 1u : 0u);
    if (get(rec, hudrec::target_id) != id) hud_record_raise(rec, TARGET_BIT);
    // Losing a target raises the bit but leaves this slot 0, since it also needs a target to be
    // present.
    hud_record_set_int(rec, I_TARGET_CHANGED, hud_record_int(rec, I_TARGET_PRESENT) == 1 && id != get(rec, hudrec::target_id) ? 1u : 0u);
    u32 t0 = 0, t = 0;
    if (id != OBJECT_ID_NONE) {
        // The first table holds the controllables. t0 stays 0 for a target found only in the
        // general object table, and that choice later selects between bar values and plain values.
        t0 = id_table_find(entry::render_object_table, id, true, Flavour::id_vbase);
        t = t0 != 0 ? t0 : id_table_find(entry::object_id_table, id, true, Flavour::id_vbase);
    }
    // Stored before aim_status and own_values because both read it back from the record.
    hud_record_set_float(rec, F_VALUE, gcall_virtual_f(ctx, entity, hudent::VALUE));
    hud_record_set_int(rec, I_AIM, aim_status(ctx, rec, entity));
    hud_record_set_int(rec, I_SHOWN_A, gcall_virtual(ctx, entity, hudent::SHOWN_A));
    hud_record_set_int(rec, I_SHOWN_B, gcall_virtual(ctx, entity, hudent::SHOWN_B));
    hud_record_set_float(rec, F_SECOND_VALUE, gcall_virtual_f(ctx, entity, hudent::SECOND_VALUE));
    own_values(ctx, rec, entity, t0);
    Shown s;
    // An id that neither table resolves also ends here. The stored id becomes the none value, so
    // the same id counts as a change again on the next update.
    if (t == 0) {
        set(rec, hudrec::target_id, OBJECT_ID_NONE);
    } else {
        const u32 second = object_root_of(t, Flavour::shared);
        if (t0 != 0) {
            controllable_values(ctx, t0, s);
        } else {
            // The value comes from the second base but the divisor from the target itself. A zero
            // divisor gives an empty bar, and the bar is clamped only when it is stored.
            const float plain = get(second, PLAIN_VALUE), divisor = get(t, PLAIN_DIVISOR);
            s.value = hud_round_with(plain, entry::hud_target_round.get());
            s.bar = divisor != 0.0f ? plain / divisor : 0.0f;
        }
        const u32 pos = gcall_virtual(ctx, second, SECOND_POSITION), own = gcall_virtual(ctx, entity, hudent::POSITION);
        // Each position call answers the address of three consecutive floats. Differences of 3, 4
        // and 12 give a distance of 13.
        const float ex = rdf(pos) - rdf(own), ey = rdf(pos + 4) - rdf(own + 4), ez = rdf(pos + 8) - rdf(own + 8);
        s.distance = std::sqrt(std::fabs(ex * ex + ey * ey + ez * ez));
        s.name = name_of(ctx, t, second);
        if (get(rec, hudrec::target_id) != id) {
            // Overrides the value stored from the entity above, so this slot reads 0 for the
            // update in which a new target is taken.
            hud_record_set_int(rec, I_SHOWN_B, 0u);
            set(rec, hudrec::target_id, id);
        }
    }
    const float full = full_bar();
    // These stores run with or without a target; without one they write the zeros of Shown.
    hud_record_set_float(rec, F_TARGET_DISTANCE, s.distance);
    hud_record_set_float_clamped(rec, F_TARGET_LOWER, s.lower, 0.0f, full);
    hud_record_set_float_clamped(rec, F_TARGET_BAR, s.bar, 0.0f, full);
    hud_record_set_int(rec, I_TARGET_FLAG55, s.flag55);
    hud_record_set_int(rec, I_TARGET_VALUE, (u32)s.value);
    hud_record_set_int(rec, I_TARGET_KIND, s.kind);
    hud_record_set_int(rec, I_TARGET_FLAG54, s.flag54);
    // A name whose first 16-bit unit is zero counts as unnamed.
    hud_record_set_int(rec, I_TARGET_NAMED, s.name != 0 && rd16(s.name) != 0 ? 1u : 0u);
    // Without a name the record's text keeps its old content, so I_TARGET_NAMED tells whether it
    // applies.
    if (s.name != 0)
        gcall<entry::text_printf_alt>(ctx, get(rec, hudrec::target_text), u32{entry::hud_target_format}, TEXT_UNITS, 1u, s.name);
}
}  // namespace

// Takes (record, entity). The labels resume inside the searches, the bars, the roundings and
// the final stores, with the target and the values in registers nothing describes.
GUEST_REGION(hud_elem_target, 0x08B2E490, 0x08B2E534, 0x08B2E5B4, 0x08B2E5BC, 0x08B2E634, 0x08B2E754, 0x08B2E838, 0x08B2E904, 0x08B2E908, 0x08B2E914, 0x08B2E9E4, 0x08B2EA04, 0x08B2EB90, 0x08B2EC2C) {
    using L = hud_elem_target_label;
    switch (const L at = GUEST_LABEL(hud_elem_target)) {
    case L::at_08B2E490: target(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08B2E534:
    case L::at_08B2E5B4:
    case L::at_08B2E5BC:
    case L::at_08B2E634:
    case L::at_08B2E754:
    case L::at_08B2E838:
    case L::at_08B2E904:
    case L::at_08B2E908:
    case L::at_08B2E914:
    case L::at_08B2E9E4:
    case L::at_08B2EA04:
    case L::at_08B2EB90:
    case L::at_08B2EC2C: label_fatal(ctx, at);
    }
}

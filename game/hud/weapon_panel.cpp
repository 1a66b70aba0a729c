// The weapon panels of a HUD record: their idle values, the fill from one weapon or from a
// vehicle's weapon group, the console variables that expose their fields, and the weapons step of
// the element pass that fills both panels and copies their masks into the record's change set.
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/hud/entries.h"
#include "game/hud/hud_containers.h"
#include "game/hud/hud_record.h"
#include "game/hud/weapon_panel.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/objects/objects.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"

namespace {
using namespace wpanel;

// Where each field sits, by its change bit (which is also the index of its name).
struct PanelField {
    u32 offset;
    bool is_float;
};
constexpr PanelField FIELD_OF_BIT[FIELDS] = {
    {8, true},   {16, true},  {20, true},  {28, true},  {36, false}, {32, true},
    {40, false}, {4, true},   {44, false}, {52, false}, {56, false}, {48, false},
    {64, false}, {68, false}, {72, false}, {60, false}, {12, true},  {24, true},
};
// The order the console variables are registered in, by change bit.
constexpr u32 REGISTER_ORDER[FIELDS] = {0, 1, 2, 3, 4, 5, 6, 8, 7, 11, 9, 10, 12, 13, 14, 15, 16, 17};

template <typename F>
constexpr u32 bit_of() {
    for (u32 b = 0; b < FIELDS; ++b)
        if (FIELD_OF_BIT[b].offset == F::offset) return b;
    return FIELDS;
}

void mark(u32 p, u32 bit) { set(p, mask, get(p, mask) | 1u << bit); }

template <const auto& F>
void put_f(u32 p, float v) {
    if (hud_value_set_float(F.at(p), v)) mark(p, bit_of<std::remove_cvref_t<decltype(F)>>());
}
template <const auto& F>
void put_fc(u32 p, float v, float hi) {
    if (hud_value_set_float_clamped(F.at(p), v, 0.0f, hi)) mark(p, bit_of<std::remove_cvref_t<decltype(F)>>());
}
template <const auto& F>
void put_i(u32 p, u32 v) {
    if (hud_value_set_int(F.at(p), v)) mark(p, bit_of<std::remove_cvref_t<decltype(F)>>());
}

float clamp_full(float v, float hi) { return v < 0.0f ? 0.0f : v > hi ? hi : v; }

void reset(u32 p) {
    set(p, mask, 0u);
    const float top = entry::hud_weapon_reset_max.get();
    put_fc<hold>(p, 0.0f, top);
    put_fc<heat>(p, 0.0f, top);
    put_fc<timer>(p, 0.0f, top);
    put_fc<timer_rest>(p, top, top);
    put_fc<cooldown>(p, 0.0f, top);
    put_i<pick>(p, 0u);
    put_f<pick_ratio>(p, 0.0f);
    put_f<pick_value>(p, 0.0f);
    put_i<loaded>(p, 0u);
    put_i<magazine>(p, 0u);
    put_fc<ammo_ratio>(p, 0.0f, top);
    put_i<available>(p, 0u);
    put_i<ready>(p, 0u);
    put_i<reserve_ratio>(p, 0u);
    put_i<state>(p, 0xFFFFFFFFu);
    put_i<image>(p, 0u);
    put_i<word60>(p, 0u);
    put_i<picked_flag>(p, 0u);
}

bool cooled_down(CpuContext& ctx, u32 w) { return gcall<entry::weapon_cooldown_elapsed>(ctx, w) != 0; }

// The values every weapon gives, in the order the game stores them.
void fill(CpuContext& ctx, u32 p, u32 w) {
    if (w == 0) return;
    const float full = entry::hud_weapon_full.get();
    const float full_hold = get(w, weapon::full_hold);
    put_fc<hold>(p, full_hold > 0.0f ? clamp_full(get(w, weapon::hold_time) / full_hold, full) : full, full);
    put_fc<heat>(p, clamp_full(entry::hud_weapon_timer_scale.get() * get(w, weapon::heat), entry::hud_weapon_timer_max.get()), full);
    const float span = get(w, weapon::state2_time);
    const float left = span > 0.0f ? clamp_full(full - full / span * get(w, weapon::timer), full) : full;
    put_fc<timer>(p, left, full);
    put_fc<timer_rest>(p, full - left, full);
    const float interval = get(w, weapon::interval);
    put_fc<cooldown>(p, interval != 0.0f ? full / interval * get(w, weapon::cooldown) : 0.0f, full);
    const u32 index = (u32)get(w, weapon::selection_word);
    put_i<pick>(p, index);
    const u32 picks = (u32)get(w, weapon::word312);
    put_f<pick_ratio>(p, picks != 0 ? u32_to_f32(index) / u32_to_f32(picks) : 0.0f);
    // The index is the weapon's own and may point anywhere: the read stays in guest memory.
    put_f<pick_value>(p, rdf(w + weapon::floats316 + 4 * index));
    put_i<ready>(p, cooled_down(ctx, w) ? 1u : 0u);
    const i32 size = get(w, weapon::magazine_size);
    put_i<reserve_ratio>(p, size != 0 ? (u32)guest_div_i32(get(w, weapon::reserve), size) : 0u);
    put_i<state>(p, (u32)get(w, weapon::state));
    put_i<image>(p, gcall<entry::weapon_hud_value>(ctx, w));
    put_i<word60>(p, get(w, weapon::word60));
    put_i<picked_flag>(p, (get(w, weapon::flags) & weapon::DERIVED_DEFINITION) != 0 && get(p, pick) != 0 ? 1u : 0u);
}

void ammunition(u32 p, i32 usable, i32 count, float hi) {
    put_i<loaded>(p, (u32)usable);
    put_i<magazine>(p, (u32)count);
    put_fc<ammo_ratio>(p, count != 0 ? i32_to_f32(usable) / i32_to_f32(count) : 0.0f, hi);
}

void from_weapon(CpuContext& ctx, u32 p, u32 w) {
    if (w == 0) return reset(p);
    set(p, mask, 0u);
    fill(ctx, p, w);
    const i32 per_use = get(w, weapon::per_use);
    const i32 d = per_use >= 2 ? per_use : 1;
    put_i<loaded>(p, (u32)guest_div_i32(get(w, weapon::loaded), d));
    put_i<magazine>(p, (u32)guest_div_i32(get(w, weapon::magazine_size), d));
    const i32 shown_count = get(p, magazine);
    put_fc<ammo_ratio>(p, shown_count != 0 ? i32_to_f32(get(p, loaded)) / i32_to_f32(shown_count) : 0.0f,
                       entry::hud_weapon_ratio_max.get());
    const bool open = get(w, weapon::magazine_size) > 0 && per_use > 0 && (get(w, weapon::flags) & weapon::IGNORE_COOLDOWN) == 0;
    put_i<available>(p, open ? 1u : 0u);
}

// A list of weapon pointers from `first` up to `end`. Null entries past the first are passed over
// (the game would read through them).
void from_list(CpuContext& ctx, u32 p, u32 first, u32 end, bool aggregate) {
    if (first == 0 || end == 0 || first >= end || rd32(first) == 0) return reset(p);
    set(p, mask, 0u);
    fill(ctx, p, rd32(first));
    u32 count = 0, usable = 0;
    if (aggregate) {
        bool idle = false;
        for (u32 at = first; at < end; at += 4) {
            const u32 w = rd32(at);
            if (w == 0) continue;
            ++count;
            if (get(w, weapon::loaded) != 0 || (get(w, weapon::flags_b) & weapon::RELOAD_BLOCKED) == 0 || get(w, weapon::state) == 2)
                ++usable;
            if (cooled_down(ctx, w)) idle = true;
        }
        if (!idle && usable == count) usable = 0;
        put_i<available>(p, count > 0 ? 1u : 0u);
    } else {
        const u32 w0 = rd32(first);
        put_i<available>(p, get(w0, weapon::magazine_size) > 0 && get(w0, weapon::per_use) >= 1 ? 1u : 0u);
        for (u32 at = first; at < end; at += 4) {
            const u32 w = rd32(at);
            if (w == 0) continue;
            count += (u32)get(w, weapon::magazine_size);
            usable += (u32)get(w, weapon::loaded);
        }
    }
    ammunition(p, (i32)usable, (i32)count, entry::hud_weapon_list_ratio_max.get());
}

// A vehicle's record keeps each weapon group as six inline pointers and a count.
constexpr u32 VEHICLE_GROUP_A = vehicle::weapons_0, VEHICLE_GROUP_B = vehicle::weapons_1;
constexpr u32 VEHICLE_GROUP_SLOTS = vehicle::WEAPON_SLOTS;
constexpr u32 KIND_GROUPED = 5;  // the entity kind whose second group is shown as one
constexpr VOff VT_IS_VEHICLE = 16_vb, VT_SECOND_WEAPON = 468_vb, VT_FIRST_WEAPON = 472_vb;

u32 group_end(u32 v, u32 group, u32 count) { return v + group + 4 * (count < VEHICLE_GROUP_SLOTS ? count : VEHICLE_GROUP_SLOTS); }

void weapons_element(CpuContext& ctx, u32 rec, u32 entity) {
    const u32 a = rec + hudrec::weapon_a, b = rec + hudrec::weapon_b;
    if (gcall_virtual(ctx, entity, VT_IS_VEHICLE) != 0) {
        const u32 id = root_id(entity, Flavour::id_vbase);
        const u32 v = gcall<entry::id_table_find_m>(ctx, u32{entry::vehicle_state_table}, id, 1u);
        if (v != 0) {
            from_list(ctx, a, v + VEHICLE_GROUP_A, group_end(v, VEHICLE_GROUP_A, get(v, vehicle::weapon_count_0)), false);
            const bool grouped = rd32(get(rec, hudrec::int_data)) == KIND_GROUPED;
            from_list(ctx, b, v + VEHICLE_GROUP_B, group_end(v, VEHICLE_GROUP_B, get(v, vehicle::weapon_count_1)), grouped);
        }
    } else {
        const u32 first = gcall_virtual(ctx, entity, VT_FIRST_WEAPON);
        from_weapon(ctx, a, first);
        const u32 second = gcall_virtual(ctx, entity, VT_SECOND_WEAPON);
        from_weapon(ctx, b, second);
    }
    hud_record_raise_mask(rec, 0, get(a, mask), FIELDS);
    hud_record_raise_mask(rec, FIELDS, get(b, mask), FIELDS);
}

// Writes one name part after the prefix; a null buffer or no room writes nothing.
void name_append(CpuContext& ctx, u32 dest, u32 capacity, u32 text, u32 extra) {
    if (dest == 0 || capacity == 0) return;
    const u32 format = extra != 0 ? u32{entry::hud_var_name_format_extra} : u32{entry::hud_var_name_format};
    gcall<entry::text_printf_alt>(ctx, dest, format, capacity, 1u, text, extra);
}

constexpr u32 NAME_UNITS = 256;

void register_vars(CpuContext& ctx, u32 p, u32 names, u32 extra) {
    GuestFrame frame(ctx, 2 * NAME_UNITS);
    const u32 buf = frame.at(0);
    const u32 at = hud_var_prefix_put(ctx, buf, NAME_UNITS);
    for (const u32 bit : REGISTER_ORDER) {
        name_append(ctx, buf + 2 * at, NAME_UNITS - at, rd32(names + 4 * bit), extra);
        const PanelField f = FIELD_OF_BIT[bit];
        if (f.is_float)
            gcall<entry::console_add_float>(ctx, buf, p + f.offset, 1u, 0u, entry::hud_weapon_var_min.get(), entry::hud_weapon_var_max.get());
        else
            gcall<entry::console_add_int>(ctx, buf, p + f.offset, 0x80000000u, 0x7FFFFFFFu, 1u, 0u);
    }
}
}  // namespace

u32 hud_var_prefix_put(CpuContext& ctx, u32 buf, u32 capacity) {
    const u32 n = gcall<entry::text_printf_alt>(ctx, buf, u32{entry::hud_var_name_format}, capacity, 1u,
                                                entry::hud_var_prefix_text.get());
    // The prefix never fills the buffer (its capacity bounds the count); keep the index inside.
    return n < capacity ? n : capacity;
}
void hud_var_name_put(CpuContext& ctx, u32 dest, u32 capacity, u32 text, u32 id) { name_append(ctx, dest, capacity, text, id); }

// Takes the panel: a clean mask, then the idle values.
GUEST_FUNCTION(hud_weapon_panel_init, 0x08B2BC54) {
    set(ctx.a0(), mask, 0u);
    reset(ctx.a0());
}

// Takes the panel.
GUEST_FUNCTION(hud_weapon_panel_reset, 0x08B2BC74) { reset(ctx.a0()); }

// Takes (panel, weapon). The labels resume between stores with the weapon's values in registers
// nothing here describes.
GUEST_REGION(hud_weapon_panel_fill, 0x08B2C25C, 0x08B2C2D0, 0x08B2C4C8, 0x08B2C4D4) {
    using L = hud_weapon_panel_fill_label;
    switch (const L at = GUEST_LABEL(hud_weapon_panel_fill)) {
    case L::at_08B2C25C: fill(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08B2C2D0:
    case L::at_08B2C4C8:
    case L::at_08B2C4D4: label_fatal(ctx, at);
    }
}

// Takes (panel, weapon or 0).
GUEST_REGION(hud_weapon_panel_from_weapon, 0x08B2BEF0, 0x08B2C00C) {
    using L = hud_weapon_panel_from_weapon_label;
    switch (const L at = GUEST_LABEL(hud_weapon_panel_from_weapon)) {
    case L::at_08B2BEF0: from_weapon(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08B2C00C: label_fatal(ctx, at);
    }
}

// Takes (panel, first pointer, end pointer, aggregate byte). The first label is the epilogue;
// the others resume at stores whose values sit in registers nothing describes.
GUEST_REGION(hud_weapon_panel_from_list, 0x08B2C034, 0x08B2C0A0, 0x08B2C15C, 0x08B2C208) {
    using L = hud_weapon_panel_from_list_label;
    switch (const L at = GUEST_LABEL(hud_weapon_panel_from_list)) {
    case L::at_08B2C034: from_list(ctx, ctx.a0(), ctx.a1(), ctx.a2(), (ctx.a3() & 0xFFu) != 0); break;
    case L::at_08B2C0A0: break;
    case L::at_08B2C15C:
    case L::at_08B2C208: label_fatal(ctx, at);
    }
}

// Takes (panel, table of eighteen name texts, extra name argument).
GUEST_FUNCTION(hud_weapon_panel_register_vars, 0x08B2C690) { register_vars(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }

// Takes (destination, capacity in units, text, extra) and answers the destination. The label
// lies inside the formatting call's set-up.
GUEST_REGION(hud_var_name_append, 0x08B30CE0, 0x08B30D34) {
    using L = hud_var_name_append_label;
    switch (const L at = GUEST_LABEL(hud_var_name_append)) {
    case L::at_08B30CE0: {
        const u32 dest = ctx.a0();
        name_append(ctx, dest, ctx.a1(), ctx.a2(), ctx.a3());
        ctx.v0() = dest;
        break;
    }
    case L::at_08B30D34: label_fatal(ctx, at);
    }
}

// Takes (record, controlled entity). The label resumes at the mask copy, whose registers
// nothing describes.
GUEST_REGION(hud_elem_weapons, 0x08B2EFA4, 0x08B2F064) {
    using L = hud_elem_weapons_label;
    switch (const L at = GUEST_LABEL(hud_elem_weapons)) {
    case L::at_08B2EFA4: weapons_element(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08B2F064: label_fatal(ctx, at);
    }
}

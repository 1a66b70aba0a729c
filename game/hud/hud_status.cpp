// The player status and gauge elements of the HUD record: the controlled entity's team and side,
// its primary bar (one bar or a bar with an overflow segment), a second value pair, its player
// object's flag, the low-value warnings and the mode number; and the gauge, fed from a source
// chosen by the entity's kind and what it carries.
#include "game/campaign/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/flow/session/entries.h"
#include "game/hud/entries.h"
#include "game/hud/hud_elements.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/players/player_replica.h"
#include "game/teams/turnmode/entries.h"
#include "game/weapons/carried_items.h"
#include "game/weapons/weapon_record.h"

using namespace hudslot;

namespace {
// The kit bits of the entity's carried items that pick its gauge source.
constexpr u32 PART_OWN_GAUGE = citems::KIT_GEAR_C, PART_VALUES = citems::KIT_GEAR_A | citems::KIT_GEAR_B;
constexpr u32 RESERVE_WEAPON_KIND = 0xFD9085C9u;
constexpr u32 VARIANT_CURRENT = 2;

bool is_vehicle(CpuContext& ctx, u32 e) { return gcall_virtual(ctx, e, hudent::IS_VEHICLE) != 0; }
bool segmented(CpuContext& ctx, u32 e) { return gcall_virtual(ctx, e, hudent::SEGMENTED) != 0; }

// The player table's object the entity names, searched in place (objects being removed passed
// over); none for the id that means none.
u32 player_of(CpuContext& ctx, u32 entity) {
    const u32 id = gcall_virtual(ctx, entity, hudent::PLAYER_ID);
    return id == OBJECT_ID_NONE ? 0u : id_table_find(entry::player_replica_table, id, true, Flavour::shared);
}

u32 mode_number(u32 mode) {
    switch (mode) {
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    default: return 0;
    }
}

void primary_bar(CpuContext& ctx, u32 rec, u32 entity) {
    const HudPair p = hud_slot_pair(ctx, entity, hudent::BAR);
    if (!(p.max > 0.0f)) return;
    const float full = entry::hud_status_full.get(), bias = entry::hud_status_round.get();
    if (!segmented(ctx, entity)) {
        hud_record_set_float_clamped(rec, F_PRIMARY, hud_clamp(p.value / p.max, 0.0f, full), 0.0f, full);
        hud_record_set_float_clamped(rec, F_OVERFLOW, 0.0f, 0.0f, full);
        hud_record_set_int(rec, I_PRIMARY, (u32)hud_round_with(p.value, bias));
        hud_record_set_int(rec, I_SEGMENTED, 0u);
        return;
    }
    const float m = p.max / get(entity, hudent::segment_scale), k = full / m;
    hud_record_set_float_clamped(rec, F_PRIMARY, hud_clamp(p.value * k, 0.0f, full), 0.0f, full);
    hud_record_set_float_clamped(rec, F_OVERFLOW, hud_clamp((p.value - m) * k, 0.0f, full), 0.0f, full);
    float shown = p.value > 0.0f ? p.value : 0.0f;
    shown = shown < m ? shown : m;
    hud_record_set_int(rec, I_PRIMARY, (u32)hud_round_with(shown, bias));
    hud_record_set_int(rec, I_SEGMENTED, 1u);
}

void player_status(CpuContext& ctx, u32 rec, u32 entity) {
    hud_record_set_int(rec, I_TEAM, gcall_virtual(ctx, entity, hudent::TEAM));
    hud_record_set_int(rec, I_SIDE, hud_entity_side(ctx, entity));
    hud_record_set_int(rec, I_NOT_SIDE1, hud_record_int(rec, I_SIDE) != 1 ? 1u : 0u);
    hud_record_set_int(rec, I_RELATION, gcall<entry::team_code_for_side>(ctx, hud_record_int(rec, I_NOT_SIDE1), VARIANT_CURRENT));
    hud_record_set_int(rec, I_SCAN, gcall<entry::object_scan_found>(ctx, entity) != 0 ? 1u : 0u);
    u32 flag = 0;
    if (const u32 player = player_of(ctx, entity)) {
        const bool custom_zero = entry::hub_active.get() != 0 && gcall<entry::team_byte_property>(ctx, get(player, prep::side)) != 0;
        flag = custom_zero ? 0u : get(player, prep::state_flags) & 1u;
        hud_record_set_int(rec, I_PLAYER_FLAG, flag);
        hud_record_set_float(rec, F_PLAYER, get(player, prep::health));
    }
    primary_bar(ctx, rec, entity);
    hud_record_set_int(rec, I_FIRST_WEAPON, gcall_virtual(ctx, entity, hudent::FIRST_WEAPON) != 0 ? 1u : 0u);
    hud_record_set_int(rec, I_RESERVE, (u32)hud_round_with(gcall_virtual_f(ctx, entity, hudent::RESERVE), entry::hud_status_round.get()));
    float reserve = 0.0f;
    if (gcall_virtual_f(ctx, entity, hudent::RESERVE_MAX) > 0.0f) {
        const float v = gcall_virtual_f(ctx, entity, hudent::RESERVE);
        reserve = v / gcall_virtual_f(ctx, entity, hudent::RESERVE_MAX);
    }
    hud_record_set_float(rec, F_RESERVE, reserve);
    const float warn = entry::hud_status_warning.get();
    bool low = flag != 0 && warn > hud_record_float(rec, F_PLAYER);
    if (!low) low = gcall_virtual(ctx, entity, hudent::GAUGE, 0u, 0u) != 0 && warn > hud_record_float(rec, F_GAUGE);
    if (!low) low = warn > hud_record_float(rec, F_PRIMARY) && !is_vehicle(ctx, entity);
    hud_record_set_int(rec, I_WARN, low ? 1u : 0u);
    hud_record_set_int(rec, I_WARN_VEHICLE, warn > hud_record_float(rec, F_PRIMARY) && is_vehicle(ctx, entity) ? 1u : 0u);
    hud_record_set_int(rec, I_LINKED, gcall_virtual(ctx, entity, hudent::LINKED_ID) != OBJECT_ID_NONE ? 1u : 0u);
    hud_record_set_int(rec, I_MODE, mode_number(gcall<entry::mode_flags_get>(ctx)));
}

void gauge(CpuContext& ctx, u32 rec, u32 entity) {
    float a = 0.0f, b = 0.0f;
    bool show = false, f1 = false, f2 = false;
    if (!segmented(ctx, entity)) {
        if (is_vehicle(ctx, entity)) {
            u32 answer = 0;
            const HudPair p = hud_slot_pair(ctx, entity, hudent::GAUGE, &answer);
            a = p.value;
            b = p.max;
            if (answer != 0) show = f1 = f2 = true;
            hud_record_set_int(rec, I_PART_READY, 0u);
        }
    } else {
        // Which source holds the gauge: the part's own gauge, the part's values, or a reserve
        // weapon. A source found tests its value (`tested`); the reserve weapon does not.
        bool tested = false;
        const u32 part = get(entity, soldier::carried_items);
        // The gauge's maximum is asked for before its value.
        const auto own_gauge_live = [&] {
            const float max = gcall_virtual_f(ctx, entity, hudent::GAUGE_MAX);
            const float value = gcall_virtual_f(ctx, entity, hudent::GAUGE_VALUE);
            return max > value || gcall_virtual(ctx, entity, hudent::GAUGE_FORCED) != 0;
        };
        if (part != 0 && (get(part, citems::kit_flags) & PART_OWN_GAUGE) != 0 && own_gauge_live()) {
            show = true;
            a = gcall_virtual_f(ctx, entity, hudent::GAUGE_VALUE);
            b = gcall_virtual_f(ctx, entity, hudent::GAUGE_MAX);
            tested = true;
        } else if (get(entity, soldier::carried_items) != 0 && (get(part, citems::kit_flags) & PART_VALUES) != 0) {
            a = get(entity, soldier::regen_value);
            b = get(entity, soldier::regen_limit);
            show = true;
            tested = true;
        } else if (const u32 w = gcall_virtual(ctx, entity, hudent::SECOND_WEAPON); w != 0 && get(w, weapon::kind) == RESERVE_WEAPON_KIND) {
            a = b = 0.0f;
            show = gcall_virtual_f(ctx, entity, hudent::RESERVE) > 0.0f;
            f1 = false;
            f2 = true;
        }
        if (tested) {
            if (!(a > 0.0f)) show = false;
            f1 = f2 = true;
        }
        hud_record_set_int(rec, I_PART_READY, gcall<entry::entity_part72_ready>(ctx, entity) != 0 ? 1u : 0u);
    }
    if (b == 0.0f) {
        hud_record_set_int(rec, I_GAUGE, 0u);
        hud_record_set_float(rec, F_GAUGE, 0.0f);
    } else {
        hud_record_set_int(rec, I_GAUGE, (u32)hud_round_with(a, entry::hud_gauge_round.get()));
        hud_record_set_float(rec, F_GAUGE, a / b);
    }
    hud_record_set_int(rec, I_GAUGE_F1, f1 ? 1u : 0u);
    hud_record_set_int(rec, I_GAUGE_F2, f2 ? 1u : 0u);
    hud_record_set_int(rec, I_GAUGE_SHOW, show ? 1u : 0u);
}
}  // namespace

// Takes (record, entity). The labels resume inside the body, where the player object, the
// values and the record sit in saved registers nothing describes.
GUEST_REGION(hud_elem_player_status, 0x08B2D9A8, 0x08B2DB08, 0x08B2DB24, 0x08B2DB7C, 0x08B2DBC8, 0x08B2DC00, 0x08B2DCA8, 0x08B2DD64, 0x08B2DEE4, 0x08B2DF04, 0x08B2DF98) {
    using L = hud_elem_player_status_label;
    switch (const L at = GUEST_LABEL(hud_elem_player_status)) {
    case L::at_08B2D9A8: player_status(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08B2DB08:
    case L::at_08B2DB24:
    case L::at_08B2DB7C:
    case L::at_08B2DBC8:
    case L::at_08B2DC00:
    case L::at_08B2DCA8:
    case L::at_08B2DD64:
    case L::at_08B2DEE4:
    case L::at_08B2DF04:
    case L::at_08B2DF98: label_fatal(ctx, at);
    }
}

// Takes (record, entity). The labels resume on the shared paths with the gauge pair and its
// flags in registers nothing describes.
GUEST_REGION(hud_elem_gauge, 0x08B2E194, 0x08B2E244, 0x08B2E254, 0x08B2E26C, 0x08B2E2A4, 0x08B2E2CC) {
    using L = hud_elem_gauge_label;
    switch (const L at = GUEST_LABEL(hud_elem_gauge)) {
    case L::at_08B2E194: gauge(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08B2E244:
    case L::at_08B2E254:
    case L::at_08B2E26C:
    case L::at_08B2E2A4:
    case L::at_08B2E2CC: label_fatal(ctx, at);
    }
}

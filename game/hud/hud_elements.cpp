// The element pass of a HUD record: the twelve elements that recompute its values each frame
// from the controlled entity and the match, the entity-kind classification several of them use,
// and the six small elements (scores, speed, the entity's plain values, notices and countdown).
#include <cmath>
#include "game/engine/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/flow/level/entries.h"
#include "game/hud/entries.h"
#include "game/hud/hud_elements.h"
#include "game/hud/notify.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/platform/entries.h"
#include "game/players/entries.h"
#include "game/players/player_replica.h"
#include "game/session/host/entries.h"

using namespace hudslot;

namespace {
// The kinds the case table distinguishes start at this type id; 27 entries follow.
constexpr u32 KIND_FIRST_TYPE = 0x8004, KIND_TYPES = 27;
constexpr u32 KIND_ARMED_VEHICLE = 1, KIND_OTHER_VEHICLE = 4;

constexpr VOff VEHICLE_MAX_SPEED = 0x284_vb;  // f0

constexpr u32 GAME_TYPE_WITHOUT_KIND7 = 5;
// Notice kinds shown by their own slots, and the panel's channel bits copied into the record.
constexpr u32 NOTICE_KINDS[][2] = {{I_KIND9, 9}, {I_KIND3, 3}, {I_KIND4, 4}, {I_KIND7_SHOWING, 7}};
constexpr u32 CHANNEL_CHANGE_BIT[10] = {122, 124, 125, 127, 128, 129, 130, 132, 131, 126};
constexpr u32 NOTICES_A = 133, NOTICES_B = 123;
constexpr u32 NOTICES_A_FROM[] = {122, 126, 127, 128};
constexpr u32 NOTICES_B_FROM[] = {124, 125, 129, 131, 132};

u32 vehicle_of(CpuContext& ctx, u32 entity) {
    return gcall<entry::id_table_find_m>(ctx, u32{entry::vehicle_state_table}, hud_entity_id(entity), 1u);
}

u32 vehicle_rule(CpuContext& ctx, u32 entity) {
    const u32 v = vehicle_of(ctx, entity);
    return v != 0 && (get(v, vehicle::flags) & vehicle::NO_STATE_CLIPS) != 0 ? KIND_ARMED_VEHICLE : KIND_OTHER_VEHICLE;
}

u32 entity_kind(CpuContext& ctx, u32 entity) {
    const u32 index = hud_entity_type(entity) - KIND_FIRST_TYPE;
    if (index >= KIND_TYPES) return 0;
    using L = hud_entity_kind_label;
    switch (GUEST_LABEL_AT(hud_entity_kind, entry::hud_kind_table, index)) {
    case L::at_08B2F83C: return 5;
    case L::at_08B2F844: return 3;
    case L::at_08B2F84C: return 0;
    case L::at_08B2F854: return 2;
    case L::at_08B2F7F4: return vehicle_rule(ctx, entity);
    case L::at_08B2F7A4:
    case L::at_08B2F82C: break;
    }
    runtime_fatal("hud_entity_kind: the case table of type 0x%X leads to no case", index + KIND_FIRST_TYPE);  // guard: link
}

// Three shown scores lie there, one halfword each: side 0's, side 1's and the neutral side's (2).
// Any other side has none and shows 0.
constexpr u32 SCORED_SIDES = 3;
i32 shown_score(u32 side) {
    if (side < SCORED_SIDES) return (i16)rd16(entry::side_scores_local + 2 * side);
    static LogOnce said;
    if (!said) log_printf("hud: side %u has no score; 0 shown", side);
    said = true;
    return 0;
}

void side_scores(CpuContext& ctx, u32 rec, u32 side) {
    hud_record_set_int(rec, I_SCORE_OWN, (u32)shown_score(side));
    hud_record_set_int(rec, I_SCORE_OTHER, (u32)shown_score(side == 0 ? 1u : 0u));
    if (const i32 n = (i32)gcall<entry::player_slot_get>(ctx); n != 0) {
        hud_record_set_float(rec, F_SCORE_OTHER, i32_to_f32((i32)hud_record_int(rec, I_SCORE_OTHER)) / i32_to_f32(n));
        const i32 again = (i32)gcall<entry::player_slot_get>(ctx);
        const float k = entry::hud_score_scale.get() / i32_to_f32(again);
        hud_record_set_float(rec, F_SCORE_OWN, k * i32_to_f32((i32)hud_record_int(rec, I_SCORE_OWN)));
    }
    hud_record_set_int(rec, I_SCORE_LIMIT, gcall<entry::player_slot_get>(ctx));
}

void scores(CpuContext& ctx, u32 rec, u32 entity) {
    if (const u32 player = hud_entity_player(ctx, entity)) hud_record_set_int(rec, I_PLAYER_SCORE, (u32)(i32)get(player, prep::score));
    side_scores(ctx, rec, hud_entity_side(ctx, entity));
}

void speed(CpuContext& ctx, u32 rec, u32 entity) {
    if (gcall_virtual(ctx, entity, hudent::IS_VEHICLE) == 0) return;
    const u32 v = vehicle_of(ctx, entity);
    if (v != 0 && gcall_virtual_f(ctx, v, VEHICLE_MAX_SPEED) > 0.0f) {
        const Vec3 velocity = vec3_at(v + vehicle::local_velocity);
        const float x = velocity.x, y = velocity.y, z = velocity.z;
        const float length = std::sqrt(std::fabs(x * x + y * y + z * z));
        hud_record_set_int(rec, I_VEHICLE_FLAG, (get(v, vehicle::flags) & vehicle::NO_STEP_BONUS) != 0 ? 1u : 0u);
        hud_record_set_int(rec, I_SPEED, (u32)hud_round_with(length, entry::hud_speed_round.get()));
        hud_record_set_float(rec, F_SPEED, length / gcall_virtual_f(ctx, v, VEHICLE_MAX_SPEED));
        return;
    }
    hud_record_set_int(rec, I_VEHICLE_FLAG, 0u);
    hud_record_set_int(rec, I_SPEED, 0u);
    hud_record_set_float(rec, F_SPEED, 0.0f);
}

void entity_values(CpuContext& ctx, u32 rec, u32 entity) {
    hud_record_set_int(rec, I_WORD_A, gcall_virtual(ctx, entity, hudent::WORD_A));
    hud_record_set_int(rec, I_WORD_B, gcall_virtual(ctx, entity, hudent::WORD_B));
    hud_record_set_float(rec, F_FLOAT_B, gcall_virtual_f(ctx, entity, hudent::FLOAT_B));
    hud_record_set_float(rec, F_FLOAT_C, gcall_virtual_f(ctx, entity, hudent::FLOAT_C));
    hud_record_set_float(rec, F_FLOAT_A, gcall_virtual_f(ctx, entity, hudent::FLOAT_A));
}

bool showing(CpuContext& ctx, u32 panel, u32 kind) {
    return (gcall<entry::notify_kind_showing_filtered>(ctx, panel, kind) & 0xFFu) != 0;
}

void notices(CpuContext& ctx, u32 rec) {
    const u32 panel = rec + hudrec::panel;
    gcall<entry::notify_panel_update>(ctx, panel);
    const bool kind7 = entry::movie_trigger_byte.get() != 0 ||
                       (showing(ctx, panel, 7) && entry::hud_game_type_copy.get() != GAME_TYPE_WITHOUT_KIND7);
    hud_record_set_int(rec, I_KIND7, kind7 ? 1u : 0u);
    for (const auto& [slot, kind] : NOTICE_KINDS) hud_record_set_int(rec, slot, showing(ctx, panel, kind) ? 1u : 0u);
    hud_record_set_int(rec, I_SELECTION, (gcall<entry::notify_selection_visible>(ctx, panel) & 0xFFu) != 0 ? 1u : 0u);
    hud_record_set_int(rec, I_GROUP_B, get(panel, npanel::shown_b) != 0 ? 1u : 0u);
    const u32 changed = get(panel, npanel::changed);
    for (u32 b = 0; b < 10; ++b)
        if ((changed >> b & 1u) != 0) hud_record_raise(rec, CHANNEL_CHANGE_BIT[b]);
    // Bits still standing from frames whose changes were not yet taken count as well.
    for (const u32 b : NOTICES_A_FROM)
        if (hud_record_changed(rec, b)) {
            hud_record_raise(rec, NOTICES_A);
            break;
        }
    for (const u32 b : NOTICES_B_FROM)
        if (hud_record_changed(rec, b)) {
            hud_record_raise(rec, NOTICES_B);
            break;
        }
    set(panel, npanel::changed, 0u);
}

void countdown(u32 rec) {
    const float v = hud_clamp(get(rec, hudrec::countdown) - entry::game_delta.get(), 0.0f, entry::hud_countdown_max.get());
    set(rec, hudrec::countdown, v);
    hud_record_set_float_clamped(rec, F_COUNTDOWN, v, 0.0f, entry::hud_countdown_bound.get());
}

void update_elements(CpuContext& ctx, u32 rec, u32 entity) {
    gcall<entry::hud_elem_player_status>(ctx, rec, entity);
    gcall<entry::hud_elem_side_status>(ctx, rec, entity);
    gcall<entry::hud_elem_post>(ctx, rec, entity);
    gcall<entry::hud_elem_marker_bearing>(ctx, rec, entity);
    gcall<entry::hud_elem_scores>(ctx, rec, entity);
    gcall<entry::hud_elem_gauge>(ctx, rec, entity);
    gcall<entry::hud_elem_target>(ctx, rec, entity);
    gcall<entry::hud_elem_speed>(ctx, rec, entity);
    gcall<entry::hud_elem_weapons>(ctx, rec, entity);
    gcall<entry::hud_elem_entity_values>(ctx, rec, entity);
    gcall<entry::hud_elem_notices>(ctx, rec);
    gcall<entry::hud_elem_countdown>(ctx, rec);
}
}  // namespace

HudPair hud_slot_pair(CpuContext& ctx, u32 obj, VOff slot, u32* answer) {
    GuestFrame frame(ctx, 8);
    wrf(frame.at(0), 0.0f);
    wrf(frame.at(4), 0.0f);
    const u32 v = gcall_virtual(ctx, obj, slot, frame.at(0), frame.at(4));
    if (answer != nullptr) *answer = v;
    return {rdf(frame.at(0)), rdf(frame.at(4))};
}

u32 hud_entity_type(u32 entity) { return get(object_root_of(entity, Flavour::id_vbase), oroot::type_id); }
u32 hud_entity_id(u32 entity) { return root_id(entity, Flavour::id_vbase); }

u32 hud_entity_player(CpuContext& ctx, u32 entity) {
    const u32 id = gcall_virtual(ctx, entity, hudent::PLAYER_ID);
    return gcall<entry::id_table_find_vbase12_p>(ctx, u32{entry::player_replica_table}, id, 1u);
}

u32 hud_entity_side(CpuContext& ctx, u32 entity) {
    return gcall<entry::team_to_side>(ctx, gcall_virtual(ctx, entity, hudent::TEAM));
}

// Takes (record, entity).
GUEST_FUNCTION(hud_update_elements, 0x08B2CED0) { update_elements(ctx, ctx.a0(), ctx.a1()); }

// Takes an entity; answers its kind 0 to 5. The first two labels resume inside the vehicle rule
// with registers nothing describes; the four case bodies answer their constant kinds.
GUEST_REGION(hud_entity_kind, 0x08B2F7A4, 0x08B2F7F4, 0x08B2F82C, 0x08B2F83C, 0x08B2F844, 0x08B2F84C, 0x08B2F854) {
    using L = hud_entity_kind_label;
    switch (const L at = GUEST_LABEL(hud_entity_kind)) {
    case L::at_08B2F7A4: ctx.v0() = entity_kind(ctx, ctx.a0()); break;
    case L::at_08B2F83C: ctx.v0() = 5; break;
    case L::at_08B2F844: ctx.v0() = 3; break;
    case L::at_08B2F84C: ctx.v0() = 0; break;
    case L::at_08B2F854: ctx.v0() = 2; break;
    case L::at_08B2F7F4:
    case L::at_08B2F82C: label_fatal(ctx, at);
    }
}

// Takes (record, entity).
GUEST_FUNCTION(hud_elem_scores, 0x08B2DFF4) { scores(ctx, ctx.a0(), ctx.a1()); }

// Takes (record, side). The label resumes at the limit's store with registers nothing describes.
GUEST_REGION(hud_side_scores, 0x08B2E07C, 0x08B2E0F0) {
    using L = hud_side_scores_label;
    switch (const L at = GUEST_LABEL(hud_side_scores)) {
    case L::at_08B2E07C: side_scores(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08B2E0F0: label_fatal(ctx, at);
    }
}

// Takes (record, entity). The labels resume after the vehicle's look-up, at the speed's
// rounding and at the ratio's store, where which register keeps the record is not described.
GUEST_REGION(hud_elem_speed, 0x08B2EDB8, 0x08B2EE70, 0x08B2EEFC, 0x08B2EF30) {
    using L = hud_elem_speed_label;
    switch (const L at = GUEST_LABEL(hud_elem_speed)) {
    case L::at_08B2EDB8: speed(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08B2EE70:
    case L::at_08B2EEFC:
    case L::at_08B2EF30: label_fatal(ctx, at);
    }
}

// Takes (record, entity).
GUEST_FUNCTION(hud_elem_entity_values, 0x08B2F170) { entity_values(ctx, ctx.a0(), ctx.a1()); }
// Takes the record.
GUEST_FUNCTION(hud_elem_notices, 0x08B2F23C) { notices(ctx, ctx.a0()); }
// Takes the record.
GUEST_FUNCTION(hud_elem_countdown, 0x08B2F4F8) { countdown(ctx.a0()); }

// The soldier companion's frame: its own clock, hazard damage, the soldier's two periodic reports
// to the logic nodes, the dead body's settling, what is near and around the soldier, health
// regeneration, the ageing of the timed effects and then the companion base's own frame.
#include "game/animation/controllers/entries.h"
#include "game/campaign/entries.h"
#include "game/engine/entries.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/soldier_companion.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/logic/core/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/players/entries.h"
#include "game/simulation/entries.h"
#include "game/teams/turnmode/entries.h"

using namespace soldier_companion;

namespace {
constexpr u32 NO_ID = OBJECT_ID_NONE;
constexpr u32 DAMAGE_RECORD_SIZE = 32;
constexpr Field<u32, 4> damage_attacker;
constexpr Field<u32, 8> damage_id;
constexpr Field<float, 12> damage_amount;
constexpr Field<u32, 32> owner_id;
constexpr Field<float, 424> first_event_wait;
constexpr Field<float, 428> second_event_wait;
constexpr Field<float, 432> countdown432;
constexpr Field<float, 440> second_event_value;
constexpr Field<float, 452> clock;
constexpr u32 ON_BODY_REST = 1u << 14;       // config: mirrors the body's support flag
constexpr u32 SOLDIER_FIRST_EVENT = 1u << 2; // of the soldier's state word
constexpr u32 FIRST_COLUMN = 5, COLUMN_SPAN = 5;  // columns 5..9 give the second event
constexpr Field<float, 92> selected_value;   // of the weapon set's selected object

constexpr VOff TAKE_DAMAGE = 8_vb;      // on the companion: (record)
constexpr VOff REGENERATES = 172_vb;    // on the companion: () -> non-zero
constexpr VOff SIM_POSITION = 20_vb;    // on the simulation part: () -> three floats
constexpr VOff SOLDIER_COLUMN = 380_vb; // on the soldier: () -> its current column
constexpr VOff REPORT = 20_vb;          // on the logic-event service

float dt() { return entry::game_delta.get(); }
u32 sim(u32 c) { return c + SIM_AT; }
float health(u32 c) { return get(sim(c), simo::health); }
u32 own_id(u32 c) { return get(c + OBJECT_AT, oroot::id); }
u32 own_type(u32 c) { return get(c + OBJECT_AT, oroot::type_id); }

void report(CpuContext& ctx, u32 c, u32 flag, float value) {
    const u32 service = entry::g_stimulus_board.get();
    if (service == 0) return;
    const u32 pos = gcall_virtual(ctx, sim(c), SIM_POSITION);
    gcall_virtual(ctx, service, REPORT, own_id(c), own_type(c), pos, flag, value);
}

// The selected object of the weapon set, 0 when there is none. The selection byte comes with
// the replicated state: one that would reach past the set selects nothing.
u32 selected_object(u32 c) {
    namespace ws = weapon_set_layout;
    const u32 set_ = get(c, weapon_set);
    if (set_ == 0) return 0;
    const u32 slot = rd8(set_ + ws::FIRST_BYTE);
    return slot < ws::FIRST_REACH ? rd32(set_ + ws::FIRST_WORDS + 4 * slot) : 0u;
}

void settle_dead_body(CpuContext& ctx, u32 body) {
    if (gcall<entry::simbody_test_flag29>(ctx, body) == 0) gcall<entry::simbody_set_flag29>(ctx, body, 1u);
    if (gcall<entry::simbody_is_disabled>(ctx, body) != 0) return;
    if (gcall<entry::simbody_test_flag25>(ctx, body) == 1) {
        gcall<entry::simbody_set_disabled>(ctx, body, 1u);
    } else if (!(gcall<entry::simbody_test_flag23>(ctx, body) == 1 && gcall<entry::simbody_test_flag22>(ctx, body) == 1)) {
        gcall<entry::simbody_set_flag23>(ctx, body, 1u);
        gcall<entry::simbody_set_flag22>(ctx, body, 1u);
    }
}

float regeneration_rate(CpuContext& ctx, u32 c) {
    if (gcall_virtual(ctx, c, REGENERATES) != 0) return entry::soldier_companion_regen_rate.get();
    if (entry::hub_active.get() != 0)
        return gcall_f<entry::team_factor_kind208>(ctx, gcall<entry::team_to_side>(ctx, (u32)get(c, team)));
    return 0.0f;
}
// The frame's own ageing of the timed effects. Unlike the stand-alone tick, an effect that runs
// out here goes through the effect's end routine, so the id of whoever spread it is forgotten too.
void age_effects(CpuContext& ctx, u32 c) {
    for (u32 i = 0; i < effect_count; ++i) {
        if ((get(c, effects_on) & (1u << i)) == 0) continue;
        const float elapsed = rdf(c + effect_elapsed + 4 * i) + dt();
        wrf(c + effect_elapsed + 4 * i, elapsed);
        if (elapsed > rdf(c + effect_duration + 4 * i)) gcall<entry::soldier_companion_effect_end>(ctx, c, i);
    }
}
}  // namespace

// a0 companion: the three countdowns run down; then the soldier's periodic reports go to the
// logic nodes, the first while the soldier may give it and a weapon is selected, the second
// while the soldier is in one of the columns that give it.
GUEST_FUNCTION(soldier_companion_report_events, 0x08A41D8C) {
    const u32 c = ctx.a0();
    set(c, first_event_wait, get(c, first_event_wait) - dt());
    set(c, second_event_wait, get(c, second_event_wait) - dt());
    set(c, countdown432, get(c, countdown432) - dt());
    const u32 id = own_id(c);
    if (id == NO_ID) return;
    const u32 soldier_ = lod_entity_find(id);
    if (soldier_ == 0) return;
    if ((get(soldier_, soldier::state_flags) & SOLDIER_FIRST_EVENT) != 0 && get(c, first_event_wait) <= 0.0f) {
        if (const u32 selected = selected_object(c)) {
            report(ctx, c, 1u, get(selected, selected_value));
            set(c, first_event_wait, entry::soldier_companion_event_period.get());
        }
    }
    if (get(c, second_event_wait) <= 0.0f) {
        const u32 column = gcall_virtual(ctx, soldier_, SOLDIER_COLUMN);
        if (column - FIRST_COLUMN < COLUMN_SPAN) {
            report(ctx, c, 0u, get(c, second_event_value));
            set(c, second_event_wait, entry::soldier_companion_event_period.get());
        }
    }
}

// a0 companion: one frame.
GUEST_FUNCTION(soldier_companion_update, 0x08A41FE0) {
    const u32 c = ctx.a0();
    set(c, clock, get(c, clock) + dt());
    if (gcall<entry::soldier_companion_hazard_test>(ctx, c) != 0) {
        GuestFrame frame(ctx, DAMAGE_RECORD_SIZE);
        const u32 record = frame.base();
        gcall<entry::ref_slot_reset_framed>(ctx, record);
        set(record, damage_attacker, own_id(c));
        set(record, damage_id, get(c, owner_id));
        set(record, damage_amount, entry::soldier_companion_hazard_damage.get());
        gcall_virtual(ctx, c, TAKE_DAMAGE, record);
    }
    if (health(c) > 0.0f) gcall<entry::soldier_companion_report_events>(ctx, c);
    const u32 body = get(sim(c), simo::handle);
    if (health(c) <= 0.0f && body != 0) settle_dead_body(ctx, body);
    if (health(c) > 0.0f) {
        if (gcall<entry::id_in_high_range>(ctx, c) != 0) {
            set(c, nearby_id, gcall<entry::companion_pick_vehicle>(ctx, c, word260.at(c)));
            set(c, container_id, gcall<entry::soldier_companion_find_container>(ctx, c));
        } else {
            const bool rests = body == 0 || gcall<entry::simbody_test_flag28>(ctx, body) != 0;
            set(c, config, rests ? get(c, config) | ON_BODY_REST : get(c, config) & ~ON_BODY_REST);
        }
    }
    const float h = health(c), m = get(sim(c), simo::health_max);
    if (h > 0.0f && m > h) {
        const float rate = regeneration_rate(ctx, c);
        if (rate > 0.0f) {
            const float next = rate * dt() + h;
            gcall<entry::object_float40_set>(ctx, sim(c), next >= m ? m : next);
        }
    }
    age_effects(ctx, c);
    gcall<entry::companion_base_update>(ctx, c);
}

// The random ownership events: when one of the module's timers fires, the sectors of its group
// are scored afresh, one sector is drawn for each kind of event in proportion to its score, and
// one of the three events is drawn by the configured weights: a neutral sector is captured, a
// held one made neutral, or a sector's boost flag toggled. Every draw steps the second generator.
#include "game/events/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/entries.h"
#include "game/sectors/entries.h"
#include "game/sectors/tuning.h"
#include "game/sectors/sector.h"
#include "game/math/game_rng.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/platform/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/toolkit/toolkit.h"

namespace {
// The group mask of a module timer (the timers' record keeps it after its id, event and flag).
constexpr Field<u32, 12> timer_group_mask;

// Setting name hashes: the score bonuses and the three event weights.
constexpr u32 SET_BOOST_BONUS = 0x23D9F139u, SET_NEUTRAL_BONUS = 0x77952BCDu, SET_THREAT_WEIGHT = 0xF226A9DCu;
constexpr u32 SET_CAPTURE_WEIGHT = 0x9BB8D869u, SET_NEUTRALIZE_WEIGHT = 0xE8B72EEAu, SET_BOOST_WEIGHT = 0xD487A116u;
// The notices: a sector taken, a sector lost; the code names the objects as posts.
constexpr u32 NOTICE_CAPTURED = 0x56925101u, NOTICE_NEUTRAL = 0x63BBC36Fu, NOTICE_CODE = 0x8008u;
// The announcement hashes of the two kinds of sector (3 and 4, and all others).
constexpr u32 TAKEN_A_POST = 0xECBE787Au, TAKEN_B_POST = 0x1810D7ECu, TAKEN_A = 0x9C8A4770u, TAKEN_B = 0x022F9455u;
constexpr u32 LOST_POST = 0x19902240u, LOST = 0x1E56CEF1u;
constexpr u32 ANNOUNCE_FLAG = 1;

// A float setting of the current session record, the default without one.
float setting(CpuContext& ctx, u32 name, float fallback) {
    const u32 record = entry::cfg_record_current.get();
    return record != 0 ? gcall_f<entry::cfg_record_float>(ctx, record, name, fallback) : fallback;
}

// One step of the second generator as a fraction in [0, 1).
float draw() { return u32_to_f32(game_rng_draw(entry::rng_second)) * sector_tuning::RANDOM_FRACTION_SCALE; }

bool in_group(u32 s, u32 mask) { return (get(s, sector::group_mask) & mask) != 0; }
bool post_kind(u32 s) { return get(s, sector::kind) == 3 || get(s, sector::kind) == 4; }

void fire(CpuContext& ctx, u16 event, u32 id) {
    if (event != sector::NO_EVENT) gcall<entry::event_fire_id>(ctx, u32{entry::timed_event_dispatch}, u32{event}, id, 0.0f);
}

// The sector's new side is in place: the bound objects follow, the side counts are redone.
void side_settled(CpuContext& ctx, u32 s, u32 side) {
    set(s, sector::side, side);
    gcall<entry::sector_propagate_side>(ctx, s, 0u);
    gcall<entry::team_counts_update>(ctx);
}

// The side a neutral sector falls to: weighted by its links to each side (the stronger side gets
// the strength ratio on top), a coin when both weights are zero.
u32 side_drawn(CpuContext& ctx, u32 s) {
    const u32 strong = entry::stronger_side.get();
    const float ratio = entry::side_strength_ratio.get();
    float w1 = gcall_f<entry::sector_side_link_weight>(ctx, s, 1u);
    if (strong == 1) w1 += ratio;
    float w0 = gcall_f<entry::sector_side_link_weight>(ctx, s, 0u);
    if (strong == 0) w0 += ratio;
    const float sum = w1 + w0;
    if (sum != 0.0f) return draw() * sum < w1 ? 1u : 0u;
    if (w1 != 0.0f) return 1;
    if (w0 != 0.0f) return 0;
    return game_rng_draw(entry::rng_second) & 1u;
}

struct Scores {
    float boost = 0.0f, neutralize = 0.0f, capture = 0.0f;
};

// The three scores of a sector of the group (all zero when it is locked or not capturable).
Scores scores_of(CpuContext& ctx, u32 s, float enemy, float boost_bonus, float neutral_bonus, float threat_weight) {
    Scores out;
    if (get(s, sector::capturable) == 0 || gcall<entry::sector_side_locked>(ctx, s) != 0) return out;
    const u32 side = get(s, sector::side), strong = entry::stronger_side.get();
    const float ratio = entry::side_strength_ratio.get(), base = sector_tuning::SCORE_BASE;
    const bool boosted = get(s, sector::boosted) != 0;
    const float b = boosted ? base + boost_bonus : base;
    const float threat = u32_to_f32(get(s, sector::threat_count)) * threat_weight;
    if (side == sector::SIDE_NEUTRAL) {
        out.capture = b + enemy + threat;
    } else {
        out.neutralize = b + enemy + threat;
        if (side != strong) out.neutralize += ratio;
    }
    out.boost = base;
    if (boosted) {
        out.boost += boost_bonus;
        if (side == strong) out.boost += ratio;
    } else if (side != strong) {
        out.boost += ratio;
    }
    if (side == sector::SIDE_NEUTRAL) out.boost += neutral_bonus;
    out.boost += enemy;
    out.boost += threat;
    return out;
}
}  // namespace

// a0 group mask: every sector's scores afresh, then one sector drawn for each event (0 when the
// scores of that event are all zero). It alone reads the boosted sector's bonus setting.
GUEST_ENTRY_RULE(sector_scores_update, passes cfg_record_float a1 0x23D9F139)
GUEST_FUNCTION_ENTRY_UNKNOWN(sector_scores_update) {
    const u32 mask = ctx.a0();
    const float fallback = entry::sector_score_bonus_default.get();
    const float boost_bonus = setting(ctx, SET_BOOST_BONUS, fallback);
    const float neutral_bonus = setting(ctx, SET_NEUTRAL_BONUS, fallback);
    const float threat_weight = setting(ctx, SET_THREAT_WEIGHT, fallback);
    {
        // Each source of the group makes its nearest opponent more of a target.
        IdLiveWalk walk(ctx, entry::sector_table, false, Flavour::game);
        for (u32 s = walk.next(); s != 0; s = walk.next()) {
            if (!in_group(s, mask)) continue;
            const u32 t = gcall<entry::sector_nearest_opponent_id>(ctx, s);
            if (t == OBJECT_ID_NONE) continue;
            if (const u32 target = key0_table_find(entry::sector_table, t))
                set(target, sector::threat_count, get(target, sector::threat_count) + 1);
        }
    }
    Scores total;
    {
        IdLiveWalk walk(ctx, entry::sector_table, false, Flavour::game);
        for (u32 s = walk.next(); s != 0; s = walk.next()) {
            set(s, sector::score_boost, 0.0f);
            set(s, sector::score_neutralize, 0.0f);
            set(s, sector::score_capture, 0.0f);
            const float enemy = gcall_f<entry::sector_enemy_link_weight>(ctx, s);
            if (!in_group(s, mask)) continue;
            const Scores sc = scores_of(ctx, s, enemy, boost_bonus, neutral_bonus, threat_weight);
            set(s, sector::score_boost, sc.boost);
            set(s, sector::score_neutralize, sc.neutralize);
            set(s, sector::score_capture, sc.capture);
            total.boost += sc.boost;
            total.neutralize += sc.neutralize;
            total.capture += sc.capture;
        }
    }
    entry::sector_pick_boost.set(0);
    entry::sector_pick_neutralize.set(0);
    entry::sector_pick_capture.set(0);
    if (total.boost == 0.0f && total.neutralize == 0.0f && total.capture == 0.0f) return;
    float left_boost = draw() * total.boost;
    float left_neutralize = draw() * total.neutralize;
    float left_capture = draw() * total.capture;
    // One pass of the roulette: the first sector whose score passes what is left of its draw.
    const auto spin = [](const GuestVar<u32>& pick, float& left, u32 s, float score) {
        if (pick.get() != 0) return;
        if (score > left) pick.set(s);
        left -= score;
    };
    IdLiveWalk walk(ctx, entry::sector_table, false, Flavour::game);
    for (u32 s = walk.next(); s != 0; s = walk.next()) {
        spin(entry::sector_pick_boost, left_boost, s, get(s, sector::score_boost));
        spin(entry::sector_pick_neutralize, left_neutralize, s, get(s, sector::score_neutralize));
        spin(entry::sector_pick_capture, left_capture, s, get(s, sector::score_capture));
    }
}

// a0 group mask: one random event for the group's sectors. A drawn event without a sector falls
// to the next one (capture, neutralize, boost toggle). It alone reads the capture weight setting.
GUEST_ENTRY_RULE(sector_events_roll, passes cfg_record_float a1 0x9BB8D869)
GUEST_FUNCTION_ENTRY_UNKNOWN(sector_events_roll) {
    gcall<entry::sector_scores_update>(ctx, ctx.a0());
    const float capture = setting(ctx, SET_CAPTURE_WEIGHT, entry::sector_event_weight_default.get());
    const float neutralize = setting(ctx, SET_NEUTRALIZE_WEIGHT, entry::sector_event_weight_default.get());
    const float boost = setting(ctx, SET_BOOST_WEIGHT, entry::sector_boost_weight_default.get());
    const float r = draw() * (neutralize + boost + capture);
    const u32 to_capture = entry::sector_pick_capture.get(), to_neutralize = entry::sector_pick_neutralize.get();
    if (r <= capture && to_capture != 0) {
        gcall<entry::sector_capture>(ctx, to_capture);
    } else if (r <= capture + neutralize && to_neutralize != 0) {
        gcall<entry::sector_neutralize>(ctx, to_neutralize);
    } else if (const u32 s = entry::sector_pick_boost.get()) {
        set(s, sector::boosted, get(s, sector::boosted) != 0 ? u8{0} : u8{1});
    }
}

// a0 module timer: the events of its group.
GUEST_FUNCTION_ENTRY_UNKNOWN(sector_timer_fire) { gcall<entry::sector_events_roll>(ctx, get(ctx.a0(), timer_group_mask)); }

// a0 sector (0: nothing): a held sector goes to the other side, a neutral one to a side drawn by
// its links; the players are told, the sector's events fire and its progress starts over.
// It alone raises the captured notice itself.
GUEST_ENTRY_RULE(sector_capture, passes side_event_raise a0 0x56925101)
GUEST_FUNCTION_ENTRY_UNKNOWN(sector_capture) {
    const u32 s = ctx.a0();
    if (s == 0) return;
    const u32 side = get(s, sector::side), id = get(s, sector::id);
    const u32 taken = side == 1 ? 0u : side == 0 ? 1u : side_drawn(ctx, s);
    gcall<entry::side_event_raise>(ctx, NOTICE_CAPTURED, taken, id, NOTICE_CODE);
    fire(ctx, get(s, sector::event_on_change), id);
    const u32 a = post_kind(s) ? TAKEN_A_POST : TAKEN_A, b = post_kind(s) ? TAKEN_B_POST : TAKEN_B;
    u16 event = 0;
    if (taken == 1) {
        gcall<entry::net_msg_8d_send>(ctx, b, a, id, 1u, ANNOUNCE_FLAG);
        event = get(s, sector::event_on_side1);
    } else {
        gcall<entry::net_msg_8d_send>(ctx, a, b, id, 0u, ANNOUNCE_FLAG);
        event = get(s, sector::event_on_side0);
    }
    fire(ctx, event, id);
    set(s, sector::progress, 0.0f);
    side_settled(ctx, s, taken);
}

// a0 sector (0: nothing): it becomes neutral; the players are told and its event fires. It
// alone raises the neutral notice itself.
GUEST_ENTRY_RULE(sector_neutralize, passes side_event_raise a0 0x63BBC36F)
GUEST_FUNCTION_ENTRY_UNKNOWN(sector_neutralize) {
    const u32 s = ctx.a0();
    if (s == 0) return;
    const u32 side = get(s, sector::side), id = get(s, sector::id);
    gcall<entry::side_event_raise>(ctx, NOTICE_NEUTRAL, side, id, NOTICE_CODE);
    fire(ctx, get(s, sector::event_on_neutral), id);
    const u32 h = post_kind(s) ? LOST_POST : LOST;
    const u32 other = gcall<entry::other_side>(ctx, side);
    if (side != 0) gcall<entry::net_msg_8d_send>(ctx, 0u, h, id, other, ANNOUNCE_FLAG);
    else gcall<entry::net_msg_8d_send>(ctx, h, 0u, id, other, ANNOUNCE_FLAG);
    side_settled(ctx, s, sector::SIDE_NEUTRAL);
}

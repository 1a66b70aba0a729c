// How a post changes hands: every frame it counts the live on-foot soldiers inside its upright
// cylinder, team by team. One team alone drains a post that is not its own and refills its own;
// two teams at once freeze it and run the contest clock, which ends with a neutral post. An owned
// and quiet post gives its owner's side a periodic event.
#include "game/engine/entries.h"
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/level/level.h"
#include "game/flow/session/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/logic/sensors/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/players/records/session_player.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/level/capture_post.h"
#include "game/replicated/level/entries.h"
#include "game/simulation/entries.h"

namespace {
using namespace cpost;
constexpr u32 TEAM_NONE = rsim::TEAM_NONE;
constexpr u32 SIDE_A = 0;
constexpr u32 ANNOUNCE_HELD = 0x63B9F10Au, ANNOUNCE_LOST = 0x63BBC36Fu, ANNOUNCE_TAKEN = 0x56925101u, ANNOUNCE_CREDIT = 0x9955263Du;
constexpr u32 KEY_TAKEN = 10000, KEY_NEUTRAL = 10001, KEY_TAKEN_SIDE_A = 10002, KEY_TAKEN_SIDE_B = 10003;
// The simulation part's position query and the game object's active query.
constexpr VOff VT_SIM_POSITION = 0x14_vb, VT_OBJECT_ACTIVE = 0x3C_vb;
// A body's bounds: minimum and maximum x, then y, then z.
constexpr u32 BOUNDS_MIN_X = 0, BOUNDS_MAX_X = 4, BOUNDS_MIN_Y = 8, BOUNDS_MIN_Z = 16, BOUNDS_MAX_Z = 20;

bool in_capture_game_type() {
    const i32 t = entry::session_game_type.get();
    return t >= 1 && t <= 4;
}
u32 side_of(CpuContext& ctx, u32 team) { return gcall<entry::team_to_side>(ctx, team); }
float step_time() { return entry::game_delta.get(); }  // the game's step: 0 while it is paused

// Every live soldier of the soldiers' table (those being removed are passed over); `act`
// returns true to end the walk.
template <typename Act>
void each_soldier(CpuContext& ctx, Act&& act) {
    level::id_table_walk_with(ctx, entry::member_table, id_table_purge_deleted, [&](u32 s) {
        return root_removing(s, Flavour::id_vbase) ? false : act(s);
    });
}

bool cylinder_contains(const float* c, const float* p) {
    const float dy = p[1] - c[1], dx = p[0] - c[0], dz = p[2] - c[2];
    return dy <= entry::capture_zone_top.get() && entry::capture_zone_bottom.get() <= dy &&
           dx * dx + dz * dz <= entry::capture_zone_radius_sq.get();
}

bool unit_inside(CpuContext& ctx, u32 post, u32 s) {
    const u32 sim = rsim_sim_part(s);
    const u32 at = gcall_virtual(ctx, sim, VT_SIM_POSITION);
    float p[3] = {rdf(at), rdf(at + 4), rdf(at + 8)};
    if (const u32 body = get(sim, simo::handle)) {
        // The bottom centre of the body's bounds.
        const u32 b = gcall<entry::simbody_get_sub328>(ctx, body);
        const float k = entry::capture_zone_centre_factor.get();
        p[0] = (rdf(b + BOUNDS_MIN_X) + rdf(b + BOUNDS_MAX_X)) * k;
        p[1] = rdf(b + BOUNDS_MIN_Y);
        p[2] = (rdf(b + BOUNDS_MIN_Z) + rdf(b + BOUNDS_MAX_Z)) * k;
    }
    const u32 own = gcall_virtual(ctx, rsim_sim_part(post), VT_SIM_POSITION);
    const float c[3] = {rdf(own), rdf(own + 4), rdf(own + 8)};
    return cylinder_contains(c, p);
}

bool counts_unit(CpuContext& ctx, u32 post, u32 s) {
    if (s == 0) return false;
    if (gcall_virtual(ctx, rsim_object_part(s), VT_OBJECT_ACTIVE) == 0) return false;
    if (get(rsim_sim_part(s), simo::health) <= 0.0f) return false;
    if (gcall<entry::has_object_id>(ctx, s) == 0) return false;
    if (gcall<entry::id_in_high_range>(ctx, s) == 0 && (get(post, flags) & PLAYERS_ONLY) != 0) return false;
    return gcall<entry::capture_post_logic_unit_inside>(ctx, post, s) != 0;
}

// The players behind the team's soldiers in the zone get the capture in their books and hear
// of it.
void credit_capturers(CpuContext& ctx, u32 post, u32 team) {
    each_soldier(ctx, [&](u32 s) {
        if (!(gcall<entry::capture_post_logic_counts_unit>(ctx, post, s) != 0) || get(s, rsim::team) != team) return false;
        const u32 o = get(s, companion::controller_id);
        if (o == OBJECT_ID_NONE) return false;
        if (const u32 r = id_table_find(entry::spawner_table, o, true, Flavour::game))
            gcall<entry::report_count_captures>(ctx, get(r, splayer::slot_ref));
        if (const u32 w = id_table_find(entry::owner_table, o, true, Flavour::game))
            gcall<entry::announce_to_owner>(ctx, ANNOUNCE_CREDIT, w, post);
        return false;
    });
}

void set_owner(CpuContext& ctx, u32 post, u32 team) {
    const u32 root = rsim_object_part(post);
    if (team == TEAM_NONE) {
        gcall<entry::announce_to_side>(ctx, ANNOUNCE_LOST, side_of(ctx, get(post, rsim::team)), post);
        gcall<entry::object_fire_links>(ctx, root, KEY_NEUTRAL);
    } else {
        gcall<entry::announce_to_side>(ctx, ANNOUNCE_TAKEN, side_of(ctx, team), post);
        credit_capturers(ctx, post, team);
        gcall<entry::object_fire_links>(ctx, root, KEY_TAKEN);
        gcall<entry::object_fire_links>(ctx, root, side_of(ctx, team) == SIDE_A ? KEY_TAKEN_SIDE_A : KEY_TAKEN_SIDE_B);
    }
    set(post, rsim::team, team);
    set(post, capturing_team, TEAM_NONE);
    set(post, hold, get(post, hold_max));
    set(post, spare_word, 0u);
    gcall<entry::team_counts_update>(ctx);
}

void hold_tick(CpuContext& ctx, u32 post) {
    if (get(post, rsim::team) == TEAM_NONE || get(post, contested_timer) > 0.0f) {
        if (get(post, tick_timer) > 0.0f) set(post, tick_timer, 0.0f);
        return;
    }
    set(post, tick_timer, get(post, tick_timer) + step_time());
    if (get(post, tick_timer) <= entry::capture_tick_period.get()) return;
    if ((get(post, flags) & INACTIVE) == 0)
        gcall<entry::announce_to_side>(ctx, ANNOUNCE_HELD, side_of(ctx, get(post, rsim::team)), post);
    set(post, tick_timer, 0.0f);
}

void update(CpuContext& ctx, u32 post) {
    gcall<entry::replicated_update_base>(ctx, post);
    if (in_capture_game_type()) return;
    if ((get(post, flags) & INACTIVE) != 0) return;
    gcall<entry::capture_post_logic_hold_tick>(ctx, post);
    u32 found = TEAM_NONE;
    float strength = 0.0f;
    bool contested = false;
    each_soldier(ctx, [&](u32 s) {
        if (!(gcall<entry::capture_post_logic_counts_unit>(ctx, post, s) != 0)) return false;
        const u32 t = get(s, rsim::team);
        if (found != TEAM_NONE && found != t) {
            contested = true;
            return true;
        }
        found = t;
        set(post, last_unit_id, get(rsim_object_part(s), oroot::id));
        strength += gcall_f<entry::soldier_capture_strength>(ctx, s);
        return false;
    });
    if (contested) {
        if (get(post, contested_timer) <= 0.0f) set(post, contested_timer, entry::capture_contest_time.get());
        set(post, contested_timer, get(post, contested_timer) - step_time());
        if (get(post, contested_timer) <= 0.0f) gcall<entry::capture_post_logic_set_owner>(ctx, post, TEAM_NONE);
        return;
    }
    set(post, contested_timer, 0.0f);
    const float top = entry::capture_rate_max.get();
    const float rate = strength < top ? strength : top;
    if (found == TEAM_NONE) return;
    const u32 owner = get(post, rsim::team), drainer = get(post, capturing_team);
    const float step = step_time() * rate;
    if (found == owner) {
        const float v = get(post, hold) + step, max = get(post, hold_max);
        set(post, hold, v < max ? v : max);
    } else if (owner != TEAM_NONE || drainer == TEAM_NONE || drainer == found) {
        set(post, hold, get(post, hold) - step);
        if (get(post, hold) <= 0.0f) gcall<entry::capture_post_logic_set_owner>(ctx, post, owner == TEAM_NONE ? found : TEAM_NONE);
        set(post, capturing_team, found);
    } else {
        // Another team had half drained this neutral post: the newcomer first fills it again.
        set(post, hold, get(post, hold) + step);
        if (get(post, hold) >= get(post, hold_max)) {
            set(post, capturing_team, found);
            set(post, hold, get(post, hold_max));
        }
    }
}
}  // namespace

// a0 post: the frame step.
GUEST_FUNCTION_ENTRY_UNKNOWN(capture_post_logic_update) { update(ctx, ctx.a0()); }
// a0 post.
GUEST_FUNCTION_ENTRY_UNKNOWN(capture_post_logic_hold_tick) { hold_tick(ctx, ctx.a0()); }
// a0 post, a1 soldier or 0; v0 1 when the soldier counts for the post.
GUEST_FUNCTION_ENTRY_UNKNOWN(capture_post_logic_counts_unit) { ctx.v0() = counts_unit(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u; }
// a0 post, a1 soldier; v0 1 when the soldier stands in the post's zone.
GUEST_FUNCTION_ENTRY_UNKNOWN(capture_post_logic_unit_inside) { ctx.v0() = unit_inside(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u; }
// a0 centre, a1 point (three floats each); v0 1 when the point lies in the zone's cylinder.
GUEST_FUNCTION_ENTRY_UNKNOWN(cylinder_contains) {
    const u32 c = ctx.a0(), p = ctx.a1();
    const float cv[3] = {rdf(c), rdf(c + 4), rdf(c + 8)}, pv[3] = {rdf(p), rdf(p + 4), rdf(p + 8)};
    ctx.v0() = cylinder_contains(cv, pv) ? 1u : 0u;
}
// a0 post, a1 team (4: neutral).
GUEST_FUNCTION_ENTRY_UNKNOWN(capture_post_logic_set_owner) { set_owner(ctx, ctx.a0(), ctx.a1()); }

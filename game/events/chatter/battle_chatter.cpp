// Battle chatter: every few seconds a tracked player hears a line about how the match stands
// for its side. A census of the markers and flyers (at most once a frame), where the player
// stands and a fixed tree of choices pick the line, announced to the player's side. Only the
// machine with local authority speaks, and only in game type 0.
#include "game/engine/entries.h"
#include "game/entities/starfighter/entries.h"
#include "game/events/entries.h"
#include "game/events/events.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/events/chatter/entries.h"
#include "game/sectors/containers.h"
#include "game/libcxx/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/dlist.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/platform/entries.h"
#include "game/players/local_controller.h"
#include "game/players/records/entries.h"
#include "game/replicated/level/capture_post.h"
#include "game/session/snapshot/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
namespace cnode {
// Layout of the 24-byte node kept for each tracked player. The evaluations write the flags,
// nearest slot and near bytes, pick_line reads them, and node_update owns the countdown and the
// stored line.
constexpr Field<u8, 0> in_flyer;
constexpr Field<u8, 1> friendly_flyer;
constexpr Field<u32, 4> nearest;
// A plain offset, so the size assertion below does not cover it. Indexes 0 to 2 take bytes 8 to
// 10, which leaves the line at 12 untouched; a fourth index would still fit, a fifth would
// overwrite the line.
constexpr u32 ENEMY_NEAR = 8;  // u8 per marker 0, 1 and 2 (equally near)
constexpr Field<u32, 12> line;
constexpr Field<u32, 16> player;
constexpr Field<float, 20> countdown;
constexpr u32 size = 24;
static_assert(fields_fit(size, in_flyer, friendly_flyer, nearest, line, player, countdown));
}  // namespace cnode
// What the census reads of the level's map markers (the record's view is map_marker): their kind
// word tells the owner marker and the slot markers apart, and the slot markers file themselves
// under their start side.
namespace marker {
constexpr u32 ROLE_OWNER = 1, ROLE_SLOT = 3, KIND_OWNER_4 = 4;
}  // namespace marker
// SLOTS bounds both the marker slots and the per-side counters, since each of those arrays has
// three words here.
constexpr u32 SLOTS = 3, NO_TEAM = 4, NO_ID = 999;
constexpr u32 AUTHORITY_QUERY = 0;
constexpr Field<u32, 1168> flyer_state;
constexpr u32 FLYER_STATE_OUT = 1u << 3;
constexpr Field<u8, 692> flyer_docked;
constexpr VOff VEHICLE_BUSY_SLOT = 0x18_vb;
constexpr VOff CONTROLLER_SLOT = 0x38_vb;
constexpr VOff TEAM_SLOT = 0x58_vb;
constexpr VOff ACTIVE_SLOT = 0x74_vb;
constexpr VOff POSITION_SLOT = 0x13C_vb;
// Bit 1 is tested before bit 2 in pick_line, and a mode with neither takes the position branches.
// MODE_POSITIONS only decides whether eval_positions measures anything.
constexpr u32 MODE_BIT1 = 2, MODE_BIT2 = 4, MODE_POSITIONS = 8;
constexpr u32 SPECIAL_CONFIG = 0x002EFEB5u;
constexpr Field<u32, 32> cfg_word32;

u32 team_of(CpuContext& ctx, u32 e) { return gcall_virtual(ctx, e, TEAM_SLOT); }
u8 enemy_near(u32 node, u32 k) { return rd8(node + cnode::ENEMY_NEAR + k); }

// The authority query is made only in game type 0, because the type test comes first and ends the
// expression.
bool active_here(CpuContext& ctx) {
    return entry::session_game_type.get() == 0 && gcall<entry::has_local_authority>(ctx, AUTHORITY_QUERY) != 0;
}

// Rebuilds the marker globals from nothing, so a marker that has gone leaves no stale address in
// marker_by_slot. The slots hold object addresses, which is why the census has to run before
// eval_positions reads them in the same frame.
void census_markers(CpuContext& ctx) {
    entry::marker_owner_side.set(SIDE_NONE);
    for (u32 i = 0; i < SLOTS; ++i) {
        wr32(entry::marker_by_slot + 4 * i, 0);
        wr32(entry::marker_count_by_side + 4 * i, 0);
    }
    IdLiveWalk walk(ctx, entry::territory_table, false, Flavour::game);
    // The counter ends the walk after 1,048,576 objects even if the table never yields 0.
    for (u32 m = walk.next(), n = 0; m != 0 && n < (1u << 20); m = walk.next(), ++n) {
        const u32 side = get(m, map_marker::side), slot = get(m, map_marker::start_side), role = get(m, map_marker::kind);
        // Filed by start side, not by the side that holds it now, so a slot number can later be
        // compared with a side number. If two slot markers share a start side, the later one in
        // the walk stays.
        if (role == marker::ROLE_SLOT && slot < SLOTS) wr32(entry::marker_by_slot + 4 * slot, m);
        if (role == marker::ROLE_OWNER) {
            entry::marker_owner_side.set(side);
            entry::owner_marker_kind4.set(get(m, map_marker::state) == marker::KIND_OWNER_4 ? 1 : 0);
        }
        // Counted under the marker's present side; a side of 3 or more is skipped, as it would
        // write past the three counters. Two positional markers on side 1 leave a count of 2
        // there, which gives an opponent of side 1 the "two or more" line in pick_line.
        if ((get(m, map_marker::screen_mask) & map_marker::POSITIONAL) != 0 && side < SLOTS)
            wr32(entry::marker_count_by_side + 4 * side, rd32(entry::marker_count_by_side + 4 * side) + 1);
    }
}

// One presence byte per side, not a count: several flyers of a side still leave 1. Both bytes are
// cleared first, so a side without a matching flyer reads 0.
void census_flyers(CpuContext& ctx) {
    wr8(entry::side_has_flyer, 0);
    wr8(entry::side_has_flyer + 1, 0);
    IdLiveWalk walk(ctx, entry::flyer_table, true, Flavour::id_vbase);
    for (u32 f = walk.next(), n = 0; f != 0 && n < (1u << 20); f = walk.next(), ++n) {
        if (gcall<entry::flyer_is_kind_c>(ctx, f) == 0) continue;
        const u32 team = team_of(ctx, f);
        // A flyer without a team is never put through team_to_side; it gets SIDE_NONE and fails
        // the next test, so no byte is written for it.
        const u32 side = team != NO_TEAM ? gcall<entry::team_to_side>(ctx, team) : SIDE_NONE;
        if (side < SIDE_NONE) wr8(entry::side_has_flyer + side, 1);
    }
}

bool silent(CpuContext& ctx, u32 node) {
    const u32 p = get(node, cnode::player);
    // Tested first: outside the playing state the player counts as silent whatever its entity is.
    if (get(p, lpc::state) != lpc::STATE_PLAYING) return true;
    const u32 id = get(p, lpc::entity);
    // A playing player with no entity is not silent and can still be given a line.
    if (id == NO_ID) return false;
    const u32 v = gcall<entry::id_table_find_l>(ctx, u32{entry::ground_vehicle_table}, id, 1u);
    // The id is looked up among ground vehicles only, so a player whose entity is anything else
    // finds 0 here and is not silent.
    return v != 0 && gcall_virtual(ctx, v, VEHICLE_BUSY_SLOT) != 0;
}

// Clears both flags before any lookup, so each early return means "no flyer". The two flags are
// independent: the first depends on the flyer's state, the second on its kind and team.
void eval_flyer(CpuContext& ctx, u32 node) {
    set(node, cnode::in_flyer, u8{0});
    set(node, cnode::friendly_flyer, u8{0});
    const u32 p = get(node, cnode::player), id = get(p, lpc::entity);
    if (id == NO_ID) return;
    const u32 f = id_table_find(entry::flyer_table, id, true, Flavour::id_vbase);
    if (f == 0) return;
    // Needs both bit 3 of the state clear and the docked byte at 0. A state of 8 leaves the flag
    // at 0, while the team test further down may still set the friendly flag.
    if ((get(f, flyer_state) & FLYER_STATE_OUT) == 0 && get(f, flyer_docked) == 0) set(node, cnode::in_flyer, u8{1});
    if (gcall<entry::flyer_is_kind_c>(ctx, f) == 0) return;
    // The flyer's team, then the player's.
    const u32 flyer_team = team_of(ctx, f);
    if (flyer_team == get(p, lpc::team)) set(node, cnode::friendly_flyer, u8{1});
}

// Sorts the player's own entity and its enemies by the nearer of marker slots 0 and 1. The own
// entity sets the nearest slot, each enemy sets the byte of its slot, and teammates change
// nothing.
void eval_positions(CpuContext& ctx, u32 node) {
    set(node, cnode::nearest, SIDE_NONE);
    for (u32 k = 0; k < SLOTS; ++k) wr8(node + cnode::ENEMY_NEAR + k, 0);
    // Without this mode bit the reset values stand: no nearest slot and no enemy near, which
    // pick_line then reads as they are.
    if ((entry::mode_flags.get() & MODE_POSITIONS) == 0) return;
    const u32 p = get(node, cnode::player);
    const u32 player_id = root_id(p, Flavour::shared), player_team = get(p, lpc::team);
    IdLiveWalk walk(ctx, entry::render_object_table, true, Flavour::id_vbase);
    for (u32 e = walk.next(), n = 0; e != 0 && n < (1u << 20); e = walk.next(), ++n) {
        const bool own = gcall_virtual(ctx, e, CONTROLLER_SLOT) == player_id;
        const u32 team = team_of(ctx, e);
        // The player's own entity is kept even without a team, since only its position matters;
        // others need a team to be told apart from friends.
        if (!own && team == NO_TEAM) continue;
        if (gcall_virtual(ctx, e, ACTIVE_SLOT) == 0) continue;
        // Starting values for slots with no marker: an empty slot competes with this stored
        // squared distance instead of a measured one.
        float d[2] = {rdf(entry::chatter_far_sq), rdf(entry::chatter_far_sq + 4)};
        const Vec3 at = vec3_at(gcall_virtual(ctx, e, POSITION_SLOT));
        for (u32 k = 0; k < 2; ++k)
            if (const u32 m = rd32(entry::marker_by_slot + 4 * k)) {
                const Vec3 v = vec3_at(m + map_marker::x.offset) - at;
                // Squared distances are enough, as they are only compared: 30 units from slot 0
                // and 40 from slot 1 give 900 and 1600, so slot 0 is nearer.
                d[k] = dot3(v, v);
            }
        // Equal distances give 2, which matches neither slot and marks the third byte for an
        // enemy.
        const u32 k = d[0] < d[1] ? 0u : d[0] > d[1] ? 1u : 2u;
        if (own) set(node, cnode::nearest, k);
        else if (team != player_team) wr8(node + cnode::ENEMY_NEAR + k, 1);
        // Ends the walk early once nothing more can change the answer for slots 0 and 1: both have
        // an enemy near and the player's own slot is known.
        if (enemy_near(node, 1) != 0 && enemy_near(node, 0) != 0 && get(node, cnode::nearest) != SIDE_NONE) break;
    }
}

// The tree of choices: the other side's state and level, the mode, where the player stands.
u32 pick_line(CpuContext& ctx, u32 node) {
    const u32 p = get(node, cnode::player);
    const u32 side = gcall<entry::team_to_side>(ctx, get(p, lpc::team));
    if (side >= SIDE_NONE) return 0;
    const u32 other = gcall<entry::other_side>(ctx, side);
    const u32 mode = entry::mode_flags.get();
    const u32 cfg = entry::cfg_record_current.get();
    const bool special = cfg != 0 && get(cfg, cfg_word32) == SPECIAL_CONFIG;
    const u32 x = rd32(entry::side_status + 4 * other), y = rd32(entry::side_presence_words + 4 * other);
    const u32 y_own = rd32(entry::side_presence_words + 4 * side), x_own = rd32(entry::side_status + 4 * side);
    const u32 near = get(node, cnode::nearest);
    const bool enemy_own = enemy_near(node, side) != 0;
    const bool fly_own = rd8(entry::side_has_flyer + side) != 0, fly_other = rd8(entry::side_has_flyer + other) != 0;
    const bool in_flyer = get(node, cnode::in_flyer) != 0, friendly = get(node, cnode::friendly_flyer) != 0;
    const u32 cnt = rd32(entry::marker_count_by_side + 4 * other);
    // Line for the other side's positional markers: two or more, exactly one, or 0 for none, and 0
    // means nothing is said.
    const u32 count = cnt >= 2 ? 0xB68602B7u : cnt == 1 ? 0xEC7D5F47u : 0u;
    // Under the special configuration the fallback becomes the marker count line, so it can be 0
    // as well.
    const u32 fallback = special ? count : 0x549BD12Cu;
    // Bit 1 wins: a mode of 6 has both bits set and still takes only the bit 1 branches.
    const bool bit1 = (mode & MODE_BIT1) != 0, bit2 = !bit1 && (mode & MODE_BIT2) != 0;
    // The other side's status word outranks its presence word: when it is set, y is never looked
    // at.
    if (x != 0) {
        if (bit1) return in_flyer ? fallback : count;
        if (bit2) return y_own != 0 ? fallback : (fly_other ? 0x82200708u : fallback);
        // Nearest slot and side share numbering, as slots are filed by start side. A side 0 player
        // nearer to slot 1, or equally near to both, gets the first line; nearer to slot 0, the
        // enemy byte for slot 0 decides.
        return near != side ? 0x5C3717E0u : (enemy_own ? 0xB9A791A3u : fallback);
    }
    if (y != 0) {
        if (bit1) {
            // In a special configuration a player in a flyer is not caught here and goes on to the
            // owner marker tests.
            if (in_flyer && !special) return 0x549BD12Cu;
            if (entry::owner_marker_kind4.get() != 0) return count;
            // With no owner marker the census leaves SIDE_NONE, which no valid side equals, so the
            // second line is chosen.
            return side == entry::marker_owner_side.get() ? 0xD72D63DAu : 0x31961876u;
        }
        if (bit2) return y_own != 0 ? 0x3FA41624u : (fly_other ? 0x82200708u : 0x3FA41624u);
        if (near == other) return 0xBE9F7892u;
        return x_own != 0 ? 0x5C3717E0u : (enemy_own ? 0xB9A791A3u : 0x306F2A09u);
    }
    // From here on both of the other side's words are 0.
    if (bit1) return in_flyer ? 0x303970DFu : 0x5A3EF351u;
    if (bit2) {
        // The player's own friendly flyer comes before either side's flyer presence.
        if (friendly) return 0x7D599C83u;
        if (y_own != 0) return fly_own ? 0xA0AE9FC3u : 0x5A317A79u;
        return fly_other ? 0x82200708u : 0x5A317A79u;
    }
    if (near == other) return 0x9E25C87Au;
    return x_own != 0 ? 0x5C3717E0u : (enemy_own ? 0xB9A791A3u : 0x303970DFu);
}

void node_update(CpuContext& ctx, u32 node, float dt) {
    const float left = get(node, cnode::countdown) - dt;
    set(node, cnode::countdown, left);
    // Strictly below zero: a countdown that lands exactly on 0 waits one more frame.
    if (!(left < 0.0f)) return;
    const bool quiet = gcall<entry::chatter_node_silent>(ctx, node) != 0;
    if (!quiet) {
        // The first node due in a frame takes the census for the others; chatter_update clears the
        // mark. Frames in which no audible player is due take none.
        if (entry::chatter_census_done.get() == 0) {
            gcall<entry::chatter_marker_census>(ctx);
            gcall<entry::chatter_flyer_census>(ctx);
            entry::chatter_census_done.set(1);
        }
        // Both evaluations have to precede the pick, which reads only what they and the census
        // stored.
        gcall<entry::chatter_eval_flyer>(ctx, node);
        gcall<entry::chatter_eval_positions>(ctx, node);
    }
    // The countdown restarts at the full period and the overshoot is dropped: with a period of 20
    // and 0.3 left below zero, the next wait is 20, not 19.7. A silent player's period is scaled
    // by its factor.
    const float period = entry::chatter_period.get();
    set(node, cnode::countdown, quiet ? period * entry::chatter_silent_factor.get() : period);
    // Also runs for a silent player, on the fields of its last evaluation; the result is stored
    // but not sent.
    const u32 line = gcall<entry::chatter_pick_line>(ctx, node);
    set(node, cnode::line, line);
    const u32 p = get(node, cnode::player);
    // The final 1 marks the line as a property hash, so the receiver finds the sound through its
    // entity's definition. The 0 before it makes the message's filter the opposite side's code,
    // while the hash itself is filled in only for the player's side.
    if (!quiet && p != 0 && line != 0)
        gcall<entry::net_msg_8d_send_team>(ctx, line, gcall<entry::team_to_side>(ctx, get(p, lpc::team)), 0u, 1u);
}

void list_clear(CpuContext& ctx) {
    const u32 list = entry::chatter_list;
    dlist_delete_values(ctx, list);
}
}  // namespace

// Each frame: the tracked players' countdowns run and those that run out get their line.
GUEST_REGION(chatter_update, 0x08B4E9C4, 0x08B4EA08) {
    using L = chatter_update_label;
    // Only the label at the region's start runs the body; the inner ones go to label_fatal. The
    // regions below follow the same pattern.
    switch (const L at = GUEST_LABEL(chatter_update)) {
    case L::at_08B4E9C4: break;
    case L::at_08B4EA08: label_fatal(ctx, at);
    }
    // While chatter is inactive the countdowns stand still and resume where they stopped.
    if (!active_here(ctx)) return;
    // Has to come before the loop, or the nodes would pick lines from an earlier frame's census.
    entry::chatter_census_done.set(0);
    const float dt = entry::game_delta.get();
    u32 n = get(u32{entry::chatter_list}, dlist::head);
    // The link is read after the node's update, so an update must not take its own list node out.
    for (u32 i = 0; n != 0 && i < DLIST_WALK_LIMIT; ++i, n = get(n, dlist_node::next))
        gcall<entry::chatter_node_update>(ctx, get(n, dlist_node::value), dt);
}

GUEST_REGION(chatter_active, 0x08B4E988, 0x08B4E9A4) {
    using L = chatter_active_label;
    switch (const L at = GUEST_LABEL(chatter_active)) {
    case L::at_08B4E988: break;
    case L::at_08B4E9A4: label_fatal(ctx, at);
    }
    ctx.v0() = active_here(ctx) ? 1u : 0u;
}

// a0 node, a1 player: the first countdown; the fields the evaluations write start at 0 (a silent
// player's stored line reads them before any evaluation ran).
GUEST_FUNCTION(chatter_node_init, 0x08B4EB0C) {
    const u32 node = ctx.a0();
    // The fill covers the whole node, so it has to come before the player and the countdown are
    // stored.
    guest_fill(node, 0, cnode::size);
    set(node, cnode::player, ctx.a1());
    set(node, cnode::countdown, entry::chatter_first_delay.get());
}

// a0 player: v0 1 when it is tracked from now on, 0 for no player.
GUEST_REGION(chatter_track_player, 0x08B4E8C8, 0x08B4E924, 0x08B4E93C) {
    using L = chatter_track_player_label;
    switch (const L at = GUEST_LABEL(chatter_track_player)) {
    case L::at_08B4E8C8: break;
    case L::at_08B4E924:
    case L::at_08B4E93C: label_fatal(ctx, at);
    }
    const u32 player = ctx.a0();
    // The level start passes on whatever the search for player 0 returned, so 0 can arrive here;
    // nothing is allocated for it.
    if (player == 0) {
        ctx.v0() = 0;
        return;
    }
    const u32 node = gcall<entry::cxx_operator_new>(ctx, cnode::size);
    gcall<entry::chatter_node_init>(ctx, node, player);
    // Added at the front, so the latest player is updated first. There is no search for an
    // existing node: a player tracked twice has two countdowns.
    dlist_push_front(ctx, entry::chatter_list, node);
    ctx.v0() = 1;
}

GUEST_REGION(chatter_clear, 0x08B4EA3C, 0x08B4EA78, 0x08B4EAA0) {
    using L = chatter_clear_label;
    switch (const L at = GUEST_LABEL(chatter_clear)) {
    case L::at_08B4EA3C: break;
    case L::at_08B4EA78:
    case L::at_08B4EAA0: label_fatal(ctx, at);
    }
    // Called at level end before the announcer is switched off; the nodes it clears are those
    // chatter_track_player allocated.
    list_clear(ctx);
}

// a0 node, f12 frame delta.
GUEST_REGION(chatter_node_update, 0x08B4EC08, 0x08B4EC40, 0x08B4EC74) {
    using L = chatter_node_update_label;
    switch (const L at = GUEST_LABEL(chatter_node_update)) {
    case L::at_08B4EC08: break;
    case L::at_08B4EC40:
    case L::at_08B4EC74: label_fatal(ctx, at);
    }
    node_update(ctx, ctx.a0(), ctx.getf(12));
}

// a0 node: v0 1 while the player is not playing or sits in a busy ground vehicle.
GUEST_REGION(chatter_node_silent, 0x08B4EB24, 0x08B4EB48, 0x08B4EBD0) {
    using L = chatter_node_silent_label;
    switch (const L at = GUEST_LABEL(chatter_node_silent)) {
    case L::at_08B4EB24: break;
    case L::at_08B4EB48:
    case L::at_08B4EBD0: label_fatal(ctx, at);
    }
    ctx.v0() = silent(ctx, ctx.a0()) ? 1u : 0u;
}

GUEST_REGION(chatter_eval_flyer, 0x08B4ED1C, 0x08B4EDB0, 0x08B4EDEC) {
    using L = chatter_eval_flyer_label;
    switch (const L at = GUEST_LABEL(chatter_eval_flyer)) {
    case L::at_08B4ED1C: break;
    case L::at_08B4EDB0:
    case L::at_08B4EDEC: label_fatal(ctx, at);
    }
    eval_flyer(ctx, ctx.a0());
}

GUEST_REGION(chatter_eval_positions, 0x08B4F2B4, 0x08B4F434, 0x08B4F480, 0x08B4F4A0, 0x08B4F4A8, 0x08B4F550) {
    using L = chatter_eval_positions_label;
    switch (const L at = GUEST_LABEL(chatter_eval_positions)) {
    case L::at_08B4F2B4: break;
    case L::at_08B4F434:
    case L::at_08B4F480:
    case L::at_08B4F4A0:
    case L::at_08B4F4A8:
    case L::at_08B4F550: label_fatal(ctx, at);
    }
    // Relies on marker_by_slot from the marker census, which node_update runs first when it is
    // due.
    eval_positions(ctx, ctx.a0());
}

GUEST_REGION(chatter_pick_line, 0x08B4F674, 0x08B4F718, 0x08B4F720, 0x08B4F7B0, 0x08B4F880, 0x08B4F884, 0x08B4F8C4) {
    using L = chatter_pick_line_label;
    switch (const L at = GUEST_LABEL(chatter_pick_line)) {
    case L::at_08B4F674: break;
    case L::at_08B4F718:
    case L::at_08B4F720:
    case L::at_08B4F7B0:
    case L::at_08B4F880:
    case L::at_08B4F884:
    case L::at_08B4F8C4: label_fatal(ctx, at);
    }
    // A result of 0 means there is nothing to say.
    ctx.v0() = pick_line(ctx, ctx.a0());
}

GUEST_REGION(chatter_marker_census, 0x08B4F05C, 0x08B4F160, 0x08B4F168, 0x08B4F1F8, 0x08B4F218, 0x08B4F220) {
    using L = chatter_marker_census_label;
    switch (const L at = GUEST_LABEL(chatter_marker_census)) {
    case L::at_08B4F05C: break;
    case L::at_08B4F160:
    case L::at_08B4F168:
    case L::at_08B4F1F8:
    case L::at_08B4F218:
    case L::at_08B4F220: label_fatal(ctx, at);
    }
    census_markers(ctx);
}

GUEST_REGION(chatter_flyer_census, 0x08B4EE38, 0x08B4EF28, 0x08B4EF94, 0x08B4EFB4, 0x08B4EFBC) {
    using L = chatter_flyer_census_label;
    switch (const L at = GUEST_LABEL(chatter_flyer_census)) {
    case L::at_08B4EE38: break;
    case L::at_08B4EF28:
    case L::at_08B4EF94:
    case L::at_08B4EFB4:
    case L::at_08B4EFBC: label_fatal(ctx, at);
    }
    census_flyers(ctx);
}

GUEST_FUNCTION(chatter_nop, 0x08B4F994) {}

GUEST_STATIC_INIT(chatter_file_statics, 0x08B4F99C, 0x08B4FAA8, 0x08B4FAC8, 0x08B4FA90) {
    late_list_file_statics(ctx, construct, entry::chatter_list, entry::chatter_colours, entry::chatter_colour_scale.get());
}

// The redistribution: units of the team whose turn it is go from a location it holds to a linked
// one it also holds, within the receiver's free room, then the turn goes on to the turn start.
#include "game/teams/phases/end_phases.h"
#include "game/objects/id_table_walk.h"
#include "game/objects/objects.h"
#include "game/replicated/base/replicated.h"
#include "game/replicated/graph/entries.h"
#include "game/replicated/graph/graph.h"
#include "game/teams/board/board.h"
#include "game/teams/board/entries.h"
#include "game/teams/control/entries.h"
#include "game/teams/control/team_settings.h"
#include "game/teams/hub/entries.h"
#include "game/teams/hub/turn_hub.h"
#include "game/teams/phases/entries.h"
#include "game/ui/entries.h"
#include "game/ui/widgets/entries.h"
#include "game/toolkit/entry_rule_form.h"

using namespace redistribution_phase;

namespace {
// These index the hub input's latch bytes for this phase only: LATCH_ACT is 1 here but 6 in the
// site action phase, so the constants cannot be shared between the two files.
constexpr u32 LATCH_END = 0, LATCH_ACT = 1, LATCH_CANCEL = 2, LATCH_SKIP = 3;
constexpr u32 SOUND_ACCEPT = 1, SOUND_BACK = 2;
// MSG_NOT_OWN and MSG_BAD_TARGET carry the same keys as the site action phase's MSG_NOT_OWN and
// MSG_FULL, so a changed key has to change in both files.
constexpr u32 MSG_NOT_OWN = 0x1691155du, MSG_CANNOT_GIVE = 0xde8807bdu;
constexpr u32 MSG_NO_TARGET = 0x37a1c58du, MSG_BAD_TARGET = 0xadeba8d6u;
constexpr i32 SOURCE = 0, TARGET = 1, AMOUNT = 2, WAIT_SOURCE = 3, WAIT_TARGET = 4;
constexpr i32 PHASE_TURN_START = 10;
constexpr u32 VIEW_LOCATION = 3;

u32 hub_now() { return entry::manager_singleton.get(); }
// Reading leaves the latch set, so every test within one update sees the same press.
bool latch(u32 i) { return rd8(entry::hub_input + hub_in::latch(i)) != 0; }
void sound(CpuContext& ctx, u32 s) { gcall<entry::ui_sound_play>(ctx, s); }
void message(CpuContext& ctx, u32 key) { gcall<entry::hub_message_show>(ctx, key); }
u32 location(CpuContext& ctx, u32 id) { return gcall<entry::location_find>(ctx, id); }
u32 location_id(u32 loc) { return get(rsim_object_part(loc), oroot::id); }

// The first location linked to location `id` whose twin has the same owner as its own twin, or
// 999. The twins hold the links and owner words walked here; without a twin there is none.
u32 friendly_neighbour(CpuContext& ctx, u32 id) {
    if (id == hub::NO_ID) return hub::NO_ID;
    const u32 here = node_replica_find(id);
    if (here == 0) return hub::NO_ID;
    const u32 owner = get(here, lnrep::owner_id);
    u32 found = hub::NO_ID;
    // Returning false goes on to the next link; returning true ends the walk with the first match.
    id_table_each(ctx, here + lnrep::links, true, nlrep::PART, [&](u32 link) {
        // A link may name `id` at either end. For id 7, both (7, 12) and (12, 7) give 12 as the
        // far end.
        const u32 a = get(link, nlrep::end_a), b = get(link, nlrep::end_b);
        const u32 far = node_replica_find(a == id ? b : a);
        if (far == 0 || get(far, lnrep::owner_id) != owner) return false;
        found = wobj::id_of(far);
        return true;
    });
    return found;
}

// The current team may give from location `id`: it holds more than the least garrison there and
// a linked location of its own can take them.
bool source_valid(CpuContext& ctx, u32 id) {
    const u32 loc = location(ctx, id);
    // Ownership is read from the logic object here, while the neighbour search compares the owner
    // words of the replicated twins.
    if (loc == 0 || get(loc, lnlogic::owner_id) != get(hub_now(), hub::current_team)) return false;
    const u32 least = static_cast<u32>(team_setting(ctx, TeamSetting::min_garrison));
    // The comparison is strict: with a least garrison of 1, a location holding 1 unit is refused
    // and one holding 2 passes.
    if (!(least < static_cast<u32>(get(loc, lnlogic::value)))) return false;
    return gcall<entry::friendly_neighbour_find>(ctx, id) != hub::NO_ID;
}

// Step 0. The act latch is tested first, so an end latch raised in the same update is ignored. A
// refused source clears the selection and stays at this step.
void choose_source(CpuContext& ctx, u32 self) {
    const u32 h = hub_now();
    if (latch(LATCH_ACT)) {
        const u32 id = get(h, hub::source_location);
        if (gcall<entry::redistribution_source_valid>(ctx, id) != 0) {
            set(self, sub_state, TARGET);
            sound(ctx, SOUND_ACCEPT);
            return;
        }
        set(u32{entry::hub_input}, hub_in::selected_location, hub::NO_ID);
        const u32 loc = location(ctx, id);
        // A location that cannot be found counts as "cannot give", not as another owner's.
        const bool other_owner = loc != 0 && get(loc, lnlogic::owner_id) != get(h, hub::current_team);
        message(ctx, other_owner ? MSG_NOT_OWN : MSG_CANNOT_GIVE);
    } else if (latch(LATCH_END)) {
        set(self, finished, u8{1});
        sound(ctx, SOUND_BACK);
    }
}

// Step 1. Cancel wins over act. An accepted target starts the amount at one unit step; a refused
// one only shows a message and the step stays.
void choose_target(CpuContext& ctx, u32 self) {
    const u32 h = hub_now();
    if (latch(LATCH_CANCEL)) {
        set(self, sub_state, SOURCE);
        sound(ctx, SOUND_BACK);
        return;
    }
    if (!latch(LATCH_ACT)) return;
    const u32 target = get(h, hub::target_location);
    if (gcall<entry::location_owned_by_current_team>(ctx, h, target) != 0 &&
        gcall<entry::location_is_full>(ctx, h, target) == 0) {
        set(self, amount, static_cast<u32>(team_setting(ctx, TeamSetting::unit_step)));
        set(self, sub_state, AMOUNT);
        sound(ctx, SOUND_ACCEPT);
        if (const u32 team = gcall<entry::team_account_find>(ctx, get(h, hub::current_team))) {
            u32 listener = team;
            // When a machine plays the giving team, the cue is addressed to the account found
            // through the team list; otherwise the team is its own listener.
            if (phase_team_is_machine(ctx, team)) listener = gcall<entry::team_account_find>(ctx, gcall<entry::team_list_find>(ctx, h));
            // Without a next account the guest reads the team code of no object; ours stays quiet.
            if (listener != 0)
                gcall<entry::voice_cue_reinforce>(ctx, get(team, account::team), get(listener, account::team));
        }
        return;
    }
    message(ctx, target == hub::NO_ID ? MSG_NO_TARGET : MSG_BAD_TARGET);
}

// Changes nothing when a location or the account is missing, or when the target no longer belongs
// to the current team. After a move the target becomes the hub input's source location.
void move(CpuContext& ctx, u32 self, u32 h, u32 team) {
    const u32 s = location(ctx, get(h, hub::source_location)), t = location(ctx, get(h, hub::target_location));
    if (s == 0 || t == 0 || team == 0 || get(t, lnlogic::owner_id) != get(h, hub::current_team)) return;
    set(self, moved_elsewhere, u8{0});
    set(self, moved, u8{1});
    const u32 cap = gcall<entry::owner_logic_node_cap>(ctx, team, location_id(t));
    const u32 room = cap - static_cast<u32>(get(t, lnlogic::value));
    // The amount is cut to the free room: with a cap of 20, 17 units there and 5 chosen, room is
    // 3, so 3 units leave the source and the target ends at 20.
    const u32 n = get(self, amount) < room ? get(self, amount) : room;
    set(self, amount, n);
    set(s, lnlogic::value, static_cast<i32>(static_cast<u32>(get(s, lnlogic::value)) - n));
    set(s, lnlogic::step_amount, get(s, lnlogic::step_amount) - n);
    set(t, lnlogic::step_amount, get(t, lnlogic::step_amount) + n);
    set(t, lnlogic::value, static_cast<i32>(static_cast<u32>(get(t, lnlogic::value)) + n));
    set(u32{entry::hub_input}, hub_in::source_location, location_id(t));
}

// Step 2. The amount is adjusted before the latches are read, so a confirmation in the same update
// moves the adjusted number.
void amount_step(CpuContext& ctx, u32 self) {
    const u32 h = hub_now();
    set(self, amount, gcall<entry::order_amount_adjust>(ctx, get(self, amount)));
    const u32 team = gcall<entry::team_account_find>(ctx, get(h, hub::current_team));
    // End confirms here just as act does, whereas at the source step it leaves without moving
    // anything. The phase finishes even if move() returned early.
    if (latch(LATCH_END) || latch(LATCH_ACT)) {
        move(ctx, self, h, team);
        set(self, finished, u8{1});
        set(self, amount, 0u);
        sound(ctx, SOUND_ACCEPT);
    } else if (latch(LATCH_CANCEL)) {
        set(self, amount, 0u);
        set(self, sub_state, SOURCE);
        // Cancel goes back to choosing the source, not the target.
        sound(ctx, SOUND_BACK);
    }
    // This comes last so that the account's pending count follows the final amount: the chosen
    // number while choosing, 0 after a confirmation or a cancel.
    if (team != 0) set(team, account::pending, get(self, amount));
}

// `finished` is cleared first and tested last, so it reflects this update alone and the phase
// request goes out in the same update that sets it.
void update(CpuContext& ctx, u32 self) {
    const u32 h = hub_now();
    set(self, finished, u8{0});
    hub_status_clear();
    const u32 team = gcall<entry::team_account_find>(ctx, get(h, hub::current_team));
    // Prompts are written only for a team with an account that no machine plays; the steps
    // themselves run either way.
    const bool prompt = team != 0 && !phase_team_is_machine(ctx, team);
    // The step is read once and its prompt is written before its work, so a step change shows and
    // takes effect at the next update.
    switch (get(self, sub_state)) {
    case SOURCE:
        if (prompt) {
            const u32 row = get(h, hub::view_mode) == VIEW_LOCATION ? 0u : 6u;
            hub_status_put(row, 1, 2, 0, gcall<entry::turn_hub_view_class>(ctx, h));
        }
        choose_source(ctx, self);
        break;
    case TARGET:
        if (prompt) hub_status_put(7, 0, 0, 1, 2);
        choose_target(ctx, self);
        break;
    case AMOUNT:
        if (prompt) hub_status_put(4, 0, 0, 1, 5);
        amount_step(ctx, self);
        break;
    case WAIT_SOURCE:
        if (latch(LATCH_CANCEL)) set(self, sub_state, SOURCE);
        break;
    case WAIT_TARGET:
        if (latch(LATCH_CANCEL)) set(self, sub_state, TARGET);
        break;
    default: break;
    }
    // Skip is read after the step has run, so it ends the phase from any step without undoing what
    // that step did.
    if (latch(LATCH_SKIP)) set(self, finished, u8{1});
    if (get(self, finished) != 0) set(u32{entry::hub_input}, hub_in::requested_phase, PHASE_TURN_START);
}

// Also reached on a resumed turn, through the base's resume, so the choice starts over at the
// source. `finished` needs no reset because update() clears it.
void enter(u32 self) {
    set(self, amount, 0u);
    set(u32{entry::hub_input}, hub_in::selected_location, hub::NO_ID);
    hub_status_clear();
    set(self, sub_state, SOURCE);
}
}  // namespace

// a0 the component.
GUEST_FUNCTION_ENTRY_UNKNOWN(redistribution_phase_enter) { enter(ctx.a0()); }
GUEST_ENTRY_RULE(redistribution_phase_update, table redistribution_phase_image_table 0x08)
GUEST_FUNCTION_ENTRY_UNKNOWN(redistribution_phase_update) { update(ctx, ctx.a0()); }
// a0 location id; v0 1 when the current team may give units from it.
GUEST_FUNCTION_ENTRY_UNKNOWN(redistribution_source_valid) { ctx.v0() = source_valid(ctx, ctx.a0()) ? 1u : 0u; }
// a0 location id; v0 the id of its first linked location with the same owner, or 999.
GUEST_FUNCTION_ENTRY_UNKNOWN(friendly_neighbour_find) { ctx.v0() = friendly_neighbour(ctx, ctx.a0()); }

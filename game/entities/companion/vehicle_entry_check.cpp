// Whether a candidate may get into a vehicle's seat, answered as a small code ordered from least
// to most willing (the seat choice compares it with each member's threshold). A seat that cannot
// take the candidate may hand the question to the next member of its ring.
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/held_table.h"
#include "game/entities/companion/vehicle_companion.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameplay/entries.h"
#include "game/logic/core/entries.h"
#include "game/logic/kind_c/entries.h"
#include "game/logic/rules/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/session/messages/entries.h"

using namespace vehicle_companion;

namespace {
enum Answer : u32 { UNAVAILABLE = 0, CHOSEN = 1, NAMED = 2, REFUSED = 3, SEAT = 4, HEAD_SEAT = 5 };

constexpr u32 A_ONE_TEAM = 1u << 1;
constexpr u32 C_PLAYERS_ONLY = 1u << 6, C_ENTRY_OPEN = 1u << 9;
constexpr u32 CANDIDATE_CHOSEN = (1u << 7) | 1u;  // both bits of the candidate's flag word
constexpr u32 TEAM_NONE = 4;
constexpr u32 REQUIRED_TEAM = 0xBEEB1A1Cu;
constexpr u16 GROUND_VEHICLE_TYPE = 0x801E;
constexpr i32 GAME_TYPE_OPEN_GROUND = 5;

constexpr Field<float, 40> sim_health;
constexpr Field<u32, 44> named_id;  // of a table-R object
constexpr VOff VT_ENTRY_CHECK = 260_vb, VT_GROUND_BUSY = 20_vb, VT_ROOT_ACTIVE = 60_vb;

struct Check {
    CpuContext& ctx;
    u32 c, candidate;
    bool follow;

    bool high(u32 obj) const { return gcall<entry::id_in_high_range>(ctx, obj) != 0; }  // its controller is a player
    bool is_head() const { return get(c, ring_head) == own_id(c); }
    u32 seat_answer() const { return is_head() ? HEAD_SEAT : SEAT; }

    // The next member's own answer when the ring is to be followed; false when there is none.
    bool delegate(u32& answer) const {
        if (get(c, ring_next) == get(c, ring_head) || !follow) return false;
        const u32 m = find_member(get(c, ring_next));
        if (m == 0) return false;
        answer = gcall_virtual(ctx, m, VT_ENTRY_CHECK, candidate, follow ? 1u : 0u);
        return true;
    }

    u32 run() const {
        if ((get(c, flags_c) & C_ENTRY_OPEN) == 0) return REFUSED;
        if ((get(c, flags_c) & C_PLAYERS_ONLY) != 0) {
            const u32 m = gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, candidate, 1u);
            if (m != 0 && get(m, companion::controller_id) != NONE && !high(m)) return REFUSED;
        }
        const bool flagged = gcall<entry::class_flag_query>(ctx, c) != 0;
        if (!(get(companion::sim_part(c), sim_health) > 0.0f) || gcall<entry::part200_node_has_kind_5>(ctx, c) != 0) {
            u32 answer = 0;
            if (delegate(answer)) return answer;
            return flagged ? UNAVAILABLE : REFUSED;
        }
        const u32 root = companion::object_part(c);
        if (flagged || (get(root, oroot::flags) & oroot::REMOVING) != 0 || gcall_virtual(ctx, root, VT_ROOT_ACTIVE) == 0)
            return UNAVAILABLE;
        // From here the object table is held, so it is let go on every way out.
        const HeldTable held(ctx, entry::type8018_objects_by_id);
        if (held.first(Flavour::id_vbase, [&](u32 o) { return get(o, named_id) == candidate; }) != 0) return NAMED;
        return held_steps();
    }

    u32 held_steps() const {
        const u32 team = get(c, companion::team);
        const u32 p = gcall<entry::id_table_find_p>(ctx, u32{entry::entity_id_table}, candidate, 1u);
        bool ok = team == TEAM_NONE;
        if (p != 0) {
            if ((get(c, flags_a) & A_ONE_TEAM) != 0) {
                const u32 required = gcall<entry::param_get_word>(ctx, get(c, properties), REQUIRED_TEAM, TEAM_NONE);
                if (required != get(p, companion::team)) return REFUSED;
            }
            if ((get(p, companion::flags) & CANDIDATE_CHOSEN) == CANDIDATE_CHOSEN) return CHOSEN;
            ok = ok || get(p, companion::team) == team;
        }
        if (entry::game_type.get() != GAME_TYPE_OPEN_GROUND && get(companion::object_part(c), oroot::type_id) == GROUND_VEHICLE_TYPE &&
            gcall_virtual(ctx, c, VT_GROUND_BUSY) != 0 && team == TEAM_NONE)
            return REFUSED;
        const u32 controller = get(c, companion::controller_id);
        if (get(c, occupant) == NONE && controller == NONE && ok) return seat_answer();
        if (p != 0) {
            const u32 head = is_head() ? c : find_member(get(c, ring_head));
            if (head != 0 && get(head, companion::team) != TEAM_NONE) {
                // The head's side, then the candidate's.
                const u32 head_side = gcall<entry::team_to_side>(ctx, get(head, companion::team));
                const u32 candidate_side = gcall<entry::team_to_side>(ctx, get(p, companion::team));
                if (head_side != candidate_side) return REFUSED;
            }
            if (!high(c) && controller != NONE && high(p)) return seat_answer();
        }
        u32 answer = 0;
        return delegate(answer) ? answer : REFUSED;
    }
};
}  // namespace

// a0 vehicle companion, a1 candidate id, a2 whether to follow the ring; v0 the answer. The other
// labels sit inside the steps (the exit, the side test, the checks after the object scan, and
// the copies of the scan's release), whose registers are not described.
GUEST_REGION(companion_vehicle_entry_check, 0x08A7B79C, 0x08A7B840, 0x08A7B844, 0x08A7BA60, 0x08A7BA80, 0x08A7BA88, 0x08A7BAFC, 0x08A7BB64, 0x08A7BC24, 0x08A7BC44, 0x08A7BC4C, 0x08A7BD1C, 0x08A7BD3C, 0x08A7BD44, 0x08A7BE2C, 0x08A7BE4C, 0x08A7BE54, 0x08A7BEF0, 0x08A7BF10, 0x08A7BF18, 0x08A7C010, 0x08A7C030, 0x08A7C038, 0x08A7C0F8, 0x08A7C118, 0x08A7C120, 0x08A7C1E4, 0x08A7C204, 0x08A7C20C, 0x08A7C2AC, 0x08A7C2CC, 0x08A7C2D4, 0x08A7C35C) {
    using L = companion_vehicle_entry_check_label;
    if (const L at = GUEST_LABEL(companion_vehicle_entry_check); at != L::at_08A7B79C) label_fatal(ctx, at);
    ctx.v0() = Check{ctx, ctx.a0(), ctx.a1(), (ctx.a2() & 0xFFu) != 0}.run();
}

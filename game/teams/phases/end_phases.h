// The phases that settle and close a turn: the played and the automatic battle, the move result,
// the turn start and the game end. Each lies in the hub at its own offset; offsets here are bytes
// from the component's start.
#pragma once
#include "game/teams/phases/phases.h"

// BattlePhase: the capture, the launch of a played battle and the result it comes back with.
namespace battle_phase {
constexpr Field<u32, 4> name_hash;
constexpr Field<u32, 8> object_id;
constexpr Field<u32, 12> winner_code;
constexpr Field<u32, 16> attacker_survivors;
constexpr Field<u32, 20> defender_survivors;
constexpr Field<u8, 24> done;      // skipped: the next update asks for the move order again
constexpr Field<u8, 25> launched;  // captured: the next updates launch once no save runs
constexpr u32 size = 28;
constexpr u32 NAME_HASH = 0xed74a015u;
static_assert(fields_fit(size, phase::vtable, name_hash, object_id, winner_code, attacker_survivors, defender_survivors,
                         done, launched));
}  // namespace battle_phase

// AutoBattlePhase: timed rounds, each taking one unit from one side.
namespace auto_battle_phase {
constexpr Field<float, 4> interval;
constexpr Field<float, 8> elapsed;
constexpr Field<float, 12> share;  // attackers over all fighters, after the last roll
constexpr Field<u32, 16> winner_id;
constexpr Field<u32, 20> winner_code;
constexpr Field<u32, 24> attackers;
constexpr Field<u32, 28> defenders;
constexpr Field<i32, 32> win_chance;  // percent, 1 to 98: a roll below it takes a defender
constexpr u32 size = 36;
constexpr i32 CHANCE_MIN = 1, CHANCE_MAX = 98;
static_assert(fields_fit(size, phase::vtable, interval, elapsed, share, winner_id, winner_code, attackers, defenders,
                         win_chance));
}  // namespace auto_battle_phase

// MoveResultPhase: carries out the order as the hub's move mode says, then waits for the end latch.
namespace move_result_phase {
constexpr Field<u8, 4> game_over;
constexpr Field<i32, 8> acting_code;
constexpr Field<i32, 12> other_code;
constexpr Field<i32, 16> third_value;
constexpr u32 size = 20;
static_assert(fields_fit(size, phase::vtable, game_over, acting_code, other_code, third_value));
}  // namespace move_result_phase

// TurnStartPhase and GameEndPhase: only the table word.
namespace turn_start_phase {
constexpr u32 size = phase::size;
constexpr u32 MARKER_PASSED = 1, MARKER_KEPT = 2;
}  // namespace turn_start_phase
namespace game_end_phase {
constexpr u32 size = phase::size;
}  // namespace game_end_phase

// What the move modes of the hub mean to the phases that apply them.
namespace move_mode {
constexpr u32 OCCUPY = 0, REINFORCE = 1, WON = 2, LOST = 3, NOTHING = 4;
}  // namespace move_mode

// HubStatus: a prompt kind, then four values.
namespace hub_status_words {
constexpr Field<u32, 0> kind;
constexpr u32 value(u32 n) { return 4 * n; }  // n 1 to 4
}  // namespace hub_status_words

struct CpuContext;
// The five status words go to 0.
void hub_status_clear();
// The status kind, then values 1 to 4.
void hub_status_put(u32 kind, u32 v1, u32 v2, u32 v3, u32 v4);
// Whether the machine plays the team of account `acc`.
bool phase_team_is_machine(CpuContext& ctx, u32 acc);
// A closing phase's destruction: its own table word goes back, then the base's destructor runs;
// the deleting form then frees the component.
void phase_destroy(CpuContext& ctx, u32 self, u32 table);
void phase_destroy_and_free(CpuContext& ctx, u32 self, u32 table);
// The listener of the board's voice: the next team when the machine plays `current`, else
// `current` (both accounts, 0 for none).
u32 phase_listener(CpuContext& ctx, u32 current, u32 next);

// Two model-holding nodes of the gameplay code. Both extend the node that carries a model at a
// named point (80 bytes) with two words:
// - the state animation node keeps its held model playing what its owner soldier's state calls
//   for, out of a choice table of the current record set;
// - the tinted model node keeps its held model's paletted texture in its owner's two colours.
#pragma once
#include "game/animation/skeletal/skeletal.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/gameplay/gameplay.h"

namespace state_anim {
constexpr Field<u32, 80> choice_table;  // 68-byte record of the current set, or 0
constexpr Field<u32, 84> default_anim;  // animation key from the definition, 0 = none
constexpr u32 size = 88;
static_assert(fields_fit(size, choice_table, default_anim));
static_assert(model_anode::size == 80);
// The key the table yields when no usable cell is found.
constexpr u32 NO_CELL = 3507;
}  // namespace state_anim

// How a newly chosen animation starts: blended from what plays now, or at once from rest.
struct StateAnimStart {
    u32 flags;
    float blend;
};
StateAnimStart state_anim_start(u32 current, float blend);
// The animation the node's owner calls for on model `m` (the default without a soldier). The
// node's choice table must be set.
u32 state_anim_pick(CpuContext& ctx, u32 node, u32 m);

// The 68-byte choice record: rows of cell references, indexed by the soldier's two state numbers.
namespace anim_choice {
constexpr u32 ROWS = 4;                // MAX_ROWS references, 0 = no row
constexpr u32 MAX_ROWS = 13;
constexpr Field<u32, 56> row_count;
constexpr Field<u32, 60> column_count;
constexpr Field<u32, 64> enabled;      // 0: the table gives nothing
constexpr u32 size = 68;
static_assert(fields_fit(size, row_count, column_count, enabled));
static_assert(ROWS + 4 * MAX_ROWS == 56);
}  // namespace anim_choice

namespace tinted {
constexpr Field<u32, 80> colour_a;  // colours last applied, 0xFFFFFFFF after construction
constexpr Field<u32, 84> colour_b;
constexpr u32 size = 88;
static_assert(fields_fit(size, colour_a, colour_b));
}  // namespace tinted

// A colour word as the palette routine takes it: every byte scaled by the game's two factors and
// rounded, then the lowest and the third byte exchanged. The node's form uses its own factors;
// the controllable entity passes the ones it reads. The conversion saturates as the guest's does
// (NaN and values past the top give all ones in the byte).
u32 tint_palette_colour(u32 word);
u32 tint_palette_colour(u32 word, float scale, float unscale, float half);

// The owner's colour words of a controllable entity (0xFFFFFFFF each after construction).
namespace ctrl_tint {
inline constexpr auto colour_a = controllable::tint_a;
inline constexpr auto colour_b = controllable::tint_b;
}  // namespace ctrl_tint

// What the capturable post's visual steps share: how a local view relates to the post's owner,
// the colour of that relation, the hold fraction a step shows and the start of a point query.
#pragma once
#include "game/engine/engine.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/level/capture_post.h"
#include "game/replicated/level/entries.h"
#include "game/toolkit/toolkit.h"

namespace cpv {
enum class Relation { friendly, enemy, neutral };
constexpr u32 COLOUR_BYTES = 16;

inline float clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
inline void copy(u32 to, u32 from, u32 bytes) {
    for (u32 i = 0; i < bytes; i += 4) wr32(to + i, rd32(from + i));
}
// The shared default place and facing a model point query starts from.
inline void default_place(u32 pos, u32 rot) {
    copy(pos, entry::sim_default_vector, 12);
    copy(rot, entry::sim_default_rotation, 36);
}

// Neutral while nobody owns the post or view `s` has no player.
inline Relation relation(CpuContext& ctx, u32 post, u32 s) {
    const u32 o = get(post, cpw::owner);
    if (o == cpw::OWNER_NONE) return Relation::neutral;
    const u32 player = gcall<entry::registry_walk_find>(ctx, s);
    if (player == 0) return Relation::neutral;
    return get(player, lpc::team) == o ? Relation::friendly : Relation::enemy;
}
// The address of the relation's colour (four floats) among the file's three.
inline u32 colour(Relation r) {
    const u32 i = r == Relation::friendly ? 0u : r == Relation::enemy ? 1u : 2u;
    return scaled_colours(entry::capture_post_view_colours, entry::capture_post_colour_scale) + COLOUR_BYTES * i;
}
// The hold as a share of its maximum, bounded by `full` (full itself when the maximum is 0), and
// run backwards while the post is neutral.
inline float shown_value(u32 post, float full) {
    const float max = get(post, cpw::hold_max);
    const float f = max == 0.0f ? full : clamp(get(post, cpw::hold) / max, 0.0f, full);
    return get(post, cpw::owner) == cpw::OWNER_NONE ? full - f : f;
}
}  // namespace cpv

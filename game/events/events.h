// Record views of the game events module: its keyed trees (headed like the engine's ktree), the
// pooled queue with its queued events, an event's definition, and what the session record
// carries of the events.
#pragma once
#include "game/engine/keyed_tree.h"
#include "game/events/entries.h"
#include "game/sectors/containers.h"
#include "game/objects/objects.h"
#include "game/toolkit/toolkit.h"

// Node shapes of the module's trees: key first, then the value, then the two child links.
constexpr u32 POS_NODE_VALUE = 12;   // a cached position: three floats
constexpr u32 DEF_NODE_VALUE = 28;   // an event definition
constexpr u32 DEF_NODE_LEFT = 32;
constexpr u32 DEF_NODE_SIZE = 40;
constexpr u32 NAME_NODE_SIZE = 16;   // a type id and its name text

// Fills the nine words of a tree header with 0 (empty, unlocked, no parent, default hooks).
void tree_header_clear(u32 tree);
// Gives back every node of a tree whose left link sits at `left` (children first), then the
// pending array; the header keeps its root and count unless `forget_root` asks to clear them.
void tree_empty(CpuContext& ctx, u32 tree, u32 left, bool forget_root);
// A colour of four floats: each listed component times the image's scale.
void colour_put(u32 at, float scale, float r, float g, float b, float a);

// ---- The event queue and its events ------------------------------------------------------------
constexpr u32 QUEUE_CAPACITY = 10;
constexpr u32 QUEUE_ELEMENT = 40;
constexpr u32 MARKER_CAPACITY = 14;
constexpr u32 MARKER_ELEMENT = 16;
// A queue element: the previous element (the free list's link while free), the next, the event.
namespace qelem {
constexpr Field<u32, 0> prev;
constexpr Field<u32, 4> next;
constexpr u32 event = 8;
}  // namespace qelem
// The event an element carries.
namespace gevent {
constexpr Field<u32, 0> seq;
constexpr Field<u32, 4> first_id;    // the scorer's id, or 999 for a side event
constexpr Field<u32, 8> side;
constexpr Field<u32, 12> hash;
constexpr Field<u32, 16> second_id;  // the event's subject (999: no object)
constexpr Field<u16, 20> second_type;
constexpr Field<i16, 22> score0;
constexpr Field<i16, 24> score1;
constexpr Field<float, 28> stamp;
constexpr u32 size = 32;
static_assert(fields_fit(size, seq, first_id, side, hash, second_id, second_type, score0, score1, stamp));
}  // namespace gevent

// Links `capacity` elements of `element` bytes from `base` into the pool's free list (a base of
// 0 links none) and starts the pool with nothing taken.
void pool_chain(u32 pool, u32 base, u32 element, u32 capacity);

// ---- Scores and limits -------------------------------------------------------------------------
constexpr u32 SIDE_NONE = 2;
constexpr u32 GAME_TYPES = 6;
inline i16 side_score_of(u32 side) { return (i16)rd16(entry::side_score + 2 * side); }
inline void side_score_put(u32 side, i16 v) { wr16(entry::side_score + 2 * side, (u16)v); }
// The score limit in force for game type g: the custom one under custom rules, else the game
// type's own; 0 for none (also for a game type past the table).
i32 score_limit_for(u32 g);

// ---- Event definitions ---------------------------------------------------------------------------
namespace evdef {
constexpr u32 entity_points = 0;  // s8 per game type; 127 and -128 mean none
constexpr u32 side_points = 6;    // s16 per game type; 0x7FFF and -0x8000 mean none
constexpr Field<u32, 20> text_ref;
constexpr Field<u8, 24> show;
constexpr u32 size = 28;
static_assert(fields_fit(size, text_ref, show));
}  // namespace evdef
// The points of a definition for game type g (g below 6).
inline i32 def_entity_points(u32 def, u32 g) { return (i8)rd8(def + evdef::entity_points + g); }
inline i32 def_side_points(u32 def, u32 g) { return (i16)rd16(def + evdef::side_points + 2 * g); }
// Whether the definition scores in game type g; a game type past the table never does.
bool def_enabled_for(u32 def, u32 g);

// The name registry's entry (key1, key2), or 0.
u32 registry_lookup(CpuContext& ctx, u32 key1, u32 key2);

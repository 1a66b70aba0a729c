// The board's voice: a ring of ten queued lines, played one after another as sound streams, and
// the cues that pick a line from their tables by the team that hears it.
#pragma once
#include "game/toolkit/toolkit.h"

// VoiceEntry: one queued line.
namespace vline {
constexpr Field<u32, 0> id;  // a sound definition's name hash
constexpr Field<i32, 4> handle;  // -1 while no stream is held
constexpr Field<float, 8> delay;
constexpr Field<float, 12> start;
constexpr Field<float, 16> deadline;
constexpr Field<u32, 20> flags;
constexpr u32 size = 24;
static_assert(fields_fit(size, id, handle, delay, start, deadline, flags));
constexpr u32 NO_DEADLINE = 1, PLAYING = 2, STARTED = 4, REMOVABLE = 8;
}  // namespace vline

// VoiceQueue: the ring, then where it starts and ends and how many lines it holds.
namespace vqueue {
constexpr u32 CAPACITY = 10;
constexpr Field<u32, 240> head;
constexpr Field<u32, 244> tail;
constexpr Field<u32, 248> count;
constexpr u32 size = 252;
static_assert(fields_fit(size, head, tail, count) && CAPACITY * vline::size == head.offset);
constexpr u32 entry_at(u32 queue, u32 i) { return queue + vline::size * i; }
}  // namespace vqueue

namespace voice {
constexpr u32 TEAM_CODES = 4;   // the tables' rows: listeners 0 to 3
constexpr u32 NO_OBJECT = 999;  // what a voice stream is started for
}  // namespace voice

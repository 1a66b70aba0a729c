// The animated image control (type 2007): a flip-book of up to eight frames, each a rectangle of
// the texture of one of its image children, stepped through by up to four sequences that each
// have a frame rate of their own. Where its fields sit after the control base, the play modes,
// and the size and constructor the widget factory creates it with.
#pragma once
#include "game/ui/controls/ui_control.h"

// ---- AnimFrame: one rectangle of one image child's texture -------------------------------------
namespace anim_frame {
constexpr Field<u32, 0> texture;   // the image child's texture word
constexpr Field<i32, 4> image;     // its image handle, -1 for none
constexpr Field<float, 8> x;       // from the control's top-left corner
constexpr Field<float, 12> y;
constexpr Field<float, 16> width;
constexpr Field<float, 20> height;
constexpr u32 uv0 = 24, uv1 = 32;  // (u, v) pairs
constexpr u32 size = 40;
static_assert(fields_fit(size, texture, image, x, y, width, height));
}  // namespace anim_frame

// ---- AnimSequence: a list of entries with its frame rate ---------------------------------------
namespace anim_sequence {
constexpr Field<u16, 0> capacity;
constexpr Field<u16, 2> length;      // the play runs over positions 0 to length - 1
constexpr Field<u32, 4> entries;     // owned array of capacity words, or 0 for a free slot
constexpr Field<float, 8> frame_rate;
constexpr u32 size = 12;
static_assert(fields_fit(size, capacity, length, entries, frame_rate));
}  // namespace anim_sequence

// ---- UiAnimatedImage ---------------------------------------------------------------------------
namespace anim_image {
constexpr Field<float, ui_control::size> speed;   // nothing moves unless above 0
constexpr Field<float, 232> elapsed;              // time gathered towards the next step
constexpr u32 frames = 236;
constexpr u32 FRAMES = 8;
constexpr Field<u32, frames + FRAMES * anim_frame::size> frame_count;
constexpr u32 sequences = frame_count.offset + 4;
constexpr u32 SEQUENCES = 4;
constexpr Field<i32, sequences + SEQUENCES * anim_sequence::size> position;  // the frame shown
constexpr Field<u16, 612> play_mode;
constexpr Field<i16, 614> bounce;        // +1 or -1 while going back and forth
constexpr Field<u16, 616> repeat_total;
constexpr Field<u16, 618> repeats_left;  // ENDLESS never runs out
constexpr Field<i16, 620> direction;     // +1 forward, -1 backward
constexpr Field<i16, 622> sequence;      // the one playing, -1 none
constexpr u32 size = 624;
static_assert(fields_fit(size, speed, elapsed, frame_count, position, play_mode, bounce, repeat_total, repeats_left, direction,
                         sequence));
static_assert(position.offset + 4 == play_mode.offset);
// The same bytes as the record the widget code's creator sizes the class by.
static_assert(size == control_2007::size && speed.offset == control_2007::first_float.offset);
constexpr u32 TYPE = 2007;
constexpr u32 IMAGE_CHILD_TYPE = 1001;

// Play modes; any other value stands still.
constexpr u32 STOPPED = 0, ONCE = 1, LOOP = 2, PING_PONG = 3;
constexpr u32 ENDLESS = 0xFFFF;
constexpr u32 NO_FRAME = 0xFFFF;  // what adding a frame answers when it was not added
// Commands (the high 16 bits of a value event's kind word).
constexpr u32 CMD_PLAY = 1, CMD_PLAY_REVERSED = 2, CMD_STOP = 3;
// Steps one update makes at most, however long its frame was.
constexpr u32 MAX_STEPS = 64;

inline u32 frame_at(u32 c, u32 i) { return c + frames + i * anim_frame::size; }
inline u32 sequence_at(u32 c, u32 i) { return c + sequences + i * anim_sequence::size; }
}  // namespace anim_image
// The constructor the factory runs on a fresh object of anim_image::size bytes:
// anim_image_init (entry::anim_image_init).

// Arrays that the sound classes own through one member word, and the channel record's idle state.
//
// A record array whose records need tearing down is one operator new[] block: a count word, then
// the records (the member word points past the count). Teardown runs backwards, highest index
// first, and then frees the block including its count. Arrays of plain words have no count.
#include "game/sound/cues/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/sound/containers/entries.h"
#include "game/sound/music/entries.h"

namespace {
constexpr u32 MUSIC_SET_SIZE = 272;
[[maybe_unused]] constexpr u32 MUSIC_SET_TRACKS = 260;  // the set's own array of 16-byte tracks
constexpr u32 TRACK_SIZE = 16;
constexpr u32 ZONE_SIZE = 140;
constexpr u32 COUNT_WORD = 4;

// An owned-array member: the array and two size words of its owner.
namespace owned {
constexpr Field<u32, 0> array;
constexpr Field<u32, 4> size_a;
constexpr Field<u32, 8> size_b;
constexpr u32 size = 12;
static_assert(fields_fit(size, array, size_a, size_b));
}  // namespace owned

// A request that does not fit in 32 bits is handed on as the largest size, which operator new
// turns into its "out of game memory" stop instead of a wrapped, too small block.
u32 block_size(u32 count, u32 element, u32 extra) {
    const u64 n = (u64)count * element + extra;
    return n > 0xFFFFFFFFull ? 0xFFFFFFFFu : (u32)n;
}

// The element count from the word before the first element, clipped to the elements that can
// lie between the array and the end of guest memory (a corrupt count cannot walk past it).
u32 stored_count(u32 first, u32 element) {
    const u32 room = (GUEST_MEM_SIZE - (first & GUEST_ADDR_MASK)) / element;
    const u32 n = rd32(first - COUNT_WORD);
    return n < room ? n : room;
}

void release_member(CpuContext& ctx, u32 m) {
    if (const u32 a = get(m, owned::array)) gcall<entry::cxx_operator_delete_array>(ctx, a);
    set(m, owned::array, 0u);
    set(m, owned::size_b, 0u);
    set(m, owned::size_a, 0u);
}

// Runs `destroy_one` on every element, highest index first, then frees the block.
template <typename F>
void delete_counted(CpuContext& ctx, u32 member_word, u32 element, F destroy_one) {
    const u32 first = rd32(member_word);
    if (first == 0) return;
    for (u32 i = stored_count(first, element); i-- > 0;) destroy_one(first + i * element);
    gcall<entry::cxx_operator_delete_array>(ctx, first - COUNT_WORD);
    wr32(member_word, 0);
}
}  // namespace

// a0 member word, a1 count: an array of empty music sets (each one's own array member cleared).
GUEST_FUNCTION(music_set_array_new, 0x08BBEA8C) {
    const u32 member_word = ctx.a0(), count = ctx.a1();
    ctx.v0() = 1;
    if (count == 0) return wr32(member_word, 0);
    // The calls below leave v0 as they please: the result is stored again at the end.
    const u32 block = gcall<entry::cxx_operator_new_array>(ctx, block_size(count, MUSIC_SET_SIZE, COUNT_WORD));
    wr32(block, count);
    const u32 first = block + COUNT_WORD;
    for (u32 i = 0; i < count; ++i) {
        const u32 rec = first + i * MUSIC_SET_SIZE;
        set(rec, owned::array, 0u);
        set(rec, owned::size_a, 0u);
        set(rec, owned::size_b, 0u);
    }
    wr32(member_word, first);
    ctx.v0() = 1;
}

// a0 member word: each set's destructor (which frees its tracks at +260), then the block.
GUEST_FUNCTION(music_set_array_delete, 0x08BBEA1C) {
    delete_counted(ctx, ctx.a0(), MUSIC_SET_SIZE, [&](u32 rec) { gcall<entry::music_set_destroy>(ctx, rec); });
    ctx.v0() = 1;
}

// a0 member word: each 16-byte track lets its own array go and is left all zero.
GUEST_FUNCTION(music_track_array_delete, 0x08BBEB10) {
    delete_counted(ctx, ctx.a0(), TRACK_SIZE, [&](u32 rec) { release_member(ctx, rec); });
    ctx.v0() = 1;
}

// a0 member word: the same for the 140-byte ambience zones.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_zone_array_delete) {
    delete_counted(ctx, ctx.a0(), ZONE_SIZE, [&](u32 rec) { release_member(ctx, rec); });
    ctx.v0() = 1;
}

// a0 handle word: no handle (-1), which is also the result.
GUEST_FUNCTION(music_cue_construct, 0x08BBEB90) {
    wr32(ctx.a0(), 0xFFFFFFFFu);
    ctx.v0() = 0xFFFFFFFFu;
}

// a0 member word, a1 count: a block of count words (contents left as they come), 0 for none.
GUEST_FUNCTION(sound_array_alloc, 0x08BBEBDC) {
    const u32 member_word = ctx.a0(), count = ctx.a1();
    wr32(member_word, count == 0 ? 0u : gcall<entry::cxx_operator_new_array>(ctx, block_size(count, 4, 0)));
    ctx.v0() = 1;
}

// a0 member word.
GUEST_FUNCTION(sound_array_free, 0x08BBEB9C) {
    const u32 member_word = ctx.a0();
    if (const u32 a = rd32(member_word)) gcall<entry::cxx_operator_delete_array>(ctx, a);
    wr32(member_word, 0);
    ctx.v0() = 1;
}

// a0 owned-array member: all three words 0 (the array itself is not freed).
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_owned_array_clear) {
    const u32 m = ctx.a0();
    set(m, owned::size_b, 0u);
    set(m, owned::array, 0u);
    set(m, owned::size_a, 0u);
}

// ---- The idle channel ------------------------------------------------------------------------
namespace {
// The fields of a 140-byte channel record that the reset writes.
namespace idle_chan {
constexpr Field<i32, 0> device_channel;
constexpr Field<u32, 4> key;
constexpr Field<i32, 8> slot;
constexpr Field<float, 12> base_volume;
constexpr Field<float, 16> level;
constexpr Field<float, 20> level2;
constexpr Field<float, 32> occlusion;
constexpr Field<float, 36> occlusion_target;
constexpr Field<float, 40> filter_a;
constexpr Field<float, 44> filter_b;
constexpr Field<u8, 48> own_filter;
constexpr Field<i32, 52> occlusion_pass;
constexpr Field<u32, 56> flags;
constexpr u32 position = 60, velocity = 72, inner_extent = 92, outer_extent = 104;
constexpr Field<float, 84> near_distance;
constexpr Field<float, 88> far_distance;
constexpr Field<u32, 116> region;
constexpr Field<float, 120> orient_x;
constexpr Field<float, 124> orient_y;
constexpr Field<float, 128> orient_z;
constexpr Field<float, 132> orient_w;
constexpr Field<float, 136> min_volume;
constexpr u32 size = 140;
static_assert(fields_fit(size, device_channel, key, slot, base_volume, level, level2, occlusion, occlusion_target,
                         filter_a, filter_b, own_filter, occlusion_pass, flags, near_distance, far_distance, region,
                         orient_x, orient_y, orient_z, orient_w, min_volume));
// Pan, game-clock level, both device options, the per-frame hook and occlusion tests.
constexpr u32 IDLE_FLAGS = 0x03E00400u;
}  // namespace idle_chan

// The two factors a channel takes from its sound slot (24-byte records).
namespace slot_factors {
constexpr Field<float, 8> level;
constexpr Field<float, 12> base_volume;
constexpr u32 size = 24;
static_assert(fields_fit(size, level, base_volume));
}  // namespace slot_factors

void copy_vec3(u32 to, u32 from) {
    for (u32 i = 0; i < 12; i += 4) wr32(to + i, rd32(from + i));
}
}  // namespace

// a0 channel record, a1 sound key, a2 slot index (-1 for none). The fixed pan and front weight
// (+24, +28) keep what they held.
GUEST_FUNCTION(sound_channel_reset, 0x08BBF7EC) {
    using namespace idle_chan;
    const u32 c = ctx.a0(), key = ctx.a1();
    const i32 slot = (i32)ctx.a2();
    const float unit = entry::sound_channel_unit.get();
    set(c, device_channel, -1);
    set(c, idle_chan::key, key);
    set(c, idle_chan::slot, slot);
    if (slot != -1) {
        const u32 s = entry::sound_group_table.get() + (u32)slot * slot_factors::size;
        set(c, base_volume, get(s, slot_factors::base_volume));
        set(c, level, get(s, slot_factors::level));
    } else {
        set(c, base_volume, unit);
        set(c, level, unit);
    }
    set(c, level2, unit);
    set(c, occlusion, entry::sound_channel_occlusion_start.get());
    set(c, occlusion_target, 0.0f);
    set(c, filter_a, unit);
    set(c, filter_b, unit);
    set(c, own_filter, 0);
    set(c, occlusion_pass, 0);
    set(c, flags, IDLE_FLAGS);
    const u32 ref = entry::vec3_zero;
    copy_vec3(c + position, ref);
    copy_vec3(c + velocity, ref);
    set(c, near_distance, 0.0f);
    set(c, far_distance, 0.0f);
    copy_vec3(c + inner_extent, ref);
    copy_vec3(c + outer_extent, ref);
    set(c, region, 0u);
    set(c, orient_x, 0.0f);
    set(c, orient_y, 0.0f);
    set(c, orient_z, 0.0f);
    set(c, orient_w, unit);
    set(c, min_volume, 0.0f);
}

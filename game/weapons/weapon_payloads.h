// The payloads of the messages the weapon behaviours post: the strike's hit reaction and end
// notice (both entity action messages), the damage record, the projectile launch; and the one
// way this folder takes a message from the pool and hands it on.
#pragma once
#include "game/netlayer/messages/net_message.h"
#include "game/players/ref_slot.h"
#include "game/toolkit/toolkit.h"

// The damage record is the hit record of the players' folder, carried as a message payload.
namespace damage_payload = ref_slot;

// The entity action message's hit reaction, addressed to the struck entity.
namespace strike_hit {
constexpr Field<u32, 0> flag_word;     // bit 0 cleared
constexpr Field<u32, 4> action;
constexpr Field<u32, 8> options;       // bit 0 cleared
constexpr Field<u32, 12> reaction_a;
constexpr Field<u32, 16> reaction_b;
constexpr Field<u8, 20> direct;        // 1 from the sweep and the target strike
constexpr Field<u8, 21> same_facing;   // the sweep only
constexpr Field<u32, 24> striker_id;
constexpr Field<u32, 28> ref_a;
constexpr Field<u32, 32> ref_b;
constexpr Field<u32, 36> ref_c;
constexpr Field<u32, 40> ref_d;
constexpr u32 size = 44;
static_assert(fields_fit(size, flag_word, action, options, reaction_a, reaction_b, direct, same_facing, striker_id,
                         ref_a, ref_b, ref_c, ref_d));
constexpr u32 ACTION = 0x5B20CC85;
}  // namespace strike_hit

// The entity action message that closes a strike, addressed to the striker itself.
namespace strike_end {
constexpr Field<u32, 0> flag_word;     // bit 0 cleared
constexpr Field<u32, 4> action;
constexpr Field<u32, 8> options;       // bit 0 cleared
constexpr Field<u32, 12> code;         // 42 sweep and cone, 43 target
constexpr Field<u32, 16> ref_a;
constexpr Field<u32, 20> ref_b;
constexpr Field<u32, 24> sound;
constexpr u32 size = 28;
static_assert(fields_fit(size, flag_word, action, options, code, ref_a, ref_b, sound));
constexpr u32 ACTION = 0x9D4A123C;
}  // namespace strike_end

// The projectile launch: where the shot starts, how fast and where it flies, and whom it is for;
// the receivers make the shot from it.
namespace launch_msg {
constexpr Field<u8, 0> item_set;       // the weapon's first flag byte
constexpr Field<u32, 4> own_kind;
constexpr Field<u32, 8> kind;
constexpr Field<u32, 12> player_id;
constexpr Field<u32, 16> carrier_id;
constexpr Field<u32, 20> definition;
constexpr Field<u8, 24> time_slot;     // the weapon's second flag byte
constexpr u32 start = 28;              // three floats
constexpr u32 velocity = 40;           // three floats
constexpr Field<u32, 52> target_id;
constexpr Field<float, 56> hold;
constexpr u32 size = 60;
static_assert(fields_fit(size, item_set, own_kind, kind, player_id, carrier_id, definition, time_slot, target_id, hold));
static_assert(start == time_slot.offset + 4 && velocity == start + 12 && target_id.offset == velocity + 12);
// The launch of a held item (kind 0x80BE) goes on past the plain launch: the part that holds the
// item and the point it is held at. Its target is the holder.
constexpr Field<u32, 64> hold_part;
constexpr u32 hold_point = 68;         // three floats
constexpr u32 held_size = 80;
static_assert(fields_fit(held_size, hold_part) && hold_point == hold_part.offset + 4 && hold_point + 12 == held_size);
// The limit event (kind 0x809C) is the launch's first 16 bytes: the kind and the player.
constexpr u32 limit_size = 16;
static_assert(fields_fit(limit_size, kind, player_id));
}  // namespace launch_msg

// Message kinds the weapon behaviours post.
namespace weapon_msg {
constexpr u32 KIND_DAMAGE = 0x8001;
constexpr u32 KIND_ENTITY_ACTION = 0x8050;
constexpr u32 KIND_LAUNCH = 0x807D;

// A message of `kind` with a payload of `size` bytes, or 0 when the pool has none or no payload
// came with it (then nothing is posted and the message goes back).
u32 take(CpuContext& ctx, u32 kind, u32 size);
inline u32 payload_of(u32 m) { return get(m, netmsg::payload); }
// Addresses the message (route word, id word), marks it reliable when asked and dispatches it.
void post(CpuContext& ctx, u32 m, u32 route, u32 id, bool reliable);
}  // namespace weapon_msg

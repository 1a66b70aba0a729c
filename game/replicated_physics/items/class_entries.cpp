// The small entries through which the class tables of the item, its visual and the spinning
// blade reach their operations: each moves the object address from the part a call came in
// through to the class's own object (by the adjustment word N bytes before that part's table)
// and runs the operation there, every other argument as it came. After them, those classes'
// trivial operations: fixed answers, addresses of members and the state size.
#include "game/toolkit/toolkit.h"
#include "game/gameobjects/common/entry_shapes.h"
#include "game/replicated/base/entries.h"
#include "game/replicated_physics/blades/entries.h"
#include "game/replicated_physics/items/entries.h"

// ---- The item visual ------------------------------------------------------------------------------
GUEST_FUNCTION(item_visual_dtor_at12, 0x08BE871C) { vbase_forward<entry::item_visual_complete_dtor>(ctx, 12); }
// The number in each entry's name is the same distance it passes on, so the two must change
// together. A call that arrives through the part whose word sits 16 bytes before its table ends in
// the same destructor, on the same object address, as one through the 12 or 28 entry.
GUEST_FUNCTION(item_visual_dtor_at16, 0x08BE8740) { vbase_forward<entry::item_visual_complete_dtor>(ctx, 16); }
GUEST_FUNCTION(item_visual_dtor_at28, 0x08BE86F8) { vbase_forward<entry::item_visual_complete_dtor>(ctx, 28); }
// Uses the same three distances as the destructor entries but runs a separate operation, so the
// template argument, not the number, decides what happens.
GUEST_FUNCTION(item_visual_delete_at28, 0x08BE8764) { vbase_forward<entry::item_visual_complete_delete>(ctx, 28); }
GUEST_FUNCTION(item_visual_delete_at12, 0x08BE8788) { vbase_forward<entry::item_visual_complete_delete>(ctx, 12); }
GUEST_FUNCTION(item_visual_delete_at16, 0x08BE87AC) { vbase_forward<entry::item_visual_complete_delete>(ctx, 16); }
// Two parts can receive a message. Both entries end in one handler with the object's own address,
// so the handler need not know which part was called.
GUEST_FUNCTION(item_visual_handle_message_at20, 0x08BE87D0) { vbase_forward<entry::item_visual_handle_message>(ctx, 20); }
GUEST_FUNCTION(item_visual_handle_message_at84, 0x08BE87F4) { vbase_forward<entry::item_visual_handle_message>(ctx, 84); }
GUEST_FUNCTION(item_visual_ray_test_at68, 0x08BE8818) { vbase_forward<entry::item_visual_ray_test>(ctx, 68); }
GUEST_FUNCTION(item_visual_world_update_at72, 0x08BE883C) { vbase_forward<entry::item_visual_world_update>(ctx, 72); }
GUEST_FUNCTION(item_visual_op_d068_at24, 0x08BE8860) { vbase_forward<entry::item_visual_op_d068>(ctx, 24); }
GUEST_FUNCTION(item_visual_op_d1b4_at32, 0x08BE8884) { vbase_forward<entry::item_visual_op_d1b4>(ctx, 32); }
GUEST_FUNCTION(item_visual_op_d97c_at104, 0x08BE88A8) { vbase_forward<entry::item_visual_op_d97c>(ctx, 104); }
GUEST_FUNCTION(item_visual_op_dcbc_at100, 0x08BE88CC) { vbase_forward<entry::item_visual_op_dcbc>(ctx, 100); }
GUEST_FUNCTION(item_visual_op_dcd8_at108, 0x08BE88F4) { vbase_forward<entry::item_visual_op_dcd8>(ctx, 108); }

// ---- The spinning blade -----------------------------------------------------------------------------
GUEST_FUNCTION(spinning_blade_dtor_at12, 0x08BE8BF4) { vbase_forward<entry::spinning_blade_dtor>(ctx, 12); }
// Same distances as the item visual's destructor entries, but the blade's own destructor runs, so
// a blade reached through one of these parts is torn down as a blade.
GUEST_FUNCTION(spinning_blade_dtor_at16, 0x08BE8C18) { vbase_forward<entry::spinning_blade_dtor>(ctx, 16); }
GUEST_FUNCTION(spinning_blade_dtor_at28, 0x08BE8BD0) { vbase_forward<entry::spinning_blade_dtor>(ctx, 28); }
GUEST_FUNCTION(spinning_blade_delete_at28, 0x08BE8C3C) { vbase_forward<entry::spinning_blade_delete>(ctx, 28); }
GUEST_FUNCTION(spinning_blade_delete_at12, 0x08BE8C60) { vbase_forward<entry::spinning_blade_delete>(ctx, 12); }
GUEST_FUNCTION(spinning_blade_delete_at16, 0x08BE8C84) { vbase_forward<entry::spinning_blade_delete>(ctx, 16); }
// The adjustment must come first: the update reads its fields at fixed offsets from the blade's
// start, such as the spin angle at 116. Given the part's address instead, it would read and write
// that many bytes past the part.
GUEST_FUNCTION(spinning_blade_update_at24, 0x08BE8CA8) { vbase_forward<entry::spinning_blade_update>(ctx, 24); }

// ---- The item -----------------------------------------------------------------------------------------
GUEST_FUNCTION(item_dtor_at20, 0x08BE8D24) { vbase_forward<entry::item_dtor>(ctx, 20); }
// A distance does not identify an operation: 20 serves a destructor entry here and also
// item_handle_message_at20 below.
GUEST_FUNCTION(item_dtor_at12, 0x08BE8D48) { vbase_forward<entry::item_dtor>(ctx, 12); }
GUEST_FUNCTION(item_dtor_at16, 0x08BE8D6C) { vbase_forward<entry::item_dtor>(ctx, 16); }
GUEST_FUNCTION(item_delete_at20, 0x08BE8D90) { vbase_forward<entry::item_delete>(ctx, 20); }
GUEST_FUNCTION(item_delete_at12, 0x08BE8DB4) { vbase_forward<entry::item_delete>(ctx, 12); }
GUEST_FUNCTION(item_delete_at16, 0x08BE8DD8) { vbase_forward<entry::item_delete>(ctx, 16); }
// The write entries use 36, 92 and 84 while the read entries use 24, 96 and 108, so one set cannot
// be derived from the other.
GUEST_FUNCTION(item_write_at36, 0x08BE8DFC) { vbase_forward<entry::item_write>(ctx, 36); }
GUEST_FUNCTION(item_write_at92, 0x08BE8E20) { vbase_forward<entry::item_write>(ctx, 92); }
GUEST_FUNCTION(item_write_at84, 0x08BE8E44) { vbase_forward<entry::item_write>(ctx, 84); }
GUEST_FUNCTION(item_read_at24, 0x08BE8E68) { vbase_forward<entry::item_read>(ctx, 24); }
GUEST_FUNCTION(item_read_at96, 0x08BE8E8C) { vbase_forward<entry::item_read>(ctx, 96); }
GUEST_FUNCTION(item_read_at108, 0x08BE8EB0) { vbase_forward<entry::item_read>(ctx, 108); }
GUEST_FUNCTION(item_send_state_at120, 0x08BE8ED4) { vbase_forward<entry::item_send_state>(ctx, 120); }
GUEST_FUNCTION(item_update_at28, 0x08BE8EF8) { vbase_forward<entry::item_update>(ctx, 28); }
GUEST_FUNCTION(item_update_at24, 0x08BE8F1C) { vbase_forward<entry::item_update>(ctx, 24); }
GUEST_FUNCTION(item_update_at68, 0x08BE8F40) { vbase_forward<entry::item_update>(ctx, 68); }
GUEST_FUNCTION(item_rest_check_at48, 0x08BE8F64) { vbase_forward<entry::item_rest_check>(ctx, 48); }
GUEST_FUNCTION(item_expire_at44, 0x08BE8F88) { vbase_forward<entry::item_expire>(ctx, 44); }
GUEST_FUNCTION(item_handle_message_at32, 0x08BE8FAC) { vbase_forward<entry::item_handle_message>(ctx, 32); }
GUEST_FUNCTION(item_handle_message_at20, 0x08BE8FD0) { vbase_forward<entry::item_handle_message>(ctx, 20); }
GUEST_FUNCTION(item_handle_message_at72, 0x08BE8FF4) { vbase_forward<entry::item_handle_message>(ctx, 72); }

// ---- One-line operations (a0 the object, v0 the answer) ------------------------------------------
namespace {
// The replicated root's record size, with the 52 bytes these classes add.
constexpr u32 STATE_EXTRA = 52;
// Needs the object's own address, since it does no adjusting itself. If the root's record takes 40
// bytes, the answer is 92.
u32 state_size(CpuContext& ctx, u32 obj) { return gcall<entry::replicated_sim_record_size>(ctx, obj) + STATE_EXTRA; }
// A byte offset shared by both word entries below, so changing it moves both.
constexpr u32 WORD80 = 80;
}  // namespace

GUEST_FUNCTION(phys_state_measure_plus52, 0x08BE7070) { ctx.v0() = state_size(ctx, ctx.a0()); }
// Here a0 is a part, not the object. With a part 64 bytes into the object and an adjustment word
// of -64, the size is asked of the object's start, as in the unadjusted entry above.
GUEST_FUNCTION(phys_state_measure_plus52_a, 0x08BE7090) { ctx.v0() = state_size(ctx, vbase_adjust(ctx.a0(), 40)); }
GUEST_FUNCTION(phys_state_measure_plus52_b, 0x08BE70B4) { ctx.v0() = state_size(ctx, vbase_adjust(ctx.a0(), 88)); }
GUEST_FUNCTION(phys_state_measure_plus52_c, 0x08BE70D8) { ctx.v0() = state_size(ctx, vbase_adjust(ctx.a0(), 80)); }
GUEST_FUNCTION(phys_const_one_a, 0x08BE70FC) { method_constant(ctx, 1); }
GUEST_FUNCTION(phys_member44, 0x08BE7104) { method_member(ctx, 44); }
// The adjustment has to precede the addition, because the part's table is found through the
// unmodified a0. The answer is an address inside the object, not the value stored there.
GUEST_FUNCTION(phys_member44_adjusted, 0x08BE710C) { ctx.v0() = vbase_adjust(ctx.a0(), 48) + 44; }
GUEST_FUNCTION(phys_word80_a, 0x08BE7130) { method_word(ctx, WORD80); }
GUEST_FUNCTION(phys_noop, 0x08BE7138) { method_empty(ctx); }
GUEST_FUNCTION(phys_const_zero, 0x08BE7140) { method_constant(ctx, 0); }
// Same answer as phys_const_one_a, kept as a separate entry because each is reached at its own
// address.
GUEST_FUNCTION(phys_const_one_b, 0x08BE7148) { method_constant(ctx, 1); }
GUEST_FUNCTION(phys_word80_b, 0x08BE7150) { method_word(ctx, WORD80); }
// In the blade's layout 128 is POSITION, so this number must follow that constant. The caller gets
// the address of the three floats the blade's update rewrites each frame, not a copy.
GUEST_FUNCTION(phys_member128, 0x08BE8CCC) { method_member(ctx, 128); }
GUEST_FUNCTION(phys_member128_adjusted, 0x08BE8CD4) { ctx.v0() = vbase_adjust(ctx.a0(), 40) + 128; }
// For a blade this is ORIENTATION, 12 bytes after the position: the matrix already turned by the
// spin, not the base one at 176.
GUEST_FUNCTION(phys_member140, 0x08BE8CF8) { method_member(ctx, 140); }
// Adjusts by the word at 44, whereas the entry for member 128 uses the one at 40, so the two calls
// are not interchangeable.
GUEST_FUNCTION(phys_member140_adjusted, 0x08BE8D00) { ctx.v0() = vbase_adjust(ctx.a0(), 44) + 140; }

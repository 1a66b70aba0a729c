// The scene actor kinds after the base's 112 bytes (game/resources/cutscene/cutscene.h's
// `cut_actor`): the camera actor, the model actor and the prop actor, and the attachment base the
// model actor carries. The loader's record readers fill the stored fields at these offsets; the
// run-time fields take the places the stored ones leave.
#pragma once
#include "game/platform/entries.h"
#include "game/resources/cutscene/cutscene.h"
#include "game/toolkit/toolkit.h"

// The base's run-time fields the kinds read.
namespace sactor {
constexpr Field<i32, 4> kind;
constexpr Field<u32, 20> flags;
constexpr Field<u32, 32> track_count;
constexpr Field<u32, 36> tracks;
constexpr Field<u32, 40> node;
constexpr Field<i32, 44> track_index;
constexpr Field<float, 48> time;
constexpr u32 position = 56;  // three floats
constexpr u32 rotation = 68;  // nine floats, row-major
constexpr Field<u8, 104> pose_frozen;
constexpr Field<u32, 108> body;
constexpr u32 size = 112;
constexpr i32 KIND_CAMERA = 0, KIND_PATH = 1, KIND_MODEL = 2, KIND_PROP = 3;
// The places in every actor's table that playback calls: the start, the second start pass, the
// stop and the frame step (f12 = time step).
inline constexpr VOff start = 0x0C_vb;
inline constexpr VOff post_start = 0x10_vb;
inline constexpr VOff stop = 0x14_vb;
inline constexpr VOff frame_step = 0x18_vb;
}  // namespace sactor

// The node's four name tables (model names, model paths, animation names, animation paths):
// entry `slot` of one, the first entry for a slot outside it, none (0) for a table without
// entries.
inline u32 node_name_entry(u32 node, u32 pool, i32 slot) {
    const u32 table = cutscene::pool(node, pool);
    const u32 entries = get(table, string_pool::entries);
    const i32 cap = (i32)get(table, string_pool::capacity);
    if (entries == 0 || cap <= 0) return 0;
    return entries + heap_string::record_size * (slot < 0 || slot >= cap ? 0u : (u32)slot);
}
// Gives back the text at `slot` of one name table, when the table reaches that far and the entry
// holds text; the table's live count drops with it.
inline void node_name_give_back(CpuContext& ctx, u32 node, u32 pool, i32 slot) {
    const u32 table = cutscene::pool(node, pool);
    const u32 entries = get(table, string_pool::entries);
    if (slot < 0 || entries == 0 || slot >= (i32)get(table, string_pool::capacity)) return;
    const u32 e = entries + heap_string::record_size * (u32)slot;
    if (get(e, heap_string::size) == 0) return;
    heap_string_release(ctx, e);
    set(table, string_pool::count, get(table, string_pool::count) - 1);
}

namespace camactor {
constexpr u32 target_name = 112;  // heap string
constexpr Field<float, 124> base_fov;
constexpr Field<float, 128> fov;
constexpr u32 default_shake = 132;  // seven-word shake record
constexpr Field<float, 160> blend_start;
constexpr Field<float, 164> blend_end;
constexpr Field<u32, 168> free_look_flags;
constexpr Field<float, 172> y_limit;
constexpr Field<float, 176> x_limit;
constexpr Field<float, 180> default_y_limit;
constexpr Field<float, 184> default_x_limit;
constexpr u32 target_shake = 188;
constexpr u32 previous_shake = 216;
constexpr Field<u32, 244> target;
constexpr Field<u32, 248> anim;
constexpr Field<float, 252> anim_time;
constexpr Field<float, 256> anim_clock;
constexpr Field<u32, 260> anim_mode;
constexpr u32 size = 264;
static_assert(fields_fit(size, base_fov, fov, blend_start, blend_end, free_look_flags, y_limit, x_limit, default_y_limit,
                         default_x_limit, target, anim, anim_time, anim_clock, anim_mode));
constexpr u32 SHAKE_SIZE = 28;
constexpr u32 MODE_LOOP = 0x1;
constexpr u32 MODE_KEEP_LOOKING = 0x20000000;
constexpr u32 FREE_LOOK = 0x1;
}  // namespace camactor

namespace mactor {
constexpr Field<u32, 112> shape_box;
constexpr Field<i32, 116> model_index;   // -1: no model
constexpr Field<i32, 120> anim_index;    // -1: none
constexpr Field<u32, 124> anim_flags;
constexpr Field<float, 128> anim_start;
constexpr Field<u32, 132> actor_flags;
constexpr Field<u32, 136> banked_id;
constexpr Field<u32, 140> attachment_count;
constexpr Field<u32, 144> attachments;
constexpr Field<u32, 148> extra;
constexpr Field<u8, 152> started;
constexpr u32 colour = 156;  // four floats
constexpr Field<u32, 172> instance;
constexpr Field<float, 176> anim_clock;
constexpr u32 size = 180;
static_assert(fields_fit(size, shape_box, model_index, anim_index, anim_flags, anim_start, actor_flags, banked_id, attachment_count,
                         attachments, extra, started, instance, anim_clock));
static_assert(attachment_count.offset == attach_actor::attachment_count.offset && attachments.offset == attach_actor::attachments.offset &&
                  colour == attach_actor::vector && actor_flags.offset == attach_actor::actor_flags.offset,
              "the loader's view of the stored fields");
constexpr u32 FLAG_NO_DEBUG = 0x1;
constexpr u32 FLAG_LOCK_AT_START = 0x2;
constexpr u32 FLAG_COLOURED = 0x4;
constexpr u32 FLAG_LOCK = 0x8;
constexpr u32 FLAG_WIDE = 0x20;
constexpr u32 ANIM_KEEP_VALUES = 0x40000000;
constexpr u32 ANIM_OPTIONS = 0x3FFFFFFF;
}  // namespace mactor

namespace propactor {
constexpr Field<u32, 112> model_key;
constexpr Field<u32, 116> prop_flags;
constexpr u32 component = 120;  // embedded model component (game/animation/skeletal/model_component.h)
constexpr u32 size = 272;
constexpr u32 FLAG_QUIET = 0x1;
}  // namespace propactor

// The attachment base (`cut_attach` of the loader), 48 bytes.
namespace attach {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> owner;
constexpr u32 point_name = cut_attach::point_name;
constexpr Field<u32, 20> flags;
constexpr u32 second_name = cut_attach::second_name;
constexpr Field<u32, 36> key;
constexpr Field<u8, 40> active;
constexpr Field<u32, 44> instance;
constexpr u32 size = cut_attach::size;
static_assert(size == 48 && fields_fit(size, vtable, owner, flags, key, active, instance));
constexpr u32 FLAG_AUTO_START = 0x1;
constexpr u32 FLAG_OBEY_LOCK = 0x2;
// Places in an attachment's table, in the order the owner uses them.
inline constexpr VOff destroy = 0x00_vb;
inline constexpr VOff destroy_delete = 0x04_vb;
inline constexpr VOff start = 0x08_vb;
inline constexpr VOff stop = 0x0C_vb;
inline constexpr VOff frame_step = 0x10_vb;
inline constexpr VOff draw = 0x14_vb;
inline constexpr VOff debug_draw = 0x18_vb;
inline constexpr VOff release_names = 0x1C_vb;
inline constexpr VOff update = 0x20_vb;
inline constexpr VOff active_changed = 0x30_vb;
}  // namespace attach

// What the attachment kinds share: the node of the attachment's owner and whether that node
// draws on the layer, the owner's instance, and the end of each kind's deleting destructor.
inline u32 attachment_owner_node(u32 at) {
    const u32 owner = get(at, attach::owner);
    return owner != 0 ? get(owner, sactor::node) : 0u;
}
inline bool attachment_on_layer(u32 at) {
    constexpr u32 NODE_FLAG_LAYER = 0x10;
    const u32 node = attachment_owner_node(at);
    return node != 0 && (get(node, cutscene::flags) & NODE_FLAG_LAYER) != 0;
}
inline u32 attachment_owner_instance(CpuContext& ctx, u32 at) {
    constexpr VOff OWNER_INSTANCE = 0x64_vb;
    const u32 owner = get(at, attach::owner);
    return owner != 0 ? gcall_virtual(ctx, owner, OWNER_INSTANCE) : 0u;
}
// a0 = attachment: `destroy` tears it down, then its block goes back; v0 = the attachment.
inline void attachment_finish_delete(CpuContext& ctx, const GuestEntry& destroy) {
    const u32 at = ctx.a0();
    gcall_addr(ctx, guest_entry_address(destroy), at);
    gcall<entry::mem_free>(ctx, at);
    ctx.v0() = at;
}

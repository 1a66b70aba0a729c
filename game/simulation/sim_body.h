// Helpers of the body interface (handles, placement, shape and settings): the body behind a
// handle, waking, turning a body-space vector into world space, and the id maps that file
// handles and bodies under integer ids.
#pragma once
#include "game/effects/render/fx_pool.h"
#include "game/math/geometry.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"

namespace simbody_ops {
inline void flag_put(u32 body, simbody::FlagBit b, bool on) {
    const u32 f = get(body, simbody::flags);
    set(body, simbody::flags, on ? f | simbody::bit(b) : f & ~simbody::bit(b));
}
// The body of a live handle. Every accessor goes through here; a handle without a body is a
// caller's fault that would otherwise write through address 0, so it stops the run.
[[noreturn]] void body_missing(u32 handle);
inline u32 body_of(u32 handle) {
    const u32 b = get(handle, simhandle::body);
    if (b == 0) body_missing(handle);
    return b;
}
// Clears the asleep bit and the sleep timer; a static body is left alone.
inline void wake(u32 body) {
    if (simbody::has(body, simbody::STATIC)) return;
    flag_put(body, simbody::ASLEEP, false);
    set(body, simbody::sleep_timer, 0.0f);
}
// The velocity of the handle's body for its next steps (scaled by the world step; a type-1 body
// keeps it in its own field), then the body is woken: what `simbody_set_velocity` does with the
// vector it is given. Inline with the two above: a vehicle's drift step sets it every frame.
inline void set_velocity(u32 handle, Vec3 v) {
    const u32 body = body_of(handle);
    const Vec3 w = v * entry::sim_world_step_scale.get();
    vec3_put(body + (simbody::has(body, simbody::MOTION_1) ? simbody::velocity_increment : simbody::step_velocity), w);
    wake(body);
}
// A body-space vector in world coordinates with the body's current rows.
Vec3 turn(u32 body, Vec3 v);
// origin + the rotated centre-of-mass offset of the shape record `shape`.
Vec3 centre_from_origin(u32 body, u32 shape);
void copy_words(u32 dst, u32 src, u32 count);
// Frees the shape record, its point record and the point record's arrays; +276 becomes 0.
void free_shape(CpuContext& ctx, u32 body);
// Walks the link list of `pool` (head at pool +12) and takes out every link that names the body:
// unlinked, released with waking and given back to the pool. With `ask_kernel` the link test is
// the kernel's own (`sim_link_involves`), otherwise the two body words are compared here.
void release_links(CpuContext& ctx, u32 pool, u32 body, bool ask_kernel);

// A few bytes of the guest stack for a record handed to a callee by address; the stack pointer
// comes back when the scope ends.
class StackLocal {
public:
    StackLocal(CpuContext& ctx, u32 bytes) : ctx_(ctx), saved_(ctx.sp()) { ctx.sp() = (saved_ - bytes) & ~15u; }
    ~StackLocal() { ctx_.sp() = saved_; }
    StackLocal(const StackLocal&) = delete;
    StackLocal& operator=(const StackLocal&) = delete;
    u32 addr() const { return ctx_.sp(); }

private:
    CpuContext& ctx_;
    u32 saved_;
};
}  // namespace simbody_ops

// The id maps share the layout of the sprite pool's handle ranges: the map record, its blocks
// (entries, index stack, base id, next) and the engine's index stack.
namespace simidmap = fxpool;
namespace simidblock = fxrange;

namespace simids {
constexpr u32 HANDLE_BLOCK = 16;  // handles per block of the handle map
constexpr u32 BODY_BLOCK = 8;     // bodies per block of the body map
constexpr u32 BODY_ARRAY_HEADER = 16;  // before a body block's records; word +12 holds the count
constexpr Field<u32, 12> body_array_count;
// Link keys hold a body id in 16 bits, so body ids stay below this.
constexpr i32 BODY_ID_LIMIT = 65536;
constexpr u32 BLOCK_LIMIT = 4096;  // entries per block far above the game's 8 and 16

// The block whose id range holds `id`, or 0.
u32 find_block(u32 map, i32 id);
// The entry of a live id (entries of `entry_size` bytes), refreshing the map's cache; 0 when the
// id is -1, outside every block or not handed out.
u32 find_entry(u32 map, i32 id, u32 entry_size);
}  // namespace simids

// The handle map object `sim_handle_map`: its class word, then its id map (0 before start-up
// and after exit).
namespace simhandlemap {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> map;
constexpr u32 size = 8;
static_assert(fields_fit(size, vtable, map));
}  // namespace simhandlemap
inline u32 sim_handle_id_map() { return get(entry::sim_handle_map, simhandlemap::map); }

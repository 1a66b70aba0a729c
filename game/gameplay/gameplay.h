// The gameplay layer's shared pieces: typed property reads by name hash, the small name lookups
// beside them, and the entity camera's record.
#pragma once
#include "game/gameplay/entries.h"
#include "game/toolkit/toolkit.h"

// ---- Typed property reads (the guest getters' bodies, for direct use) ---------------------------
// Each returns the property's value when `table` holds `hash` with the wanted kind, else
// `fallback`. A zero hash or a null table gives `fallback`; values of another kind are not
// converted. The boolean read keeps only the low byte of the fallback and of the result.
u32 param_int(CpuContext& ctx, u32 table, u32 hash, u32 fallback);
float param_float(CpuContext& ctx, u32 table, u32 hash, float fallback);
u32 param_ref(CpuContext& ctx, u32 table, u32 hash, u32 fallback);
u32 param_bool(CpuContext& ctx, u32 table, u32 hash, u32 fallback);

// The find of the gameplay classes' id tables (`id_table_find_d`): the object filed under `id`
// (passing over objects being removed when `skip_removing`), or 0; always 0 for the no-object id.
u32 gameplay_id_table_find(u32 table, u32 id, bool skip_removing);

// The animation slot (0..11) that a name hash maps to, or -1.
i32 name_slot_code(u32 hash);
// The class-set name of side index 0..3, 0 for any other index.
u32 side_class_set_name(u32 index);

// What the gameplay classes read of a player object (the global object table's entries).
namespace player_object {
constexpr Field<u32, 60> entity_id;  // the entity it controls, 999 = none
constexpr Field<i32, 92> view;       // the local view it looks through
}  // namespace player_object

// ---- Camera: the 200-byte view record a controllable entity looks through ----------------------
namespace camera {
constexpr Field<u32, 0> definition;
constexpr Field<u32, 4> owner;
constexpr Field<u32, 8> mode;
constexpr u32 TARGET = 12;       // quaternion x, y, z, w
constexpr u32 ORIENTATION = 28;  // quaternion, eased towards TARGET
constexpr u32 POSITION = 44;     // eye position
constexpr u32 MATRIX = 56;       // rotation of ORIENTATION, row by row
constexpr Field<u8, 92> snap;
constexpr Field<u32, 96> view;
constexpr Field<float, 100> distance;
constexpr Field<float, 104> zoom;
constexpr Field<float, 108> zoom_target;
constexpr Field<float, 112> speed;
constexpr Field<float, 116> height;
constexpr Field<float, 120> height_target;
constexpr Field<float, 124> full_speed;
constexpr Field<float, 128> rest_distance;
constexpr Field<float, 132> fade_start;
constexpr Field<float, 136> fade_end;
constexpr Field<float, 140> rate_in;
constexpr Field<float, 144> rate_out;
constexpr Field<float, 148> fov;
constexpr Field<float, 152> fov_aspect;
constexpr Field<float, 156> standing_height;
constexpr Field<float, 160> low_height;
constexpr u32 ARM_OFFSET = 164;     // three floats in the camera's turned frame
constexpr u32 ANCHOR_OFFSET = 176;  // three floats in the owner's frame
constexpr Field<u32, 188> anchor_point;
constexpr Field<u32, 192> height_point;
constexpr Field<float, 196> remembered_yaw;
constexpr u32 size = 200;
static_assert(fields_fit(size, definition, owner, mode, snap, view, distance, zoom, zoom_target, speed, height,
                         height_target, full_speed, rest_distance, fade_start, fade_end, rate_in, rate_out, fov,
                         fov_aspect, standing_height, low_height, anchor_point, height_point, remembered_yaw));
constexpr u32 MODE_FOLLOW = 0;
constexpr u32 MODE_EYES = 1;
}  // namespace camera

// The camera's owner by id in the table of controllable entities (deleted entries and entities
// being removed are passed over), or 0.
u32 camera_owner(CpuContext& ctx, u32 cam);

// ---- Owner-bound node: an animation node that remembers the entity it belongs to ---------------
namespace owner_bound {
constexpr Field<u32, 68> owner_id;  // 999 = none
constexpr u32 size = 72;
static_assert(fields_fit(size, owner_id));
}  // namespace owner_bound

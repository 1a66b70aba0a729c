// The entity camera's record: construction, the tuning it reads from its camera definition and
// then from its owner's class, the binding of its view's viewer, mode and orientation control,
// release, the field of view it reports, its debug switch and the file's statics.
#include "game/objects/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/animation/skeletal/entries.h"
#include "game/console/entries.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameplay/controllable.h"
#include "game/gameplay/entries.h"
#include "game/gameplay/gameplay.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/math/geometry.h"
#include "game/objects/objects.h"
#include "game/render/entries.h"
#include "game/render/render_context.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 CAMERA_DEFINITIONS = 0xAE79C325u;
constexpr u32 CONTROLLABLE_CLASSES = 0x203E217Du;
constexpr u32 DEFAULT_FOV_DEGREES = 60;
constexpr u32 DEFAULT_FOV_ASPECT_DEGREES = 45;

// The float tunables in the order they are read: name hash and field offset.
struct FloatProperty {
    u32 hash;
    u32 offset;
};
constexpr FloatProperty FLOAT_PROPERTIES[] = {
    {0xA19DAD9Eu, camera::full_speed.offset},      {0x6B92320Eu, camera::rest_distance.offset},
    {0x713CE91Eu, camera::fade_start.offset},      {0x82B7748Bu, camera::fade_end.offset},
    {0xD8F56107u, camera::rate_in.offset},         {0x649210DAu, camera::rate_out.offset},
    {0x0D0AE401u, camera::ARM_OFFSET + 0},         {0x74EC10E0u, camera::ARM_OFFSET + 4},
    {0xDCCD3DBFu, camera::ARM_OFFSET + 8},         {0x0B329359u, camera::ANCHOR_OFFSET + 0},
    {0x7313C038u, camera::ANCHOR_OFFSET + 4},      {0xDAF4ED17u, camera::ANCHOR_OFFSET + 8},
};
constexpr u32 ANCHOR_POINT_NAME = 0xC16841D8u;
constexpr u32 HEIGHT_POINT_NAME = 0x7DE585F5u;
constexpr u32 STANDING_HEIGHT = 0x4EBF2EBBu;
constexpr u32 LOW_HEIGHT = 0x6DC36775u;
constexpr u32 FOV_DEGREES = 0x00018CCDu;
constexpr u32 FOV_ASPECT_DEGREES = 0x9889336Eu;

void copy_floats(u32 dst, u32 src, u32 n) {
    for (u32 i = 0; i < n; ++i) wrf(dst + 4 * i, rdf(src + 4 * i));
}

// The definition registered under (category, name), or 0.
u32 definition_of(CpuContext& ctx, u32 category, u32 name) {
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    gcall<entry::registry_find>(ctx, category, name, frame.at(0));
    return rd32(frame.at(0));
}

float degrees_to_field(u32 degrees) { return u32_to_f32(degrees) * entry::camera_degrees_to_radians.get(); }

// Reads every tunable of `table` over the camera's current values. The two angles are whole
// degrees: the integers given are their defaults and come back as read.
void read_tunables(CpuContext& ctx, u32 cam, u32 table, u32& fov_degrees, u32& fov_aspect_degrees) {
    for (const FloatProperty& p : FLOAT_PROPERTIES)
        wrf(cam + p.offset, param_float(ctx, table, p.hash, rdf(cam + p.offset)));
    set(cam, camera::anchor_point, param_ref(ctx, table, ANCHOR_POINT_NAME, get(cam, camera::anchor_point)));
    set(cam, camera::height_point, param_ref(ctx, table, HEIGHT_POINT_NAME, get(cam, camera::height_point)));
    set(cam, camera::standing_height, param_float(ctx, table, STANDING_HEIGHT, get(cam, camera::standing_height)));
    set(cam, camera::low_height, param_float(ctx, table, LOW_HEIGHT, get(cam, camera::low_height)));
    fov_degrees = param_int(ctx, table, FOV_DEGREES, fov_degrees);
    fov_aspect_degrees = param_int(ctx, table, FOV_ASPECT_DEGREES, fov_aspect_degrees);
    set(cam, camera::fov, degrees_to_field(fov_degrees));
    set(cam, camera::fov_aspect, degrees_to_field(fov_aspect_degrees));
}

// The controllable entity of `id` in the table the camera reads class definitions through. That
// table is filled by code not built yet; until then it has no bucket array and holds nobody.
u32 class_owner(u32 id) {
    const u32 table = entry::controllable_id_table;
    if (get(table, idtab::buckets) == 0) return 0;
    return id_table_find(table, id, true, CONTROLLABLE_ROOT);
}
}  // namespace

u32 camera_owner(CpuContext& ctx, u32 cam) {
    return gcall<entry::id_table_find_o>(ctx, u32{entry::render_object_table}, get(cam, camera::owner), 1u);
}

// a0 camera: reads the camera definition's tunables over the current values, then lets the
// owner's class definition override them property by property.
GUEST_ENTRY_RULE(camera_read_properties, call camera_init 1, call camera_init -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(camera_read_properties) {
    const u32 cam = ctx.a0();
    u32 fov_degrees = DEFAULT_FOV_DEGREES, fov_aspect_degrees = DEFAULT_FOV_ASPECT_DEGREES;
    const u32 def = definition_of(ctx, CAMERA_DEFINITIONS, get(cam, camera::definition));
    read_tunables(ctx, cam, def, fov_degrees, fov_aspect_degrees);
    const u32 owner_id = get(cam, camera::owner);
    if (owner_id == OBJECT_ID_NONE) return;
    const u32 owner = class_owner(owner_id);
    if (owner == 0) return;
    const u32 cls = definition_of(ctx, CONTROLLABLE_CLASSES, get(object_root_of(owner, CONTROLLABLE_ROOT), oroot::ref_name));
    read_tunables(ctx, cam, cls, fov_degrees, fov_aspect_degrees);
}

// a0 camera, a1 object id: makes the camera's view current and names the id as its viewer.
GUEST_ENTRY_RULE(camera_set_viewer, call camera_init 2, call camera_init -1, call camera_set_mode 1, call camera_set_mode -1, calls render_ctx_set_viewer_id)
GUEST_FUNCTION_ENTRY_UNKNOWN(camera_set_viewer) {
    const u32 cam = ctx.a0(), id = ctx.a1();
    render_view_select(get(cam, camera::view));
    gcall<entry::render_ctx_set_viewer_id>(ctx, id);
}

// a0 200 bytes, a1 owner id, a2 view index, a3 camera definition name.
GUEST_FUNCTION(camera_init, 0x089D60A8) {
    const u32 cam = ctx.a0();
    set(cam, camera::definition, ctx.a3());
    set(cam, camera::owner, ctx.a1());
    set(cam, camera::mode, camera::MODE_FOLLOW);
    copy_floats(cam + camera::TARGET, entry::quat_identity, 4);
    copy_floats(cam + camera::ORIENTATION, entry::quat_identity, 4);
    copy_floats(cam + camera::POSITION, entry::vec3_zero, 3);
    copy_floats(cam + camera::MATRIX, entry::mat3_identity, 9);
    set(cam, camera::snap, 1);
    set(cam, camera::view, ctx.a2());
    const float unit = entry::camera_unit_zoom.get(), shared = entry::camera_default_distance.get();
    set(cam, camera::distance, 0.0f);
    set(cam, camera::zoom, unit);
    set(cam, camera::zoom_target, unit);
    set(cam, camera::speed, 0.0f);
    set(cam, camera::height, 0.0f);
    set(cam, camera::height_target, 0.0f);
    set(cam, camera::full_speed, entry::camera_default_full_speed.get());
    set(cam, camera::rest_distance, shared);
    set(cam, camera::fade_start, entry::camera_default_fade_start.get());
    set(cam, camera::fade_end, entry::camera_default_fade_end.get());
    set(cam, camera::rate_in, entry::camera_default_rate_in.get());
    set(cam, camera::rate_out, unit);
    set(cam, camera::fov, 0.0f);
    set(cam, camera::fov_aspect, 0.0f);
    set(cam, camera::standing_height, shared);
    set(cam, camera::low_height, shared);
    for (u32 i = 0; i < 3; ++i) {
        wrf(cam + camera::ARM_OFFSET + 4 * i, 0.0f);
        wrf(cam + camera::ANCHOR_OFFSET + 4 * i, 0.0f);
    }
    set(cam, camera::anchor_point, 0u);
    set(cam, camera::height_point, 0u);
    set(cam, camera::remembered_yaw, 0.0f);
    gcall<entry::camera_read_properties>(ctx, cam);
    gcall<entry::camera_set_viewer>(ctx, cam, 0u);
}

// a0 camera: the owner forgets the camera (its fade goes back to the released value), and the
// view loses its viewer. The caller deletes the record afterwards.
GUEST_FUNCTION(camera_release, 0x089D6260) {
    const u32 cam = ctx.a0();
    if (const u32 owner = camera_owner(ctx, cam)) {
        set(owner, controllable::fade, entry::camera_released_fade.get());
        set(owner, controllable::camera_link, OBJECT_ID_NONE);
    }
    gcall<entry::camera_set_viewer>(ctx, cam, 0u);
}

// a0 camera, a1 mode: a change of mode makes the next update snap; the view's viewer is the
// owner in eye mode, nobody otherwise.
GUEST_FUNCTION(camera_set_mode, 0x089D6938) {
    const u32 cam = ctx.a0(), mode = ctx.a1();
    if (mode != get(cam, camera::mode)) set(cam, camera::snap, 1);
    set(cam, camera::mode, mode);
    gcall<entry::camera_set_viewer>(ctx, cam, mode == camera::MODE_EYES ? get(cam, camera::owner) : 0u);
}

// a0 camera, a1 quaternion, a2 snap byte: the new target; taken over at once when snapping.
GUEST_FUNCTION(camera_set_target_orientation, 0x089D6984) {
    const u32 cam = ctx.a0(), q = ctx.a1();
    copy_floats(cam + camera::TARGET, q, 4);
    if ((ctx.a2() & 0xFFu) != 0 || get(cam, camera::snap) != 0) copy_floats(cam + camera::ORIENTATION, q, 4);
}

// a0 camera; f0 its field of view (the one for the reference aspect when the device has it),
// divided by the zoom.
GUEST_FUNCTION(camera_fov_get, 0x089D819C) {
    const u32 cam = ctx.a0();
    const float fov = entry::render_aspect_is_unit.get() != 0 ? get(cam, camera::fov_aspect) : get(cam, camera::fov);
    ctx.setf(0, fov / get(cam, camera::zoom));
}

// Registers the camera debug switch unless the console already has a variable of its name.
GUEST_ENTRY_RULE(camera_register_console_vars, calls console_has console_add_bool)
GUEST_FUNCTION_ENTRY_UNKNOWN(camera_register_console_vars) {
    const u32 name = entry::camera_debug_name;
    if (gcall<entry::console_has>(ctx, name) != 0) return;
    gcall<entry::console_add_bool>(ctx, name, entry::camera_debug_flag.addr, 1u, 0u);
}

// The file's statics: three scaled colours and a point, which nothing here reads. The point's
// two image values are taken over word for word, as loads and stores of the words do: one whose
// value is not known yet stays marked so in the point, and the start-up goes on.
GUEST_STATIC_INIT(camera_statics) {
    if (!construct) return;
    store_scaled_colours(entry::camera_file_colours, entry::camera_file_colour_scale);
    const u32 p = entry::camera_file_point;
    wr32(p, f2u(0.0f));
    wr32(p + 4, rd32(entry::camera_file_point_a.addr));
    wr32(p + 8, rd32(entry::camera_file_point_b.addr));
}

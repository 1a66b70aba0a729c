// Real regions (type 0x8032) for the tests and benchmarks of code that asks the region searches
// and shape questions: the region file's start-up with the image words its shapes and tables
// reach, class records in the name registry that name a region's categories, regions made by
// their create routine with a box, upright or point shape in their own holder, and their filing
// into the category tables their class names.
//
// Two operations the regions reach have no known routine in the image: the question whether an
// object takes part in updates (slot 0x3C of the region's table) and a box's bounds accessor
// (slot 0x30 of the box class table). The caller hands out two test addresses for them; the first
// answers yes and notes the region asked, the second answers the box's own six floats unless a
// test names other ones.
#pragma once
#include <vector>
#include "game/engine/entries.h"
#include "game/flow/session/entries.h"
#include "game/objects/entries.h"
#include "game/gameobjects/saved/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/geometry.h"
#include "game/models/entries.h"
#include "game/models/render_data.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/region.h"
#include "game/session/messages/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/flow/registry_file.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/image_table.h"

namespace region_maker {
constexpr u32 CLASS_KIND = 0x7A11;  // the registry type of the test's region classes
constexpr u32 CLASS_FIRST = 0x100;  // class k is entry CLASS_FIRST + k
// The class record's boolean properties for categories 1 .. 11, and the kind flag.
constexpr u32 CATEGORY[12] = {0,           0xCB607BA0u, 0x0D8D87C4u, 0x1C06E40Au, 0xBB7834A9u, 0x7BAAF3F1u,
                              0xE85240AFu, 0x5838C1C2u, 0x72A3DF0Eu, 0xD8AA7C4Eu, 0x5C9798CAu, 0x4151B32Du};
constexpr u32 KIND_FLAG = 0xDE6B3542u;
// The searches' categories: the team-and-kind query and the linked zones.
constexpr u32 QUERY_CATEGORY = 2, LINK_CATEGORY = 3;

struct ClassDef {
    std::vector<u32> categories;
    bool kind_flag = false;
};

inline std::vector<u32> g_asked;  // the regions the takes-part question went to, in order
inline u32 g_box_bounds = 0;      // six floats the box bounds accessor answers; 0: the box's own

inline void takes_part(CpuContext& c, u32) {
    g_asked.push_back(c.a0());
    c.v0() = 1;
}
inline void box_bounds(CpuContext& c, u32) { c.v0() = g_box_bounds != 0 ? g_box_bounds : c.a0() + rd_box::bounds; }

// The image's words the regions and their shapes read, and the region file's start-up (its
// twelve tables). `takes_part_at` and `bounds_at` are where the caller registered takes_part and
// box_bounds.
inline void start(CpuContext& ctx, u32 takes_part_at, u32 bounds_at) {
    g_asked.clear();
    g_box_bounds = 0;
    image_table_put(entry::region_centre_factor.addr, {f2u(0.5f)});
    image_table_put(entry::region_colour_scale.addr, {f2u(1.0f / 255.0f)});
    image_table_put(entry::renderdata_box_unturned_w.addr, {f2u(1.0f)});
    image_table_put(entry::renderdata_cylinder_unit.addr, {f2u(1.0f)});
    image_table_put(entry::renderdata_cylinder_unturned_w.addr, {f2u(1.0f)});
    image_table_put(entry::renderdata_sphere_unit.addr, {f2u(1.0f)});
    image_table_put(entry::region_vtable + 0x2C, {entry::region_load, entry::region_save});
    image_table_put(entry::region_vtable + 0x3C, {takes_part_at});
    image_table_put(entry::region_vtable + 0x98, {guest_entry_address(entry::condition_latch_contains)});
    image_table_put(entry::renderdata_holder_vtable + 4, {entry::renderdata_holder_delete});
    image_table_put(entry::renderdata_box_vtable + 4, {entry::renderdata_box_delete, entry::renderdata_box_contains_point});
    image_table_put(entry::renderdata_box_vtable + 0x28, {entry::renderdata_box_read, entry::renderdata_box_write});
    image_table_put(entry::renderdata_box_vtable + 0x30, {bounds_at});
    image_table_put(entry::renderdata_cylinder_vtable + 4,
                    {entry::renderdata_cylinder_delete, entry::renderdata_cylinder_contains_point});
    image_table_put(entry::renderdata_cylinder_vtable + 0x28, {entry::renderdata_cylinder_read, entry::renderdata_cylinder_write});
    image_table_put(entry::renderdata_sphere_vtable + 4, {entry::renderdata_sphere_delete, entry::renderdata_sphere_contains_point});
    image_table_put(entry::renderdata_sphere_vtable + 0x28, {entry::renderdata_sphere_read, entry::renderdata_sphere_write});
    gcall<entry::region_static_init_ctor>(ctx);
}

// The object manager's start-up, for a test that has not run it: a region made registers with
// its sets and lists.
inline void objects_start(CpuContext& ctx) {
    assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
    gcall<entry::objsets_static_init_fini_ctor>(ctx);
    gcall<entry::objmgr_static_init_fini_ctor>(ctx);
    gcall<entry::engine_pools_init>(ctx);
    gcall<entry::objmgr_init>(ctx);
}

// Class records 0 .. n-1 in a registry of their own (whatever the registry held goes). The file
// and its stream record are taken from the heap, so that they lie over nothing in use; they stay
// taken.
inline void classes(CpuContext& ctx, const std::vector<ClassDef>& defs) {
    flow_registry::RegistryFile f;
    f.start(1).type(CLASS_KIND, (u32)defs.size());
    for (u32 k = 0; k < defs.size(); ++k) {
        const ClassDef& d = defs[k];
        f.entry(CLASS_FIRST + k, (u32)d.categories.size() + (d.kind_flag ? 1u : 0u));
        for (const u32 c : d.categories) f.bool_prop(CATEGORY[c], true);
        if (d.kind_flag) f.bool_prop(KIND_FLAG, true);
    }
    const u32 stream = gcall<entry::cxx_operator_new>(ctx, 0x100u), buf = gcall<entry::cxx_operator_new>(ctx, (u32)f.b.size());
    flow_registry::load(ctx, f, stream, buf);
}

// All of the above for a test that has run none of it: the object manager's start-up, the two
// unknown operations registered through `reg` at `fn` and `fn + 0x10`, the regions' start-up and
// the class records.
template <class Register>
inline void open(CpuContext& ctx, Register&& reg, u32 fn, const std::vector<ClassDef>& defs) {
    objects_start(ctx);
    reg(fn, takes_part);
    reg(fn + 0x10, box_bounds);
    start(ctx, fn, fn + 0x10);
    classes(ctx, defs);
}

// A region made by its create routine (in the table of all regions), of class `cls` (none for -1),
// with a team word and a linked id.
inline u32 make(CpuContext& ctx, i32 cls, u32 team = 1, u32 linked = OBJECT_ID_NONE, u32 id = OBJECT_ID_NONE) {
    const u32 r = gcall<entry::region_create>(ctx, id);
    if (cls >= 0) {
        set(r, oroot::ref_name, CLASS_FIRST + (u32)cls);
        set(r, oroot::ref_category, CLASS_KIND);
    }
    set(r, region::team, team);
    set(r, region::linked_id, linked);
    return r;
}

// Shapes added to the region's holder: an unturned box, an upright cylinder whose stored point is
// its top face's centre, and a point shape (a sphere).
inline u32 add_box(CpuContext& ctx, u32 r, Vec3 lo, Vec3 hi) {
    GuestFrame frame(ctx, 48);
    const u32 b = frame.at(0), q = frame.at(24);
    const float six[6] = {lo.x, hi.x, lo.y, hi.y, lo.z, hi.z};
    for (u32 k = 0; k < 6; ++k) wrf(b + 4 * k, six[k]);
    for (u32 k = 0; k < 4; ++k) wrf(q + 4 * k, k == 3 ? 1.0f : 0.0f);
    const u32 item = gcall<entry::cxx_operator_new>(ctx, rd_box::size);
    gcall<entry::renderdata_box_ctor_from>(ctx, item, b, q);
    gcall<entry::renderdata_holder_add>(ctx, get(r, region::shapes), item);
    return item;
}
// A box of size `size` around `centre` (a negative size turns that axis's ends round).
inline u32 add_box_around(CpuContext& ctx, u32 r, Vec3 centre, Vec3 size) {
    const Vec3 half{0.5f * size.x, 0.5f * size.y, 0.5f * size.z};
    return add_box(ctx, r, Vec3{centre.x - half.x, centre.y - half.y, centre.z - half.z},
                   Vec3{centre.x + half.x, centre.y + half.y, centre.z + half.z});
}
inline u32 add_upright(CpuContext& ctx, u32 r, Vec3 top, float radius, float height) {
    const u32 item = gcall<entry::cxx_operator_new>(ctx, rd_cylinder::size);
    gcall<entry::renderdata_cylinder_ctor>(ctx, item);
    vec3_put(item + rd_cylinder::centre, top);
    set(item, rd_cylinder::radius, radius);
    set(item, rd_cylinder::height, height);
    gcall<entry::renderdata_holder_add>(ctx, get(r, region::shapes), item);
    return item;
}
inline u32 add_point(CpuContext& ctx, u32 r, Vec3 at, float radius) {
    const u32 item = gcall<entry::cxx_operator_new>(ctx, rd_sphere::size);
    gcall<entry::renderdata_sphere_ctor>(ctx, item);
    vec3_put(item + rd_sphere::centre, at);
    set(item, rd_sphere::radius, radius);
    gcall<entry::renderdata_holder_add>(ctx, get(r, region::shapes), item);
    return item;
}

// The region filed as a level load files it once its record is read: into each category table
// its class record names, through the tables' own insert, with kind 1 when its class sets the
// kind flag and files it in the searched category. (The record read before that step reaches the
// object base's definition switch, an image constant not known here, so the tests take the step
// alone.)
inline void file(CpuContext& ctx, u32 r) {
    for (u32 k = 1; k < region::TABLE_COUNT; ++k)
        if (region_in_category(ctx, r, k)) gcall<entry::region_table_insert>(ctx, region_table(k), r);
    if (region_in_category(ctx, r, QUERY_CATEGORY) && gcall<entry::region_kind_flag>(ctx, r) != 0) set(r, region::kind, u8{1});
}

// The region switched on as its saved objects' enable does.
inline void enable(CpuContext& ctx, u32 r) { gcall<entry::saved_object_set_bit3>(ctx, r); }
}  // namespace region_maker

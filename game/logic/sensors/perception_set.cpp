// The owner's sensor set: its three factories (sight, second and contact sensor), its
// destructors, its reset (which also reloads the shared contact-priority scale), two getters and
// the owner relations every sensor restricts itself with: the owner's team word and whether an
// object lies in one of the owner's two areas.
#include "game/engine/engine.h"
#include "game/flow/level/entries.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/pool/node_pool.h"
#include "game/logic/sensors/sight_sensor.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
// The owner's two area ids.
constexpr Field<u32, 156> owner_area_a;
constexpr Field<u32, 160> owner_area_b;
// An object's own team word.
constexpr Field<u32, 4> team_word;
// The positioned base's slot with the address of the position; an area's containment test.
constexpr VOff VT_POSITION = 0x14_vb;
constexpr VOff VT_AREA_CONTAINS = 0x98_vb;
// The global definition holder's property table.
constexpr Field<u32, 8> holder_properties;
constexpr u32 PRIORITY_SCALE_HASH = 0xE205B492u;

constexpr u32 SECOND_SENSOR_SIZE = 60, CONTACT_SENSOR_SIZE = 64;

bool area_contains(CpuContext& ctx, u32 area_id, u32 table, u32 object) {
    if (area_id == OBJECT_ID_NONE) return false;
    const u32 area = id_table_find(table, area_id, true, Flavour::game);
    if (area == 0) return false;
    const u32 pos = gcall_virtual(ctx, object_root_of(object, Flavour::shared), VT_POSITION);
    return gcall_virtual(ctx, area, VT_AREA_CONTAINS, pos) != 0;
}

void set_destroy(u32 s) { set(s, sensor_set::vtable, u32{entry::receiver_sensor_set_vtable}); }
}  // namespace

// a0 set; v0 = its new sight sensor.
GUEST_FUNCTION_ENTRY_UNKNOWN(sensor_set_make_sight) {
    const u32 set_addr = ctx.a0();
    const u32 s = gcall<entry::cxx_operator_new>(ctx, sight_sensor::size);
    gcall<entry::sight_sensor_ctor_b>(ctx, s, set_addr);
    ctx.v0() = s;
}

// a0 set; v0 = its new second sensor (the stimulus sensor's class, switched on).
GUEST_FUNCTION_ENTRY_UNKNOWN(sensor_set_make_second) {
    const u32 set_addr = ctx.a0();
    const u32 s = gcall<entry::cxx_operator_new>(ctx, SECOND_SENSOR_SIZE);
    gcall<entry::second_sensor_ctor>(ctx, s, set_addr);
    ctx.v0() = s;
}

// a0 set; v0 = its new contact sensor. Every contact sensor made sets the shared lifetime of
// the table sensors' records again.
GUEST_FUNCTION_ENTRY_UNKNOWN(sensor_set_make_contacts) {
    const u32 set_addr = ctx.a0();
    const u32 s = gcall<entry::cxx_operator_new>(ctx, CONTACT_SENSOR_SIZE);
    gcall<entry::contact_sensor_ctor>(ctx, s, set_addr);
    ctx.v0() = s;
}

// a0 set: its own table, then the base's; the sensors are not released here.
GUEST_FUNCTION_ENTRY_UNKNOWN(sensor_set_dtor) {
    const u32 s = ctx.a0();
    set_destroy(s);
    gcall<entry::sensor_set_base_dtor>(ctx, s);
    ctx.v0() = s;
}

// a0 set: destroyed, then freed.
GUEST_FUNCTION_ENTRY_UNKNOWN(sensor_set_delete) {
    const u32 s = ctx.a0();
    set_destroy(s);
    gcall<entry::sensor_set_base_dtor>(ctx, s);
    gcall<entry::cxx_operator_delete>(ctx, s);
}

// a0 set, a1 properties: each sensor configured, then the shared priority scale reloaded
// from the global definition (kept when there is none).
GUEST_ENTRY_RULE(sensor_set_reset, calls sensor_set_configure param_get_float)
GUEST_FUNCTION_ENTRY_UNKNOWN(sensor_set_reset) {
    gcall<entry::sensor_set_configure>(ctx, ctx.a0(), ctx.a1());
    const u32 holder = entry::cfg_record_current.get();
    if (holder == 0) return;
    const u32 table = get(holder, holder_properties);
    if (table == 0) return;
    entry::contact_priority_scale.set(
        gcall_f<entry::param_get_float>(ctx, table, PRIORITY_SCALE_HASH, entry::contact_priority_scale.get()));
}

// v0 in f0: the shared priority scale.
GUEST_FUNCTION_ENTRY_UNKNOWN(contact_priority_scale_get) { ctx.setf(0, entry::contact_priority_scale.get()); }

// a0 set; v0 = its second sensor.
GUEST_FUNCTION_ENTRY_UNKNOWN(sensor_set_second_get) { ctx.v0() = get(ctx.a0(), sensor_set::stimulus); }

// a0 set; v0 = its contact sensor.
GUEST_FUNCTION_ENTRY_UNKNOWN(sensor_set_contacts_get) { ctx.v0() = get(ctx.a0(), sensor_set::notify); }

// a0 set; v0 = the owner's team word, 0 when the owner is not listed (or being removed).
GUEST_FUNCTION_ENTRY_UNKNOWN(owner_team_word_get) {
    const u32 owner = id_table_find(entry::entity_id_table, get(ctx.a0(), receiver_sensor_set::owner_id), true, Flavour::id_vbase);
    ctx.v0() = owner != 0 ? get(owner, team_word) : 0u;
}

// a0 set, a1 owner, a2 object; v0 = 1 when the object lies in the owner's first area.
GUEST_FUNCTION_ENTRY_UNKNOWN(owner_area_a_contains) {
    ctx.v0() = area_contains(ctx, get(ctx.a1(), owner_area_a), entry::area_table_a, ctx.a2()) ? 1u : 0u;
}

// a0 set, a1 owner, a2 object; v0 = 1 when the object lies in the owner's second area.
GUEST_FUNCTION_ENTRY_UNKNOWN(owner_area_b_contains) {
    ctx.v0() = area_contains(ctx, get(ctx.a1(), owner_area_b), entry::area_table_b, ctx.a2()) ? 1u : 0u;
}

// The file's colour constants.
GUEST_STATIC_INIT(sensor_set_colours) {
    if (!construct) return;
    store_scaled_colours(entry::sensor_set_colour_a, entry::sensor_set_colour_b, entry::sensor_set_colour_c, entry::sensor_set_colour_scale);
}

// The sensor set's class table is the image's: its three component factories.
GUEST_IMAGE_SLOT(receiver_sensor_set_vtable, 0x04, sensor_set_delete)
GUEST_IMAGE_SLOT(receiver_sensor_set_vtable, 0x24, sensor_set_make_sight)
GUEST_IMAGE_SLOT(receiver_sensor_set_vtable, 0x2C, sensor_set_make_second)
GUEST_IMAGE_SLOT(receiver_sensor_set_vtable, 0x34, sensor_set_make_contacts)

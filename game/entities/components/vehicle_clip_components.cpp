// The vehicle's clip components and its notify component. A clip component plays one clip the
// vehicle's class names (take-off, landing and the like), puts the vehicle in its component mode
// while it runs, and once the clip has gone far enough takes over the current view angles so the
// camera can blend from them. The notify component plays nothing: its action tells the object the
// vehicle names (and that object's own route) that the vehicle is on its way.
//
// Also the file's statics: three colours.
//
// Labels inside the clip test, the table searches and the release's tail have no known register
// state: entering there is fatal. The other later labels are the routines' own returns.
#include "game/console/input/entries.h"
#include "game/engine/engine.h"
#include "game/entities/starfighter/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/entities/components/action_component_base.h"
#include "game/entities/components/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/gameobjects/model/model_object.h"
#include "game/gameplay/entries.h"
#include "game/logic/pool/node_pool.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/players/entries.h"

namespace {
constexpr u32 CLIP_A_ID = 0xCAD6D076u, CLIP_B_ID = 0xCAD6D077u, CLIP_C_ID = 0xCAD6D078u;
constexpr u32 NOTIFY_ID = 0x6B4CB3AAu;
constexpr u32 CLIP_LAYER_BITS = 0x300000;  // the clip plays in the vehicle's layer
constexpr u32 CLIP_A_START_BIT = 0x800000;
constexpr u32 CLIP_CLEARED = acomp::LEAVE_WHEN_DONE | 0x40000;
constexpr u32 CLIP_ENTERED = acomp::FOLLOWS_CLIP | acomp::TURNED;
constexpr u32 MODE_NONE = 0, MODE_CLIP_A = 3, MODE_CLIP_BC = 4;
constexpr u32 DRIVEN = vehicle::DRIFT_COPY;  // +1164 bit 3: a component drives the vehicle
static_assert(DRIVEN == 0x8 && CLIP_CLEARED == 0x40080 && CLIP_ENTERED == 0x3000);

// Where the clip finish finds the vehicle's +112 float: the control profile the mapping's owner
// slot names, else the class record.
constexpr u32 PROFILE_TYPE = 0xDE3546B6u, PROFILE_FLOAT = 0xE67E4A92u;
constexpr u32 CLIP_PROGRESS = 72;  // float of a clip entry: how far it has run

constexpr u32 NO_ID = 999;
constexpr u32 ARRIVING = 5, ARRIVED_AT = 0x8096;
constexpr u32 ROUTE_OF_TARGET = 60;  // word of the found object: its own route, 999 none
constexpr VOff may_notify = 280_vb;  // of the vehicle: () -> non-zero when it tells its target

void set_vehicle_flag(u32 v, u32 bits, bool on) {
    set(v, vehicle::flags, on ? get(v, vehicle::flags) | bits : get(v, vehicle::flags) & ~bits);
}

void clip_construct(CpuContext& ctx, u32 comp, u32 host, u32 id) {
    gcall<entry::vehicle_anim_component_init>(ctx, comp, host, id);
    set(comp, acomp::clip, 0u);
    set(comp, acomp::clip_flags, get(comp, acomp::clip_flags) | CLIP_LAYER_BITS);
    set(comp, acomp::flags, get(comp, acomp::flags) & ~CLIP_CLEARED);
    set(comp, acomp::vtable, u32{entry::vehicle_clip_component_vtable});
}

using ClipOf = u32 (*)(CpuContext&, u32 vehicle);
u32 clip_a(CpuContext& ctx, u32 v) { return gcall<entry::vehicle_tunable_int_get_CCEC5018>(ctx, v); }
u32 clip_b(CpuContext& ctx, u32 v) { return gcall<entry::vehicle_tunable_int_get_594C8E55>(ctx, v); }
u32 clip_c(CpuContext& ctx, u32 v) { return gcall<entry::vehicle_tunable_int_get_594C8E5B>(ctx, v); }

void subclass_construct(CpuContext& ctx, u32 comp, u32 host, u32 id, u32 table, ClipOf clip_of, u32 start_bits) {
    clip_construct(ctx, comp, host, id);
    set(comp, acomp::vtable, table);
    const u32 v = acomp::live_entity(comp);
    if (v == 0) return;
    set(comp, acomp::clip, clip_of(ctx, v));
    set(comp, acomp::clip_flags, get(comp, acomp::clip_flags) | start_bits);
}

u32 clip_enter(CpuContext& ctx, u32 comp, u32 payload) {
    const u32 v = acomp::live_entity(comp);
    if (v == 0) return 0;
    set_vehicle_flag(v, DRIVEN, true);
    const u32 r = gcall<entry::component_enter>(ctx, comp, payload);
    set(comp, acomp::flags, get(comp, acomp::flags) | CLIP_ENTERED);
    return r;
}

u32 mode_enter(CpuContext& ctx, u32 comp, u32 payload, u32 mode) {
    const u32 v = acomp::live_entity(comp);
    if (v == 0) return 0;
    set(v, vehicle::word992, mode);
    return clip_enter(ctx, comp, payload);
}

// The value word of this component's clip in the model: its own clip tree first, then the
// parents of that tree.
u32 clip_slot(CpuContext& ctx, u32 model, u32 key) {
    const u32 tree = model + minst::tracks;
    if (const u32 node = tree_find(tree, key, LINKS_V4, false)) return node + 4;
    const u32 parent = get(tree, ktree::parent);
    return parent != 0 ? gcall<entry::keyed_tree_find>(ctx, parent, key, 1u) : 0u;
}

void watch_clip(CpuContext& ctx, u32 comp) {
    const u32 v = acomp::live_entity(comp);
    if (v == 0) return;
    const u32 model = mobj::instance_of(controllable::model_base_of(v));
    if (model == 0) return;
    const u32 slot = clip_slot(ctx, model, get(comp, acomp::clip));
    if (slot == 0 || rd32(slot) == 0) return;
    // Strictly past the mark, and only once until the vehicle lets the angles go again.
    if (rdf(rd32(slot) + CLIP_PROGRESS) > entry::vehicle_clip_capture_mark.get() && get(v, vehicle::view_captured) == 0)
        gcall<entry::view_angles_capture>(ctx, v);
}

// The vehicle leaves the component: mode and flag back, the body takes the pose.
void clip_leave(CpuContext& ctx, u32 v) {
    set_vehicle_flag(v, DRIVEN, false);
    set(v, vehicle::word992, MODE_NONE);
    gcall<entry::vehicle_body_push_transform>(ctx, v);
}

void clip_finish(CpuContext& ctx, u32 comp) {
    const u32 v = acomp::live_entity(comp);
    if (v == 0) return;
    GuestFrame frame(ctx, 4);
    const u32 table = frame.at(0);
    wr32(table, gcall<entry::ref_resolve>(ctx, controllable::id_base_of(v)));
    if (const u32 mapping = get(v, controllable::input_mapping)) {
        const u32 slot = gcall<entry::input_mapping_layout_name>(ctx, mapping, 0xFFFFFFFFu);
        gcall<entry::registry_find>(ctx, PROFILE_TYPE, slot, table);
    }
    const float value = gcall_f<entry::param_get_float>(ctx, rd32(table), PROFILE_FLOAT, entry::vehicle_clip_float_default.get());
    wrf(v + 112, value);
    clip_leave(ctx, v);
    gcall<entry::vehicle_anim_select_play>(ctx, v);
}

void send_plain(CpuContext& ctx, u32 kind, u32 route, u32 id) {
    const u32 m = gcall<entry::netmsg_acquire>(ctx, kind, 0u, 0u, 0u);
    if (m == 0) return;  // nothing left in the pool: this one is not sent
    set(m, netmsg::route, route);
    set(m, netmsg::id, id);
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}

void notify(CpuContext& ctx, u32 comp) {
    const u32 v = acomp::live_entity(comp);
    if (v == 0) return;
    const u32 id = controllable::id_of(v);
    const u32 found = gcall<entry::id_table_find_m>(ctx, u32{entry::vehicle_state_table}, id, 1u);
    if (found == 0 || gcall_virtual(ctx, found, may_notify) == 0) return;
    const u32 target = get(found, controllable::id216);
    if (target == NO_ID) return;
    const u32 other = gcall<entry::id_table_find_comp>(ctx, u32{entry::hint_area_objects}, target, 1u);
    if (other == 0) return;
    const u32 own_id = controllable::id_of(found);
    send_plain(ctx, ARRIVING, target, own_id);
    if (const u32 route = rd32(other + ROUTE_OF_TARGET); route != NO_ID) send_plain(ctx, ARRIVING, route, own_id);
    send_plain(ctx, ARRIVED_AT, target, own_id);
}
}  // namespace

// a0 component, a1 holder, a2 id.
GUEST_FUNCTION(vehicle_clip_component_init, 0x08A81214) { clip_construct(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }

// a0 component, a1 entry payload or 0; v0 what the base's entry answers, 0 without a vehicle.
GUEST_REGION(vehicle_clip_enter, 0x08A81270, 0x08A812B8) {
    using L = vehicle_clip_enter_label;
    switch (const L at = GUEST_LABEL(vehicle_clip_enter)) {
    case L::at_08A81270:
        ctx.v0() = clip_enter(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08A812B8:  // the return: v0 holds the answer
        (void)at;
        break;
    }
}

// a0 component; v0 the component the holder runs next.
GUEST_REGION(vehicle_clip_update, 0x08A812EC, 0x08A81398, 0x08A813D4) {
    using L = vehicle_clip_update_label;
    switch (const L at = GUEST_LABEL(vehicle_clip_update)) {
    case L::at_08A812EC: {
        const u32 comp = ctx.a0();
        watch_clip(ctx, comp);
        ctx.v0() = gcall<entry::component_next>(ctx, comp);
        break;
    }
    case L::at_08A81398:
    case L::at_08A813D4:
        label_fatal(ctx, at);
    }
}

// a0 component.
GUEST_REGION(vehicle_clip_finish, 0x08A81410, 0x08A8145C) {
    using L = vehicle_clip_finish_label;
    switch (const L at = GUEST_LABEL(vehicle_clip_finish)) {
    case L::at_08A81410: {
        const u32 comp = ctx.a0();
        clip_finish(ctx, comp);
        gcall<entry::component_finish>(ctx, comp);
        break;
    }
    case L::at_08A8145C:  // the return
        (void)at;
        break;
    }
}

// a0 component; v0 what the base's release answers.
GUEST_REGION(vehicle_clip_release, 0x08A814F8, 0x08A81544) {
    using L = vehicle_clip_release_label;
    switch (const L at = GUEST_LABEL(vehicle_clip_release)) {
    case L::at_08A814F8: {
        const u32 comp = ctx.a0();
        if (const u32 v = acomp::live_entity(comp)) clip_leave(ctx, v);
        ctx.v0() = gcall<entry::component_release>(ctx, comp, 0u);
        break;
    }
    case L::at_08A81544:
        label_fatal(ctx, at);
    }
}

// a0 component, a1 holder. The first clip also sets its own start bit.
GUEST_REGION(vehicle_clip_component_a_init, 0x08A81578, 0x08A815D8) {
    using L = vehicle_clip_component_a_init_label;
    switch (const L at = GUEST_LABEL(vehicle_clip_component_a_init)) {
    case L::at_08A81578:
        subclass_construct(ctx, ctx.a0(), ctx.a1(), CLIP_A_ID, entry::vehicle_clip_a_vtable, clip_a, CLIP_A_START_BIT);
        break;
    case L::at_08A815D8:  // the return
        (void)at;
        break;
    }
}

GUEST_REGION(vehicle_clip_component_b_init, 0x08A81668, 0x08A816C8) {
    using L = vehicle_clip_component_b_init_label;
    switch (const L at = GUEST_LABEL(vehicle_clip_component_b_init)) {
    case L::at_08A81668:
        subclass_construct(ctx, ctx.a0(), ctx.a1(), CLIP_B_ID, entry::vehicle_clip_b_vtable, clip_b, 0u);
        break;
    case L::at_08A816C8:  // the return
        (void)at;
        break;
    }
}

GUEST_REGION(vehicle_clip_component_c_init, 0x08A81748, 0x08A817A8) {
    using L = vehicle_clip_component_c_init_label;
    switch (const L at = GUEST_LABEL(vehicle_clip_component_c_init)) {
    case L::at_08A81748:
        subclass_construct(ctx, ctx.a0(), ctx.a1(), CLIP_C_ID, entry::vehicle_clip_c_vtable, clip_c, 0u);
        break;
    case L::at_08A817A8:  // the return
        (void)at;
        break;
    }
}

// The three entry actions: a0 component, a1 entry payload or 0; v0 the clip entry's answer, 0
// without a vehicle. The second and third clips share a mode.
GUEST_REGION(vehicle_clip_a_enter, 0x08A81608, 0x08A8164C) {
    using L = vehicle_clip_a_enter_label;
    switch (const L at = GUEST_LABEL(vehicle_clip_a_enter)) {
    case L::at_08A81608:
        ctx.v0() = mode_enter(ctx, ctx.a0(), ctx.a1(), MODE_CLIP_A);
        break;
    case L::at_08A8164C:  // the return: v0 holds the answer
        (void)at;
        break;
    }
}

GUEST_REGION(vehicle_clip_b_enter, 0x08A816E8, 0x08A8172C) {
    using L = vehicle_clip_b_enter_label;
    switch (const L at = GUEST_LABEL(vehicle_clip_b_enter)) {
    case L::at_08A816E8:
        ctx.v0() = mode_enter(ctx, ctx.a0(), ctx.a1(), MODE_CLIP_BC);
        break;
    case L::at_08A8172C:  // the return: v0 holds the answer
        (void)at;
        break;
    }
}

GUEST_REGION(vehicle_clip_c_enter, 0x08A817C8, 0x08A8180C) {
    using L = vehicle_clip_c_enter_label;
    switch (const L at = GUEST_LABEL(vehicle_clip_c_enter)) {
    case L::at_08A817C8:
        ctx.v0() = mode_enter(ctx, ctx.a0(), ctx.a1(), MODE_CLIP_BC);
        break;
    case L::at_08A8180C:  // the return: v0 holds the answer
        (void)at;
        break;
    }
}

// a0 component, a1 holder.
GUEST_FUNCTION(vehicle_notify_component_init, 0x08A81828) {
    const u32 comp = ctx.a0();
    gcall<entry::vehicle_anim_component_init>(ctx, comp, ctx.a1(), NOTIFY_ID);
    set(comp, acomp::vtable, u32{entry::vehicle_notify_component_vtable});
}

// a0 component; v0 0. Nothing goes out without a live vehicle, a target, or a message to send.
GUEST_REGION(vehicle_notify_send, 0x08A81860, 0x08A81954, 0x08A819E8) {
    using L = vehicle_notify_send_label;
    switch (const L at = GUEST_LABEL(vehicle_notify_send)) {
    case L::at_08A81860:
        notify(ctx, ctx.a0());
        ctx.v0() = 0;
        break;
    case L::at_08A81954:
    case L::at_08A819E8:
        label_fatal(ctx, at);
    }
}

// The file's statics: three colours scaled by the image's factor. The constructor wrapper is the
// routine the game also calls vehicle_anim_colour_entry.
GUEST_STATIC_INIT(vehicle_anim_colour_init, 0x08A81B08, 0x08A81BC8, -) {
    if (!construct) return;
    store_scaled_colours(entry::vehicle_anim_colours, entry::vehicle_anim_colour_scale);
}

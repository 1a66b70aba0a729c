// The ground vehicle's turret parts (which of the two models it carries, building them and
// hanging them on the vehicle's model, taking them off again), the rotation it is mounted with,
// the point its aim looks at, its stick-activity query and whether it follows a host.
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/ground_vehicle/turret.h"
#include "game/entities/vehicle/vehicle_player_control.h"
#include "game/gameobjects/model/model_object.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/math/rotation.h"
#include "game/models/entries.h"
#include "game/objects/entries.h"

using namespace gveh;

namespace {
constexpr u32 SKIP_REMOVED = 1;
constexpr VOff INSTANCE_DELETE = 0x4_vb;  // a model instance's deleting destructor
constexpr u32 POINT_A = 0x17c13, POINT_B = 0x1c211;

u32 model_instance(u32 self) { return mobj::instance_of(self + MODEL_AT); }

u32 model_key_a(CpuContext& ctx, u32 self) { return gcall<entry::def_turret_model_a>(ctx, self); }
u32 model_key_b(CpuContext& ctx, u32 self) { return gcall<entry::def_turret_model_b>(ctx, self); }

struct Part {
    u32 (*model_key)(CpuContext&, u32);  // the part's model as the definition names it
    u32 point, key;
};
const Part PART_A{model_key_a, POINT_A, PART_A_KEY};
const Part PART_B{model_key_b, POINT_B, PART_B_KEY};

// One part built for model key k and hung on the vehicle's model v; false when the registry
// lacks k or the attach is refused (the instance made for it is gone again then).
bool attach_part(CpuContext& ctx, u32 v, const Part& p, u32 k) {
    if (gcall<entry::keyed_lookup_word>(ctx, entry::current_model_registry.get(), k) == 0) return false;
    const u32 inst = gcall<entry::cxx_operator_new>(ctx, minst::size);
    gcall<entry::model_instance_construct>(ctx, inst, k);
    const u32 node = gcall<entry::cxx_operator_new>(ctx, model_anode::size);
    gcall<entry::animnode_construct_a>(ctx, node, inst, 1u);
    // operator new never hands back 0, so the node always exists here.
    if (gcall_virtual(ctx, node, anode::vslot::attach, v, p.point, 1u) != 0) {
        gcall<entry::animnode_set_key>(ctx, node, p.key);
        return true;
    }
    gcall_virtual(ctx, inst, INSTANCE_DELETE);
    return false;
}

void attach_one(CpuContext& ctx, u32 self, const Part& p) {
    const u32 v = model_instance(self);
    if (v == 0) return;
    attach_part(ctx, v, p, p.model_key(ctx, self));
}

void release_part(CpuContext& ctx, u32 node) {
    if (node == 0) return;
    const u32 held = gcall_virtual(ctx, node, anode::vslot::held_model);
    gcall<entry::animnode_remove>(ctx, node, 1u);
    if (held != 0) gcall_virtual(ctx, held, INSTANCE_DELETE);
}

bool host_link(u32 self) {
    const u32 h = get(self, host_id);
    return h != OBJECT_ID_NONE && h != controllable::id_of(self);
}
}  // namespace

u32 gveh::turret_host(CpuContext& ctx, u32 self) {
    return gcall<entry::id_table_find_m>(ctx, u32{entry::vehicle_state_table}, get(self, host_id), SKIP_REMOVED);
}

u32 gveh::host_point_name(CpuContext& ctx, u32 host, u32 point) {
    const u32 def = gcall<entry::ref_resolve>(ctx, controllable::id_base_of(host));
    return gcall<entry::param_get_ref>(ctx, def, HOST_POINT_PROP + point, 0u);
}

Mat3 gveh::identity_rotation() { return mat3_at(entry::mat3_identity); }

Mat3 gveh::triple_rotation(u32 at) { return matrix_from_euler(rdf(at), rdf(at + 4), rdf(at + 8)); }

void gveh::wrap_triple(u32 at) {
    const float lo = entry::turret_angle_lo.get(), hi = entry::turret_angle_hi.get();
    for (u32 i = 0; i < 3; ++i) wrf(at + 4 * i, angle_wrap(rdf(at + 4 * i), lo, hi));
}

void gveh::mount_rotation_into(CpuContext& ctx, u32 self, u32 out) {
    const u32 h = get(self, host_id);
    if (h == controllable::id_of(self)) return mat3_put(out, mat3_at(self + vehicle::orientation));
    const u32 host = h == OBJECT_ID_NONE ? 0 : turret_host(ctx, self);
    if (host == 0) return mat3_put(out, mat3_at(self + base_rotation_applied));
    const u32 point = get(self, host_point);
    if (point >= HOST_POINT_COUNT) return;  // no such named point: the caller's buffer stays
    const u32 name = host_point_name(ctx, host, point);
    GuestFrame frame(ctx, 16);
    gcall<entry::modelcomp_query_bone>(ctx, controllable::model_base_of(host) + mobj::model, name, frame.at(0), out,
                                       1u, -1);
}

// a0 ground vehicle: which parts its definition names (a missing name counts as named).
GUEST_FUNCTION_ENTRY_UNKNOWN(turret_mode_from_def) {
    const u32 self = ctx.a0();
    const u32 b = model_key_b(ctx, self);
    const u32 a = model_key_a(ctx, self);
    set(self, turret_mode, (a != 0 ? MODE_A : 0u) | (b != 0 ? MODE_B : 0u));
}

// a0 ground vehicle; v0 its part mode. turret_mode_set: a1 the new mode.
GUEST_FUNCTION_ENTRY_UNKNOWN(turret_mode_get) { ctx.v0() = get(ctx.a0(), turret_mode); }
GUEST_FUNCTION_ENTRY_UNKNOWN(turret_mode_set) { set(ctx.a0(), turret_mode, ctx.a1()); }

// a0 ground vehicle: its parts are built and hung on its model.
GUEST_FUNCTION_ENTRY_UNKNOWN(turret_models_setup) {
    const u32 self = ctx.a0();
    set(self, turret_flags, get(self, turret_flags) | PARTS_ATTACHED);
    switch (get(self, turret_mode)) {
    case MODE_A: gcall<entry::turret_part_attach_a>(ctx, self); break;
    case MODE_B: gcall<entry::turret_part_attach_b>(ctx, self); break;
    case MODE_BOTH: gcall<entry::turret_parts_attach_both>(ctx, self); break;
    default: break;
    }
}

// a0 ground vehicle: part A (B) alone, when the vehicle has a model.
GUEST_FUNCTION_ENTRY_UNKNOWN(turret_part_attach_a) { attach_one(ctx, ctx.a0(), PART_A); }
GUEST_FUNCTION_ENTRY_UNKNOWN(turret_part_attach_b) { attach_one(ctx, ctx.a0(), PART_B); }

// a0 ground vehicle: part B, then part A on the same model; A only once B hangs there.
GUEST_FUNCTION_ENTRY_UNKNOWN(turret_parts_attach_both) {
    const u32 self = ctx.a0();
    const u32 v = model_instance(self);
    if (v == 0) return;
    const u32 kb = model_key_b(ctx, self);
    const u32 ka = model_key_a(ctx, self);
    if (!attach_part(ctx, v, PART_B, kb)) return;
    attach_part(ctx, v, PART_A, ka);
}

// a0 ground vehicle: both parts come off its model and go, once per set-up.
GUEST_FUNCTION_ENTRY_UNKNOWN(turret_models_release) {
    const u32 self = ctx.a0();
    const u32 f = get(self, turret_flags);
    if ((f & PARTS_ATTACHED) == 0) return;
    set(self, turret_flags, f & ~PARTS_ATTACHED);
    const u32 v = model_instance(self);
    if (v == 0) return;
    const u32 na = gcall<entry::model_instance_find_child>(ctx, v, PART_A_KEY);
    const u32 nb = gcall<entry::model_instance_find_child>(ctx, v, PART_B_KEY);
    release_part(ctx, na);
    release_part(ctx, nb);
}

// a0 ground vehicle, a1 nine floats: the rotation it is mounted with. Standing alone its own
// orientation; without a live host the last applied base rotation; on a host the host's named
// point (a point number past the eight, or a host without a model, leaves the buffer alone).
GUEST_FUNCTION(vehicle_transform_get, 0x08A579A4) { mount_rotation_into(ctx, ctx.a0(), ctx.a1()); }

// a0 ground vehicle, a1 three floats: the point the aim distance ahead along the view basis.
GUEST_FUNCTION_ENTRY_UNKNOWN(turret_aim_point) {
    const u32 self = ctx.a0(), out = ctx.a1();
    GuestFrame frame(ctx, 36);
    mat3_put(frame.at(0), identity_rotation());
    gcall<entry::vehicle_view_basis>(ctx, self, frame.at(0));
    const Mat3 r = mat3_at(frame.at(0));
    const Vec3 p = vec3_at(gcall_virtual(ctx, self, controllable::vslot::position));
    const float d = entry::turret_aim_distance.get();
    vec3_put(out, p + Vec3{r.m[2], r.m[5], r.m[8]} * d);
}

// a0 ground vehicle; v0 1 while stick channel 0 or 1 is past its dead zone.
GUEST_FUNCTION_ENTRY_UNKNOWN(stick_input_active) { ctx.v0() = vctl::sticks_active(ctx, ctx.a0()) ? 1u : 0u; }

// a0 ground vehicle; v0 1 while it rides on another vehicle: never for its own id (it stands
// alone then) nor for none, so a view handed to the host never comes back to the vehicle itself.
GUEST_FUNCTION_ENTRY_UNKNOWN(host_link_active) { ctx.v0() = host_link(ctx.a0()) ? 1u : 0u; }

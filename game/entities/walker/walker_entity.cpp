// The walker object: construction on the vehicle part and the two virtual bases, the factory
// registry B reaches for type 0x8014 (with the gait machine the walker's variant picks), both
// destructors, the class's small overrides, its model-instance factory and the three
// definition getters.
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/model_component.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/walker/entries.h"
#include "game/entities/walker/walker.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/models/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "game/simulation/entries.h"
#include "game/toolkit/entry_rule_form.h"

using namespace walker;

namespace {
constexpr u32 PROP_RUN_SPEED = 0xf9757aebu, PROP_WALK_SPEED = 0x78581f9cu, PROP_EXTRA_REF = 0x5f40e44au;
constexpr u32 CONST_76 = 76;
constexpr VOff MACHINE_DELETE = 4_vb;  // the machine's deleting destructor
static_assert(INSTANCE_BASE_SIZE == minst::size);

// Each of the class's three tables is the image's own, wherever it lays them: the constructor
// stores each one's address point, and the start-up reads the three places from those stores.
void store_tables(u32 self) {
    set(self, world_obj::vtable, entry::walker_primary_table.get());
    set(self + MODEL_AT, mobj::vtable, entry::walker_model_table.get());
    set(self + REPLICATED_AT, oroot::vtable, entry::walker_replicated_table.get());
}

u32 vtt() { return entry::walker_vtt; }

void put3(u32 at, float a, float b, float c) {
    wrf(at, a);
    wrf(at + 4, b);
    wrf(at + 8, c);
}

void copy_words(u32 to, u32 from, u32 words) {
    for (u32 i = 0; i < words; ++i) wr32(to + 4 * i, rd32(from + 4 * i));
}

// The own block as construction leaves it, in record order; one start value stands for every
// speed the walker keeps.
void own_defaults(u32 self) {
    const float speed = entry::walker_gait_speed_start.get();
    set(self, strafe_input, 0.0f);
    set(self, anim_key_main, 0u);
    set(self, anim_key_overlay, 0u);
    set(self, anim_overlay_index, 0);
    set(self, ground_probe_word, 0u);
    set(self, state_machine, 0u);
    set(self, gait_speed, speed);
    set(self, wreck_timer, 0.0f);
    set(self, head_pitch, 0.0f);
    set(self, head_pitch_rate, 0.0f);
    set(self, walk_speed, speed);
    set(self, run_speed, speed);
    set(self, extra_def, 0u);
    copy_words(self + display_rotation, entry::mat3_identity, 9);
    copy_words(self + ground_position, entry::walker_ground_position_start, 3);
    set(self, body_count, 0u);
    set(self, bodies, 0u);
    set(self, variant, 0);
    set(self, walker_flags, 0u);
}

void construct(CpuContext& ctx, u32 self) {
    gcall<entry::replicated_base_ctor>(ctx, self + REPLICATED_AT, OBJECT_ID_NONE);
    gcall<entry::model_object_ctor>(ctx, self + MODEL_AT, vtt() + VTT_MODEL);
    gcall<entry::vehicle_base_init>(ctx, self, vtt() + VTT_VEHICLE);
    store_tables(self);
    own_defaults(self);
    set(self + REPLICATED_AT, oroot::type_id, u16{TYPE_ID});
    set(self + REPLICATED_AT, oroot::ref_category, CLASS_KEY);
    set(self + MODEL_AT, mobj::model_locked, u8{1});
    gcall<entry::walker_table_insert>(ctx, u32{entry::walker_table}, self);
    set(self, control_bits, get(self, control_bits) | CONTROL_BIT2);
    put3(self + move_vector, 0.0f, 0.0f, entry::walker_gait_speed_start.get());
}

// The walker's model instance, 0 while its model has none.
u32 model_instance(u32 self) { return get(self + MODEL_AT + mobj::model, mcomp::instance); }

void variant2_model_setup(u32 self) {
    const u32 inst = model_instance(self);
    if (inst == 0) return;
    copy_words(inst + model_extra_vector, entry::walker_variant2_vector, 3);
    put3(inst + model_angles, entry::walker_variant2_angle.get(), 0.0f, 0.0f);
}

// The constructor of each variant's machine class. Variants 1 to 5 take the classes of their
// number. Variant 0's path is the image's to choose: its word in the factory's selection is the
// same label as that of the variant whose class it builds.
const GuestEntry* const MACHINE_CLASSES[] = {&entry::gait_machine1_init, &entry::gait_machine2_init,
                                             &entry::gait_machine3_init, &entry::gait_machine4_init,
                                             &entry::gait_machine5_init};
constexpr u32 PATHS = 5;

const GuestEntry* variant0_class() {
    const u32 table = entry::walker_gait_paths;  // stops, naming the row, while its place is unknown
    const u32 word = rd32(table);
    for (u32 k = 1; k <= PATHS; ++k)
        if (rd32(table + 4 * k) == word) return MACHINE_CLASSES[k - 1];
    // guard: link
    runtime_fatal("walker: variant 0's word 0x%08X of the gait selection at 0x%08X is none of the five machine paths", word, table);
}

const GuestEntry* machine_class(i32 v) {
    if (v == 0) return variant0_class();
    if (v < 1 || v > (i32)PATHS) return nullptr;  // no machine for anything else
    return MACHINE_CLASSES[v - 1];
}

void build_machine(CpuContext& ctx, u32 self) {
    const i32 v = static_cast<i32>(gcall<entry::walker_variant_get>(ctx, self));
    const GuestEntry* ctor = machine_class(v);
    if (ctor == nullptr) return;
    const u32 m = gcall<entry::cxx_operator_new>(ctx, gait::size);
    gcall_addr(ctx, guest_entry_address(*ctor), m, self);
    set(self, state_machine, m);
    gcall<entry::walker_machine_start>(ctx, self);
    if (ctor == &entry::gait_machine2_init) gcall<entry::walker_variant2_model_setup>(ctx, self);
}

u32 create(CpuContext& ctx, u32 argument) {
    const u32 self = gcall<entry::cxx_operator_new>(ctx, size);
    gcall<entry::walker_entity_init>(ctx, self);
    gcall_virtual(ctx, self, controllable::vslot::read_creation, argument);
    gcall<entry::model_object_sync_transform>(ctx, self + MODEL_AT);
    const u32 rep = self + REPLICATED_AT;
    if (get(rep, oroot::ref_name) == 0)
        set(rep, oroot::ref_name, gcall<entry::modelcomp_get_key>(ctx, self + MODEL_AT + mobj::model));
    gcall<entry::ref_resolve_call>(ctx, rep);
    build_machine(ctx, self);
    gcall_virtual_at(ctx, self, entry::walker_post_create_slot.get());
    if (const u32 inst = model_instance(self)) set(inst, minst::flags, get(inst, minst::flags) | INSTANCE_FLAG_WALKER);
    return rep;
}

// Every body handle the array holds goes, then the array.
void release_bodies(CpuContext& ctx, u32 self) {
    const u32 array = get(self, bodies);
    if (array == 0) return;
    const u32 n = get(self, body_count);
    for (u32 i = 0; i < n; ++i)
        if (const u32 h = rd32(array + 4 * i)) gcall<entry::sim_handle_destroy>(ctx, h);
    gcall<entry::cxx_operator_delete_array>(ctx, array);
    set(self, bodies, 0u);
}

void destroy(CpuContext& ctx, u32 self) {
    store_tables(self);  // what the steps below call through the tables reaches this class
    gcall<entry::walker_table_remove>(ctx, u32{entry::walker_table}, self);
    release_bodies(ctx, self);
    if (const u32 m = get(self, state_machine)) {
        gcall_virtual(ctx, m, MACHINE_DELETE);
        set(self, state_machine, 0u);
    }
    gcall<entry::vehicle_base_dtor>(ctx, self, vtt() + VTT_VEHICLE);
    gcall<entry::model_object_dtor>(ctx, self + MODEL_AT, vtt() + VTT_MODEL);
    replicated_base_teardown(ctx, self + REPLICATED_AT);
}

// The walker's definition: 0 without one.
u32 definition(CpuContext& ctx, u32 self) { return gcall<entry::ref_resolve>(ctx, self + REPLICATED_AT); }
}  // namespace

// a0 a block of 1596 bytes: a walker is built in it and joins the table of walkers.
GUEST_ENTRY_RULE(walker_entity_init, call walker_entity_create 2)
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_entity_init) { construct(ctx, ctx.a0()); }

// a0 creation argument; v0 the new walker's replicated part.
GUEST_ENTRY_RULE(walker_entity_create, handed type_id_register4 a1 0x8014 a3)
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_entity_create) { ctx.v0() = create(ctx, ctx.a0()); }

// a0 walker: destroyed in place.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_entity_dtor) { destroy(ctx, ctx.a0()); }

// a0 walker: destroyed, then its block goes back.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_entity_delete) {
    const u32 self = ctx.a0();
    destroy(ctx, self);
    gcall<entry::cxx_operator_delete>(ctx, self);
}

// a0 walker: a variant-2 model instance gets its start vector and angles.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_variant2_model_setup) { variant2_model_setup(ctx.a0()); }

// a0 walker; v0 its variant.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_variant_get) { ctx.v0() = static_cast<u32>(get(ctx.a0(), variant)); }
// Two answers the class gives whatever it is asked.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_const_76) { ctx.v0() = CONST_76; }
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_const_0) { ctx.v0() = 0; }
// The registers (walker, out, target, weapon) go on as they came to the vehicle base's weapon aim
// with lead, which this override wraps.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_base_passthrough) { gcall_addr(ctx, guest_entry_address(entry::weapon_lead_aim_point)); }

// a0 walker, a1 model key; v0 a new instance of the walker's own class: the animation library's
// hooked instance (its two extra vectors are the walker's), given the walker's table. The
// steerable base asks every entity for its new model instance through this slot.
GUEST_ENTRY_RULE(walker_model_instance_create, table walker_primary_table 0x26C)
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_model_instance_create) {
    const u32 key = ctx.a1();
    const u32 inst = gcall<entry::cxx_operator_new>(ctx, INSTANCE_SIZE);
    gcall<entry::hooked_model_instance_construct>(ctx, inst, key);
    set(inst, minst::vtable, u32{entry::walker_instance_vtable});
    ctx.v0() = inst;
}

// The definition getters: a0 walker; f0 (v0) the property, or its default when the walker has
// no definition or the definition lacks it.
GUEST_FUNCTION_ENTRY_UNKNOWN(def_walker_run_speed) {
    const u32 def = definition(ctx, ctx.a0());
    ctx.setf(0, gcall_f<entry::param_get_float>(ctx, def, PROP_RUN_SPEED, entry::walker_run_speed_default.get()));
}
GUEST_FUNCTION_ENTRY_UNKNOWN(def_walker_walk_speed) {
    const u32 def = definition(ctx, ctx.a0());
    ctx.setf(0, gcall_f<entry::param_get_float>(ctx, def, PROP_WALK_SPEED, entry::walker_walk_speed_default.get()));
}
GUEST_FUNCTION_ENTRY_UNKNOWN(def_walker_extra_ref) {
    ctx.v0() = gcall<entry::param_get_ref>(ctx, definition(ctx, ctx.a0()), PROP_EXTRA_REF, 0u);
}

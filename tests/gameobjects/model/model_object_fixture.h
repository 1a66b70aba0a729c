// Test support for the classes built on the model-holding object base: a class laid out with a
// virtual base (its tables at test addresses, the virtual-base offset 12 bytes before each
// table's address point, the table of tables a base-part constructor takes), a stand-in for the
// ReplicatedObject virtual base's constructor, the image constants and class tables these
// classes meet, and the start-up's statics of the object model and of the model object file.
#pragma once
#include <utility>
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/guest_fixture.h"

namespace model_object_test {
// The image's destructor detach times as the tests use them: later than any message time.
constexpr float DETACH_TIME = 1.0e9f, COMPLETE_TIME = 2.0e9f, DELETING_TIME = 3.0e9f;

// A test class with a ModelObject part at `part_at` and its ReplicatedObject virtual base at
// `vbase_at` of an object of `size` bytes. Every stage of its construction uses the two tables.
struct VttClass {
    u32 primary;      // the table of the ModelObject part (and of the placed-object stages)
    u32 vbase_table;  // the virtual base's table
    u32 vtt;          // the six words handed to the ModelObject base's constructor and destructor
    u32 part_at, vbase_at, size;
};

inline void vtt_put(const VttClass& c) {
    wr32(c.primary - 12, c.vbase_at - c.part_at);
    const u32 words[] = {c.primary, c.primary, c.primary, c.vbase_table, c.vbase_table, c.vbase_table};
    for (u32 i = 0; i < 6; ++i) wr32(c.vtt + 4 * i, words[i]);
}

// What the replicated base's constructor (not built yet) leaves: the root record (no type, no
// id, both state bits), the replicated part's two table words. The class then names itself.
inline void replicated_base_put(CpuContext& ctx, u32 at, u32 id, u32 type, bool removing, u32 table) {
    gcall<entry::object_root_ctor>(ctx, at);
    set(at, SHARED_ROOT_SUB_VTABLE, entry::replicated_sub_base_vtable);
    set(at, oroot::vtable, table);
    u32 flags = (get(at, oroot::flags) & ~oroot::TYPE_MASK) | type;
    if (removing) flags |= oroot::REMOVING;
    set(at, oroot::flags, flags);
    set(at, oroot::id, id);
}

// The class tables of the two attachment node classes and of the model instance, as the
// image has them.
inline void model_node_tables_put() {
    const std::pair<VOff, const GuestEntry*> node_slots[] = {
        {anode::vslot::destroy_and_free, &entry::model_attach_node_delete},
        {anode::vslot::attach, &entry::model_attach_node_attach},
        {anode::vslot::detach, &entry::model_attach_node_detach},
        {anode::vslot::set_state, &entry::model_attach_node_set_flag},
        {anode::vslot::held_model, &entry::model_attach_node_held},
        {anode::vslot::owner_leaving, &entry::model_attach_node_release}};
    for (const auto& [slot, fn] : node_slots) {
        wr32(entry::model_attach_node_vtable + slot.bytes, guest_entry_address(*fn));
        wr32(entry::aligned_model_node_vtable + slot.bytes, guest_entry_address(*fn));
    }
    wr32(entry::aligned_model_node_vtable + anode::vslot::destroy_and_free.bytes,
             guest_entry_address(entry::aligned_model_node_delete));
    wr32(entry::model_instance_vtable + 4, guest_entry_address(entry::model_instance_destruct_delete));
    // The bone node that carries a model at a bone (the offset attachment makes one).
    const std::pair<u32, const GuestEntry*> bone_node_slots[] = {
        {0, &entry::bone_model_node_destroy}, {1, &entry::bone_model_node_delete},
        {4, &entry::bone_model_node_detach},  {5, &entry::bone_model_node_attach},
        {9, &entry::bone_model_node_clone},   {10, &entry::bone_model_node_held},
        {11, &entry::bone_model_node_advance}, {15, &entry::bone_model_node_resolve},
        {20, &entry::bone_model_node_release}};
    for (const auto& [slot, fn] : bone_node_slots)
        wr32(entry::bone_model_attach_node_vtable + 4 * slot, guest_entry_address(*fn));
}
}  // namespace model_object_test

class ModelObjectFixture : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        using namespace model_object_test;
        // Image constants: the colour scales, the destructors' detach times, the record's
        // transform float, the model component's defaults and the node constants.
        const std::pair<const GuestVar<float>*, float> consts[] = {
            {&entry::model_object_colour_scale, 0.5f},     {&entry::model_object_file_c_colour_scale, 2.0f},
            {&entry::model_object_detach_time, DETACH_TIME}, {&entry::model_object_detach_time_complete, COMPLETE_TIME},
            {&entry::model_object_detach_time_deleting, DELETING_TIME}, {&entry::model_object_record_transform, 0.0f},
            {&entry::modelcomp_low, 0.0f},                 {&entry::modelcomp_high, 0.0f},
            {&entry::modelcomp_alpha_default, 1.0f},       {&entry::modelcomp_transform_default, 0.0f},
            {&entry::model_attach_node_f76, -1.0f},
        };
        for (const auto& [var, v] : consts) var->set(v);
        model_node_tables_put();
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        // The start-up's statics of the object model and of the model object file.
        gcall<entry::objsets_static_init_fini_ctor>(ctx);
        gcall<entry::placed_unit_static_init_fini_ctor>(ctx);
        gcall<entry::engine_pools_init>(ctx);
        gcall<entry::model_object_static_init_ctor>(ctx);
    }

    // The complete model object's tables in the image, laid out like the test class's.
    void complete_tables_put(u32 placed_table, u32 vbase_table) {
        put_word(entry::model_object_vtable - 12, mobj::size);
        put_words(entry::model_object_placed_vtt, {placed_table, placed_table, vbase_table, vbase_table});
    }

    // An object of the class, its virtual base built first, then the ModelObject base's
    // constructor on its part. Returns the part.
    u32 make(const model_object_test::VttClass& c, u32 id, u32 type, bool removing = false) {
        const u32 o = gcall<entry::cxx_operator_new>(ctx, c.size);
        model_object_test::replicated_base_put(ctx, o + c.vbase_at, id, type, removing, c.vbase_table);
        const u32 part = o + c.part_at;
        set(part, mobj::vtable, c.primary);
        gcall<entry::model_object_ctor>(ctx, part, c.vtt);
        return part;
    }

    // A zeroed model instance for the object's component, deleted through the image's table.
    u32 give_model(u32 part) {
        const u32 inst = gcall<entry::cxx_operator_new>(ctx, minst::size);
        guest_fill(inst, 0, minst::size);
        set(inst, minst::vtable, entry::model_instance_vtable);
        set(part + mobj::model, mcomp::instance, inst);
        return inst;
    }
    // A definition for the instance with one named point.
    void give_point(u32 inst, u32 key) {
        const u32 def = gcall<entry::cxx_operator_new>(ctx, 128);
        const u32 points = gcall<entry::cxx_operator_new>(ctx, mdef::point_stride);
        guest_fill(def, 0, 128);
        guest_fill(points, 0, mdef::point_stride);
        set(def, mdef::point_count, 1);
        set(def, mdef::points, points);
        wr32(points + mdef::point_key, key);
        set(inst, minst::def, def);
    }
};

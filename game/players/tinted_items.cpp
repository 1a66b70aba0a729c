// Two small handler-family classes: the item whose model takes its team's colours each update
// (with the search for the definition that names the team), and the switch-node variant the
// handler factory builds for one of its node kinds.
#include "game/toolkit/entry_rule_form.h"
#include "game/toolkit/toolkit.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"

namespace {
constexpr u32 ITEM_KIND = 2;
constexpr u32 ITEM_SIZE = 180;
constexpr u32 NO_TEAM = 4;
constexpr u32 NO_OBJECT = 999;
constexpr u32 P_TEAM = 0xBEEB1A1Cu;
// The item's fields this file reads (the rest belong to the handler item base).
namespace titem {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 8> name;
constexpr Field<u32, 16> search_by_name;
constexpr Field<u32, 28> followed_id;
constexpr Field<u32, 132> flags;
constexpr u32 FLAG_PUSH_VECTOR = 1u << 2;
constexpr Field<f32, 156> vx;
constexpr Field<f32, 160> vy;
constexpr Field<f32, 164> vz;
constexpr Field<u32, 172> model;
}  // namespace titem
// A model resource record's name key.
constexpr Field<u32, 60> resource_key;

namespace svar {
constexpr u32 size = 244;
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 220> mask;
constexpr Field<u8, 224> byte_a;
constexpr Field<u8, 225> byte_b;
constexpr Field<f32, 228> value;
constexpr Field<u32, 232> w232;
constexpr Field<u32, 236> w236;
constexpr Field<u32, 240> w240;
constexpr u32 START_MASK = 63;
}  // namespace svar

// The first of the image's definition keys under which `key2` names an entry, or 0.
u32 find_under_listed_keys(CpuContext& ctx, u32 key2) {
    GuestFrame fr(ctx, 4);
    const u32 out = fr.at(0);
    for (u32 k = entry::item_definition_keys;; k += 4) {
        const u32 key1 = rd32(k);
        if (key1 == 0) return 0;
        wr32(out, 0);
        if (gcall<entry::registry_find>(ctx, key1, key2, out) != 0) return rd32(out);
    }
}

// The item's definition: the followed object's, else the one its name gives, else the one its
// model's resource names. 0 when none is found.
u32 item_definition(CpuContext& ctx, u32 item) {
    u32 def = 0;
    if (const u32 id = get(item, titem::followed_id); id != NO_OBJECT) {
        if (const u32 obj = id_table_find(entry::shared_objects_by_id, id, true, Flavour::shared))
            def = gcall<entry::ref_resolve>(ctx, object_root_of(obj, Flavour::shared));
    }
    const u32 name = get(item, titem::name);
    if (def == 0 && name != 0 && rd8(name) != 0 && get(item, titem::search_by_name) != 0)
        def = find_under_listed_keys(ctx, gcall<entry::hash_path>(ctx, name));
    if (def == 0) {
        const u32 model = get(item, titem::model);
        const u32 resource = model != 0 ? get(model, minst::def) : 0u;
        def = find_under_listed_keys(ctx, resource != 0 ? get(resource, resource_key) : 0u);
    }
    return def;
}
}  // namespace

// a0 kind, a1 flag byte, a2 argument: v0 a new tinted item for kind 2 without the flag, else 0.
// Of the item kind it makes, the factory's two calls: the allocation, then the base's constructor.
GUEST_ENTRY_RULE(handler_item_ctor, call team_tinted_item_create 2, call team_tinted_item_create -1)
GUEST_REGION(team_tinted_item_create, 0x089F1D90, 0x089F1DBC) {
    using L = team_tinted_item_create_label;
    const L at = GUEST_LABEL(team_tinted_item_create);
    if (at != L::at_089F1D90) label_fatal(ctx, at);
    const u32 kind = ctx.a0(), flag = (u8)ctx.a1(), arg = ctx.a2();
    if (kind != ITEM_KIND || flag != 0) {
        ctx.v0() = 0;
        return;
    }
    const u32 item = gcall<entry::cxx_operator_new>(ctx, ITEM_SIZE);
    gcall<entry::handler_item_ctor>(ctx, item, arg, ITEM_KIND);
    set(item, titem::vtable, u32{entry::tinted_item_vtable});
    ctx.v0() = item;
}

// a0 item: the base's step, then the model takes the vector (when asked) and its team's colours.
// The update starts with the base's step: its first call.
GUEST_ENTRY_RULE(handler_item_step, call team_tinted_item_update 1)
GUEST_REGION(team_tinted_item_update, 0x089F1E04, 0x089F1E40) {
    using L = team_tinted_item_update_label;
    const L at = GUEST_LABEL(team_tinted_item_update);
    if (at != L::at_089F1E04) label_fatal(ctx, at);
    const u32 item = ctx.a0();
    gcall<entry::handler_item_step>(ctx, item);
    const u32 model = get(item, titem::model);
    if (model == 0 || get(model, minst::def) == 0) return;
    if ((get(item, titem::flags) & titem::FLAG_PUSH_VECTOR) != 0)
        gcall<entry::model_instance_set_vec140>(ctx, model, 1u, get(item, titem::vx), get(item, titem::vy),
                                                get(item, titem::vz));
    gcall<entry::item_team_tint>(ctx, item, gcall<entry::item_definition_team>(ctx, item));
}

// a0 item: v0 the team code its definition names, 4 without a definition.
GUEST_REGION(item_definition_team, 0x089F1E7C, 0x089F1F10) {
    using L = item_definition_team_label;
    const L at = GUEST_LABEL(item_definition_team);
    if (at != L::at_089F1E7C) label_fatal(ctx, at);
    const u32 def = item_definition(ctx, ctx.a0());
    ctx.v0() = gcall<entry::param_get_int>(ctx, def, P_TEAM, NO_TEAM);
}

// a0 object, a1 argument: the switch-node base, then the variant's own start values.
// The variant's constructor runs its base's first, then only stores its own start values.
GUEST_ENTRY_RULE(switch_node_ctor, call switch_node_variant_ctor 1, call switch_node_variant_ctor -1)
GUEST_FUNCTION(switch_node_variant_ctor, 0x089F2708) {
    const u32 node = ctx.a0();
    gcall<entry::switch_node_ctor>(ctx, node, ctx.a1());
    set(node, svar::vtable, u32{entry::flow_service_a_vtable});
    set(node, svar::mask, svar::START_MASK);
    set(node, svar::byte_a, u8{0});
    set(node, svar::byte_b, u8{1});
    set(node, svar::value, entry::switch_variant_start_value.get());
    set(node, svar::w232, 1u);
    set(node, svar::w236, 0u);
    set(node, svar::w240, 0u);
    ctx.v0() = node;
}

// a0 argument: v0 a new switch-node variant.
GUEST_FUNCTION(switch_node_variant_create, 0x089F1C54) {
    const u32 arg = ctx.a0();
    const u32 node = gcall<entry::cxx_operator_new>(ctx, svar::size);
    gcall<entry::switch_node_variant_ctor>(ctx, node, arg);
    ctx.v0() = node;
}

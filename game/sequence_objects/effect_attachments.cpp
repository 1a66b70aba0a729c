// Two attachment kinds that put effects on a model actor: a pooled render-effect element held by
// a carrier node on a named point of the owner's model while the attachment is on (kind 4), and
// an effect instance made at switch-on and moved to the attachment point at every update
// (kind 5).
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/effects/entries.h"
#include "game/effects/render/entries.h"
#include "game/effects/render/fx_pool.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/platform/entries.h"
#include "game/resources/cutscene/cutscene.h"
#include "game/sequence_objects/actors.h"
#include "game/sequence_objects/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 A = attach::size;
namespace fx_node {
constexpr u32 vector = A;  // three floats
constexpr Field<float, A + 12> value;
constexpr Field<u32, A + 16> flag;
constexpr Field<i32, A + 20> kind;  // -1: none
constexpr Field<i32, A + 24> spare;
constexpr Field<u32, A + 28> carrier;
constexpr i32 NO_KIND = -1;
}  // namespace fx_node
// The carrier node's handle word (after the animation node's own fields) and size.
constexpr u32 CARRIER_HANDLE = 68;
constexpr u32 CARRIER_SIZE = 72;
namespace effect_attach {
constexpr Field<u32, A + 0> definition;
constexpr Field<u32, A + 4> effect;
constexpr Field<u8, A + 8> placed;
}  // namespace effect_attach

constexpr u32 EFFECT_CREATOR_FLAGS = 15;

u32 live_effect(CpuContext& ctx, u32 key) { return gcall<entry::keyed_table_get>(ctx, entry::effect_table, key); }

}  // namespace

// ---- Kind 4: a pooled effect element on a carrier node -----------------------------------------
// a0 = attachment, a1 = owner.
GUEST_FUNCTION_ENTRY_UNKNOWN(fx_node_attachment_ctor) {
    const u32 at = ctx.a0();
    gcall<entry::attachment_base_ctor>(ctx, at, ctx.a1());
    set(at, attach::vtable, u32{entry::fx_node_attachment_vtable});
    const float v = entry::fx_node_attachment_vector_default.get();
    for (u32 i = 0; i < 3; ++i) wrf(at + fx_node::vector + 4 * i, v);
    set(at, fx_node::value, entry::fx_node_attachment_value_default.get());
    set(at, fx_node::flag, 1u);
    set(at, fx_node::kind, fx_node::NO_KIND);
    set(at, fx_node::spare, -1);
    set(at, fx_node::carrier, 0u);
}

// a0 = attachment, a1 = on. On: an element is taken from the store, set up from the fields and
// hung by its carrier on the point of the owner's model. Off: the carrier comes off and gives
// the element back.
GUEST_FUNCTION_ENTRY_UNKNOWN(fx_node_attachment_active_changed) {
    const u32 at = ctx.a0(), on = ctx.a1() & 0xFFu;
    if (on == 0) {
        const u32 carrier = get(at, fx_node::carrier);
        if (carrier == 0) return;
        gcall_virtual(ctx, carrier, anode::vslot::detach);
        gcall<entry::fx_handle_release>(ctx, entry::fx_pool_global, carrier + CARRIER_HANDLE);
        gcall_virtual(ctx, carrier, anode::vslot::destroy_and_free);
        set(at, fx_node::carrier, 0u);
        return;
    }
    const u32 inst = attachment_owner_instance(ctx, at);
    if (inst == 0 || get(at, fx_node::kind) == fx_node::NO_KIND) return;
    const i32 handle = (i32)gcall<entry::fx_pool_handle_alloc>(ctx, entry::fx_pool_global);
    if (handle == fxpool::NO_HANDLE) return;
    if (const u32 e = gcall<entry::idpool_find64>(ctx, rd32(entry::fx_pool_global), (u32)handle)) {
        set(e, sprec::half_size, get(at, fx_node::value));
        set(e, sprec::texture, get(at, fx_node::kind));
        for (u32 i = 0; i < 3; ++i) wr32(e + sprec::COLOUR + 4 * i, rd32(at + fx_node::vector + 4 * i));
        u32 f = get(e, sprec::flags) | sprec::NEEDS_REFRESH;
        f = (get(at, fx_node::flag) & 1u) != 0 ? f | sprec::FACING_FADE : f & ~sprec::FACING_FADE;
        set(e, sprec::flags, f | sprec::NO_DISTANCE_LIMIT);
    }
    const u32 carrier = gcall<entry::cxx_operator_new>(ctx, CARRIER_SIZE);
    gcall<entry::fx_handle_node_construct>(ctx, carrier, (u32)handle, 1u);
    set(at, fx_node::carrier, carrier);
    // The node's attach takes the point's key, the hash of its name.
    const u32 key = gcall<entry::hash_path>(ctx, get(at + attach::point_name, heap_string::data));
    gcall_virtual(ctx, carrier, anode::vslot::attach, inst, key, 0u);
}

// a0 = attachment: the carrier, if any, is left as it is.
GUEST_FUNCTION_ENTRY_UNKNOWN(fx_node_attachment_destroy) {
    const u32 at = ctx.a0();
    set(at, attach::vtable, u32{entry::fx_node_attachment_vtable});
    gcall<entry::cutscene_attachment_base_destroy>(ctx, at);
    ctx.v0() = at;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(fx_node_attachment_delete) { attachment_finish_delete(ctx, entry::fx_node_attachment_destroy); }

// ---- Kind 5: an effect instance ----------------------------------------------------------------
// a0 = attachment, a1 = owner.
GUEST_FUNCTION_ENTRY_UNKNOWN(effect_attachment_ctor) {
    const u32 at = ctx.a0();
    gcall<entry::attachment_base_ctor>(ctx, at, ctx.a1());
    set(at, attach::vtable, u32{entry::effect_attachment_vtable});
    set(at, effect_attach::definition, 0u);
    set(at, effect_attach::effect, 0u);
    set(at, effect_attach::placed, u8{0});
}

// a0 = attachment: while on, the live effect jumps to the point the first time and follows it
// after that.
GUEST_FUNCTION_ENTRY_UNKNOWN(effect_attachment_place) {
    const u32 at = ctx.a0();
    const u32 key = get(at, effect_attach::effect);
    if (get(at, attach::active) == 0 || key == 0) return;
    const u32 fx = live_effect(ctx, key);
    if (fx == 0) return;
    GuestFrame frame(ctx, 48);
    const u32 pos = frame.at(0), rot = frame.at(12);
    if (gcall<entry::attachment_point_transform>(ctx, at, pos, rot) == 0) return;
    gcall<entry::effect_set_transform>(ctx, fx, pos, rot, get(at, effect_attach::placed) == 0 ? 1u : 0u);
    set(at, effect_attach::placed, u8{1});
}

// a0 = attachment: the effect is cut at once, then the base stop.
GUEST_ENTRY_RULE(effect_attachment_stop, calls * effect_stop attachment_set_active)
GUEST_FUNCTION_ENTRY_UNKNOWN(effect_attachment_stop) {
    const u32 at = ctx.a0();
    if (const u32 key = get(at, effect_attach::effect)) {
        if (const u32 fx = live_effect(ctx, key)) gcall<entry::effect_stop>(ctx, fx, 1u);
        set(at, effect_attach::effect, 0u);
    }
    gcall<entry::attachment_set_active>(ctx, at, 0u);
}

// a0 = attachment, a1 = on. Off lets the effect run out (its key stays for the next switch or
// the stop). On cuts any effect still held and starts a fresh one at the point.
GUEST_FUNCTION_ENTRY_UNKNOWN(effect_attachment_active_changed) {
    const u32 at = ctx.a0(), on = ctx.a1() & 0xFFu;
    const u32 key = get(at, effect_attach::effect);
    if (on == 0) {
        if (key == 0) return;
        if (const u32 fx = live_effect(ctx, key)) gcall<entry::effect_stop>(ctx, fx, 0u);
        return;
    }
    if (key != 0) {
        if (const u32 fx = live_effect(ctx, key)) gcall<entry::effect_stop>(ctx, fx, 1u);
        set(at, effect_attach::effect, 0u);
    }
    const u32 def = get(at, effect_attach::definition);
    if (def == 0) return;
    // Made at the origin with no turn; the placement below moves it to the point.
    GuestFrame frame(ctx, 48);
    const u32 origin = frame.at(0), basis = frame.at(12);
    guest_fill(origin, 0, 48);
    for (u32 i = 0; i < 3; ++i) wrf(basis + 16 * i, 1.0f);
    const u32 made = gcall<entry::effect_create>(ctx, origin, basis, def, 0u, EFFECT_CREATOR_FLAGS);
    set(at, effect_attach::effect, made);
    if (const u32 fx = made != 0 ? live_effect(ctx, made) : 0u; fx != 0 && attachment_on_layer(at))
        gcall<entry::effect_base_set_always_visible>(ctx, fx, 1u);
    set(at, effect_attach::placed, u8{0});
    gcall<entry::effect_attachment_place>(ctx, at);
}

// a0 = attachment: a live effect keeps running.
GUEST_FUNCTION_ENTRY_UNKNOWN(effect_attachment_destroy) {
    const u32 at = ctx.a0();
    set(at, attach::vtable, u32{entry::effect_attachment_vtable});
    gcall<entry::cutscene_attachment_base_destroy>(ctx, at);
    ctx.v0() = at;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(effect_attachment_delete) { attachment_finish_delete(ctx, entry::effect_attachment_destroy); }

// The class tables, filled by our code at start (their image addresses are not known): the base's
// empty operations where a kind brings none; two places nothing here fixes.
GUEST_TABLE_SLOT(fx_node_attachment_vtable, 0x00, fx_node_attachment_destroy)
GUEST_TABLE_SLOT(fx_node_attachment_vtable, 0x04, fx_node_attachment_delete)
GUEST_TABLE_SLOT(fx_node_attachment_vtable, 0x08, attachment_start)
GUEST_TABLE_SLOT(fx_node_attachment_vtable, 0x0C, attachment_stop)
GUEST_TABLE_SLOT(fx_node_attachment_vtable, 0x10, attachment_method_none)
GUEST_TABLE_SLOT(fx_node_attachment_vtable, 0x14, attachment_method_none)
GUEST_TABLE_SLOT(fx_node_attachment_vtable, 0x18, attachment_method_none)
GUEST_TABLE_SLOT(fx_node_attachment_vtable, 0x1C, attachment_method_none)
GUEST_TABLE_SLOT(fx_node_attachment_vtable, 0x20, attachment_method_none)
GUEST_TABLE_SLOT_UNKNOWN(fx_node_attachment_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(fx_node_attachment_vtable, 0x28)
GUEST_TABLE_SLOT(fx_node_attachment_vtable, 0x2C, resource_attachment_read_file)
GUEST_TABLE_SLOT(fx_node_attachment_vtable, 0x30, fx_node_attachment_active_changed)
GUEST_TABLE_SLOT(effect_attachment_vtable, 0x00, effect_attachment_destroy)
GUEST_TABLE_SLOT(effect_attachment_vtable, 0x04, effect_attachment_delete)
GUEST_TABLE_SLOT(effect_attachment_vtable, 0x08, attachment_start)
GUEST_TABLE_SLOT(effect_attachment_vtable, 0x0C, effect_attachment_stop)
GUEST_TABLE_SLOT(effect_attachment_vtable, 0x10, attachment_method_none)
GUEST_TABLE_SLOT(effect_attachment_vtable, 0x14, attachment_method_none)
GUEST_TABLE_SLOT(effect_attachment_vtable, 0x18, attachment_method_none)
GUEST_TABLE_SLOT(effect_attachment_vtable, 0x1C, attachment_method_none)
GUEST_TABLE_SLOT(effect_attachment_vtable, 0x20, effect_attachment_place)
GUEST_TABLE_SLOT_UNKNOWN(effect_attachment_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(effect_attachment_vtable, 0x28)
GUEST_TABLE_SLOT(effect_attachment_vtable, 0x2C, word_attachment_read_file)
GUEST_TABLE_SLOT(effect_attachment_vtable, 0x30, effect_attachment_active_changed)

// Small virtual methods of a few classes that sit among the game flow's container instances:
// destructors and deleting destructors, the load progress bar's origin setter, the visitor
// classes' empty operations and three constant getters. The image reaches them only through the
// classes' tables, so each has to exist at its own entry.
#include "game/toolkit/toolkit.h"
#include "game/console/services/entries.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/zones/entries.h"
#include "game/libcxx/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/sequence_objects/entries.h"

namespace {
constexpr Field<u32, 0> object_vtable;
constexpr u32 BAR_ORIGIN_X = 36, BAR_ORIGIN_Y = 40;
namespace origin_words {  // the two words a bar's origin is copied from
constexpr Field<u32, 0> x;
constexpr Field<u32, 4> y;
}  // namespace origin_words

constexpr u32 FLOW_SERVICE_KIND = 2;
constexpr u32 FLOW_SERVICE_VALUE = 1000;
constexpr u32 FLOW_SERVICE_BYTE = 225;

// An owned array of the variant base: element block, then two words that describe it.
struct OwnedArray {
    u32 data, word_a, word_b;
};
constexpr OwnedArray VARIANT_ARRAYS[2] = {{44, 48, 52}, {20, 24, 28}};  // released in this order

void delete_object(CpuContext& ctx, u32 obj) { gcall<entry::cxx_operator_delete>(ctx, obj); }

// A derived destructor: the class's own table word, then its base's destructor.
template <const GuestEntry& Base>
void destroy_as(CpuContext& ctx, u32 obj, u32 vtable) {
    set(obj, object_vtable, vtable);
    gcall<Base>(ctx, obj);
}

void visitor_destroy(u32 obj) { set(obj, object_vtable, u32{entry::name_visitor_base_vtable}); }
}  // namespace

// ---- Load progress bar ---------------------------------------------------------------------
GUEST_FUNCTION(progress_bar_dtor, 0x08BD1034) {
    destroy_as<entry::progress_value_destroy>(ctx, ctx.a0(), entry::load_progress_bar_vtable);
}
GUEST_FUNCTION(progress_bar_delete, 0x08BD105C) {
    const u32 obj = ctx.a0();
    destroy_as<entry::progress_value_destroy>(ctx, obj, entry::load_progress_bar_vtable);
    delete_object(ctx, obj);
}
// a0 = bar, a1 = two words (x, y) copied unchanged to the first segment's position.
GUEST_FUNCTION(progress_bar_set_origin, 0x08BD1094) {
    const u32 bar = ctx.a0(), from = ctx.a1();
    wr32(bar + BAR_ORIGIN_X, get(from, origin_words::x));
    wr32(bar + BAR_ORIGIN_Y, get(from, origin_words::y));
}

// ---- Visitor classes of the record sequence ----------------------------------------------------
GUEST_COPIES(visitor_dtor, 0x08BD1390, 0x08BD13D8, 0x08BD1420) { visitor_destroy(ctx.a0()); }
GUEST_COPIES(visitor_delete, 0x08BD1368, 0x08BD13B0, 0x08BD13F8) {
    const u32 obj = ctx.a0();
    visitor_destroy(obj);
    delete_object(ctx, obj);
}
GUEST_COPIES(visitor_nop, 0x08BD13A0, 0x08BD13A8, 0x08BD13E8, 0x08BD13F0, 0x08BD1430, 0x08BD1438) {}

// ---- Handler class and the game flow's service classes ----------------------------------------
GUEST_FUNCTION(handler_class_dtor, 0x08BD1CD4) {
    destroy_as<entry::handler_base_dtor>(ctx, ctx.a0(), entry::handler_class_vtable);
}
GUEST_FUNCTION(handler_class_delete, 0x08BD1CFC) {
    const u32 obj = ctx.a0();
    destroy_as<entry::handler_base_dtor>(ctx, obj, entry::handler_class_vtable);
    delete_object(ctx, obj);
}

GUEST_FUNCTION(flow_service_a_dtor, 0x08BD1D34) {
    destroy_as<entry::switch_node_dtor>(ctx, ctx.a0(), entry::flow_service_a_vtable);
}
GUEST_FUNCTION(flow_service_a_delete, 0x08BD1D5C) {
    const u32 obj = ctx.a0();
    destroy_as<entry::switch_node_dtor>(ctx, obj, entry::flow_service_a_vtable);
    delete_object(ctx, obj);
}
GUEST_FUNCTION(flow_service_kind_get, 0x08BD1D94) { ctx.v0() = FLOW_SERVICE_KIND; }
GUEST_FUNCTION(flow_service_byte225_get, 0x08BD1D9C) { ctx.v0() = rd8(ctx.a0() + FLOW_SERVICE_BYTE); }

GUEST_FUNCTION(flow_service_b_dtor, 0x08BD1DA4) {
    destroy_as<entry::handler_base_b_dtor>(ctx, ctx.a0(), entry::flow_service_b_vtable);
}
GUEST_FUNCTION(flow_service_b_delete, 0x08BD1DCC) {
    const u32 obj = ctx.a0();
    destroy_as<entry::handler_base_b_dtor>(ctx, obj, entry::flow_service_b_vtable);
    delete_object(ctx, obj);
}
GUEST_FUNCTION(flow_service_value_get, 0x08BD1E04) { ctx.v0() = FLOW_SERVICE_VALUE; }

GUEST_FUNCTION(flow_service_c_dtor, 0x08BD1E0C) {
    destroy_as<entry::handler_base_c_dtor>(ctx, ctx.a0(), entry::flow_service_c_vtable);
}
GUEST_FUNCTION(flow_service_c_delete, 0x08BD1E34) {
    const u32 obj = ctx.a0();
    destroy_as<entry::handler_base_c_dtor>(ctx, obj, entry::flow_service_c_vtable);
    delete_object(ctx, obj);
}

GUEST_FUNCTION(flow_service_d_dtor, 0x08BD22EC) {
    destroy_as<entry::object_a_base_dtor>(ctx, ctx.a0(), entry::flow_service_d_vtable);
}
GUEST_FUNCTION(flow_service_d_delete, 0x08BD2314) {
    const u32 obj = ctx.a0();
    destroy_as<entry::object_a_base_dtor>(ctx, obj, entry::flow_service_d_vtable);
    delete_object(ctx, obj);
}

// ---- Variant base ------------------------------------------------------------------------------
// Eight identical instances.
GUEST_COPIES(variant_base_dtor, 0x08BD1E6C, 0x08BD1EF8, 0x08BD1F8C, 0x08BD2018, 0x08BD20AC, 0x08BD2138, 0x08BD21CC, 0x08BD2258) {
    const u32 obj = ctx.a0();
    set(obj, object_vtable, u32{entry::variant_base_vtable});
    for (const OwnedArray& a : VARIANT_ARRAYS) {
        if (const u32 data = rd32(obj + a.data)) {
            gcall<entry::cxx_operator_delete_array>(ctx, data);
            wr32(obj + a.data, 0);
        }
        wr32(obj + a.word_a, 0);
        wr32(obj + a.word_b, 0);
    }
}

// Each instance has two inner labels (+0x34 and +0x4C from its entry). Nothing says which register
// holds the object there, so entering at one is fatal rather than a run from the top.
GUEST_REGION(variant_base_dtor_inner, 0x08BD1EA0, 0x08BD1EB8, 0x08BD1F2C, 0x08BD1F44, 0x08BD1FC0, 0x08BD1FD8, 0x08BD204C, 0x08BD2064, 0x08BD20E0, 0x08BD20F8, 0x08BD216C, 0x08BD2184, 0x08BD2200, 0x08BD2218, 0x08BD228C, 0x08BD22A4) {
    using L = variant_base_dtor_inner_label;
    switch (const L at = GUEST_LABEL(variant_base_dtor_inner)) {
    case L::at_08BD1EA0:
    case L::at_08BD1EB8:
    case L::at_08BD1F2C:
    case L::at_08BD1F44:
    case L::at_08BD1FC0:
    case L::at_08BD1FD8:
    case L::at_08BD204C:
    case L::at_08BD2064:
    case L::at_08BD20E0:
    case L::at_08BD20F8:
    case L::at_08BD216C:
    case L::at_08BD2184:
    case L::at_08BD2200:
    case L::at_08BD2218:
    case L::at_08BD228C:
    case L::at_08BD22A4:
        label_fatal(ctx, at);
    }
}

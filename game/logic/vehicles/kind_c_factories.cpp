// The vehicle receivers' node factories: the starfighter's factory of kinds 1050..1160 (through
// the image's jump table) and four small factories (the walker's among them) that know a few
// kinds each and hand every other kind down their chain, which ends at the base factory. A chain never holds more than one
// pool element at a time: a factory gives its element back before it asks the next one.
#include "game/logic/kind_c/entries.h"
#include "game/logic/pool/node_pool.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/logic/navigation/entries.h"

namespace {
constexpr i32 KIND_C_FIRST = 1050;
constexpr u32 KIND_C_COUNT = 111;

// Builds the node of `kind` in element `e` when a class of the kind-C family serves it; false
// when the kind has no class here.
bool build_kind_c(CpuContext& ctx, u32 e, u32 receiver, i32 kind) {
    switch (kind) {
    case 1050: gcall<entry::kind1050_ctor>(ctx, e, receiver); return true;
    case 1051: gcall<entry::kind1051_ctor>(ctx, e, receiver); return true;
    case 1052: gcall<entry::kind1052_ctor>(ctx, e, receiver); return true;
    case 1053: gcall<entry::kind1053_ctor>(ctx, e, receiver); return true;
    case 1054: gcall<entry::kind1054_ctor>(ctx, e, receiver); return true;
    case 1057: gcall<entry::kind1057_ctor>(ctx, e, receiver); return true;
    case 1100: gcall<entry::kind1100_ctor>(ctx, e, receiver); return true;
    case 1102: gcall<entry::kind1102_ctor>(ctx, e, receiver); return true;
    case 1103: gcall<entry::kind1103_ctor>(ctx, e, receiver); return true;
    case 1106: gcall<entry::kind1106_ctor>(ctx, e, receiver); return true;
    case 1107: gcall<entry::kind1107_ctor>(ctx, e, receiver); return true;
    case 1108: gcall<entry::kind1108_ctor>(ctx, e, receiver); return true;
    case 1109: gcall<entry::kind1109_ctor>(ctx, e, receiver); return true;
    case 1110: gcall<entry::kind1110_ctor>(ctx, e, receiver); return true;
    case 1111: gcall<entry::kind1111_ctor>(ctx, e, receiver); return true;
    case 1153: gcall<entry::kind1153_ctor>(ctx, e, receiver); return true;
    case 1154: gcall<entry::kind1154_ctor>(ctx, e, receiver); return true;
    case 1155: gcall<entry::kind1155_ctor>(ctx, e, receiver); return true;
    case 1156: gcall<entry::kind1156_ctor>(ctx, e, receiver); return true;
    case 1157: gcall<entry::kind1157_ctor>(ctx, e, receiver); return true;
    case 1158: gcall<entry::kind1158_ctor>(ctx, e, receiver); return true;
    case 1159: gcall<entry::kind1159_ctor>(ctx, e, receiver); return true;
    case 1160: gcall<entry::kind1160_ctor>(ctx, e, receiver); return true;
    default: return false;
    }
}

bool build_ground(CpuContext& ctx, u32 e, u32 receiver, i32 kind) {
    switch (kind) {
    case 1101: gcall<entry::kind1101_ctor>(ctx, e, receiver); return true;
    case 1150: gcall<entry::kind1150_ctor>(ctx, e, receiver); return true;
    case 1151: gcall<entry::kind1151_ctor>(ctx, e, receiver); return true;
    case 1152: gcall<entry::kind1152_ctor>(ctx, e, receiver); return true;
    default: return false;
    }
}

bool build_vehicle_b(CpuContext& ctx, u32 e, u32 receiver, i32 kind) {
    switch (kind) {
    case 1055: gcall<entry::kind1055_ctor>(ctx, e, receiver); return true;
    case 1056:  // the intermediate base, then the class's own table
        gcall<entry::kind_c_mid_base_ctor>(ctx, e, receiver, 1056u);
        set(e, logic_node::vtable, u32{entry::kind1056_vtable});
        return true;
    case 1112: gcall<entry::kind1112_ctor>(ctx, e, receiver); return true;
    default: return false;
    }
}

bool build_vehicle(CpuContext& ctx, u32 e, u32 receiver, i32 kind) {
    if (kind != 1058) return false;
    gcall<entry::kind1058_ctor>(ctx, e, receiver);
    return true;
}

bool build_kind_d(CpuContext& ctx, u32 e, u32 receiver, i32 kind) {
    switch (kind) {
    case 1059: gcall<entry::directive_node_ctor>(ctx, e, receiver); return true;
    case 1113: gcall<entry::patrol_node_ctor>(ctx, e, receiver); return true;
    case 1161: gcall<entry::engage_target_ctor>(ctx, e, receiver); return true;
    case 1162: gcall<entry::roam_node_ctor>(ctx, e, receiver); return true;
    case 1163: gcall<entry::route_node_ctor>(ctx, e, receiver); return true;
    default: return false;
    }
}

// The steps every small factory shares: an element, the node if the factory knows the kind,
// otherwise the element back and the next factory's answer.
using Build = bool (*)(CpuContext&, u32, u32, i32);
using Next = u32 (*)(CpuContext&, u32, i32, u32);
u32 next_base(CpuContext& ctx, u32 receiver, i32 kind, u32 walk_arg) {
    return gcall<entry::kind_base_create>(ctx, receiver, (u32)kind, walk_arg);
}
u32 next_ground(CpuContext& ctx, u32 receiver, i32 kind, u32 walk_arg) {
    return gcall<entry::ground_receiver_create_node>(ctx, receiver, (u32)kind, walk_arg);
}
u32 chain_create(CpuContext& ctx, Build build, Next next, u32 receiver, i32 kind, u32 walk_arg) {
    const u32 e = node_pool_take();
    if (e == 0) return 0;
    if (build(ctx, e, receiver, kind)) return node_factory_greet(ctx, e, walk_arg);
    node_pool_give(e);
    return next(ctx, receiver, kind, walk_arg);
}

u32 kind_c(CpuContext& ctx, u32 receiver, i32 kind, u32 walk_arg) {
    const u32 e = node_pool_take();
    if (e == 0) return 0;
    const u32 index = (u32)kind - (u32)KIND_C_FIRST;
    if (index < KIND_C_COUNT) {
        using L = kind_c_create_label;
        // The image's table picks the case; every case builds the class whose kind it is, and
        // the cases of kinds without a class lead to the default.
        switch (const L at = GUEST_LABEL_AT(kind_c_create, entry::kind_c_case_table, index)) {
        case L::at_089B7874:  // the routine's entry is no case
            label_fatal(ctx, at);
            return 0;
        case L::at_089B78F4: case L::at_089B7904: case L::at_089B7920: case L::at_089B7948: case L::at_089B797C:
        case L::at_089B7994: case L::at_089B79AC: case L::at_089B79C4: case L::at_089B79DC: case L::at_089B79F4:
        case L::at_089B7A0C: case L::at_089B7A24: case L::at_089B7A3C: case L::at_089B7A54: case L::at_089B7A6C:
        case L::at_089B7A84: case L::at_089B7A9C: case L::at_089B7AB4: case L::at_089B7ACC: case L::at_089B7AE4:
        case L::at_089B7AFC: case L::at_089B7B14: case L::at_089B7B2C: case L::at_089B7B44: case L::at_089B7B5C:
        case L::at_089B7B74:
            if (build_kind_c(ctx, e, receiver, kind)) return node_factory_greet(ctx, e, walk_arg);
            break;
        }
    }
    node_pool_give(e);
    return next_base(ctx, receiver, kind, walk_arg);
}
}  // namespace

// a0 receiver, a1 kind, a2 walk argument (0 = none); v0 = the node, or 0. The starfighter's
// factory. The later addresses are the cases and the continuations after a constructor: entered
// from outside, nothing says which registers hold the element and the receiver there.
GUEST_REGION(kind_c_create, 0x089B7874, 0x089B78F4, 0x089B7904, 0x089B7920, 0x089B7948, 0x089B797C, 0x089B7994, 0x089B79AC, 0x089B79C4, 0x089B79DC, 0x089B79F4, 0x089B7A0C, 0x089B7A24, 0x089B7A3C, 0x089B7A54, 0x089B7A6C, 0x089B7A84, 0x089B7A9C, 0x089B7AB4, 0x089B7ACC, 0x089B7AE4, 0x089B7AFC, 0x089B7B14, 0x089B7B2C, 0x089B7B44, 0x089B7B5C, 0x089B7B74) {
    using L = kind_c_create_label;
    const L at = GUEST_LABEL(kind_c_create);
    if (at != L::at_089B7874) label_fatal(ctx, at);
    ctx.v0() = kind_c(ctx, ctx.a0(), (i32)ctx.a1(), ctx.a2());
}

// a0 receiver, a1 kind, a2 walk argument; v0 = the node, or 0. The ground receiver's kinds, then
// the base factory.
GUEST_REGION(ground_receiver_create_node, 0x089B8240, 0x089B82EC, 0x089B8318) {
    using L = ground_receiver_create_node_label;
    switch (const L at = GUEST_LABEL(ground_receiver_create_node)) {
    case L::at_089B8240:
        ctx.v0() = chain_create(ctx, build_ground, next_base, ctx.a0(), (i32)ctx.a1(), ctx.a2());
        break;
    case L::at_089B82EC:  // after a constructor: where the node and the walk argument sit is not known
    case L::at_089B8318:
        label_fatal(ctx, at);
    }
}

// a0 receiver, a1 kind, a2 walk argument; v0 = the node, or 0. The second vehicle's kinds, then
// the ground receiver's factory.
GUEST_REGION(vehicle_b_receiver_create_node, 0x089B8BB4, 0x089B8C60, 0x089B8C8C) {
    using L = vehicle_b_receiver_create_node_label;
    switch (const L at = GUEST_LABEL(vehicle_b_receiver_create_node)) {
    case L::at_089B8BB4:
        ctx.v0() = chain_create(ctx, build_vehicle_b, next_ground, ctx.a0(), (i32)ctx.a1(), ctx.a2());
        break;
    case L::at_089B8C60:  // after a constructor: where the node and the walk argument sit is not known
    case L::at_089B8C8C:
        label_fatal(ctx, at);
    }
}

// a0 receiver, a1 kind, a2 walk argument; v0 = the node, or 0. The aiming receiver's kind 1058,
// then the base factory.
GUEST_REGION(vehicle_receiver_create_node, 0x089B96C8, 0x089B9738) {
    using L = vehicle_receiver_create_node_label;
    switch (const L at = GUEST_LABEL(vehicle_receiver_create_node)) {
    case L::at_089B96C8:
        ctx.v0() = chain_create(ctx, build_vehicle, next_base, ctx.a0(), (i32)ctx.a1(), ctx.a2());
        break;
    case L::at_089B9738:  // after the constructor: where the node and the walk argument sit is not known
        label_fatal(ctx, at);
    }
}

// a0 receiver, a1 kind, a2 walk argument; v0 = the node, or 0. The walker's kinds, then the ground
// receiver's factory.
GUEST_FUNCTION(kind_d_create, 0x089BAD84) {
    ctx.v0() = chain_create(ctx, build_kind_d, next_ground, ctx.a0(), (i32)ctx.a1(), ctx.a2());
}

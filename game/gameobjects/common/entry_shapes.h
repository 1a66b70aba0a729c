// The entry shapes of the game-object classes: the small entries a class with a virtual base (or
// a secondary base) is reached through, and the one-line methods many classes share. Each shape
// is one generator here; a class's entry is one line naming its shape, its word N and its target:
//   GUEST_FUNCTION(handler_run_proxy_tick_entry, 0x...) { vbase_forward<entry::handler_run_proxy_tick>(ctx, 24); }
//
// The word N: a table a class places in one of its sub-objects carries signed adjustment words
// before its address point, one per override, each the distance from that sub-object to the
// object of the overriding class. An entry names its word by its distance N in bytes before the
// address point. The same position, 12 bytes back in the primary table, holds the distance from
// the object to its virtual base.
#pragma once
#include <initializer_list>

#include "game/toolkit/toolkit.h"

// `p` plus the signed adjustment word found N bytes in front of where its table starts.
inline u32 vbase_adjust(u32 p, u32 n) { return p + rd32(rd32(p) - n); }

// Shape 1: the override runs on the adjusted pointer; every other argument register (a1 to t3,
// the float registers) reaches it as it came, and its results come back as it left them.
template <const GuestEntry& Override>
void vbase_forward(CpuContext& ctx, u32 n) {
    gcall<Override>(ctx, vbase_adjust(ctx.a0(), n), ctx.a1(), ctx.a2(), ctx.a3());
}
// Its 16-bit form: the second argument cut to its low half.
template <const GuestEntry& Override>
void vbase_forward_u16(CpuContext& ctx, u32 n) {
    gcall<Override>(ctx, vbase_adjust(ctx.a0(), n), ctx.a1() & 0xFFFFu, ctx.a2(), ctx.a3());
}
// Its byte form: the third argument cut to its low byte, the second as it came.
template <const GuestEntry& Override>
void vbase_forward_u8(CpuContext& ctx, u32 n) {
    gcall<Override>(ctx, vbase_adjust(ctx.a0(), n), ctx.a1(), ctx.a2() & 0xFFu, ctx.a3());
}
// The second entry of the one member that has two: the code that jumps there has put the
// adjustment in the second result register.
template <const GuestEntry& Override>
void vbase_forward_from_v1(CpuContext& ctx) {
    gcall<Override>(ctx, ctx.a0() + ctx.r[R_V1], ctx.a1(), ctx.a2(), ctx.a3());
}
// The member that adjusts twice: by the word `first` back in its own table, then by the word 12
// back in the table of the object that reaches.
template <const GuestEntry& Override>
void vbase_forward_twice(CpuContext& ctx, u32 first) {
    gcall<Override>(ctx, vbase_adjust(vbase_adjust(ctx.a0(), first), 12), ctx.a1(), ctx.a2(), ctx.a3());
}
// Shape 2: an empty override (the adjustment is read and has no effect). Shape 3: a constant
// result (0, 1, 48, 60 or 200). Shape 4: the byte +4 of the adjusted object cleared (N = 104).
inline void vbase_empty(CpuContext& ctx, u32 n) { (void)vbase_adjust(ctx.a0(), n); }
inline void vbase_constant(CpuContext& ctx, u32 n, u32 value) {
    (void)vbase_adjust(ctx.a0(), n);
    ctx.v0() = value;
}
inline void vbase_clear_byte4(CpuContext& ctx, u32 n) { wr8(vbase_adjust(ctx.a0(), n) + 4, 0); }

// Shape 5: a secondary base at +80 of the derived object reaches the derived class's method.
constexpr u32 SECONDARY_BASE_AT = 80;
template <const GuestEntry& Method>
void secondary_forward(CpuContext& ctx) {
    gcall<Method>(ctx, ctx.a0() - SECONDARY_BASE_AT, ctx.a1(), ctx.a2(), ctx.a3());
}

// Shapes 6 to 16, the inline methods (a0 is the object). The fixed fields they read and write,
// named by offset because each shape serves many classes.
namespace shape_field {
constexpr Field<u32, 4> word4;
constexpr Field<u8, 4> byte4;
constexpr Field<u32, 8> word8;
constexpr Field<u32, 16> word16;
constexpr Field<u8, 24> byte24;
constexpr Field<u32, 60> word60;
}  // namespace shape_field
inline void method_empty(CpuContext&) {}
inline void method_constant(CpuContext& ctx, u32 value) { ctx.v0() = value; }           // 0, 1, 48, 60, 200
inline void method_word(CpuContext& ctx, u32 off) { ctx.v0() = rd32(ctx.a0() + off); }  // +104 or +24
inline void method_member(CpuContext& ctx, u32 off) { ctx.v0() = ctx.a0() + off; }      // +112 or +100
// Shape 10: 1 when bit 3 of the byte +24 is clear.
inline void method_bit3_clear(CpuContext& ctx) { ctx.v0() = (get(ctx.a0(), shape_field::byte24) & 0x8u) == 0 ? 1u : 0u; }
// Shape 11: 1 only when the word +8 has both of its 0x60000 bits on and the byte at `flag_at`
// (+32 or +28) holds something; else 0.
inline void method_state_test(CpuContext& ctx, u32 flag_at) {
    constexpr u32 BOTH = 0x60000u;
    const u32 obj = ctx.a0();
    ctx.v0() = (get(obj, shape_field::word8) & BOTH) == BOTH && rd8(obj + flag_at) != 0 ? 1u : 0u;
}
// Shape 12: the byte +4 cleared.
inline void method_clear_byte4(CpuContext& ctx) { set(ctx.a0(), shape_field::byte4, u8{0}); }
// Shape 13: bit 0 of the second argument stored as bit 1 of the word +60.
inline void method_store_bit1(CpuContext& ctx) {
    const u32 obj = ctx.a0();
    set(obj, shape_field::word60, (get(obj, shape_field::word60) & ~2u) | ((ctx.a1() & 1u) << 1));
}
// Shape 14: the object's own slot +8 with (object, its word +4, the second argument's low byte).
inline void method_forward_slot8(CpuContext& ctx) {
    const u32 obj = ctx.a0();
    gcall_virtual(ctx, obj, 0x08_vb, get(obj, shape_field::word4), ctx.a1() & 0xFFu);
}
// Shape 15: one named method, run on the object whose pointer sits at +16.
template <const GuestEntry& Method>
void method_forward_member16(CpuContext& ctx) {
    gcall<Method>(ctx, get(ctx.a0(), shape_field::word16), ctx.a1(), ctx.a2(), ctx.a3());

}
// Shape 16: one named method on the object itself, its a1 replaced by `flag` (1 or 0).
template <const GuestEntry& Method>
void method_with_flag(CpuContext& ctx, u32 flag) {
    gcall<Method>(ctx, ctx.a0(), flag);
}

// ---- The members, by class ----------------------------------------------------------------------
// The shape-1 members of the families A and B, known by the class's table words (in the image) and
// the N of each member. Entries are declared as the classes' descriptions give them; until then a
// member is only this row. Each table word is written as its last five hex digits.
struct VbaseMembers {
    const char* classes;  // the table words the class's constructors store
    std::initializer_list<u8> n;
};
// (F) marks a 16-bit form. The 40 members of the 292E0 family (their N run from 12 to 120, the
// byte form at 116) and the double entry of the 70A40 file are given by their classes only.
inline const VbaseMembers VBASE_MEMBERS[] = {
    {"2551C 255B0 (handler run proxy)", {12, 12, 24, 20}},
    {"258AC 25984", {12, 24, 12}},
    {"25B34 25C14", {12, 12, 24}},
    {"26268 26320 263DC (16F, 136F, 16F at members 13, 14, 17)", {12, 16, 12, 16, 24, 48, 52, 28, 20, 56, 24, 60, 16, 136, 20, 24, 16}},
    {"265BC", {12, 12}},
    {"26778 266EC (16F last)", {12, 12, 20, 24, 16}},
    {"269BC 26A84", {12, 52, 20, 72, 24, 12}},
    {"26C0C 26D74 26DB8", {16, 20, 12, 16, 20, 20, 84, 24, 24, 28, 12, 12}},
    {"27480", {16, 20, 12, 16, 20, 20, 84, 24, 24, 28, 12, 12}},
    {"27B60 27C64", {12, 16, 12, 16, 24, 20, 84}},
    {"27F84 28084", {12, 12, 20, 36, 12}},
    {"28BB0 28CEC 28D30", {12, 16, 12, 16, 20, 84}},
    {"29DC0 29E38", {12, 16, 48, 12, 16, 48, 92, 84, 40, 96, 108, 24, 120, 52}},
    {"2A36C (simulation object)", {12, 12, 20, 24, 56, 52, 92, 96, 88, 36, 40}},
    {"2A5FC", {12, 16, 12, 16, 56, 92, 52, 88, 92, 84, 88, 80, 96, 108, 120}},
    {"2ABD4 2AC84", {12, 12, 52}},
    {"2AFFC", {12, 12, 52, 52}},
    {"2B5E8", {12, 12, 52, 20, 24}},
    {"2B6E4", {24, 24}},
    {"2BA64 2BB44", {12, 12, 24, 20}},
    {"2BCF4 2BDAC", {12, 24, 20, 12}},
    {"2BE7C 2BF2C", {12, 12, 20}},
    {"2BFFC", {12, 12}},
    {"2C284", {12, 12, 52, 24}},
    {"25DC4 (both destructors)", {12, 12}},
    {"28238 (both destructors, in two tables)", {12, 16, 12, 16}},
    {"a class storing no table word here (1)", {20, 84, 24}},
    {"a class storing no table word here (2)", {20, 84}},
    {"a class storing no table word here (3)", {92, 84, 96, 108, 24, 68}},
    {"a class storing no table word here (4)", {20, 52}},
};
// Shape 5, by class: how many of its entries come in through the secondary base at +80.
struct SecondaryMembers {
    const char* classes;
    u8 count;
};
inline constexpr SecondaryMembers SECONDARY_MEMBERS[] = {{"26778 266EC", 6}, {"267C0 2684C", 4}, {"26868", 2}};
// Shapes 2 to 4, fixed only by the table that holds them: N and, for shape 3, the constant.
struct VbaseLeaf {
    u8 shape;
    u8 n;
    u8 value;
};
inline constexpr VbaseLeaf VBASE_LEAVES[] = {
    {2, 72, 0},  {2, 24, 0},  {2, 68, 0},  {2, 24, 0},  {2, 24, 0},  {2, 68, 0},  {2, 28, 0},
    {3, 84, 1},  {3, 112, 1}, {3, 20, 0},  {3, 72, 0},  {3, 72, 0},  {3, 20, 0},  {3, 20, 0},  {3, 72, 0},
    {3, 88, 60}, {3, 80, 60}, {3, 44, 60}, {3, 88, 200}, {3, 80, 200}, {3, 44, 200}, {3, 32, 200},
    {3, 88, 48}, {3, 80, 48}, {4, 104, 0},
};

// Base of the handler tables' playback nodes: both constructors, seeking and finishing,
// handing a settle step down to children, working out where playback ends when rate items
// change the speed, and fading a named target in and out; beside them a rectangle sized from
// the screen ratio, two owned-block releases and the tiny virtual methods of the family.
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/libc/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/sequence_objects/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
namespace pnode {
constexpr Field<u32, 0> vtable;
constexpr u32 name = 4;
constexpr u32 second_text = 16;
constexpr Field<u32, 28> child_count;
constexpr Field<u32, 32> children;
constexpr Field<u32, 36> item_count;
constexpr Field<u32, 40> items;
[[maybe_unused]] constexpr u32 third_text = 44;
constexpr Field<i32, 56> w56;
constexpr Field<float, 60> const_60;
constexpr Field<float, 64> start;
constexpr Field<float, 68> end;
constexpr Field<u32, 72> flags;
constexpr Field<u16, 78> h78;
constexpr u32 vectors = 80;  // four SmallVectors, 16 bytes apart
constexpr Field<i32, 144> w144;
constexpr Field<u8, 156> active;
constexpr Field<float, 160> time;
constexpr Field<u8, 164> flag_a;
constexpr Field<u8, 165> flag_b;
constexpr Field<u8, 166> no_self_advance;
constexpr Field<u32, 168> fade_target;
constexpr Field<float, 172> fade_start;
constexpr Field<float, 176> fade_end;
constexpr Field<u8, 181> seeking;
constexpr Field<u8, 182> settle_after_seek;
constexpr Field<i32, 184> w184;
constexpr Field<i32, 208> cached;
constexpr Field<float, 216> const_216;
constexpr u32 size = 220;
static_assert(fields_fit(size, vtable, child_count, children, item_count, items, w56, const_60, start, end, flags, h78, w144, active,
                         time, flag_a, flag_b, no_self_advance, fade_target, fade_start, fade_end, seeking, settle_after_seek, w184,
                         cached, const_216));
constexpr u32 INITIAL_FLAGS = 0x204;
constexpr u32 FLAG_NO_SEEK_TO_END = 0x2;
}  // namespace pnode

// SmallVector: an element array with its count word in front, size, capacity, owns-storage.
namespace small_vector {
constexpr Field<u32, 0> data;
constexpr Field<u32, 4> size;
constexpr Field<u32, 8> capacity;
constexpr Field<u8, 12> owns;
constexpr u32 record_size = 16;
constexpr u32 INITIAL_CAPACITY = 8;
constexpr u32 ELEMENT_SIZE = 12;
}  // namespace small_vector

// Operations of the node's table (byte offsets).
constexpr VOff SLOT_RESTART = 0xC_vb;
constexpr VOff SLOT_STOP = 0x10_vb;
constexpr VOff SLOT_DONE = 0x1C_vb;
constexpr VOff SLOT_ADVANCE = 0x20_vb;
constexpr VOff SLOT_CHILD_A = 0x28_vb;
constexpr VOff SLOT_CHILD_B = 0x2C_vb;

// Item kind of list B that carries a rate change.
constexpr u32 RATE_ITEM = 1;
// What the end-point walk reads of an item of list B: its kind, and for a rate item the
// position it takes effect at and the rate from there on.
namespace pitem {
constexpr Field<u32, 8> kind;
constexpr Field<float, 12> position;
constexpr Field<float, 72> rate;
}  // namespace pitem
// The rectangle the aspect routine fills: x, y, width, height.
namespace arect {
constexpr Field<float, 0> x;
constexpr Field<float, 4> y;
constexpr Field<float, 8> w;
constexpr Field<float, 12> h;
constexpr u32 size = 16;
static_assert(fields_fit(size, x, y, w, h));
}  // namespace arect
constexpr u32 FADE_GROUP = 0x25C2AF8Au;

// Far above any real child list; a corrupt count ends in a fatal error instead of spinning.
constexpr u32 LIST_LIMIT = 1u << 20;

// A private copy of `text` in the 12-byte string record (text, length, block size). The old
// copy is freed unless it is the very same block; a null text leaves the record empty.
void owned_string_set(CpuContext& ctx, u32 rec, u32 text) {
    const u32 old = get(rec, strrec::text);
    if (old == text && old != 0) return;
    if (old != 0) gcall<entry::cxx_operator_delete_array>(ctx, old);
    set(rec, strrec::text, 0u);
    set(rec, strrec::length, 0u);
    set(rec, strrec::block_size, 0u);
    if (text == 0) return;
    const u32 len = gcall<entry::libc_strlen>(ctx, text);
    // operator new never returns 0, so the empty record of a failed allocation cannot happen.
    const u32 copy = gcall<entry::cxx_operator_new_array>(ctx, len + 1);
    gcall<entry::libc_strcpy>(ctx, copy, text);
    set(rec, strrec::text, copy);
    set(rec, strrec::length, len);
    set(rec, strrec::block_size, len + 1);
}

void small_vector_init(CpuContext& ctx, u32 v) {
    using namespace small_vector;
    const u32 block = gcall<entry::cxx_operator_new_array>(ctx, 4 + INITIAL_CAPACITY * ELEMENT_SIZE);
    wr32(block, INITIAL_CAPACITY);
    guest_fill(block + 4, 0, INITIAL_CAPACITY * ELEMENT_SIZE);
    set(v, data, block + 4);
    set(v, size, 0u);
    set(v, capacity, INITIAL_CAPACITY);
    set(v, owns, u8{1});
}

void construct(CpuContext& ctx, u32 node, u32 name_record, float k) {
    guest_fill(node, 0, pnode::size);
    set(node, pnode::vtable, u32{entry::playback_node_vtable});
    owned_string_set(ctx, node + pnode::name, rd32(name_record));
    owned_string_set(ctx, node + pnode::second_text, entry::playback_node_second_text);
    set(node, pnode::w56, -1);
    set(node, pnode::const_60, k);
    set(node, pnode::flags, pnode::INITIAL_FLAGS);
    set(node, pnode::h78, u16{0xFFFF});
    for (u32 i = 0; i < 4; ++i) small_vector_init(ctx, node + pnode::vectors + i * small_vector::record_size);
    set(node, pnode::w144, -1);
    set(node, pnode::w184, -1);
    set(node, pnode::cached, -1);
    set(node, pnode::const_216, k);
}

// Calls `visit` with each non-zero entry of a node list; the list's count and array are read
// again after every call, since a call may change them.
template <typename CountField, typename ArrayField, typename Visit>
void each_in_list(u32 node, CountField count_f, ArrayField array_f, Visit visit) {
    LoopBound bound("playback node list", LIST_LIMIT);
    for (u32 i = 0; i < get(node, count_f); ++i) {
        bound.step();
        const u32 array = get(node, array_f);
        if (array == 0) return;
        if (const u32 e = rd32(array + 4 * i)) visit(e);
    }
}

void release_owned_block(CpuContext& ctx) {
    const u32 slot = ctx.a0();
    if (const u32 block = rd32(slot)) {
        gcall<entry::cxx_operator_delete>(ctx, block);
        wr32(slot, 0);
    }
    ctx.v0() = 1;
}
}  // namespace

// a0 = object, a1 = record whose first word is the name text. v0 = the object (read before the
// calls of the construction, which reuse a0).
GUEST_FUNCTION(playback_node_ctor, 0x08857764) {
    const u32 node = ctx.a0();
    construct(ctx, node, ctx.a1(), entry::playback_node_const_a.get());
    ctx.v0() = node;
}
GUEST_FUNCTION(playback_node_ctor_b, 0x08857ACC) {
    const u32 node = ctx.a0();
    construct(ctx, node, ctx.a1(), entry::playback_node_const_b.get());
    ctx.v0() = node;
}

// a0 = node, f12 = target time. A target behind the node restarts it first.
GUEST_FUNCTION(playback_node_seek, 0x088593C8) {
    const u32 node = ctx.a0();
    const float t = ctx.getf(12);
    if (get(node, pnode::active) == 0) return;
    if (get(node, pnode::time) > t) {
        gcall_virtual(ctx, node, SLOT_STOP);
        gcall_virtual(ctx, node, SLOT_RESTART);
    }
    set(node, pnode::seeking, u8{1});
    gcall_virtual(ctx, node, SLOT_ADVANCE, t - get(node, pnode::time));
    if (get(node, pnode::settle_after_seek) != 0) gcall_virtual(ctx, node, SLOT_ADVANCE, 0.0f);
    set(node, pnode::seeking, u8{0});
}

// a0 = node: plays it out to just past its end point, or stops it and reports it done.
GUEST_FUNCTION(playback_node_finish, 0x0885947C) {
    const u32 node = ctx.a0();
    if (get(node, pnode::active) == 0) return;
    const float end = get(node, pnode::end);
    if (end != 0.0f && (get(node, pnode::flags) & pnode::FLAG_NO_SEEK_TO_END) == 0) {
        gcall<entry::playback_node_seek>(ctx, node, end + entry::playback_finish_overshoot.get());
        if (get(node, pnode::active) != 0) gcall_virtual(ctx, node, SLOT_ADVANCE, entry::playback_finish_step.get());
        return;
    }
    gcall_virtual(ctx, node, SLOT_STOP);
    if (entry::playback_hold_done.get() == 0) gcall_virtual(ctx, node, SLOT_DONE);
}

// a0 = node: settles itself, then tells the children of list A and the items of list B.
GUEST_FUNCTION(playback_node_propagate_a, 0x08859538) {
    const u32 node = ctx.a0();
    if (get(node, pnode::active) == 0) return;
    if (get(node, pnode::no_self_advance) == 0) gcall_virtual(ctx, node, SLOT_ADVANCE, 0.0f);
    each_in_list(node, pnode::child_count, pnode::children, [&](u32 child) { gcall_virtual(ctx, child, SLOT_CHILD_A); });
    // Each item hears of it with the node as its second argument.
    each_in_list(node, pnode::item_count, pnode::items, [&](u32 item) { gcall<entry::playback_item_notify>(ctx, item, node); });
}

// a0 = node: settles itself, then calls the second child operation on list A.
GUEST_FUNCTION(playback_node_propagate_b, 0x08859640) {
    const u32 node = ctx.a0();
    if (get(node, pnode::active) == 0) return;
    if (get(node, pnode::no_self_advance) == 0) gcall_virtual(ctx, node, SLOT_ADVANCE, 0.0f);
    each_in_list(node, pnode::child_count, pnode::children, [&](u32 child) { gcall_virtual(ctx, child, SLOT_CHILD_B); });
}

// a0 = node, f12 = amount. The end point lies `amount` of base-rate time after the start, with
// list B's rate items changing the rate from their positions on.
GUEST_FUNCTION(playback_node_set_end, 0x08859EA4) {
    const u32 node = ctx.a0();
    const float total = ctx.getf(12);
    const float base = entry::playback_base_rate.get();
    float p = get(node, pnode::start), a = 0.0f, r = base;
    const u32 items = get(node, pnode::items);
    LoopBound bound("playback node list", LIST_LIMIT);
    for (u32 i = 0; items != 0 && i < get(node, pnode::item_count); ++i) {
        bound.step();
        const u32 item = rd32(items + 4 * i);
        if (item == 0 || get(item, pitem::kind) != RATE_ITEM) continue;
        const float x = get(item, pitem::position);
        if (x > p) {
            a = a + (x - p) * (base / r);
            p = x;
        }
        if (a >= total) break;
        r = get(item, pitem::rate);
    }
    set(node, pnode::end, p + (total - a) * r);
}

// a0 = node, a1 = item hash of the target, f12 = fade end time; the fade starts now.
GUEST_FUNCTION(playback_node_fade_start, 0x088596F0) {
    const u32 node = ctx.a0();
    set(node, pnode::fade_end, ctx.getf(12));
    set(node, pnode::fade_target, ctx.a1());
    set(node, pnode::fade_start, get(node, pnode::time));
}

// a0 = node: the fade level rises from the fade start, holds at the cap and falls to the end.
GUEST_FUNCTION(playback_node_fade_update, 0x08859704) {
    const u32 node = ctx.a0();
    const u32 hash = get(node, pnode::fade_target);
    const float now = get(node, pnode::time), end = get(node, pnode::fade_end);
    if (hash == 0 || now > end) return;
    const u32 target = gcall<entry::named_table_lookup>(ctx, FADE_GROUP, hash);
    if (target == 0) return;
    const float d1 = now - get(node, pnode::fade_start), d2 = end - now;
    float level = (d1 < d2 ? d1 : d2) * entry::playback_fade_gain.get();
    const float cap = entry::playback_fade_cap.get();
    if (level > cap) level = cap;
    gcall_virtual(ctx, node, SLOT_CHILD_B, target, level);
}

// a0 = four floats: a rectangle whose second value follows the screen's aspect ratio.
GUEST_FUNCTION(aspect_rect_compute, 0x088597BC) {
    const u32 out = ctx.a0();
    const float e = entry::aspect_rect_h.get();
    set(out, arect::x, entry::aspect_rect_x.get());
    set(out, arect::w, entry::aspect_rect_w.get());
    set(out, arect::h, e);
    const float q = entry::aspect_rect_numerator.get() / entry::aspect_rect_denominator.get();
    const float l = entry::aspect_rect_l.get(), m = entry::aspect_rect_m.get();
    const float k = m * (q - l);
    const float p = k * l / (2.0f * k + l);
    const float y = e - p, y_max = entry::aspect_rect_max_y.get();
    set(out, arect::y, y > y_max ? y_max : y);
}

// a0 = address of a word holding a block: the block is deleted and the word cleared; v0 = 1.
GUEST_FUNCTION(owned_block_release, 0x08BA6B50) { release_owned_block(ctx); }

// The same, with a second entry that gives a constant of the image in f0; it reads no register.
GUEST_REGION(owned_block_release_b, 0x08BA6B90, 0x08BA6BD0) {
    switch (GUEST_LABEL(owned_block_release_b)) {
    case owned_block_release_b_label::at_08BA6B90: release_owned_block(ctx); break;
    case owned_block_release_b_label::at_08BA6BD0: ctx.setf(0, entry::owned_block_float.get()); break;
    }
}

// One-line virtual methods of the family.
GUEST_COPIES(playback_method_true, 0x08BA6BDC, 0x08BA6BEC, 0x08BA6BFC, 0x08BA6C0C) { ctx.v0() = 1; }
GUEST_FUNCTION(playback_method_false, 0x08BA6C04) { ctx.v0() = 0; }
GUEST_FUNCTION(playback_method_flag_a, 0x08BA6BE4) { ctx.v0() = get(ctx.a0(), pnode::flag_a); }
GUEST_FUNCTION(playback_method_flag_b, 0x08BA6BF4) { ctx.v0() = get(ctx.a0(), pnode::flag_b); }

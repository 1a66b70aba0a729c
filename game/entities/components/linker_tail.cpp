// Small routines the game keeps after its main code: the component id lookup of the soldier's
// components, one-line methods of gameplay classes reached only through class tables, and the
// adjusting thunks through which the soldier companion's tables reach its methods from a
// virtual base. The constant answers 0 and 1 are members of the shared copies in sides/.
#include "game/entities/companion/entries.h"
#include "game/entities/components/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/objects/objects.h"

namespace {
// The thunks, by their distance from the first: the place of their adjustment word before the
// table's address point, and the method they reach.
struct Thunk {
    u32 offset, adjust_at;
    const GuestEntry& target;
    bool byte_a2 = false;
};
const Thunk THUNKS[] = {
    {0x000, 12, entry::soldier_companion_dtor},         {0x024, 16, entry::soldier_companion_dtor},
    {0x048, 12, entry::soldier_companion_delete},       {0x06C, 16, entry::soldier_companion_delete},
    {0x090, 60, entry::soldier_companion_refresh},      {0x0B4, 24, entry::soldier_companion_update},
    {0x0D8, 68, entry::soldier_companion_update},       {0x0FC, 36, entry::soldier_companion_leave_sets},
    {0x120, 112, entry::soldier_companion_leave_sets},  {0x144, 40, entry::soldier_companion_rejoin_sets},
    {0x168, 116, entry::soldier_companion_rejoin_sets}, {0x18C, 20, entry::soldier_companion_handle_message},
    {0x1B0, 72, entry::soldier_companion_handle_message}, {0x1D4, 56, entry::soldier_companion_write},
    {0x1F8, 92, entry::soldier_companion_write},        {0x21C, 96, entry::soldier_companion_read},
    {0x240, 108, entry::soldier_companion_read},        {0x264, 120, entry::soldier_companion_send_state},
    {0x288, 116, entry::soldier_companion_send_full_state, true}, {0x2B0, 32, entry::soldier_companion_load_definition},
};

const Thunk& thunk_at(u32 at) {
    const u32 offset = at - guest_entry_address(entry::companion_thunk);
    for (const Thunk& t : THUNKS)
        if (t.offset == offset) return t;
    runtime_fatal("companion_thunk entered at %08X, not at one of its entries", at);  // guard: link
}

// The float methods, by their distance from the first, and the image's float each answers.
struct FloatAnswer {
    u32 offset, value_at;
};
constexpr FloatAnswer FLOATS[] = {{0x00, entry::tail_float_a}, {0x0C, entry::tail_float_b},
                                  {0x30, entry::tail_float_c}, {0x54, entry::tail_float_d}};
}  // namespace

// a0 table, a1 id, a2 byte: pass over objects being removed. v0 the component's entity, or 0.
GUEST_REGION(id_table_find_comp, 0x08BDAD40, 0x08BDADAC, 0x08BDADD4) {
    using L = id_table_find_comp_label;
    switch (const L at = GUEST_LABEL(id_table_find_comp)) {
    case L::at_08BDAD40:
        id_instance::find<Flavour::id_vbase>(ctx);
        break;
    case L::at_08BDADD4:  // the miss: nothing found
        ctx.v0() = 0;
        break;
    case L::at_08BDADAC:
        label_fatal(ctx, at);
    }
}

// a0 object, a1 two words: the aim pair at +228 goes there; v0 its second word.
GUEST_FUNCTION(tail_aim_pair_copy, 0x08BDADDC) {
    const u32 obj = ctx.a0(), out = ctx.a1();
    wr32(out, rd32(obj + 228));
    wr32(out + 4, rd32(obj + 232));
    ctx.v0() = rd32(obj + 232);
}

GUEST_COPIES(tail_float_answer, 0x08BDADF0, 0x08BDADFC, 0x08BDAE20, 0x08BDAE44) {
    const u32 offset = entry - guest_entry_address(entry::tail_float_answer);
    for (const FloatAnswer& f : FLOATS)
        if (f.offset == offset) return ctx.setf(0, rdf(f.value_at));
    runtime_fatal("tail_float_answer entered at %08X, not at one of its entries", entry);  // guard: link
}

GUEST_COPIES(tail_answer_two, 0x08BDAE08, 0x08BDAE2C, 0x08BDAE50) { ctx.v0() = 2; }

// v0 bit 0 of the object's word +292 (the first) or +236 (the second).
GUEST_COPIES(tail_low_bit, 0x08BDAE70, 0x08BDAEA4) {
    const u32 word = entry == guest_entry_address(entry::tail_low_bit) ? 292u : 236u;
    ctx.v0() = rd32(ctx.a0() + word) & 1u;
}

// a0 the companion seen from one of its bases: moved by the adjustment its table keeps, then on
// to the method with the other arguments as they came.
GUEST_COPIES(companion_thunk, 0x08BDAEB8, 0x08BDAEDC, 0x08BDAF00, 0x08BDAF24, 0x08BDAF48, 0x08BDAF6C, 0x08BDAF90, 0x08BDAFB4, 0x08BDAFD8, 0x08BDAFFC, 0x08BDB020, 0x08BDB044, 0x08BDB068, 0x08BDB08C, 0x08BDB0B0, 0x08BDB0D4, 0x08BDB0F8, 0x08BDB11C, 0x08BDB140, 0x08BDB168) {
    const Thunk& t = thunk_at(entry);
    const u32 self = ctx.a0();
    ctx.a0() = self + rd32(rd32(self) - t.adjust_at);
    if (t.byte_a2) ctx.a2() &= 0xFFu;
    gcall_addr(ctx, guest_entry_address(t.target));
}

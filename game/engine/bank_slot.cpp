// The bank slot record: a key, a private copy of a name and an id-map bank.
#include "game/engine/bank_slot.h"
#include "game/engine/keyed_tree.h"
#include "game/libc/libc.h"
#include "game/libcxx/cxx_new.h"
#include "game/toolkit/toolkit.h"

// The image's inner labels of these two routines (one in the clear, two in the assign) are
// branch targets of their own code only; nothing enters them from outside, so they have no
// entry of their own here.

// a0 slot, a1 key, a2 name or 0, a3 bank. The same name address keeps the copy as it is.
GUEST_FUNCTION(bank_slot_assign, 0x08846CC8) {
    const u32 slot = ctx.a0(), key = ctx.a1(), name = ctx.a2(), bank = ctx.a3();
    set(slot, bslot::key, key);
    const u32 held = get(slot, bslot::name);
    if (held == 0 || held != name) {
        if (held != 0) {
            gcall<entry::cxx_operator_delete_array>(ctx, held);
            set(slot, bslot::name, 0u);
        }
        set(slot, bslot::name_size, 0u);
        set(slot, bslot::name_len, 0u);
        set(slot, bslot::name, 0u);
        if (name != 0) {
            const u32 len = gcall<entry::libc_strlen>(ctx, name);
            const u32 copy = gcall<entry::cxx_operator_new_array>(ctx, len + 1);
            gcall<entry::libc_strcpy>(ctx, copy, name);
            set(slot, bslot::name, copy);
            set(slot, bslot::name_len, len);
            set(slot, bslot::name_size, len + 1);
        }
    }
    set(slot, bslot::bank, (i32)bank);
    gcall<entry::idmap_select_bank>(ctx, bank);
}

// a0 slot: drops the name copy and everything the id map filed under the slot's bank; the
// key and bank number are kept.
GUEST_FUNCTION(bank_slot_clear, 0x08846C70) {
    const u32 slot = ctx.a0();
    gcall<entry::idmap_release_bank>(ctx, (u32)get(slot, bslot::bank));
    if (const u32 name = get(slot, bslot::name)) {
        gcall<entry::cxx_operator_delete_array>(ctx, name);
        set(slot, bslot::name, 0u);
    }
    set(slot, bslot::name_len, 0u);
    set(slot, bslot::name_size, 0u);
}

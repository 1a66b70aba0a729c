// A typed global of the state area whose image address a rule may find (game/toolkit/image_rules.h,
// "Globals whose image address the image's code gives"). Included by the generated header of a
// directory that has such a global.
#pragma once
#include "game/toolkit/entry.h"

// The addresses of those globals: each starts at the global's state-area place
// (guest_state_start_values_install) and holds the image's address once the start-up's rule has
// found it, so our code and the image's code use the one variable.
extern u32 guest_global_addresses[];

// The accessors of GuestVar, at the address the start-up settled (`addr()`).
template <typename T>
struct GuestGlobal {
    u32 index;  // its word in guest_global_addresses
    u32 addr() const { return guest_global_addresses[index]; }
    T get() const { return GuestVar<T>{addr()}.get(); }
    void set(T v) const { GuestVar<T>{addr()}.set(v); }
};

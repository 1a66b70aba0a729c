// A typed global of the state area whose image address a rule may find (game/toolkit/image_rules.h,
// "Globals whose image address the image's code gives"), and the image's own data whose place in
// the image is not known (rows marked `image`). Included by the generated header of a directory
// that has either.
#pragma once
#include "game/toolkit/entry.h"

// The addresses of those globals: each starts at the global's state-area place
// (guest_state_start_values_install) and holds the image's address once the start-up's rule has
// found it, so our code and the image's code use the one variable. A row of the image's data
// starts at 0: it has no place of ours, only the image's.
extern u32 guest_global_addresses[];

// The accessors of GuestVar, at the address the start-up settled (`addr()`).
template <typename T>
struct GuestGlobal {
    u32 index;  // its word in guest_global_addresses
    u32 addr() const { return guest_global_addresses[index]; }
    T get() const { return GuestVar<T>{addr()}.get(); }
    void set(T v) const { GuestVar<T>{addr()}.set(v); }
};

// Stops with the named fatal: the image's data row `index` is used, but no rule found where the
// image keeps it.
[[noreturn]] void image_data_unknown(u32 index);

// A text, table or record of the image (`name - data SIZE image`): its address is the one the
// start-up's rule found in the image. While none is known, taking the address is fatal, so the
// data is never read as the zeros of a place of ours. `place` is the row's room in the state area,
// where a test that stands in for the image puts the data (image_data_stand_in).
struct ImageData {
    u32 index;  // its word in guest_global_addresses
    u32 place;
    u32 addr() const {
#ifdef ONDREL_RECORD_READS
        guest_read_note_image(index);
#endif
        const u32 a = guest_global_addresses[index];
        if (a == 0) image_data_unknown(index);
        return a;
    }
    operator u32() const { return addr(); }
    // Whether the start-up found it (code that can do without the data asks first).
    bool known() const { return guest_global_addresses[index] != 0; }
};

// A word of the image (`name - data:TYPE image`): read and written at the place a rule found.
template <typename T>
struct ImageGlobal {
    ImageData data;
    u32 addr() const { return data.addr(); }
    bool known() const { return data.known(); }
    T get() const { return GuestVar<T>{addr()}.get(); }
    void set(T v) const { GuestVar<T>{addr()}.set(v); }
};

// Record views: a guest record's fields described once with their type and byte offset, read
// and written through the accessor of that width (a u8 field cannot be read as a word).
//
//   namespace rmutex {
//   constexpr Field<u32, 0> sema;
//   constexpr Field<i32, 4> owner;
//   constexpr u32 size = 8;
//   static_assert(fields_fit(size, sema, owner));
//   }
//   const i32 who = get(m, rmutex::owner);
//   set(m, rmutex::owner, -1);
#pragma once
#include <type_traits>
#include "runtime/core/guest_memory.h"
#include "runtime/core/types.h"

template <typename T, u32 Off>
struct Field {
    using type = T;
    static constexpr u32 offset = Off;
    static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4, "fields are 8, 16 or 32 bits");
    static_assert(Off % sizeof(T) == 0, "a field sits at a multiple of its width");
    // Address of the field in the record at `base`.
    constexpr u32 at(u32 base) const { return base + Off; }
};

template <typename T, u32 Off>
inline T get(u32 base, Field<T, Off>) {
    const u32 a = base + Off;
    if constexpr (std::is_same_v<T, float>) {
        return rdf(a);
    } else if constexpr (sizeof(T) == 1) {
        return (T)rd8(a);
    } else if constexpr (sizeof(T) == 2) {
        return (T)rd16(a);
    } else {
        return (T)rd32(a);
    }
}

template <typename T, u32 Off>
inline void set(u32 base, Field<T, Off>, std::type_identity_t<T> v) {
    const u32 a = base + Off;
    if constexpr (std::is_same_v<T, float>) {
        wrf(a, v);
    } else if constexpr (sizeof(T) == 1) {
        wr8(a, (u8)v);
    } else if constexpr (sizeof(T) == 2) {
        wr16(a, (u16)v);
    } else {
        wr32(a, (u32)v);
    }
}

// True when every field lies inside a record of `size` bytes (use in a static_assert next to
// the record's fields).
template <typename... F>
constexpr bool fields_fit(u32 size, F...) {
    return ((F::offset + sizeof(typename F::type) <= size) && ... && true);
}

// A record read through one host pointer: its host address is found once and every field is a
// plain load at its offset, as from a native struct. For hot loops that read many fields of a
// record lying whole inside guest memory, as every record the game keeps does (a field past
// 0xFFFFFFFF would read the guard tail, which shows the block's start, as address 0 would).
// get() stays the form everywhere else.
class HostRecord {
public:
    explicit HostRecord(u32 base) : p_(gptr(base)) {}
    template <typename T, u32 Off>
    T get(Field<T, Off>) const {
        static_assert(Off + sizeof(T) <= GUEST_GUARD_TAIL, "an offset within the guard tail");
        T v;
        std::memcpy(&v, p_ + Off, sizeof(T));
        return v;
    }
    // The float at byte offset `off`, which stays within the guard tail.
    float f32(u32 off) const {
        float v;
        std::memcpy(&v, p_ + off, 4);
        return v;
    }

private:
    const u8* p_;
};

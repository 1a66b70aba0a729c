// Keeping a measured loop's work in the loop: the compiler may neither drop it nor move it out.
//
// Only input operands and single-choice constraints here. libbenchmark's DoNotOptimize on a
// variable (its "+m,r" in-out form) was compiled by GCC 12 at -O3 so that a read of the variable
// after the loop saw a stack slot the loop never wrote; a value that goes through consume() keeps
// its true value for any later check.
#pragma once
#include <type_traits>

namespace bench {

// Makes the compiler produce `value` on every pass that reaches this line, and treat memory as
// read there (so stores the value depends on are kept too).
template <class T>
[[gnu::always_inline]] inline void consume(const T& value) {
    if constexpr (std::is_trivially_copyable_v<T> && sizeof(T) <= sizeof(void*))
        asm volatile("" : : "r"(value) : "memory");
    else
        asm volatile("" : : "m"(value) : "memory");
}

// `value` unchanged, but unknown to the compiler: work that depends on it can't be folded at
// build time or lifted out of the loop as invariant.
template <class T>
[[gnu::always_inline]] inline T opaque(T value) {
    if constexpr (std::is_trivially_copyable_v<T> && sizeof(T) <= sizeof(void*))
        asm volatile("" : "+r"(value));
    else
        asm volatile("" : "+m"(value));
    return value;
}

}  // namespace bench

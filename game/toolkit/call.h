// Typed calls from translated code: arguments are placed by the guest convention, the callee
// is reached by name, address, virtual-table byte offset or system-function name, and the
// result comes back as a value.
//
// Placement: integers (and enums, GuestEntry) to a0..a3, t0..t3, then 4-byte slots on the guest
// stack from sp + 0 in a frame this helper makes and releases; a 64-bit integer takes the next
// even register pair (low word in the lower register) or an 8-aligned stack pair, and a pair that
// no longer fits leaves the last odd register unused; floats to f12, f13, ... (at most eight).
// A double argument does not compile: pass its bit pattern as u64.
// ra: the helper leaves ra as the calling function received it (the callee sees its caller's
// return address, so log lines name the guest call chain) and puts it back after the callee.
#pragma once
#include <type_traits>
#include "game/sys.h"
#include "game/toolkit/entry.h"
#include "runtime/core/hle.h"

namespace gcall_detail {

constexpr unsigned MAX_STACK_WORDS = 16;

struct Placer {
    CpuContext& ctx;
    unsigned nint = 0;
    unsigned nflt = 0;
    unsigned nstack = 0;
    u32 stack[MAX_STACK_WORDS] = {};

    // Each argument register is stored on its own, 32 bits wide. The compiler would otherwise
    // join neighbouring stores (a0 and a1 into one 64-bit store, or a 64-bit copy when a routine
    // hands its own a0/a1 on unchanged), and the callee's 32-bit reads of them, or a wide read
    // over two narrow stores, then miss the store buffer and wait for the stores to land: a
    // stall of a dozen cycles or more on every such call. The empty asm hides where v came
    // from, so nothing is joined.
    void word(u32 v) {
        asm("" : "+r"(v));
        if (nint < 8) {
            ctx.r[R_A0 + nint++] = v;
        } else {
            stack[nstack++] = v;
        }
    }
    void pair(u64 v) {
        nint += nint & 1u;
        if (nint < 8) {
            u32 lo = (u32)v, hi = (u32)(v >> 32);
            asm("" : "+r"(lo), "+r"(hi));  // two 32-bit stores, as in word()
            ctx.r[R_A0 + nint] = lo;
            ctx.r[R_A0 + nint + 1] = hi;
            nint += 2;
        } else {
            nint = 8;
            nstack += nstack & 1u;
            stack[nstack++] = (u32)v;
            stack[nstack++] = (u32)(v >> 32);
        }
    }
    template <typename T>
    void put(T v) {
        using D = std::decay_t<T>;
        static_assert(!std::is_same_v<D, double> && !std::is_same_v<D, long double>,
                      "guest calls take no double: pass its bit pattern as u64");
        if constexpr (std::is_same_v<D, float>) {
            ctx.setf(12 + nflt++, v);
        } else if constexpr (std::is_same_v<D, GuestEntry>) {
            word(v.addr);
        } else if constexpr (std::is_enum_v<D>) {
            put(static_cast<std::underlying_type_t<D>>(v));
        } else {
            static_assert(std::is_integral_v<D>, "guest call arguments are integers, floats or entries");
            if constexpr (sizeof(D) == 8) {
                pair((u64)v);
            } else if constexpr (std::is_signed_v<D>) {
                word((u32)(i32)v);
            } else {
                word((u32)v);
            }
        }
    }
};

// Stack words every argument list needs at most (a 64-bit pair may add one word of padding).
template <typename... A>
constexpr unsigned stack_bound() {
    return ((sizeof(A) == 8 ? 3u : 1u) + ... + 0u);
}
template <typename... A>
constexpr unsigned float_count() {
    return ((std::is_same_v<std::decay_t<A>, float> ? 1u : 0u) + ... + 0u);
}

// Places the arguments, lowers sp for the stack words, runs `invoke`, restores sp and ra.
template <typename F, typename... A>
inline void call_with(CpuContext& ctx, F&& invoke, A... args) {
    static_assert(float_count<A...>() <= 8, "at most eight float arguments (f12..f19)");
    static_assert(stack_bound<A...>() <= MAX_STACK_WORDS + 8, "too many stack arguments");
    const u32 ra = ctx.r[R_RA];
    Placer p{ctx};
    (p.put(args), ...);
    if (p.nstack == 0) {
        invoke();
    } else {
        GuestFrame frame(ctx, 4 * p.nstack);
        for (unsigned i = 0; i < p.nstack; ++i) wr32(frame.at(4 * i), p.stack[i]);
        invoke();
    }
    ctx.r[R_RA] = ra;
}

template <const GuestEntry& E>
inline void reach(CpuContext& ctx) {
    if constexpr (E.built) {
        if (__builtin_expect(dispatch_routes_built_calls(), 0)) {
            if constexpr (E.addr != 0) {
                static GuestCallSite site{};
                guest_call_site(site, ctx, E.addr);
            } else {
                guest_reach_unknown_entry(ctx, E.fn);
            }
        } else if constexpr (E.addr != 0) {
            // A routine that gives way to the image's own code is reached through dispatch, where
            // its override stands; every other call stays a direct one behind a one-bit test.
            if (__builtin_expect(dispatch_overridden(E.addr), 0))
                call_addr(ctx, E.addr & GUEST_ADDR_MASK);
            else
                E.fn(ctx, E.addr);
        } else {
            E.fn(ctx, E.addr);
        }
    } else {
        // Straight through the dispatch index, which every table change, binding and test double
        // keeps current: one load, with no per-site cache to check first.
        static_assert(E.addr != 0, "an unbuilt callee needs its guest entry");
        call_addr(ctx, E.addr & GUEST_ADDR_MASK);
    }
}

// A region of ours entered at one of its labels, the label a value our code read, with reach<E>'s
// test: where the region gives way to the image's code, its labels hold the label slot, and the
// call stops there with that slot's named fatal (our code does not start an image routine at a
// label); tests that route built calls through dispatch reach the label's slot too.
template <const GuestEntry& E>
inline void reach_label(CpuContext& ctx, u32 label) {
    static_assert(E.built && E.addr != 0, "a label call is made to a built region with a known entry");
    if (__builtin_expect(dispatch_routes_built_calls() || dispatch_overridden(label), 0))
        call_addr(ctx, label & GUEST_ADDR_MASK);
    else
        E.fn(ctx, label);
}

}  // namespace gcall_detail

// ---- By name ------------------------------------------------------------------------------
// gcall<entry::foo>(ctx, args...): a built callee is a direct C++ call with its entry; an unbuilt
// one is reached at its entry through the dispatch index ("Jump to unknown address" until built).
template <const GuestEntry& E, typename... A>
inline u32 gcall(CpuContext& ctx, A... args) {
    gcall_detail::call_with(ctx, [&] { gcall_detail::reach<E>(ctx); }, args...);
    return ctx.v0();
}
// gcall_label<entry::region>(ctx, label, args...): the region entered at `label`, one of its own
// labels (a label read from a table of the image), overrides tested as for a call by name.
template <const GuestEntry& E, typename... A>
inline u32 gcall_label(CpuContext& ctx, u32 label, A... args) {
    gcall_detail::call_with(ctx, [&] { gcall_detail::reach_label<E>(ctx, label); }, args...);
    return ctx.v0();
}
template <const GuestEntry& E, typename... A>
inline float gcall_f(CpuContext& ctx, A... args) {
    gcall<E>(ctx, args...);
    return ctx.getf(0);
}
template <const GuestEntry& E, typename... A>
inline u64 gcall_64(CpuContext& ctx, A... args) {
    gcall<E>(ctx, args...);
    return (u64)ctx.v0() | ((u64)ctx.v1() << 32);
}

// ---- A native function pointer held by our own code (the start-up code's main function) -----
template <typename... A>
inline u32 gcall_fn(CpuContext& ctx, GuestFn fn, u32 entry, A... args) {
    gcall_detail::call_with(ctx, [&] { fn(ctx, entry); }, args...);
    return ctx.v0();
}

// ---- By computed address (function pointers read from guest memory) -------------------------
template <typename... A>
inline u32 gcall_addr(CpuContext& ctx, u32 addr, A... args) {
    gcall_detail::call_with(ctx, [&] { call_addr(ctx, addr); }, args...);
    return ctx.v0();
}
template <typename... A>
inline float gcall_addr_f(CpuContext& ctx, u32 addr, A... args) {
    gcall_addr(ctx, addr, args...);
    return ctx.getf(0);
}

// ---- Virtual calls --------------------------------------------------------------------------
// A byte offset into an object's virtual table. Only the literal form makes one (0x3C_vb), and
// it must be word aligned: a slot number (15) does not convert.
class VOff {
public:
    u32 bytes;

private:
    explicit consteval VOff(u32 b) : bytes(b) {}
    friend consteval VOff operator""_vb(unsigned long long b);
};
consteval VOff operator""_vb(unsigned long long b) {
    if (b % 4 != 0 || b >= 0x10000) throw "a virtual-table offset is a word-aligned byte offset";
    return VOff((u32)b);
}

// A call through a class-table word that holds 0: stops with a fatal naming the table (the data
// row it is, where the toolkit knows one) and the slot, instead of a bare jump to address 0.
[[noreturn]] void guest_virtual_slot_empty(u32 obj, u32 table, u32 offset);
// The bound check of calls through our own class tables, on in the test programs' guard mode
// (tests/support/guest_fixture.cpp turns it on with the heap's guards) and never in a real run:
// a slot read through an address inside a class table our start-up fills must lie inside that
// table's row, or the call stops naming the table and the slot, before the word past its end
// (another global's) is taken for a method.
// The switch is read and written with relaxed atomic accesses (the compiler's builtins, so this
// header stays light): guest host threads may be running while a test program sets it.
extern bool guest_table_bounds_checked;
void guest_table_bounds_check(bool on);
// The check itself: stops when `table` lies inside one of our class tables' rows and the word at
// `offset` from it does not. An address outside every row passes (the image's tables, and tables
// of tests).
void guest_virtual_slot_bounds(u32 obj, u32 table, u32 offset);
// The word at byte offset `off` of the class table at `table` (the object's at `obj`), read for a
// call through it: bound-checked while the check is on.
inline u32 guest_table_word(u32 obj, u32 table, u32 off) {
    if (__atomic_load_n(&guest_table_bounds_checked, __ATOMIC_RELAXED)) guest_virtual_slot_bounds(obj, table, off);
    return rd32(table + off);
}
// Calls the function at byte offset `off` of the table whose address is the object's first
// word, with the object in a0 followed by `args`.
template <typename... A>
inline u32 gcall_virtual(CpuContext& ctx, u32 obj, VOff off, A... args) {
    const u32 table = rd32(obj);
    const u32 fn = guest_table_word(obj, table, off.bytes);
    if (fn == 0) guest_virtual_slot_empty(obj, table, off.bytes);
    return gcall_addr(ctx, fn, obj, args...);
}
template <typename... A>
inline float gcall_virtual_f(CpuContext& ctx, u32 obj, VOff off, A... args) {
    gcall_virtual(ctx, obj, off, args...);
    return ctx.getf(0);
}
// The same for a slot whose offset the image gives at run time (an image constant's value), which
// no literal can stand for.
template <typename... A>
inline u32 gcall_virtual_at(CpuContext& ctx, u32 obj, u32 slot, A... args) {
    const u32 table = rd32(obj);
    const u32 fn = guest_table_word(obj, table, slot);
    if (fn == 0) guest_virtual_slot_empty(obj, table, slot);
    return gcall_addr(ctx, fn, obj, args...);
}

// ---- System calls ---------------------------------------------------------------------------
// gsyscall<sys::sceIoOpen>(ctx, path, flags, mode): through the image's import stub, so the
// runtime counts and logs it as a call of the stub. An unknown name does not compile.
template <sys S, typename... A>
inline u32 gsyscall(CpuContext& ctx, A... args) {
    gcall_detail::call_with(
        ctx,
        [&] {
            static HleCallSite site{-1, 0};
            hle_call_site(site, ctx, static_cast<u32>(S));
        },
        args...);
    return ctx.v0();
}

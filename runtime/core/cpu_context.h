// The guest CPU context: one per guest thread, copied by guest_invoke.
#pragma once
#include <cstddef>
#include "runtime/core/types.h"

struct GuestThread;

// MIPS register numbers.
enum GuestReg : unsigned {
    R_ZERO = 0, R_AT = 1, R_V0 = 2, R_V1 = 3,
    R_A0 = 4, R_A1 = 5, R_A2 = 6, R_A3 = 7,
    R_T0 = 8, R_T1 = 9, R_T2 = 10, R_T3 = 11, R_T4 = 12, R_T5 = 13, R_T6 = 14, R_T7 = 15,
    R_S0 = 16, R_S1 = 17, R_S2 = 18, R_S3 = 19, R_S4 = 20, R_S5 = 21, R_S6 = 22, R_S7 = 23,
    R_T8 = 24, R_T9 = 25, R_K0 = 26, R_K1 = 27, R_GP = 28, R_SP = 29, R_FP = 30, R_RA = 31,
};

// VFPU control registers 128..143 are held at vfpu_ctrl[0..15].
enum VfpuCtrl : unsigned { VFPU_SPFX = 0, VFPU_TPFX = 1, VFPU_DPFX = 2, VFPU_CC = 3 };

struct CpuContext {
    u32 r[32];            // general registers; r[0] always reads 0
    u32 hi;
    u32 lo;
    u32 f[32];            // FPU registers as IEEE bit patterns
    u32 fcr31;            // FPU control/status as last written
    u32 fpcond;           // FPU condition flag (0 or 1), merged into fcr31 only by fcr_read
    u32 v[128];           // VFPU elements: index = 32*row + 4*matrix + column
    u32 vfpu_ctrl[16];    // VFPU control registers 128..143
    GuestThread* owner;   // thread running on this context, or null

    // Named register access for readability in translated code and handlers.
    u32& v0() { return r[R_V0]; }
    u32& v1() { return r[R_V1]; }
    u32& a0() { return r[R_A0]; }
    u32& a1() { return r[R_A1]; }
    u32& a2() { return r[R_A2]; }
    u32& a3() { return r[R_A3]; }
    u32& t0() { return r[R_T0]; }
    u32& t1() { return r[R_T1]; }
    u32& t2() { return r[R_T2]; }
    u32& t3() { return r[R_T3]; }
    u32& sp() { return r[R_SP]; }
    u32& ra() { return r[R_RA]; }
    u32& gp() { return r[R_GP]; }
    float getf(unsigned i) const;
    void setf(unsigned i, float x);
};

static_assert(offsetof(CpuContext, r) == 0);
static_assert(offsetof(CpuContext, hi) == 128);
static_assert(offsetof(CpuContext, lo) == 132);
static_assert(offsetof(CpuContext, f) == 136);
static_assert(offsetof(CpuContext, fcr31) == 264);
static_assert(offsetof(CpuContext, fpcond) == 268);
static_assert(offsetof(CpuContext, v) == 272);
static_assert(offsetof(CpuContext, vfpu_ctrl) == 784);
static_assert(offsetof(CpuContext, owner) == 848);
static_assert(sizeof(CpuContext) == 856);

#include <cstring>
inline float CpuContext::getf(unsigned i) const { float x; std::memcpy(&x, &f[i], 4); return x; }
inline void CpuContext::setf(unsigned i, float x) { std::memcpy(&f[i], &x, 4); }

// Translated function: works on the context; `entry` is the guest address where it starts.
using GuestFn = void (*)(CpuContext& ctx, u32 entry);

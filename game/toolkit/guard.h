// Guards for translated code: callee-saved registers that a runtime hook reads from the caller,
// and loops driven by guest data.
#pragma once
#include "runtime/core/cpu_context.h"
#include "runtime/core/log.h"
#include "runtime/core/types.h"

// Gives the listed registers (s0..s7, fp) values for a hook that reads them from its caller and
// puts the caller's values back on every exit, as the guest function's epilogue does.
template <unsigned... Regs>
class SavedRegs {
public:
    explicit SavedRegs(CpuContext& ctx) : ctx_(ctx), saved_{ctx.r[Regs]...} {}
    ~SavedRegs() {
        unsigned i = 0;
        ((ctx_.r[Regs] = saved_[i++]), ...);
    }
    SavedRegs(const SavedRegs&) = delete;
    SavedRegs& operator=(const SavedRegs&) = delete;

private:
    static_assert((((Regs >= R_S0 && Regs <= R_S7) || Regs == R_FP) && ...),
                  "only callee-saved registers are kept for a hook");
    CpuContext& ctx_;
    u32 saved_[sizeof...(Regs)];
};

// Bounds a loop that follows guest data (list links, chunk chains): well-formed data never comes
// near the bound; corrupt data ends the run with "<what>: guest data loop did not end".
class LoopBound {
public:
    LoopBound(const char* what, u32 limit) : what_(what), left_(limit) {}
    void step() {
        if (left_-- == 0) runtime_fatal("%s: guest data loop did not end", what_);  // guard: loop
    }

private:
    const char* what_;
    u32 left_;
};

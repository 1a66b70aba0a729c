// The interpreter of the image's own code.
//
// image_code_prepare turns every word of the image's machine code into a 16-byte record once:
// the address of the handler that runs it (and the handler's number), and its operands unpacked
// (registers, the sign- or zero-extended immediate, a branch's target address). Running is
// threaded: each handler ends by jumping straight to the next record's handler address, so there
// is no decode and no switch per instruction. Every handler exists twice: the plain form goes on
// with the next word; the delay-slot form, which a jump or branch runs for the word after it
// (found through a table by the handler's number), goes on wherever the jump decided. Registers
// live in the CpuContext, pc is the record pointer in a host local, and nothing locks or
// allocates while code runs.
#include "runtime/core/interpreter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/core/dispatch.h"
#include "runtime/core/float_math.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/guest_memory_generation.h"
#include "runtime/core/loader.h"
#include "runtime/core/log.h"
#include "runtime/core/mips_decoder.h"
#include "runtime/core/vfpu.h"
#include "runtime/kernel/kernel.h"

namespace {
using mips::XOp;

// One pre-decoded word: its handler (the address run() jumps to, and its number) and its operands.
// `d` is the register written, `s` and `t` the sources (GPRs or FPRs as the op says); `imm` the
// immediate, shift amount, branch target or the whole word (VFPU).
struct Code {
    void* h;
    u8 op;
    u8 d;
    u8 s;
    u8 t;
    u32 imm;
};
static_assert(sizeof(Code) == 16);

// Loads and stores.
#define MEM_OPS(X)                                                                                 \
    X(lb, R[p->d] = (u32)(i32)(i8)M[LOAD_ADDR];)                                                   \
    X(lbu, R[p->d] = M[LOAD_ADDR];)                                                                \
    X(lh, {                                                                                        \
        i16 v;                                                                                     \
        std::memcpy(&v, M + LOAD_ADDR, 2);                                                         \
        R[p->d] = (u32)(i32)v;                                                                     \
    })                                                                                             \
    X(lhu, {                                                                                       \
        u16 v;                                                                                     \
        std::memcpy(&v, M + LOAD_ADDR, 2);                                                         \
        R[p->d] = v;                                                                               \
    })                                                                                             \
    X(lw, std::memcpy(&R[p->d], M + LOAD_ADDR, 4);)                                                \
    X(ll, std::memcpy(&R[p->d], M + LOAD_ADDR, 4);)                                                \
    X(lwl, {                                                                                       \
        const u32 a = LOAD_ADDR, sh = 8u * (3u - (a & 3u));                                        \
        u32 w;                                                                                     \
        std::memcpy(&w, M + (a & ~3u), 4);                                                         \
        R[p->d] = (R[p->d] & low_mask(sh)) | (w << sh);                                            \
    })                                                                                             \
    X(lwr, {                                                                                       \
        const u32 a = LOAD_ADDR, sh = 8u * (a & 3u);                                               \
        u32 w;                                                                                     \
        std::memcpy(&w, M + (a & ~3u), 4);                                                         \
        R[p->d] = (R[p->d] & ~(0xFFFFFFFFu >> sh)) | (w >> sh);                                    \
    })                                                                                             \
    X(sb, M[LOAD_ADDR] = (u8)R[p->t];)                                                             \
    X(sh, {                                                                                        \
        const u16 v = (u16)R[p->t];                                                                \
        std::memcpy(M + LOAD_ADDR, &v, 2);                                                         \
    })                                                                                             \
    X(sw, std::memcpy(M + LOAD_ADDR, &R[p->t], 4);)                                                \
    X(sc, {                                                                                        \
        std::memcpy(M + LOAD_ADDR, &R[p->t], 4);                                                   \
        R[p->d] = 1;                                                                               \
        R[0] = 0;                                                                                  \
    })                                                                                             \
    X(swl, {                                                                                       \
        const u32 a = LOAD_ADDR, sh = 8u * (3u - (a & 3u));                                        \
        u32 w;                                                                                     \
        std::memcpy(&w, M + (a & ~3u), 4);                                                         \
        w = (w & ~(0xFFFFFFFFu >> sh)) | (R[p->t] >> sh);                                          \
        std::memcpy(M + (a & ~3u), &w, 4);                                                         \
    })                                                                                             \
    X(swr, {                                                                                       \
        const u32 a = LOAD_ADDR, sh = 8u * (a & 3u);                                               \
        u32 w;                                                                                     \
        std::memcpy(&w, M + (a & ~3u), 4);                                                         \
        w = (w & low_mask(sh)) | (R[p->t] << sh);                                                  \
        std::memcpy(M + (a & ~3u), &w, 4);                                                         \
    })                                                                                             \
    X(lwc1, std::memcpy(&ctx.f[p->t], M + LOAD_ADDR, 4);)                                          \
    X(swc1, std::memcpy(M + LOAD_ADDR, &ctx.f[p->t], 4);)

// Handlers: one per instruction of the set, then the interpreter's own two: a word with no
// effect (a write to r0, cache, sync) and a word that is no code of the image.
#define INTERP_OP_ENUM(n) I_##n,
enum : u8 {
    MIPS_EXEC_OPS(INTERP_OP_ENUM) I_nop, I_notcode,
    // The forms that move sp by arithmetic, which check that it stays on the thread's stack.
    I_addiu_sp, I_addu_sp, I_subu_sp, I_or_sp,
    // A compare followed by a branch on its result against zero, run as one record at the
    // compare (the branch keeps its own record for jumps straight to it).
    I_slt_beqz, I_slt_bnez, I_sltu_beqz, I_sltu_bnez, I_slti_beqz, I_slti_bnez, I_sltiu_beqz, I_sltiu_bnez,
    // Not in the image: what follows a delay slot when the jump does not go on inside the
    // activation (or has checks to make first), as records of their own, so a delay slot's
    // handler always ends by dispatching one record.
    I_after_far_jump, I_after_far_call, I_after_jr, I_after_jalr,
    I_count
};
#undef INTERP_OP_ENUM
static_assert((unsigned)I_nop == (unsigned)XOp::count);

struct Image {
    std::vector<Code> code;  // one record per word from `base`, then two more holding I_notcode
    u32 base = 0;
    u32 words = 0;
    u32 gp = 0;
    u32 mem_generation = 0;  // the guest memory the records describe
    std::vector<unsigned> announced;  // per word: the log run in which its first run was logged
    std::vector<unsigned> syscall_said;  // per word: the log run in which its ignored syscall was logged
    // Per word: INSIDE_BRANCHED, a branch's target that the code before it runs on into;
    // INSIDE_MARKED, an address the toolkit marked (image_code_mark_inside). Either is no entry.
    std::vector<u8> branched_into;
};
Image g_image;
bool g_ready = false;
unsigned g_announce_run = 0;
u32 g_announced_count = 0;
unsigned g_syscall_run = 0;
u32 g_syscall_addresses = 0, g_syscall_unlogged = 0;

// A syscall word the interpreter does not run (system calls go through the import stubs): its
// address's first run is logged, at most 40 addresses per log run; every other run is counted,
// with a line each time the count reaches a power of two.
[[gnu::noinline, gnu::cold]] void syscall_ignored(u32 pc, u32 code) {
    const unsigned run = log_once_run();
    if (g_syscall_run != run) {
        g_syscall_run = run;
        g_syscall_addresses = 0;
        g_syscall_unlogged = 0;
    }
    unsigned& mark = g_image.syscall_said[(pc - g_image.base) / 4u];
    if (mark != run) {
        mark = run;
        if (++g_syscall_addresses <= 40) {
            log_printf("syscall %X at %08X ignored", code, pc);
            return;
        }
        if (g_syscall_addresses == 41)
            log_printf("image code: ignored syscall words at more than 40 addresses; further ones are only counted");
    }
    ++g_syscall_unlogged;
    if ((g_syscall_unlogged & (g_syscall_unlogged - 1)) == 0)
        log_printf("image code: %u more runs of ignored syscall words", g_syscall_unlogged);
}

constexpr u32 POLL_EVERY = 256;  // backward jumps and register jumps between two looks at the kernel's shutdown flag

constexpr u8 INSIDE_BRANCHED = 1, INSIDE_MARKED = 2;
bool ready() { return g_ready && loaded_image_accepted() && g_image.mem_generation == guest_mem_generation(); }

// The record index of `addr`, or a value >= words for an address outside the records or not
// word-aligned (the rotation moves the low bits to the top).
inline u32 index_of(u32 addr) { return std::rotr(addr - g_image.base, 2); }

bool in_stub_area(u32 a) { return a >= STUB_AREA_START && a < STUB_AREA_END; }

// Ops that only write their GPR `d`: with d = 0 they do nothing at all.
bool pure_gpr_write(u8 op) {
    switch (op) {
    case I_sll: case I_srl: case I_rotr: case I_sra: case I_sllv: case I_srlv: case I_rotrv: case I_srav:
    case I_movz: case I_movn: case I_mfhi: case I_mflo: case I_clz: case I_clo:
    case I_addu: case I_subu: case I_and_: case I_or_: case I_xor_: case I_nor: case I_slt: case I_sltu:
    case I_max: case I_min: case I_addiu: case I_slti: case I_sltiu: case I_andi: case I_ori: case I_xori:
    case I_lui: case I_ext: case I_ins: case I_seb: case I_seh: case I_wsbh: case I_wsbw: case I_bitrev:
    case I_lb: case I_lh: case I_lwl: case I_lw: case I_lbu: case I_lhu: case I_lwr: case I_ll:
    case I_mfc1: case I_cfc1:
        return true;
    default:
        return false;
    }
}

// The fused form of the compare `a` when `b`, the word after it, branches on its result against
// zero (beqz or bnez), else a's own op.
u8 fused_op(const Code& a, const Code& b) {
    if (b.s != a.d || b.t != 0 || (b.op != I_beq && b.op != I_bne)) return a.op;
    const bool z = b.op == I_beq;
    switch (a.op) {
    case I_slt: return z ? I_slt_beqz : I_slt_bnez;
    case I_sltu: return z ? I_sltu_beqz : I_sltu_bnez;
    case I_slti: return z ? I_slti_beqz : I_slti_bnez;
    case I_sltiu: return z ? I_sltiu_beqz : I_sltiu_bnez;
    default: return a.op;
    }
}

Code predecode(u32 w, u32 pc) {
    const XOp x = mips::exec_op(w);
    const u8 rs = (u8)((w >> 21) & 31u), rt = (u8)((w >> 16) & 31u), rd = (u8)((w >> 11) & 31u),
             sa = (u8)((w >> 6) & 31u);
    const u32 simm = (u32)(i32)(i16)(w & 0xFFFFu), zimm = w & 0xFFFFu;
    const u32 branch_target = pc + 4u + (simm << 2);
    Code c{nullptr, (u8)x, 0, 0, 0, 0};
    switch (x) {
    case XOp::sll: case XOp::srl: case XOp::rotr: case XOp::sra:
        c.d = rd, c.t = rt, c.imm = sa;
        break;
    case XOp::sllv: case XOp::srlv: case XOp::rotrv: case XOp::srav: case XOp::movz: case XOp::movn:
    case XOp::add: case XOp::addu: case XOp::sub: case XOp::subu: case XOp::and_: case XOp::or_:
    case XOp::xor_: case XOp::nor: case XOp::slt: case XOp::sltu: case XOp::max: case XOp::min:
        c.d = rd, c.s = rs, c.t = rt;
        break;
    case XOp::jr: case XOp::mthi: case XOp::mtlo: c.s = rs; break;
    case XOp::jalr: c.d = rd, c.s = rs; break;
    case XOp::syscall: c.imm = (w >> 6) & 0xFFFFFu; break;
    case XOp::mfhi: case XOp::mflo: c.d = rd; break;
    case XOp::clz: case XOp::clo: c.d = rd, c.s = rs; break;
    case XOp::mult: case XOp::multu: case XOp::div: case XOp::divu: case XOp::madd: case XOp::maddu:
    case XOp::msub: case XOp::msubu: case XOp::tge: case XOp::tgeu: case XOp::tlt: case XOp::tltu:
    case XOp::teq: case XOp::tne:
        c.s = rs, c.t = rt;
        break;
    case XOp::tgei: case XOp::tgeiu: case XOp::tlti: case XOp::tltiu: case XOp::teqi: case XOp::tnei:
        c.s = rs, c.imm = simm;
        break;
    case XOp::bltz: case XOp::bgez: case XOp::bltzl: case XOp::bgezl: case XOp::bltzal: case XOp::bgezal:
    case XOp::bltzall: case XOp::bgezall: case XOp::blez: case XOp::bgtz: case XOp::blezl: case XOp::bgtzl:
    case XOp::beq: case XOp::bne: case XOp::beql: case XOp::bnel:
        c.s = rs, c.t = rt, c.imm = branch_target;
        break;
    case XOp::bc1f: case XOp::bc1t: case XOp::bc1fl: case XOp::bc1tl: c.imm = branch_target; break;
    case XOp::bvf: case XOp::bvt: case XOp::bvfl: case XOp::bvtl:
        c.s = (u8)((w >> 18) & 7u), c.imm = branch_target;
        break;
    case XOp::j: case XOp::jal: c.imm = ((pc + 4u) & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2); break;
    case XOp::addi: case XOp::addiu: case XOp::slti: case XOp::sltiu: c.d = rt, c.s = rs, c.imm = simm; break;
    case XOp::andi: case XOp::ori: case XOp::xori: c.d = rt, c.s = rs, c.imm = zimm; break;
    case XOp::lui: c.d = rt, c.imm = zimm << 16; break;
    case XOp::ext:  // pos in sa, size - 1 in rd
        if (sa + rd + 1u > 32u) return Code{nullptr, I_undefined, 0, 0, 0, 0};
        c.d = rt, c.s = rs, c.t = (u8)(rd + 1u), c.imm = sa;
        break;
    case XOp::ins:  // pos in sa, the last bit in rd
        if (rd < sa) return Code{nullptr, I_undefined, 0, 0, 0, 0};
        c.d = rt, c.s = rs, c.t = (u8)(rd - sa + 1u), c.imm = sa;
        break;
    case XOp::seb: case XOp::seh: case XOp::wsbh: case XOp::wsbw: case XOp::bitrev: c.d = rd, c.t = rt; break;
    case XOp::lb: case XOp::lh: case XOp::lwl: case XOp::lw: case XOp::lbu: case XOp::lhu: case XOp::lwr:
    case XOp::ll:
        c.d = rt, c.s = rs, c.imm = simm;
        break;
    case XOp::sb: case XOp::sh: case XOp::swl: case XOp::sw: case XOp::swr: case XOp::lwc1: case XOp::swc1:
        c.t = rt, c.s = rs, c.imm = simm;
        break;
    case XOp::sc: c.d = rt, c.t = rt, c.s = rs, c.imm = simm; break;
    case XOp::cache: c.s = rs, c.imm = simm; break;  // the line at R[s] + imm is decoded again
    case XOp::sync: c.op = I_nop; break;
    case XOp::mfc1: case XOp::cfc1: c.d = rt, c.s = rd; break;
    case XOp::mtc1: case XOp::ctc1: c.t = rt, c.d = rd; break;
    case XOp::add_s: case XOp::sub_s: case XOp::mul_s: case XOp::div_s:
        c.d = sa, c.s = rd, c.t = rt;
        break;
    case XOp::sqrt_s: case XOp::abs_s: case XOp::mov_s: case XOp::neg_s: case XOp::round_w_s:
    case XOp::trunc_w_s: case XOp::ceil_w_s: case XOp::floor_w_s: case XOp::cvt_s_w: case XOp::cvt_w_s:
        c.d = sa, c.s = rd;
        break;
    case XOp::c_cond_s: c.s = rd, c.t = rt, c.imm = w & 15u; break;
    case XOp::vfpu: case XOp::break_: case XOp::undefined: c.imm = w; break;
    case XOp::count: c.op = I_undefined; break;
    }
    if (c.d == 0 && pure_gpr_write(c.op)) c.op = I_nop;
    if (c.d == R_SP) {
        switch (c.op) {
        case I_addiu: c.op = I_addiu_sp; break;
        case I_addu: c.op = I_addu_sp; break;
        case I_subu: c.op = I_subu_sp; break;
        case I_or_: c.op = I_or_sp; break;
        default: break;
        }
    }
    return c;
}

// ---- What stops a run --------------------------------------------------------------------------
[[noreturn, gnu::noinline, gnu::cold]] void stop_at(CpuContext& ctx, const char* what, u32 pc) {
    runtime_fatal("image code: %s at %08X (word %08X, ra %08X)", what, pc, rd32(pc), ctx.r[R_RA]);
}
[[noreturn, gnu::noinline, gnu::cold]] void stop_off_stack(CpuContext& ctx, u32 sp, u32 pc) {
    const GuestThread* t = ctx.owner;
    runtime_fatal("image code: sp %08X at %08X leaves the stack %08X-%08X of thread '%s' (ra %08X)", sp, pc,
                  t->stack_base, t->stack_base + t->stack_size, LogText(t->name).c_str(), ctx.r[R_RA]);
}
[[noreturn, gnu::noinline, gnu::cold]] void stop_longjmp(CpuContext& ctx, u32 target, u32 entry_sp) {
    runtime_fatal("image code: jump to %08X with sp %08X above the entry sp %08X of its activation (a jump "
                  "across host frames)",
                  target, ctx.r[R_SP], entry_sp);
}
[[noreturn, gnu::noinline, gnu::cold]] void stop_return_sp(CpuContext& ctx, u32 entry, u32 entry_sp) {
    runtime_fatal("image code: the routine at %08X returned with sp %08X, not its entry sp %08X", entry,
                  ctx.r[R_SP], entry_sp);
}
[[noreturn, gnu::noinline, gnu::cold]] void stop_return_nowhere(CpuContext& ctx, u32 target, u32 pc) {
    runtime_fatal("image code: return to %08X after a jump from %08X, which is no code of the image", target, pc);
}

// A call out of the image's code: through dispatch, as translated code calls. In test builds the
// registers every routine keeps for its caller (s0-s7, gp, sp, fp, f20-f31) are checked
// afterwards, so a translated routine that breaks that promise shows where.
void (*g_host_call_hook)() = nullptr;  // set at start-up, before guest threads run, through the atomic builtins

[[gnu::noinline]] void host_call(CpuContext& ctx, u32 target, u32 from) {
    if (void (*hook)() = __atomic_load_n(&g_host_call_hook, __ATOMIC_ACQUIRE)) hook();
#ifndef NDEBUG
    static constexpr u8 kept_r[] = {16, 17, 18, 19, 20, 21, 22, 23, 28, 29, 30};
    u32 before_r[sizeof kept_r], before_f[12];
    for (u32 i = 0; i < sizeof kept_r; ++i) before_r[i] = ctx.r[kept_r[i]];
    std::memcpy(before_f, &ctx.f[20], sizeof before_f);
#endif
    call_addr(ctx, target);
    ctx.r[R_ZERO] = 0;
#ifndef NDEBUG
    for (u32 i = 0; i < sizeof kept_r; ++i)
        if (ctx.r[kept_r[i]] != before_r[i])
            runtime_fatal("image code: the routine at %08X changed %s across a call from %08X (%08X before, %08X after)",
                          target, mips_gpr_name(kept_r[i]), from, before_r[i], ctx.r[kept_r[i]]);
    for (u32 i = 0; i < 12; ++i)
        if (ctx.f[20 + i] != before_f[i])
            runtime_fatal("image code: the routine at %08X changed f%u across a call from %08X (%08X before, %08X after)",
                          target, 20 + i, from, before_f[i], ctx.f[20 + i]);
#endif
}

// ---- Arithmetic the handlers share ---------------------------------------------------------
inline float fl(u32 bits) { return std::bit_cast<float>(bits); }
inline u32 bits(float f) { return std::bit_cast<u32>(f); }
// A float already whole (or NaN, or infinite) to a word, saturating as the FPU does.
inline u32 whole_to_word(float x) { return float_trunc_word(x); }
inline u32 round_by_mode(float x, u32 mode) {
    switch (mode & 3u) {
    case 0: return whole_to_word(std::nearbyint(x));
    case 1: return float_trunc_word(x);
    case 2: return whole_to_word(std::ceil(x));
    default: return whole_to_word(std::floor(x));
    }
}
inline u32 bit_reverse(u32 v) {
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    return __builtin_bswap32(v);
}
inline u32 low_mask(u32 n) { return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1u; }
inline u64 hilo(const CpuContext& c) { return ((u64)c.hi << 32) | c.lo; }
inline void set_hilo(CpuContext& c, u64 v) {
    c.lo = (u32)v;
    c.hi = (u32)(v >> 32);
}

// The record where a jump to `t` goes on inside this activation: image code where nothing is
// registered, or the interpreter itself is (at an entry or at a label inside a routine). Null:
// the jump leaves through dispatch.
inline const Code* local_target(const Code* code, u32 words, u32 t) {
    const u32 i = index_of(t);
    if (i >= words || code[i].op == I_notcode) return nullptr;
    const i32 d = dispatch_detail::index[(t - IMAGE_BASE) >> 2];
    if (d != 0) {
        const GuestFn fn = dispatch_detail::slot_fn(d);
        if (fn != &image_code_run && fn != &image_code_label) return nullptr;
    }
    return code + i;
}

Code AFTER_FAR_JUMP{nullptr, I_after_far_jump, 0, 0, 0, 0};
Code AFTER_FAR_CALL{nullptr, I_after_far_call, 0, 0, 0, 0};
Code AFTER_JR{nullptr, I_after_jr, 0, 0, 0, 0};
Code AFTER_JALR{nullptr, I_after_jalr, 0, 0, 0, 0};
// The handlers' addresses by number, which run() gives out when asked (entry 0).
void* const* g_handlers = nullptr;

// ---- The run -----------------------------------------------------------------------------------
// Handlers with no control flow, each written once and expanded in both forms. In a body, `p` is
// the record, R the registers, M guest memory.
#define LOAD_ADDR (R[p->s] + p->imm)
#define FS fl(ctx.f[p->s])
#define FT fl(ctx.f[p->t])
// sp is on the thread's stack: from its base to its top, both included.
#define SET_SP(value)                                                         \
    {                                                                         \
        const u32 sp_ = (value);                                              \
        if (sp_ - stack_base > stack_size) stop_off_stack(ctx, sp_, PC_OF(p)); \
        R[R_SP] = sp_;                                                        \
    }
#define TRAP_IF(cond) \
    if (cond) stop_at(ctx, "trap taken", PC_OF(p));
#define SIMPLE_OPS(X)                                                                              \
    X(nop, )                                                                                       \
    X(sll, R[p->d] = R[p->t] << p->imm;)                                                           \
    X(srl, R[p->d] = R[p->t] >> p->imm;)                                                           \
    X(rotr, R[p->d] = std::rotr(R[p->t], (int)p->imm);)                                            \
    X(sra, R[p->d] = (u32)((i32)R[p->t] >> p->imm);)                                               \
    X(sllv, R[p->d] = R[p->t] << (R[p->s] & 31u);)                                                 \
    X(srlv, R[p->d] = R[p->t] >> (R[p->s] & 31u);)                                                 \
    X(rotrv, R[p->d] = std::rotr(R[p->t], (int)(R[p->s] & 31u));)                                  \
    X(srav, R[p->d] = (u32)((i32)R[p->t] >> (R[p->s] & 31u));)                                     \
    X(movz, if (R[p->t] == 0) R[p->d] = R[p->s];)                                                  \
    X(movn, if (R[p->t] != 0) R[p->d] = R[p->s];)                                                  \
    X(sync, )                                                                                      \
    X(cache, image_code_redecode(R[p->s] + p->imm, 1);)                                            \
    X(mfhi, R[p->d] = ctx.hi;)                                                                     \
    X(mthi, ctx.hi = R[p->s];)                                                                     \
    X(mflo, R[p->d] = ctx.lo;)                                                                     \
    X(mtlo, ctx.lo = R[p->s];)                                                                     \
    X(clz, R[p->d] = (u32)std::countl_zero(R[p->s]);)                                              \
    X(clo, R[p->d] = (u32)std::countl_one(R[p->s]);)                                               \
    X(mult, set_hilo(ctx, (u64)((i64)(i32)R[p->s] * (i64)(i32)R[p->t]));)                          \
    X(multu, set_hilo(ctx, (u64)R[p->s] * (u64)R[p->t]);)                                          \
    X(div, {                                                                                       \
        const i32 a = (i32)R[p->s], b = (i32)R[p->t];                                              \
        if (b == 0) {                                                                              \
            ctx.lo = 0, ctx.hi = (u32)a;                                                           \
        } else if (b == -1) {                                                                      \
            ctx.lo = 0u - (u32)a, ctx.hi = 0;                                                      \
        } else {                                                                                   \
            ctx.lo = (u32)(a / b), ctx.hi = (u32)(a % b);                                          \
        }                                                                                          \
    })                                                                                             \
    X(divu, {                                                                                      \
        const u32 a = R[p->s], b = R[p->t];                                                        \
        ctx.lo = b ? a / b : 0u, ctx.hi = b ? a % b : a;                                           \
    })                                                                                             \
    X(madd, set_hilo(ctx, hilo(ctx) + (u64)((i64)(i32)R[p->s] * (i64)(i32)R[p->t]));)              \
    X(maddu, set_hilo(ctx, hilo(ctx) + (u64)R[p->s] * (u64)R[p->t]);)                              \
    X(msub, set_hilo(ctx, hilo(ctx) - (u64)((i64)(i32)R[p->s] * (i64)(i32)R[p->t]));)              \
    X(msubu, set_hilo(ctx, hilo(ctx) - (u64)R[p->s] * (u64)R[p->t]);)                              \
    X(add, {                                                                                       \
        i32 r;                                                                                     \
        if (__builtin_add_overflow((i32)R[p->s], (i32)R[p->t], &r)) stop_at(ctx, "integer overflow", PC_OF(p)); \
        R[p->d] = (u32)r;                                                                          \
        R[0] = 0;                                                                                  \
    })                                                                                             \
    X(addi, {                                                                                      \
        i32 r;                                                                                     \
        if (__builtin_add_overflow((i32)R[p->s], (i32)p->imm, &r)) stop_at(ctx, "integer overflow", PC_OF(p)); \
        R[p->d] = (u32)r;                                                                          \
        R[0] = 0;                                                                                  \
    })                                                                                             \
    X(sub, {                                                                                       \
        i32 r;                                                                                     \
        if (__builtin_sub_overflow((i32)R[p->s], (i32)R[p->t], &r)) stop_at(ctx, "integer overflow", PC_OF(p)); \
        R[p->d] = (u32)r;                                                                          \
        R[0] = 0;                                                                                  \
    })                                                                                             \
    X(addu, R[p->d] = R[p->s] + R[p->t];)                                                          \
    X(subu, R[p->d] = R[p->s] - R[p->t];)                                                          \
    X(and_, R[p->d] = R[p->s] & R[p->t];)                                                          \
    X(or_, R[p->d] = R[p->s] | R[p->t];)                                                           \
    X(xor_, R[p->d] = R[p->s] ^ R[p->t];)                                                          \
    X(nor, R[p->d] = ~(R[p->s] | R[p->t]);)                                                        \
    X(slt, R[p->d] = (i32)R[p->s] < (i32)R[p->t] ? 1u : 0u;)                                       \
    X(sltu, R[p->d] = R[p->s] < R[p->t] ? 1u : 0u;)                                                \
    X(max, R[p->d] = (i32)R[p->s] > (i32)R[p->t] ? R[p->s] : R[p->t];)                             \
    X(min, R[p->d] = (i32)R[p->s] < (i32)R[p->t] ? R[p->s] : R[p->t];)                             \
    X(tge, TRAP_IF((i32)R[p->s] >= (i32)R[p->t]))                                                  \
    X(tgeu, TRAP_IF(R[p->s] >= R[p->t]))                                                           \
    X(tlt, TRAP_IF((i32)R[p->s] < (i32)R[p->t]))                                                   \
    X(tltu, TRAP_IF(R[p->s] < R[p->t]))                                                            \
    X(teq, TRAP_IF(R[p->s] == R[p->t]))                                                            \
    X(tne, TRAP_IF(R[p->s] != R[p->t]))                                                            \
    X(tgei, TRAP_IF((i32)R[p->s] >= (i32)p->imm))                                                  \
    X(tgeiu, TRAP_IF(R[p->s] >= p->imm))                                                           \
    X(tlti, TRAP_IF((i32)R[p->s] < (i32)p->imm))                                                   \
    X(tltiu, TRAP_IF(R[p->s] < p->imm))                                                            \
    X(teqi, TRAP_IF(R[p->s] == p->imm))                                                            \
    X(tnei, TRAP_IF(R[p->s] != p->imm))                                                            \
    X(addiu, R[p->d] = R[p->s] + p->imm;)                                                          \
    X(slti, R[p->d] = (i32)R[p->s] < (i32)p->imm ? 1u : 0u;)                                       \
    X(sltiu, R[p->d] = R[p->s] < p->imm ? 1u : 0u;)                                                \
    X(andi, R[p->d] = R[p->s] & p->imm;)                                                           \
    X(ori, R[p->d] = R[p->s] | p->imm;)                                                            \
    X(xori, R[p->d] = R[p->s] ^ p->imm;)                                                           \
    X(lui, R[p->d] = p->imm;)                                                                      \
    X(ext, R[p->d] = (R[p->s] >> p->imm) & low_mask(p->t);)                                        \
    X(ins, {                                                                                       \
        const u32 mask = low_mask(p->t) << p->imm;                                                 \
        R[p->d] = (R[p->d] & ~mask) | ((R[p->s] << p->imm) & mask);                                \
    })                                                                                             \
    X(seb, R[p->d] = (u32)(i32)(i8)R[p->t];)                                                       \
    X(seh, R[p->d] = (u32)(i32)(i16)R[p->t];)                                                      \
    X(wsbh, R[p->d] = ((R[p->t] & 0x00FF00FFu) << 8) | ((R[p->t] >> 8) & 0x00FF00FFu);)            \
    X(wsbw, R[p->d] = __builtin_bswap32(R[p->t]);)                                                     \
    X(bitrev, R[p->d] = bit_reverse(R[p->t]);)                                                     \
    X(mfc1, R[p->d] = ctx.f[p->s];)                                                                \
    X(mtc1, ctx.f[p->d] = R[p->t];)                                                                \
    X(cfc1, R[p->d] = fcr_read(ctx, p->s);)                                                        \
    X(ctc1, fcr_write(ctx, p->d, R[p->t]);)                                                        \
    X(add_s, ctx.f[p->d] = bits(FS + FT);)                                                         \
    X(sub_s, ctx.f[p->d] = bits(FS - FT);)                                                         \
    X(mul_s, ctx.f[p->d] = bits(FS * FT);)                                                         \
    X(div_s, ctx.f[p->d] = bits(FS / FT);)                                                         \
    X(sqrt_s, ctx.f[p->d] = bits(std::sqrt(FS));)                                                  \
    X(abs_s, ctx.f[p->d] = ctx.f[p->s] & 0x7FFFFFFFu;)                                             \
    X(mov_s, ctx.f[p->d] = ctx.f[p->s];)                                                           \
    X(neg_s, ctx.f[p->d] = ctx.f[p->s] ^ 0x80000000u;)                                             \
    X(round_w_s, ctx.f[p->d] = round_by_mode(FS, 0);)                                              \
    X(trunc_w_s, ctx.f[p->d] = round_by_mode(FS, 1);)                                              \
    X(ceil_w_s, ctx.f[p->d] = round_by_mode(FS, 2);)                                               \
    X(floor_w_s, ctx.f[p->d] = round_by_mode(FS, 3);)                                              \
    X(cvt_w_s, ctx.f[p->d] = round_by_mode(FS, ctx.fcr31);)                                        \
    X(cvt_s_w, ctx.f[p->d] = bits((float)(i32)ctx.f[p->s]);)                                       \
    X(c_cond_s, {                                                                                  \
        const float a = FS, b = FT;                                                                \
        const bool unordered = a != a || b != b;                                                   \
        ctx.fpcond = ((p->imm & 1u) && unordered) || ((p->imm & 2u) && a == b) || ((p->imm & 4u) && a < b); \
    })                                                                                             \
    X(vfpu, {                                                                                      \
        if (!vfpu_exec_known(ctx, p->imm)) stop_at(ctx, "unknown VFPU instruction", PC_OF(p));     \
        R[0] = 0;                                                                                  \
    })                                                                                             \
    X(syscall, syscall_ignored(PC_OF(p), p->imm);)                                                 \
    X(break_, stop_at(ctx, "break", PC_OF(p));)                                                    \
    X(undefined, stop_at(ctx, "undefined instruction", PC_OF(p));)                                 \
    X(addiu_sp, SET_SP(R[p->s] + p->imm))                                                          \
    X(addu_sp, SET_SP(R[p->s] + R[p->t]))                                                          \
    X(subu_sp, SET_SP(R[p->s] - R[p->t]))                                                          \
    X(or_sp, SET_SP(R[p->s] | R[p->t]))                                                            \
    X(notcode, runtime_fatal("image code: ran past the end of the image's code at %08X (ra %08X)", PC_OF(p), R[R_RA]);)

// Handlers that decide where control goes; a jump or branch in a delay slot is undefined.
#define CONTROL_OPS(X)                                                                          \
    X(jr) X(jalr) X(bltz) X(bgez) X(bltzl) X(bgezl) X(bltzal) X(bgezal) X(bltzall) X(bgezall) \
    X(j) X(jal) X(beq) X(bne) X(blez) X(bgtz) X(beql) X(bnel) X(blezl) X(bgtzl)               \
    X(bc1f) X(bc1t) X(bc1fl) X(bc1tl) X(bvf) X(bvt) X(bvfl) X(bvtl)

void run(CpuContext& ctx, u32 entry, u32 entry_sp) {
#define LABEL_OF(n) &&L_##n,
#define DELAY_LABEL_OF(n) &&D_##n,
    static void* const plain[] = {MIPS_EXEC_OPS(LABEL_OF) &&L_nop, &&L_notcode,
                                  &&L_addiu_sp, &&L_addu_sp, &&L_subu_sp, &&L_or_sp,
                                  &&L_slt_beqz, &&L_slt_bnez, &&L_sltu_beqz, &&L_sltu_bnez,
                                  &&L_slti_beqz, &&L_slti_bnez, &&L_sltiu_beqz, &&L_sltiu_bnez,
                                  &&after_far_jump, &&after_far_call, &&after_jr, &&after_jalr};
    static void* const delay[] = {MIPS_EXEC_OPS(DELAY_LABEL_OF) &&D_nop, &&D_notcode,
                                  &&D_addiu_sp, &&D_addu_sp, &&D_subu_sp, &&D_or_sp,
                                  &&D_slt_beqz, &&D_slt_bnez, &&D_sltu_beqz, &&D_sltu_bnez,
                                  &&D_slti_beqz, &&D_slti_bnez, &&D_sltiu_beqz, &&D_sltiu_bnez,
                                  &&D_jr, &&D_jr, &&D_jr, &&D_jr};
#undef LABEL_OF
#undef DELAY_LABEL_OF
    static_assert(sizeof plain / sizeof plain[0] == I_count && sizeof delay / sizeof delay[0] == I_count);
    if (entry == 0) {  // image_code_prepare asks for the handlers' addresses
        g_handlers = plain;
        for (Code* k : {&AFTER_FAR_JUMP, &AFTER_FAR_CALL, &AFTER_JR, &AFTER_JALR}) k->h = plain[k->op];
        return;
    }

    u32* const R = ctx.r;
    u8* const M = g_guest_mem;
    const Code* const code = g_image.code.data();
    const u32 base = g_image.base, words = g_image.words;
    const Code* ip = code + index_of(entry);
    const Code* tip = nullptr;  // what follows a delay slot: the jump's target inside the activation, or an AFTER_ record
    const Code* dip = nullptr;  // the delay slot of the last jump that left through an AFTER_ record
    u32 target = 0, link = 0;
    u32 poll = POLL_EVERY;
    // The running guest thread's stack; on a context no thread owns (a test's), all of memory.
    const u32 stack_base = ctx.owner ? ctx.owner->stack_base : 0u;
    const u32 stack_size = ctx.owner ? ctx.owner->stack_size : 0xFFFFFFFFu;
#define PC_OF(rec) (base + (u32)((rec) - code) * 4u)
#define DISPATCH() goto* ip->h
#define DELAY_SLOT() \
    do {             \
        ++ip;        \
        goto* delay[ip->op]; \
    } while (0)
#define POLL()                                    \
    if (--poll == 0) {                            \
        poll = POLL_EVERY;                        \
        kernel_poll_shutdown();                   \
    }
#define POLL_IF_BACK() \
    if (tip <= ip) {   \
        POLL()         \
    }
#define BRANCH(name, cond)              \
    L_##name : {                        \
        const Code* const p = ip;       \
        if (cond) {                     \
            target = p->imm;            \
            goto taken;                 \
        }                               \
        ++ip;                           \
        DISPATCH();                     \
    }
#define BRANCH_LIKELY(name, cond)       \
    L_##name : {                        \
        const Code* const p = ip;       \
        if (cond) {                     \
            target = p->imm;            \
            goto taken;                 \
        }                               \
        ip += 2;                        \
        DISPATCH();                     \
    }
#define BRANCH_LINK(name, cond, skip)   \
    L_##name : {                        \
        const Code* const p = ip;       \
        link = PC_OF(p) + 8u;           \
        R[R_RA] = link;                 \
        if (cond) {                     \
            target = p->imm;            \
            goto call;                  \
        }                               \
        ip += skip;                     \
        DISPATCH();                     \
    }

    DISPATCH();

#define EXPAND_SIMPLE(name, ...)  \
    L_##name : {                  \
        const Code* const p = ip; \
        (void)p;                  \
        __VA_ARGS__               \
    }                             \
    ++ip;                         \
    DISPATCH();                   \
    D_##name : {                  \
        const Code* const p = ip; \
        (void)p;                  \
        __VA_ARGS__               \
    }                             \
    ip = tip;                     \
    DISPATCH();
    SIMPLE_OPS(EXPAND_SIMPLE)
    MEM_OPS(EXPAND_SIMPLE)
#undef EXPAND_SIMPLE
#undef LOAD_ADDR

#define EXPAND_CONTROL_DELAY(name) D_##name:
    CONTROL_OPS(EXPAND_CONTROL_DELAY)
#undef EXPAND_CONTROL_DELAY
    stop_at(ctx, "jump or branch in a delay slot", PC_OF(ip));

    // In a delay slot a fused compare is only the compare: the word after it does not run next.
#define COMPARE_BRANCH(name, value, on_zero) \
    L_##name : {                             \
        const Code* const p = ip;            \
        const u32 v = (value);               \
        R[p->d] = v;                         \
        if ((v == 0) == (on_zero)) {         \
            ++ip;                            \
            target = ip->imm;                \
            goto taken;                      \
        }                                    \
        ip += 2;                             \
        DISPATCH();                          \
    }                                        \
    D_##name : {                             \
        const Code* const p = ip;            \
        R[p->d] = (value);                   \
        ip = tip;                            \
        DISPATCH();                          \
    }
    COMPARE_BRANCH(slt_beqz, (i32)R[p->s] < (i32)R[p->t] ? 1u : 0u, true)
    COMPARE_BRANCH(slt_bnez, (i32)R[p->s] < (i32)R[p->t] ? 1u : 0u, false)
    COMPARE_BRANCH(sltu_beqz, R[p->s] < R[p->t] ? 1u : 0u, true)
    COMPARE_BRANCH(sltu_bnez, R[p->s] < R[p->t] ? 1u : 0u, false)
    COMPARE_BRANCH(slti_beqz, (i32)R[p->s] < (i32)p->imm ? 1u : 0u, true)
    COMPARE_BRANCH(slti_bnez, (i32)R[p->s] < (i32)p->imm ? 1u : 0u, false)
    COMPARE_BRANCH(sltiu_beqz, R[p->s] < p->imm ? 1u : 0u, true)
    COMPARE_BRANCH(sltiu_bnez, R[p->s] < p->imm ? 1u : 0u, false)
#undef COMPARE_BRANCH

    BRANCH(beq, R[p->s] == R[p->t])
    BRANCH(bne, R[p->s] != R[p->t])
    BRANCH(blez, (i32)R[p->s] <= 0)
    BRANCH(bgtz, (i32)R[p->s] > 0)
    BRANCH(bltz, (i32)R[p->s] < 0)
    BRANCH(bgez, (i32)R[p->s] >= 0)
    BRANCH(bc1f, !ctx.fpcond)
    BRANCH(bc1t, ctx.fpcond)
    BRANCH(bvf, !((ctx.vfpu_ctrl[VFPU_CC] >> p->s) & 1u))
    BRANCH(bvt, (ctx.vfpu_ctrl[VFPU_CC] >> p->s) & 1u)
    BRANCH_LIKELY(beql, R[p->s] == R[p->t])
    BRANCH_LIKELY(bnel, R[p->s] != R[p->t])
    BRANCH_LIKELY(blezl, (i32)R[p->s] <= 0)
    BRANCH_LIKELY(bgtzl, (i32)R[p->s] > 0)
    BRANCH_LIKELY(bltzl, (i32)R[p->s] < 0)
    BRANCH_LIKELY(bgezl, (i32)R[p->s] >= 0)
    BRANCH_LIKELY(bc1fl, !ctx.fpcond)
    BRANCH_LIKELY(bc1tl, ctx.fpcond)
    BRANCH_LIKELY(bvfl, !((ctx.vfpu_ctrl[VFPU_CC] >> p->s) & 1u))
    BRANCH_LIKELY(bvtl, (ctx.vfpu_ctrl[VFPU_CC] >> p->s) & 1u)
    BRANCH_LINK(bltzal, (i32)R[p->s] < 0, 1)
    BRANCH_LINK(bgezal, (i32)R[p->s] >= 0, 1)
    BRANCH_LINK(bltzall, (i32)R[p->s] < 0, 2)
    BRANCH_LINK(bgezall, (i32)R[p->s] >= 0, 2)

L_j:
    target = ip->imm;
    goto taken;
L_jal:
    link = PC_OF(ip) + 8u;
    R[R_RA] = link;
    target = ip->imm;
    goto call;
L_jr:
    target = R[ip->s];
    tip = &AFTER_JR;
    dip = ip + 1;
    DELAY_SLOT();
L_jalr:
    target = R[ip->s];  // read before the link is written: rd may name the same register
    link = PC_OF(ip) + 8u;
    R[ip->d] = link;
    R[0] = 0;
    tip = &AFTER_JALR;
    dip = ip + 1;
    DELAY_SLOT();

taken:  // a taken branch or j: `target` set, ip at the branch
    tip = local_target(code, words, target);
    if (!tip) {
        tip = &AFTER_FAR_JUMP;
        dip = ip + 1;
        DELAY_SLOT();
    }
    POLL_IF_BACK()
    if (ip[1].op == I_nop) {  // an empty delay slot: straight on
        ip = tip;
        DISPATCH();
    }
    DELAY_SLOT();
call:  // a taken call: `target` and `link` set, ra written
    tip = local_target(code, words, target);
    if (!tip) {
        tip = &AFTER_FAR_CALL;
        dip = ip + 1;
        DELAY_SLOT();
    }
    POLL_IF_BACK()
    DELAY_SLOT();

after_far_call:
    host_call(ctx, target, PC_OF(dip) - 4u);
    R[R_RA] = link;
    ip = dip + 1;
    DISPATCH();
after_far_jump: {  // a tail call: afterwards, on as a return through ra would go
    const u32 back = R[R_RA];
    host_call(ctx, target, PC_OF(dip) - 4u);
    R[R_RA] = back;
    if (back == GUEST_RETURN_ADDR) goto returned;
    const u32 i = index_of(back);
    if (i >= words || code[i].op == I_notcode) stop_return_nowhere(ctx, back, PC_OF(dip) - 4u);
    ip = code + i;
    DISPATCH();
}
after_jr:
    if (target == GUEST_RETURN_ADDR) goto returned;
    if (R[R_SP] > entry_sp) stop_longjmp(ctx, target, entry_sp);
    POLL();  // a register jump may close a loop as a backward branch does
    tip = local_target(code, words, target);
    if (!tip) goto after_far_jump;
    ip = tip;
    DISPATCH();
after_jalr:
    POLL();
    tip = local_target(code, words, target);
    if (!tip) {
        const u8 rd = dip[-1].d;
        if (rd == R_RA) goto after_far_call;
        // The link went to another register: the callee returns through that one, and ra
        // stays what this routine has in it for its own return.
        const u32 keep = R[R_RA];
        host_call(ctx, target, PC_OF(dip) - 4u);
        R[R_RA] = keep;
        R[rd] = link;
        R[0] = 0;
        ip = dip + 1;
        DISPATCH();
    }
    ip = tip;
    DISPATCH();

returned:
    if (R[R_SP] != entry_sp) stop_return_sp(ctx, entry, entry_sp);
    return;
#undef PC_OF
#undef DISPATCH
#undef DELAY_SLOT
#undef POLL
#undef POLL_IF_BACK
#undef BRANCH
#undef BRANCH_LIKELY
#undef BRANCH_LINK
}

// Activations open on this host thread: each one that calls out to a routine which enters the
// image's code again adds host frames (run, the host call, the routine's own) on the host stack.
thread_local u32 t_depth = 0;

// Puts the caller's ra and sp back, and the nesting depth, however the activation ends.
class Activation {
public:
    Activation(CpuContext& ctx) : ctx_(ctx), ra_(ctx.r[R_RA]), sp_(ctx.r[R_SP]) { ++t_depth; }
    ~Activation() {
        --t_depth;
        ctx_.r[R_RA] = ra_;
        ctx_.r[R_SP] = sp_;
    }
    Activation(const Activation&) = delete;
    Activation& operator=(const Activation&) = delete;

private:
    CpuContext& ctx_;
    u32 ra_;
    u32 sp_;
};

// ---- Addresses inside a routine ----------------------------------------------------------------
// How a word moves control on, read from its raw bits: which words are the targets of branches
// (pc-relative, not linking), which are the targets of calls, and which words end the straight
// run of code (after them, and after their delay slot, the next word is not reached by running on).
enum class Flow : u8 { plain, branch, branch_always, jump, call };
struct FlowOf {
    Flow flow = Flow::plain;
    u32 target = 0;  // of a branch or a jal (0 for a jump through a register)
};
FlowOf flow_of(u32 w, u32 a) {
    const u32 op = w >> 26, rs = (w >> 21) & 31u, rt = (w >> 16) & 31u;
    const u32 rel = a + 4u + (u32)((i32)(int16_t)(w & 0xFFFFu) * 4);
    switch (op) {
    case 0: {
        const u32 fn = w & 63u;
        if (fn == 8u) return {Flow::jump, 0};   // jr
        if (fn == 9u) return {Flow::call, 0};   // jalr
        if (fn == 0x0Du) return {Flow::jump, 0};  // break: nothing runs on after a trap
        return {};
    }
    case 1:
        if (rt <= 3u) return {rs == 0 && rt == 1u ? Flow::branch_always : Flow::branch, rel};  // bltz, bgez and likely forms
        if (rt >= 16u && rt <= 19u) return {Flow::call, rel};                                 // the linking forms (bal)
        return {};
    case 2: return {Flow::jump, 0};  // j: a jump inside the routine, or a tail call
    case 3: return {Flow::call, ((a + 4u) & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2)};
    case 4:
    case 0x14: return {rs == 0 && rt == 0 ? Flow::branch_always : Flow::branch, rel};  // beq (b), beql
    case 5:
    case 6:
    case 7:
    case 0x15:
    case 0x16:
    case 0x17: return {Flow::branch, rel};
    case 0x11:
    case 0x12: return rs == 8u ? FlowOf{Flow::branch, rel} : FlowOf{};  // bc1f/bc1t, and the vector unit's branches
    default: return {};
    }
}

// `break`, or `teq r, r` (a trap whose compare always holds: GCC's trap for MIPS II and later).
bool is_trap(u32 w) {
    if ((w >> 26) != 0u) return false;
    return (w & 63u) == 0x0Du || ((w & 63u) == 0x34u && ((w >> 21) & 31u) == ((w >> 16) & 31u));
}

// Marks the words the image's code reaches by a branch that the code before them also runs on
// into: those are inside a routine for certain. A word that a call reaches, or one where a
// routine may start (image_routine_may_start), is left unmarked.
template <typename Ranges>
void mark_branched_into(const Ranges& ranges) {
    const u32 base = g_image.base, words = g_image.words;
    std::vector<u8> target(words, 0u);
    constexpr u8 BRANCHED = 1, CALLED = 2;
    auto in = [&](u32 t) { return t >= base && t - base < 4u * words && (t & 3u) == 0; };
    for (const auto& r : ranges)
        for (u32 a = r.start; a < r.end; a += 4) {
            if (in_stub_area(a)) continue;
            const FlowOf f = flow_of(rd32(a), a);
            if (!in(f.target)) continue;
            if (f.flow == Flow::branch || f.flow == Flow::branch_always) target[(f.target - base) / 4u] |= BRANCHED;
            if (f.flow == Flow::call) target[(f.target - base) / 4u] |= CALLED;
        }
    g_image.branched_into.assign(words, 0u);
    for (const auto& r : ranges)
        for (u32 a = r.start + 8u; a < r.end; a += 4) {
            const u32 i = (a - base) / 4u;
            if (target[i] != BRANCHED) continue;
            const Code& prev = g_image.code[i - 1];
            const Code& prev2 = g_image.code[i - 2];
            if (prev.op == I_notcode || prev2.op == I_notcode) continue;
            const FlowOf before = flow_of(rd32(a - 4u), a - 4u);
            if (before.flow != Flow::plain) continue;  // the word would be a delay slot
            if (image_routine_may_start(a, r.start)) continue;
            g_image.branched_into[i] = INSIDE_BRANCHED;
        }
}

// The toolkit's marks: words of the image's tables of case labels, by address.
std::unordered_map<u32, std::string> g_inside_marks;
std::string g_inside_text;

// Keeps a mark in the word's byte of the prepared code, so an activation tests one byte.
void mark_word(u32 addr, bool on) {
    if (!ready()) return;
    const u32 i = index_of(addr);
    if (i >= g_image.words) return;
    if (on) g_image.branched_into[i] |= INSIDE_MARKED;
    else g_image.branched_into[i] &= (u8)~INSIDE_MARKED;
}

}  // namespace

const char* mips_gpr_name(u32 r) {
    static const char* const names[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                          "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                          "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};
    return r < 32 ? names[r] : "?";
}

bool image_routine_may_start(u32 at, u32 code_start) {
    constexpr u32 PADDING_WORDS = 16;  // a run this long is padding between routines, never a body's code
    if (at <= code_start) return true;
    u32 q = at - 4u, zeros = 0;
    for (; q >= code_start && rd32(q) == 0 && zeros < PADDING_WORDS; q -= 4u) ++zeros;
    if (q < code_start || zeros == PADDING_WORDS) return true;
    // q: the last word before `at` that is not zero.
    const auto no_return = [](u32 pc) {
        const u32 w = rd32(pc);
        const Flow f = flow_of(w, pc).flow;
        return !is_trap(w) && (f == Flow::jump || f == Flow::branch_always);
    };
    if (is_trap(rd32(q))) return true;
    if (zeros > 0 && no_return(q)) return true;  // its delay slot the first zero
    return q >= code_start + 4u && no_return(q - 4u);  // q its delay slot
}

void image_code_prepare() {
    g_ready = false;
    g_image = Image{};
    if (!loaded_image_accepted()) return;
    struct Range {
        u32 start, end;
    };
    std::vector<Range> ranges;
    u32 lo = 0xFFFFFFFFu, hi = 0;
    u32 addr = 0, size = 0;
    for (u32 i = 0; loaded_image_code_section(i, &addr, &size); ++i) {
        // Only the bytes the file gave: a section's zero-filled tail holds no code.
        const u32 file_end = loaded_image_section_file_end(addr);
        const u32 start = (addr + 3u) & ~3u;
        const u32 end = std::min(file_end, addr + size) & ~3u;
        if (file_end == 0 || end <= start) continue;
        ranges.push_back({start, end});
        lo = std::min(lo, start);
        hi = std::max(hi, end);
    }
    if (ranges.empty()) return;
    g_image.base = lo;
    g_image.words = (hi - lo) / 4u;
    // Two records more, no code: the delay slot of a jump in the last word, and the word after
    // it, where a likely branch there that is not taken goes on (it skips its slot), as does a
    // branch-and-link likely. Every skip from the last word so ends on the stop for running past
    // the end, never past these records.
    g_image.code.assign(g_image.words + 2u, Code{nullptr, I_notcode, 0, 0, 0, 0});
    g_image.announced.assign(g_image.words, 0u);
    g_image.syscall_said.assign(g_image.words, 0u);
    u32 count = 0;
    for (const Range& r : ranges) {
        for (u32 a = r.start; a < r.end; a += 4) {
            if (in_stub_area(a)) continue;
            g_image.code[(a - lo) / 4u] = predecode(rd32(a), a);
            ++count;
        }
    }
    for (u32 i = 0; i < g_image.words; ++i) g_image.code[i].op = fused_op(g_image.code[i], g_image.code[i + 1]);
    if (!g_handlers) {
        CpuContext none{};
        run(none, 0, 0);
    }
    for (Code& c : g_image.code) c.h = g_handlers[c.op];
    mark_branched_into(ranges);
    g_image.gp = loaded_image_gp();
    g_image.mem_generation = guest_mem_generation();
    g_ready = true;
    for (const auto& mark : g_inside_marks) mark_word(mark.first, true);
    log_printf("image code: %u words of machine code ready to run (%08X-%08X)", count, lo, hi);
}

void image_code_redecode(u32 addr, u32 size) {
    if (!ready() || size == 0) return;
    // Whole cache lines of 64 bytes, as the instruction cache holds them.
    const u32 from = (addr & GUEST_ADDR_MASK) & ~63u;
    const u64 to = ((u64)(addr & GUEST_ADDR_MASK) + size + 63u) & ~(u64)63u;
    if (to <= g_image.base || from >= g_image.base + 4u * (u64)g_image.words) return;
    // From the word before the first line too: its fused form depends on the word after it.
    const u32 lo = std::max(from, g_image.base + 4u) - 4u;
    const u64 hi = std::min<u64>(to, (u64)g_image.base + 4u * (u64)g_image.words);
    for (u32 a = lo; a < hi; a += 4) {
        Code& c = g_image.code[(a - g_image.base) / 4u];
        // Only the image's code sections hold records; the stub area and gaps stay no code.
        if (c.op != I_notcode) c = predecode(rd32(a), a);
    }
    for (u32 a = lo; a < hi; a += 4) {
        Code& c = g_image.code[(a - g_image.base) / 4u];
        if (c.op == I_notcode) continue;
        c.op = fused_op(c, (&c)[1]);
        c.h = g_handlers[c.op];
    }
}

bool image_code_contains(u32 addr) {
    if (!ready()) return false;
    const u32 i = index_of(addr);
    return i < g_image.words && g_image.code[i].op != I_notcode;
}

bool image_code_runnable(u32 addr) {
    if (!image_code_contains(addr) || rd32(addr) == 0) return false;
    return g_image.code[index_of(addr)].op != I_undefined;
}

void image_code_set_host_call_hook(void (*hook)()) { __atomic_store_n(&g_host_call_hook, hook, __ATOMIC_RELEASE); }

void image_code_run(CpuContext& ctx, u32 entry) {
    if (!image_code_contains(entry))
        runtime_fatal("image code: %08X is no code of the image (ra %08X)", entry, ctx.r[R_RA]);
    // Every way host code starts the image's code comes here (call_addr, an index slot it filled,
    // an override of a routine that gives way): none may start it inside a routine, also where the
    // address was marked after a slot sent it here.
    if (g_image.branched_into[index_of(entry)] != 0) {
        const char* what = image_code_inside(entry);
        runtime_fatal("Call from host code into the middle of a routine of the image at %08X (%s): no routine starts there.",
                      entry & GUEST_ADDR_MASK, what ? what : "inside a routine of the image");
    }
    if (ctx.r[R_GP] != g_image.gp)
        runtime_fatal("image code: entered at %08X with gp %08X, not the image's gp %08X (ra %08X)", entry,
                      ctx.r[R_GP], g_image.gp, ctx.r[R_RA]);
    if (t_depth >= IMAGE_CODE_MAX_DEPTH)
        runtime_fatal("image code: activations nest deeper than %u at %08X (ra %08X): the host stack would run out",
                      IMAGE_CODE_MAX_DEPTH, entry, ctx.r[R_RA]);
    // The routine starts on the caller's sp, as on the console: its stack arguments lie from there
    // up, each where the caller put it, however the routine reaches them (sp, a frame pointer set
    // from sp, an address taken of its frame and handed on).
    Activation restore(ctx);
    ctx.r[R_RA] = GUEST_RETURN_ADDR;
    ctx.r[R_ZERO] = 0;
    run(ctx, entry, ctx.r[R_SP]);
}

void image_code_label(CpuContext& ctx, u32 addr) {
    runtime_fatal("image code: %08X is a label inside a routine of the image, entered from host code (ra %08X)",
                  addr & GUEST_ADDR_MASK, ctx.r[R_RA]);
}

void image_code_mark_inside(u32 addr, const char* what) {
    if (g_inside_marks.emplace(addr & GUEST_ADDR_MASK, what).second) mark_word(addr & GUEST_ADDR_MASK, true);
}
void image_code_inside_marks_clear() {
    for (const auto& mark : g_inside_marks) mark_word(mark.first, false);
    g_inside_marks.clear();
}

const char* image_code_inside(u32 addr) {
    addr &= GUEST_ADDR_MASK;
    auto it = g_inside_marks.find(addr);
    if (it != g_inside_marks.end()) {
        g_inside_text = it->second;
        return g_inside_text.c_str();
    }
    if (!ready()) return nullptr;
    const u32 i = index_of(addr);
    if (i < g_image.words && (g_image.branched_into[i] & INSIDE_BRANCHED) != 0) return "the target of a branch inside a routine of the image";
    return nullptr;
}

void image_code_announce(u32 addr, u32 ra) {
    if (!image_code_contains(addr)) return;
    const unsigned run = log_once_run();
    unsigned& mark = g_image.announced[index_of(addr)];
    if (mark == run) return;
    mark = run;
    if (g_announce_run != run) {
        g_announce_run = run;
        g_announced_count = 0;
    }
    ++g_announced_count;
    if (g_announced_count <= 40) {
        log_printf("image code: running 0x%08X, ra 0x%08X", addr, ra);
    } else if (g_announced_count == 41) {
        log_printf("image code: more than 40 addresses of the image run; further ones are only counted");
    } else if ((g_announced_count & (g_announced_count - 1)) == 0) {
        log_printf("image code: %u addresses of the image have run", g_announced_count);
    }
}

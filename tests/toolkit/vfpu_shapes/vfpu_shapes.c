/* Float code in the shapes of the PSP's: a body's set-up that stores its constants, a damping
 * step that multiplies a field by a constant, and a call handed a constant, each with the vector
 * unit's words among the float code as the PSP's compiler puts them there. Neither clang nor GCC
 * emits those words, so they go in as `.word`s of inline asm (VFPU_WORD), bound to the general
 * register they name where they name one; the rest is each compiler's own output, built by
 * make_bytes.sh. With VS_MFV, a word that moves a vector register to a general one lands in the
 * register that holds the value a rule reads (the count, the table's address, the call's count):
 * nothing then tells what the register holds. */
#define VS_SCALE 0.4375f
#define VS_SPEED 2.5f
#define VS_FACTOR 0.125f
#define VS_ARG 7.25f
#define VS_COUNT 12u
#define VS_EMIT_COUNT 5u

/* The words, in the Allegrex's encodings (the register fields: C000 is 0, C100 is 4, S010 is 1). */
#define LV_Q_C100_0_A0 0xD8840000   /* lv.q C100, 0(a0): the position into a column */
#define SV_Q_C100_16_A0 0xF8840010  /* sv.q C100, 16(a0): a column out to the velocity */
#define LV_S_S000_36_A0 0xC8800024  /* lv.s S000, 36(a0) */
#define SV_S_S000_48_A0 0xE8800030  /* sv.s S000, 48(a0) */
#define VZERO_Q_C000 0xD0068080     /* vzero.q C000 */
#define VMUL_Q_C100 0x64008484      /* vmul.q C100, C100, C000 */
#define VADD_Q_C100 0x60008484      /* vadd.q C100, C100, C000 */
#define VDOT_Q_S000 0x64848480      /* vdot.q S000, C100, C100 */
#define VMOV_Q_C010 0xD0008081      /* vmov.q C010, C000 */
#define VFIM_S010_HALF 0xDF813800   /* vfim.s S010, 0.5 */
#define VIIM_S020_3 0xDF020003      /* viim.s S020, 3 */
#define VCST_S030_PI 0xD0690003     /* vcst.s S030, pi */
#define MTV_A1_S000 0x48E50000      /* mtv a1, S000 */
#define MFV_A1_S000 0x48650000      /* mfv a1, S000 */
#define MFV_V0_S000 0x48620000      /* mfv v0, S000 */

#ifndef IMAGE_RULES_VALUES_ONLY
struct vs_body {
    float pos[4];         /* 0 */
    float vel[4];         /* 16 */
    float scale;          /* 32 */
    float speed;          /* 36 */
    const void* table;    /* 40 */
    unsigned count;       /* 44 */
    float spin;           /* 48 */
};
extern const unsigned vs_table[8];
void vs_emit(struct vs_body* b, unsigned count);
void vs_spin(float rate);

#define VS_STR2(x) #x
#define VS_STR(x) VS_STR2(x)
#define VFPU_WORD(w) __asm__ volatile(".word " VS_STR(w) ::: "memory")
/* A word that reads general register `reg` (a load's or store's base, mtv's source). */
#define VFPU_READS(w, reg, value)                                    \
    do {                                                             \
        register __typeof__(value) r_ __asm__(reg) = (value);        \
        __asm__ volatile(".word " VS_STR(w) ::"r"(r_) : "memory");   \
    } while (0)

/* The set-up: a column of the position scaled into the velocity, between the stores of the
 * body's constants; the count moved to the vector unit on its way to its store (and, with
 * VS_MFV, back from it). */
void vs_body_init(struct vs_body* b) {
    VFPU_READS(LV_Q_C100_0_A0, "$4", b);
    VFPU_WORD(VZERO_Q_C000);
    b->scale = VS_SCALE;
    VFPU_WORD(VMUL_Q_C100);
    VFPU_WORD(VADD_Q_C100);
    VFPU_READS(SV_Q_C100_16_A0, "$4", b);
    b->speed = VS_SPEED;
    VFPU_WORD(VFIM_S010_HALF);
    {
        register unsigned n __asm__("$5") = VS_COUNT;
        __asm__ volatile(".word " VS_STR(MTV_A1_S000) ::"r"(n) : "memory");
#ifdef VS_MFV
        __asm__ volatile(".word " VS_STR(MFV_A1_S000) : "+r"(n)::"memory");
#endif
        b->count = n;
    }
    VFPU_WORD(VIIM_S020_3);
}

/* The body's table: its address made by a lui and an addiu with a vector word between them, as
 * the PSP's compiler schedules it (with VS_MFV, a move into the register the lui set). */
void vs_body_table(struct vs_body* b) {
    const void* t;
    __asm__ volatile("lui %0, %%hi(vs_table)\n\t"
                     ".word " VS_STR(VCST_S030_PI) "\n\t"
#ifdef VS_MFV
                     ".word " VS_STR(MFV_V0_S000) "\n\t"
#endif
                     "addiu %0, %0, %%lo(vs_table)"
                     : "=r"(t));
    b->table = t;
    VFPU_WORD(VMOV_Q_C010);
}

/* The damping step: the speed times a constant, with the vector unit working beside it. */
float vs_damp(struct vs_body* b) {
    VFPU_READS(LV_S_S000_36_A0, "$4", b);
    VFPU_WORD(VDOT_Q_S000);
    const float v = b->speed * VS_FACTOR;
    VFPU_READS(SV_S_S000_48_A0, "$4", b);
    VFPU_WORD(VCST_S030_PI);
    return v;
}

/* Two calls, one handed a count through the vector unit's register file, one a rate. */
void vs_kick(struct vs_body* b) {
    VFPU_WORD(VZERO_Q_C000);
    VFPU_READS(LV_Q_C100_0_A0, "$4", b);
    {
        register unsigned n __asm__("$5") = VS_EMIT_COUNT;
        __asm__ volatile(".word " VS_STR(MTV_A1_S000) ::"r"(n) : "memory");
#ifdef VS_MFV
        __asm__ volatile(".word " VS_STR(MFV_A1_S000) : "+r"(n)::"memory");
#endif
        VFPU_WORD(VDOT_Q_S000);
        vs_emit(b, n);
    }
    VFPU_WORD(VMUL_Q_C100);
    vs_spin(VS_ARG);
    VFPU_READS(SV_Q_C100_16_A0, "$4", b);
}
#endif

/* Routines that store into the object an allocator just returned, and routines that multiply
 * with a float variable of the image, for the rule forms that read those. Built for the PSP's
 * CPU (MIPS II) by make_bytes.sh; the values below are the ones the tests expect. */
#define FRESH_TABLE_A 0x08C36100u
#define FRESH_TABLE_B 0x08C36140u
#define FRESH_TABLE_C 0x08C36180u
#define FRESH_RATE_A 2.5f
#define FRESH_RATE_B 0.75f
#define FRESH_RATE_C 1.5f
#define FRESH_STEP 0.25f
#define FRESH_OTHER 3.0f
#ifndef IMAGE_RULES_VALUES_ONLY
struct thing {
    unsigned table;
    float rate;
    int count;
    struct thing* child;
};
void* operator_new(unsigned size);
int forms_helper(struct thing* t, int n);
extern float fresh_delta, fresh_other_delta;

/* A factory: each arm allocates its own class's object and fills it. */
struct thing* fresh_make(int kind) {
    struct thing* t;
    if (kind == 1) {
        t = operator_new(16);
        t->table = FRESH_TABLE_A;
        t->rate = FRESH_RATE_A;
        forms_helper(t, 0);
    } else {
        t = operator_new(20);
        t->table = FRESH_TABLE_B;
        t->count = forms_helper(t, kind);
        t->rate = FRESH_RATE_B;
    }
    return t;
}

/* The allocation may come back empty: the object is filled only when it did not. */
struct thing* fresh_checked(void) {
    struct thing* t = operator_new(16);
    if (t) {
        t->table = FRESH_TABLE_C;
        t->rate = FRESH_RATE_C;
    }
    return t;
}

/* The table is set, then set again to another one on one path. */
struct thing* fresh_twice(int kind) {
    struct thing* t = operator_new(16);
    t->table = FRESH_TABLE_A;
    forms_helper(t, kind);
    if (kind) t->table = FRESH_TABLE_B;
    return t;
}

/* The stores go into the object the caller handed over, not into the fresh one. */
void fresh_into_arg(struct thing* p) {
    struct thing* t = operator_new(16);
    p->table = FRESH_TABLE_A;
    p->child = t;
}

/* A rate applied to a float variable of the image. */
float fresh_step(struct thing* t) { return t->rate + FRESH_STEP * fresh_delta; }
/* The same kind of product with another variable. */
float fresh_other_step(void) { return fresh_other_delta * FRESH_OTHER; }
/* Two variables multiplied: no constant operand. */
float fresh_both(void) { return fresh_delta * fresh_other_delta; }

/* A class table of the image's constants, stored into the fresh object: its words are routines. */
float fresh_first(struct thing* t) { return t->rate; }
typedef float (*fresh_method)(struct thing*);
/* In .rodata with either compiler, as forms.c's forms_not_code. */
__attribute__((section(".rodata"))) const fresh_method fresh_class[2] = {fresh_first, fresh_step};
struct thing* fresh_made(void) {
    struct thing* t = operator_new(16);
    t->table = (unsigned)fresh_class;
    return t;
}
#endif

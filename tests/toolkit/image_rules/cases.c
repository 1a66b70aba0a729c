/* Small routines compiled by clang for the rules' tests: the forms each rule reads, and forms
 * where a rule must find nothing. The values are the ones the tests expect. */
#define ARG_SECOND_SCALE 0.3f
#define ARG_FIRST_COUNT 7
#define OPERAND_SCALE 0.37f
#define RETURN_VALUE 0.45f
#define FOLD_K1 2.5f
#define FOLD_K2 1.25f
#define GLOBAL_VALUE 0.55f
#define COMPARE_LIMIT 6.5f
#ifndef IMAGE_RULES_VALUES_ONLY
struct obj {
    float a, b, c, d;
    unsigned n;
    float e;
};
void rules_helper(struct obj* o, unsigned n, float f);

/* Argument rules: the second call's float, the first call's count. */
void rules_args(struct obj* o) {
    rules_helper(o, ARG_FIRST_COUNT, 2.25f);
    rules_helper(o, 9, ARG_SECOND_SCALE);
}

/* Operand rule: the constant the field b is multiplied by. */
void rules_operand(struct obj* o) { o->a = o->b * OPERAND_SCALE; }

/* Return rule. */
float rules_return(void) { return RETURN_VALUE; }

/* Two stores with different values at a+0 (a call between keeps both). */
void rules_two_stores(struct obj* o) {
    o->a = 2.0f;
    rules_helper(o, 1, 0.0f);
    o->a = 3.0f;
}

/* A store in one arm only. */
void rules_one_arm(struct obj* o, int flag) {
    if (flag) o->b = 4.5f;
    o->n = 5;
}

/* A product of two named constants: the compiler folds it into one literal, so no multiply
 * remains for a rule to read FOLD_K1 from. */
void rules_folded(struct obj* o) { o->c = o->d + FOLD_K1 * FOLD_K2; }

/* A product of a field: the value stored is no constant. */
void rules_product(struct obj* o) { o->e = o->d * o->b; }

/* A store into a global of the image. */
extern float rules_global_value;
void rules_global(void) { rules_global_value = GLOBAL_VALUE; }

/* A value in the routine's frame that a callee may change: what is stored is not the 1.5. */
void rules_fill(float* buf);
void rules_frame(struct obj* o) {
    float buf[2];
    buf[0] = 1.5f;
    buf[1] = 0.0f;
    rules_fill(buf);
    o->a = buf[0];
}

/* A compare of the first float argument with a constant. */
int rules_compare(float d) { return d > COMPARE_LIMIT; }
#endif

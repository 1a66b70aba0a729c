/* Routines whose counted accesses stand beside others of another kind: calls through a class
 * table next to calls through another object's table or through a plain function pointer, loads
 * and stores of a global next to those of another place, and colour fills whose scale the routine
 * writes over before it reads it. Built for the PSP's CPU (MIPS II) by clang and by GCC
 * (make_bytes.sh); the slot numbers are the ones the tests expect (a slot is 4 bytes). */
#define CF_SLOT_FIRST 3
#define CF_SLOT_SECOND 5
#define CF_SLOT_OTHER 9
#define CF_SCALE (1.0f / 255.0f)
#define CF_STORED_SCALE (2.0f / 255.0f)
#define CF_BYTES 0xFF38220Cu /* 12, 34, 56, 255 */
#ifndef COUNTED_VALUES_ONLY
struct cf_widget;
typedef int (*cf_method)(struct cf_widget*, int);
struct cf_widget {
    cf_method* table;
    struct cf_widget* child;
    cf_method callback;
};
void cf_helper(int n);

/* Two calls through the widget's table. */
int cf_two(struct cf_widget* w) {
    int r = w->table[CF_SLOT_FIRST](w, 1);
    return r + w->table[CF_SLOT_SECOND](w, r);
}
/* The same with a call through the object's own function pointer before them. */
int cf_callback_first(struct cf_widget* w) {
    int r = w->callback(w, 0);
    r += w->table[CF_SLOT_FIRST](w, r);
    return r + w->table[CF_SLOT_SECOND](w, r);
}
/* The same with a call through another object's table between them. */
int cf_other_between(struct cf_widget* w, struct cf_widget* o) {
    int r = w->table[CF_SLOT_FIRST](w, 1);
    r += o->table[CF_SLOT_OTHER](o, r);
    return r + w->table[CF_SLOT_SECOND](w, r);
}
/* Two arms, each with a call through the table. */
int cf_arms(struct cf_widget* w, int mode) {
    if (mode) {
        int r = w->table[CF_SLOT_FIRST](w, 1);
        cf_helper(r);
        return r;
    }
    cf_helper(mode);
    return w->table[CF_SLOT_SECOND](w, 2);
}

/* Globals: a counter read twice around a flag. */
int cf_counter, cf_flag;
int cf_loads(void) {
    int a = cf_counter;
    cf_helper(a);
    int b = cf_flag;
    cf_helper(b);
    return cf_counter + a + b;
}
/* The same stores. */
void cf_stores(void) {
    cf_counter = 1;
    cf_helper(0);
    cf_flag = 2;
    cf_helper(0);
    cf_counter = 3;
}
/* A float of the constant pool read before the counter. */
float cf_literal_first(float x, float* out) {
    *out = x * 1.375f;
    cf_helper(0);
    return (float)cf_counter;
}

/* Colour fills: the products of whole factors and a scale the image keeps among its constants. */
/* Kept among the image's constants (counted_data.c), though one fill writes over it. */
extern float cf_scale __attribute__((section(".rodata")));
float cf_colours[8];
void cf_fill(void) {
    const float s = cf_scale;
    cf_colours[0] = 12.0f * s;
    cf_colours[1] = 34.0f * s;
    cf_colours[2] = 56.0f * s;
    cf_colours[3] = 255.0f * s;
}
/* The same after the routine writes another scale over it. */
void cf_fill_stored(void) {
    cf_scale = CF_STORED_SCALE;
    cf_helper(0);
    const float s = cf_scale;
    cf_colours[0] = 12.0f * s;
    cf_colours[1] = 34.0f * s;
    cf_colours[2] = 56.0f * s;
    cf_colours[3] = 255.0f * s;
}
#endif

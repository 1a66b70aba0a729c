// Routines in the shapes the start-up's rules read (a store into the object a routine is handed,
// an argument of a call, the other operand of a float operation, a call through a class table, an
// access of a global, a constructor's class table and id, a registration beside an id, a lookup's
// word), each beside one that differs from it in one point: the value kept in a copied register
// or in the frame across a call, a second call, a loop (GCC's branch back is a likely one), a
// branch that makes one way differ. Built by clang and by GCC (make_bytes.sh); the answer each
// rule must give is in the comment above the routine.

typedef struct Obj Obj;
struct VTable {
    void (*m[8])(Obj*);
};
struct Obj {
    struct VTable* vt;
    float f[32];  // f[k] at 4 + 4k
    int flag;     // at 132
};

// Routines outside the bytes checked in (their addresses are given to the linker).
extern void helper(Obj* o);
extern void param_float(float v, Obj* o);
extern void handed_fn(Obj* o);

unsigned char quiet = 1;
unsigned char loud = 2;
int counter = 3;

// store a0+104: 1.5, written through the object's pointer kept in a saved register across a call.
void st_kept(Obj* o) {
    helper(0);
    o->f[25] = 1.5f;
}
// store a0+104: refused, the store stands on one way only (`some`: 1.5).
void st_one_way(Obj* o) {
    if (o->flag) o->f[25] = 1.5f;
}
// store a0+104: refused, a loop's ways store it and the way past the loop does not (`some`: 1.5);
// GCC stores it again in the slot of the likely branch back, from a saved register.
void st_loop(Obj* o) {
    while (o->flag) {
        o->f[25] = 1.5f;
        helper(o);
    }
}
// store a0+104: refused, the two ways store different values.
void st_either(Obj* o) {
    o->f[25] = o->flag ? 1.5f : 2.5f;
}

// arg param_float 1 f12: 2.5; 2 and -1: 4.
void arg_two(Obj* o) {
    param_float(2.5f, o);
    param_float(4.0f, o);
}
// arg param_float 1 f12 and -1: 2.5, the same value handed twice around a call of another routine.
void arg_kept(Obj* o) {
    param_float(2.5f, o);
    helper(o);
    param_float(2.5f, o);
}
// arg param_float 1 f12: 2.5, the call made in a loop (GCC keeps the value in the frame across it).
void arg_loop(Obj* o) {
    while (o->flag) param_float(2.5f, o);
}
// arg param_float 1 f12: refused, the value is the routine's own argument.
void arg_entry(Obj* o, float x) {
    helper(o);
    param_float(x, o);
}
// arg param_float 1 f12: refused, a branch picks the value.
void arg_either(Obj* o) {
    param_float(o->flag ? 2.5f : 3.5f, o);
}

// operand mul.s a0+68: 0.75, the float loaded before a call and multiplied after it.
float op_kept(Obj* o) {
    float a = o->f[16];
    helper(o);
    return a * 0.75f;
}
// operand mul.s a0+68: 0.75, the product made on one way only.
float op_one_way(Obj* o, int c) {
    float a = o->f[16];
    if (c) a = a * 0.75f;
    return a;
}
// operand mul.s a0+68: 0.75, a loop's product (GCC loads the float again in the slot of the likely
// branch back, the constant kept in a saved register).
float op_loop(Obj* o, int n) {
    float s = 0;
    while (n--) {
        s = s + o->f[16] * 0.75f;
        helper(o);
    }
    return s;
}
// operand mul.s a0+68: refused, two products of the float by different constants.
float op_two(Obj* o) {
    float a = o->f[16];
    return (a * 0.75f) * (a * 0.25f);
}

// vcall 1: 8, vcall -1: 20, the calls after a direct call, the object kept in a saved register.
void vc_two(Obj* o) {
    helper(o);
    o->vt->m[2](o);
    o->vt->m[5](o);
}
// vcall 1: 4, a call through a routine the caller was handed first counts for nothing.
void vc_handed(Obj* o, void (*fn)(Obj*)) {
    fn(o);
    o->vt->m[1](o);
}
// vcall 1: 12, a call in a loop (GCC loads the table's pointer again in the slot of the likely
// branch back).
void vc_loop(Obj* o) {
    while (o->flag) o->vt->m[3](o);
}
// vcall 1: refused, the two arms call different slots.
void vc_either(Obj* o) {
    if (o->flag)
        o->vt->m[1](o);
    else
        o->vt->m[2](o);
    helper(o);
}

// The variables' writer: a word of the image's data that code stores to is a variable, no literal.
void ld_set(int v) {
    quiet = v;
    loud = v;
    counter = v;
}
// load 1 (a byte): quiet, read after a call.
int ld_after_call(Obj* o) {
    helper(o);
    return quiet ? 0 : counter;
}
// load 1 (a byte): refused, loud and quiet are read on arms that exclude each other.
int ld_either(Obj* o) {
    if (o->flag) return loud;
    return quiet;
}

// Constructors: a derived class's that runs its base's first (the object's pointer then waits in
// a saved register), and one whose base's work is written out in it, storing the base's table
// and then its own around a call.
extern void base_ctor(Obj* o);
extern void hook(Obj* o);
void derived_method_a(Obj* o) { o->flag = 1; }
void derived_method_b(Obj* o) { o->f[0] = 0.5f; }
void base_method(Obj* o) { o->flag = 2; }
const struct VTable derived_table = {{derived_method_a, derived_method_b}};
const struct VTable base_table = {{base_method, base_method}};
// store a0+0 addr: derived_table (and the `table` clause at 4: derived_method_b); stores a0+132
// 0x7D0: this routine.
void derived_ctor(Obj* o) {
    base_ctor(o);
    o->vt = (struct VTable*)&derived_table;
    o->flag = 0x7D0;
}
// store a0+0 addr: refused, two different stores there (the base's table, then this class's).
void derived_ctor_inlined(Obj* o) {
    o->vt = (struct VTable*)&base_table;
    hook(o);
    o->vt = (struct VTable*)&derived_table;
}

// Registrations: an id and a routine's address handed to the registrar, the same address handed
// again after another call (it may wait in a saved register), and the word a lookup is handed,
// twice around a call.
extern void register_handler(unsigned id, void (*fn)(Obj*));
extern void find_by_hash(unsigned hash);
// handed register_handler a0 0x8035 a1: derived_method_a; a0 0x8036 and 0x8037: base_method.
void registrations(void) {
    register_handler(0x8035u, derived_method_a);
    register_handler(0x8036u, base_method);
    helper(0);
    register_handler(0x8037u, base_method);
}
// passes find_by_hash a0 0x1234ABCD: this routine.
void lookup_twice(void) {
    find_by_hash(0x1234ABCDu);
    helper(0);
    find_by_hash(0x1234ABCDu);
}

// A colour of four channels, each a whole number times the scale the image keeps among its
// constants (in scale.c).
extern const float colour_scale;
float colour_table[8];
// factors colour_table+0 colour_scale: 12, 34, 56, 255 (the first in the low byte); +16: the
// second colour's, 1 (the scale itself), 2 (the scale added to itself), 0 and 3.
void colours_init(void) {
    const float k = colour_scale;
    colour_table[0] = 12 * k;
    colour_table[1] = 34 * k;
    colour_table[2] = 56 * k;
    colour_table[3] = 255 * k;
    colour_table[4] = k;
    colour_table[5] = k + k;
    colour_table[6] = 0 * k;
    colour_table[7] = 3 * k;
}
// factors colour_table+0 colour_scale: refused, a constant is stored over the third channel after
// its product.
void colours_init_over(void) {
    const float k = colour_scale;
    colour_table[0] = 12 * k;
    colour_table[1] = 34 * k;
    colour_table[2] = 56 * k;
    colour_table[3] = 255 * k;
    helper(0);
    colour_table[2] = 0.5f;
}

// Routines known by the calls they make (routines no other code here calls).
extern void call_x(Obj* o);
extern void call_y(Obj* o);
extern void call_z(Obj* o);
extern void call_w(Obj* o);
// calls call_x call_y: this routine (its last call a jump out of its body).
void calls_two(Obj* o) {
    call_x(o);
    call_y(o);
}
// calls call_x call_y call_y: this routine, one call more than calls_two.
void calls_three(Obj* o) {
    call_x(o);
    call_y(o);
    call_y(o);
}
// calls call_z call_w: this routine, its first call made on one way only.
void calls_one_way(Obj* o) {
    if (o->flag) call_z(o);
    call_w(o);
}

// Operands beside a call's answer and beside an argument, each waiting in a saved register across
// another call.
extern float get_float(Obj* o);
// operand mul.s get_float 1: 0.75.
float op_answer_kept(Obj* o) {
    float r = get_float(o);
    helper(o);
    return r * 0.75f;
}
// operand c.s f12: 0.25.
int op_arg_kept(float x, Obj* o) {
    helper(o);
    return x < 0.25f;
}
// operand c.s f12: refused, the argument is compared with a constant and with the object's float.
int op_arg_two(float x, Obj* o) {
    return x < 0.25f || x < o->f[3];
}

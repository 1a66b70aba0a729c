/* Routines for the rule forms that place a value or a routine by what a caller hands over:
 * stores on some paths, counts from the end of a routine, addresses passed to a registration
 * call, class tables a constructor stores, and the one routine that passes a given word. Built
 * for the PSP's CPU (MIPS II) by make_bytes.sh; the values are the ones the tests expect. */
#define SOME_RATE 0.625f
#define LAST_COUNT 11u
#define TAIL_FACTOR 1.75f
#define HASH_WANTED 0x1234ABCDu
#define HASH_SHARED 0x55AA0001u
#ifndef IMAGE_RULES_VALUES_ONLY
struct obj {
    const void* const* table;
    float rate;
    unsigned n;
    float scale;
};
void forms_helper(struct obj* o, unsigned n);
float param_float(int id);
void register_handler(int id, void (*fn)(struct obj*));
void* find_by_hash(unsigned hash);

/* The rate is stored in two arms of three, the same value in both. */
void forms_some_paths(struct obj* o, int mode) {
    if (mode == 1) {
        o->rate = SOME_RATE;
        forms_helper(o, 1);
    } else if (mode == 2) {
        o->rate = SOME_RATE;
        o->n = 3;
    }
}

/* Two arms store two different rates: no value is sure. */
void forms_some_paths_differ(struct obj* o, int mode) {
    if (mode == 1) o->rate = SOME_RATE;
    else if (mode == 2) o->rate = 0.5f;
}

/* A loop of calls of its own before the last call: only the end gives a fixed position. */
void forms_last_call(struct obj* o, int k) {
    for (int i = 0; i < k; ++i) forms_helper(o, (unsigned)i);
    forms_helper(o, LAST_COUNT);
}

/* The last call's float result scaled, after a loop of the same calls. */
void forms_tail_product(struct obj* o, int k) {
    float sum = 0.0f;
    for (int i = 0; i < k; ++i) sum += param_float(i);
    o->scale = sum + param_float(k) * TAIL_FACTOR;
}

/* Handlers handed to a registration call. */
void forms_handler_a(struct obj* o) { o->n += 1; }
void forms_handler_b(struct obj* o) { o->n += 2; }
/* In .rodata with either compiler (GCC would keep an object this small in .sdata, where the
 * address handed on would make every word after it one a callee may write). */
__attribute__((section(".rodata"))) const unsigned forms_not_code[2] = {1, 2};

void forms_register(void) {
    register_handler(7, forms_handler_a);
    register_handler(8, forms_handler_b);
}

/* One arm hands one handler, the other another: no address is sure. */
void forms_register_either(int which) {
    register_handler(9, which ? forms_handler_a : forms_handler_b);
}

/* Each arm makes its own registration, with its own id and the same handler: the handler is sure,
 * the id is not. */
void forms_register_same(struct obj* o, int which) {
    if (which) {
        register_handler(11, forms_handler_a);
        forms_helper(o, 1);
    } else {
        register_handler(12, forms_handler_a);
        o->n = 4;
    }
}

/* A data word handed where a handler could be: no routine's entry. */
void forms_register_data(void) { register_handler(10, (void (*)(struct obj*))forms_not_code); }

/* A class table: its routines, and one word that holds a data address. */
void forms_method_a(struct obj* o) { o->n = 5; }
float forms_method_b(struct obj* o) { return o->rate * 2.0f; }
extern const void* const forms_class_table[3];
const void* const forms_class_table[3] = {(const void*)forms_method_a, (const void*)forms_method_b,
                                          (const void*)forms_not_code};

void forms_ctor(struct obj* o) {
    o->table = forms_class_table;
    o->rate = 1.0f;
    o->n = 0;
}

/* Routines known only by the word they look up. */
void* forms_lookup_wanted(void) { return find_by_hash(HASH_WANTED); }
void* forms_lookup_shared_1(void) { return find_by_hash(HASH_SHARED); }
void* forms_lookup_shared_2(struct obj* o) {
    o->n = 1;
    return find_by_hash(HASH_SHARED);
}
/* A count the helper is handed, computed from the object. (A lookup by a computed word is
 * unsure.c's: it would leave every search for the one routine that passes a word unknown.) */
void forms_count_thrice(struct obj* o) { forms_helper(o, o->n * 3u); }
#endif

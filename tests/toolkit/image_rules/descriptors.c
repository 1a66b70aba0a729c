/* Source files' static initialisers that register their classes with the type registry at its
 * known entry (type_id_register4, 0x08AD95F4, outside these bytes), each handing the class's
 * descriptor, a word of the image's data, beside the class's type id: for the rule of the
 * image's data that finds a descriptor by the one registration call that passes its id. Built for
 * the PSP's CPU (MIPS II) by make_bytes.sh. The registry takes two more arguments (the handler and
 * a last word), which the rule does not read: these calls leave them out. */
#define DESC_ID_WALKER 0x8014u
#define DESC_ID_TWICE 0x8090u
#define DESC_ID_CHOSEN 0x80A0u
#define DESC_ID_CODE 0x80B0u
#ifndef IMAGE_RULES_VALUES_ONLY
struct desc_type_record {
    unsigned words[5];
};
extern struct desc_type_record desc_records[5];

/* The classes' descriptors: the image's data, whose contents no class reads. */
const unsigned desc_walker[2] = {0x11u, 0x12u};
const unsigned desc_twice_a[2] = {0x21u, 0x22u};
const unsigned desc_twice_b[2] = {0x31u, 0x32u};
const unsigned desc_left[2] = {0x41u, 0x42u};
const unsigned desc_right[2] = {0x51u, 0x52u};

int type_id_register4(struct desc_type_record* rec, unsigned id, const void* desc, void* create);

/* The walker class's create routine (the registry's create operation). */
void* desc_walker_create(void) { return &desc_records[0]; }
/* Reads the class's setting the choice below depends on. */
__attribute__((noinline)) int desc_pick(int which) { return desc_records[which & 3].words[0] != 0; }

/* One class under its own id. */
void desc_init_walker(void) { type_id_register4(&desc_records[0], DESC_ID_WALKER, desc_walker, desc_walker_create); }

/* Two files that register under one id. */
void desc_init_twice_a(void) { type_id_register4(&desc_records[1], DESC_ID_TWICE, desc_twice_a, desc_walker_create); }
void desc_init_twice_b(void) { type_id_register4(&desc_records[2], DESC_ID_TWICE, desc_twice_b, desc_walker_create); }

/* The descriptor chosen by a branch: no one address on every way to the call. */
void desc_init_chosen(int which) {
    type_id_register4(&desc_records[3], DESC_ID_CHOSEN, desc_pick(which) ? desc_left : desc_right, desc_walker_create);
}

/* A routine's address handed where the descriptor goes. */
void desc_init_code(void) {
    type_id_register4(&desc_records[4], DESC_ID_CODE, (const void*)desc_walker_create, desc_walker_create);
}
#endif

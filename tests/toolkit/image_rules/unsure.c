/* Registrations where "the one call" that hands a word cannot be told from the calls the
 * searches see: a call whose id the caller computes (it may be any id, the one searched for too),
 * a registrar whose address a table holds (a call through a register may reach it), and a call
 * in a routine of a second code section (.init), which only a table reaches. Built for the PSP's
 * CPU (MIPS II) by make_bytes.sh. */
#define UNSURE_ID_KNOWN 0x8101u
#define UNSURE_ID_HOOKED 0x8102u
#define UNSURE_ID_HIDDEN 0x8103u
#define UNSURE_ID_BASE 0x8100u
#define UNSURE_ID_CASE 0x8110u
#ifndef IMAGE_RULES_VALUES_ONLY
struct unsure_rec {
    unsigned id;
    void* create;
};
struct unsure_rec unsure_records[8] = {{1u, 0}};  /* in the image's data */

/* The registrar: files the id and the create routine. */
__attribute__((noinline)) void unsure_register(struct unsure_rec* rec, unsigned id, void* create) {
    rec->id = id;
    rec->create = create;
}
/* The same for the routines below, which register through it alone. */
__attribute__((noinline)) void unsure_register_late(struct unsure_rec* rec, unsigned id, void* create) {
    rec->id = id;
    rec->create = create;
}
/* A registrar the image also reaches through a table of hooks. */
__attribute__((noinline)) void unsure_register_hooked(struct unsure_rec* rec, unsigned id, void* create) {
    rec->id = id ^ 1u;
    rec->create = create;
}
typedef void (*unsure_registrar)(struct unsure_rec*, unsigned, void*);
unsure_registrar const unsure_hooks[2] = {unsure_register_hooked, 0};

void* unsure_create_a(void) { return &unsure_records[0]; }
void* unsure_create_b(void) { return &unsure_records[1]; }
void* unsure_create_c(void) { return &unsure_records[2]; }

/* The one call with its id as a constant. */
void unsure_init_known(void) { unsure_register(&unsure_records[0], UNSURE_ID_KNOWN, unsure_create_a); }
/* An id the caller is handed: any id, the known one among them. */
void unsure_init_computed(unsigned n) { unsure_register(&unsure_records[1], UNSURE_ID_BASE + n, unsure_create_b); }

/* The one direct call of the hooked registrar with its id, and a call through the table. */
void unsure_init_hooked(void) { unsure_register_hooked(&unsure_records[2], UNSURE_ID_HOOKED, unsure_create_c); }
void unsure_init_through(int k, unsigned id) { unsure_hooks[k & 1](&unsure_records[3], id, unsure_create_a); }

/* Two calls told apart by a1, and a call through the table that hands the same a1 as the second. */
void unsure_beside(struct unsure_rec* recs, int k) {
    unsure_register_hooked(&recs[0], 1u, unsure_create_a);
    unsure_register_hooked(&recs[1], 2u, unsure_create_b);
    unsure_hooks[k & 1](&recs[2], 2u, unsure_create_c);
}

/* A table of hooks the image's code writes, and a call through it: its words are no constants. */
unsure_registrar unsure_open_hooks[2] = {unsure_register_hooked, 0};
void unsure_open_set(unsure_registrar r) { unsure_open_hooks[1] = r; }
void unsure_open_through(int k, unsigned id) { unsure_open_hooks[k & 1](&unsure_records[6], id, unsure_create_b); }

/* One registration of an id in the text, and one in the code of the .init section. */
void unsure_init_shown(void) { unsure_register_late(&unsure_records[4], UNSURE_ID_HIDDEN, unsure_create_a); }
__attribute__((section(".init"))) void unsure_init_hidden(void) {
    unsure_register_late(&unsure_records[5], UNSURE_ID_HIDDEN, unsure_create_b);
}
void (*const unsure_hidden_inits[1])(void) = {unsure_init_hidden};

/* A registrar only the switch below calls, from one of its cases. The switch picks its case by
 * three bits of its argument through a table of its own labels, which follow its jump. GCC opens
 * no frame for it (the case's call is a tail jump): there only where the labels lie tells the
 * switch's jump from a tail call through a table. */
__attribute__((noinline)) void unsure_register_cases(struct unsure_rec* rec, unsigned id, void* create) {
    rec->id = id + 1u;
    rec->create = create;
}
void unsure_switch(struct unsure_rec* rec, int k) {
    switch (k & 7) {
    case 0: rec->id = 7u; break;
    case 1: rec->id ^= 0x55u; break;
    case 2: rec->id <<= 3; break;
    case 3: rec->create = 0; break;
    case 4: unsure_register_cases(&unsure_records[7], UNSURE_ID_CASE, unsure_create_a); break;
    case 5: rec->id = rec->id * 5u + 1u; break;
    case 6: rec->id >>= 2; break;
    case 7: rec->id |= 0x80u; break;
    }
}
#endif

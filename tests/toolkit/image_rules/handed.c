/* Routines for the entry rule that finds a routine by the address a registration call is handed
 * beside a known word: a registrar that files a class's routines under a type id, and static
 * initialisers that call it, each with its own id. Built for the PSP's CPU (MIPS II) by
 * make_bytes.sh. The PSP's calling convention passes the fifth and sixth argument in t0 and t1,
 * where the o32 convention clang knows puts them on the stack, so the initialisers make their
 * call through HANDED_REGISTER, which loads the six registers as the PSP's code does and makes
 * the `jal` itself; the rest is the compiler's. */
#define ID_FIRST 0x8018u
#define ID_SECOND 0x8020u
#define ID_TWICE 0x8030u
#define ID_OTHER 0x8040u
#define ID_NOBODY 0x8050u
#define ID_EITHER 0x8060u
#define ID_WRONG_REG 0x8070u
#define ID_DATA 0x8080u
#ifndef IMAGE_RULES_VALUES_ONLY
struct handed_rec {
    unsigned id;
    const void* desc;
    void* create;
};
extern struct handed_rec handed_records[8];
extern const unsigned handed_descs[8];

/* The registrar: files the id, the descriptor and the create routine in the record. */
void handed_register(struct handed_rec* rec, unsigned id, const void* desc, void* create) {
    rec->id = id;
    rec->desc = desc;
    rec->create = create;
}

#define HANDED_REGISTER(rec, id, desc, create, fifth, sixth)                                               \
    do {                                                                                                   \
        register void* r4 __asm__("$4") = (rec);                                                           \
        register unsigned r5 __asm__("$5") = (id);                                                         \
        register const void* r6 __asm__("$6") = (desc);                                                    \
        register void* r7 __asm__("$7") = (void*)(create);                                                 \
        register void* r8 __asm__("$8") = (void*)(fifth);                                                  \
        register void* r9 __asm__("$9") = (void*)(sixth);                                                  \
        __asm__ volatile("jal handed_register"                                                             \
                         : "+r"(r4), "+r"(r5), "+r"(r6), "+r"(r7), "+r"(r8), "+r"(r9)                      \
                         :                                                                                 \
                         : "$1", "$2", "$3", "$10", "$11", "$12", "$13", "$14", "$15", "$24", "$25", "$31", \
                           "memory");                                                                      \
    } while (0)

/* The classes' routines the initialisers hand over. */
void* handed_create_a(void) { return &handed_records[0]; }
void handed_schema_a(void* s) { *(unsigned*)s = 1; }
void* handed_create_b(void) { return &handed_records[1]; }
void handed_handler_b(void* m) { *(unsigned*)m = 2; }
void* handed_loader_b(void) { return &handed_records[2]; }
extern const unsigned handed_not_code[2];
/* Reads the class's setting the choice below depends on. */
__attribute__((noinline)) int handed_pick(int which) { return handed_records[which & 7].id != 0; }

/* A class with a create routine and a schema builder (five arguments). */
void handed_init_first(void) { HANDED_REGISTER(&handed_records[0], ID_FIRST, &handed_descs[0], handed_create_a, handed_schema_a, 0); }

/* A class with a message create, a message handler and a loader create (six arguments). */
void handed_init_second(void) {
    HANDED_REGISTER(&handed_records[1], ID_SECOND, &handed_descs[1], handed_create_b, handed_handler_b, handed_loader_b);
}

/* Two classes, one of them under an id another initialiser registers as well. */
void handed_init_pair(void) {
    HANDED_REGISTER(&handed_records[2], ID_TWICE, &handed_descs[2], handed_create_a, handed_schema_a, 0);
    HANDED_REGISTER(&handed_records[3], ID_OTHER, &handed_descs[3], handed_create_b, handed_schema_a, 0);
}
void handed_init_again(void) { HANDED_REGISTER(&handed_records[4], ID_TWICE, &handed_descs[4], handed_create_b, handed_schema_a, 0); }

/* The create routine chosen by a branch: no one address on every path. */
void handed_init_either(int which) {
    void* create = handed_pick(which) ? (void*)handed_create_a : (void*)handed_create_b;
    HANDED_REGISTER(&handed_records[5], ID_EITHER, &handed_descs[5], create, handed_schema_a, 0);
}

/* The id passed where the descriptor goes, another word where the id goes. */
void handed_init_shifted(void) {
    HANDED_REGISTER(&handed_records[6], 7u, (const void*)ID_WRONG_REG, handed_create_b, handed_schema_a, 0);
}

/* A data word handed where the create routine goes. */
void handed_init_data(void) {
    HANDED_REGISTER(&handed_records[7], ID_DATA, &handed_descs[7], (void*)handed_not_code, handed_schema_a, 0);
}
#endif

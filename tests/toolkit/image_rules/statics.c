/* Static initialisers for the entry rule that finds one by the type id it registers, and the
 * constant rule that then reads the routine it found. Each initialiser has the shape the image's
 * have: one routine entered with (construct, priority) that acts only on (1, 0xFFFF) or
 * (0, 0xFFFF), and two wrappers that enter it. Built for the PSP's CPU (MIPS II) by
 * make_bytes.sh. */
#define STATICS_PRIORITY 0xFFFFu
#define ID_RATE_CLASS 0x8090u
#define ID_SHARED_CLASS 0x80A0u
#define STATICS_RATE 250u
#ifndef IMAGE_RULES_VALUES_ONLY
struct statics_rec {
    unsigned id;
    const void* desc;
};
extern struct statics_rec statics_records[4];
extern unsigned statics_rate;
void statics_register(struct statics_rec* rec, unsigned id, const void* desc);
void statics_unregister(struct statics_rec* rec);

/* Registers its class under its id and sets the file's rate; destroying takes the class off. */
__attribute__((noinline)) void statics_init_rate(int construct, unsigned priority) {
    if (priority != STATICS_PRIORITY) return;
    if (construct == 1) {
        statics_register(&statics_records[0], ID_RATE_CLASS, 0);
        statics_rate = STATICS_RATE;
    } else if (construct == 0) {
        statics_unregister(&statics_records[0]);
    }
}
void statics_rate_ctor(void) { statics_init_rate(1, STATICS_PRIORITY); }
void statics_rate_dtor(void) { statics_init_rate(0, STATICS_PRIORITY); }

/* Two files whose initialisers register the same id. */
__attribute__((noinline)) void statics_init_a(int construct, unsigned priority) {
    if (priority == STATICS_PRIORITY && construct == 1) statics_register(&statics_records[1], ID_SHARED_CLASS, 0);
}
__attribute__((noinline)) void statics_init_b(int construct, unsigned priority) {
    if (priority == STATICS_PRIORITY && construct == 1) statics_register(&statics_records[2], ID_SHARED_CLASS, &statics_records[3]);
}
void statics_a_ctor(void) { statics_init_a(1, STATICS_PRIORITY); }
void statics_b_ctor(void) { statics_init_b(1, STATICS_PRIORITY); }
#endif

/* Small variables beside gp and the routines that read them (SDF_READER, built with -G 8: through
 * gp), and, built with -G 0 into an image of their own each, four writers that store into them by
 * address forms the scan of the stores must follow or count: an address put together by lui and
 * ori (its low half above 0x7FFF), one moved on from a high half by three additions, pointers held
 * in the image's data (a table among the constants, from a file of its own, SDF_DATA_TABLE, and a
 * pointer variable), and gp moved on by a number the code does not know. make_bytes.sh links each
 * writer first in its text, so its code is a routine of its own (the readers are called), and
 * places .sdata so that the writers' constant addresses name sdf_word. Only sdf_kept is a literal
 * in every image. */
#define SDF_KEPT 4.0f
#define SDF_WORD 2.5f
#define SDF_SECOND 1.25f
#ifndef IMAGE_RULES_VALUES_ONLY
#ifdef SDF_READER
float sdf_kept = SDF_KEPT;     /* the first word of .sdata */
float sdf_word = SDF_WORD;     /* the second */
float sdf_pad = 0.5f;          /* keeps sdf_second apart from the small object at sdf_word */
float sdf_second = SDF_SECOND; /* the fourth */
__attribute__((noinline)) float sdf_read_kept(float x) { return x * sdf_kept; }
__attribute__((noinline)) float sdf_read(float x) { return x * sdf_word; }
__attribute__((noinline)) float sdf_read_second(float x) { return x * sdf_second; }
float sdf_read_all(float x) { return sdf_read_kept(x) + sdf_read(x) + sdf_read_second(x); }
#else
/* Keeps the compiler from folding a constant into the address arithmetic that follows it. */
#define SDF_OPAQUE(v) __asm__("" : "+r"(v))
#if defined(SDF_ORI)
/* sdf_word lies at 0x08C5D800: lui 0x08C5, ori 0xD800. */
void sdf_write(float v) {
    unsigned a = 0x08C5D800u;
    SDF_OPAQUE(a);
    *(float *)a = v;
}
#elif defined(SDF_CHAIN)
/* sdf_word lies at 0x08C48000: lui 0x08C3, three additions of 0x7FF0, and the store's 0x30. */
void sdf_write(float v) {
    unsigned a = 0x08C30000u;
    SDF_OPAQUE(a);
    a += 0x7FF0u;
    SDF_OPAQUE(a);
    a += 0x7FF0u;
    SDF_OPAQUE(a);
    a += 0x7FF0u;
    SDF_OPAQUE(a);
    *(float *)(a + 0x30u) = v;
}
#elif defined(SDF_DATA)
/* The table is another file's (SDF_DATA_TABLE), so the compiler loads its word. */
extern float sdf_second;
extern float *const sdf_table[3];
float *sdf_pointer = &sdf_second;
void sdf_write(int i, float v) { *sdf_table[i] = v; }
void sdf_write_second(float v) { *sdf_pointer = v; }
#elif defined(SDF_DATA_TABLE)
extern float sdf_word, sdf_pad;
float *const sdf_table[3] = {&sdf_word, &sdf_pad, &sdf_word};
#elif defined(SDF_GP)
void sdf_write(int i, float v) {
    char *g;
    __asm__("move %0, $gp" : "=r"(g));
    *(float *)(g + i) = v;
}
#endif
#endif
#endif

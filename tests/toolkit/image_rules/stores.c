/* Routines for the entry rule that finds a routine by the word it stores into the object it is
 * handed: controls' constructors that write their class's type id at offset 4, and routines that
 * build the same ids without being the one constructor (a test that only reads the id, a routine
 * that writes it elsewhere, two classes sharing an id, an id written on one way only, a routine the
 * trace cannot follow, a leaf that no call reaches, a routine that picks the word it stores). Built for the PSP's CPU (MIPS II) by make_bytes.sh; the ids are read by
 * the host test as well. */
#define STORES_ID_BUTTON 2001u
#define STORES_ID_BOX 2002u
#define STORES_ID_WIDE 0x00C0FFEEu
#define STORES_ID_SHARED 2004u
#define STORES_ID_ONE_WAY 2005u
#define STORES_ID_UNTRACED 2006u
#define STORES_ID_NOBODY 2007u
#define STORES_ID_LEAF 2008u
#define STORES_ID_EITHER 2010u
#define STORES_OTHER_WORD 7u
#ifndef IMAGE_RULES_VALUES_ONLY
struct stores_control {
    const void* table;
    unsigned type;
    int x, y;
};
extern const void* const stores_button_table[4];
void stores_control_base(struct stores_control* c);
void* operator_new(unsigned size);

/* A button: the base constructor first, then its own class table, type id and position. */
void stores_button_init(struct stores_control* c, int x) {
    stores_control_base(c);
    c->table = stores_button_table;
    c->type = STORES_ID_BUTTON;
    c->x = x;
}

/* A check box: a leaf that clears its place, reached by its creator's call. */
__attribute__((noinline)) void stores_box_init(struct stores_control* c) {
    c->type = STORES_ID_BOX;
    c->x = 0;
    c->y = 0;
}
struct stores_control* stores_box_create(void) {
    struct stores_control* c = operator_new(sizeof *c);
    if (c) stores_box_init(c);
    return c;
}

/* A class whose id is wider than 16 bits. */
void stores_wide_init(struct stores_control* c, int y) {
    stores_control_base(c);
    c->type = STORES_ID_WIDE;
    c->y = y;
}

/* Whether a control is a button: builds the id to compare, stores nothing. */
int stores_is_button(const struct stores_control* c) { return c->type == STORES_ID_BUTTON; }

/* Writes the button's id into another field. */
void stores_tag_button(struct stores_control* c) { c->x = STORES_ID_BUTTON; }

/* Two classes under one id. */
void stores_shared_a(struct stores_control* c) {
    stores_control_base(c);
    c->type = STORES_ID_SHARED;
    c->x = 1;
}
void stores_shared_b(struct stores_control* c) {
    stores_control_base(c);
    c->type = STORES_ID_SHARED;
    c->x = 2;
}

/* The id written only when the control is ready. */
void stores_one_way(struct stores_control* c, int ready) {
    if (ready) c->type = STORES_ID_ONE_WAY;
    c->x = ready;
}

/* Stores the id or another word, as its argument picks. */
void stores_either(struct stores_control* c, int pick) {
    stores_control_base(c);
    c->type = pick ? STORES_ID_EITHER : STORES_OTHER_WORD;
}

/* Reads the CPU's status word (a coprocessor 0 move, which the trace does not follow). */
void stores_untraced(struct stores_control* c) {
    unsigned status;
    __asm__ volatile("mfc0 %0, $12" : "=r"(status));
    c->type = STORES_ID_UNTRACED;
    c->x = (int)status;
}

/* A leaf that stores its id but that no call reaches (a class table's word would). */
void stores_leaf_init(struct stores_control* c) {
    c->type = STORES_ID_LEAF;
    c->x = 0;
}
#endif
#define STORES_ID_TABLED 2011u
#ifndef IMAGE_RULES_VALUES_ONLY
/* One id written by two routines: one builds it from a constant, the other reads it from a table
 * of the image's literals (a compiler may load a word it cannot make in one instruction, or keep
 * it in a register it built for a neighbour's id). */
void stores_tabled_a(struct stores_control* c) {
    stores_control_base(c);
    c->type = STORES_ID_TABLED;
}
static const unsigned stores_ids[3] = {2009u, STORES_ID_TABLED, 2012u};
__attribute__((noinline)) void stores_tabled_b(struct stores_control* c, int x) {
    c->type = ((const volatile unsigned*)stores_ids)[1];
    c->x = x;
}
void stores_tabled_make(struct stores_control* c) { stores_tabled_b(c, 3); }
#endif

/* Routines that call through a class table the object points at, for the rule form that finds
 * the offset of the table word a call takes its target from. Built for the PSP's CPU (MIPS II)
 * by make_bytes.sh; the slot numbers are the ones the tests expect (a slot is 4 bytes there). */
#define VCALL_SLOT_HANDLE 3
#define VCALL_SLOT_DRAW 5
#define VCALL_SLOT_TICK 7
#define VCALL_SLOT_CHILD 2
#define VCALL_SLOT_LOAD 11
#ifndef IMAGE_RULES_VALUES_ONLY
struct widget;
typedef int (*method)(struct widget*, int);
struct widget {
    method* table;
    struct widget* child;
    method callback;
    int count;
};
int forms_helper(struct widget* w, int n);
extern struct widget* vcall_focus;

/* Two calls through the table, with a direct call between them. */
int vcall_two(struct widget* w, int ev) {
    int r = w->table[VCALL_SLOT_HANDLE](w, ev);
    forms_helper(w, r);
    return w->table[VCALL_SLOT_DRAW](w, 0) + r;
}

/* A loop of calls through the table before the last one: only the end gives a fixed place. */
void vcall_loop(struct widget* w, int n) {
    for (int i = 0; i < n; ++i) w->table[i](w, i);
    w->table[VCALL_SLOT_TICK](w, n);
}

/* A child's table, the call the routine's last act. */
int vcall_child(struct widget* w, int ev) { return w->child->table[VCALL_SLOT_CHILD](w->child, ev); }

/* The focused widget's table, through a global that points at it. */
int vcall_focused(int ev) { return vcall_focus->table[VCALL_SLOT_HANDLE](vcall_focus, ev); }

/* Two arms load the target from two different slots, each around a call of its own. */
int vcall_either(struct widget* w, int mode) {
    method m;
    if (mode) {
        forms_helper(w, 1);
        m = w->table[VCALL_SLOT_HANDLE];
    } else {
        m = w->table[VCALL_SLOT_DRAW];
        w->count = forms_helper(w->child, 2);
    }
    return m(w, mode) + 1;
}

/* A function pointer held in the object itself: no table word. */
int vcall_callback(struct widget* w, int ev) { return w->callback(w, ev) + 1; }
/* A chunk handler: two words from the stream, then a plain widget made and its load called
 * through its table, the handler's last call; its twin reports the new widget to a hook held in
 * a global afterwards, a last call through a register that no table gives. */
struct vcall_stream;
typedef int (*load_method)(struct widget*, struct vcall_stream*, int, unsigned);
unsigned vcall_read_word(struct vcall_stream* s);
struct widget* vcall_make_plain(void);
extern void (*vcall_made_hook)(struct widget*);
static int vcall_load_new(const unsigned* head, struct vcall_stream* s, int report) {
    if ((int)head[2] > 0) return 0;
    unsigned argument = vcall_read_word(s);
    if (vcall_read_word(s) != 1) return 0;
    struct widget* w = vcall_make_plain();
    ((load_method)w->table[VCALL_SLOT_LOAD])(w, s, 0, argument);
    if (report && vcall_made_hook) vcall_made_hook(w);
    return 1;
}
int vcall_chunk_load(const unsigned* head, struct vcall_stream* s) { return vcall_load_new(head, s, 0); }
int vcall_chunk_load_reported(const unsigned* head, struct vcall_stream* s) { return vcall_load_new(head, s, 1); }
#endif

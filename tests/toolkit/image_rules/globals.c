/* Globals of the image and the routines that read, write or hand over their addresses at fixed
 * places, for the rule form that finds where the image keeps a global: a flag handed to the
 * console, a counter one routine writes and another reads, a byte a command sets and reads back,
 * and the cases that must find nothing (an address picked by a branch, two clauses that name two
 * globals, a place in the constant tables, a width no access has, a store through a pointer the
 * routine is handed), and a module start that empties a map, calls its hook word when one is set and
 * then only hands addresses over, so the hook's word is its last load at a fixed place; and two
 * routines that reach a word through an address a branch picks (a load, a store), which may be the
 * counter's as well as another's. Built for the PSP's CPU (MIPS II, -G 0: each global reached through lui) by
 * make_bytes.sh, beside globals_gp.c (reached through gp). */
#define GLOB_LIMIT 99
#ifndef IMAGE_RULES_VALUES_ONLY
void console_add_bool(const unsigned short* name, unsigned char* at, int a, int b);
void console_add_int(const unsigned short* name, int* at, int lo, int hi, int a, int b);
unsigned char glob_flag = 1;
int glob_counter = 5;
unsigned char glob_switch;
unsigned char glob_a, glob_b;
static const unsigned short glob_name[] = {'F', 'l', 'a', 'g', 0};
extern const int glob_table[4];
const int glob_table[4] = {1, 2, 3, 4};

/* Hands the flag and the counter to the console. */
void glob_register(void) {
    console_add_bool(glob_name, &glob_flag, 0, 0);
    console_add_int(glob_name, &glob_counter, 0, GLOB_LIMIT, 0, 0);
}
/* Writes the counter; reads it back, clamped. */
void glob_count_set(int v) { glob_counter = v; }
int glob_count_get(void) { return glob_counter > GLOB_LIMIT ? GLOB_LIMIT : glob_counter; }
/* Sets the switch unless asked to keep it, then answers it. */
int glob_switch_command(int keep, int value) {
    if (!keep) glob_switch = (unsigned char)value;
    return glob_switch != 0;
}
/* Hands the console one of two flags, as its argument picks. */
void glob_register_either(int which) { console_add_bool(glob_name, which ? &glob_a : &glob_b, 0, 0); }
/* Reads one flag and writes the other. */
void glob_copy(void) { glob_b = glob_a; }
/* Reads a word of a constant table. */
int glob_table_third(void) { return ((const volatile int*)glob_table)[2]; }
/* Writes through the pointer it is handed. */
void glob_put(unsigned char* at) { *at = 3; }
/* The module start: frees the map's nodes and its queue, empties it, calls the hook when one is
 * set, has the pair filled in place and marks the module started. */
struct glob_map_s {
    void* root;
    int count;
    void* queue;
    int queued;
};
void glob_node_free(void* node);
void glob_pair_query(float* out);
struct glob_map_s glob_map;
void (*glob_start_hook)(void);
float glob_pair[2];
unsigned char glob_started;
void glob_start(void) {
    if (glob_map.root) glob_node_free(glob_map.root);
    if (glob_map.queue) glob_node_free(glob_map.queue);
    glob_map.root = 0;
    glob_map.count = 0;
    glob_map.queue = 0;
    glob_map.queued = 0;
    if (glob_start_hook) glob_start_hook();
    glob_pair_query(glob_pair);
    glob_started = 1;
}
/* Reads one of the map's two counts, as its argument picks, and adds the counter. */
int glob_pick(int which) {
    int* p = which ? &glob_map.count : &glob_map.queued;
    return *p + glob_counter;
}
/* Sets the counter, then the counter or the map's queued count, as its argument picks. */
void glob_pick_set(int which) {
    int* p = which ? &glob_counter : &glob_map.queued;
    glob_counter = 4;
    *p = 9;
}
/* A timed event's fire: while its id is set, the flow's word allows game events and its node
 * does not hold them back, it fires the id through the dispatch record (the delay its time lies
 * behind a seek), then the base activation runs: the flow's word is its one load of a word at a
 * fixed place. Its twin reaches the dispatch through a pointer variable, a second such load. */
struct glob_seq_node {
    unsigned words[4];
    float elapsed;
    unsigned char seeking, suppressed;
};
struct glob_id_event {
    unsigned words[3];
    float time;
    unsigned short id;
};
struct glob_dispatch_s {
    int words[4];
};
void glob_fire_id(void* dispatch, int id, int sender, float delay);
void glob_fire_base(void* ev);
unsigned glob_session_word;
struct glob_dispatch_s glob_dispatch;
void* glob_dispatch_held;
void glob_event_fire(struct glob_id_event* ev, struct glob_seq_node* n) {
    if (ev->id != 0xFFFF && glob_session_word != 0 && !n->suppressed) {
        float delay = n->seeking ? ev->time - n->elapsed : 0.0f;
        glob_fire_id(&glob_dispatch, ev->id, 999, delay);
    }
    glob_fire_base(ev);
}
void glob_event_fire_held(struct glob_id_event* ev, struct glob_seq_node* n) {
    if (ev->id != 0xFFFF && glob_session_word != 0 && !n->suppressed) {
        float delay = n->seeking ? ev->time - n->elapsed : 0.0f;
        glob_fire_id(glob_dispatch_held, ev->id, 999, delay);
    }
    glob_fire_base(ev);
}
#endif

/* Four routines of the starfighter companion as a test image holds them, compiled by clang and by
 * GCC, each linked at its known entry: the link release, the reaction to a notification, the node
 * query and the anchor update. Each hands the companion to a routine of the vehicle companion base
 * that no entry of ours names (companion_base.c, a file of its own so that neither compiler can
 * fold it into its caller), in the order its steps make the calls. Only the code is read by the
 * tests, never run. */
#define NONE 999u
#define W(p, off) (*(unsigned*)((char*)(p) + (off)))
#define F(p, off) (*(float*)((char*)(p) + (off)))

/* The id of the object the companion is: word +4 of the part whose offset lies 16 bytes before
 * the class table's address point. */
static unsigned own_id(char* c) {
    char* table = *(char**)c;
    return W(c + *(int*)(table - 16), 4);
}

/* An id table as the game keeps them: buckets of {object, next, deleted} nodes. */
struct node {
    char* object;
    struct node* next;
    unsigned char deleted;
};
struct id_table {
    struct node** buckets;
    unsigned size;
};
#define FLYER_TABLE ((struct id_table*)0x08DDAED0)
#define DEFAULT_VECTOR ((const unsigned*)0x08CB6CDC)

void companion_vehicle_release(char* c);
void companion_vehicle_on_notify(char* c, char* rec);
int companion_vehicle_query(char* c);
void companion_vehicle_anchor_base(char* c);
int id_in_high_range(char* c);
void member_map_unlink(unsigned list, unsigned id);
void object_id_hook(unsigned id);
void table_g_let_go(unsigned id, unsigned owner);
char* member_list_find(unsigned id);
void member_list_notify(char* list, unsigned id);
char* type8009_create(void);
int type8009_attach(char* object, char* word);

void flyer_companion_release_links(char* c) {
    unsigned self = own_id(c);
    companion_vehicle_release(c);
    if (W(c, 328) != NONE) member_map_unlink(W(c, 328), self);
    object_id_hook(self);
    if (W(c, 692) != NONE) table_g_let_go(W(c, 692), self);
    W(c, 692) = NONE;
}

void flyer_companion_on_notify(char* c, char* rec) {
    unsigned self = own_id(c), word = W(rec, 24);
    if (W(rec, 4) == self && (word == 0xF968C3BBu || word == 0x2EA5D87Du)) return;
    companion_vehicle_on_notify(c, rec);
    if (word == 0 || W(c, 328) == NONE) return;
    char* list = member_list_find(W(c, 328));
    if (list != 0 && W(list, 136) == self && !id_in_high_range(c)) member_list_notify(list, W(rec, 4));
}

int flyer_companion_node_query(char* c) {
    if (companion_vehicle_query(c) && (W(W(c, 200), 156) & 0x20u) != 0)
        return type8009_attach(type8009_create(), c + 4) != 0;
    return 0;
}

void flyer_companion_update_anchor(char* c) {
    if ((W(c, 292) & 8u) != 0) return;
    unsigned self = own_id(c);
    char* craft = 0;
    for (struct node* n = FLYER_TABLE->buckets[self & (FLYER_TABLE->size - 1)]; n != 0; n = n->next)
        if (!n->deleted && W(n->object + *(int*)(*(char**)n->object - 16), 4) == self) {
            craft = n->object;
            break;
        }
    if (craft != 0 && (W(craft, 1248) & 1u) == 0) return;
    companion_vehicle_anchor_base(c);
    if (id_in_high_range(c)) {
        W(c, 676) &= ~1u;
        for (int i = 0; i < 3; ++i) W(c, 680 + 4 * i) = DEFAULT_VECTOR[i];
        return;
    }
    W(c, 676) |= 1u;
    float* (*anchor)(char*) = *(float* (**)(char*))(*(char**)c + 56);
    float* v = anchor(c);
    for (int i = 0; i < 3; ++i) F(c, 680 + 4 * i) = v[i];
}

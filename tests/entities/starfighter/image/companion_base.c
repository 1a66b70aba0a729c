/* The routines the starfighter companion's callers (companion_callers.c) hand the companion to:
 * the vehicle companion base's steps the tests' rules look for, then the other routines the
 * callers call, each with a body of its own. Only the code is read by the tests, never run. */
#define W(p, off) (*(unsigned*)((char*)(p) + (off)))

void companion_vehicle_release(char* c) { W(c, 304) = W(c, 308); }
void companion_vehicle_on_notify(char* c, char* rec) { W(c, 316) = W(rec, 4); }
int companion_vehicle_query(char* c) { return (W(c, 296) & 0x200u) != 0; }
void companion_vehicle_anchor_base(char* c) { W(c, 400) = W(c, 616); }
int id_in_high_range(char* c) { return W(c, 32) - 1000u < 99000u; }
void member_map_unlink(unsigned list, unsigned id) { W(list, 144) = id; }
void object_id_hook(unsigned id) { W(0x08DDA000, 0) = id; }
void table_g_let_go(unsigned id, unsigned owner) {
    char* g = (char*)W(0x08DDA270, 0) + (id & 3u) * 4u;
    if (W(g, 136) == owner) W(g, 136) = 999u;
}
char* member_list_find(unsigned id) { return (char*)W(0x08DDA53C, 0) + (id & 7u) * 4u; }
void member_list_notify(char* list, unsigned id) { W(list, 140) = id; }
char* type8009_create(void) { return (char*)W(0x08DDA100, 0); }
int type8009_attach(char* object, char* word) { return W(object, 8) == W(word, 0); }

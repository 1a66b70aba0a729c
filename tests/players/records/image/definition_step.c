/* The player record's definition step as a test image holds it, compiled by clang and by GCC and
 * linked at its known entry: unless one of the record's two queries answers, the definition name
 * is cleared and, for the starfighter category, taken from the team's pick made with the team
 * word; a name still 0 is then the soldier's. The pick lies in a file of its own
 * (definition_pick.c) so that no compiler folds it in. Only the code is read by the test; the
 * pick alone runs. */
#define W(p, off) (*(unsigned*)((char*)(p) + (off)))

typedef int (*query_fn)(char*);
unsigned object_team_get(char* object, unsigned which);
unsigned team_definition_pick(unsigned team_word, unsigned team);
unsigned soldier_definition_pick(char* record);

void player_record_base_ensure_definition(char* r) {
    if ((*(query_fn**)r)[36](r) == 0 && (*(query_fn**)r)[37](r) == 0) {
        W(r, 12) = 0;
        if (W(r, 16) == 0x05D04860u) {
            W(r, 12) = team_definition_pick(object_team_get(r, 0), W(r, 132));
            W(r, 164) = 0;
        }
    }
    if (W(r, 12) == 0) {
        W(r, 12) = soldier_definition_pick(r);
        W(r, 16) = 0x203E217Du;
        W(r, 164) = 0;
    }
}

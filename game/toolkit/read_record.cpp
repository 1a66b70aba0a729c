// The test builds' record of reads (game/toolkit/read_record.h): each pair of a row and the
// routine that read it goes once per process to $ONDREL_READ_RECORD_DIR/reads-<pid>.tsv, one line
// `ROW <tab> ROUTINE <tab> WHERE` written whole with O_APPEND, so the processes of a parallel run
// (and a forked child) never interleave within a line. WHERE is what the process runs: the test
// the test programs last named, else the program's own name.
#include "game/toolkit/read_record.h"

#ifdef ONDREL_RECORD_READS
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include "game/toolkit/image_globals.h"

namespace {
struct Record {
    std::mutex mu;
    bool opened = false;
    int fd = -1;  // -1: the variable is not set (or the file cannot be opened): no file is written
    std::set<std::pair<std::string, std::string>> written;  // every pair seen, written or not
    std::string where;
};

// Never destroyed: guest threads may still read while the process ends.
Record& record() {
    static Record* r = new Record;
    return *r;
}

std::string program_name() {
    char buf[256] = {};
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "?";
    const char* slash = std::strrchr(buf, '/');
    return slash ? slash + 1 : buf;
}

void open_locked(Record& r) {
    r.opened = true;
    const char* dir = std::getenv("ONDREL_READ_RECORD_DIR");
    if (dir == nullptr || *dir == '\0') return;
    const std::string path = std::string(dir) + "/reads-" + std::to_string(getpid()) + ".tsv";
    r.fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (r.fd < 0) std::fprintf(stderr, "read record: cannot open %s\n", path.c_str());
    if (r.where.empty()) r.where = program_name();
}

void note(const char* row) {
    const char* routine = guest_routine_running;
    if (routine == nullptr || row == nullptr) return;
    // The same pair read again by this thread (a loop, a frame after frame) costs no lock.
    thread_local const char* last_row = nullptr;
    thread_local const char* last_routine = nullptr;
    if (row == last_row && routine == last_routine) return;
    last_row = row;
    last_routine = routine;
    Record& r = record();
    std::lock_guard<std::mutex> lock(r.mu);
    if (!r.opened) open_locked(r);
    if (!r.written.emplace(row, routine).second || r.fd < 0) return;
    const std::string line = std::string(row) + '\t' + routine + '\t' + r.where + '\n';
    if (write(r.fd, line.data(), line.size()) != (ssize_t)line.size())
        std::fprintf(stderr, "read record: a line was not written\n");
}
}  // namespace

void guest_read_record_constant(const char* row) { note(row); }

void guest_read_record_image(u32 index) {
    note(index < image_global_rule_count ? image_global_rules[index].name : nullptr);
}

bool guest_read_recorded(const char* row, const char* routine) {
    Record& r = record();
    std::lock_guard<std::mutex> lock(r.mu);
    return r.written.count({row, routine}) != 0;
}

void guest_read_record_context(const char* where) {
    Record& r = record();
    std::lock_guard<std::mutex> lock(r.mu);
    r.where = where ? where : "";
}
#endif

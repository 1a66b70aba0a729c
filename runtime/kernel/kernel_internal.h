// Helpers that only the kernel's own source files share.
#pragma once
#include "runtime/core/log.h"
#include "runtime/core/types.h"

// The system functions of each kernel file, registered by kernel_register in this order.
void sysmem_register_functions();   // SysMemUserForUser
void threadman_register_functions();  // threads, delays, clock
void sync_register_functions();     // semaphores, event flags, callbacks, fixed pools
void modules_register_functions();  // Kernel_Library, ModuleMgrForUser, LoadExecForUser

// Fixed store of host records for one kind of kernel object. At most 4095 objects live at a
// time, so a store of 4096 records is never exhausted while records are given back when
// their ids are freed.
template <class T, u32 N>
class RecordStore {
public:
    T* take() {
        for (u32 i = 0; i < N; ++i) {
            u32 s = (cursor_ + i) % N;
            if (!used_[s]) {
                used_[s] = true;
                cursor_ = s + 1;
                rec_[s] = T{};
                return &rec_[s];
            }
        }
        runtime_fatal("out of kernel objects");
    }
    void give(T* r) {
        if (r >= rec_ && r < rec_ + N) used_[r - rec_] = false;
    }
    template <class F>
    void for_each_taken(F f) {
        for (u32 i = 0; i < N; ++i)
            if (used_[i]) f(rec_[i]);
    }
    // Every record free again: a kernel start forgets all objects of the previous one.
    void clear() {
        for (bool& u : used_) u = false;
        cursor_ = 0;
    }

private:
    T rec_[N]{};
    bool used_[N]{};
    u32 cursor_ = 0;
};

// Frees every semaphore, event flag, callback and fixed pool record (kernel_init).
void sync_reset();

// Kernel clock start (kernel_init).
void kernel_clock_start();
// The object table, every object record, the partition and the main module object emptied
// (kernel_init, and kernel_shutdown once no thread runs).
void kernel_objects_reset();

// The calling guest thread; fatal when a thread function is called outside one.
struct GuestThread;
GuestThread* kernel_caller();
// A new ready sequence for a ready thread: it becomes the last of its priority.
void thread_requeue(GuestThread* t);
// Deadline of a wait whose timeout word (µs) is at guest address `timeout_var`; 0 (no limit)
// when there is no word.
u64 kernel_timeout_deadline(u32 timeout_var);

// Reads the guest text at addr (0: empty) into a buffer of `cap` bytes, cut to cap-1.
void kernel_read_name(u32 addr, char* out, u32 cap);

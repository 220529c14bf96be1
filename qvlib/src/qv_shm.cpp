/*
 * Publishes a process's named integer counters and a text buffer in one System V shared segment,
 * and lets a monitoring process find, read, list and clear them. The segment holds 1000 process
 * slots followed by 1000 data blocks, laid out by Geometry from the counter count set through
 * qv_set_namenum; addresses are recomputed from the attached base on each use. Process-side calls
 * keep their attachment, slot and counter list under g_process_lock. Counters are assigned in
 * order, so the index qv_log_getid answers is the one setval and addval use. Monitor-side calls
 * keep a separate attachment and cursors; taking, freeing and clearing slots goes through the
 * semaphore, counter values do not.
 */
#include "qvlib/src/qv_shm.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "qvlib/src/vexlog/xlock.h"

namespace {

// Marks free slots, unused counters and an unused text buffer; a freshly created segment holds
// zero bytes instead, so in_use also treats an empty name as unused.
const char kUnused[] = "@NULL@";
const int kNameSize = 32;
// Text bytes per block whatever the counter count; text is cut to 639 characters plus NUL.
const int kBuffSize = 640;
// With 288-byte slots this is 288000 bytes, the offset where the first data block begins.
const size_t kSlotsSize = sizeof(qv_log_ctrl) * QV_LOG_MAXPROC;
// Owner and group only: a world-writable segment would let any local user
// rewrite the counters, and a world-writable lock would let one hold it.
const int kMode = 0660;

// Read by current_geometry at each attach; an attachment keeps the geometry it was made with, so a
// later change does not move an open slot's layout.
int g_namenum_inc = 0;  // counters beyond 100 per process

// The segment's geometry for n counters beyond 100.
struct Geometry {
    int extra;
    int items() const { return QV_LOG_MAXITEM + extra; }
    // e.g. extra 10 gives 4240 + 360 = 4600 bytes per block; with extra 0 the segment is 288000 +
    // 4240000 = 4528000 bytes.
    size_t blockSize() const { return sizeof(Qv_log_data) + sizeof(Qv_log_item) * extra; }
    size_t segmentSize() const { return kSlotsSize + blockSize() * QV_LOG_MAXPROC; }
    qv_log_ctrl* slot(char* base, int i) const { return reinterpret_cast<qv_log_ctrl*>(base) + i; }
    Qv_log_item* items(char* base, int i) const {
        return reinterpret_cast<Qv_log_item*>(base + kSlotsSize + blockSize() * i);
    }
    char* buff(char* base, int i) const {
        // The buffer follows the last counter: extra 0 puts it at byte 3600 of the block, matching
        // Qv_log_data::buff; extra 10 moves it to 3960, and 3960 + 640 = 4600 fills the block
        // exactly.
        return reinterpret_cast<char*>(items(base, i) + items());
    }
};

Geometry current_geometry() {
    return Geometry{g_namenum_inc};
}

// Counters are shared with other processes that read them without a lock:
// each value is one aligned int, loaded and stored whole.
int load_value(const Qv_log_item* item) {
    return __atomic_load_n(&item->value, __ATOMIC_RELAXED);
}

void store_value(Qv_log_item* item, int value) {
    __atomic_store_n(&item->value, value, __ATOMIC_RELAXED);
}

void set_text(char* dst, size_t size, const char* src) {
    // snprintf cuts src to size - 1 bytes and always terminates, so every fixed field stays a
    // valid string.
    snprintf(dst, size, "%s", src);
}

bool in_use(const char* name) {
    return name[0] != '\0' && strcmp(name, kUnused) != 0;
}

void reset_item(Qv_log_item* item) {
    set_text(item->name, sizeof(item->name), kUnused);
    // -1 also marks the value as unused; it is stored atomically because readers may be looking.
    store_value(item, -1);
}

void reset_block(const Geometry& g, char* base, int i) {
    Qv_log_item* items = g.items(base, i);
    for (int k = 0; k < g.items(); ++k) {
        reset_item(&items[k]);
    }
    // The slot's name and process id are left as they are; reset_slot clears those too.
    set_text(g.buff(base, i), kBuffSize, kUnused);
}

void reset_slot(const Geometry& g, char* base, int i) {
    qv_log_ctrl* slot = g.slot(base, i);
    slot->processid = -1;
    set_text(slot->processname, sizeof(slot->processname), kUnused);
    set_text(slot->start_time, sizeof(slot->start_time), kUnused);
    reset_block(g, base, i);
}

// The slot carrying name (cut as slots store it), or -1.
int find_slot(const Geometry& g, char* base, const char* name) {
    char wanted[sizeof(qv_log_ctrl::processname)];
    // Cut to 255 characters as registration stores it, so a longer name still finds its slot;
    // passing kUnused finds the first free slot.
    set_text(wanted, sizeof(wanted), name);
    for (int i = 0; i < QV_LOG_MAXPROC; ++i) {
        if (strcmp(g.slot(base, i)->processname, wanted) == 0) {
            return i;
        }
    }
    return -1;
}

int find_item(const Geometry& g, char* base, int slot, const char* name) {
    Qv_log_item* items = g.items(base, slot);
    for (int k = 0; k < g.items(); ++k) {
        // Compares at most the 32 bytes of the name field; the first match wins, so duplicate
        // names answer the lower index.
        if (strncmp(items[k].name, name, kNameSize) == 0) {
            return k;
        }
    }
    return -1;
}

// The slot lock: -1 taken, +1 released, undone by the kernel should the
// process die holding it.
int sem_step(int semid, int step) {
    struct sembuf op;
    op.sem_num = 0;
    op.sem_op = static_cast<short>(step);
    op.sem_flg = SEM_UNDO;
    // A signal interrupting the wait restarts it; any other failure answers -1 with errno left for
    // the caller's report.
    while (semop(semid, &op, 1) != 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return 0;
}

class SlotLock {
public:
    // Flags 0 only finds an existing semaphore; without one, held() is false and errno tells why.
    // Taking it blocks until it is free.
    SlotLock() : _semid(semget(QV_LOG_SEM_KEY, 1, 0)) {
        _held = _semid >= 0 && sem_step(_semid, -1) == 0;
    }
    ~SlotLock() { release(); }
    SlotLock(const SlotLock&) = delete;
    SlotLock& operator=(const SlotLock&) = delete;

    bool held() const { return _held; }
    // 0, or -1 when the lock could not be given back.
    int release() {
        if (!_held) {
            return 0;
        }
        // Cleared before giving back, so the destructor never releases twice, even after a failed
        // release.
        _held = false;
        return sem_step(_semid, 1);
    }

private:
    int _semid;
    bool _held = false;
};

// Attaches the segment sized for g; null (errno set) when it is missing,
// smaller than g needs, or not accessible.
char* attach_segment(const Geometry& g, int flags) {
    // Asking for the size g needs makes shmget fail with EINVAL when the existing segment is
    // smaller, so addresses past its end are never used.
    int shmid = shmget(QV_LOG_SHM_KEY, g.segmentSize(), 0);
    if (shmid < 0) {
        return nullptr;
    }
    void* base = shmat(shmid, nullptr, flags);
    // shmat signals failure with (void*)-1, not null.
    return base == reinterpret_cast<void*>(-1) ? nullptr : static_cast<char*>(base);
}

// Process side: any thread may publish.
xmutex_t g_process_lock = PTHREAD_MUTEX_INITIALIZER;
// Null when no slot is registered; g_geometry and g_slot are meaningful only while it is set.
char* g_base GUARDED_BY(g_process_lock) = nullptr;
Geometry g_geometry GUARDED_BY(g_process_lock){0};
int g_slot GUARDED_BY(g_process_lock) = -1;
// The private list of counter names, made on the first assign.
std::vector<std::string>* g_names GUARDED_BY(g_process_lock) = nullptr;
// Counters fill from index 0 upward; indices are not reused until the process state is forgotten.
int g_item_loc GUARDED_BY(g_process_lock) = 0;

void forget_process_state() REQUIRES(g_process_lock) {
    if (g_base != nullptr) {
        // Detaching does not touch the slot; qv_closeshm resets it first under the semaphore.
        shmdt(g_base);
    }
    g_base = nullptr;
    g_slot = -1;
    delete g_names;
    g_names = nullptr;
    g_item_loc = 0;
}

Qv_log_item* own_items() REQUIRES(g_process_lock) {
    return g_base != nullptr ? g_geometry.items(g_base, g_slot) : nullptr;
}

// Monitor side: the one monitoring thread.
char* g_mon_base = nullptr;
bool g_mon_writable = false;
Geometry g_mon_geometry{0};
int g_watched = -1;
char g_watched_name[sizeof(qv_log_ctrl::processname)];
int g_proc_cursor = 0;
int g_item_slot = -1;
int g_item_cursor = 0;

void forget_monitor_state() {
    if (g_mon_base != nullptr) {
        shmdt(g_mon_base);
    }
    g_mon_base = nullptr;
    g_mon_writable = false;
    g_watched = -1;
    g_proc_cursor = 0;
    g_item_slot = -1;
    g_item_cursor = 0;
}

int monitor_attach(int flags) {
    Geometry g = current_geometry();
    // Attaching before forgetting the old state keeps the previous attachment if this one fails.
    char* base = attach_segment(g, flags);
    if (base == nullptr) {
        return -1;
    }
    forget_monitor_state();
    g_mon_base = base;
    g_mon_writable = (flags & SHM_RDONLY) == 0;
    g_mon_geometry = g;
    return 0;
}

}  // namespace

int qv_set_namenum(int k) {
    // e.g. 150 gives 50 extra and answers 150; 80 gives 0 extra and answers 100.
    g_namenum_inc = k >= QV_LOG_MAXITEM ? k - QV_LOG_MAXITEM : 0;
    return QV_LOG_MAXITEM + g_namenum_inc;
}

int qv_openshm(const char* proc_name) {
    xAutoLock hold(&g_process_lock);
    // Reopening drops the previous mapping and counter list without freeing that slot in the
    // segment.
    forget_process_state();
    Geometry g = current_geometry();
    char* base = attach_segment(g, 0);
    if (base == nullptr) {
        // No monitor has made a segment: nothing to register with. A
        // segment that cannot be attached is left alone, since other
        // processes may be using it.
        if (errno != ENOENT) {
            fprintf(stderr, "in log : attach share memory error %s\n", strerror(errno));
        }
        // Answers 0 even here; later process-side calls then report that no block is attached.
        return 0;
    }
    if (proc_name == nullptr) {
        proc_name = "null";
    }
    // Choosing and writing the slot under the semaphore keeps two processes from taking the same
    // free slot.
    SlotLock lock;
    if (!lock.held()) {
        fprintf(stderr, "in log : can't take the lock of share memory %s\n", strerror(errno));
        shmdt(base);
        return 0;
    }
    int slot = find_slot(g, base, proc_name);
    if (slot >= 0) {
        // Registering again under the same name reuses the slot and clears its counters and text.
        reset_block(g, base, slot);
    } else {
        // In a segment that was never cleaned no slot reads "@NULL@", so this stays -1.
        slot = find_slot(g, base, kUnused);
    }
    if (slot < 0) {
        lock.release();
        fprintf(stderr, "in log : no free slot in share memory for %s\n", proc_name);
        shmdt(base);
        return 0;
    }
    qv_log_ctrl* ctrl = g.slot(base, slot);
    set_text(ctrl->processname, sizeof(ctrl->processname), proc_name);
    ctrl->processid = static_cast<int>(getpid());
    // Released before publishing; g_process_lock still covers g_base, g_geometry and g_slot.
    lock.release();
    g_base = base;
    g_geometry = g;
    g_slot = slot;
    return 0;
}

int qv_closeshm() {
    xAutoLock hold(&g_process_lock);
    if (g_base == nullptr) {
        return 0;
    }
    SlotLock lock;
    if (!lock.held()) {
        // The process state is dropped even when the slot cannot be freed, leaving it registered
        // in the segment.
        forget_process_state();
        return -1;
    }
    // processid goes back to -1, so monitors see the process as closed.
    reset_slot(g_geometry, g_base, g_slot);
    int result = lock.release();
    forget_process_state();
    return result;
}

int qv_log_assign(const char* name, int initial) {
    xAutoLock hold(&g_process_lock);
    Qv_log_item* items = own_items();
    if (items == nullptr) {
        fprintf(stderr, "in log :maybe no apply block from shm\n");
        return -1;
    }
    if (name == nullptr) {
        fprintf(stderr, "in log :name is NULL\n");
        return -1;
    }
    // A 31-character name fits the 32-byte field with its NUL; 32 or more is refused rather than
    // cut.
    if (strlen(name) >= static_cast<size_t>(kNameSize)) {
        fprintf(stderr, "in log : name is tooo long %s\n", name);
        return -1;
    }
    if (g_item_loc >= g_geometry.items()) {
        fprintf(stderr, "in log : no space for new name,for cur_loc is  %d\n", g_item_loc);
        return -1;
    }
    if (g_names == nullptr) {
        g_names = new std::vector<std::string>();
    }
    Qv_log_item* item = &items[g_item_loc];
    set_text(item->name, sizeof(item->name), name);
    store_value(item, initial);
    // The private list mirrors the shared names by index, so qv_log_getid answers without reading
    // the segment; for duplicate names it answers the first.
    g_names->push_back(name);
    ++g_item_loc;
    return 0;
}

int qv_log_getid(const char* name) {
    xAutoLock hold(&g_process_lock);
    if (name != nullptr && g_names != nullptr) {
        for (size_t i = 0; i < g_names->size(); ++i) {
            if ((*g_names)[i] == name) {
                return static_cast<int>(i);
            }
        }
    }
    fprintf(stderr, "in log : there is no %s in data block\n", name != nullptr ? name : "(null)");
    return -1;
}

namespace {

// The process's counter at index, or null after the report.
Qv_log_item* own_item(int index) REQUIRES(g_process_lock) {
    // Checked against the count in force when not attached, so an out-of-range index is reported
    // before the missing block.
    int limit = g_base != nullptr ? g_geometry.items() : current_geometry().items();
    if (index < 0 || index >= limit) {
        fprintf(stderr, "in log :rel_loc is uneffective %d \n", index);
        return nullptr;
    }
    Qv_log_item* items = own_items();
    if (items == nullptr) {
        fprintf(stderr, "in log : maybe no apply block from shm\n");
        return nullptr;
    }
    return &items[index];
}

}  // namespace

int qv_log_setval(int index, int value) {
    xAutoLock hold(&g_process_lock);
    Qv_log_item* item = own_item(index);
    if (item == nullptr) {
        return -1;
    }
    store_value(item, value);
    return 0;
}

int qv_log_addval(int index, int delta) {
    xAutoLock hold(&g_process_lock);
    Qv_log_item* item = own_item(index);
    if (item == nullptr) {
        return -1;
    }
    // Atomic add, so a monitor reading at the same time sees the old or the new value whole.
    __atomic_fetch_add(&item->value, delta, __ATOMIC_RELAXED);
    return 0;
}

int qv_log_createshm() {
    Geometry g = current_geometry();
    // IPC_EXCL makes creation fail when a segment already exists under the key.
    int shmid = shmget(QV_LOG_SHM_KEY, g.segmentSize(), IPC_CREAT | IPC_EXCL | kMode);
    if (shmid < 0) {
        fprintf(stderr, "in qv_log_createshm: create share memory error %s\n", strerror(errno));
        return -1;
    }
    int semid = semget(QV_LOG_SEM_KEY, 1, IPC_CREAT | IPC_EXCL | kMode);
    if (semid < 0) {
        fprintf(stderr, "in qv_log_createshm: create semaphore error %s\n", strerror(errno));
        // Made a moment ago by this call: nobody else relies on it yet.
        shmctl(shmid, IPC_RMID, nullptr);
        return -1;
    }
    // The lock starts free; this is not a release the kernel should undo
    // when the creator exits.
    if (semctl(semid, 0, SETVAL, 1) != 0) {
        fprintf(stderr, "in qv_log_createshm: set semaphore error %s\n", strerror(errno));
        return -1;
    }
    // Attaches read-write, as qv_log_cleanshm needs to mark the zero-filled slots free.
    return qv_log_attachshm();
}

int qv_log_attachshm() {
    // A read-only attachment from qv_log_monproc is replaced by a writable one, which also resets
    // the watched slot and cursors.
    if (g_mon_base != nullptr && g_mon_writable) {
        return 0;
    }
    if (monitor_attach(0) != 0) {
        fprintf(stderr, "in qv_log_attachshm: attach share memory error %s\n", strerror(errno));
        return -1;
    }
    return 0;
}

int qv_log_deattachshm() {
    forget_monitor_state();
    return 0;
}

int qv_log_monproc(const char* processname) {
    // Read-only suffices for watching; an existing attachment, writable or not, is reused.
    if (g_mon_base == nullptr && monitor_attach(SHM_RDONLY) != 0) {
        fprintf(stderr, "in log:  shared memory segments attached failed\n");
        return -1;
    }
    int slot = processname != nullptr ? find_slot(g_mon_geometry, g_mon_base, processname) : -1;
    if (slot < 0) {
        fprintf(stderr, "in log : no item of process : %s\n",
                processname != nullptr ? processname : "(null)");
        return -1;
    }
    g_watched = slot;
    // Stored cut as slots store it, so the comparison in qv_log_getval matches.
    set_text(g_watched_name, sizeof(g_watched_name), processname);
    return 0;
}

int qv_log_getval(const char* name, int* value) {
    if (g_mon_base == nullptr || g_watched < 0) {
        fprintf(stderr, "in log : maybe no  block in shm for process \n");
        return -1;
    }
    const qv_log_ctrl* slot = g_mon_geometry.slot(g_mon_base, g_watched);
    // Since monproc the slot may have been freed or taken under another name; either reads as
    // closed.
    if (slot->processid == -1 || strcmp(slot->processname, g_watched_name) != 0) {
        fprintf(stderr, "in log : the process has closed\n");
        return -1;
    }
    int k = name != nullptr ? find_item(g_mon_geometry, g_mon_base, g_watched, name) : -1;
    if (k < 0 || value == nullptr) {
        fprintf(stderr, "in log:there is no %s in data block\n", name != nullptr ? name : "(null)");
        return -1;
    }
    *value = load_value(&g_mon_geometry.items(g_mon_base, g_watched)[k]);
    return 0;
}

int qv_log_getbuf(char* buf, int size) {
    if (g_mon_base == nullptr || g_watched < 0) {
        fprintf(stderr, "in log : maybe no  block in shm for process \n");
        return -1;
    }
    if (buf == nullptr || size <= 0) {
        return -1;
    }
    const char* text = g_mon_geometry.buff(g_mon_base, g_watched);
    // strnlen bounds the scan to the buffer, as its text comes from another process.
    size_t length = strnlen(text, kBuffSize);
    // e.g. size 10 and a 20-character text copy 9 bytes plus NUL.
    if (length > static_cast<size_t>(size) - 1) {
        length = static_cast<size_t>(size) - 1;
    }
    memcpy(buf, text, length);
    buf[length] = '\0';
    return 0;
}

int qv_log_cleanshm(const char* proc, const char* item, bool clean_buff) {
    if (g_mon_base == nullptr || !g_mon_writable) {
        fprintf(stderr, "in qv_log_cleanshm: share memory is not attached for writing\n");
        return -1;
    }
    const Geometry& g = g_mon_geometry;
    // Clearing rewrites names, so it takes the same lock slot registration uses.
    SlotLock lock;
    if (!lock.held()) {
        fprintf(stderr, "in qv_log_cleanshm: can't take the lock %s\n", strerror(errno));
        return -1;
    }
    if (proc == nullptr) {
        for (int i = 0; i < QV_LOG_MAXPROC; ++i) {
            reset_slot(g, g_mon_base, i);
        }
        return lock.release();
    }
    int slot = find_slot(g, g_mon_base, proc);
    if (slot < 0) {
        // SlotLock's destructor gives the lock back on this early return.
        return -1;
    }
    int result = 0;
    if (item != nullptr) {
        int k = find_item(g, g_mon_base, slot, item);
        if (k < 0) {
            // A missing counter still lets clean_buff clear the text, but the answer is -1.
            result = -1;
        } else {
            reset_item(&g.items(g_mon_base, slot)[k]);
        }
    }
    if (clean_buff) {
        set_text(g.buff(g_mon_base, slot), kBuffSize, kUnused);
    }
    if (item == nullptr && !clean_buff) {
        // With neither item nor clean_buff the whole slot is freed, name and process id included.
        reset_slot(g, g_mon_base, slot);
    }
    // A failed release overrides the result.
    return lock.release() != 0 ? -1 : result;
}

int qv_log_listproc(const char* name, qv_log_ctrl* out) {
    if (g_mon_base == nullptr) {
        return -1;
    }
    if (out == nullptr) {
        g_proc_cursor = 0;
        return 0;
    }
    char wanted[sizeof(qv_log_ctrl::processname)];
    if (name != nullptr) {
        // Cut like stored names; when name is null wanted stays unset and only in_use decides.
        set_text(wanted, sizeof(wanted), name);
    }
    while (g_proc_cursor < QV_LOG_MAXPROC) {
        // The cursor moves past the match, so the next call continues from the following slot.
        const qv_log_ctrl* slot = g_mon_geometry.slot(g_mon_base, g_proc_cursor++);
        bool match =
            name != nullptr ? strcmp(slot->processname, wanted) == 0 : in_use(slot->processname);
        if (match) {
            memcpy(out, slot, sizeof(*out));
            // The copied pointer was read from shared memory; clearing it leaves the copy nothing
            // to follow.
            out->next = nullptr;
            return 1;
        }
    }
    return 0;
}

int qv_log_listitem(const char* proc, Qv_log_item* out, char* buf, int size) {
    if (g_mon_base == nullptr) {
        return -1;
    }
    if (proc == nullptr && out == nullptr && buf == nullptr) {
        g_item_slot = -1;
        g_item_cursor = 0;
        return 0;
    }
    if (g_item_slot < 0) {
        // The block is chosen once and proc is ignored afterwards until the all-null restart; a
        // missing proc leaves -1, so each call searches again.
        g_item_slot = proc != nullptr ? find_slot(g_mon_geometry, g_mon_base, proc) : -1;
        g_item_cursor = 0;
        if (g_item_slot < 0) {
            return 0;
        }
    }
    if (out != nullptr) {
        Qv_log_item* items = g_mon_geometry.items(g_mon_base, g_item_slot);
        while (g_item_cursor < g_mon_geometry.items()) {
            Qv_log_item* counter = &items[g_item_cursor++];
            if (in_use(counter->name)) {
                memcpy(out->name, counter->name, sizeof(out->name));
                // Terminated in the copy even if the shared name fills all 32 bytes.
                out->name[sizeof(out->name) - 1] = '\0';
                out->value = load_value(counter);
                return 1;
            }
        }
        return 0;
    }
    if (buf == nullptr || size <= 0) {
        return 0;
    }
    const char* text = g_mon_geometry.buff(g_mon_base, g_item_slot);
    // %.*s reads at most 639 bytes of the shared text, and snprintf cuts further to size - 1.
    snprintf(buf, static_cast<size_t>(size), "%.*s", kBuffSize - 1, text);
    // An empty, zero-filled buffer answers 1; only the free marker answers 0.
    return strcmp(text, kUnused) == 0 ? 0 : 1;
}

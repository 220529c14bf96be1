// Counting semaphore kept in ZooKeeper: a node whose data names the limit N
// and one ephemeral sequential holder child per client session. A placement
// makes sure this session has its holder child, lists the children in
// creation order and owns the semaphore when its own child is among the first
// N. There are no watches and no queue: a client that is not an owner gives
// its place up and tries again later. Messages go to the ZooKeeper client's
// own log. One record may be shared by threads (its mutex serialises wait and
// post); records and processes coordinate through ZooKeeper only.
#pragma once

#include <pthread.h>

class zk_safe_handle;

typedef struct zkr_sem {
    char* path;  // the semaphore node, a private copy
    // Holder child of this session (last path component), null when none is
    // known. Like place and shared_num it is guarded by pmutex.
    char* id;
    pthread_mutex_t pmutex;
    int isOwner;
    int place;  // 1-based rank of the own child at the last placement, 0 when absent
    int retry_no;
    int retry_time;  // milliseconds between attempts
    int shared_num;
    zk_safe_handle* zh;
} zkr_sem_t;

// -1 for a null record, handle or path; no ZooKeeper access.
int zkr_sem_init(zkr_sem* mutex, zk_safe_handle* zh, const char* path, int retry_time,
                 int retry_no);
// One attempt, never waiting for a place: 1 owner, 0 placed but not an owner
// (the child stays until zkr_sem_post), -1 failure.
int zkr_sem_wait(zkr_sem* mutex);
// Gives this session's place up: 0 done or nothing to do, -4 the child could
// not be deleted, or the listing's ZooKeeper code.
int zkr_sem_post(zkr_sem* mutex);
// Whether the last placement made this client an owner: 1 or 0.
int zkr_sem_isowner(zkr_sem* mutex);
const char* zkr_sem_getpath(zkr_sem* mutex);
// Frees the record's memory; the holder child stays until its session ends.
int zkr_sem_destroy(zkr_sem* mutex);
// 0 when the session is connected, else -1.
int zkr_check(zkr_sem* mutex);

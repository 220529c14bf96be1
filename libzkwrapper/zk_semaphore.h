// One counting semaphore of a cluster object, over one zkr_sem record: a try
// form that answers busy at once and a blocking form that tries again after
// a pause. An object keeps one per key in its pool, so that a place taken
// through the object is given up through the same record. The destructor does
// not give a held place up: the holder child lives until its session ends or
// it is released. Used by one thread at a time.
#pragma once

#include <ctime>
#include <string>

#include "libzkwrapper/zoo_sem.h"

class zk_safe_handle;

namespace zkwrapper {

class zk_semaphore {
public:
    // Default pause of the blocking acquire between two attempts.
    static const time_t RETRY_INTERVAL_SEC = 300;
    // Folder of an object's semaphores below its control node.
    static const std::string SEMAPHORE_PATH;

    zk_semaphore(const std::string& zk_path, zk_safe_handle* zk_handle);
    virtual ~zk_semaphore();
    zk_semaphore(const zk_semaphore&) = delete;
    zk_semaphore& operator=(const zk_semaphore&) = delete;

    // 0 owner, 18 busy (the place is given up again), 1 failure.
    int try_acquire();
    // Tries until the answer is not busy, pausing retry_interval_ms() after
    // every busy answer: 0 or 1. Each attempt queues anew at the end.
    int acquire();
    // 0 or 1.
    int release();

    // The pause of every blocking acquire in the process, in milliseconds
    // (RETRY_INTERVAL_SEC seconds unless changed).
    static void set_retry_interval_ms(long interval_ms);
    static long retry_interval_ms();

private:
    zkr_sem_t sem_;
};

}  // namespace zkwrapper

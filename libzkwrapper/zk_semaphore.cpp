/*
 * Wraps one zkr_sem record in the library's return codes. The constructor initialises the record
 * against the given handle and path with a fixed retry time and count, and the destructor tears it
 * down. try_acquire maps the zkr_sem_wait answer and posts the place back after a busy or failed
 * wait. acquire loops on try_acquire, sleeping a pause that is shared by every instance in the
 * process.
 */
#include "libzkwrapper/zk_semaphore.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "libzkwrapper/zk_error.h"

namespace zkwrapper {

namespace {

const int kRetryTimeMs = 2000;
const int kRetryCount = 2;

// Atomic because it is shared by all semaphores, so a setter on one thread and an acquire reading
// it on another do not race; the default of 300 seconds gives 300000 ms.
std::atomic<long> g_retry_interval_ms{zk_semaphore::RETRY_INTERVAL_SEC * 1000L};

}  // namespace

const std::string zk_semaphore::SEMAPHORE_PATH = "/semaphore";

zk_semaphore::zk_semaphore(const std::string& zk_path, zk_safe_handle* zk_handle) {
    zkr_sem_init(&sem_, zk_handle, zk_path.c_str(), kRetryTimeMs, kRetryCount);
}

zk_semaphore::~zk_semaphore() {
    zkr_sem_destroy(&sem_);
}

int zk_semaphore::try_acquire() {
    int ret = zkr_sem_wait(&sem_);
    if (ret == 1) return ZK_RET_OK;
    if (ret == 0) {
        release();
        return ZK_RET_SEM_BUSY;
    }
    if (ret == -1) {
        release();
        return ZK_RET_ERROR;
    }
    // Any other zkr_sem_wait answer passes through unchanged.
    return ret;
}

int zk_semaphore::acquire() {
    int ret;
    while ((ret = try_acquire()) == ZK_RET_SEM_BUSY) {
        std::this_thread::sleep_for(std::chrono::milliseconds(retry_interval_ms()));
    }
    // Any non-busy answer other than owner, including a code passed through by try_acquire,
    // becomes the generic error.
    return ret == ZK_RET_OK ? ZK_RET_OK : ZK_RET_ERROR;
}

int zk_semaphore::release() {
    return zkr_sem_post(&sem_) == 0 ? ZK_RET_OK : ZK_RET_ERROR;
}

void zk_semaphore::set_retry_interval_ms(long interval_ms) {
    g_retry_interval_ms.store(interval_ms);
}

long zk_semaphore::retry_interval_ms() {
    return g_retry_interval_ms.load();
}

}  // namespace zkwrapper

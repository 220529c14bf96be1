/*
 * Implements a counting semaphore over a ZooKeeper node. The node's data holds "shared_num" as
 * JSON or vexpack, and each session waiting on it owns one ephemeral sequential child named
 * "x-<session>-<sequence>". zkr_sem_wait reads the limit, then zkr_sem_operation finds or creates
 * the session's child and ranks it among all children by sequence; a rank from 1 to shared_num
 * makes the caller an owner. zkr_sem_post deletes the child. Wait and post hold the record's
 * pthread mutex for their whole run, and every client call borrows the handle through a
 * zk_handle_lease scoped to that call. zkr_sem_init must come first and zkr_sem_destroy last.
 */
#include "libzkwrapper/zoo_sem.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zookeeper/zookeeper.h>
// The client's own log macros; the header expects the client's include
// folder on the path.
#include <zookeeper_log.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "libzkwrapper/zk_buffers.h"
#include "libzkwrapper/zk_cluster_manager.h"
#include "vask/AutoBuffer.h"
#include "vask/ResourcePool.h"
#include "vask/exception/vask_exception.h"
#include "vask/var/Dict.h"
#include "vask/var/String.h"
#include "vask/var/VexpackDeserializer.h"
#include "vaskext/var/serializer/JsonDeserializer.h"
#include "vaskext/var/serializer/JsonSerializer.h"

namespace {

// Semaphore node data beyond this is not read whole.
const int kNodeReadSize = 102400;
const int kHolderTextSize = 1024;
const int kHostNameSize = 128;
// Post retries the delete only after connection loss, at most this many times in total.
const int kDeleteAttempts = 3;
// Room for the ten digits the server appends, with some to spare.
const size_t kCreatedNameSlack = 21;

// The record's mutex, held for one wait or post.
class sem_hold {
public:
    // The lock is held from construction to destruction, so every return path of wait and post
    // unlocks it.
    explicit sem_hold(zkr_sem* sem) : m_mutex(&sem->pmutex) { pthread_mutex_lock(m_mutex); }
    ~sem_hold() { pthread_mutex_unlock(m_mutex); }
    sem_hold(const sem_hold&) = delete;
    sem_hold& operator=(const sem_hold&) = delete;

private:
    pthread_mutex_t* m_mutex;
};

// The log callback of the record's session; none sends the line to the
// client's log stream. Never called while a lease is held.
log_callback_fn log_target(const zkr_sem* sem) {
    // A null callback sends the line to the client's default log stream, which is why init logs
    // with a null record.
    if (sem == nullptr || sem->zh == nullptr) return nullptr;
    zk_handle_lease lease(*sem->zh);
    return lease.get() != nullptr ? LOGCALLBACK(lease.get()) : nullptr;
}

#define SEM_WARN(sem, ...)                      \
    do {                                        \
        LOG_WARN(log_target(sem), __VA_ARGS__); \
    } while (0)
#define SEM_DEBUG(sem, ...)                      \
    do {                                         \
        LOG_DEBUG(log_target(sem), __VA_ARGS__); \
    } while (0)

// A child list of the client, released when it goes out of scope.
struct child_list {
    // The list starts with count 0 and no data, so the destructor frees nothing when no call
    // filled it.
    String_vector names{};
    ~child_list() { deallocate_String_vector(&names); }
    // Before each retry the previous listing's strings are released and the list starts empty
    // again.
    void reset() {
        deallocate_String_vector(&names);
        names = String_vector{};
    }
};

timespec pause_of(const zkr_sem* sem) {
    timespec ts;
    // retry_time is in milliseconds: 1500 gives 1 s and 500000000 ns.
    ts.tv_sec = sem->retry_time / 1000;
    ts.tv_nsec = static_cast<long>(sem->retry_time % 1000) * 1000000L;
    return ts;
}

void pause_for(const timespec& ts) {
    timespec left = ts;
    // nanosleep writes back the time left, so after a signal the pause resumes with the remainder
    // instead of starting over.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// "x-<session id in 16 hex digits>-": every holder child of one session
// starts with it.
std::string session_prefix(zkr_sem* sem) {
    // Without a handle or client id the session stays 0; id 0x1a2b gives "x-0000000000001a2b-".
    unsigned long long session = 0;
    {
        zk_handle_lease lease(*sem->zh);
        const clientid_t* id = lease.get() != nullptr ? zoo_client_id(lease.get()) : nullptr;
        if (id != nullptr) session = static_cast<unsigned long long>(id->client_id);
    }
    char prefix[32];
    snprintf(prefix, sizeof(prefix), "x-%016llx-", session);
    return prefix;
}

// Retried only while the connection is lost; no call at all for retry 0.
int retry_getchildren(zkr_sem* sem, child_list* out, const timespec& ts, int retry) {
    // Starting at ZCONNECTIONLOSS makes a retry count of 0 or less report connection loss without
    // any call.
    int rc = ZCONNECTIONLOSS;
    for (int i = 0; i < retry; ++i) {
        out->reset();
        {
            zk_handle_lease lease(*sem->zh);
            rc = zoo_get_children(lease.get(), sem->path, 0, &out->names);
        }
        // Any other code, success or error, ends the loop; only connection loss is paused and
        // retried.
        if (rc != ZCONNECTIONLOSS) break;
        SEM_DEBUG(sem, "connection loss to the server");
        pause_for(ts);
    }
    return rc;
}

// First child (in listing order) of the session, as a copy; null if none.
char* lookupnode(const child_list& children, const std::string& prefix) {
    for (int i = 0; i < children.names.count; ++i) {
        // The prefix holds the session id, so only this session's child matches; the caller owns
        // the strdup copy and releases it with free.
        if (strncmp(children.names.data[i], prefix.c_str(), prefix.size()) == 0)
            return strdup(children.names.data[i]);
    }
    return nullptr;
}

bool listed(const child_list& children, const char* name) {
    for (int i = 0; i < children.names.count; ++i) {
        if (strcmp(children.names.data[i], name) == 0) return true;
    }
    return false;
}

const char* sequence_of(const char* name) {
    // For "x-00000000000000ab-0000000042" this yields "0000000042"; with the server's ten-digit
    // padding, strcmp order is numeric order.
    const char* dash = strrchr(name, '-');
    return dash != nullptr ? dash + 1 : name;
}

// 1-based rank of `id` among the children in creation order, 0 if absent.
int rank_of(const child_list& children, const char* id) {
    // Only pointers are copied; the stable sort keeps listing order among equal sequences.
    std::vector<const char*> order(children.names.data, children.names.data + children.names.count);
    std::stable_sort(order.begin(), order.end(), [](const char* a, const char* b) {
        return strcmp(sequence_of(a), sequence_of(b)) < 0;
    });
    for (size_t i = 0; i < order.size(); ++i) {
        // For example, children with sequences 5, 3 and 9 rank the one with 9 third, which with
        // shared_num 2 is not an owner.
        if (strcmp(order[i], id) == 0) return static_cast<int>(i) + 1;
    }
    return 0;
}

int get_local_conn_ip(char* out, size_t size) {
    char host[kHostNameSize];
    // The result is 0 with the dotted IPv4 address of the host name's first IPv4 result, -1 when
    // the host name fails, -2 when resolving fails and -3 when the conversion fails.
    if (gethostname(host, sizeof(host)) != 0) return -1;
    // gethostname need not terminate a truncated name, so the last byte is forced to '\0'.
    host[sizeof(host) - 1] = '\0';
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return -2;
    int ret = 0;
    if (found->ai_family != AF_INET ||
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, out,
                  static_cast<socklen_t>(size)) == nullptr)
        ret = -3;
    freeaddrinfo(found);
    return ret;
}

// {"holder":"<host> pid:<pid> sid:<prefix>"}; empty when it cannot be written.
std::string holder_data(const std::string& prefix) {
    char host[kHostNameSize] = "";
    // A failed host name leaves an empty host, and the text is still written.
    if (gethostname(host, sizeof(host)) != 0) host[0] = '\0';
    host[sizeof(host) - 1] = '\0';
    char text[kHolderTextSize];
    snprintf(text, sizeof(text), "%s pid:%d sid:%s", host, static_cast<int>(getpid()),
             prefix.c_str());
    vask::ResourcePool rp;
    vask::AutoBuffer json(64);
    // A serializer exception or a truncated buffer yields "", which create_holder treats as
    // failure.
    try {
        vask::var::Dict& doc = rp.create<vask::var::Dict>();
        doc.set("holder", rp.create<vask::var::String>(text));
        vask::var::JsonSerializer().serialize(doc, json);
    } catch (const vask::Exception&) {
        return "";
    }
    if (json.truncated()) return "";
    return std::string(json.c_str(), json.size());
}

// Creates this session's holder child: the semaphore node's ACL plus all
// rights for the local IPv4 address. 0, -1, or the client's code.
int create_holder(zkr_sem* sem, const std::string& prefix) {
    ACL_vector acl{};
    Stat stat;
    int rc;
    {
        zk_handle_lease lease(*sem->zh);
        // The holder child starts from the semaphore node's ACL, so it carries the same rights.
        rc = zoo_get_acl(lease.get(), sem->path, &acl, &stat);
    }
    if (rc != ZOK) {
        SEM_WARN(sem, "get node acl %s error, %d", sem->path, rc);
        return -1;
    }
    struct acl_release {
        ACL_vector* acl;
        ~acl_release() { deallocate_ACL_vector(acl); }
    } release{&acl};

    char ip[INET_ADDRSTRLEN] = "";
    bool ip_known = get_local_conn_ip(ip, sizeof(ip)) == 0;
    bool ip_listed = false;
    // This match is on the id alone, under any scheme.
    for (int i = 0; ip_known && i < acl.count; ++i) {
        if (strcmp(acl.data[i].id.id, ip) == 0) ip_listed = true;
    }

    vask::ResourcePool rp;
    ACL_vector holder_acl{};
    char ip_scheme[] = "ip";
    try {
        // Room is made for one extra entry; the memory belongs to `rp` and lives until return,
        // past zoo_create.
        holder_acl.data = static_cast<ACL*>(rp.create_raw(sizeof(ACL) * (acl.count + 1)));
    } catch (const vask::Exception&) {
        SEM_WARN(sem, "Failed to create buff");
        return -1;
    }
    std::copy(acl.data, acl.data + acl.count, holder_acl.data);
    holder_acl.count = acl.count;
    if (ip_known && !ip_listed) {
        // The entry points at the local arrays `ip_scheme` and `ip`, which stay valid through
        // zoo_create.
        holder_acl.data[holder_acl.count++] = ACL{ZOO_PERM_ALL, {ip_scheme, ip}};
    } else {
        ACL* mine = nullptr;
        // Here the scheme must also be "ip"; an address listed only under another scheme leaves
        // `mine` null, and only a warning is logged.
        for (int i = 0; ip_known && mine == nullptr && i < holder_acl.count; ++i) {
            if (strcmp(holder_acl.data[i].id.id, ip) == 0 &&
                strcmp(holder_acl.data[i].id.scheme, ip_scheme) == 0)
                mine = &holder_acl.data[i];
        }
        if (mine != nullptr) {
            mine->perms = ZOO_PERM_ALL;
        } else {
            SEM_WARN(sem, "Failed to find myid");
        }
    }

    std::string data = holder_data(prefix);
    if (data.empty()) {
        SEM_WARN(sem, "Failed to create buff");
        return -1;
    }
    std::string name = std::string(sem->path) + "/" + prefix;
    // The client writes the created path, which is the requested name plus the sequence the server
    // appends.
    std::vector<char> created(name.size() + kCreatedNameSlack, '\0');
    {
        zk_handle_lease lease(*sem->zh);
        rc = zoo_create(lease.get(), name.c_str(), data.data(), static_cast<int>(data.size()),
                        &holder_acl, ZOO_EPHEMERAL | ZOO_SEQUENCE, created.data(),
                        static_cast<int>(created.size()));
    }
    if (rc != ZOK) {
        SEM_WARN(sem, "could not create zoo node %s", name.c_str());
        return rc;
    }
    const char* slash = strrchr(created.data(), '/');
    // Only the last path component, the child name, is kept; the record owns it until post or
    // destroy frees it.
    sem->id = strdup(slash != nullptr ? slash + 1 : created.data());
    return 0;
}

// One placement with the record locked: 0, -1 or the client's code.
int zkr_sem_operation(zkr_sem* sem, const timespec& ts) {
    // The prefix comes from the current session, so children made under an earlier session never
    // match it.
    std::string prefix = session_prefix(sem);
    child_list children;
    int rc = retry_getchildren(sem, &children, ts, sem->retry_no);
    if (rc != ZOK) return rc;
    // A child that is gone while the record still names it went with the
    // session that made it: the place is lost, and this session needs its
    // own child again.
    if (sem->id != nullptr && !listed(children, sem->id)) {
        SEM_WARN(sem, "lost semaphore %s", sem->path);
        free(sem->id);
        sem->id = nullptr;
    }
    // An existing child of this session is reused, so repeated waits do not create a second one.
    if (sem->id == nullptr) sem->id = lookupnode(children, prefix);
    if (sem->id == nullptr) {
        rc = create_holder(sem, prefix);
        if (rc != 0) return rc;
    }
    // The list is read again so that a child created just now is included in the ranking.
    rc = retry_getchildren(sem, &children, ts, sem->retry_no);
    if (rc != ZOK) {
        SEM_WARN(sem, "could not connect to server");
        return rc;
    }
    // An id missing from this listing ranks 0, so the owner check answers 0.
    sem->place = rank_of(children, sem->id);
    // isOwner is only ever raised here; zkr_sem_wait returns a fresh zkr_sem_isowner result
    // instead.
    if (zkr_sem_isowner(sem)) {
        sem->isOwner = 1;
        SEM_DEBUG(sem, "got the zoo sem owner - %s", sem->id);
    }
    return 0;
}

int read_node(zkr_sem* sem, char* data, int* length) {
    *length = kNodeReadSize - 1;
    Stat stat;
    zk_handle_lease lease(*sem->zh);
    return zoo_get(lease.get(), sem->path, 0, data, length, &stat);
}

// The limit from JSON data, or from vexpack data when that fails.
bool read_limit(const char* data, int length, int* limit) {
    vask::ResourcePool rp;
    try {
        *limit = vask::var::JsonDeserializer(rp).deserialize(data).get("shared_num").to_int32();
        return true;
    } catch (const vask::Exception&) {
    }
    try {
        vask::var::VexpackDeserializer decoder(rp);
        *limit =
            decoder.deserialize(data, static_cast<size_t>(length)).get("shared_num").to_int32();
        return true;
    } catch (const vask::Exception&) {
    }
    return false;
}

}  // namespace

int zkr_sem_init(zkr_sem* mutex, zk_safe_handle* zh, const char* path, int retry_time,
                 int retry_no) {
    // On null arguments the call returns -1 before anything is written to the record.
    if (mutex == nullptr || zh == nullptr || path == nullptr) {
        // The record is not filled yet: its handle field may be garbage.
        SEM_WARN(nullptr, "param error");
        return -1;
    }
    mutex->zh = zh;
    // The record owns this copy of the path until zkr_sem_destroy frees it.
    mutex->path = static_cast<char*>(malloc(strlen(path) + 1));
    if (mutex->path == nullptr) return -1;
    strcpy(mutex->path, path);
    mutex->id = nullptr;
    mutex->isOwner = 0;
    mutex->place = 0;
    mutex->shared_num = 0;
    mutex->retry_time = retry_time;
    mutex->retry_no = retry_no;
    pthread_mutex_init(&mutex->pmutex, nullptr);
    return 0;
}

int zkr_sem_wait(zkr_sem* mutex) {
    if (mutex == nullptr) {
        SEM_WARN(mutex, "param error");
        return -1;
    }
    // The lock covers the read, the parse and every placement attempt, so threads sharing a record
    // do not interleave their changes to id and place.
    sem_hold hold(mutex);
    timespec ts = pause_of(mutex);

    char* data = zkwrapper::node_data_buffer();
    int length = 0;
    int rc = read_node(mutex, data, &length);
    // The first read is followed by up to retry_no further reads, each after a pause; unlike
    // retry_getchildren, any failing code is retried here.
    for (int retry = 1; rc != ZOK && retry <= mutex->retry_no; ++retry) {
        pause_for(ts);
        SEM_WARN(mutex, "get node data %s error, try: %d", mutex->path, retry);
        rc = read_node(mutex, data, &length);
    }
    if (rc != ZOK) {
        SEM_WARN(mutex, "get node data %s error, %d", mutex->path, rc);
        return -1;
    }
    // Null data reports length -1.
    if (length < 0) length = 0;
    // The terminator lets the JSON parser and the debug line read the data as a string.
    data[length] = '\0';
    SEM_DEBUG(mutex, "data is: %s", data);

    int limit = 0;
    if (!read_limit(data, length, &limit)) {
        SEM_WARN(mutex, "Failed to deserialize node data, path:%s", mutex->path);
        return -1;
    }
    // The value is stored before the range check, so a limit below 1 stays in the record and
    // isowner then answers 0.
    mutex->shared_num = limit;
    SEM_DEBUG(mutex, "shared_num: %d", limit);
    if (limit < 1) {
        SEM_WARN(mutex, "shared_num value error, %d", limit);
        return -1;
    }

    rc = -1;
    // Up to retry_no whole placements are tried, each listing up to retry_no times; with retry_no
    // 0 nothing is tried and the call returns -1.
    for (int attempt = 0; attempt < mutex->retry_no && rc != 0; ++attempt) {
        if (attempt > 0) pause_for(ts);
        rc = zkr_sem_operation(mutex, ts);
    }
    if (rc != 0) return -1;
    // The result is 1 for an owner and 0 for a waiter; a waiter's child remains, so a later wait
    // reuses it and ranks it again.
    return zkr_sem_isowner(mutex);
}

int zkr_sem_post(zkr_sem* mutex) {
    if (mutex == nullptr) {
        SEM_WARN(mutex, "param error");
        return -1;
    }
    sem_hold hold(mutex);
    timespec ts = pause_of(mutex);
    std::string prefix = session_prefix(mutex);
    child_list children;
    int rc = retry_getchildren(mutex, &children, ts, mutex->retry_no);
    // Listing failures return the client's code directly rather than -1.
    if (rc != ZOK) return rc;
    if (mutex->id == nullptr) mutex->id = lookupnode(children, prefix);
    // When this session has no child, there is nothing to release.
    if (mutex->id == nullptr) return 0;

    std::string node = std::string(mutex->path) + "/" + mutex->id;
    for (int attempt = 0; attempt < kDeleteAttempts; ++attempt) {
        if (attempt > 0) pause_for(ts);
        {
            zk_handle_lease lease(*mutex->zh);
            // Version -1 makes the delete apply to any version of the child.
            rc = zoo_delete(lease.get(), node.c_str(), -1);
        }
        if (rc != ZCONNECTIONLOSS) break;
        SEM_DEBUG(mutex, "connectionloss while deleting the node");
    }
    // ZNONODE counts as released because the child is already gone. Any other failure is reported
    // as ZCONNECTIONLOSS, and the record keeps its id.
    if (rc != ZOK && rc != ZNONODE) {
        SEM_WARN(mutex, "not able to connect to server - giving up");
        return ZCONNECTIONLOSS;
    }
    free(mutex->id);
    mutex->id = nullptr;
    return 0;
}

int zkr_sem_isowner(zkr_sem* mutex) {
    if (mutex == nullptr) {
        SEM_WARN(mutex, "param error");
        return -1;
    }
    // The caller owns the semaphore when 1 ≤ place ≤ shared_num; shared_num 2 with place 3 gives
    // 0.
    return (mutex->shared_num > 0 && mutex->place > 0 && mutex->place <= mutex->shared_num) ? 1 : 0;
}

const char* zkr_sem_getpath(zkr_sem* mutex) {
    if (mutex == nullptr) {
        SEM_WARN(mutex, "param error");
        return nullptr;
    }
    return mutex->path;
}

int zkr_sem_destroy(zkr_sem* mutex) {
    if (mutex == nullptr) {
        SEM_WARN(mutex, "param error");
        return -1;
    }
    // free of a null pointer does nothing, so destroy after a successful post is fine; the child
    // in ZooKeeper is not deleted here.
    free(mutex->id);
    mutex->id = nullptr;
    free(mutex->path);
    mutex->path = nullptr;
    pthread_mutex_destroy(&mutex->pmutex);
    mutex->isOwner = 0;
    mutex->shared_num = 0;
    return 0;
}

int zkr_check(zkr_sem* mutex) {
    if (mutex == nullptr) {
        SEM_WARN(mutex, "param error");
        return -1;
    }
    int state;
    {
        zk_handle_lease lease(*mutex->zh);
        state = zoo_state(lease.get());
    }
    // Only the connected state passes; connecting, expired or any other state gives -1.
    if (state == ZOO_CONNECTED_STATE) return 0;
    SEM_WARN(mutex, "zoo state error: %d", state);
    return -1;
}

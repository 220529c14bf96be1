/* The floor a whole vorlin process is measured against: a bare C program
 * that opens the same ZooKeeper session (digest credentials, 10 second
 * connect limit) and makes the same calls as one vorlin command, with no
 * configuration, logging, command table or JSON library.
 *
 *   zk_bare_client HOSTS ROOT USER:PASSWORD idc-list
 *   zk_bare_client HOSTS ROOT USER:PASSWORD get-meta-attr IDC KEY
 *   zk_bare_client HOSTS ROOT USER:PASSWORD set-meta-attr IDC KEY VALUE
 *
 * KEY is a top-level attribute holding a string; set-meta-attr replaces its
 * value by plain text surgery on the document. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <zookeeper/zookeeper.h>

static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_cond = PTHREAD_COND_INITIALIZER;
static int g_connected;

static void watcher(zhandle_t* zh, int type, int state, const char* path, void* context) {
    (void)zh;
    (void)path;
    (void)context;
    if (type == ZOO_SESSION_EVENT && state == ZOO_CONNECTED_STATE) {
        pthread_mutex_lock(&g_lock);
        g_connected = 1;
        pthread_cond_signal(&g_cond);
        pthread_mutex_unlock(&g_lock);
    }
}

static int wait_connected(void) {
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += 10;
    pthread_mutex_lock(&g_lock);
    while (!g_connected) {
        if (pthread_cond_timedwait(&g_cond, &g_lock, &until) != 0) break;
    }
    int connected = g_connected;
    pthread_mutex_unlock(&g_lock);
    return connected;
}

/* The string value of "key":"..." in `doc`, into `out`. */
static int find_value(const char* doc, const char* key, const char** begin, const char** end) {
    char pattern[512];
    snprintf(pattern, sizeof(pattern), "\"%s\":\"", key);
    const char* at = strstr(doc, pattern);
    if (at == NULL) return -1;
    *begin = at + strlen(pattern);
    *end = strchr(*begin, '"');
    return *end == NULL ? -1 : 0;
}

int main(int argc, char** argv) {
    if (argc < 5) {
        fprintf(stderr, "usage: %s HOSTS ROOT USER:PASSWORD COMMAND [ARGS]\n", argv[0]);
        return 2;
    }
    const char* root = argv[2];
    const char* credentials = argv[3];
    const char* command = argv[4];
    zoo_set_debug_level(ZOO_LOG_LEVEL_ERROR);
    zhandle_t* zh = zookeeper_init(argv[1], watcher, 10000, NULL, NULL, 0);
    if (zh == NULL || !wait_connected()) return 1;
    if (zoo_add_auth(zh, "digest", credentials, (int)strlen(credentials), NULL, NULL) != ZOK)
        return 1;

    int status = 1;
    char path[1024];
    static char data[1 << 20];
    int length = sizeof(data) - 1;
    struct Stat stat;
    if (strcmp(command, "idc-list") == 0) {
        snprintf(path, sizeof(path), "%s/idc", root);
        struct String_vector children;
        if (zoo_get_children(zh, path, 0, &children) == ZOK) {
            for (int i = 0; i < children.count; ++i) printf("%s\n", children.data[i]);
            deallocate_String_vector(&children);
            status = 0;
        }
    } else if (argc >= 7 && (strcmp(command, "get-meta-attr") == 0 ||
                             (argc >= 8 && strcmp(command, "set-meta-attr") == 0))) {
        snprintf(path, sizeof(path), "%s/idc/%s", root, argv[5]);
        const char *begin, *end;
        if (zoo_exists(zh, path, 0, &stat) == ZOK &&
            zoo_get(zh, path, 0, data, &length, &stat) == ZOK && length >= 0) {
            data[length] = '\0';
            if (find_value(data, argv[6], &begin, &end) == 0) {
                if (command[0] == 'g') {
                    printf("%.*s\n", (int)(end - begin), begin);
                    status = 0;
                } else {
                    static char changed[(1 << 20) + 1024];
                    int n = snprintf(changed, sizeof(changed), "%.*s%s%s", (int)(begin - data),
                                     data, argv[7], end);
                    status = zoo_set(zh, path, changed, n, stat.version) == ZOK ? 0 : 1;
                }
            }
        }
    }
    zookeeper_close(zh);
    return status;
}

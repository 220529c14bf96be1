#include "libzkwrapper/zk_log.h"

#include <cstdarg>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "qvlib/src/qv_log.h"

int g_log_level_node = 0;
FILE* g_log_node = nullptr;

namespace {

// One message may be up to 1 MiB long, but almost all are short: they are
// formatted on the stack first and only the long ones get a heap buffer of
// their own size, so no call zeroes or holds a whole mebibyte.
const size_t kMaxMessage = 1048576;

class formatted_message {
public:
    formatted_message(const char* fmt, va_list args) {
        va_list again;
        va_copy(again, args);
        int needed = vsnprintf(small_, sizeof(small_), fmt, args);
        if (needed < 0) {
            small_[0] = '\0';
        } else if (static_cast<size_t>(needed) >= sizeof(small_)) {
            size_t size = static_cast<size_t>(needed) + 1 < kMaxMessage
                              ? static_cast<size_t>(needed) + 1
                              : kMaxMessage;
            large_.reset(static_cast<char*>(malloc(size)));
            if (large_) vsnprintf(large_.get(), size, fmt, again);
        }
        va_end(again);
    }
    const char* text() const { return large_ ? large_.get() : small_; }

private:
    struct free_deleter {
        void operator()(char* p) const { free(p); }
    };
    char small_[4096];
    std::unique_ptr<char, free_deleter> large_;
};

// Writes `text` with every control character escaped (\n, \r, \t, else
// \xHH): node data may hold line breaks, and an audit record must stay one
// line that no data can forge the next one of.
void write_escaped(FILE* out, const char* text) {
    const char* run = text;
    for (const char* at = text;; ++at) {
        const unsigned char c = static_cast<unsigned char>(*at);
        if (c >= 0x20 && c != 0x7f) continue;
        fwrite(run, 1, static_cast<size_t>(at - run), out);
        if (c == '\0') return;
        if (c == '\n') {
            fputs("\\n", out);
        } else if (c == '\r') {
            fputs("\\r", out);
        } else if (c == '\t') {
            fputs("\\t", out);
        } else {
            fprintf(out, "\\x%02x", c);
        }
        run = at + 1;
    }
}

}  // namespace

int zk_log(int level, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    formatted_message message(fmt, args);
    va_end(args);
    qv_writelog(level, "%s", message.text());
    return 0;
}

int zk_log_large(const char* fmt, ...) {
    if (g_log_level_node == 0 || g_log_node == nullptr) return 0;
    va_list args;
    va_start(args, fmt);
    formatted_message message(fmt, args);
    va_end(args);

    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    flockfile(g_log_node);
    fprintf(g_log_node, "[%02d-%02d %02d:%02d:%02d] ", local.tm_mon + 1, local.tm_mday,
            local.tm_hour, local.tm_min, local.tm_sec);
    write_escaped(g_log_node, message.text());
    fputc('\n', g_log_node);
    fflush(g_log_node);
    funlockfile(g_log_node);
    return 0;
}

/*
 * Keeps a configuration as a fixed-size table of name and value texts, read from and written to
 * files of "name : value" lines. qv_initconf sizes the table once. The readers fill it from item
 * 0, and qv_readconf_ex also appends the files named by quoted $include items. The getters find
 * the first item of a name and convert its text, and the modify and add calls change the table in
 * place without ever growing it. The writenum calls append single numbers to a separate
 * dir/file.n, which the kreadnum calls read back through a temporary table.
 */
#include "qvlib/src/qv_conf.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <limits>
#include <type_traits>

#include "qvlib/src/qv_error.h"
#include "qvlib/src/qv_func.h"
#include "qvlib/src/qv_log.h"
#include "qvlib/src/qv_net.h"
#include "qvlib/src/qv_string.h"

namespace {

// Every table gets at least this many slots, the temporary one of the kreadnum calls included, so
// a .n file with more lines cannot be read.
const int kMinItems = 1024;
// A name or value is kept only when shorter than this, leaving room for its NUL, so copies of
// accepted texts are never cut.
const size_t kTextSize = sizeof(Qv_confitem::value);  // 2048: names and values
const size_t kPathSize = 4096;
const size_t kIncludePathSize = 512;
const size_t kLineSize = 4095;  // a line is read 4094 characters at a time
// The file name with ".n" added must stay under 256 bytes, else the kreadnum calls refuse it as an
// argument error.
const size_t kNumFileNameSize = 256;
// Codes handed to qv_seterrno for a caller to read back.
const int kErrText = 1;
const int kErrMemory = 2;
const int kErrArgument = 8;
const int kErrOpen = 9;

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

bool is_line_end(char c) {
    return c == '\0' || c == '\n' || c == '\r';
}

// A name the file format can carry: one word, nothing that would end or
// split the line when it is read back.
bool single_word(const char* name) {
    // The colon is refused as well, since parse_line ends a name at the first blank or colon.
    return name[0] != '\0' && strpbrk(name, " \t:\r\n") == nullptr;
}

// dir + "/" + file into out; false when it does not fit.
bool join_path(char* out, size_t size, const char* dir, const char* file, const char* suffix = "") {
    // snprintf answers the length it needed, so a result of size or more means the path was cut.
    int n = snprintf(out, size, "%s/%s%s", dir, file, suffix);
    return n >= 0 && static_cast<size_t>(n) < size;
}

const Qv_confitem* find_item(const Qv_confdata* table, const char* name) {
    // Linear search, first exact match: a name that occurs twice in a file always reads as its
    // first value.
    for (int i = 0; i < table->num; ++i) {
        if (strcmp(table->item[i].name, name) == 0) {
            return &table->item[i];
        }
    }
    return nullptr;
}

Qv_confitem* find_item(Qv_confdata* table, const char* name) {
    return const_cast<Qv_confitem*>(find_item(const_cast<const Qv_confdata*>(table), name));
}

enum class line_kind { item, skipped, malformed, name_too_long };

// Takes one line apart into name and value (both pointing into line, which
// is cut in place).
line_kind parse_line(char* line, bool whole, char** name, char** value) {
    // Only a '#' in the first column marks a comment; an indented '#' is read as a name and then
    // fails for want of a colon.
    if (line[0] == '#') {
        return line_kind::skipped;
    }
    char* p = line;
    while (is_blank(*p)) {
        ++p;
    }
    // A line of blanks and line ends only, or an empty one, is skipped. A CR followed by text is
    // not, and fails below as a line without a name.
    if (is_line_end(*p) && strspn(p, "\r\n") == strlen(p)) {
        return line_kind::skipped;
    }
    char* name_start = p;
    while (!is_line_end(*p) && !is_blank(*p) && *p != ':') {
        ++p;
    }
    size_t name_len = static_cast<size_t>(p - name_start);
    // An over-long name is reported before any other fault, and read_file stops the whole read on
    // this kind alone.
    if (name_len >= kTextSize) {
        return line_kind::name_too_long;
    }
    char* name_end = p;
    while (is_blank(*p)) {
        ++p;
    }
    // Example: "port : 80" and "port:80" give name port and value 80. "port 80" lacks the colon,
    // and a line that did not fit the buffer is malformed even when it has one.
    if (name_len == 0 || *p != ':' || !whole) {
        return line_kind::malformed;
    }
    ++p;
    while (is_blank(*p)) {
        ++p;
    }
    char* value_start = p;
    char* end = p + strlen(p);
    // Trailing blanks and line ends are dropped and inner blanks kept; "name :" gives an empty
    // value.
    while (end > value_start && (is_blank(end[-1]) || end[-1] == '\r' || end[-1] == '\n')) {
        --end;
    }
    if (static_cast<size_t>(end - value_start) >= kTextSize) {
        return line_kind::malformed;
    }
    *name_end = '\0';
    *end = '\0';
    *name = name_start;
    *value = value_start;
    return line_kind::item;
}

// Reads the items of path into the table from item `start` on; the table's
// count is the number of items held afterwards, also after a failure.
int read_file(const char* path, Qv_confdata* table, int start) {
    struct stat st;
    // Anything other than a regular file, a directory for one, is refused before opening.
    if (qv_stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
        qv_writelog(QV_LOG_FATAL, "[readconf] file (%s) not found or not linked to a regular file",
                    path);
        qv_seterrno(kErrOpen);
        return -1;
    }
    // The "e" in the mode is glibc's close-on-exec flag.
    FILE* fp = qv_fopen(path, "re");
    if (fp == nullptr) {
        qv_writelog(QV_LOG_FATAL, "[readconf] can't open file (%s)", path);
        qv_seterrno(kErrOpen);
        return -1;
    }
    int num = start;
    int line_no = 0;
    // Stays 1 through malformed lines, which are only logged and skipped; -1 for a full table or
    // an over-long name.
    int result = 1;
    char line[kLineSize];
    const size_t last = sizeof(line) - 1;
    for (;;) {
        // fgets puts its NUL in the last byte only when it fills the buffer;
        // strlen cannot tell, as a NUL byte in the file ends the text early.
        line[last] = 1;
        if (fgets(line, sizeof(line), fp) == nullptr) {
            break;
        }
        ++line_no;
        // The line is whole when fgets did not fill the buffer, when it filled it with a line
        // ending in '\n', or when the file ended there. A 4094-character line followed by more
        // text is not.
        bool whole = line[last] != '\0' || line[last - 1] == '\n' || feof(fp);
        if (!whole) {
            // The rest of an over-long line is part of the same faulty line,
            // never an item of its own; a rest of blanks and CRs only is what
            // the value loses anyway, so the line is whole.
            whole = true;
            int c;
            // The rest is consumed up to the newline, so the next fgets starts on the next line
            // and line_no stays right for the log.
            while ((c = fgetc(fp)) != EOF && c != '\n') {
                if (c != ' ' && c != '\t' && c != '\r') {
                    whole = false;
                }
            }
        }
        // Checked before the line is parsed: once the table is full, any further line, even a
        // comment or a blank one, ends the read with -1.
        if (num >= table->size) {
            result = -1;
            break;
        }
        char* name;
        char* value;
        line_kind kind = parse_line(line, whole, &name, &value);
        if (kind == line_kind::skipped) {
            continue;
        }
        if (kind != line_kind::item) {
            qv_writelog(QV_LOG_FATAL, "[readconf] line (%d) in conf file (%s) error", line_no,
                        path);
            if (kind == line_kind::name_too_long) {
                result = -1;
                break;
            }
            continue;
        }
        qv_strlcpy(table->item[num].name, name, kTextSize);
        qv_strlcpy(table->item[num].value, value, kTextSize);
        ++num;
    }
    // The count is set on every way out, so the items read before a failure stay usable.
    table->num = num;
    qv_fclose(fp);
    return result;
}

// Reads the "$include" files named by the first `count` items, relative to
// the directory of first_path unless absolute or starting with "~/".
void read_includes(const char* first_path, Qv_confdata* table, int count) {
    // Example: "conf/a.conf" gives the directory "conf", of length 4. "/a.conf" gives length 0, so
    // a relative target becomes "/target". With no slash "." is used.
    const char* slash = strrchr(first_path, '/');
    int dir_len = slash != nullptr ? static_cast<int>(slash - first_path) : 1;
    const char* dir = slash != nullptr ? first_path : ".";
    // Only the first count items are scanned, those of the main file, so an $include inside an
    // included file is not followed.
    for (int i = 0; i < count; ++i) {
        const Qv_confitem& item = table->item[i];
        size_t len = strlen(item.value);
        // The name is compared ignoring case, and the value must be quoted, as in $include :
        // "db.conf". A lone quote is refused by the length check.
        if (strcasecmp(item.name, "$include") != 0 || len < 2 || item.value[0] != '"' ||
            item.value[len - 1] != '"') {
            continue;
        }
        char target[kTextSize];
        memcpy(target, item.value + 1, len - 2);
        target[len - 2] = '\0';
        char path[kIncludePathSize];
        bool fits;
        // "~/" is copied as it stands; no home directory is put in here.
        if (target[0] == '/' || strncmp(target, "~/", 2) == 0) {
            fits = qv_strlcpy(path, target, sizeof(path)) < sizeof(path);
        } else {
            int n = snprintf(path, sizeof(path), "%.*s/%s", dir_len, dir, target);
            fits = n >= 0 && static_cast<size_t>(n) < sizeof(path);
        }
        // Included items are appended after the current count. A failed include is only warned
        // about, and the items it gave before failing stay.
        if (!fits || read_file(path, table, table->num) != 1) {
            qv_writelog(QV_LOG_WARNING, "[readconf] error: can't read conf[%s]",
                        fits ? path : target);
        }
    }
}

// Parses the digits of one number in the given base; false when there is
// no digit or the magnitude overflows.
bool parse_magnitude(const char* p, int base, unsigned long long* magnitude) {
    unsigned long long value = 0;
    int digits = 0;
    // The first character that is not a digit of the base ends the number, and the rest is
    // ignored: "12abc" in base 10 gives 12.
    for (;; ++p) {
        int d;
        if (*p >= '0' && *p <= '9') {
            d = *p - '0';
        } else if (*p >= 'a' && *p <= 'f') {
            d = *p - 'a' + 10;
        } else if (*p >= 'A' && *p <= 'F') {
            d = *p - 'A' + 10;
        } else {
            break;
        }
        if (d >= base) {
            break;
        }
        // Refuses when value * base + d would pass ULLONG_MAX.
        if (value > (ULLONG_MAX - static_cast<unsigned>(d)) / static_cast<unsigned>(base)) {
            return false;
        }
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(d);
        ++digits;
    }
    *magnitude = value;
    // No digit at all fails, as for "0x" or "-".
    return digits > 0;
}

// The item a typed getter reads; null when an argument is missing (noted as
// an argument error) or the table has no such item.
const Qv_confitem* item_to_read(const Qv_confdata* table, const char* name, const void* out) {
    if (table == nullptr || name == nullptr || out == nullptr) {
        qv_seterrno(kErrArgument);
        return nullptr;
    }
    return find_item(table, name);
}

template <typename T>
int get_number(const Qv_confdata* table, const char* name, T* out) {
    const Qv_confitem* item = item_to_read(table, name, out);
    if (item == nullptr) {
        return 0;
    }
    const char* text = item->value;
    // Needed because the octal branch would strip the only 0 and find no digit left; "00" passes
    // as octal 0.
    if (strcmp(text, "0") == 0) {
        *out = 0;
        return 1;
    }
    int base = 10;
    bool negative = false;
    // Only lowercase "0x" is hex: "0X1F" takes the octal branch and fails. A sign is allowed only
    // before decimal digits, so "-010" is -10 and "-0x10" is 0, its digits stopping at the x.
    if (strncmp(text, "0x", 2) == 0) {
        base = 16;
        text += 2;
    } else if (text[0] == '0') {
        base = 8;
        text += 1;
    } else if (text[0] == '-' || text[0] == '+') {
        negative = text[0] == '-';
        text += 1;
    }
    unsigned long long magnitude;
    if (!parse_magnitude(text, base, &magnitude)) {
        return 0;
    }
    if (negative) {
        // An unsigned type refuses any minus sign, "-0" included.
        if (!std::is_signed<T>::value) {
            return 0;
        }
        // Magnitudes up to |min|, which is max + 1.
        if (magnitude > static_cast<unsigned long long>(std::numeric_limits<T>::max()) + 1) {
            return 0;
        }
        *out = magnitude == 0 ? 0 : static_cast<T>(-static_cast<T>(magnitude - 1) - 1);
        return 1;
    }
    // Every failure leaves *out as it was.
    if (magnitude > static_cast<unsigned long long>(std::numeric_limits<T>::max())) {
        return 0;
    }
    *out = static_cast<T>(magnitude);
    return 1;
}

int modify_text(Qv_confdata* table, const char* name, const char* text) {
    // Only an existing item can be modified; an absent name answers 0 and adds nothing.
    Qv_confitem* item = find_item(table, name);
    if (item == nullptr) {
        return 0;
    }
    qv_strlcpy(item->value, text, kTextSize);
    return 1;
}

template <typename T>
int modify_number(Qv_confdata* table, const char* name, const char* format, T value) {
    if (table == nullptr || name == nullptr) {
        qv_seterrno(kErrArgument);
        return 0;
    }
    // The longest text these formats give, %f of the largest float at about 46 characters, fits in
    // 64 bytes.
    char text[64];
    snprintf(text, sizeof(text), format, value);
    return modify_text(table, name, text);
}

// Answers -4 for a null argument, -1 for an over-long name, -3 for an over-long value, 0 when the
// name exists (its value is kept), -2 when the table is full, and 1 when the item was added.
int add_item(Qv_confdata* table, const char* name, const char* value) {
    if (table == nullptr || name == nullptr || value == nullptr) {
        qv_seterrno(kErrArgument);
        return -4;
    }
    if (strlen(name) >= kTextSize) {
        qv_seterrno(kErrArgument);
        return -1;
    }
    if (strlen(value) >= kTextSize) {
        qv_seterrno(kErrArgument);
        return -3;
    }
    if (find_item(table, name) != nullptr) {
        return 0;
    }
    // The table never grows; its size was fixed by qv_initconf.
    if (table->num >= table->size) {
        qv_seterrno(kErrText);
        qv_seterrbuf("can't add any more");
        return -2;
    }
    Qv_confitem& item = table->item[table->num++];
    qv_strlcpy(item.name, name, kTextSize);
    qv_strlcpy(item.value, value, kTextSize);
    return 1;
}

template <typename T>
int add_number(Qv_confdata* table, const char* name, const char* format, T value) {
    char text[64];
    snprintf(text, sizeof(text), format, value);
    return add_item(table, name, text);
}

template <typename T>
int write_number(const char* dir, const char* file, const char* name, const char* format, T value) {
    if (dir == nullptr || file == nullptr || name == nullptr) {
        qv_seterrno(kErrArgument);
        return -3;
    }
    // The name must read back as one item: no blanks, colons or line ends.
    if (!single_word(name)) {
        qv_writelog(QV_LOG_FATAL, "[writeconf] var's name (%s) error", name);
        return -2;
    }
    char path[kPathSize];
    // Appends, so each call adds a line. qv_writenum_init empties the file first; a name written
    // twice reads back as its first value.
    FILE* fp = join_path(path, sizeof(path), dir, file, ".n") ? qv_fopen(path, "ae") : nullptr;
    if (fp == nullptr) {
        qv_seterrno(kErrOpen);
        return -1;
    }
    // The same "name : value" form that parse_line reads.
    fprintf(fp, "%s : ", name);
    fprintf(fp, format, value);
    fputc('\n', fp);
    // fclose reports write errors that only show when the buffer is flushed.
    return qv_fclose(fp) == 0 ? 1 : -1;
}

// Reads dir/file.n and gets the named number with getter.
template <typename T, typename Getter>
int read_number(const char* dir, const char* file, const char* name, T* out, Getter getter) {
    if (dir == nullptr || file == nullptr || name == nullptr || out == nullptr) {
        qv_seterrno(kErrArgument);
        return -1;
    }
    char file_name[kNumFileNameSize];
    int n = snprintf(file_name, sizeof(file_name), "%s.n", file);
    if (n < 0 || static_cast<size_t>(n) >= sizeof(file_name)) {
        qv_seterrno(kErrArgument);
        return -1;
    }
    // A fresh table and a full read of the file on every call.
    Qv_confdata* table = qv_initconf(kMinItems);
    if (table == nullptr) {
        return -1;
    }
    int result = -1;
    if (qv_readconf(dir, file_name, table) == 1) {
        // A missing name and a text that is no number in range both fail here and are logged
        // alike.
        if (getter(table, name, out) == 1) {
            result = 1;
        } else {
            qv_writelog(QV_LOG_FATAL, "[kreadnum_one] have no (%s).", name);
        }
    }
    qv_freeconf(table);
    return result;
}

}  // namespace

Qv_confdata* qv_initconf(int n) {
    // Any smaller count, a negative one included, is raised to 1024.
    int size = n > kMinItems ? n : kMinItems;
    Qv_confdata* table = static_cast<Qv_confdata*>(qv_calloc(1, sizeof(Qv_confdata)));
    if (table == nullptr) {
        qv_seterrno(kErrMemory);
        return nullptr;
    }
    // calloc leaves num at 0.
    table->item =
        static_cast<Qv_confitem*>(qv_calloc(static_cast<size_t>(size), sizeof(Qv_confitem)));
    if (table->item == nullptr) {
        qv_free(table);
        qv_seterrno(kErrMemory);
        return nullptr;
    }
    table->size = size;
    return table;
}

int qv_freeconf(Qv_confdata* table) {
    if (table != nullptr) {
        qv_free(table->item);
        qv_free(table);
    }
    return 1;
}

int qv_readconf(const char* dir, const char* file, Qv_confdata* table) {
    char path[kPathSize];
    if (dir == nullptr || file == nullptr || table == nullptr ||
        !join_path(path, sizeof(path), dir, file)) {
        qv_seterrno(kErrArgument);
        return -1;
    }
    // Reading starts at item 0, so the count afterwards is that of this file alone.
    return read_file(path, table, 0);
}

int qv_readconf_ex(const char* dir, const char* file, Qv_confdata* table) {
    int result = qv_readconf(dir, file, table);
    if (result != 1) {
        return result;
    }
    char path[kPathSize];
    // Cannot be cut here, since qv_readconf built the same path and checked it.
    join_path(path, sizeof(path), dir, file);
    read_includes(path, table, table->num);
    // Answers 1 even when an include failed.
    return 1;
}

int qv_readconf_no_dir(const char* path, Qv_confdata* table) {
    if (path == nullptr || table == nullptr) {
        qv_seterrno(kErrArgument);
        return -1;
    }
    return read_file(path, table, 0);
}

int qv_writeconf(const char* dir, const char* file, const Qv_confdata* table) {
    if (dir == nullptr || file == nullptr || table == nullptr) {
        qv_writelog(QV_LOG_FATAL, "[writeconf] invalid param");
        return -1;
    }
    // An empty table is refused before the file is opened, so the file keeps its old contents.
    if (table->num < 1 || table->num > table->size) {
        qv_writelog(QV_LOG_FATAL, "[writeconf] var's num (%d) size(%d) error", table->num,
                    table->size);
        return -1;
    }
    char path[kPathSize];
    // The "w" mode empties the file before any item is checked. Items refused below are only
    // logged, and the result is still 1.
    FILE* fp = join_path(path, sizeof(path), dir, file) ? qv_fopen(path, "we") : nullptr;
    if (fp == nullptr) {
        qv_writelog(QV_LOG_FATAL, "[writeconf] fopen %s fail", path);
        return -1;
    }
    for (int i = 0; i < table->num; ++i) {
        const Qv_confitem& item = table->item[i];
        if (!single_word(item.name)) {
            qv_writelog(QV_LOG_FATAL, "[writeconf] var's name (%s) error", item.name);
            continue;
        }
        // A line break would end the item's line, and the rest could read
        // back as an item of its own. The report names the item, not the
        // value, so the log gets no line break either.
        if (strpbrk(item.value, "\r\n") != nullptr) {
            qv_writelog(QV_LOG_FATAL, "[writeconf] var's value of (%s) error", item.name);
            continue;
        }
        fprintf(fp, "%s : %s\n", item.name, item.value);
    }
    return qv_fclose(fp) == 0 ? 1 : -1;
}

int qv_getconfnstr(const Qv_confdata* table, const char* name, char* buf, size_t n) {
    if (table == nullptr || name == nullptr || buf == nullptr) {
        qv_seterrno(kErrArgument);
        return 0;
    }
    // With n of 0, buf is never written.
    if (n > 0) {
        buf[0] = '\0';
    }
    const Qv_confitem* item = find_item(table, name);
    if (item == nullptr) {
        return 0;
    }
    // Answers 1 whether or not the whole value fit in n bytes.
    qv_strlcpy(buf, item->value, n);
    return 1;
}

int qv_getconfint(const Qv_confdata* table, const char* name, int* out) {
    return get_number(table, name, out);
}

int qv_getconfuint(const Qv_confdata* table, const char* name, unsigned int* out) {
    return get_number(table, name, out);
}

int qv_getconfint64(const Qv_confdata* table, const char* name, long long* out) {
    return get_number(table, name, out);
}

int qv_getconfuint64(const Qv_confdata* table, const char* name, unsigned long long* out) {
    return get_number(table, name, out);
}

int qv_getconffloat(const Qv_confdata* table, const char* name, float* out) {
    const Qv_confitem* item = item_to_read(table, name, out);
    if (item == nullptr) {
        return 0;
    }
    *out = static_cast<float>(atof(item->value));
    return 1;
}

int qv_modifyconfstr(Qv_confdata* table, const char* name, const char* value) {
    if (table == nullptr || name == nullptr || value == nullptr) {
        qv_seterrno(kErrArgument);
        return -1;
    }
    // Answers -1 for a null argument, -3 for an over-long value, 0 for an absent name, and 1 once
    // the value is replaced.
    if (strlen(value) >= kTextSize) {
        qv_seterrno(kErrArgument);
        return -3;
    }
    return modify_text(table, name, value);
}

int qv_modifyconfint(Qv_confdata* table, const char* name, int value) {
    return modify_number(table, name, "%d", value);
}

int qv_modifyconfuint(Qv_confdata* table, const char* name, unsigned int value) {
    return modify_number(table, name, "%u", value);
}

int qv_modifyconfint64(Qv_confdata* table, const char* name, long long value) {
    return modify_number(table, name, "%lld", value);
}

int qv_modifyconfuint64(Qv_confdata* table, const char* name, unsigned long long value) {
    return modify_number(table, name, "%llu", value);
}

int qv_modifyconffloat(Qv_confdata* table, const char* name, float value) {
    return modify_number(table, name, "%f", static_cast<double>(value));
}

int qv_addconfstr(Qv_confdata* table, const char* name, const char* value) {
    return add_item(table, name, value);
}

int qv_addconfint(Qv_confdata* table, const char* name, int value) {
    return add_number(table, name, "%d", value);
}

int qv_addconfuint(Qv_confdata* table, const char* name, unsigned int value) {
    return add_number(table, name, "%u", value);
}

int qv_addconfint64(Qv_confdata* table, const char* name, long long value) {
    return add_number(table, name, "%lld", value);
}

int qv_addconfuint64(Qv_confdata* table, const char* name, unsigned long long value) {
    return add_number(table, name, "%llu", value);
}

int qv_addconffloat(Qv_confdata* table, const char* name, float value) {
    return add_number(table, name, "%f", static_cast<double>(value));
}

int qv_read_ipaccess_grant(const Qv_confdata* table) {
    // Holds a list of up to 256 characters; a missing item leaves it empty.
    char grant[257] = "";
    if (table != nullptr) {
        qv_getconfnstr(table, "ip-access-grant", grant, sizeof(grant));
    }
    // Without a configured list only the host itself is admitted.
    qv_set_ipaccess_grant(grant[0] != '\0' ? grant : "127.0.0.1");
    // The answer is always 0.
    return 0;
}

int qv_writenum_init(const char* dir, const char* file) {
    char path[kPathSize];
    if (dir == nullptr || file == nullptr || !join_path(path, sizeof(path), dir, file, ".n")) {
        qv_seterrno(kErrArgument);
        return -1;
    }
    // Creates or empties dir/file.n so that the writenum calls start from nothing.
    FILE* fp = qv_fopen(path, "we");
    if (fp == nullptr) {
        qv_seterrno(kErrOpen);
        return -1;
    }
    return qv_fclose(fp) == 0 ? 1 : -1;
}

int qv_writenum_oneint(const char* dir, const char* file, const char* name, int value) {
    return write_number(dir, file, name, "%d", value);
}

int qv_writenum_oneuint(const char* dir, const char* file, const char* name, unsigned int value) {
    return write_number(dir, file, name, "%u", value);
}

int qv_writenum_oneint64(const char* dir, const char* file, const char* name, long long value) {
    return write_number(dir, file, name, "%lld", value);
}

int qv_writenum_oneuint64(const char* dir, const char* file, const char* name,
                          unsigned long long value) {
    return write_number(dir, file, name, "%llu", value);
}

int qv_writenum_onefloat(const char* dir, const char* file, const char* name, float value) {
    return write_number(dir, file, name, "%f", static_cast<double>(value));
}

int qv_kreadnum_oneint(const char* dir, const char* file, const char* name, int* out) {
    return read_number(dir, file, name, out, qv_getconfint);
}

int qv_kreadnum_oneuint(const char* dir, const char* file, const char* name, unsigned int* out) {
    return read_number(dir, file, name, out, qv_getconfuint);
}

int qv_kreadnum_oneint64(const char* dir, const char* file, const char* name, long long* out) {
    return read_number(dir, file, name, out, qv_getconfint64);
}

int qv_kreadnum_oneuint64(const char* dir, const char* file, const char* name,
                          unsigned long long* out) {
    return read_number(dir, file, name, out, qv_getconfuint64);
}

int qv_kreadnum_onefloat(const char* dir, const char* file, const char* name, float* out) {
    return read_number(dir, file, name, out, qv_getconffloat);
}

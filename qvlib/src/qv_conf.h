// The plain configuration reader: a flat file of "name : value" lines read
// into a fixed table of name/value items, with typed getters, editors, a
// writer, one-number files (suffix ".n") and a small command-line argument
// table. Failures answer the codes given per function and leave the calling
// thread's error number (qv_error.h): 1 with the error text set, 2 out of
// memory, 8 invalid argument, 9 file not opened. A table belongs to its
// caller and is not locked: one thread at a time.
#pragma once

#include <stddef.h>

#include <memory>

struct Qv_confitem {
    char name[2048];
    char value[2048];
};
typedef Qv_confitem qv_confitem_t;

struct Qv_confdata {
    int num;   // items in use
    int size;  // capacity
    Qv_confitem* item;
};
typedef Qv_confdata qv_confdata_t;

// Tables and files. Reading answers 1 or -1; a line that does not parse is
// logged and skipped, a name of 2048 characters or more or a full table
// ends the read with -1.
Qv_confdata* qv_initconf(int n);  // room for max(n, 1024) items; null on failure
int qv_freeconf(Qv_confdata* table);
// A table freed with qv_freeconf when it goes out of scope.
struct qv_conf_deleter {
    void operator()(Qv_confdata* table) const { qv_freeconf(table); }
};
typedef std::unique_ptr<Qv_confdata, qv_conf_deleter> qv_conf_table;
int qv_readconf(const char* dir, const char* file, Qv_confdata* table);
// As qv_readconf, then the files named by "$include" items of that file.
int qv_readconf_ex(const char* dir, const char* file, Qv_confdata* table);
int qv_readconf_no_dir(const char* path, Qv_confdata* table);
// Writes every item as "name : value"; an item that would not read back as
// itself (a name that is not one word, a value holding a line break) is
// logged and passed over.
int qv_writeconf(const char* dir, const char* file, const Qv_confdata* table);

// Look-ups: the first item of that exact name. The getters answer 1 when
// found (the number ones: when a number was read), else 0. Numbers: "0x"
// starts hexadecimal, another leading "0" octal, else decimal; text after
// the number is ignored; a number outside the type's range is not read.
int qv_getconfnstr(const Qv_confdata* table, const char* name, char* buf, size_t n);
int qv_getconfint(const Qv_confdata* table, const char* name, int* out);
int qv_getconfuint(const Qv_confdata* table, const char* name, unsigned int* out);
int qv_getconfint64(const Qv_confdata* table, const char* name, long long* out);
int qv_getconfuint64(const Qv_confdata* table, const char* name, unsigned long long* out);
int qv_getconffloat(const Qv_confdata* table, const char* name, float* out);

// Edits: 1 done; 0 not found (or a null argument for the number forms);
// qv_modifyconfstr: -3 value of 2048 characters or more, -1 null argument.
int qv_modifyconfstr(Qv_confdata* table, const char* name, const char* value);
int qv_modifyconfint(Qv_confdata* table, const char* name, int value);
int qv_modifyconfuint(Qv_confdata* table, const char* name, unsigned int value);
int qv_modifyconfint64(Qv_confdata* table, const char* name, long long value);
int qv_modifyconfuint64(Qv_confdata* table, const char* name, unsigned long long value);
int qv_modifyconffloat(Qv_confdata* table, const char* name, float value);

// Additions: 1 added; 0 the name exists (nothing changes); -2 table full;
// -3 text value of 2048 characters or more; -1 name of 2048 characters or
// more; -4 null argument.
int qv_addconfstr(Qv_confdata* table, const char* name, const char* value);
int qv_addconfint(Qv_confdata* table, const char* name, int value);
int qv_addconfuint(Qv_confdata* table, const char* name, unsigned int value);
int qv_addconfint64(Qv_confdata* table, const char* name, long long value);
int qv_addconfuint64(Qv_confdata* table, const char* name, unsigned long long value);
int qv_addconffloat(Qv_confdata* table, const char* name, float value);

// Replaces the address grant list of qv_accept by the table's
// "ip-access-grant" item, or by "127.0.0.1" alone when that is missing or
// empty. 0.
int qv_read_ipaccess_grant(const Qv_confdata* table);

// One-number files dir/file.n. Writers: 1; -1 the file cannot be opened for
// appending; -2 name not a single word; -3 null argument. Readers: 1, or -1
// when the file cannot be read or the number is missing or unreadable.
int qv_writenum_init(const char* dir, const char* file);
int qv_writenum_oneint(const char* dir, const char* file, const char* name, int value);
int qv_writenum_oneuint(const char* dir, const char* file, const char* name, unsigned int value);
int qv_writenum_oneint64(const char* dir, const char* file, const char* name, long long value);
int qv_writenum_oneuint64(const char* dir, const char* file, const char* name,
                          unsigned long long value);
int qv_writenum_onefloat(const char* dir, const char* file, const char* name, float value);
int qv_kreadnum_oneint(const char* dir, const char* file, const char* name, int* out);
int qv_kreadnum_oneuint(const char* dir, const char* file, const char* name, unsigned int* out);
int qv_kreadnum_oneint64(const char* dir, const char* file, const char* name, long long* out);
int qv_kreadnum_oneuint64(const char* dir, const char* file, const char* name,
                          unsigned long long* out);
int qv_kreadnum_onefloat(const char* dir, const char* file, const char* name, float* out);

// The command-line argument table.
struct arg_option_t {
    char t_out;  // 1 once fetched
    char option;
    char opt_cont[256];
};
struct muti_option_t {
    char t_out;
    char option[20];  // long name, at most 19 characters
    char opt_cont[256];
};
struct base_arg_t {
    char t_out;
    char b_argument[128];
};
struct Qv_argu_stru {
    int opt_num;
    int cur_opt;
    arg_option_t option[20];
    int mopt_num;
    int cur_mopt;
    muti_option_t m_option[10];
    int arg_num;
    int cur_arg;
    base_arg_t b_arg[10];
};

Qv_argu_stru* argument_init();  // zeroed; null on failure
void argument_destroy(Qv_argu_stru* table);
// Parses argv[1] to argv[argc - 1] (argv is left as it is): "-abc" gives
// short options, "--name" a long one; a plain argument after a long option
// or after a single short letter is its value, any other one a plain
// argument. 0, or -1 after an "ARG_ERROR" line on standard output when the
// 20th short option, the 11th long option or the 11th plain argument comes.
int read_argument(Qv_argu_stru* table, int argc, char* argv[]);
// Present without a value (or no buffer given): 1; the value copied: its
// length, with *size set to it; not present or not fitting in *size - 1
// characters: 0.
int get_one_option(Qv_argu_stru* table, char letter, char* buf, int* size);
int get_one_complex_option(Qv_argu_stru* table, const char* name, char* buf, int* size);
// The plain argument at index: its length, with *size set to it; 0 when
// the index is out of range or the argument is empty or does not fit.
int get_base_argument(Qv_argu_stru* table, int index, char* buf, int* size);

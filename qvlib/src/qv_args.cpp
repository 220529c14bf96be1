// The command-line argument table of the plain configuration reader.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qvlib/src/qv_conf.h"
#include "qvlib/src/qv_string.h"

namespace {

const int kMaxShort = 20;
const int kMaxLong = 10;
const int kMaxBase = 10;

// What a following plain argument becomes.
enum class expecting { nothing, short_value, long_value };

// Copies the value of a found option into buf within *size bytes; the
// shared tail of the two option getters.
int fetch_value(char* t_out, const char* value, char* buf, int* size) {
    if (buf == nullptr || size == nullptr || value[0] == '\0') {
        return 1;
    }
    if (*size <= 0) {
        return 0;
    }
    buf[0] = '\0';
    int length = static_cast<int>(strlen(value));
    if (length > *size - 1) {
        qv_strlcpy(buf, value, static_cast<size_t>(*size));
        return 0;
    }
    memcpy(buf, value, static_cast<size_t>(length) + 1);
    *size = length;
    *t_out = 1;
    return length;
}

int not_found(char* buf, int* size) {
    if (buf != nullptr && size != nullptr) {
        if (*size > 0) {
            buf[0] = '\0';
        }
        *size = 0;
    }
    return 0;
}

}  // namespace

Qv_argu_stru* argument_init() {
    return static_cast<Qv_argu_stru*>(calloc(1, sizeof(Qv_argu_stru)));
}

void argument_destroy(Qv_argu_stru* table) {
    free(table);
}

int read_argument(Qv_argu_stru* table, int argc, char* argv[]) {
    if (table == nullptr || argv == nullptr) {
        return -1;
    }
    expecting next = expecting::nothing;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg == nullptr) {
            break;
        }
        if (arg[0] != '-') {
            if (next == expecting::long_value) {
                muti_option_t& opt = table->m_option[table->mopt_num - 1];
                qv_strlcpy(opt.opt_cont, arg, sizeof(opt.opt_cont));
            } else if (next == expecting::short_value) {
                arg_option_t& opt = table->option[table->opt_num - 1];
                qv_strlcpy(opt.opt_cont, arg, sizeof(opt.opt_cont));
            } else {
                if (table->arg_num >= kMaxBase) {
                    printf("ARG_ERROR: two many basic parameters %d have been inputed.\n",
                           table->arg_num + 1);
                    return -1;
                }
                base_arg_t& base = table->b_arg[table->arg_num++];
                qv_strlcpy(base.b_argument, arg, sizeof(base.b_argument));
            }
            next = expecting::nothing;
            continue;
        }
        next = expecting::nothing;
        int letters = 0;
        for (const char* p = arg + 1; *p != '\0'; ++p) {
            if (*p == '-') {
                const char* name = p + 1;
                if (name[0] == '\0') {
                    break;  // "--" alone names nothing
                }
                if (table->mopt_num >= kMaxLong) {
                    printf("ARG_ERROR: two many option parameters %d have been inputed.\n",
                           table->mopt_num + 1);
                    return -1;
                }
                muti_option_t& opt = table->m_option[table->mopt_num++];
                qv_strlcpy(opt.option, name, sizeof(opt.option));
                next = expecting::long_value;
                break;
            }
            if (table->opt_num >= kMaxShort - 1) {
                printf("ARG_ERROR: two many option parameters %d have been inputed.\n",
                       table->opt_num + 1);
                return -1;
            }
            table->option[table->opt_num++].option = *p;
            ++letters;
        }
        if (next == expecting::nothing && letters == 1 && arg[2] == '\0') {
            next = expecting::short_value;
        }
    }
    return 0;
}

int get_one_option(Qv_argu_stru* table, char letter, char* buf, int* size) {
    if (table != nullptr) {
        for (int i = 0; i < table->opt_num; ++i) {
            arg_option_t& opt = table->option[i];
            if (opt.option == letter) {
                return fetch_value(&opt.t_out, opt.opt_cont, buf, size);
            }
        }
    }
    return not_found(buf, size);
}

int get_one_complex_option(Qv_argu_stru* table, const char* name, char* buf, int* size) {
    if (table != nullptr && name != nullptr) {
        // Names are kept cut to the field's size; a longer query is compared
        // in the same cut form.
        for (int i = 0; i < table->mopt_num; ++i) {
            muti_option_t& opt = table->m_option[i];
            if (strncmp(opt.option, name, sizeof(opt.option) - 1) == 0) {
                return fetch_value(&opt.t_out, opt.opt_cont, buf, size);
            }
        }
    }
    return not_found(buf, size);
}

int get_base_argument(Qv_argu_stru* table, int index, char* buf, int* size) {
    if (table == nullptr || buf == nullptr || size == nullptr || index < 0 ||
        index >= table->arg_num) {
        return 0;
    }
    base_arg_t& base = table->b_arg[index];
    int length = static_cast<int>(strlen(base.b_argument));
    if (length == 0 || length > *size - 1) {
        return 0;
    }
    memcpy(buf, base.b_argument, static_cast<size_t>(length) + 1);
    *size = length;
    base.t_out = 1;
    return length;
}

// Text conversions of configuration values: the unescaping of quoted values
// and the text-to-number readers behind the typed getters. All static and
// stateless apart from their notice-level log lines.
#pragma once

#include "configure/ConfigTypes.h"

namespace vexcfg {

class Trans {
public:
    // The text up to (not including) the first white space or '#'.
    static str_t getFirstPart(const str_t& str);
    // The text before the first '#'.
    static str_t cutComment(const str_t& str);

    // Number readers: 0, FORMATERROR, OUTOFRANGE or NULLVALUE. Only the first
    // part of the text is converted, in base 0 for the integers.
    static int str2int64(const str_t& str, long long* buf);
    static int str2uint64(const str_t& str, unsigned long long* buf);
    static int str2double(const str_t& str, double* buf);

    // Unescapes a value that begins with a double quote (any other value is
    // copied as it is): 0, or FORMATERROR with what was read so far in buf.
    static int str2str(const str_t& str, str_t& buf);

    // Decimal digits with an optional leading sign; the empty text counts.
    static bool isInteger(const str_t& str);
    // Digits, optional sign, fraction and exponent, as the table below.
    static bool isFloat(const str_t& str);
    static int floatAutoMachine(int status, const str_t& str, size_t nextpos);
};

}  // namespace vexcfg

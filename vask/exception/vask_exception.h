// The exception family of the base library. Every failure of the base
// library, the dynamic values and the configuration library is thrown as a
// vask::Exception subclass; callers catch vask::Exception& (always by
// reference: a copy takes the texts over from its source). An exception
// owns its texts (C heap) and borrows the throw-site literals. Each
// exception belongs to the thread that created it.
//
// Throwing: write the site once through the helper, then the fragments:
//     VASK_THROW(vask::OutOfBoundException) << "index[" << i << "] bound[" << n << "]";
// or, for a class with constructor arguments,
//     throw vask::StdException(e) << VASK_THROW_SITE;
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <typeinfo>

#include "vask/AutoBuffer.h"

// The throw site of the enclosing function: its full signature as the
// compiler spells it, the source file and the line.
#define VASK_THROW_SITE ::vask::ExceptionArg(__PRETTY_FUNCTION__, __FILE__, __LINE__)

// Throws a fresh exception of the given class carrying the throw site;
// message fragments follow with <<.
#define VASK_THROW(ExceptionClass) throw ExceptionClass() << VASK_THROW_SITE

namespace vask {

enum exception_level_t : int32_t {
    EXCEPTION_LEVEL_SILENT = -999,
    EXCEPTION_LEVEL_DEBUG = 0,
    EXCEPTION_LEVEL_TRACE = 100,
    EXCEPTION_LEVEL_NOTICE = 200,
    EXCEPTION_LEVEL_WARNING = 400,
    EXCEPTION_LEVEL_FATAL = 800,
    EXCEPTION_LEVEL_CORE_DUMPED = 999,
    EXCEPTION_LEVEL_DEFAULT = 0,
};

extern const char* const EXCEPTION_LEVEL_SILENT_CSTRING;
extern const char* const EXCEPTION_LEVEL_DEBUG_CSTRING;
extern const char* const EXCEPTION_LEVEL_TRACE_CSTRING;
extern const char* const EXCEPTION_LEVEL_NOTICE_CSTRING;
extern const char* const EXCEPTION_LEVEL_WARNING_CSTRING;
extern const char* const EXCEPTION_LEVEL_FATAL_CSTRING;
extern const char* const EXCEPTION_LEVEL_CORE_DUMPED_CSTRING;
extern const char* const EXCEPTION_LEVEL_DEFAULT_CSTRING;
extern const char* const EXCEPTION_LEVEL_UNKNOWN_CSTRING;

// The name of the highest level not above `level`.
const char* to_cstring(exception_level_t level);

// A throw site. The texts are borrowed: throw sites pass literals.
class ExceptionArg {
public:
    ExceptionArg(const char* function, const char* file, int line)
        : _function(function), _file(file), _line(line) {}

    const char* _function;
    const char* _file;
    int _line;
};

// The data of every exception. Copying takes the message, name and stack
// over from the source, which is left with empty texts; so the copy a
// throw makes duplicates no text.
class ExceptionBase : public std::exception {
public:
    static const char* const DEFAULT_FILE;
    static const char* const DEFAULT_FUNCTION;

    ExceptionBase();
    ExceptionBase(const ExceptionBase& other);
    ExceptionBase& operator=(const ExceptionBase&) = delete;
    ~ExceptionBase() override;

    // Overridden by every BasicException level; see there.
    virtual void check_type() {}

protected:
    // The demangled name of the dynamic type, filled on first use.
    const char* _type_name() const;

    exception_level_t _level;
    mutable AutoBuffer _stack;
    mutable AutoBuffer _name;
    mutable AutoBuffer _msg;
    mutable AutoBuffer _all;
    ExceptionArg _arg;
};

// Gives every exception class appends that keep its concrete type, so
// that the final throw throws a Derived. Derived must be the class that
// derives from this instance; check_type() flags any other use.
template <class Derived, class Base>
class BasicException : public Base {
public:
    BasicException() {}
    BasicException(const BasicException& other) : Base(other) {}
    ~BasicException() override {}

    Derived& operator<<(const ExceptionArg& site) { return push(site); }
    Derived& push(const ExceptionArg& site) {
        this->_arg = site;
        return _checked();
    }

    Derived& operator<<(exception_level_t level) { return push(level); }
    Derived& push(exception_level_t level) {
        this->_level = level;
        return _checked();
    }

    // Appends the value in the text buffer's form for its type.
    template <typename T>
    Derived& operator<<(const T& value) {
        return push(value);
    }
    template <typename T>
    Derived& push(const T& value) {
        this->_msg << value;
        return _checked();
    }
    template <typename T1, typename T2>
    Derived& push(const T1& a, const T2& b) {
        this->_msg.push(a, b);
        return _checked();
    }

    Derived& pushf(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list ap;
        va_start(ap, format);
        this->_msg.vpushf(format, ap);
        va_end(ap);
        return _checked();
    }
    Derived& vpushf(const char* format, va_list ap) __attribute__((format(printf, 2, 0))) {
        this->_msg.vpushf(format, ap);
        return _checked();
    }

    // Warns in the message, and raises the level to a warning, when the
    // exception's dynamic type is not Derived: a class that forgot its own
    // BasicException level would otherwise be thrown sliced.
    void check_type() override {
        if (typeid(*this) != typeid(Derived)) {
            this->_msg << "WARNING: invalid definition of " << this->_type_name();
            if (this->_level < EXCEPTION_LEVEL_WARNING) {
                this->_level = EXCEPTION_LEVEL_WARNING;
            }
        }
    }

private:
    Derived& _checked() {
        check_type();
        return static_cast<Derived&>(*this);
    }
};

// The catch type of the whole system. Construction records the stack.
class Exception : public BasicException<Exception, ExceptionBase> {
public:
    static const char* const DEFAULT_LINE_DELIMITER;
    // Read at every construction and every all(); set only before threads
    // start, if at all.
    static size_t _s_stack_trace_level;
    static char _s_line_delimiter[10];

    Exception();
    Exception(const Exception& other) = default;
    ~Exception() override;

    // The message; "" when it has no storage.
    const char* what() const noexcept override;
    // Demangled name of the dynamic type, e.g. "vask::NullPointerException".
    const char* name() const;
    const char* stack() const;
    const char* file() const { return _arg._file; }
    int line() const { return _arg._line; }
    const char* function() const { return _arg._function; }
    int level() const { return _level; }
    const char* level_str() const { return to_cstring(_level); }
    // The full report: name, throw site, message and stack. Built by the
    // first call and kept; later appends do not show in it.
    const char* all() const;

    // Returns the previous level.
    static size_t set_stack_trace_level(size_t level);
    // Keeps at most nine characters; a NULL delimiter throws.
    static void set_line_delimiter(const char* delimiter);
    static const char* get_line_delimiter() { return _s_line_delimiter; }
};

class BadAllocException : public BasicException<BadAllocException, Exception> {};
class BadArgumentException : public BasicException<BadArgumentException, Exception> {};
class BadCastException : public BasicException<BadCastException, Exception> {};
class BadFormatStringException : public BasicException<BadFormatStringException, Exception> {};
class InvalidOperationException : public BasicException<InvalidOperationException, Exception> {};
class KeyNotFoundException : public BasicException<KeyNotFoundException, Exception> {};
class NotImplementedException : public BasicException<NotImplementedException, Exception> {};
class NullPointerException : public BasicException<NullPointerException, Exception> {};
class OutOfBoundException : public BasicException<OutOfBoundException, Exception> {};
class OverflowException : public BasicException<OverflowException, Exception> {};
class ParseErrorException : public BasicException<ParseErrorException, Exception> {};
class UnderflowException : public BasicException<UnderflowException, Exception> {};
class UnknownException : public BasicException<UnknownException, Exception> {};

// Wraps a standard exception: name() is the wrapped class, what() its text.
class StdException : public BasicException<StdException, Exception> {
public:
    explicit StdException(const std::exception& e);
    StdException(const StdException& other) = default;
};

}  // namespace vask

/*
 * Defines the exception family's data: level names, the text buffers of the base, lazy type
 * naming, stack capture at construction and the full report. Every Exception records up to
 * _s_stack_trace_level frames when it is constructed, with the shared _s_line_delimiter between
 * them. _type_name() demangles the dynamic type on first use. all() joins name, throw site,
 * message and stack once and keeps the result. The two statics are read without locking by every
 * construction.
 */
#include "vask/exception/vask_exception.h"

#include <cstring>

#include "vask/exception/stack_trace.h"

namespace vask {

const char* const EXCEPTION_LEVEL_SILENT_CSTRING = "EXCEPTION_LEVEL_SILENT";
const char* const EXCEPTION_LEVEL_DEBUG_CSTRING = "EXCEPTION_LEVEL_DEBUG";
const char* const EXCEPTION_LEVEL_TRACE_CSTRING = "EXCEPTION_LEVEL_TRACE";
const char* const EXCEPTION_LEVEL_NOTICE_CSTRING = "EXCEPTION_LEVEL_NOTICE";
const char* const EXCEPTION_LEVEL_WARNING_CSTRING = "EXCEPTION_LEVEL_WARNING";
const char* const EXCEPTION_LEVEL_FATAL_CSTRING = "EXCEPTION_LEVEL_FATAL";
const char* const EXCEPTION_LEVEL_CORE_DUMPED_CSTRING = "EXCEPTION_LEVEL_CORE_DUMPED";
// DEFAULT and DEBUG are the same level, so they share one name.
const char* const EXCEPTION_LEVEL_DEFAULT_CSTRING = "EXCEPTION_LEVEL_DEBUG";
const char* const EXCEPTION_LEVEL_UNKNOWN_CSTRING = "EXCEPTION_LEVEL_UNKNOWN";

// The tests run from the highest level down, so a value between two levels gets the lower one's
// name: 450 gives WARNING, 0 (also DEFAULT) gives DEBUG, and anything below -999 gives UNKNOWN.
const char* to_cstring(exception_level_t level) {
    if (level >= EXCEPTION_LEVEL_CORE_DUMPED) return EXCEPTION_LEVEL_CORE_DUMPED_CSTRING;
    if (level >= EXCEPTION_LEVEL_FATAL) return EXCEPTION_LEVEL_FATAL_CSTRING;
    if (level >= EXCEPTION_LEVEL_WARNING) return EXCEPTION_LEVEL_WARNING_CSTRING;
    if (level >= EXCEPTION_LEVEL_NOTICE) return EXCEPTION_LEVEL_NOTICE_CSTRING;
    if (level >= EXCEPTION_LEVEL_TRACE) return EXCEPTION_LEVEL_TRACE_CSTRING;
    if (level >= EXCEPTION_LEVEL_DEBUG) return EXCEPTION_LEVEL_DEBUG_CSTRING;
    if (level >= EXCEPTION_LEVEL_SILENT) return EXCEPTION_LEVEL_SILENT_CSTRING;
    return EXCEPTION_LEVEL_UNKNOWN_CSTRING;
}

const char* const ExceptionBase::DEFAULT_FILE = "<unknown-file>";
const char* const ExceptionBase::DEFAULT_FUNCTION = "<unknown-function>";

// _all is given 0 here and is sized only by the reserve in all().
ExceptionBase::ExceptionBase()
    : _level(EXCEPTION_LEVEL_DEFAULT),
      _stack(64),
      _name(32),
      _msg(256),
      _all(0),
      _arg(DEFAULT_FUNCTION, DEFAULT_FILE, 0) {}

ExceptionBase::ExceptionBase(const ExceptionBase& other)
    : std::exception(other),
      _level(other._level),
      _stack(0),
      _name(0),
      _msg(0),
      _all(64),
      _arg(other._arg) {
    // _all is not transferred; the copy builds its own report on its first all().
    _stack.transfer_from(other._stack);
    _name.transfer_from(other._name);
    _msg.transfer_from(other._msg);
}

ExceptionBase::~ExceptionBase() {}

const char* ExceptionBase::_type_name() const {
    // A source whose texts a copy took over has no storage left and stays
    // empty; its texts now belong to the copy.
    if (_name.empty() && _name.capacity() > 0) {
        demangle(_name, typeid(*this).name());
    }
    return _name.c_str();
}

const char* const Exception::DEFAULT_LINE_DELIMITER = "<CR>";
size_t Exception::_s_stack_trace_level = 10;
char Exception::_s_line_delimiter[10] = "<CR>";

Exception::Exception() {
    // Skipping one frame leaves out the capture itself, so the first
    // recorded frame is this constructor.
    stack_trace(_stack, _s_stack_trace_level, 1, 100, _s_line_delimiter);
}

Exception::~Exception() {}

const char* Exception::what() const noexcept {
    return _msg.c_str();
}

const char* Exception::name() const {
    return _type_name();
}

const char* Exception::stack() const {
    return _stack.c_str();
}

const char* Exception::all() const {
    // A non-empty _all is the stored report. A build always writes text, so the report is built
    // only once.
    if (!_all.empty()) {
        return _all.c_str();
    }
    const char* type_name = _type_name();
    const char* delimiter = _s_line_delimiter;
    // The 160 bytes on top of message and stack leave room for the fixed words, the type name and
    // the throw site.
    _all.reserve(_msg.size() + _stack.size() + 160);
    _all << "exception[" << type_name << "] was thrown at[" << delimiter << '\t' << _arg._file
         << ':' << _arg._line << ':' << _arg._function << delimiter << "] with message[" << _msg
         << "] stack:" << delimiter << _stack;
    return _all.c_str();
}

size_t Exception::set_stack_trace_level(size_t level) {
    size_t previous = _s_stack_trace_level;
    _s_stack_trace_level = level;
    return previous;
}

void Exception::set_line_delimiter(const char* delimiter) {
    if (delimiter == nullptr) {
        VASK_THROW(NullPointerException) << "line_delimiter is NULL";
    }
    // Example: "<LINE-BREAK>" has 12 characters and is cut to its first 9, "<LINE-BRE".
    size_t len = std::strlen(delimiter);
    if (len > sizeof(_s_line_delimiter) - 1) {
        len = sizeof(_s_line_delimiter) - 1;
    }
    std::memcpy(_s_line_delimiter, delimiter, len);
    _s_line_delimiter[len] = '\0';
}

StdException::StdException(const std::exception& e) {
    // Filling _name here means _type_name() finds it non-empty and keeps the wrapped class's name
    // instead of StdException's.
    demangle(_name, typeid(e).name());
    _msg << e.what();
}

}  // namespace vask

// The defaults of the value interface: the operations a kind does not
// support. Each builds its message from the value's run-time type name and
// dump, plus the operation's own arguments, and changes nothing.
#include "vask/var/IVar.h"

#include <typeinfo>

#include "vask/exception/vask_exception.h"

// Opens the message every unsupported operation starts with; the caller
// streams the operation's own keys and the closing bracket.
#define VASK_VAR_UNSUPPORTED(Exc) \
    VASK_THROW(Exc) << "type[" << typeid(*this).name() << "] this[" << this->dump(0)

namespace vask {
namespace var {

// Only the two-argument clone has a default here, and it raises NotImplementedException, whereas
// every other default in this file raises InvalidOperationException.
IVar& IVar::clone(vask::ResourcePool&, bool) const {
    VASK_VAR_UNSUPPORTED(NotImplementedException) << "]: clone interface has not been implemented.";
}

// A kind without a boolean reading fails here. So Bool::operator=(IVar&) given a dictionary throws
// from this call before the Bool's value is touched, and the message carries the source's level-0
// dump, such as its address and size.
bool IVar::to_bool() const {
    VASK_VAR_UNSUPPORTED(InvalidOperationException) << "]";
}

signed char IVar::to_int8() const {
    VASK_VAR_UNSUPPORTED(InvalidOperationException) << "]";
}

unsigned char IVar::to_uint8() const {
    VASK_VAR_UNSUPPORTED(InvalidOperationException) << "]";
}

short IVar::to_int16() const {
    VASK_VAR_UNSUPPORTED(InvalidOperationException) << "]";
}

unsigned short IVar::to_uint16() const {
    VASK_VAR_UNSUPPORTED(InvalidOperationException) << "]";
}

int IVar::to_int32() const {
    VASK_VAR_UNSUPPORTED(InvalidOperationException) << "]";
}

unsigned int IVar::to_uint32() const {
    VASK_VAR_UNSUPPORTED(InvalidOperationException) << "]";
}

long long IVar::to_int64() const {
    VASK_VAR_UNSUPPORTED(InvalidOperationException) << "]";
}

unsigned long long IVar::to_uint64() const {
    VASK_VAR_UNSUPPORTED(InvalidOperationException) << "]";
}

float IVar::to_float() const {
    VASK_VAR_UNSUPPORTED(InvalidOperationException) << "]";
}

double IVar::to_double() const {
    VASK_VAR_UNSUPPORTED(InvalidOperationException) << "]";
}

// Conversions add nothing after the closing bracket, because they have no argument to report.
raw_t IVar::to_raw() const {
    VASK_VAR_UNSUPPORTED(InvalidOperationException) << "]";
}

const char* IVar::c_str() const {
    VASK_VAR_UNSUPPORTED(InvalidOperationException) << "]";
}

size_t IVar::c_str_len() const {
    VASK_VAR_UNSUPPORTED(InvalidOperationException) << "]";
}

// size() has no default count; a kind must override it for size() to return at all.
size_t IVar::size() const {
    VASK_VAR_UNSUPPORTED(InvalidOperationException) << "]";
}

// Scalar assignments append the rejected value. Assigning 5 to a kind without operator=(int)
// throws with "type[...] this[...] assign from[5]", and the target keeps its value.
IVar& IVar::operator=(bool b) {
    VASK_VAR_UNSUPPORTED(InvalidOperationException) << "] assign from[" << b << "]";
}

IVar& IVar::operator=(signed char i) {
    VASK_VAR_UNSUPPORTED(InvalidOperationException) << "] assign from[" << i << "]";
}

IVar& IVar::operator=(unsigned char i) {
    VASK_VAR_UNSUPPORTED(InvalidOperationException) << "] assign from[" << i << "]";
}

IVar& IVar::operator=(short i) {
    VASK_VAR_UNSUPPORTED(InvalidOperationException) << "] assign from[" << i << "]";
}

IVar& IVar::operator=(unsigned short i) {
    VASK_VAR_UNSUPPORTED(InvalidOperationException) << "] assign from[" << i << "]";
}

IVar& IVar::operator=(int i) {
    VASK_VAR_UNSUPPORTED(InvalidOperationException) << "] assign from[" << i << "]";
}

IVar& IVar::operator=(unsigned int i) {
    VASK_VAR_UNSUPPORTED(InvalidOperationException) << "] assign from[" << i << "]";
}

IVar& IVar::operator=(long long i) {
    VASK_VAR_UNSUPPORTED(InvalidOperationException) << "] assign from[" << i << "]";
}

IVar& IVar::operator=(unsigned long long i) {
    VASK_VAR_UNSUPPORTED(InvalidOperationException) << "] assign from[" << i << "]";
}

IVar& IVar::operator=(float f) {
    // The float is widened to double for streaming, so it prints through the double formatter.
    VASK_VAR_UNSUPPORTED(InvalidOperationException)
        << "] assign from[" << static_cast<double>(f) << "]";
}

IVar& IVar::operator=(double d) {
    VASK_VAR_UNSUPPORTED(InvalidOperationException) << "] assign from[" << d << "]";
}

IVar& IVar::operator=(const char* cstr) {
    VASK_VAR_UNSUPPORTED(InvalidOperationException) << "] assign from[" << cstr << "]";
}

IVar& IVar::operator=(const vask::string& str) {
    VASK_VAR_UNSUPPORTED(InvalidOperationException) << "] assign from[" << str << "]";
}
// The raw value is described by its data member and its length, the length cast to unsigned long
// for streaming.
IVar& IVar::operator=(const raw_t& raw) {
    VASK_VAR_UNSUPPORTED(InvalidOperationException)
        << "] assign from raw[data:" << raw.data
        << ", length:" << static_cast<unsigned long>(raw.length) << "]";
}

IVar& IVar::get(size_t idx) {
    VASK_VAR_UNSUPPORTED(InvalidOperationException) << "] index[" << idx << "]";
}

// The default-value overloads also dump the default at level 0; the default is only reported and
// is never returned here.
IVar& IVar::get(size_t idx, IVar& default_value) {
    VASK_VAR_UNSUPPORTED(InvalidOperationException)
        << "] index[" << idx << "] default[" << default_value.dump(0) << "]";
}

const IVar& IVar::get(size_t idx) const {
    VASK_VAR_UNSUPPORTED(InvalidOperationException) << "] index[" << idx << "]";
}

const IVar& IVar::get(size_t idx, const IVar& default_value) const {
    VASK_VAR_UNSUPPORTED(InvalidOperationException)
        << "] index[" << idx << "] default[" << default_value.dump(0) << "]";
}

void IVar::set(size_t idx, IVar& value_) {
    VASK_VAR_UNSUPPORTED(InvalidOperationException)
        << "] index[" << idx << "] value[" << value_.dump(0) << "]";
}

bool IVar::del(size_t idx) {
    VASK_VAR_UNSUPPORTED(InvalidOperationException) << "] index[" << idx << "]";
}

// Array iteration has no default range; even an empty traversal throws on a kind that does not
// override these.
ArrayConstIterator IVar::array_begin() const {
    VASK_VAR_UNSUPPORTED(InvalidOperationException) << "]";
}

ArrayIterator IVar::array_begin() {
    VASK_VAR_UNSUPPORTED(InvalidOperationException) << "]";
}

ArrayConstIterator IVar::array_end() const {
    VASK_VAR_UNSUPPORTED(InvalidOperationException) << "]";
}

ArrayIterator IVar::array_end() {
    VASK_VAR_UNSUPPORTED(InvalidOperationException) << "]";
}

// operator[] takes an int, unlike get(size_t), so a negative index shows as signed in the message.
const IVar& IVar::operator[](int idx) const {
    VASK_VAR_UNSUPPORTED(InvalidOperationException) << "] index[" << idx << "]";
}

IVar& IVar::operator[](int idx) {
    VASK_VAR_UNSUPPORTED(InvalidOperationException) << "] index[" << idx << "]";
}

// Name-based access is what BasicDict overrides; a value that does not override it throws here
// naming the key.
IVar& IVar::get(const vask::string& name) {
    VASK_VAR_UNSUPPORTED(InvalidOperationException) << "] name[" << name << "]";
}

IVar& IVar::get(const vask::string& name, IVar& default_value) {
    VASK_VAR_UNSUPPORTED(InvalidOperationException)
        << "] name[" << name << "] default[" << default_value.dump(0) << "]";
}

const IVar& IVar::get(const vask::string& name) const {
    VASK_VAR_UNSUPPORTED(InvalidOperationException) << "] name[" << name << "]";
}

const IVar& IVar::get(const vask::string& name, const IVar& default_value) const {
    VASK_VAR_UNSUPPORTED(InvalidOperationException)
        << "] name[" << name << "] default[" << default_value.dump(0) << "]";
}

void IVar::set(const vask::string& name, IVar& value_) {
    VASK_VAR_UNSUPPORTED(InvalidOperationException)
        << "] name[" << name << "] value[" << value_.dump(0) << "]";
}

bool IVar::del(const vask::string& name) {
    VASK_VAR_UNSUPPORTED(InvalidOperationException) << "] name[" << name << "]";
}

const IVar& IVar::operator[](const vask::string& name) const {
    VASK_VAR_UNSUPPORTED(InvalidOperationException) << "] name[" << name << "]";
}

IVar& IVar::operator[](const vask::string& name) {
    // Unlike BasicDict's mutable operator[], this default never inserts; it throws even for
    // assignment through the result.
    VASK_VAR_UNSUPPORTED(InvalidOperationException) << "] name[" << name << "]";
}

DictConstIterator IVar::dict_begin() const {
    VASK_VAR_UNSUPPORTED(InvalidOperationException) << "]";
}

// BasicDict::operator=(IVar&) checks is_dict() before calling dict_begin(), so a non-dictionary
// source fails there with its dump before reaching this default.
DictIterator IVar::dict_begin() {
    VASK_VAR_UNSUPPORTED(InvalidOperationException) << "]";
}

DictConstIterator IVar::dict_end() const {
    VASK_VAR_UNSUPPORTED(InvalidOperationException) << "]";
}

DictIterator IVar::dict_end() {
    VASK_VAR_UNSUPPORTED(InvalidOperationException) << "]";
}

// params is dumped at level 1 for more detail, while self in the next overload stays at level 0.
IVar& IVar::operator()(IVar& params, vask::ResourcePool&) {
    VASK_VAR_UNSUPPORTED(InvalidOperationException) << "] params[" << params.dump(1) << "]";
}

IVar& IVar::operator()(IVar& self, IVar& params, vask::ResourcePool&) {
    VASK_VAR_UNSUPPORTED(InvalidOperationException)
        << "] self[" << self.dump(0) << "] params[" << params.dump(1) << "]";
}

}  // namespace var
}  // namespace vask

// UTF-8 lead bytes in the old, up-to-six-byte scheme, which the lenient
// conversions and the strict test still read.
#pragma once

// Bytes in the form a lead byte starts: 0 for a continuation byte (0x80 to
// 0xBF) and for 0xFE and 0xFF, which start nothing.
constexpr unsigned int utf8_form_length(unsigned char lead) {
    return lead < 0x80   ? 1
           : lead < 0xC0 ? 0
           : lead < 0xE0 ? 2
           : lead < 0xF0 ? 3
           : lead < 0xF8 ? 4
           : lead < 0xFC ? 5
           : lead < 0xFE ? 6
                         : 0;
}

// The length marker of a lead byte of a form of 2 to 6 bytes; the lead
// contributes its bits outside it.
constexpr unsigned int utf8_lead_marker(unsigned int length) {
    return length < 2 ? 0 : (0xFF00u >> length) & 0xFFu;
}

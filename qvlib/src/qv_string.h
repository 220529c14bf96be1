// Small byte-string utilities: word splitting by a character-class table
// (with a variant that takes GB2312 double-byte characters as words of their
// own), ASCII lower-casing, a case-insensitive comparison and bounded copy
// and concatenation. Pure functions over caller buffers; any thread may use
// them. The word buffers must hold the longest word of their source.
#pragma once

#include <stddef.h>

// Case tables indexed by the unsigned byte: A to Z map to a to z, every
// other byte to itself. Both names show the same constant table.
extern const unsigned char (&QV_CHAR_ALPHA_LOW)[256];
extern const unsigned char (&G_MAP)[256];

// A character-class table has 256 entries indexed by the unsigned byte; a
// non-zero entry marks a word character. Copies the next word of src into
// word (empty at the end of the text) and answers where the word after it
// starts, or the terminating NUL.
char* qv_sgetw(char* src, char* word, char* table);
// As qv_sgetw, and a GB2312 character (a byte of 176 to 247 followed by one
// of 161 to 254) starts a word too; a word starting with a byte of 128 or
// more is that byte and the next one.
char* qv_sgetw_ana(char* src, char* word, char* table);

// 0 when the first n bytes match ignoring ASCII case; otherwise n - i, i
// being the index of the first difference.
int qv_strncasecmp(const char* s1, const char* s2, size_t n);
int qv_tolower(int c);
// 1, or 0 when an argument is null.
int qv_tolowerstr(char* dst, const char* src);
int qv_tolowerstr_singlebuf(char* str);

// The BSD contracts: the answer is the length the result would have had
// without the size limit, so an answer of size or more means it was cut.
size_t qv_strlcpy(char* dst, const char* src, size_t size);
size_t qv_strlcat(char* dst, const char* src, size_t size);

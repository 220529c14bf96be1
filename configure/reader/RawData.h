// One configuration file held whole in memory: a working copy whose line
// terminators (LF, CR and NUL) are overwritten with NUL so that every line is
// a C string in place, and an untouched copy for the raw dump. Owned by its
// Reader; not thread-safe.
#pragma once

#include <stddef.h>

#include <vector>

namespace vexcfg {

class RawData {
public:
    RawData();
    ~RawData();

    // Reads the file and splits it: 0, or -1 after a warning.
    int load(const char* filename);
    // Drops the text and answers a buffer with room for size bytes and a NUL,
    // for the caller to fill before rebuild(); NULL without memory.
    char* getRebuildBuffer(size_t size);
    // Splits the working text into lines: 0, or -1 for an empty text.
    int rebuild();
    // The untouched text and its length.
    const char* dump(size_t* size) const;

    size_t lineNum() const { return _lnum; }
    size_t size() const { return _fsize; }
    // Start of line idx, NULL outside 0 .. lineNum() - 1.
    const char* getLine(int idx) const;

private:
    RawData(const RawData&) = delete;
    RawData& operator=(const RawData&) = delete;

    static const size_t kPageSize = 4096;
    static size_t bufferSize(size_t text_size) { return (text_size / kPageSize + 1) * kPageSize; }

    std::vector<size_t> _line;
    size_t _lnum;
    char* _file;
    char* _file_original;
    size_t _fsize;
    size_t _bufsize;
};

}  // namespace vexcfg

#include "configure/reader/RawData.h"

#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "configure/utils/ConfigLog.h"

namespace vexcfg {

RawData::RawData() : _lnum(0), _file(NULL), _file_original(NULL), _fsize(0), _bufsize(0) {}

RawData::~RawData() {
    free(_file);
    free(_file_original);
}

int RawData::load(const char* filename) {
    VEXCFG_LOG(trace, "Config : RawData read file [%s]", filename);
    struct stat st;
    if (stat(filename, &st) != 0) {
        VEXCFG_LOG(warning, "I can't stat [%s]", filename);
        return -1;
    }
    // Opened without blocking, so a FIFO cannot hold the load until some
    // writer turns up; only a regular file has the size read below.
    int fd = open(filename, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        VEXCFG_LOG(warning, "I can't open [%s]", filename);
        return -1;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        VEXCFG_LOG(warning, "I can't read [%s]: not a regular file", filename);
        close(fd);
        return -1;
    }
    size_t size = static_cast<size_t>(st.st_size);
    char* buffer = getRebuildBuffer(size);
    if (buffer == NULL) {
        VEXCFG_LOG(warning, "malloc failed.");
        close(fd);
        return -1;
    }
    ssize_t got = size > 0 ? read(fd, buffer, size) : 0;
    close(fd);
    if (got < 0 || static_cast<size_t>(got) != size) {
        VEXCFG_LOG(warning, "Read file %s error...", filename);
        free(_file);
        _file = NULL;
        return -1;
    }
    return rebuild();
}

char* RawData::getRebuildBuffer(size_t size) {
    free(_file);
    _file = NULL;
    _line.clear();
    _lnum = 0;
    // Rounding such a size up to whole pages would wrap to a tiny buffer
    // that the caller then fills with size bytes.
    if (size > SIZE_MAX - kPageSize) {
        _fsize = 0;
        _bufsize = 0;
        return NULL;
    }
    _fsize = size;
    _bufsize = bufferSize(size);
    // Zeroed so that the copy for the dump never holds stray bytes.
    _file = static_cast<char*>(calloc(_bufsize, 1));
    return _file;
}

int RawData::rebuild() {
    if (_file == NULL || _fsize == 0) {
        VEXCFG_LOG(warning, "The rebuild buffer is empty.");
        return -1;
    }
    free(_file_original);
    _file_original = static_cast<char*>(malloc(_bufsize));
    if (_file_original != NULL) {
        memcpy(_file_original, _file, _bufsize);
        _file_original[_fsize] = '\0';
    } else {
        VEXCFG_LOG(notice, "Failed to create a copy of file.");
    }
    _line.clear();
    _line.push_back(0);
    for (size_t i = 0; i < _fsize; ++i) {
        char c = _file[i];
        if (c == '\n' || c == '\r' || c == '\0') {
            _file[i] = '\0';
            _line.push_back(i + 1);
        }
    }
    _file[_fsize] = '\0';
    _lnum = _line.size();
    _line.push_back(_fsize);
    return 0;
}

const char* RawData::dump(size_t* size) const {
    if (size != NULL) *size = _fsize;
    return _file_original;
}

const char* RawData::getLine(int idx) const {
    if (idx < 0 || static_cast<size_t>(idx) >= _lnum || _file == NULL) return NULL;
    return _file + _line[idx];
}

}  // namespace vexcfg

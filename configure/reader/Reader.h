// Parses one configuration file (or text rebuilt from memory) line by line
// into a Configure through its section cursor. A reader lives as long as its
// Configure: units point at its file name and the dump needs its text.
#pragma once

#include <stddef.h>

#include "configure/ConfigTypes.h"
#include "configure/reader/RawData.h"

namespace vexcfg {

class Configure;

class Reader {
public:
    struct pair_t {
        str_t key;
        str_t value;
    };

    Reader();

    // Reads file into cfg: 0, or -1 when the file cannot be read or any line
    // failed (each bad line is logged with its number and skipped).
    int read(const char* file, Configure* cfg);
    // Parses the text placed through getRebuildBuffer; $include is ignored.
    int rebuild(Configure* cfg);
    char* getRebuildBuffer(size_t size) { return _fd.getRebuildBuffer(size); }
    const char* dump(size_t* size) const { return _fd.dump(size); }

    int build(Configure* cfg);
    // One line: 0, or -1 when it is not valid.
    int push(Configure* cfg, const char* buf, size_t length);
    int sectionParser(const char* buf, size_t length, str_t* name);
    int keyParser(const char* buf, size_t length, pair_t* pair);
    // The one word in [from, to), with only white space around it.
    int getWord(const char* from, const char* to, str_t* word);
    // The text without leading and trailing white space.
    static str_t get_middle(const char* from, const char* to);

    const char* fileName() const { return _cur_file.c_str(); }
    int lineNum() const { return _cur_line; }

private:
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    RawData _fd;
    str_t _cur_file;
    int _cur_line;
    bool _isRebuild;
};

}  // namespace vexcfg

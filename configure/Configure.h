// One loaded configuration: the root section "GLOBAL" of the tree, the
// readers of the main file and its includes, and a cached raw dump. An object
// is loaded once (load, load_ex, getRebuildBuffer + rebuild); a reload uses a
// new object. After loading it is only read, and several threads may read it.
#pragma once

#include <time.h>

#include <vector>

#include "configure/ConfigArray.h"
#include "configure/ConfigGroup.h"
#include "configure/reader/Reader.h"

namespace confIDL {
struct idl_t;
}

namespace vexcfg {

// The deepest include level read: the main file is 0, a file it includes 1.
enum { MAX_INCLUDE_DEPTH = 1 };

class Configure : public ConfigGroup {
public:
    Configure();
    virtual ~Configure();

    virtual ConfigUnit& operator=(ConfigUnit& unit);

    // Reads conf from the directory path ("" for the current one) and the
    // files it includes: 0 loaded, 1 bad arguments or object already used,
    // 2 constraint check failed, 3 a file could not be read or had bad lines.
    // range names a constraint file in path: the tree is checked against
    // it and repaired (defaults, arrays, sections created).
    int load(const char* path, const char* conf, const char* range = NULL, int version = 0);
    // load with tracking of sections opened more than once (dupLevel 0-3);
    // also answers DUPLICATED_GROUP (12) at levels 1 and 2.
    int load_ex(const char* path, const char* conf, const char* range = NULL, int dupLevel = 0,
                int version = 0);
    // Checks the tree against the constraint file range (taken as given,
    // not joined with the load directory): 0, 2 failed, 1 no file name.
    int check_once(const char* range, int version = 0);

    // The text of every file read, joined by "\n[GLOBAL]\n"; owned by this
    // object and built once.
    char* dump(size_t* size);
    // Loads configuration text from memory: fill the size bytes of the
    // answered buffer, then call rebuild().
    char* getRebuildBuffer(size_t size);
    int rebuild();
    // The latest modification time of the files read, 0 when one cannot be
    // stat'ed.
    time_t lastConfigModify();
    // Loads a dictionary of values, written out as configuration text and
    // read back: the result of rebuild(), or -1 for a value that cannot be
    // written (not a dictionary, arrays of arrays, mixed arrays).
    int loadIVar(const vask::var::IVar& ivar);

    // Used by the reader.
    void pushSubReader(const char* conf, int level);
    void changeSection(str_t path);
    void pushPair(const str_t& key, const str_t& value);

private:
    struct ReaderNode {
        str_t filename;
        Reader* reader;
        int level;
    };

    Configure(const Configure&) = delete;
    Configure& operator=(const Configure&) = delete;

    int load_1_0(const char* path, const char* conf, const char* range);

    std::vector<ReaderNode*> _readers;
    str_t _path;
    Reader* _cur_reader;
    int _cur_level;
    char* _dump_buffer;
    size_t _dump_size;
    confIDL::idl_t* _idl;  // the compiled constraint file of load, kept until destruction
    ConfigGroup* _section;
    int _depth;
};

}  // namespace vexcfg

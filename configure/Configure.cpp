/*
 * Builds the configuration tree rooted at this object, either from a main file and the files it
 * includes or from text placed in memory. load queues one ReaderNode per file through
 * pushSubReader. Each reader parses its file and calls back changeSection and pushPair, which
 * place sections and keys using the cursor _section/_depth. After reading, an optional constraint
 * file is compiled with confIDL and run over the tree. A non-empty _readers marks the object as
 * used: load and getRebuildBuffer both refuse it. dump and lastConfigModify then work over the
 * same reader list.
 */
#include "configure/Configure.h"

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "configure/ConfigException.h"
#include "configure/compiler/idl.h"
#include "configure/constraint/Constraint.h"
#include "configure/utils/ConfigLog.h"

namespace vexcfg {

// _cur_level starts at -1, so a pushSubReader with a negative level before any file is read lands
// on level 0.
Configure::Configure()
    : ConfigGroup("GLOBAL", NULL),
      _cur_reader(NULL),
      _cur_level(-1),
      _dump_buffer(NULL),
      _dump_size(0),
      _idl(NULL),
      _section(this),
      _depth(0) {}

// Each ReaderNode owns its Reader. The dump buffer came from malloc, and free_idl accepts the NULL
// left when no constraint file was loaded.
Configure::~Configure() {
    for (size_t i = 0; i < _readers.size(); ++i) {
        delete _readers[i]->reader;
        delete _readers[i];
    }
    free(_dump_buffer);
    confIDL::free_idl(_idl);
    // The tree's units point at the readers' file names, but nothing reads
    // them while the tree is destroyed.
}

ConfigUnit& Configure::operator=(ConfigUnit& unit) {
    return ConfigUnit::operator=(unit);
}

int Configure::load(const char* path, const char* conf, const char* range, int /*version*/) {
    return load_1_0(path, conf, range);
}

int Configure::load_1_0(const char* path, const char* conf, const char* range) {
    // A NULL conf is accepted when range is given. No file is then queued, and the constraint
    // check runs over an empty tree.
    if (path == NULL || (conf == NULL && range == NULL)) {
        VEXCFG_LOG(warning, "Configure.load : path or filename error...");
        return ERROR;
    }
    // An empty path means the current directory, and included files are joined to the same
    // directory.
    _path = path[0] != '\0' ? path : ".";
    if (!_readers.empty()) {
        VEXCFG_LOG(warning,
                   "Configure.load : Configure can't be reused, create a new object for load.");
        return ERROR;
    }
    pushSubReader(conf, 0);
    // Included files are queued while earlier ones are read, so the size is
    // taken afresh each round.
    for (size_t i = 0; i < _readers.size(); ++i) {
        ReaderNode* node = _readers[i];
        _cur_reader = node->reader;
        _cur_level = node->level;
        // The cursor is reset for each file, so every file, including an included one, starts at
        // the root rather than in the section where the previous file stopped.
        _section = this;
        _depth = 0;
        _at_file = node->filename.c_str();
        if (node->reader->read(node->filename.c_str(), this) != 0) {
            VEXCFG_LOG(warning, "Reader configure file [%s] error. Stop.", node->filename.c_str());
            // On failure the readers stay queued and the partly built tree remains, so the object
            // still refuses a second load.
            _cur_reader = NULL;
            return CONFIG_ERROR;
        }
    }
    _cur_reader = NULL;
    if (range != NULL && range[0] != '\0') {
        // Unlike check_once, the constraint file is joined with the load directory. Its compiled
        // form is kept in _idl until destruction.
        str_t range_path = _path;
        range_path.append("/");
        range_path.append(range);
        confIDL::free_idl(_idl);
        _idl = confIDL::alloc_idl();
        confIDL::load_idl(range_path.c_str(), _idl);
        Constraint constraint;
        if (constraint.run(_idl, this) != 0) return CONSTRAINT_ERROR;
    }
    return OK;
}

int Configure::load_ex(const char* path, const char* conf, const char* range, int dupLevel,
                       int version) {
    // Any level outside 0 to 3 is refused before anything is read.
    if (dupLevel < 0 || dupLevel > 3) {
        VEXCFG_LOG(warning, "Configure.load_ex : parameter @dupLevel is wrong.");
        return ERROR;
    }
    _dupLevel = dupLevel;
    if (dupLevel != 0) _dupMap.create(256);
    int result = load(path, conf, range, version);
    if (result != OK) return result;
    // After a successful load, the answer is printGroup's result.
    return printGroup();
}

int Configure::check_once(const char* range, int /*version*/) {
    if (range == NULL) {
        VEXCFG_LOG(warning, "Configure.check_once : range filename error...");
        return ERROR;
    }
    // The compiled constraints are freed at once here, unlike in load.
    confIDL::idl_t* idl = confIDL::alloc_idl();
    confIDL::load_idl(range, idl);
    Constraint constraint;
    int result = constraint.run(idl, this);
    confIDL::free_idl(idl);
    return result != 0 ? CONSTRAINT_ERROR : OK;
}

void Configure::pushSubReader(const char* conf, int level) {
    if (conf == NULL) return;
    // A negative level means the file is included from the one being read. For example, an include
    // in the main file (level 0) gets level 1, and an include inside that gets level 2, which
    // exceeds MAX_INCLUDE_DEPTH and is skipped with only a warning.
    if (level < 0) level = _cur_level + 1;
    VEXCFG_LOG(debug, "Config $include : %s, MAX_DEPTH=%d, level=%d", conf, MAX_INCLUDE_DEPTH,
               level);
    if (level > MAX_INCLUDE_DEPTH) {
        VEXCFG_LOG(warning, "Config error: Max $include level is %d [%s:%d]", MAX_INCLUDE_DEPTH,
                   _cur_reader != NULL ? _cur_reader->fileName() : "NULL",
                   _cur_reader != NULL ? _cur_reader->lineNum() : 0);
        return;
    }
    ReaderNode* node = new ReaderNode;
    // Includes resolve against the load directory, not against the including file's directory.
    node->filename = _path;
    node->filename.append("/");
    node->filename.append(conf);
    node->reader = new Reader();
    node->level = level;
    _readers.push_back(node);
    VEXCFG_LOG(trace, "Config : $include : %s, level=%d", node->filename.c_str(), level);
}

void Configure::changeSection(str_t path) {
    VEXCFG_LOG(debug, "Configure: This is [%s], current section[%s], depth=%d, father[%s]",
               getName(), _section->getName(), _depth,
               _section->getFather() != NULL ? _section->getFather()->getName() : "NULL");
    // Leading dots make a header relative to the current depth. For example, "..b" at depth 3
    // climbs one father to depth 2 and then resolves "b" from there. More dots than the current
    // depth throws, and a header without dots restarts from the root.
    size_t dots = 0;
    while (dots < path.size() && path.c_str()[dots] == '.') ++dots;
    if (dots > 0) {
        if (static_cast<size_t>(_depth) < dots) {
            VEXCFG_LOG(warning, "Configure : Section Error [%s] Ignored.", path.c_str());
            VASK_THROW(ConfigException);
        }
        while (static_cast<size_t>(_depth) > dots && _section->getFather() != NULL) {
            _section = _section->getFather();
            --_depth;
        }
        path = path.substr(dots, str_t::npos);
    } else {
        _section = this;
        _depth = 0;
    }
    ConfigGroup* start = _section;
    int start_depth = _depth;
    ConfigUnit* found = NULL;
    try {
        // relativeSection can advance _depth through the pointer, so both values are restored if
        // it throws.
        found = _section->relativeSection(this, path, &_depth);
    } catch (ConfigException&) {
        // Keep the cursor's section and depth in step for the next header.
        _section = start;
        _depth = start_depth;
        throw;
    }
    // When no section is found, the cursor stays where the climb left it, not in the section the
    // previous header opened.
    if (found == NULL) {
        _section = start;
        _depth = start_depth;
    } else {
        _section = static_cast<ConfigGroup*>(found);
    }
    VEXCFG_LOG(trace, "Config : Now _section in : [%s]", _section->getName());
}

void Configure::pushPair(const str_t& key, const str_t& value) {
    // The unit keeps the reader and the current section. If push throws, the unit was never
    // adopted by the tree and is deleted here.
    ConfigUnit* unit = new ConfigUnit(key, value, _cur_reader, _section);
    try {
        _section->push(key, unit);
    } catch (ConfigException&) {
        delete unit;
        throw;
    }
}

char* Configure::dump(size_t* size) {
    // The buffer is built once. Later calls answer the same pointer and size even if files change
    // on disk.
    if (_dump_buffer != NULL) {
        if (size != NULL) *size = _dump_size;
        return _dump_buffer;
    }
    if (_readers.empty()) return NULL;
    static const char kSeparator[] = "\n[GLOBAL]\n";
    const size_t separator_size = sizeof(kSeparator) - 1;
    size_t total = 0;
    // The first pass only sums sizes, with one separator between each pair of files. For example,
    // files of 100 and 50 bytes give 160, since the separator is 10 bytes.
    for (size_t i = 0; i < _readers.size(); ++i) {
        size_t length = 0;
        const char* text = _readers[i]->reader->dump(&length);
        VEXCFG_LOG(notice, "dump file : %s, size=%zu", _readers[i]->filename.c_str(), length);
        if (text == NULL) return NULL;
        total += length;
        if (i > 0) total += separator_size;
    }
    // The size is rounded up to whole 4096-byte blocks and always exceeds total, which leaves room
    // for the NUL. A total of 4096 takes 8192 bytes.
    char* buffer = static_cast<char*>(malloc((total / 4096 + 1) * 4096));
    if (buffer == NULL) {
        VEXCFG_LOG(warning, "Can't build dump buffer");
        return NULL;
    }
    size_t copied = 0;
    for (size_t i = 0; i < _readers.size(); ++i) {
        if (i > 0) {
            memcpy(buffer + copied, kSeparator, separator_size);
            copied += separator_size;
        }
        size_t length = 0;
        const char* text = _readers[i]->reader->dump(&length);
        memcpy(buffer + copied, text, length);
        copied += length;
    }
    // The second pass must copy exactly what the first one counted, or the buffer is dropped and
    // NULL is answered.
    if (copied != total) {
        VEXCFG_LOG(warning, "What's wrong??? _dump_size(%zu) != real size(%zu)", total, copied);
        free(buffer);
        return NULL;
    }
    buffer[total] = '\0';
    _dump_buffer = buffer;
    _dump_size = total;
    if (size != NULL) *size = total;
    return _dump_buffer;
}

char* Configure::getRebuildBuffer(size_t size) {
    if (!_readers.empty()) {
        VEXCFG_LOG(warning,
                   "getRebuildBuffer : This Configure Object can't be re-used. Create a new one.");
        return NULL;
    }
    // Memory text is registered as a level-0 reader under a fixed name, which also marks the
    // object as used.
    pushSubReader("RebuildConfigure", 0);
    return _readers[0]->reader->getRebuildBuffer(size);
}

int Configure::rebuild() {
    // rebuild needs getRebuildBuffer first. Like load, it starts the cursor at the root.
    if (_readers.empty()) return -1;
    _cur_reader = _readers[0]->reader;
    _cur_level = 0;
    _section = this;
    _depth = 0;
    int result = _cur_reader->rebuild(this);
    _cur_reader = NULL;
    return result;
}

time_t Configure::lastConfigModify() {
    // The answer is also 0 when no file was read.
    time_t latest = 0;
    for (size_t i = 0; i < _readers.size(); ++i) {
        struct stat st;
        if (stat(_readers[i]->filename.c_str(), &st) != 0) {
            VEXCFG_LOG(warning, "Check lastConfigModify : I can't stat file [%s]",
                       _readers[i]->filename.c_str());
            return 0;
        }
        if (st.st_mtime > latest) latest = st.st_mtime;
    }
    return latest;
}

}  // namespace vexcfg

/*
 * Parses configuration text one line at a time into a Configure. read and rebuild first fill the
 * line store, from a file or from the rebuild buffer, and then call build. build numbers each line
 * for the logs and for cfg, then hands it to push. push skips blank and comment lines and sends
 * section headers to changeSection. It turns $include lines into sub-readers and sends other
 * key:value lines to pushPair.
 */
#include "configure/reader/Reader.h"

#include <ctype.h>
#include <string.h>

#include "configure/ConfigException.h"
#include "configure/Configure.h"
#include "configure/utils/ConfigLog.h"
#include "configure/utils/Trans.h"

namespace vexcfg {

namespace {

bool is_blank(char c) {
    return isspace(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

Reader::Reader() : _cur_line(0), _isRebuild(false) {}

int Reader::read(const char* file, Configure* cfg) {
    if (_fd.load(file) != 0) return -1;
    _cur_file = file;
    return build(cfg);
}

int Reader::rebuild(Configure* cfg) {
    // The flag is set before parsing so that push skips each $include line met in the rebuilt
    // text.
    _isRebuild = true;
    if (_fd.rebuild() != 0) return -1;
    _cur_file = "rebuild";
    return build(cfg);
}

int Reader::build(Configure* cfg) {
    int result = 0;
    size_t lines = _fd.lineNum();
    for (size_t i = 0; i < lines; ++i) {
        // Reported and stored line numbers start at 1, while getLine takes the 0-based index.
        int n = static_cast<int>(i + 1);
        _cur_line = n;
        cfg->setLine(n);
        const char* line = _fd.getLine(static_cast<int>(i));
        if (push(cfg, line, strlen(line)) != 0) {
            // A bad line is reported and skipped; the rest of the file still loads.
            VEXCFG_LOG(warning, "Error [File:%s, Line:%d] %s", _cur_file.c_str(), n, line);
            result = -1;
        }
    }
    // -1 tells lineNum callers that no line is being parsed any more.
    _cur_line = -1;
    return result;
}

int Reader::push(Configure* cfg, const char* buf, size_t /*length*/) {
    while (*buf != '\0' && is_blank(*buf)) ++buf;
    // Leading white space was skipped first, so an indented '#' line is a comment too.
    if (*buf == '\0' || *buf == '#') return 0;
    // The length argument is ignored; the length is taken again from the trimmed start.
    size_t length = strlen(buf);
    try {
        if (*buf == '[') {
            str_t name;
            // For example "[ db ]  # note" gives the name "db".
            if (sectionParser(buf, length, &name) != 0) return -1;
            VEXCFG_LOG(trace, "Configure Reader: Change section to : [%s]", name.c_str());
            cfg->changeSection(name);
            return 0;
        }
        pair_t pair;
        if (keyParser(buf, length, &pair) != 0) return -1;
        if (pair.key == "$include") {
            VEXCFG_LOG(trace, "Configure Reader: read $include : %s", pair.value.c_str());
            if (_isRebuild) {
                VEXCFG_LOG(trace, "Configure : I am rebuilding, $include is ignored.");
                return 0;
            }
            str_t name;
            Trans::str2str(pair.value, name);
            cfg->pushSubReader(name.c_str(), -1);
            return 0;
        }
        VEXCFG_LOG(trace, "Configure Reader: read key[%s] value[%s]", pair.key.c_str(),
                   pair.value.c_str());
        cfg->pushPair(pair.key, pair.value);
        return 0;
    } catch (ConfigException&) {
        // The cause was logged where the exception was thrown.
        return -1;
    } catch (...) {
        VEXCFG_LOG(warning, "Configure Reader: Unknown exception.");
        return -1;
    }
}

int Reader::sectionParser(const char* buf, size_t length, str_t* name) {
    const char* end = buf + length;
    // The first ']' closes the name; only one word may stand between '[' and it.
    const char* close = static_cast<const char*>(memchr(buf, ']', length));
    if (close == NULL) return -1;
    if (getWord(buf + 1, close, name) != 0) return -1;
    // After ']' only white space may follow, or a '#' that ends the check, so "[a] b" fails.
    for (const char* p = close + 1; p < end; ++p) {
        if (*p == '#') break;
        if (!is_blank(*p)) return -1;
    }
    return 0;
}

int Reader::keyParser(const char* buf, size_t length, pair_t* pair) {
    const char* colon = static_cast<const char*>(memchr(buf, ':', length));
    // A colon at the very start would leave an empty key.
    if (colon == NULL || colon == buf) return -1;
    if (getWord(buf, colon, &pair->key) != 0 || pair->key.size() == 0) return -1;
    // The value is only trimmed; a '#' after it stays part of the value.
    pair->value = get_middle(colon + 1, buf + length);
    return 0;
}

int Reader::getWord(const char* from, const char* to, str_t* word) {
    // An empty or reversed range has no word.
    if (from >= to) return -1;
    const char* p = from;
    while (p < to && is_blank(*p)) ++p;
    if (p == to) {
        // White space alone is taken as the word; the name check refuses it.
        *word = str_t(from, static_cast<size_t>(to - from));
        return 0;
    }
    const char* start = p;
    while (p < to && !is_blank(*p)) ++p;
    const char* stop = p;
    while (p < to && is_blank(*p)) ++p;
    // Anything left after the trailing blanks is a second word, so "a b" fails.
    if (p != to) return -1;
    *word = str_t(start, static_cast<size_t>(stop - start));
    return 0;
}

str_t Reader::get_middle(const char* from, const char* to) {
    while (from < to && is_blank(*from)) ++from;
    while (to > from && is_blank(*(to - 1))) --to;
    // The result is empty when the range holds only white space.
    return str_t(from, static_cast<size_t>(to - from));
}

}  // namespace vexcfg

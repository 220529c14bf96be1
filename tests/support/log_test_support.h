// Helpers for the logging tests: a temporary directory removed with its
// contents, standard error captured into a file, file reading, splitting a
// text into lines, the kernel thread id and a pinned time zone.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace qvlib_test {

class TempDir {
public:
    TempDir() {
        char name[] = "/tmp/qvlib_test_XXXXXX";
        const char* made = mkdtemp(name);
        _path = made != nullptr ? made : "";
    }
    ~TempDir() { remove_tree(_path); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return _path; }
    std::string file(const std::string& name) const { return _path + "/" + name; }

    // Names of the entries directly inside the directory, hidden ones too.
    std::set<std::string> entries() const { return list(_path); }

    static std::set<std::string> list(const std::string& dir) {
        std::set<std::string> names;
        DIR* d = opendir(dir.c_str());
        if (d == nullptr) {
            return names;
        }
        while (const dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") {
                names.insert(name);
            }
        }
        closedir(d);
        return names;
    }

private:
    static void remove_tree(const std::string& path) {
        if (path.empty()) {
            return;
        }
        for (const std::string& name : list(path)) {
            std::string child = path + "/" + name;
            struct stat st;
            if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                remove_tree(child);
            } else {
                unlink(child.c_str());
            }
        }
        rmdir(path.c_str());
    }

    std::string _path;
};

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool file_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

inline long long file_size(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// The lines of text without their '\n'; a last line without one counts too.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The calling thread's kernel id, as the log lines print it.
inline unsigned long my_tid() {
    return static_cast<unsigned long>(syscall(SYS_gettid));
}

// Log file names and banners carry local time: tests compare them in UTC.
inline void pin_utc() {
    setenv("TZ", "UTC", 1);
    tzset();
}

// Sends file descriptor 2 into a file for the life of the object.
class StderrCapture {
public:
    StderrCapture() {
        char name[] = "/tmp/qvlib_stderr_XXXXXX";
        int fd = mkstemp(name);
        _path = name;
        fflush(stderr);
        _saved = dup(2);
        dup2(fd, 2);
        close(fd);
    }
    ~StderrCapture() {
        restore();
        unlink(_path.c_str());
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    std::string text() {
        fflush(stderr);
        return read_file(_path);
    }

private:
    void restore() {
        if (_saved >= 0) {
            fflush(stderr);
            dup2(_saved, 2);
            close(_saved);
            _saved = -1;
        }
    }

    std::string _path;
    int _saved = -1;
};

}  // namespace qvlib_test

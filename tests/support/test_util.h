// The one set of small test helpers every test folder uses: a temporary
// directory removed with everything in it, standard error captured into a
// file, file reading and writing, splitting text into lines, the kernel
// thread id and a pinned time zone. Header-only; meant for the thread that
// runs the test body.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorlin_test {

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates or truncates `path`; answers false when it cannot be written.
inline bool write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

inline bool file_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// -1 when the file is missing.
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
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The calling thread's kernel id, as log lines print it.
inline unsigned long my_tid() {
    return static_cast<unsigned long>(syscall(SYS_gettid));
}

// Log file names and banners carry local time: tests compare them in UTC.
inline void pin_utc() {
    setenv("TZ", "UTC", 1);
    tzset();
}

// A directory under /tmp removed with everything in it at destruction.
class temp_dir {
public:
    temp_dir() {
        char name[] = "/tmp/vorlin-test.XXXXXX";
        if (mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = name;
    }
    ~temp_dir() { remove_tree(path_); }
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Writes `text` into the named file of this directory and answers its path.
    std::string write(const std::string& name, const std::string& text) const {
        std::string path = file(name);
        write_file(path, text);
        return path;
    }
    // Names of the entries directly inside the directory, hidden ones too.
    std::set<std::string> entries() const { return list(path_); }

    static std::set<std::string> list(const std::string& dir) {
        std::set<std::string> names;
        DIR* d = opendir(dir.c_str());
        if (d == nullptr) return names;
        while (const dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") names.insert(name);
        }
        closedir(d);
        return names;
    }

private:
    static void remove_tree(const std::string& path) {
        nftw(
            path.c_str(),
            [](const char* name, const struct stat*, int, FTW*) { return remove(name); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
    std::string path_;
};

// Redirects this process's standard error (where log lines go while no log
// is opened) into a file for the life of the object.
class stderr_capture {
public:
    stderr_capture() {
        fflush(stderr);
        saved_ = dup(2);
        int fd = open(dir_.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (saved_ < 0 || fd < 0) throw std::runtime_error("cannot capture standard error");
        dup2(fd, 2);
        close(fd);
    }
    ~stderr_capture() {
        fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
    }
    stderr_capture(const stderr_capture&) = delete;
    stderr_capture& operator=(const stderr_capture&) = delete;

    std::string text() const {
        fflush(stderr);
        return read_file(dir_.file("stderr"));
    }
    bool contains(const std::string& needle) const {
        return text().find(needle) != std::string::npos;
    }
    size_t count(const std::string& needle) const {
        std::string all = text();
        size_t n = 0;
        for (size_t at = all.find(needle); at != std::string::npos;
             at = all.find(needle, at + needle.size()))
            ++n;
        return n;
    }

private:
    temp_dir dir_;
    int saved_ = -1;
};

// Runs body(0) .. body(count - 1) in as many forked processes at once and
// waits for them all; answers how many exited with status 0. body's answer
// is its process's exit status. For single-threaded test processes only.
inline int run_in_processes(int count, const std::function<int(int)>& body) {
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        pid_t pid = fork();
        if (pid == 0) _exit(body(i));
        if (pid > 0) children.push_back(pid);
    }
    int succeeded = 0;
    for (pid_t pid : children) {
        int status = 0;
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            ++succeeded;
    }
    return succeeded;
}

}  // namespace vorlin_test

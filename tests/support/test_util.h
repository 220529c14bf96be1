// The one set of small test helpers every test folder uses: a temporary
// directory removed with everything in it, standard error or output
// captured into a file, standard input closed, the descriptors open in this
// process and those a program it starts would inherit, an in-memory stream,
// file reading and writing, splitting text into lines, counting a text's
// occurrences, a command line's argv, little-endian bytes, the kernel thread
// id, a pinned time zone and the port a socket is bound to. Header-only;
// meant for the thread that runs the test body.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <netinet/in.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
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

// How many times `needle` occurs in `text`, occurrences not overlapping.
inline size_t count_of(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + needle.size()))
        ++n;
    return n;
}

// A command line's argv: pointers to the words' own bytes in order, then a
// null pointer. The words must outlive it; a parser that reorders the
// pointers leaves the words in place.
inline std::vector<char*> argv_of(std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    return argv;
}

// The four little-endian bytes of `value`: the byte order of the wire
// formats and of the hosts the system runs on.
inline std::string le32(uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xff);
    return bytes;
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

// The port the socket `fd` is bound to; 0 for one bound to none.
inline unsigned listening_port(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof(addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

// Both ends of a connected local stream pair (-1 when it cannot be made),
// closed at destruction: the code under test uses one end, the test plays
// the peer on the other.
struct stream_pair {
    int fd[2] = {-1, -1};
    stream_pair() {
        int made[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, made) == 0) {
            fd[0] = made[0];
            fd[1] = made[1];
        }
    }
    ~stream_pair() {
        close_end(0);
        close_end(1);
    }
    stream_pair(const stream_pair&) = delete;
    stream_pair& operator=(const stream_pair&) = delete;
    void close_end(int i) {
        if (fd[i] >= 0) close(fd[i]);
        fd[i] = -1;
    }
};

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

// Redirects one of this process's output descriptors into a file for the
// life of the object: standard error (where log lines go while no log is
// opened) through stderr_capture, standard output through stdout_capture.
class output_capture {
public:
    explicit output_capture(int fd) : fd_(fd) {
        fflush(nullptr);
        saved_ = dup(fd_);
        int file = open(dir_.file("output").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (saved_ < 0 || file < 0) throw std::runtime_error("cannot capture an output");
        dup2(file, fd_);
        close(file);
    }
    ~output_capture() {
        fflush(nullptr);
        dup2(saved_, fd_);
        close(saved_);
    }
    output_capture(const output_capture&) = delete;
    output_capture& operator=(const output_capture&) = delete;

    std::string text() const {
        fflush(nullptr);
        return read_file(dir_.file("output"));
    }
    bool contains(const std::string& needle) const {
        return text().find(needle) != std::string::npos;
    }
    size_t count(const std::string& needle) const { return count_of(text(), needle); }

private:
    temp_dir dir_;
    int fd_;
    int saved_ = -1;
};

class stderr_capture : public output_capture {
public:
    stderr_capture() : output_capture(2) {}
};

class stdout_capture : public output_capture {
public:
    stdout_capture() : output_capture(1) {}
};

// Closes standard input for the life of the object, as for a process
// started without one: the next descriptor the process makes is 0.
// Whatever holds 0 at destruction is replaced by the saved input. For the
// thread that runs the test body, while no other thread opens descriptors.
class stdin_closed {
public:
    stdin_closed() : saved_(fcntl(0, F_DUPFD_CLOEXEC, 3)) { close(0); }
    ~stdin_closed() {
        if (saved_ >= 0) {
            dup2(saved_, 0);
            close(saved_);
        } else {
            close(0);
        }
    }
    stdin_closed(const stdin_closed&) = delete;
    stdin_closed& operator=(const stdin_closed&) = delete;

private:
    int saved_;
};

// The descriptors open in this process, each with what it refers to (a
// path, or "socket:[inode]" and the like).
inline std::map<int, std::string> open_descriptors() {
    std::map<int, std::string> open;
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr) return open;
    const int listing = dirfd(d);
    while (const dirent* e = readdir(d)) {
        if (e->d_name[0] == '.' || atoi(e->d_name) == listing) continue;
        char target[4096];
        std::string link = std::string("/proc/self/fd/") + e->d_name;
        ssize_t n = readlink(link.c_str(), target, sizeof(target));
        open[atoi(e->d_name)] = n >= 0 ? std::string(target, static_cast<size_t>(n)) : "";
    }
    closedir(d);
    return open;
}

// The descriptors opened since `before`, a snapshot of open_descriptors().
inline std::map<int, std::string> opened_since(const std::map<int, std::string>& before) {
    std::map<int, std::string> opened;
    for (const auto& fd : open_descriptors()) {
        auto old = before.find(fd.first);
        if (old == before.end() || old->second != fd.second) opened.insert(fd);
    }
    return opened;
}

// What the descriptors of a program this process starts with exec refer
// to: everything it hands on, intended or not.
inline std::set<std::string> descriptors_after_exec() {
    std::set<std::string> seen;
    FILE* child = popen("for f in /proc/$$/fd/*; do readlink \"$f\"; done", "re");
    if (child == nullptr) return seen;
    char line[4096];
    while (fgets(line, sizeof(line), child) != nullptr) {
        std::string target = line;
        if (!target.empty() && target.back() == '\n') target.pop_back();
        seen.insert(target);
    }
    pclose(child);
    return seen;
}

// An in-memory stdio stream (as the daemon gives a command's output and
// error streams), read back as text.
class memory_stream {
public:
    memory_stream() : file_(open_memstream(&data_, &size_)) {
        if (file_ == nullptr) throw std::runtime_error("open_memstream failed");
    }
    ~memory_stream() {
        fclose(file_);
        free(data_);
    }
    memory_stream(const memory_stream&) = delete;
    memory_stream& operator=(const memory_stream&) = delete;

    FILE* file() const { return file_; }
    std::string text() const {
        fflush(file_);
        return std::string(data_, size_);
    }

private:
    char* data_ = nullptr;
    size_t size_ = 0;
    FILE* file_;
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

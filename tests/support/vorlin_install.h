// The programs laid out as an operator installs them, in a directory of the
// test's own: bin/vorlin (and any other program added) with the one
// vorlin.conf beside them, and log/ next to bin/, where the programs write
// their logs. Each test gets its own configuration, so tests never share a
// file. Header-only.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/test_services.h"
#include "tests/support/test_util.h"

namespace vorlin_test {

class vorlin_install {
public:
    vorlin_install() {
        mkdir(dir_.file("bin").c_str(), 0700);
        mkdir(dir_.file("log").c_str(), 0700);
        add_program("vorlin");
    }

    // Installs bin/<name>, a program of the build.
    void add_program(const std::string& name) const {
        std::string program = program_path(name);
        std::string installed = bin(name);
        // A program finds its configuration through its own path, so the
        // copy (or link) must be a file of its own in bin/.
        if (link(program.c_str(), installed.c_str()) != 0 &&
            (!write_file(installed, read_file(program)) || chmod(installed.c_str(), 0700) != 0)) {
            throw std::runtime_error("cannot install " + program);
        }
    }

    std::string bin(const std::string& name = "vorlin") const {
        return dir_.file("bin") + "/" + name;
    }
    std::string log_dir() const { return dir_.file("log"); }

    // Writes bin/vorlin.conf; `with_log` adds the logging sections of the
    // tool and of the daemon, writing log/vorlin.log and log/daemon.log at
    // every level.
    void configure(const std::string& text, bool with_log = true) const {
        std::string conf = text;
        if (with_log) {
            for (const char* name : {"vorlin", "daemon"}) {
                conf += std::string("[log_") + name +
                        "]\n[.@device]\ntype : FILE\npath : " + log_dir() + "\nfile : " + name +
                        ".log\n";
            }
        }
        write_file(dir_.file("bin") + "/vorlin.conf", conf);
    }
    // A single-cluster configuration for the test run's ZooKeeper.
    void configure_single(const std::string& root, const std::string& extra = "") const {
        configure("[zookeeper]\nhosts : " + zk_hosts() + "\nroot : " + root +
                  "\nusername : u\npassword : p\n" + extra);
    }

    std::string log() const { return read_file(log_dir() + "/vorlin.log"); }
    std::string daemon_log() const { return read_file(log_dir() + "/daemon.log"); }

    // Runs `vorlin <words...>` to its end.
    program_outcome run(const std::vector<std::string>& words) const {
        std::vector<std::string> args = {bin()};
        args.insert(args.end(), words.begin(), words.end());
        return run_program_streams(args);
    }

private:
    temp_dir dir_;
};

}  // namespace vorlin_test

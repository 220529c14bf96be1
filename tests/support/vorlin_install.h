// The programs laid out as an operator installs them, in a directory of the
// test's own: bin/vorlin (and any other program added) with the one
// vorlin.conf beside them, and log/ next to bin/, where the programs write
// their logs; or the tree the build's own install rules lay out there. Each
// test gets its own configuration, so tests never share a file. Header-only.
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

    // The tree `cmake --install` of the test's own build lays out, as is.
    struct by_install_rules_t {};
    static constexpr by_install_rules_t by_install_rules{};
    explicit vorlin_install(by_install_rules_t) {
        program_outcome installed = run_program_streams(
            {VORLIN_TEST_CMAKE, "--install", VORLIN_TEST_BUILD_DIR, "--prefix", dir_.path()});
        if (installed.status != 0) {
            throw std::runtime_error("cmake --install failed:\n" + installed.out + installed.err);
        }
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

    std::string bin_dir() const { return dir_.file("bin"); }
    std::string bin(const std::string& name = "vorlin") const { return bin_dir() + "/" + name; }
    std::string log_dir() const { return dir_.file("log"); }
    // log/<program>.log, where log_section(program) sends the program's log.
    std::string log_file(const std::string& program) const {
        return log_dir() + "/" + program + ".log";
    }

    // The logging section of `program` (its name in the configuration),
    // writing log/<program>.log at every level.
    std::string log_section(const std::string& program) const {
        return "[log_" + program + "]\n[.@device]\ntype : FILE\npath : " + log_dir() +
               "\nfile : " + program + ".log\n";
    }

    // Writes bin/vorlin.conf; `with_log` adds the logging sections of the
    // tool and of the daemon, writing log/vorlin.log and log/daemon.log.
    void configure(const std::string& text, bool with_log = true) const {
        std::string conf = text;
        if (with_log) conf += log_section("vorlin") + log_section("daemon");
        write_file(bin("vorlin.conf"), conf);
    }
    // A single-cluster configuration for the test run's ZooKeeper.
    void configure_single(const std::string& root, const std::string& extra = "") const {
        configure("[zookeeper]\nhosts : " + zk_hosts() + "\nroot : " + root +
                  "\nusername : u\npassword : p\n" + extra);
    }

    std::string log() const { return read_file(log_file("vorlin")); }
    std::string daemon_log() const { return read_file(log_file("daemon")); }

    // Runs `vorlin <words...>` to its end, in `working_dir` when one is named.
    program_outcome run(const std::vector<std::string>& words,
                        const std::string& working_dir = "") const {
        std::vector<std::string> args = {bin()};
        args.insert(args.end(), words.begin(), words.end());
        return run_program_streams(args, working_dir);
    }

private:
    temp_dir dir_;
};

}  // namespace vorlin_test

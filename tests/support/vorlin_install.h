// The command-line tool laid out as an operator installs it, in a directory
// of the test's own: bin/vorlin with its vorlin.conf beside it, and log/
// next to bin/, where the program writes its logs. Each test gets its own
// configuration, so tests never share a file. Header-only.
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
        std::string program = program_path("vorlin");
        // The program finds its configuration through its own path, so the
        // copy (or link) must be a file of its own in bin/.
        if (link(program.c_str(), bin().c_str()) != 0 &&
            (!write_file(bin(), read_file(program)) || chmod(bin().c_str(), 0700) != 0)) {
            throw std::runtime_error("cannot install " + program);
        }
    }

    std::string bin() const { return dir_.file("bin") + "/vorlin"; }
    std::string log_dir() const { return dir_.file("log"); }

    // Writes bin/vorlin.conf; `with_log` adds a logging section writing
    // log/vorlin.log at every level.
    void configure(const std::string& text, bool with_log = true) const {
        std::string conf = text;
        if (with_log) {
            conf += "[log_vorlin]\n[.@device]\ntype : FILE\npath : " + log_dir() +
                    "\nfile : vorlin.log\n";
        }
        write_file(dir_.file("bin") + "/vorlin.conf", conf);
    }
    // A single-cluster configuration for the test run's ZooKeeper.
    void configure_single(const std::string& root, const std::string& extra = "") const {
        configure("[zookeeper]\nhosts : " + zk_hosts() + "\nroot : " + root +
                  "\nusername : u\npassword : p\n" + extra);
    }

    std::string log() const { return read_file(log_dir() + "/vorlin.log"); }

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

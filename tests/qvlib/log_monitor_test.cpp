// The plain log's shared-memory monitor: processes publishing counters, the
// monitor reading and cleaning them, slot reuse, a full table, the number
// of counters per process, failures, and the access mode of the segment.
// The segment and its lock have fixed keys, so every test first moves into
// an IPC namespace of its own: runs never see each other's segments (nor a
// real monitor's).
#include <errno.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <stddef.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "qvlib/src/qv_log.h"
#include "qvlib/src/qv_shm.h"
#include "tests/support/test_util.h"

using vorlin_test::stderr_capture;

namespace {

// Counter names with their values, in listing order.
typedef std::vector<std::pair<std::string, int>> Counters;

// Segment size with the default of 100 counters per process; each extra counter adds 36000 bytes
// in the size test.
const size_t kBaseSegmentSize = 4528000;

// A process that registers with the monitor and stays until told to end.
class Publisher {
public:
    // Runs body in a new process; returns once the body has run there.
    explicit Publisher(const std::function<bool()>& body) {
        // Two pipes link parent and child. The child reports whether body succeeded and then waits
        // for an order, so the process and what it registered stay in place until end is called.
        if (pipe(_to_child) != 0 || pipe(_from_child) != 0) {
            return;
        }
        _pid = fork();
        if (_pid == 0) {
            // 'o' reports success. A child that cannot write its report or read its order exits
            // with 2.
            char status = body() ? 'o' : 'f';
            char order = 0;
            if (write(_from_child[1], &status, 1) != 1 || read(_to_child[0], &order, 1) != 1) {
                _exit(2);
            }
            // Order 'c' unregisters through qv_closeshm before exiting. 'k' exits without it,
            // leaving the slot as a crashed process would.
            if (order == 'c') {
                qv_closeshm();
            }
            _exit(0);
        }
        char status = 0;
        // Blocks until the child reports; ok() then needs both a started child and the 'o' status.
        _body_ok = read(_from_child[0], &status, 1) == 1 && status == 'o';
    }
    // Unless end was already called, the process is ended without unregistering.
    ~Publisher() { end(false); }

    bool ok() const { return _pid > 0 && _body_ok; }
    pid_t pid() const { return _pid; }
    // Ends the process, unregistering first when close is set.
    void end(bool close) {
        if (_pid <= 0) {
            return;
        }
        char order = close ? 'c' : 'k';
        // If the order cannot be sent, the child is killed so that waitpid still returns.
        if (write(_to_child[1], &order, 1) != 1) {
            kill(_pid, SIGKILL);
        }
        // Setting _pid to -1 after reaping makes a later end, such as the destructor's, do
        // nothing.
        waitpid(_pid, nullptr, 0);
        _pid = -1;
        for (int fd : {_to_child[0], _to_child[1], _from_child[0], _from_child[1]}) {
            ::close(fd);
        }
    }

private:
    int _to_child[2] = {-1, -1};
    int _from_child[2] = {-1, -1};
    pid_t _pid = -1;
    bool _body_ok = false;
};

class LogMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A new IPC namespace gives the fixed keys a private segment and lock. If that is not
        // permitted directly, a user namespace is created along with it; if both fail, the test is
        // skipped.
        if (unshare(CLONE_NEWIPC) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWIPC) != 0) {
            GTEST_SKIP() << "no IPC namespace of the test's own: " << strerror(errno);
        }
        // Each test starts with 100 counters per process, the number kBaseSegmentSize is based on.
        qv_set_namenum(100);
    }
    void TearDown() override {
        // Unregisters, detaches and restores the counter number so that the next test starts the
        // same way.
        qv_closeshm();
        qv_log_deattachshm();
        qv_set_namenum(100);
    }

    void create_segment() {
        // Cleaning with a null name, a null item and false resets the whole table, so every slot
        // starts unused.
        ASSERT_EQ(0, qv_log_createshm());
        ASSERT_EQ(0, qv_log_cleanshm(nullptr, nullptr, false));
    }

    static void remove_segment() {
        qv_log_deattachshm();
        shmctl(shmget(QV_LOG_SHM_KEY, 0, 0), IPC_RMID, nullptr);
        semctl(semget(QV_LOG_SEM_KEY, 1, 0), 0, IPC_RMID);
    }

    // Names and ids of the slots in use, in slot order.
    static std::vector<std::pair<std::string, int>> processes() {
        std::vector<std::pair<std::string, int>> found;
        // A call with a null slot restarts the listing. Each later call fills slot and returns 1
        // until no used slot remains.
        qv_log_listproc(nullptr, nullptr);
        qv_log_ctrl slot;
        while (qv_log_listproc(nullptr, &slot) == 1) {
            found.emplace_back(slot.processname, slot.processid);
        }
        return found;
    }

    static Counters counters(const char* proc) {
        Counters found;
        // A call with a null item restarts the counter listing, the same way as for processes.
        qv_log_listitem(nullptr, nullptr, nullptr, 0);
        Qv_log_item item;
        while (qv_log_listitem(proc, &item, nullptr, 0) == 1) {
            found.emplace_back(item.name, item.value);
        }
        return found;
    }

    // The segment as another program sees it.
    static char* raw_segment() {
        // Attaches with shmat directly, outside the library, to inspect or change the segment; the
        // caller must shmdt the result.
        void* base = shmat(shmget(QV_LOG_SHM_KEY, 0, 0), nullptr, 0);
        return base == reinterpret_cast<void*>(-1) ? nullptr : static_cast<char*>(base);
    }
};

TEST_F(LogMonitorTest, TheMonitorReadsTheCountersAnotherProcessPublishes) {
    create_segment();
    Publisher worker([] {
        return qv_openshm("worker") == 0 && qv_log_assign("requests", 5) == 0 &&
               qv_log_assign("errors", 0) == 0 && qv_log_addval(qv_log_getid("requests"), 2) == 0 &&
               qv_log_setval(qv_log_getid("errors"), 9) == 0;
    });
    ASSERT_TRUE(worker.ok());

    // After qv_log_monproc attaches to the worker, its counters read 5 + 2 = 7 and 9, even though
    // they were set in another process.
    ASSERT_EQ(0, qv_log_monproc("worker"));
    int value = 0;
    ASSERT_EQ(0, qv_log_getval("requests", &value));
    EXPECT_EQ(7, value);
    ASSERT_EQ(0, qv_log_getval("errors", &value));
    EXPECT_EQ(9, value);
    EXPECT_EQ((std::vector<std::pair<std::string, int>>{{"worker", worker.pid()}}), processes());
    EXPECT_EQ((Counters{{"requests", 7}, {"errors", 9}}), counters("worker"));
    {
        stderr_capture err;
        EXPECT_EQ(-1, qv_log_getval("absent", &value));
        EXPECT_EQ("in log:there is no absent in data block\n", err.text());
    }

    // After the worker unregisters, reads report that the process has closed and its slot leaves
    // the listing.
    worker.end(true);
    stderr_capture err;
    EXPECT_EQ(-1, qv_log_getval("requests", &value));
    EXPECT_EQ("in log : the process has closed\n", err.text());
    EXPECT_TRUE(processes().empty());
}

TEST_F(LogMonitorTest, ANameRegisteredAgainTakesItsOldSlotWithCountersReset) {
    create_segment();
    Publisher first([] { return qv_openshm("first") == 0; });
    Publisher crashed([] { return qv_openshm("proc") == 0 && qv_log_assign("hits", 3) == 0; });
    ASSERT_TRUE(first.ok() && crashed.ok());
    // Ending with 'k' skips qv_closeshm, so the slot still holds "proc" and its hits counter.
    crashed.end(false);  // gone without unregistering

    // Registering "proc" again reuses that slot, still listed after first in slot order, with this
    // process's pid and every counter reset.
    ASSERT_EQ(0, qv_openshm("proc"));
    std::vector<std::pair<std::string, int>> want = {{"first", first.pid()},
                                                     {"proc", static_cast<int>(getpid())}};
    EXPECT_EQ(want, processes());
    EXPECT_TRUE(counters("proc").empty());
    char* raw = raw_segment();
    ASSERT_NE(nullptr, raw);
    // The counter array is read raw at 288000 plus the size of Qv_log_data, the same base the
    // cleaning test writes its text at. Every item must hold @NULL@ and -1.
    const Qv_log_item* items =
        reinterpret_cast<const Qv_log_item*>(raw + 288000 + sizeof(Qv_log_data));
    for (int k = 0; k < QV_LOG_MAXITEM; ++k) {
        EXPECT_STREQ("@NULL@", items[k].name);
        EXPECT_EQ(-1, items[k].value);
    }
    shmdt(raw);
}

TEST_F(LogMonitorTest, TheNumberOfNamesSetsTheCountersAndTheSegmentSize) {
    struct Case {
        int asked, counters;
    } cases[] = {{50, 100}, {100, 100}, {130, 130}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        // qv_set_namenum returns the counter number it will use: 50 is raised to 100, while 130 is
        // kept.
        ASSERT_EQ(c.counters, qv_set_namenum(c.asked));
        create_segment();
        struct shmid_ds info;
        ASSERT_EQ(0, shmctl(shmget(QV_LOG_SHM_KEY, 0, 0), IPC_STAT, &info));
        // For example, 130 counters give 4528000 + 36000 * 30 = 5608000 bytes.
        EXPECT_EQ(kBaseSegmentSize + 36000u * static_cast<size_t>(c.counters - 100),
                  info.shm_segsz);

        ASSERT_EQ(0, qv_openshm("proc"));
        // Fills every counter, so the next assign has no room and index c.counters is out of range
        // for setval.
        for (int i = 0; i < c.counters; ++i) {
            ASSERT_EQ(0, qv_log_assign(("c" + std::to_string(i)).c_str(), i));
        }
        std::string last = "c" + std::to_string(c.counters - 1);
        EXPECT_EQ(0, qv_log_setval(qv_log_getid(last.c_str()), -7));
        {
            stderr_capture err;
            EXPECT_EQ(-1, qv_log_assign("one more", 0));
            EXPECT_EQ(-1, qv_log_setval(c.counters, 0));
            EXPECT_EQ("in log : no space for new name,for cur_loc is  " +
                          std::to_string(c.counters) + "\nin log :rel_loc is uneffective " +
                          std::to_string(c.counters) + " \n",
                      err.text());
        }
        // The text buffer lies behind the last counter, untouched by it.
        ASSERT_EQ(0, qv_log_monproc("proc"));
        int value = 0;
        ASSERT_EQ(0, qv_log_getval(last.c_str(), &value));
        EXPECT_EQ(-7, value);
        // The text buffer must still read @NULL@, which shows that writing -7 into the last
        // counter did not spill into it.
        char buf[16];
        qv_log_listitem(nullptr, nullptr, nullptr, 0);
        EXPECT_EQ(0, qv_log_listitem("proc", nullptr, buf, sizeof(buf)));
        EXPECT_STREQ("@NULL@", buf);

        EXPECT_EQ(0, qv_closeshm());
        // The segment is removed because the next row needs one of a different size.
        remove_segment();
    }
}

TEST_F(LogMonitorTest, AFullTableRegistersNothingAndLeavesTheLockFree) {
    create_segment();
    char* raw = raw_segment();
    ASSERT_NE(nullptr, raw);
    qv_log_ctrl* slots = reinterpret_cast<qv_log_ctrl*>(raw);
    // Marks every slot as taken, with process id 1, directly in the segment.
    for (int i = 0; i < QV_LOG_MAXPROC; ++i) {
        snprintf(slots[i].processname, sizeof(slots[i].processname), "busy%d", i);
        slots[i].processid = 1;
    }
    shmdt(raw);

    stderr_capture err;
    // With no free slot, qv_openshm still returns 0, but the process is not listed and cannot
    // assign counters.
    EXPECT_EQ(0, qv_openshm("late"));
    qv_log_ctrl slot;
    qv_log_listproc(nullptr, nullptr);
    EXPECT_EQ(0, qv_log_listproc("late", &slot));
    EXPECT_EQ(-1, qv_log_assign("hits", 1));
    // Another process takes the lock at once.
    struct sembuf take = {0, -1, IPC_NOWAIT};
    // With IPC_NOWAIT, semop fails at once if the lock is held, so success shows the failed
    // registration released it.
    EXPECT_EQ(0, semop(semget(QV_LOG_SEM_KEY, 1, 0), &take, 1)) << strerror(errno);
}

TEST_F(LogMonitorTest, SegmentAndLockAreForOwnerAndGroupOnly) {
    create_segment();
    struct shmid_ds shm_info;
    ASSERT_EQ(0, shmctl(shmget(QV_LOG_SHM_KEY, 0, 0), IPC_STAT, &shm_info));
    // Only the permission bits are compared: read and write for owner and group, nothing for
    // others.
    EXPECT_EQ(0660u, shm_info.shm_perm.mode & 0777u);
    struct semid_ds sem_info;
    ASSERT_EQ(0, semctl(semget(QV_LOG_SEM_KEY, 1, 0), 0, IPC_STAT, &sem_info));
    EXPECT_EQ(0660u, sem_info.sem_perm.mode & 0777u);
}

TEST_F(LogMonitorTest, AFailedAttachLeavesTheSegmentAndTheCallerAlone) {
    create_segment();
    Publisher user([] { return qv_openshm("user") == 0; });
    ASSERT_TRUE(user.ok());
    // Detaching makes the next qv_log_monproc attach again, now sized for the larger counter
    // number.
    qv_log_deattachshm();
    // Expecting more counters than the segment holds: attaching fails.
    qv_set_namenum(130);
    stderr_capture err;
    // Registering under 130 counters still returns 0, while the monitor's attach to the smaller
    // segment fails with a report.
    EXPECT_EQ(0, qv_openshm("big"));
    EXPECT_EQ(-1, qv_log_monproc("user"));
    EXPECT_NE(std::string::npos,
              err.text().find("in log:  shared memory segments attached failed\n"));

    // Back at 100 counters the same segment attaches, and user's slot is still there.
    qv_set_namenum(100);
    ASSERT_EQ(0, qv_log_monproc("user"));
    EXPECT_EQ((std::vector<std::pair<std::string, int>>{{"user", user.pid()}}), processes());
}

TEST_F(LogMonitorTest, CleaningResetsACounterTheTextOrTheWholeSlot) {
    create_segment();
    ASSERT_EQ(0, qv_openshm("proc"));
    ASSERT_EQ(0, qv_log_assign("a", 1));
    ASSERT_EQ(0, qv_log_assign("b", 2));
    char* raw = raw_segment();
    ASSERT_NE(nullptr, raw);
    // Writes the slot text straight into the buff field, at the same base used for the counters
    // above.
    snprintf(raw + 288000 + offsetof(Qv_log_data, buff), 640, "status text");
    shmdt(raw);

    stderr_capture err;
    // Cleaning fails for an unknown process or an absent counter. Cleaning counter a removes it
    // from the listing and leaves b.
    EXPECT_EQ(-1, qv_log_cleanshm("nobody", nullptr, false));
    EXPECT_EQ(-1, qv_log_cleanshm("proc", "absent", false));
    EXPECT_EQ(0, qv_log_cleanshm("proc", "a", false));
    EXPECT_EQ((Counters{{"b", 2}}), counters("proc"));

    char buf[64];
    qv_log_listitem(nullptr, nullptr, nullptr, 0);
    // Listing with a text buffer returns 1 while the text is set. Cleaning with true then clears
    // only the text and keeps the counters.
    EXPECT_EQ(1, qv_log_listitem("proc", nullptr, buf, sizeof(buf)));
    EXPECT_STREQ("status text", buf);
    EXPECT_EQ(0, qv_log_cleanshm("proc", nullptr, true));
    EXPECT_EQ(0, qv_log_listitem("proc", nullptr, buf, sizeof(buf)));
    EXPECT_EQ((Counters{{"b", 2}}), counters("proc"));

    // A null item with false clears the whole slot, so the process leaves the listing.
    EXPECT_EQ(0, qv_log_cleanshm("proc", nullptr, false));
    EXPECT_TRUE(processes().empty());
}

// Each row runs with or without a segment and must return -1 and write exactly its report. Several
// reports differ only in spacing, so they are compared whole.
TEST_F(LogMonitorTest, CallsWithoutABlockOrWithBadNamesReport) {
    int value = 0;
    struct Case {
        bool with_segment;
        std::function<int()> call;
        const char* report;
    } cases[] = {
        {false, [] { return qv_log_assign("a", 1); }, "in log :maybe no apply block from shm\n"},
        {false, [] { return qv_log_setval(0, 1); }, "in log : maybe no apply block from shm\n"},
        {false, [] { return qv_log_setval(100, 1); }, "in log :rel_loc is uneffective 100 \n"},
        {false, [] { return qv_log_addval(-1, 1); }, "in log :rel_loc is uneffective -1 \n"},
        {false, [] { return qv_log_getid("a"); }, "in log : there is no a in data block\n"},
        {false, [&] { return qv_log_getval("a", &value); },
         "in log : maybe no  block in shm for process \n"},
        {false, [] { return qv_log_monproc("p"); },
         "in log:  shared memory segments attached failed\n"},
        {true, [] { return qv_log_assign(nullptr, 1); }, "in log :name is NULL\n"},
        {true, [] { return qv_log_assign("0123456789012345678901234567890x", 1); },
         "in log : name is tooo long 0123456789012345678901234567890x\n"},
        {true, [] { return qv_log_monproc("nobody"); }, "in log : no item of process : nobody\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        if (c.with_segment) {
            create_segment();
        }
        {
            stderr_capture err;
            // With no segment there is nothing to register with, and that
            // is no fault.
            ASSERT_EQ(0, qv_openshm("p"));
            EXPECT_EQ(-1, c.call());
            EXPECT_EQ(c.report, err.text());
        }
        // Every row removes the segment so the next one starts with or without one as it asks.
        qv_closeshm();
        remove_segment();
    }
    // A 31-character name fits.
    create_segment();
    ASSERT_EQ(0, qv_openshm("p"));
    // The 32-character name above is refused, so 31 characters is the longest name assign accepts.
    EXPECT_EQ(0, qv_log_assign("0123456789012345678901234567890", 1));
}

TEST_F(LogMonitorTest, ThePlainLogRegistersItsProcessWhileOpen) {
    create_segment();
    vorlin_test::temp_dir dir;
    stderr_capture err;
    // qv_openlog must register the process under its name in the segment, and qv_closelog must
    // remove it again.
    ASSERT_EQ(0, qv_openlog(dir.path().c_str(), "plainproc", nullptr, 10, nullptr));
    EXPECT_EQ((std::vector<std::pair<std::string, int>>{{"plainproc", static_cast<int>(getpid())}}),
              processes());
    qv_closelog(0);
    EXPECT_TRUE(processes().empty());
}

}  // namespace

// The asynchronous file output (type "AFILE"): a logging thread only
// renders its line and queues it; one writer thread per output takes up to
// 1024 lines at a time and appends them with one gathered write, after the
// same file check and cutting as the plain file output. A full queue drops
// the line (counted, not reported). Owned by the registry like every output;
// destroying it writes what is still queued, then ends the writer.
#pragma once

#include <pthread.h>
#include <sys/uio.h>

#include <atomic>

#include "qvlib/src/vexlog/appender/file_appender.h"
#include "qvlib/src/vexlog/appender/netdata.h"
#include "qvlib/src/vexlog/appender/xqueue.h"

namespace vexspace {

class AsyncFileAppender : public FileAppender {
public:
    static constexpr int AFILE_MAXREADITEMS = 1024;
    static constexpr int QUEUESIZE = 20480;
    static constexpr int POPTIMEOUT = 5;  // seconds the writer sleeps on an empty queue

    AsyncFileAppender();
    ~AsyncFileAppender() override;

    // Opens the file as the plain file output does; the writer may run.
    int open(void* param) override;
    // Nothing to forget: the file stays open.
    int reset() override;
    // Queues the rendered line; 0, or -1 when the event has no render
    // buffer, memory runs out or the queue is full.
    int print(Event* evt) override;

    // One turn of the writer: 0 after a batch or an idle wait, -1 when a
    // batch was lost, 1 when the writer is to end.
    int writeData();
    // Frees the first n records of the batch array.
    int erasedata(int n);
    // Lines refused because the queue was full.
    long long dropped() const { return _dropped.load(std::memory_order_relaxed); }
    int queued() { return _queue.size(); }
    // True once the output is being destroyed.
    bool stopping() const { return _state.load() == -1; }

    static Appender* getAppender(vex_device_t& dev);
    static Appender* tryAppender(vex_device_t& dev);

private:
    // Starts the writer thread; 0 or -1.
    int start();
    static void* writerMain(void* self);

    XSigQu<netdata_t*> _queue;
    pthread_t _writer;
    bool _writer_started = false;
    std::atomic<int> _state{0};  // 0 not started, 1 running, -1 stopping
    // Lines the writer still owes once stopping: those queued when the
    // output was destroyed, so that a thread still logging cannot keep the
    // writer from ending.
    std::atomic<int> _drain_left{0};
    std::atomic<long long> _dropped{0};
    // Only the writer thread uses these.
    netdata_t* _batch[AFILE_MAXREADITEMS];
    struct iovec _iov[AFILE_MAXREADITEMS];
};

}  // namespace vexspace

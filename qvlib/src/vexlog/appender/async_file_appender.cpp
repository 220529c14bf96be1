#include "qvlib/src/vexlog/appender/async_file_appender.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <new>

#include "qvlib/src/vexlog/event.h"
#include "qvlib/src/vexlog/layout.h"
#include "qvlib/src/vexlog/vexlog_diag.h"
#include "qvlib/src/vexlog/xlock.h"

namespace vexspace {

AsyncFileAppender::AsyncFileAppender() = default;

AsyncFileAppender::~AsyncFileAppender() {
    if (_writer_started) {
        // The writer owes the lines queued now and nothing after them.
        _drain_left.store(_queue.size());
        _state.store(-1);
        _queue.wake();
        pthread_join(_writer, nullptr);
    }
    netdata_free_queued(_queue);
    _queue.destroy();
}

int AsyncFileAppender::open(void* param) {
    int result = FileAppender::open(param);
    if (result == 0) {
        int not_started = 0;
        _state.compare_exchange_strong(not_started, 1);
    }
    return result;
}

int AsyncFileAppender::reset() {
    return 0;
}

int AsyncFileAppender::print(Event* evt) {
    if (evt == nullptr || evt->_renderbuf == nullptr || evt->_renderbuf_size <= 0) {
        return -1;
    }
    if (unInMask(evt->_level) != 0) {
        return 0;
    }
    // The event is the calling thread's own, so rendering and copying need
    // no lock; only the hand-over to the writer takes the queue's.
    evt->_cur_appender = this;
    if (layout()->format(evt) != 0) {
        return -1;
    }
    netdata_t* record = netdata_make(this, static_cast<u_int>(evt->_tv.tv_sec), evt->_renderbuf,
                                     evt->_renderbuf_len);
    if (record == nullptr) {
        return -1;
    }
    if (_queue.push_front(record) != 0) {
        free(record);
        _dropped.fetch_add(1, std::memory_order_relaxed);
        return -1;
    }
    return 0;
}

int AsyncFileAppender::erasedata(int n) {
    netdata_free_batch(_batch, n);
    return 0;
}

int AsyncFileAppender::writeData() {
    int state = _state.load();
    if (state == 0) {
        return 0;
    }
    int want = AFILE_MAXREADITEMS;
    if (state == -1) {
        want = std::min(want, _drain_left.load());
        if (want <= 0) {
            return 1;
        }
    }
    int taken = _queue.pop_backs(_batch, want, POPTIMEOUT);
    if (taken == 0) {
        return _state.load() == -1 ? 1 : 0;
    }
    if (state == -1) {
        _drain_left.fetch_sub(taken);
    }
    ssize_t want_bytes = 0;
    for (int i = 0; i < taken; ++i) {
        _iov[i].iov_base = netdata_line(_batch[i]);
        _iov[i].iov_len = _batch[i]->item.size;
        want_bytes += static_cast<ssize_t>(_batch[i]->item.size);
    }
    char backup[BACKUPNAMESIZE];
    int result = 0;
    {
        // Check and write under one hold of the mutex, so that a cut made
        // by binprint in another thread never closes the descriptor between
        // them.
        xAutoLock guard(&_lock);
        if (syncidLocked(backup, sizeof(backup)) != 0) {
            VEXLOG_REPORT("In [AsyncFileAppender::writeData]:syncid failed.\n");
            closeLocked();
            result = -1;
        } else if (writev(_id, _iov, taken) != want_bytes) {
            VEXLOG_REPORT("write failed.\n");
            result = -1;
        }
    }
    if (backup[0] != '\0') {
        unlink(backup);
    }
    erasedata(taken);
    _queue.done(taken);
    return result;
}

void* AsyncFileAppender::writerMain(void* self) {
    AsyncFileAppender* appender = static_cast<AsyncFileAppender*>(self);
    while (appender->writeData() != 1) {
    }
    return nullptr;
}

int AsyncFileAppender::start() {
    if (_queue.create(QUEUESIZE) != 0) {
        return -1;
    }
    // The first check opened the file before the writer exists.
    _state.store(1);
    if (pthread_create(&_writer, nullptr, writerMain, this) != 0) {
        return -1;
    }
    _writer_started = true;
    return 0;
}

Appender* AsyncFileAppender::tryAppender(vex_device_t& dev) {
    return FileAppender::tryAppender(dev);
}

Appender* AsyncFileAppender::getAppender(vex_device_t& dev) {
    char name[FileAppender::PATHSIZE + 16];
    registryName(dev, name, sizeof(name));
    // A FILE device made first for the same file keeps its output.
    return sharedAppender(name, dev, [](vex_device_t& dev, const char* name) -> Appender* {
        std::unique_ptr<AsyncFileAppender> made(new (std::nothrow) AsyncFileAppender());
        if (made == nullptr || !made->setUpFor(dev, name) || made->start() != 0) {
            return nullptr;
        }
        return made.release();
    });
}

}  // namespace vexspace

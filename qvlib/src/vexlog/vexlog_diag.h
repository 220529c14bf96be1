// Failure reports of the logging library. The library never throws and never
// stops its caller; it reports on standard error, prefixed with the process
// id, the reporting thread, the source unit and the line, and answers -1 or
// null. Any thread may report.
#pragma once

void vexlog_report(const char* file, int line, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

#define VEXLOG_REPORT(...) vexlog_report(__FILE__, __LINE__, __VA_ARGS__)

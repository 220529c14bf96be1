// The client side of the command protocol: a TCP connect with a time limit
// and one whole exchange with the daemon (connect, send the argument vector,
// print the reply). Nothing is kept between calls; every function may run in
// any number of threads at once.
#pragma once

// A connected, blocking IPv4 TCP socket (the caller closes it), or -1 with
// errno telling why. `host` is a dotted address or a host name; only the low
// 16 bits of `port` are used; only the connect is bounded by `timeout_ms`
// (a negative limit counts as 0). A connect refused at once also prints
// "connect to <host>:<port> failed with <reason>" on standard error.
int my_tcpconnecto_ms(const char* host, unsigned int port, int timeout_ms);

// Sends the whole argument vector, argument 0 included, to the daemon in one
// request over a connection of its own, copies the reply's output text to
// standard output and its error text to standard error, and answers the
// reply's return code. Every failure prints one line on standard error and
// answers -1.
int net_invoke(const char* ip, unsigned int port, int timeout_ms, int argc, char** argv);

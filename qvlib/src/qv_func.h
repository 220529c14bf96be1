// Wrappers of the C library's memory, file, stream, directory, signal,
// process and System V IPC calls: each makes its call once with the same
// arguments, answers what the call answers and, when that signals failure,
// leaves one warning line in the log with errno kept as the call left it.
// Deviations from that rule are noted per function. Reentrant as far as
// the wrapped calls are; whatever a call hands back belongs to the caller.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <stddef.h>
#include <stdio.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/types.h>

// Memory: the blocks of qv_calloc and qv_malloc come zeroed; qv_calloc also
// warns about a zero count (and still makes the call); qv_free ignores null.
void* qv_calloc(size_t count, size_t size);
void* qv_malloc(size_t size);
void* qv_realloc(void* block, size_t size);
void qv_free(void* block);

// Descriptors and files.
int qv_open(const char* path, int flags, int mode);
ssize_t qv_read(int fd, void* buf, size_t n);
ssize_t qv_write(int fd, const void* buf, size_t n);
int qv_close(int fd);
int qv_fcntl(int fd, int cmd, long arg);
int qv_dup(int fd);
int qv_dup2(int fd, int to);
off_t qv_lseek(int fd, off_t offset, int whence);
int qv_pipe(int fds[2]);
int qv_stat(const char* path, struct stat* st);
int qv_fstat(int fd, struct stat* st);
int qv_unlink(const char* path);
int qv_fchmod(int fd, mode_t mode);
int qv_chdir(const char* path);
int qv_fchdir(int fd);
int qv_fchown(int fd, uid_t owner, gid_t group);
int qv_truncate(const char* path, off_t length);
int qv_ftruncate(int fd, off_t length);
// -100 for a setting without a limit (the call answers -1 and leaves errno
// alone); nothing is logged then.
long qv_fpathconf(int fd, int name);
long qv_pathconf(const char* path, int name);
void* qv_mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset);
int qv_munmap(void* addr, size_t length);

// Streams. qv_fclose answers -1 for any failure (null included);
// qv_fgets logs only when the stream's error flag is set (not at the end);
// qv_fputs refuses a null text with -1; qv_rename refuses an empty or null
// name, qv_popen an empty or null argument and qv_pclose a null stream,
// each without making the call.
FILE* qv_fopen(const char* path, const char* mode);
int qv_fclose(FILE* stream);
FILE* qv_fdopen(int fd, const char* mode);
FILE* qv_freopen(const char* path, const char* mode, FILE* stream);
char* qv_fgets(char* buf, int size, FILE* stream);
int qv_fputs(const char* text, FILE* stream);
int qv_fseek(FILE* stream, long offset, int whence);
long qv_ftell(FILE* stream);
void qv_rewind(FILE* stream);
int qv_fgetpos(FILE* stream, fpos_t* pos);
int qv_fsetpos(FILE* stream, const fpos_t* pos);
int qv_remove(const char* path);
int qv_rename(const char* from, const char* to);
FILE* qv_tmpfile();
FILE* qv_popen(const char* command, const char* type);
int qv_pclose(FILE* stream);

// Directories. qv_readdir logs whenever it answers null, the end of the
// directory included; qv_closedir logs a null directory and answers -1.
DIR* qv_opendir(const char* path);
struct dirent* qv_readdir(DIR* dir);
int qv_closedir(DIR* dir);

// Signals. qv_kill also logs a successful call for process -1; qv_raise
// logs any non-zero answer.
int qv_kill(pid_t pid, int sig);
int qv_raise(int sig);
unsigned int qv_alarm(unsigned int seconds);
int qv_sigemptyset(sigset_t* set);
int qv_sigfillset(sigset_t* set);
int qv_sigaddset(sigset_t* set, int sig);
int qv_sigdelset(sigset_t* set, int sig);
int qv_sigismember(const sigset_t* set, int sig);
int qv_sigaction(int sig, const struct sigaction* action, struct sigaction* old);
int qv_sigprocmask(int how, const sigset_t* set, sigset_t* old);
int qv_sigpending(sigset_t* set);
int qv_sigsuspend(const sigset_t* mask);
int qv_pause();

// Processes. qv_wait and qv_waitpid log every answer below 1, so a
// WNOHANG wait that finds no exited child is logged too.
pid_t qv_fork();
int qv_execve(const char* path, char* const argv[], char* const envp[]);
pid_t qv_wait(int* status);
pid_t qv_waitpid(pid_t pid, int* status, int options);
pid_t qv_getpid();
int qv_setpgid(pid_t pid, pid_t group);
int qv_setpgrp();
pid_t qv_getpgrp();
// An empty or null path answers -1 without the call.
int qv_mkfifo(const char* path, mode_t mode);

// System V IPC. qv_shmget refuses a negative key with -1 without the call;
// qv_semop repeats an interrupted call.
key_t qv_ftok(const char* path, int proj);
int qv_shmget(key_t key, size_t size, int flags);
void* qv_shmat(int id, const void* addr, int flags);
int qv_shmdt(const void* addr);
int qv_shmctl(int id, int cmd, struct shmid_ds* buf);
int qv_semget(key_t key, int count, int flags);
// The fourth argument, for the commands that take one, as semctl takes it.
int qv_semctl(int id, int num, int cmd, ...);
int qv_semop(int id, struct sembuf* ops, size_t count);
int qv_msgget(key_t key, int flags);
int qv_msgctl(int id, int cmd, struct msqid_ds* buf);
int qv_msgsnd(int id, const void* msg, size_t size, int flags);
ssize_t qv_msgrcv(int id, void* msg, size_t size, long type, int flags);

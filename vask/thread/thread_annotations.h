// Lock annotations that clang's -Wthread-safety checks: which lock guards a
// field, which functions need a lock held or take and release one. Under g++
// they expand to nothing, so the annotated code builds the same everywhere.
#pragma once

#if defined(__clang__)
#define VASK_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VASK_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) VASK_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY VASK_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) VASK_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) VASK_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) VASK_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) VASK_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define ACQUIRE(...) VASK_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) VASK_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) VASK_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) VASK_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define RELEASE_GENERIC(...) VASK_THREAD_ANNOTATION(release_generic_capability(__VA_ARGS__))
#define RETURN_CAPABILITY(x) VASK_THREAD_ANNOTATION(lock_returned(x))
#define EXCLUDES(...) VASK_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS VASK_THREAD_ANNOTATION(no_thread_safety_analysis)

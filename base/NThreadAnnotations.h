#ifndef NOX_NTHREADANNOTATIONS_H
#define NOX_NTHREADANNOTATIONS_H

// Lock annotations that Clang checks with -Wthread-safety (a CI stage builds
// the library so, warnings as errors); other compilers see nothing.
//   NOX_GUARDED_BY(m)    a member read or written only with m held
//   NOX_REQUIRES(m)      a function called with m held
//   NOX_EXCLUDES(m)      a function that takes m itself (so not with it held)
//   NOX_ACQUIRE / NOX_RELEASE / NOX_CAPABILITY / NOX_SCOPED_CAPABILITY
//                        the lock types of nox (NMutex, NLock) and their guards
#if defined(__clang__)
#define NOX_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define NOX_THREAD_ANNOTATION(x)
#endif

#define NOX_CAPABILITY(x) NOX_THREAD_ANNOTATION(capability(x))
#define NOX_SCOPED_CAPABILITY NOX_THREAD_ANNOTATION(scoped_lockable)
#define NOX_GUARDED_BY(x) NOX_THREAD_ANNOTATION(guarded_by(x))
#define NOX_PT_GUARDED_BY(x) NOX_THREAD_ANNOTATION(pt_guarded_by(x))
#define NOX_REQUIRES(...) NOX_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define NOX_EXCLUDES(...) NOX_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define NOX_ACQUIRE(...) NOX_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define NOX_RELEASE(...) NOX_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define NOX_ACQUIRED_BEFORE(...) NOX_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define NOX_RETURN_CAPABILITY(x) NOX_THREAD_ANNOTATION(lock_returned(x))
#define NOX_NO_THREAD_SAFETY_ANALYSIS NOX_THREAD_ANNOTATION(no_thread_safety_analysis)

#endif  // NOX_NTHREADANNOTATIONS_H

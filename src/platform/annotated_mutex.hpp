// A mutex whose rules the compiler checks: clang's -Wthread-safety reads these attributes
// (GCC ignores them). A field marked GUARDED_BY(m) may be touched only with m held; a
// function marked REQUIRES(m) may be called only with m held. ACQUIRED_AFTER(m) on a lock
// puts it after m in the lock order: taking m while holding it is an error (clang checks
// the order only with -Wthread-safety-beta).
#pragma once

#include <mutex>

#if defined(__clang__)
#define TIDYLOOM_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define TIDYLOOM_THREAD_ATTRIBUTE(x)
#endif

#define CAPABILITY(name) TIDYLOOM_THREAD_ATTRIBUTE(capability(name))
#define SCOPED_CAPABILITY TIDYLOOM_THREAD_ATTRIBUTE(scoped_lockable)
#define GUARDED_BY(m) TIDYLOOM_THREAD_ATTRIBUTE(guarded_by(m))
#define ACQUIRED_BEFORE(...) TIDYLOOM_THREAD_ATTRIBUTE(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) TIDYLOOM_THREAD_ATTRIBUTE(acquired_after(__VA_ARGS__))
#define REQUIRES(...) TIDYLOOM_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) TIDYLOOM_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) TIDYLOOM_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) TIDYLOOM_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) TIDYLOOM_THREAD_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) TIDYLOOM_THREAD_ATTRIBUTE(assert_capability(x))
#define NO_THREAD_SAFETY_ANALYSIS TIDYLOOM_THREAD_ATTRIBUTE(no_thread_safety_analysis)

namespace tidyloom::platform {

// std::mutex with the capability attributes. Meets Lockable, so std::condition_variable_any
// can wait on it.
class CAPABILITY("mutex") Mutex {
public:
    void lock() ACQUIRE() { mutex_.lock(); }
    void unlock() RELEASE() { mutex_.unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

private:
    std::mutex mutex_;
};

// Holds a Mutex for its scope; unlock()/lock() let a holder step out and back in.
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& m) ACQUIRE(m) : mutex_(m) { mutex_.lock(); }
    ~MutexLock() RELEASE() {
        if (held_) mutex_.unlock();
    }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    void unlock() RELEASE() {
        mutex_.unlock();
        held_ = false;
    }
    void lock() ACQUIRE() {
        mutex_.lock();
        held_ = true;
    }

private:
    Mutex& mutex_;
    bool held_ = true;
};

// Leaf locks: each guards a few fields of its own and is held only while they are read or
// written, so no other lock is ever taken under one; whichever locks a thread holds, taking
// a leaf lock last cannot deadlock. Whoever holds a leaf lock also holds the notional
// capability `leaf_locks`, which every lock of the declared order names with
// ACQUIRED_BEFORE: the analysis then refuses taking such a lock, or a second leaf lock,
// under a leaf lock.
struct CAPABILITY("mutex") LeafLocks {};
inline constexpr LeafLocks leaf_locks{};

class CAPABILITY("mutex") LeafMutex {
public:
    void lock() ACQUIRE() { mutex_.lock(); }
    void unlock() RELEASE() { mutex_.unlock(); }

private:
    std::mutex mutex_;
};

// Holds a LeafMutex, and with it `leaf_locks`, for its scope.
class SCOPED_CAPABILITY LeafLock {
public:
    explicit LeafLock(LeafMutex& m) ACQUIRE(m, leaf_locks) : mutex_(m) { mutex_.lock(); }
    ~LeafLock() RELEASE() { mutex_.unlock(); }
    LeafLock(const LeafLock&) = delete;
    LeafLock& operator=(const LeafLock&) = delete;

private:
    LeafMutex& mutex_;
};

}  // namespace tidyloom::platform

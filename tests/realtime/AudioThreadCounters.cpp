/*
 * Intercepts the C allocator, two pthread lock calls and C++ new and delete, adding to
 * process-wide totals before the real implementation does the work. A thread adds to them only
 * while its own flag is set, so other threads can allocate without disturbing a measurement.
 * Nothing resets the totals: a caller reads them before and after the measured code and takes the
 * difference.
 */
#include "AudioThreadCounters.h"

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

extern "C"
{
// glibc's own entry points; finding the real malloc through dlsym instead could recurse, as dlsym
// may itself allocate.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace
{
thread_local bool counting = false;
std::atomic<uint64_t> allocations { 0 }, frees { 0 }, locks { 0 };

// Called before the allocator runs, so a request that fails is counted too.
void noteAllocation()
{
    if (counting)
        allocations.fetch_add(1, std::memory_order_relaxed);
}

void noteFree(void* p)
{
    if (counting && p != nullptr)
        frees.fetch_add(1, std::memory_order_relaxed);
}

using LockFunction = int (*)(pthread_mutex_t*);

LockFunction realLock(const char* name)
{
    // RTLD_NEXT skips the definition in this binary; finding that one again would make the wrapper
    // call itself.
    return reinterpret_cast<LockFunction>(dlsym(RTLD_NEXT, name));
}
} // namespace

namespace orvo::test
{
void countOnThisThread(bool on)
{
    counting = on;
}

AudioThreadCounts audioThreadCounts()
{
    return { allocations.load(), frees.load(), locks.load() };
}
} // namespace orvo::test

extern "C"
{
void* malloc(size_t size)
{
    noteAllocation();
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size)
{
    noteAllocation();
    return __libc_calloc(count, size);
}

void* realloc(void* p, size_t size)
{
    // One allocation per call, even if the block shrinks or moves; releasing the old block adds
    // nothing to frees.
    noteAllocation();
    return __libc_realloc(p, size);
}

void* aligned_alloc(size_t alignment, size_t size)
{
    noteAllocation();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size)
{
    noteAllocation();
    *out = __libc_memalign(alignment, size);
    return *out != nullptr ? 0 : ENOMEM;
}

void free(void* p)
{
    noteFree(p);
    __libc_free(p);
}

int pthread_mutex_lock(pthread_mutex_t* m)
{
    static const LockFunction real = realLock("pthread_mutex_lock");
    if (counting)
        locks.fetch_add(1, std::memory_order_relaxed);
    return real(m);
}

// Counts the attempt, even when the mutex is busy and the call returns without it.
int pthread_mutex_trylock(pthread_mutex_t* m)
{
    static const LockFunction real = realLock("pthread_mutex_trylock");
    if (counting)
        locks.fetch_add(1, std::memory_order_relaxed);
    return real(m);
}
}

// operator new and delete go through malloc and free above, so they are counted there too;
// they are replaced here so that no library-internal allocator bypasses the count.
void* operator new(size_t size)
{
    // malloc(0) may return null, which would be taken for a failure here, so a zero size asks for
    // one byte.
    if (void* p = malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[](size_t size)
{
    return operator new(size);
}

void* operator new(size_t size, std::align_val_t alignment)
{
    if (void* p = aligned_alloc(static_cast<size_t>(alignment), size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[](size_t size, std::align_val_t alignment)
{
    return operator new(size, alignment);
}

#ifndef __cpp_sized_deallocation
// <new> declares the sized forms only where sized deallocation is on by default.
void operator delete(void* p, size_t) noexcept;
void operator delete[](void* p, size_t) noexcept;
void operator delete(void* p, size_t, std::align_val_t) noexcept;
void operator delete[](void* p, size_t, std::align_val_t) noexcept;
#endif

// The aligned forms can share free because glibc accepts memalign blocks there; the size is not
// needed.
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
void operator delete(void* p, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { free(p); }

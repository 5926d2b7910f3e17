#pragma once
// CPU time (user and system) in nanoseconds, as the kernel accounts it.
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>

namespace vt::bench {

namespace cpu_time_detail {
inline int64_t Nanos(const timeval& t) { return int64_t{t.tv_sec} * 1000000000 + int64_t{t.tv_usec} * 1000; }
inline int64_t Used(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return Nanos(usage.ru_utime) + Nanos(usage.ru_stime);
}
} // namespace cpu_time_detail

// Every thread of this process.
inline int64_t ProcessCpuNanos() { return cpu_time_detail::Used(RUSAGE_SELF); }

// The calling thread.
inline int64_t CallingThreadCpuNanos() { return cpu_time_detail::Used(RUSAGE_THREAD); }

// Thread `tid` of this process: its time on a CPU, from the kernel's
// scheduler statistics; 0 when it is gone.
inline int64_t TaskCpuNanos(int tid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", tid);
    long long nanos = 0;
    if (FILE* f = std::fopen(path, "r")) {
        if (std::fscanf(f, "%lld", &nanos) != 1) nanos = 0;
        std::fclose(f);
    }
    return nanos;
}

} // namespace vt::bench

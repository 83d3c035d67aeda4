#pragma once

#include <string>

// How many CPUs this process may really use. A host, a container or a CI job limited to two
// cores still sees every core of the machine; the candidate pool must size itself to the two.
namespace orvo
{
/** The CPUs of the calling thread's affinity mask, fewer when the CPU quota of the process's
    control groups allows less; at least 1. */
int usableCpuCount();

/** The CPU limit of a cgroup v2 "cpu.max" text ("max 100000", "150000 100000"): the quota over
    the period rounded up; 0 for no limit or an unreadable text. */
int cpuLimitFromCpuMax(const std::string& cpuMax);

/** The CPU limit of cgroup v1 "cpu.cfs_quota_us" and "cpu.cfs_period_us" texts, rounded up;
    0 for no limit (a quota of -1) or unreadable texts. */
int cpuLimitFromCfs(const std::string& quota, const std::string& period);

/** The tightest CPU limit over the process's control groups, v2 and v1, and every group above
    them up to the mount of their hierarchy, given the texts of /proc/self/cgroup and
    /proc/self/mountinfo; the quota files are read where the mount table places them. 0 when
    nothing limits the process. */
int cgroupCpuLimit(const std::string& cgroups, const std::string& mountInfo);
} // namespace orvo

#include "render/UsableCpus.h"

#include <sched.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace orvo
{
namespace
{
std::string readSmallFile(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);)
        parts.push_back(part);
    return parts;
}

bool contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

/** A whole decimal number, surrounding white space allowed. */
bool parseWhole(const std::string& text, long long& value)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(begin, &end, 10);
    if (end == begin || errno != 0)
        return false;
    while (*end == ' ' || *end == '\n' || *end == '\t')
        ++end;
    return *end == '\0';
}

/** quota / period rounded up, for a positive quota and period; else 0 (no limit). */
int limitOf(long long quota, long long period)
{
    if (quota <= 0 || period <= 0)
        return 0;
    const long long cpus = quota / period + (quota % period != 0 ? 1 : 0);
    return static_cast<int>(std::min<long long>(cpus, INT_MAX));
}

int tightest(int a, int b)
{
    return a == 0 ? b : b == 0 ? a : std::min(a, b);
}

bool isOctalDigit(char c)
{
    return c >= '0' && c <= '7';
}

/** Undoes the octal escapes (\040 for a space) of a mount table path. */
std::string unescapeMountPath(const std::string& path)
{
    std::string plain;
    for (size_t i = 0; i < path.size(); ++i)
    {
        if (path[i] == '\\' && i + 3 < path.size() && isOctalDigit(path[i + 1]) && isOctalDigit(path[i + 2])
            && isOctalDigit(path[i + 3]))
        {
            plain += static_cast<char>(std::strtol(path.substr(i + 1, 3).c_str(), nullptr, 8));
            i += 3;
        }
        else
            plain += path[i];
    }
    return plain;
}

/** One mounted cgroup hierarchy: the group at its root, where it is mounted, v1 or v2, and (v1)
    the controllers it carries. */
struct CgroupMount
{
    std::string root, mountPoint;
    bool v2 = false;
    std::vector<std::string> controllers;
};

std::vector<CgroupMount> cgroupMounts(const std::string& mountInfo)
{
    std::vector<CgroupMount> mounts;
    for (const auto& line : split(mountInfo, '\n'))
    {
        const auto fields = split(line, ' ');
        const auto separator = std::find(fields.begin(), fields.end(), "-");
        if (fields.size() < 5 || std::distance(separator, fields.end()) < 4)
            continue;
        const auto& type = *(separator + 1);
        if (type != "cgroup" && type != "cgroup2")
            continue;
        mounts.push_back({ unescapeMountPath(fields[3]), unescapeMountPath(fields[4]), type == "cgroup2",
                           split(*(separator + 3), ',') });
    }
    return mounts;
}

/** Where a group lies under a mount of its hierarchy; the mount point itself when the group is
    outside what is mounted (a container sees only its own part). */
std::string groupFolder(const CgroupMount& mount, const std::string& group)
{
    if (mount.root == "/")
        return group == "/" ? mount.mountPoint : mount.mountPoint + group;
    if (group.starts_with(mount.root) && (group.size() == mount.root.size() || group[mount.root.size()] == '/'))
        return mount.mountPoint + group.substr(mount.root.size());
    return mount.mountPoint;
}

int folderLimit(const std::string& folder, bool v2)
{
    if (v2)
        return cpuLimitFromCpuMax(readSmallFile(folder + "/cpu.max"));
    return cpuLimitFromCfs(readSmallFile(folder + "/cpu.cfs_quota_us"), readSmallFile(folder + "/cpu.cfs_period_us"));
}

/** The tightest limit of the group and of every group above it within the mount. */
int hierarchyLimit(const CgroupMount& mount, const std::string& group)
{
    int limit = 0;
    for (auto folder = groupFolder(mount, group);;)
    {
        limit = tightest(limit, folderLimit(folder, mount.v2));
        if (folder.size() <= mount.mountPoint.size() || !folder.starts_with(mount.mountPoint))
            return limit;
        folder.resize(folder.find_last_of('/'));
    }
}

/** The CPUs of the calling thread's affinity mask; 0 when the system does not say. */
int affinityCpuCount()
{
    constexpr size_t bitsPerWord = sizeof(unsigned long) * CHAR_BIT;
    for (size_t cpus = 1024; cpus <= (size_t { 1 } << 20); cpus *= 2)
    {
        std::vector<unsigned long> mask(cpus / bitsPerWord, 0);
        if (sched_getaffinity(0, mask.size() * sizeof(unsigned long), reinterpret_cast<cpu_set_t*>(mask.data())) == 0)
        {
            int count = 0;
            for (const auto word : mask)
                count += std::popcount(word);
            return count;
        }
        if (errno != EINVAL) // EINVAL: the mask is too small for this kernel
            return 0;
    }
    return 0;
}
} // namespace

int cpuLimitFromCpuMax(const std::string& cpuMax)
{
    const auto fields = split(cpuMax, ' ');
    long long quota = 0, period = 0;
    if (fields.size() != 2 || !parseWhole(fields[0], quota) || !parseWhole(fields[1], period))
        return 0; // "max": no quota
    return limitOf(quota, period);
}

int cpuLimitFromCfs(const std::string& quota, const std::string& period)
{
    long long quotaUs = 0, periodUs = 0;
    if (!parseWhole(quota, quotaUs) || !parseWhole(period, periodUs))
        return 0;
    return limitOf(quotaUs, periodUs);
}

int cgroupCpuLimit(const std::string& cgroups, const std::string& mountInfo)
{
    const auto mounts = cgroupMounts(mountInfo);
    int limit = 0;
    for (const auto& line : split(cgroups, '\n'))
    {
        // hierarchy-id:controllers:group; cgroup v2 has id 0 and no controllers.
        const auto first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        const bool v2 = line.compare(0, second + 1, "0::") == 0;
        const auto controllers = split(line.substr(first + 1, second - first - 1), ',');
        if (!v2 && !contains(controllers, "cpu"))
            continue;
        const auto group = line.substr(second + 1);
        for (const auto& mount : mounts)
            if (mount.v2 == v2 && (v2 || contains(mount.controllers, "cpu")))
                limit = tightest(limit, hierarchyLimit(mount, group));
    }
    return limit;
}

int usableCpuCount()
{
    int cpus = affinityCpuCount();
    if (cpus <= 0)
        cpus = static_cast<int>(std::thread::hardware_concurrency());
    const int quota = cgroupCpuLimit(readSmallFile("/proc/self/cgroup"), readSmallFile("/proc/self/mountinfo"));
    if (quota > 0)
        cpus = std::min(cpus, quota);
    return std::max(1, cpus);
}
} // namespace orvo

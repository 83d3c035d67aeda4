#include "render/UsableCpus.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

// The CPU quota of a control group, read from the files the kernel shows, laid out here in a
// temporary folder as a mount table describes them.
using namespace orvo;
using namespace orvo::test;

TEST(UsableCpus, QuotaTexts)
{
    struct Case
    {
        const char* cpuMax;
        int cpus;
    };
    const Case cpuMax[] { { "max 100000\n", 0 }, { "200000 100000\n", 2 }, { "150000 100000", 2 },
                          { "50000 100000\n", 1 }, { "100000", 0 },        { "", 0 },
                          { "x 100000", 0 },       { "100000 0", 0 } };
    for (const auto& c : cpuMax)
        EXPECT_EQ(cpuLimitFromCpuMax(c.cpuMax), c.cpus) << c.cpuMax;

    EXPECT_EQ(cpuLimitFromCfs("-1\n", "100000\n"), 0);
    EXPECT_EQ(cpuLimitFromCfs("250000\n", "100000\n"), 3);
    EXPECT_EQ(cpuLimitFromCfs("", "100000"), 0);
}

TEST(UsableCpus, TheTightestQuotaAlongTheGroupsPath)
{
    TempDir tmp;
    const auto write = [&tmp](const juce::String& file, const juce::String& text) {
        const auto target = tmp.file(file);
        ASSERT_TRUE(target.getParentDirectory().createDirectory());
        ASSERT_TRUE(target.replaceWithText(text, false, false, "\n"));
    };
    const auto root = tmp.dir().getFullPathName().toStdString();

    // cgroup v2: the parent allows 1.5 CPUs, the process's own group has no limit.
    write("unified/user/cpu.max", "150000 100000\n");
    write("unified/user/app/cpu.max", "max 100000\n");
    write("unified/cpu.max", "max 100000\n");
    const auto v2Mount = "30 23 0:26 / " + root + "/unified rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n";
    EXPECT_EQ(cgroupCpuLimit("0::/user/app\n", v2Mount), 2);
    EXPECT_EQ(cgroupCpuLimit("0::/\n", v2Mount), 0);

    // cgroup v1 with cpu and cpuacct together, mounted at a folder with a space in its name,
    // and seen from a container whose mount starts at its own group.
    write("v1 cpu/docker/c1/cpu.cfs_quota_us", "50000\n");
    write("v1 cpu/docker/c1/cpu.cfs_period_us", "100000\n");
    const auto v1Mount = "40 23 0:33 / " + root + "/v1\\040cpu rw - cgroup cgroup rw,cpu,cpuacct\n";
    const auto v1Groups = "4:cpu,cpuacct:/docker/c1\n3:memory:/docker/c1\n";
    EXPECT_EQ(cgroupCpuLimit(v1Groups, v1Mount), 1);
    write("container/cpu.cfs_quota_us", "300000\n");
    write("container/cpu.cfs_period_us", "100000\n");
    const auto containerMount = "41 23 0:33 /docker/c2 " + root + "/container rw - cgroup cgroup rw,cpuacct,cpu\n";
    EXPECT_EQ(cgroupCpuLimit("4:cpu,cpuacct:/docker/c2\n", containerMount), 3);

    // Both hierarchies at once: the tighter wins. Nothing mounted, or no cpu group: no limit.
    EXPECT_EQ(cgroupCpuLimit("0::/user/app\n" + std::string(v1Groups), v2Mount + v1Mount), 1);
    EXPECT_EQ(cgroupCpuLimit("0::/user/app\n", ""), 0);
    EXPECT_EQ(cgroupCpuLimit("3:memory:/docker/c1\n", v1Mount), 0);

    EXPECT_GE(usableCpuCount(), 1);
}

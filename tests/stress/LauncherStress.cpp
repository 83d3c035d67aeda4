#include "files/Platform.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

// Links opened from several threads at once through a stand-in for xdg-open, which fails for
// every third link; the reaper thread reports each program exactly once. The program then
// ends while some launched programs still run, as a host unloading the plug-in would: the
// reaper stops without waiting for them. The sanitizers report any race or use after free.
// Exit code 0 only when every report arrived with the right outcome and no zombie is left.
int main()
{
    char pattern[] = "/tmp/orvo-stress-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        return 2;
    const std::string folder = pattern;
    const std::string script = folder + "/xdg-open";
    if (FILE* file = std::fopen(script.c_str(), "w"))
    {
        std::fputs("#!/bin/sh\ncase \"$1\" in *fail*) exit 4 ;; *slow*) exec sleep 3 >/dev/null 2>&1 ;; esac\nexit 0\n", file);
        std::fclose(file);
    }
    ::chmod(script.c_str(), 0755);
    ::setenv("PATH", (folder + ":/usr/bin:/bin").c_str(), 1);

    constexpr int threads = 4, linksPerThread = 25;
    std::atomic<int> reports { 0 }, wrong { 0 }, notStarted { 0 };
    std::vector<std::thread> launchers;
    for (int t = 0; t < threads; ++t)
        launchers.emplace_back([&, t] {
            for (int i = 0; i < linksPerThread; ++i)
            {
                const bool fails = (t * linksPerThread + i) % 3 == 0;
                const auto url = juce::String("https://example.org/") + (fails ? "fail/" : "open/") + juce::String(i);
                const bool started = orvo::platform::openWithDefaultApplication(url, [&, fails](bool succeeded) {
                    if (succeeded == fails)
                        ++wrong;
                    ++reports;
                });
                if (!started)
                    ++notStarted;
            }
        });
    for (auto& launcher : launchers)
        launcher.join();
    for (int waited = 0; reports < threads * linksPerThread && waited < 30000; waited += 10)
        juce::Thread::sleep(10);

    int status = 0;
    const bool zombieLeft = ::waitpid(-1, &status, WNOHANG) > 0;
    for (int i = 0; i < 3; ++i)
        orvo::platform::openWithDefaultApplication("https://example.org/slow", [](bool) {});

    juce::Thread::sleep(200); // each has read its script
    juce::File(folder).deleteRecursively();
    std::printf("launches: %d reported, %d wrong, %d not started, zombie left: %s\n", reports.load(), wrong.load(),
                notStarted.load(), zombieLeft ? "yes" : "no");
    const bool ok = reports == threads * linksPerThread && wrong == 0 && notStarted == 0 && !zombieLeft;
    return ok ? 0 : 1;
}

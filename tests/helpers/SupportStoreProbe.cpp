// A second process for the tests of the support reminder's shared state: one store on the
// per-user "Shared" folder (from $XDG_CONFIG_HOME), driven by one command a line on standard
// input, answering one line each on standard output:
//   show MS       "shown" or "hidden" (tryShowReminder at MS milliseconds)
//   postpone MS   "saved" or "failed"
//   dismiss MS    "saved" or "failed"
//   release       "released" (gives up the visible lock)
// The store and its locks live until standard input ends.
#include "files/SupportState.h"
#include "files/UserFolders.h"

#include <iostream>
#include <sstream>
#include <string>

int main()
{
    orvo::SupportStateStore store(orvo::getUserDataFile("Shared"));
    for (std::string line; std::getline(std::cin, line);)
    {
        std::istringstream words(line);
        std::string command;
        long long ms = 0;
        words >> command >> ms;
        if (command == "show")
            std::cout << (store.tryShowReminder(ms) ? "shown" : "hidden");
        else if (command == "postpone" || command == "dismiss")
            std::cout << (store.updateReminderState(ms, command == "dismiss") ? "saved" : "failed");
        else if (command == "release")
            std::cout << (store.releaseVisibleLock(), "released");
        else
            std::cout << "unknown command";
        std::cout << std::endl;
    }
    return 0;
}

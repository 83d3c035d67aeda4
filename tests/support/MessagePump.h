#pragma once

#include <functional>

namespace orvo::test
{
/** Delivers posted messages on the calling (message) thread for about `milliseconds`. */
void pumpMessages(int milliseconds);

/** Delivers posted messages until the condition holds or the timeout passes; returns the
    condition's last value. The default bound is for what must happen: only a fault reaches it,
    however busy the machine. */
bool pumpUntil(const std::function<bool()>& condition, int timeoutMilliseconds = 60000);
} // namespace orvo::test

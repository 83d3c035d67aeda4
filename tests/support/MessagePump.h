#pragma once

#include <functional>

namespace orvo::test
{
/** Delivers posted messages on the calling (message) thread for about `milliseconds`. */
void pumpMessages(int milliseconds);

/** Delivers posted messages until the condition holds or the timeout passes; returns the
    condition's last value. */
bool pumpUntil(const std::function<bool()>& condition, int timeoutMilliseconds = 10000);
} // namespace orvo::test

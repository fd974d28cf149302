/*
 * Counts the bits of the process affinity mask, or takes the hardware thread count when the mask
 * is unreadable or zero.
 */
#include "services/worker_threads.h"

#include <windows.h>

#include <algorithm>
#include <bit>
#include <thread>

namespace WorkerThreads {

int usableCores()
{
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
        return std::popcount(static_cast<unsigned long long>(process));
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

} // namespace WorkerThreads

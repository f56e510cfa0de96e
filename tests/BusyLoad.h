#pragma once

#include <atomic>
#include <thread>
#include <vector>

/** Two busy processes' worth of work beside the program under test, as on a loaded
    machine, for as long as this lives.
*/
class BusyLoad
{
public:
    BusyLoad()
    {
        for (int i = 0; i < 2; ++i)
            threads.emplace_back (
                [this]
                {
                    volatile double x = 0.0;

                    while (! stop.load (std::memory_order_relaxed))
                        x = x + 1.0;
                });
    }

    ~BusyLoad()
    {
        stop = true;

        for (auto& t : threads)
            t.join();
    }

private:
    std::atomic<bool> stop { false };
    std::vector<std::thread> threads;
};

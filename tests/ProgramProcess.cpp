#include "ProgramProcess.h"
#include "ScopedProcess.h"

#include <csignal>
#include <sys/wait.h>

ProgramProcess::ProgramProcess (const juce::String& executable)
    : ProgramProcess (juce::StringArray { executable })
{
}

ProgramProcess::ProgramProcess (const juce::StringArray& command)
    : pid (ScopedProcess::spawn (command))
{
}

ProgramProcess::~ProgramProcess()
{
    if (isRunning())
    {
        ::kill (pid, SIGKILL);
        reap (true);
    }
}

void ProgramProcess::reap (bool block)
{
    if (pid <= 0 || ended)
        return;

    int status = 0;

    if (waitpid (pid, &status, block ? 0 : WNOHANG) == pid)
    {
        ended = true;

        if (WIFEXITED (status))
            exitStatus = WEXITSTATUS (status);
    }
}

bool ProgramProcess::isRunning()
{
    reap (false);
    return pid > 0 && ! ended;
}

std::optional<int> ProgramProcess::waitForExit (int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (isRunning() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (20);

    return exitStatus;
}

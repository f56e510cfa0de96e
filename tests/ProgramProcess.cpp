#include "ProgramProcess.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

ProgramProcess::ProgramProcess (const juce::String& executable)
{
    std::string path = executable.toStdString();
    char* argv[] = { path.data(), nullptr };

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);

    if (posix_spawn (&pid, path.c_str(), &actions, nullptr, argv, environ) != 0)
        pid = -1;

    posix_spawn_file_actions_destroy (&actions);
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

#include "EngineTestHelpers.h"
#include "ScopedEnvironment.h"
#include "TestRequirements.h"
#include "app/UserInstanceGuard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
juce::File makeFolder (const juce::File& folder, int mode)
{
    folder.createDirectory();
    chmod (folder.getFullPathName().toRawUTF8(), (mode_t) mode);
    return folder;
}

int modeOf (const juce::File& file)
{
    struct stat info;
    return lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
}

const juce::String name = "veq-guard-test";

/** A later start, made on another thread so that this one can be the first copy's
    message thread.
*/
std::future<UserInstanceGuard::Outcome> startElsewhere (const juce::File& folder, const juce::String& commandLine)
{
    return std::async (std::launch::async,
        [folder, commandLine] { return UserInstanceGuard (folder, name, commandLine, {}).getOutcome(); });
}

bool isReady (const std::future<UserInstanceGuard::Outcome>& start)
{
    return start.wait_for (std::chrono::seconds (0)) == std::future_status::ready;
}
}

TEST (UserInstanceGuard, LockFolderIsTheRuntimeFolderOrAPrivateOneOfItsOwn)
{
    const juce::TemporaryFile scratch;
    const auto root = makeFolder (scratch.getFile(), 0700);
    const auto ownFolder = root.getChildFile ("tmp").getChildFile (name + "-" + juce::String ((int) geteuid()));

    enum class Expect
    {
        runtimeFolder,
        ownFolderInTemp,
        none
    };

    struct Case
    {
        const char* name;
        int runtimeMode; // 0: XDG_RUNTIME_DIR unset
        int ownFolderMode; // 0: not there before
        bool ownFolderBelongsToSomeoneElse;
        Expect expected;
    };

    const Case cases[] = {
        { "a private runtime folder", 0700, 0, false, Expect::runtimeFolder },
        { "no runtime folder", 0, 0, false, Expect::ownFolderInTemp },
        { "a runtime folder others can enter", 0755, 0, false, Expect::ownFolderInTemp },
        { "our own folder from an earlier run", 0, 0700, false, Expect::ownFolderInTemp },
        { "a folder of that name that others can write", 0, 0777, false, Expect::none },
        { "a folder of that name made by someone else", 0, 0700, true, Expect::none },
    };

    juce::String notRun;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        root.getChildFile ("tmp").deleteRecursively();
        makeFolder (root.getChildFile ("tmp"), 01777);
        const auto runtime = root.getChildFile ("runtime");
        runtime.deleteRecursively();

        if (c.runtimeMode != 0)
            makeFolder (runtime, c.runtimeMode);

        if (c.ownFolderMode != 0)
        {
            makeFolder (ownFolder, c.ownFolderMode);

            if (c.ownFolderBelongsToSomeoneElse)
            {
                const auto* nobody = getpwnam ("nobody");

                // Only root can make a folder that belongs to someone else.
                if (! TestRequirements::isRoot() || nobody == nullptr)
                {
                    notRun = juce::String (c.name) + " needs root and the user nobody";
                    continue;
                }

                ASSERT_EQ (chown (ownFolder.getFullPathName().toRawUTF8(), nobody->pw_uid, nobody->pw_gid), 0);
            }
        }

        const ScopedEnvironment runtimeVariable (
            "XDG_RUNTIME_DIR", c.runtimeMode != 0 ? runtime.getFullPathName() : juce::String());
        const ScopedEnvironment temporaryFolder ("TMPDIR", root.getChildFile ("tmp").getFullPathName());

        const auto found = UserInstanceGuard::findPrivateFolder (name);

        switch (c.expected)
        {
            case Expect::runtimeFolder: EXPECT_EQ (found, runtime); break;
            case Expect::ownFolderInTemp:
                EXPECT_EQ (found, ownFolder);
                EXPECT_EQ (modeOf (ownFolder), 0700);
                break;
            case Expect::none: EXPECT_EQ (found, juce::File()); break;
        }
    }

    // The other cases have run; the one left out is said, not hidden.
    if (notRun.isNotEmpty())
        VEQ_SKIP_OR_FAIL (TestRequirements::root, notRun);
}

TEST (UserInstanceGuard, ALaterStartHandsItsCommandLineToTheFirst)
{
    const juce::TemporaryFile scratch;
    const auto folder = makeFolder (scratch.getFile(), 0700);

    juce::StringArray received;
    UserInstanceGuard first (
        folder, name, "first", [&] (const juce::String& commandLine) { received.add (commandLine); });
    ASSERT_EQ (first.getOutcome(), UserInstanceGuard::Outcome::claimed);

    // Only this user may reach the hand-over channel.
    EXPECT_EQ (modeOf (folder.getChildFile (name + ".socket")), 0600);
    EXPECT_EQ (modeOf (folder.getChildFile (name + ".lock")), 0600);

    const juce::String commandLine = juce::CharPointer_UTF8 ("--some \"file name\" \xc3\xa4");

    // The first copy's message thread takes the start (this one, pumping meanwhile).
    auto second = startElsewhere (folder, commandLine);
    ASSERT_TRUE (pumpUntil ([&] { return isReady (second); }, 10000));
    EXPECT_EQ (second.get(), UserInstanceGuard::Outcome::handedOver);
    EXPECT_EQ (received, juce::StringArray (commandLine));
}

TEST (UserInstanceGuard, AStartWhileTheFirstCopyClosesRunsOnceItHasGone)
{
    const juce::TemporaryFile scratch;
    const auto folder = makeFolder (scratch.getFile(), 0700);

    juce::StringArray received;
    auto first = std::make_unique<UserInstanceGuard> (
        folder, name, "first", [&] (const juce::String& commandLine) { received.add (commandLine); });
    ASSERT_EQ (first->getOutcome(), UserInstanceGuard::Outcome::claimed);

    // The start reaches the first copy, whose message thread has not decided yet when the
    // copy begins to close: the start must not be taken (the window is about to go).
    auto second = startElsewhere (folder, "second");
    juce::Thread::sleep (300);
    first->setClosing();
    pumpFor (300);

    EXPECT_FALSE (isReady (second)) << "the start should wait for the closing copy to end";
    EXPECT_TRUE (received.isEmpty()) << "a closing copy took the start";

    // Once the first copy has gone, the start is the user's copy.
    first.reset();
    EXPECT_EQ (second.get(), UserInstanceGuard::Outcome::claimed);
    EXPECT_TRUE (received.isEmpty());
}

TEST (UserInstanceGuard, ACopyThatCannotListenSaysWhyAndALaterStartEndsAtOnce)
{
    // A socket's address holds a path of at most 107 bytes.
    const juce::TemporaryFile scratch;
    auto folder = makeFolder (scratch.getFile(), 0700);

    while (folder.getFullPathName().length() < 120)
        folder = makeFolder (folder.getChildFile ("a-folder-with-a-long-name"), 0700);

    UserInstanceGuard first (folder, name, {}, {});
    ASSERT_EQ (first.getOutcome(), UserInstanceGuard::Outcome::claimed);
    EXPECT_TRUE (first.getProblem().contains ("longer than")) << first.getProblem();

    const auto started = juce::Time::getMillisecondCounter();
    UserInstanceGuard second (folder, name, {}, {});
    EXPECT_EQ (second.getOutcome(), UserInstanceGuard::Outcome::noAnswer);
    EXPECT_TRUE (second.getProblem().contains ("cannot take a later start")) << second.getProblem();
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, (juce::uint32) UserInstanceGuard::handOverTimeoutMs)
        << "the start waited for an answer that could not come";
}

TEST (UserInstanceGuard, AKilledCopyLeavesNothingInTheWayAndAHungOneIsReported)
{
    const juce::TemporaryFile scratch;
    const auto folder = makeFolder (scratch.getFile(), 0700);
    const auto lockPath = folder.getChildFile (name + ".lock").getFullPathName();

    // A copy killed while it ran leaves its socket behind (its lock goes with the process).
    {
        const auto fd = socket (AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        folder.getChildFile (name + ".socket")
            .getFullPathName()
            .copyToUTF8 (address.sun_path, sizeof (address.sun_path));
        ASSERT_EQ (bind (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)), 0);
        close (fd);
    }

    {
        UserInstanceGuard next (folder, name, {}, {});
        EXPECT_EQ (next.getOutcome(), UserInstanceGuard::Outcome::claimed);
    }

    EXPECT_FALSE (folder.getChildFile (name + ".socket").exists()) << "a copy that ends takes its socket with it";

    // A copy that holds the lock but never answers: the start gives up and says so.
    {
        const auto lockFd = open (lockPath.toRawUTF8(), O_RDWR | O_CREAT, 0600);
        ASSERT_EQ (flock (lockFd, LOCK_EX | LOCK_NB), 0);

        UserInstanceGuard blocked (folder, name, {}, {});
        EXPECT_EQ (blocked.getOutcome(), UserInstanceGuard::Outcome::noAnswer);
        close (lockFd);
    }

    // Without a private folder there is no lock, and the copy says so.
    UserInstanceGuard unguarded ({}, name, {}, {});
    EXPECT_EQ (unguarded.getOutcome(), UserInstanceGuard::Outcome::unguarded);
}

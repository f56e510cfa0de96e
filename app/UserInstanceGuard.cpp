#include "UserInstanceGuard.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
/** The most a start may hand over: far more than any command line. */
constexpr size_t maximumHandOverBytes = 64 * 1024;
constexpr int receiveTimeoutMs = 2000;
constexpr int retryIntervalMs = 50;
constexpr char takenAnswer = '1';
constexpr char closingAnswer = '2';

/** What the copy holding the lock writes into it, for the starts that find it taken. */
const juce::String listeningState = "listening";
const juce::String unreachableState = "unreachable:";

bool makeSocketAddress (const juce::File& file, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    const auto path = file.getFullPathName().toStdString();

    if (path.size() >= sizeof (address.sun_path))
        return false;

    path.copy (address.sun_path, path.size());
    return true;
}

bool waitUntilReadable (int fd, int timeoutMs)
{
    pollfd p { fd, POLLIN, 0 };

    for (;;)
    {
        const auto result = ::poll (&p, 1, timeoutMs);

        if (result >= 0 || errno != EINTR)
            return result > 0;
    }
}
}

UserInstanceGuard::UserInstanceGuard (const juce::File& folder, const juce::String& name,
    const juce::String& commandLine, std::function<void (const juce::String&)> callback)
    : juce::Thread ("Hand-over listener")
    , lockFile (folder == juce::File() ? juce::File() : folder.getChildFile (name + ".lock"))
    , socketFile (folder == juce::File() ? juce::File() : folder.getChildFile (name + ".socket"))
    , onHandOver (std::move (callback))
{
    if (lockFile == juce::File())
        return;

    lockFd = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);

    if (lockFd < 0)
        return;

    // The copy that holds the lock may not listen yet, or may just be ending: keep trying
    // to reach it, or to take the lock once it has gone.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) handOverTimeoutMs;

    for (;;)
    {
        if (claim())
        {
            outcome = Outcome::claimed;

            // A start that reads the state before it is written keeps trying, as it does
            // while the socket is not there yet.
            writeState ({});

            if (listen())
            {
                writeState (listeningState);
                startThread();
            }
            else
            {
                writeState (unreachableState + problem);
            }

            return;
        }

        if (const auto state = readState(); state.startsWith (unreachableState))
        {
            outcome = Outcome::noAnswer;
            problem = "it cannot take a later start (" + state.substring (unreachableState.length()).trim() + ")";
            return;
        }

        const auto answer = handOver (commandLine);

        if (answer == Answer::taken)
        {
            outcome = Outcome::handedOver;
            return;
        }

        if (answer == Answer::closing)
        {
            // The copy is on its way out: this start becomes the user's copy once it has gone.
            if (waitForClaim (closingCopyTimeoutMs))
                continue;

            outcome = Outcome::noAnswer;
            problem = "it was closing and had not ended after " + juce::String (closingCopyTimeoutMs / 1000) + " s";
            return;
        }

        if (juce::Time::getMillisecondCounter() > deadline)
        {
            outcome = Outcome::noAnswer;
            problem = "it did not answer within " + juce::String (handOverTimeoutMs / 1000) + " s";
            return;
        }

        juce::Thread::sleep (retryIntervalMs);
    }
}

UserInstanceGuard::~UserInstanceGuard()
{
    // A start whose hand-over is still waiting for the message thread runs by itself.
    closing = true;

    if (isThreadRunning())
    {
        const char wake = 1;
        [[maybe_unused]] const auto written = ::write (wakeFds[1], &wake, 1);
        stopThread (receiveTimeoutMs * 2);
    }

    if (listenFd >= 0)
    {
        ::close (listenFd);

        // Not File::deleteFile, which takes a socket for a folder.
        ::unlink (socketFile.getFullPathName().toRawUTF8());
    }

    for (auto fd : wakeFds)
        if (fd >= 0)
            ::close (fd);

    // Closing the file lets the lock go.
    if (lockFd >= 0)
        ::close (lockFd);
}

//==============================================================================
juce::File UserInstanceGuard::findPrivateFolder (const juce::String& name)
{
    const auto runtime = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});

    if (juce::File::isAbsolutePath (runtime) && isPrivateFolder (juce::File (runtime)))
        return juce::File (runtime);

    // Without a runtime folder (a session without a login manager, or su), a folder of our
    // own: it must be ours and closed to others, or another user could have made it first.
    const auto own = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getChildFile (name + "-" + juce::String ((int) ::geteuid()));
    ::mkdir (own.getFullPathName().toRawUTF8(), 0700);

    if (isPrivateFolder (own))
        return own;

    return {};
}

bool UserInstanceGuard::isPrivateFolder (const juce::File& folder)
{
    struct stat info;

    return ::lstat (folder.getFullPathName().toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode)
        && info.st_uid == ::geteuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

//==============================================================================
bool UserInstanceGuard::claim()
{
    for (;;)
    {
        if (::flock (lockFd, LOCK_EX | LOCK_NB) == 0)
            return true;

        if (errno != EINTR)
            return false;
    }
}

bool UserInstanceGuard::waitForClaim (int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! claim())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        juce::Thread::sleep (retryIntervalMs);
    }

    return true;
}

bool UserInstanceGuard::listen()
{
    sockaddr_un address;

    if (! makeSocketAddress (socketFile, address))
    {
        problem = "the socket's path " + socketFile.getFullPathName().quoted() + " is longer than the "
            + juce::String ((int) sizeof (address.sun_path) - 1) + " bytes a socket's address can hold";
        return false;
    }

    const auto fail = [this] (const char* step)
    {
        problem = juce::String (step) + " " + socketFile.getFullPathName().quoted() + ": "
            + juce::String (std::strerror (errno));

        if (listenFd >= 0)
            ::close (listenFd);

        listenFd = -1;
        return false;
    };

    if (::pipe2 (wakeFds, O_CLOEXEC) != 0)
        return fail ("could not make a pipe for");

    listenFd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

    if (listenFd < 0)
        return fail ("could not make the socket");

    // A socket left by a copy that was killed: the lock says that nobody listens there.
    ::unlink (address.sun_path);

    if (::bind (listenFd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0)
        return fail ("could not bind");

    if (::chmod (address.sun_path, 0600) != 0)
        return fail ("could not close to others");

    if (::listen (listenFd, 8) != 0)
        return fail ("could not listen on");

    return true;
}

void UserInstanceGuard::writeState (const juce::String& state)
{
    const auto text = state.toStdString();

    if (::ftruncate (lockFd, 0) == 0 && ! text.empty())
    {
        [[maybe_unused]] const auto written = ::pwrite (lockFd, text.data(), text.size(), 0);
    }
}

juce::String UserInstanceGuard::readState() const
{
    char buffer[1024];
    const auto got = ::pread (lockFd, buffer, sizeof (buffer), 0);
    return got > 0 ? juce::String::fromUTF8 (buffer, (int) got) : juce::String();
}

void UserInstanceGuard::setClosing()
{
    JUCE_ASSERT_MESSAGE_THREAD
    closing = true;
}

UserInstanceGuard::Answer UserInstanceGuard::handOver (const juce::String& commandLine) const
{
    sockaddr_un address;

    if (! makeSocketAddress (socketFile, address))
        return Answer::none;

    const auto connection = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

    if (connection < 0)
        return Answer::none;

    auto result = Answer::none;

    if (::connect (connection, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0)
    {
        const auto text = commandLine.toStdString().substr (0, maximumHandOverBytes);
        const auto sent = ::send (connection, text.data(), text.size(), MSG_NOSIGNAL);
        ::shutdown (connection, SHUT_WR);

        char answer = 0;

        if (sent == (ssize_t) text.size() && waitUntilReadable (connection, handOverTimeoutMs)
            && ::recv (connection, &answer, 1, 0) == 1)
            result = answer == takenAnswer ? Answer::taken : answer == closingAnswer ? Answer::closing : Answer::none;
    }

    ::close (connection);
    return result;
}

//==============================================================================
void UserInstanceGuard::run()
{
    pollfd fds[] = { { listenFd, POLLIN, 0 }, { wakeFds[0], POLLIN, 0 } };

    while (! threadShouldExit())
    {
        if (::poll (fds, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;

            break;
        }

        if (fds[1].revents != 0)
            break;

        if ((fds[0].revents & POLLIN) != 0)
        {
            const auto connection = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC);

            if (connection >= 0)
            {
                receiveFrom (connection);
                ::close (connection);
            }
        }
    }
}

void UserInstanceGuard::receiveFrom (int connection)
{
    // The folder is private already; this also keeps out anything that got in some other way.
    ucred peer {};
    socklen_t size = sizeof (peer);

    if (::getsockopt (connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid())
        return;

    std::string text;
    char buffer[4096];

    while (text.size() < maximumHandOverBytes && waitUntilReadable (connection, receiveTimeoutMs))
    {
        const auto got = ::recv (connection, buffer, sizeof (buffer), 0);

        if (got <= 0)
            break;

        text.append (buffer, (size_t) got);
    }

    // The message thread decides, so that a start is never taken by a copy that has begun
    // to close: its window would be gone a moment later and the start lost with it.
    struct Decision
    {
        juce::WaitableEvent made;
        std::atomic<Answer> answer { Answer::none };
    };

    auto decision = std::make_shared<Decision>();
    const auto posted = ! closing
        && juce::MessageManager::callAsync (
            [self = juce::WeakReference<UserInstanceGuard> (this), decision,
                commandLine = juce::String::fromUTF8 (text.data(), (int) text.size())]
            {
                if (self != nullptr && ! self->closing)
                {
                    if (self->onHandOver)
                        self->onHandOver (commandLine);

                    decision->answer = Answer::taken;
                }
                else
                {
                    decision->answer = Answer::closing;
                }

                decision->made.signal();
            });

    // A message thread that is busy for longer takes the start when it gets to it.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) (handOverTimeoutMs / 2);

    while (posted && ! decision->made.wait (20))
        if (closing || threadShouldExit() || juce::Time::getMillisecondCounter() > deadline)
            break;

    auto answer = decision->answer.load();

    if (answer == Answer::none)
        answer = (! posted || closing || threadShouldExit()) ? Answer::closing : Answer::taken;

    const auto byte = answer == Answer::taken ? takenAnswer : closingAnswer;
    ::send (connection, &byte, 1, MSG_NOSIGNAL);
}

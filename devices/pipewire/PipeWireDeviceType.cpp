/*
 * Lists the graph's sink, source and duplex nodes as this type's output and input devices, keeps
 * one connection to the daemon that its devices share, and creates devices from listed names.
 * getConnection reuses the live connection, or probes the socket with isServerRunning and then
 * opens a new connection and listens to it. scanForDevices, and each change the connection
 * broadcasts, rebuild both lists from that connection's graph through readLists. A broadcast tells
 * the device manager only when the lists actually differ. Device names, defaults and device
 * creation all read the lists and the scan kept by the last readLists.
 */
#include "PipeWireDeviceType.h"
#include "PipeWireConnection.h"
#include "PipeWireDevice.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

bool PipeWireDeviceType::isServerRunning()
{
    // The path libpipewire's native protocol connects to.
    auto name = juce::SystemStats::getEnvironmentVariable ("PIPEWIRE_REMOTE", {});

    if (name.isEmpty())
        name = "pipewire-0";

    auto folder = juce::SystemStats::getEnvironmentVariable ("PIPEWIRE_RUNTIME_DIR", {});

    if (folder.isEmpty())
        folder = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});

    // An absolute remote name is used as it is. Otherwise it is joined to the runtime folder: with
    // no PIPEWIRE_REMOTE and an XDG_RUNTIME_DIR of /run/user/1000, the path is
    // /run/user/1000/pipewire-0. With no folder at all, the bare name is tried, relative to the
    // working directory.
    const auto path = folder.isEmpty() || name.startsWithChar ('/') ? name : folder + "/" + name;

    sockaddr_un address {};
    address.sun_family = AF_UNIX;

    // A path that, with its terminating zero, does not fit in sun_path could not be connected to,
    // so it counts as no server.
    if ((size_t) path.getNumBytesAsUTF8() >= sizeof (address.sun_path))
        return false;

    path.copyToUTF8 (address.sun_path, sizeof (address.sun_path));

    // A socket file left behind by a daemon that died refuses the connection.
    const int fd = socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

    if (fd < 0)
        return false;

    // Only a completed connect counts, and the socket is closed either way, so the probe keeps
    // nothing open.
    const bool answered = connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;
    close (fd);
    return answered;
}

//==============================================================================
PipeWireDeviceType::PipeWireDeviceType()
    : AudioIODeviceType (typeName)
{
}

PipeWireDeviceType::~PipeWireDeviceType()
{
    if (connection != nullptr)
        connection->removeChangeListener (this);
}

std::shared_ptr<PipeWireConnection> PipeWireDeviceType::getConnection (juce::String& error)
{
    if (connection != nullptr && connection->isAlive())
        return connection;

    // A dead connection is dropped, and this type stops listening to it first, so the old
    // broadcaster no longer reaches changeListenerCallback.
    if (connection != nullptr)
        connection->removeChangeListener (this);

    // Not even trying without a socket that answers keeps scans quick while the daemon is away.
    connection = isServerRunning() ? PipeWireConnection::connect (error) : nullptr;

    // This covers a failed probe, which leaves error untouched, and a connect that returned null
    // without a reason; a reason connect already gave is kept.
    if (connection == nullptr && error.isEmpty())
        error = "No PipeWire daemon is running";

    if (connection != nullptr)
        connection->addChangeListener (this);

    return connection;
}

void PipeWireDeviceType::scanForDevices()
{
    juce::String error;
    // The returned connection is not needed here: the call reconnects if the daemon is back, and
    // readLists then reads whatever connection there is.
    getConnection (error);
    readLists();
}

bool PipeWireDeviceType::readLists()
{
    // Without a connection the scan is an empty graph, so both lists become empty.
    lastScan = connection != nullptr ? connection->getGraph() : PipeWireGraph();

    const auto read = [this] (bool asInput)
    {
        std::vector<Entry> entries;
        juce::StringArray names;

        for (const auto id : lastScan.getDeviceNodes (asInput))
            names.add (lastScan.nodes.at (id).getDisplayName());

        // Two nodes of one description are told apart by their node names.
        int i = 0;

        // The names were gathered first, so each entry can count every node that shares its
        // display name. Two nodes both described "USB Audio", with node names a and b, become "USB
        // Audio (a)" and "USB Audio (b)"; a description used only once is listed as it is. This
        // loop walks getDeviceNodes in the same order, so names[i] belongs to node.
        for (const auto id : lastScan.getDeviceNodes (asInput))
        {
            const auto& node = lastScan.nodes.at (id);
            const auto& name = names[i++];
            int sameName = 0;

            for (const auto& other : names)
                sameName += other == name ? 1 : 0;

            entries.push_back (Entry { sameName > 1 ? name + " (" + node.name + ")" : name, node.name });
        }

        return entries;
    };

    const auto newInputs = read (true), newOutputs = read (false);
    // Two lists are the same only with equal length and equal names in the same order, so a
    // reordering also counts as a change.
    const auto same = [] (const std::vector<Entry>& a, const std::vector<Entry>& b)
    {
        return std::equal (a.begin(), a.end(), b.begin(), b.end(),
            [] (const Entry& x, const Entry& y) { return x.deviceName == y.deviceName && x.nodeName == y.nodeName; });
    };

    const bool changed = ! same (newInputs, inputs) || ! same (newOutputs, outputs);
    // The lists are replaced either way; the return value only decides whether listeners are
    // called.
    inputs = newInputs;
    outputs = newOutputs;
    return changed;
}

void PipeWireDeviceType::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // A daemon that went away is the device manager's to notice (it keeps the device chosen
    // until it is back); nodes that come and go change the lists.
    if (connection != nullptr && connection->isAlive() && readLists())
        callDeviceChangeListeners();
}

juce::StringArray PipeWireDeviceType::getDeviceNames (bool wantInputNames) const
{
    juce::StringArray names;

    for (const auto& entry : wantInputNames ? inputs : outputs)
        names.add (entry.deviceName);

    return names;
}

int PipeWireDeviceType::getDefaultDeviceIndex (bool forInput) const
{
    const auto& entries = forInput ? inputs : outputs;
    const auto& wanted = forInput ? lastScan.defaultSourceName : lastScan.defaultSinkName;

    // Entries are matched by node name, since a device name may carry a suffix. When no default is
    // set, or it is not listed, index 0 is returned, even for an empty list.
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].nodeName == wanted)
            return (int) i;

    return 0;
}

int PipeWireDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    // Only this type's devices are found, by the device name they were created with; a name that
    // is no longer listed gives -1.
    if (auto* d = dynamic_cast<PipeWireDevice*> (device))
        return getDeviceNames (asInput).indexOf (asInput ? d->getInputDeviceName() : d->getOutputDeviceName());

    return -1;
}

juce::String PipeWireDeviceType::findDeviceName (const juce::String& name, bool asInput) const
{
    // Either form is accepted, so a stored node name still finds its device after its listed name
    // changed.
    for (const auto& entry : asInput ? inputs : outputs)
        if (entry.deviceName == name || entry.nodeName == name)
            return entry.deviceName;

    return {};
}

juce::AudioIODevice* PipeWireDeviceType::createDevice (
    const juce::String& outputDeviceName, const juce::String& inputDeviceName)
{
    // Device names map back to node names through the current lists; a name that is not listed
    // maps to an empty string.
    const auto nodeNameOf = [] (const std::vector<Entry>& entries, const juce::String& name)
    {
        for (const auto& entry : entries)
            if (entry.deviceName == name)
                return entry.nodeName;

        return juce::String();
    };

    const auto outputNode = nodeNameOf (outputs, outputDeviceName), inputNode = nodeNameOf (inputs, inputDeviceName);

    // A device needs at least one listed side. A side whose name is not listed is passed with an
    // empty device name and an empty node name.
    if (outputNode.isEmpty() && inputNode.isEmpty())
        return nullptr;

    // The caller takes ownership, as the framework's interface requires.
    return new PipeWireDevice (*this, outputNode.isEmpty() ? juce::String() : outputDeviceName,
        inputNode.isEmpty() ? juce::String() : inputDeviceName, outputNode, inputNode);
}

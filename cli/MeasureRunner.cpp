#include "MeasureRunner.h"
#include "devices/AudioServers.h"
#include "devices/alsa/GuardedAlsaDeviceType.h"
#include "devices/pipewire/PipeWireDeviceType.h"
#include "engine/UnfinishedMeasurement.h"
#include "model/MeasurementFileName.h"
#include "support/MessageLoop.h"
#include "support/NumberText.h"
#include "views/MeasurementPicture.h"
#include "views/SeriesPicture.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
const juce::String listHint =
    juce::String (" \"") + MeasureCommandLine::programName + " devices\" lists what this machine offers.";

/** A run that was asked to stop before it had measured everything. */
juce::Result interruption() { return juce::Result::fail ("Interrupted."); }

juce::String joinQuoted (const juce::StringArray& names)
{
    if (names.isEmpty())
        return "none";

    juce::StringArray items;

    for (const auto& name : names)
        items.add (name.quoted());

    return items.joinIntoString (", ");
}

juce::String rateText (double rate) { return juce::String (rate, 0); }

/** "a, b, c unit", or "none" for an empty list. */
template <typename Value, typename ToText>
juce::String describeList (const juce::Array<Value>& values, ToText&& toText, const char* unit)
{
    juce::StringArray items;

    for (const auto value : values)
        items.add (toText (value));

    return items.isEmpty() ? juce::String ("none") : items.joinIntoString (", ") + " " + unit;
}

/** A match by exact name first, then ignoring case; -1 for none. */
int findName (const juce::StringArray& names, const juce::String& wanted)
{
    if (const int exact = names.indexOf (wanted); exact >= 0)
        return exact;

    return names.indexOf (wanted, true);
}

// Lets a freshly opened device and its connections settle before the first pattern.
constexpr int settleMs = 200;

// Measurements follow one another: each full capture is noticed within a few milliseconds.
constexpr int completionPollMs = 5;
}

//==============================================================================
MeasureRunner::DeviceOffer MeasureRunner::DeviceOffer::of (juce::AudioIODevice& device)
{
    return { device.getInputChannelNames(), device.getOutputChannelNames(), device.getAvailableSampleRates(),
        device.getAvailableBufferSizes(), device.getDefaultBufferSize() };
}

juce::String MeasureRunner::DeviceOffer::describeChannels (const juce::StringArray& names)
{
    if (names.isEmpty())
        return "none";

    juce::StringArray items;

    for (int i = 0; i < names.size(); ++i)
        items.add (juce::String (i + 1) + " " + names[i].quoted());

    return items.joinIntoString (", ");
}

juce::String MeasureRunner::DeviceOffer::describeRates() const { return describeList (sampleRates, rateText, "Hz"); }

juce::String MeasureRunner::DeviceOffer::describeBufferSizes() const
{
    return describeList (
        bufferSizes, [] (int size) { return juce::String (size); }, "samples");
}

//==============================================================================
MeasureRunner::MeasureRunner (juce::AudioDeviceManager& deviceManager, const MeasureCommandLine::Options& runOptions)
    : manager (deviceManager)
    , options (runOptions)
{
    engine.setTestSignal (options.signal);
    engine.setCompletionPollInterval (completionPollMs);
}

MeasureRunner::~MeasureRunner() { manager.removeAudioCallback (&engine); }

juce::Result MeasureRunner::prepare()
{
    if (auto result = resolveType(); result.failed())
        return result;

    if (auto result = resolveDevices(); result.failed())
        return result;

    if (auto result = planSettings(); result.failed())
        return result;

    if (auto result = resolveChannels (options.inputChannels, true, inputMask); result.failed())
        return result;

    if (auto result = resolveChannels (options.outputChannels, false, outputMask); result.failed())
        return result;

    if (auto result = checkFolder (options.captureFolder, "--save-capture"); result.failed())
        return result;

    return checkFolder (options.plotFolder, "--plot");
}

juce::Result MeasureRunner::resolveType()
{
    // The manager scans its types when they are first listed; scanning again would only add
    // to the clients that a JACK server sees come and go.
    const auto& types = manager.getAvailableDeviceTypes();
    juce::StringArray names;

    for (auto* t : types)
        names.add (t->getTypeName());

    if (options.typeName.isNotEmpty())
    {
        const int index = findName (names, options.typeName);

        if (index < 0)
            return juce::Result::fail ("Device type " + options.typeName.quoted()
                + " is not available; this machine offers " + joinQuoted (names) + ". Choose one of them with --type."
                + listHint);

        type = types[index];
        return juce::Result::ok();
    }

    // Where PipeWire runs, its own type before an ALSA device that leads into it, as the window starts.
    if (auto* preferred = AudioServers::findPreferredType (types))
    {
        type = preferred;
        return juce::Result::ok();
    }

    for (auto* t : types)
    {
        if (! t->getDeviceNames (true).isEmpty() && ! t->getDeviceNames (false).isEmpty())
        {
            type = t;
            return juce::Result::ok();
        }
    }

    return juce::Result::fail ("No device type offers a device with inputs and outputs; the types are "
        + joinQuoted (names)
        + ". Connect an audio interface or start its server, or choose --type \"Loopback Simulator\" to try the program.");
}

juce::Result MeasureRunner::resolveDevices()
{
    const auto inputs = type->getDeviceNames (true);
    const auto outputs = type->getDeviceNames (false);

    const auto resolve = [&] (const juce::String& asked, bool isInput, juce::String& name)
    {
        const auto& names = isInput ? inputs : outputs;
        const auto* option = isInput ? "--input-device" : "--output-device";

        if (asked.isEmpty())
        {
            name = names[juce::jmax (0, type->getDefaultDeviceIndex (isInput))];

            if (name.isEmpty())
                return juce::Result::fail ("Device type " + type->getTypeName().quoted() + " offers no "
                    + (isInput ? "input" : "output") + " device right now. "
                    + AudioServers::explainNoDevices (type->getTypeName(), MeasureCommandLine::programName)
                    + " Or choose another type with --type." + listHint);

            return juce::Result::ok();
        }

        // One --device for both directions names ALSA's default PCM by its output's label.
        int index = findName (names, asked);

        if (index < 0 && isInput)
            index = findName (names, GuardedAlsaDeviceType::nameAsInput (asked));

        // PipeWire's devices go by their descriptions, and by their node names too.
        if (auto* pipeWire = dynamic_cast<PipeWireDeviceType*> (type); pipeWire != nullptr && index < 0)
            index = names.indexOf (pipeWire->findDeviceName (asked, isInput));

        if (index < 0)
        {
            const bool askedForOneDirection =
                (isInput ? options.inputDeviceName : options.outputDeviceName).isNotEmpty();
            const juce::String what (askedForOneDirection ? (isInput ? "Input device " : "Output device ") : "Device ");

            return juce::Result::fail (what + asked.quoted() + " is not offered by " + type->getTypeName().quoted()
                + "; it offers " + joinQuoted (names) + ". Name one of them with "
                + (type->hasSeparateInputsAndOutputs() ? juce::String (option) + " or " : juce::String()) + "--device."
                + listHint);
        }

        name = names[index];
        return juce::Result::ok();
    };

    const auto askedInput = options.inputDeviceName.isNotEmpty() ? options.inputDeviceName : options.deviceName;
    const auto askedOutput = options.outputDeviceName.isNotEmpty() ? options.outputDeviceName : options.deviceName;

    if (auto result = resolve (askedInput, true, inputDeviceName); result.failed())
        return result;

    if (auto result = resolve (askedOutput, false, outputDeviceName); result.failed())
        return result;

    if (! type->hasSeparateInputsAndOutputs() && inputDeviceName != outputDeviceName)
    {
        if (options.inputDeviceName.isNotEmpty() || options.outputDeviceName.isNotEmpty())
            return juce::Result::fail ("Device type " + type->getTypeName().quoted()
                + " opens inputs and outputs as one device, but " + inputDeviceName.quoted() + " and "
                + outputDeviceName.quoted() + " were asked for. Name the one device with --device.");

        inputDeviceName = outputDeviceName;
    }

    // Read what the device offers without opening it.
    const std::unique_ptr<juce::AudioIODevice> probe (type->createDevice (outputDeviceName, inputDeviceName));

    if (probe == nullptr)
        return juce::Result::fail ("Could not create " + describeDevice()
            + ". Check that it is still connected, or choose another with --device." + listHint);

    offer = DeviceOffer::of (*probe);
    return juce::Result::ok();
}

juce::Result MeasureRunner::resolveChannels (const juce::StringArray& asked, bool isInput, juce::BigInteger& mask) const
{
    const auto& names = isInput ? offer.inputs : offer.outputs;
    const juce::String kind (isInput ? "input" : "output");
    const juce::String option (isInput ? "--input" : "--output");

    if (names.isEmpty())
        return juce::Result::fail (describeDevice() + " has no " + kind
            + " channels, and a measurement needs one. Choose a device that has, with --device." + listHint);

    mask.clear();

    if (asked.isEmpty())
    {
        mask.setBit (0);
        return juce::Result::ok();
    }

    for (const auto& item : asked)
    {
        int index = -1;

        if (MeasureCommandLine::isWholeNumber (item))
            index = juce::isPositiveAndNotGreaterThan (item.getIntValue(), names.size()) ? item.getIntValue() - 1 : -1;
        else
            index = findName (names, item);

        if (index < 0)
            return juce::Result::fail (juce::String (isInput ? "Input" : "Output") + " channel " + item.quoted()
                + " was asked for, but " + describeDevice() + " has " + juce::String (names.size()) + " " + kind
                + " channel" + (names.size() == 1 ? "" : "s") + ": " + DeviceOffer::describeChannels (names)
                + ". Give one of those numbers or names with " + option + ".");

        mask.setBit (index);
    }

    return juce::Result::ok();
}

juce::Result MeasureRunner::planSettings()
{
    juce::Array<double> rates;
    juce::Array<int> buffers;

    if (options.sweepRates)
    {
        rates = offer.sampleRates;

        if (rates.isEmpty())
            return juce::Result::fail (describeDevice() + " lists no sample rates to sweep. Leave out --sweep-rates.");
    }
    else if (options.sampleRate > 0.0)
    {
        const auto* match = std::find_if (offer.sampleRates.begin(), offer.sampleRates.end(),
            [&] (double rate) { return std::abs (rate - options.sampleRate) < 0.5; });

        if (match == offer.sampleRates.end())
            return juce::Result::fail ("A sample rate of " + rateText (options.sampleRate) + " Hz was asked for, but "
                + describeDevice() + " offers " + offer.describeRates()
                + ". Choose one of those with --rate, or leave --rate out.");

        rates.add (*match);
    }
    else
    {
        rates.add (0.0);
    }

    if (options.sweepBuffers)
    {
        buffers = offer.bufferSizes;

        if (buffers.isEmpty())
            return juce::Result::fail (
                describeDevice() + " lists no buffer sizes to sweep. Leave out --sweep-buffers.");
    }
    else if (options.bufferSize > 0)
    {
        if (! offer.bufferSizes.contains (options.bufferSize))
            return juce::Result::fail ("A buffer size of " + juce::String (options.bufferSize)
                + " samples was asked for, but " + describeDevice() + " offers " + offer.describeBufferSizes()
                + ". Choose one of those with --buffer, or leave --buffer out.");

        buffers.add (options.bufferSize);
    }
    else
    {
        buffers.add (0);
    }

    settings = SeriesPlan::steps (rates, buffers);
    return juce::Result::ok();
}

juce::Result MeasureRunner::checkFolder (const juce::File& folder, const char* option) const
{
    if (folder == juce::File())
        return juce::Result::ok();

    const auto failure = [&] (const juce::String& problem)
    {
        return juce::Result::fail (juce::String ("The folder for ") + option + " " + folder.getFullPathName().quoted()
            + " " + problem + ". Give a folder that you can write to with " + option + ", or leave the option out.");
    };

    if (folder.existsAsFile())
        return failure ("is a file, not a folder");

    if (! folder.isDirectory() && folder.createDirectory().failed())
        return failure ("does not exist and cannot be created");

    // Only writing shows whether writing works (permissions, read-only file systems).
    const auto probe = folder.getNonexistentChildFile (".veq-measure-write-check", {}, false);

    if (! probe.create())
        return failure ("cannot be written to");

    probe.deleteFile();
    return juce::Result::ok();
}

//==============================================================================
juce::Result MeasureRunner::run (
    const std::function<void (const juce::String&)>& progress, const std::function<bool()>& shouldStop)
{
    jassert (type != nullptr); // prepare() first

    const auto stopped = [&shouldStop] { return shouldStop && shouldStop(); };

    // Choosing a type makes the framework open that type's default device, which would be
    // one more device (for JACK, one more client) before the one asked for. A manager that
    // needs no channels has no default device, so the device below is the only one opened.
    manager.initialise (0, 0, nullptr, false);
    manager.setCurrentAudioDeviceType (type->getTypeName(), false);
    manager.addAudioCallback (&engine);

    // A watch measures its one setting at fixed times from its first measurement on.
    const int perSetting =
        options.isWatch() ? SeriesPlan::watchCount (options.everySeconds, options.forSeconds) : options.repeat;
    const auto total = (int) settings.size() * perSetting;

    for (const auto& setting : settings)
    {
        if (stopped())
            return interruption();

        if (auto result = openDevice (setting); result.failed())
            return result;

        const auto firstMs = juce::Time::getMillisecondCounterHiRes();

        for (int i = 0; i < perSetting; ++i)
        {
            if (options.isWatch())
            {
                const auto dueMs = firstMs + i * options.everySeconds * 1000.0;
                MessageLoop::runUntil ([&] { return stopped() || juce::Time::getMillisecondCounterHiRes() >= dueMs; },
                    juce::roundToInt (options.everySeconds * 1000.0) + 1000);
            }

            if (stopped())
                return interruption();

            if (auto result = measureOnce (setting, stopped); result.failed())
                return result;

            if (progress)
            {
                const auto& r = measurements.back().record;
                progress ("Measurement " + juce::String (measurements.size()) + " of " + juce::String (total) + ", "
                    + rateText (r.sampleRateHz) + " Hz, buffer " + juce::String (r.bufferSizeSamples) + ": "
                    + (r.validMeasurement ? juce::String (r.latencySamples) + " samples"
                                          : juce::String ("no valid latency"))
                    + (r.suspectResult ? ", suspect" : "") + (r.xRunOccurred ? ", glitch" : ""));
            }
        }
    }

    manager.removeAudioCallback (&engine);
    manager.closeAudioDevice();
    saveSeriesPlot();
    return juce::Result::ok();
}

void MeasureRunner::saveSeriesPlot()
{
    if (options.plotFolder == juce::File() || (settings.size() < 2 && ! options.isWatch()) || measurements.empty())
        return;

    const SeriesPicture picture (
        measurements, SeriesPicture::chooseAxis (measurements, options.isWatch()), describeDevice());

    if (const auto written = picture.writePng (options.plotFolder.getChildFile (seriesPlotName)); written.failed())
        warnings.add ("Could not draw the series: " + written.getErrorMessage());
}

juce::Result MeasureRunner::openDevice (const Setting& setting)
{
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.inputDeviceName = inputDeviceName;
    setup.outputDeviceName = outputDeviceName;
    setup.sampleRate = setting.sampleRate;
    setup.bufferSize = setting.bufferSize;
    setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
    setup.inputChannels = inputMask;
    setup.outputChannels = outputMask;

    const auto offered =
        " It offers " + offer.describeRates() + " and buffer sizes " + offer.describeBufferSizes() + ".";
    const auto error = manager.setAudioDeviceSetup (setup, false);
    auto* device = manager.getCurrentAudioDevice();

    if (error.isNotEmpty() || device == nullptr)
        return juce::Result::fail ("Could not open " + describeDevice() + " at " + describeSetting (setting) + ": "
            + (error.isNotEmpty() ? error.trim() : juce::String ("the device did not open")) + "." + offered
            + " Make sure no other program holds the device exclusively, or choose other settings.");

    // A driver may quietly pick another setting than the one asked for.
    const bool rateDiffers =
        setting.sampleRate > 0.0 && std::abs (device->getCurrentSampleRate() - setting.sampleRate) >= 0.5;
    const bool bufferDiffers = setting.bufferSize > 0 && device->getCurrentBufferSizeSamples() != setting.bufferSize;

    if (rateDiffers || bufferDiffers)
        return juce::Result::fail (describeDevice() + " was asked for " + describeSetting (setting) + " but opened at "
            + describeSetting ({ device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples() }) + "."
            + offered
            + " Its driver or server decides; choose settings it accepts, or change them in the server (a JACK server, for instance, runs at one rate and buffer size).");

    juce::MessageManager::getInstance()->runDispatchLoopUntil (settleMs);
    return juce::Result::ok();
}

juce::Result MeasureRunner::measureOnce (const Setting& setting, const std::function<bool()>& shouldStop)
{
    auto* device = manager.getCurrentAudioDevice();

    if (device == nullptr || ! device->isPlaying())
        return juce::Result::fail (describeDevice()
            + " stopped before a measurement could start. Check that it (or its server) still runs, then try again.");

    // Twice the capture's duration in real time, and a few seconds for a slow start.
    const int timeoutMs =
        5000 + (int) (2000.0 * engine.getCaptureLength() / juce::jmax (1.0, device->getCurrentSampleRate()));
    const int before = resultsReceived;
    engine.startMeasurement();

    // A device that stops or starts again ends the recording at once, without a result.
    const auto interrupted = [this] { return engine.getInterruption() != CaptureRecorder::Interruption::none; };

    const bool finished =
        MessageLoop::runUntil ([&] { return resultsReceived > before || shouldStop() || interrupted(); }, timeoutMs);

    if (resultsReceived == before && shouldStop())
        return interruption();

    if (resultsReceived == before)
    {
        const auto cause = UnfinishedMeasurement::find (
            finished ? engine.getInterruption() : CaptureRecorder::Interruption::none, engine.getCaptureProgress());
        return juce::Result::fail (
            UnfinishedMeasurement::describe (cause, describeDevice(), manager.getCurrentAudioDevice(), timeoutMs)
                .replace ("\n\n", " "));
    }

    const auto& analysis = engine.getLastAnalysis();
    auto measurement = SeriesMeasurement::of (analysis, setting.sampleRate, setting.bufferSize);

    if (options.captureFolder != juce::File()
        && (! measurement.record.validMeasurement || measurement.record.suspectResult))
        saveCapture (measurement, *analysis.evidence);

    if (options.plotFolder != juce::File())
        savePlot (measurement, analysis.evidence);

    measurements.push_back (measurement);
    return juce::Result::ok();
}

void MeasureRunner::saveCapture (Measurement& measurement, const MeasurementEvidence& evidence)
{
    const auto& record = measurement.record;
    const auto file = options.captureFolder.getNonexistentChildFile (
        "veq-capture-" + MeasurementFileName::ofNumbered ((int) measurements.size() + 1, record), ".wav", false);

    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream> (file);

    if (stream->openedOk())
    {
        // 32-bit WAV files hold floating-point samples, so the recording is kept exactly.
        const std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), record.sampleRateHz, (unsigned int) evidence.inputs.size(), 32, {}, 0));

        if (writer != nullptr)
        {
            stream.release(); // the writer owns it now
            std::vector<const float*> recordings;

            for (const auto& input : evidence.inputs)
                recordings.push_back (input.recording.data());

            const auto numChannels = (int) recordings.size();
            recordings.push_back (nullptr); // the writer takes a terminated list
            writer->writeFromFloatArrays (recordings.data(), numChannels, evidence.getNumSamples());
            measurement.captureFile = file;
            return;
        }
    }

    warnings.add ("Could not write the recording of measurement " + juce::String (measurements.size() + 1) + " to "
        + file.getFullPathName().quoted() + ".");
}

void MeasureRunner::savePlot (Measurement& measurement, const std::shared_ptr<const MeasurementEvidence>& evidence)
{
    const auto& record = measurement.record;

    if (evidence == nullptr || evidence->inputs.empty())
        return;

    const auto file = options.plotFolder.getChildFile (
        MeasurementFileName::ofNumbered ((int) measurements.size() + 1, record) + ".png");

    const MeasurementPicture picture (record, evidence, juce::jmax (0, evidence->chosenInput));

    if (const auto written = picture.writePng (file, picture.getFittedView()); written.failed())
    {
        warnings.add (
            "Could not draw measurement " + juce::String (measurements.size() + 1) + ": " + written.getErrorMessage());
        return;
    }

    measurement.plotFile = file;
}

//==============================================================================
juce::String MeasureRunner::describeDevice() const
{
    const auto typeName = type != nullptr ? type->getTypeName() : juce::String();

    if (inputDeviceName == outputDeviceName)
        return inputDeviceName.quoted() + " (" + typeName + ")";

    return "input " + inputDeviceName.quoted() + " with output " + outputDeviceName.quoted() + " (" + typeName + ")";
}

juce::String MeasureRunner::describeSetting (const Setting& setting) const
{
    return (setting.sampleRate > 0.0 ? rateText (setting.sampleRate) + " Hz" : juce::String ("its own sample rate"))
        + " with "
        + (setting.bufferSize > 0 ? "a buffer of " + juce::String (setting.bufferSize) + " samples"
                                  : juce::String ("its default buffer size"));
}

//==============================================================================
juce::Result MeasureRunner::listDevices (
    juce::AudioDeviceManager& manager, const juce::String& typeName, std::vector<TypeListing>& listing)
{
    const auto& available = manager.getAvailableDeviceTypes();
    juce::StringArray names;

    for (auto* t : available)
        names.add (t->getTypeName());

    const int wanted = typeName.isNotEmpty() ? findName (names, typeName) : -1;

    if (typeName.isNotEmpty() && wanted < 0)
        return juce::Result::fail ("Device type " + typeName.quoted() + " is not available; this machine offers "
            + joinQuoted (names) + ". Choose one of them with --type, or leave it out to list them all.");

    listing.clear();

    for (int i = 0; i < available.size(); ++i)
    {
        if (wanted >= 0 && i != wanted)
            continue;

        // Listed as the manager's first scan found them (see resolveType).
        auto* t = available[i];
        const auto inputs = t->getDeviceNames (true);
        const auto outputs = t->getDeviceNames (false);
        auto deviceNames = outputs;
        deviceNames.addArray (inputs);
        deviceNames.removeDuplicates (false);

        TypeListing entry { t->getTypeName(), t->hasSeparateInputsAndOutputs(), {} };

        for (const auto& name : deviceNames)
        {
            // A name that is only an input (or only an output) is opened in that direction alone.
            const auto outputName = outputs.contains (name) ? name : juce::String();
            const auto inputName = inputs.contains (name) ? name : juce::String();

            if (const std::unique_ptr<juce::AudioIODevice> probe (t->createDevice (outputName, inputName));
                probe != nullptr)
                entry.devices.emplace_back (name, DeviceOffer::of (*probe));
        }

        listing.push_back (std::move (entry));
    }

    return juce::Result::ok();
}

int MeasureRunner::getExitStatus (const std::vector<Measurement>& measurements)
{
    for (const auto& m : measurements)
        if (! m.isTrusted())
            return MeasureCommandLine::someNotTrusted;

    return MeasureCommandLine::allGood;
}

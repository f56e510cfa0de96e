// libFuzzer target: the log table archive as it is read at start-up, and single rows.
//
// Each input is tried three times: parsed as XML, with every element read as a row, written
// and read again (which must give the same record, written as the framework writes it); read
// by the archive's own reader, which must read exactly what the framework reads whenever it
// reads anything; and written to disk as the archive file, loaded, saved and reloaded (which
// must keep the rows and the header layout).

#include "results/ArchiveReader.h"
#include "results/ArchiveRowWriter.h"
#include "results/LogTableData.h"
#include "results/XmlParserGuard.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
struct SilentLogger : public juce::Logger
{
    void logMessage (const juce::String&) override {}
};

void check (bool condition)
{
    if (! condition)
        __builtin_trap();
}

bool sameNumber (double a, double b)
{
    return (std::isnan (a) && std::isnan (b)) || a == b;
}

/** The same bits in every number, and the same value in every other field. */
bool identical (const VeqResult& a, const VeqResult& b)
{
    return ArchiveRowWriter().write (a, 0) == ArchiveRowWriter().write (b, 0)
        && std::memcmp (&a.sampleRateHz, &b.sampleRateHz, sizeof (double)) == 0
        && std::memcmp (&a.returnLevelDb, &b.returnLevelDb, sizeof (float)) == 0
        && std::memcmp (&a.noiseFloorDb, &b.noiseFloorDb, sizeof (float)) == 0
        && std::memcmp (&a.correlationFactor, &b.correlationFactor, sizeof (float)) == 0;
}

void checkRowRoundTrip (const juce::XmlElement& element)
{
    const auto first = LogTableData::resultFromXml (element);
    check (ArchiveRowWriter().write (first, 0) == LogTableData::resultToXml (first)->toString (juce::XmlElement::TextFormat().withoutHeader()).trimCharactersAtEnd ("\r\n").toStdString());

    // Through text, as the archive holds it.
    const auto parsed = juce::parseXML (LogTableData::resultToXml (first)->toString());
    check (parsed != nullptr);
    const auto second = LogTableData::resultFromXml (*parsed);

    // Times before 1970 or after 9999 have no exact ISO 8601 form; a measurement never has one.
    const auto ms = first.dateTime.toMilliseconds();
    if (ms >= 0 && first.dateTime.getYear() <= 9999)
        check (second.dateTime == first.dateTime);

    check (second.deviceTypeName == first.deviceTypeName);
    check (second.deviceName == first.deviceName);
    check (second.measurementType == first.measurementType);
    check (second.bufferSizeSamples == first.bufferSizeSamples);
    check (second.deviceInputLatencySamples == first.deviceInputLatencySamples);
    check (second.deviceOutputLatencySamples == first.deviceOutputLatencySamples);
    check (second.coreAudioDeviceInputLatency == first.coreAudioDeviceInputLatency);
    check (second.coreAudioDeviceOutputLatency == first.coreAudioDeviceOutputLatency);
    check (second.coreAudioInputSafetyOffset == first.coreAudioInputSafetyOffset);
    check (second.coreAudioOutputSafetyOffset == first.coreAudioOutputSafetyOffset);
    check (second.coreAudioInputStreamLatency == first.coreAudioInputStreamLatency);
    check (second.coreAudioOutputStreamLatency == first.coreAudioOutputStreamLatency);
    check (second.latencySamples == first.latencySamples);
    check (sameNumber (second.returnLevelDb, first.returnLevelDb));
    check (sameNumber (second.noiseFloorDb, first.noiseFloorDb));
    check (sameNumber (second.correlationFactor, first.correlationFactor));
    check (second.validMeasurement == first.validMeasurement);
    check (second.numInputs == first.numInputs);
    check (second.numOutputs == first.numOutputs);
    check (second.activeInput == first.activeInput);
    check (second.bitDepth == first.bitDepth);
    check (second.xRunOccurred == first.xRunOccurred);
    check (second.suspectResult == first.suspectResult);

    // The framework's double form keeps 15 significant digits from a million upwards.
    const auto rate = first.sampleRateHz;
    check (sameNumber (second.sampleRateHz, rate) || std::abs (second.sampleRateHz - rate) <= std::abs (rate) * 1.0e-14);
}

void checkEveryElement (const juce::XmlElement& element)
{
    checkRowRoundTrip (element);

    for (auto* child : element.getChildIterator())
        checkEveryElement (*child);
}

const juce::File& workFolder()
{
    // One per process: fuzzing may run in several.
    static const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                   .getChildFile ("veq-archive-fuzz-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    return folder;
}

void checkArchiveLoad (const std::uint8_t* bytes, size_t size)
{
    const auto& folder = workFolder();
    folder.createDirectory();
    const auto archive = folder.getChildFile (LogTableData::archiveFileName);

    {
        juce::FileOutputStream out (archive);
        check (out.openedOk());
        out.write (bytes, size);
    }

    {
        LogTableData data (archive);

        // Every cell text and every sort order of whatever was read.
        data.getCsvText();
        for (int i = 0; i < data.getNumColumns(); ++i)
            data.sortResults (i, i % 2 == 0);

        const auto numRows = data.getNumRows();
        const auto headerState = data.getHeaderState();
        data.saveArchive();

        LogTableData reloaded (archive);
        check (reloaded.getNumRows() == numRows);
        check (reloaded.getHeaderState() == headerState);
    }

    folder.deleteRecursively();
}
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* bytes, size_t size)
{
    static SilentLogger logger;
    juce::Logger::setCurrentLogger (&logger);

    // The framework's parser is only ever given text that passes the guard.
    // Decoded as the archive is: invalid UTF-8 is read as Windows-1252.
    const auto text = juce::String::createStringFromData (bytes, (int) size);

    if (XmlParserGuard::findHazard (text).isEmpty())
        if (auto xml = juce::parseXML (text))
            checkEveryElement (*xml);

    if (const auto read = ArchiveReader::read (text))
    {
        check (XmlParserGuard::findHazard (text).isEmpty());
        const auto xml = juce::parseXML (text);
        check (xml != nullptr);
        const auto* header = xml->getChildByName (LogTableData::headerTag);
        check (header != nullptr && header->getStringAttribute (LogTableData::headerStateAttribute) == read->headerState);

        const auto* rows = xml->getChildByName (LogTableData::rowsTag);
        check (rows != nullptr);
        int row = 0;

        for (auto* element : rows->getChildIterator())
            if (! element->isTextElement())
                check (row < read->rows.size() && identical (LogTableData::resultFromXml (*element), read->rows[row++]));

        check (row == read->rows.size());
    }

    checkArchiveLoad (bytes, size);
    return 0;
}

#pragma once

#include "results/ApplicationFolder.h"

#include <juce_core/juce_core.h>

/** A fresh, empty home folder that HOME points at while this object lives, so that the
    program's application folder and settings start from nothing and leave no trace.
*/
class TemporaryHome
{
public:
    TemporaryHome();
    ~TemporaryHome();

    const juce::File& getFolder() const { return folder; }

    /** The program's application folder inside this home. */
    juce::File getApplicationFolder() const { return folder.getChildFile (".config").getChildFile (VEQ_PRODUCT_NAME); }

    /** A file the program names after itself in that folder: "VEQ Zarerav" and the suffix. */
    juce::File getApplicationFile (const juce::String& suffix) const { return getApplicationFolder().getChildFile (VEQ_PRODUCT_NAME + suffix); }

    juce::File getSettingsFile() const { return getApplicationFile (".settings"); }
    juce::File getApplicationLog() const { return getApplicationFile (ApplicationFolder::applicationLogSuffix); }

    /** The window state the program stored: the "Application" element of the settings file, or nullptr. */
    std::unique_ptr<juce::XmlElement> readWindowState() const;

    /** The XML value stored under a key of the settings file, or nullptr. */
    std::unique_ptr<juce::XmlElement> readSetting (const juce::String& key) const;

    /** Stores an XML value under a key of the settings file, as the program does. */
    bool writeSetting (const juce::String& key, const juce::XmlElement& value) const;

private:
    juce::File folder;
    juce::String previousHome;
    bool hadHome = false;

    JUCE_DECLARE_NON_COPYABLE (TemporaryHome)
};

#include "TemporaryHome.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdlib>
#include <sys/stat.h>

TemporaryHome::TemporaryHome()
{
    folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("veq-home", {}, false);
    folder.createDirectory();
    getRuntimeFolder().createDirectory();
    chmod (getRuntimeFolder().getFullPathName().toRawUTF8(), 0700);

    home.emplace ("HOME", folder.getFullPathName());
    runtime.emplace ("XDG_RUNTIME_DIR", getRuntimeFolder().getFullPathName());
}

TemporaryHome::~TemporaryHome()
{
    runtime.reset();
    home.reset();
    folder.deleteRecursively();
}

std::unique_ptr<juce::XmlElement> TemporaryHome::readSetting (const juce::String& key) const
{
    juce::PropertiesFile settings (getSettingsFile(), {});
    return settings.getXmlValue (key);
}

bool TemporaryHome::writeSetting (const juce::String& key, const juce::XmlElement& value) const
{
    getApplicationFolder().createDirectory();
    juce::PropertiesFile settings (getSettingsFile(), {});
    settings.setValue (key, &value);
    return settings.save();
}

std::unique_ptr<juce::XmlElement> TemporaryHome::readWindowState() const
{
    const auto root = juce::parseXML (getSettingsFile());

    if (root == nullptr || ! root->hasTagName ("PROPERTIES"))
        return {};

    for (auto* value : root->getChildWithTagNameIterator ("VALUE"))
        if (value->getStringAttribute ("name") == "Application")
            if (auto* state = value->getChildByName ("Application"))
                return std::make_unique<juce::XmlElement> (*state);

    return {};
}

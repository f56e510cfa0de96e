#include "VeqDeviceManager.h"
#include "JackLatencyDeviceType.h"
#include "LoopbackSimulator.h"

VeqDeviceManager::VeqDeviceManager (std::vector<std::unique_ptr<juce::AudioIODeviceType>> deviceTypes)
{
    // Types added before anyone asks for the list take the place of the system's own.
    for (auto& type : deviceTypes)
        addAudioDeviceType (std::move (type));
}

void VeqDeviceManager::createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    juce::AudioDeviceManager::createAudioDeviceTypes (types);

    for (int i = 0; i < types.size(); ++i)
    {
        if (types[i]->getTypeName() == "JACK")
        {
            std::unique_ptr<juce::AudioIODeviceType> framework (types.removeAndReturn (i));
            types.insert (i, std::make_unique<JackLatencyDeviceType> (std::move (framework)));
        }
    }

    // After the real types, so that a real interface is still the one opened first.
    types.add (LoopbackSimulator::createType());
}

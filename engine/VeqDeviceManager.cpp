#include "VeqDeviceManager.h"
#include "JackLatencyDeviceType.h"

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
}

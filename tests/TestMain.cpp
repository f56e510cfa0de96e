#include <juce_events/juce_events.h>

#include <gmock/gmock.h>

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    ::testing::InitGoogleMock (&argc, argv);
    return RUN_ALL_TESTS();
}

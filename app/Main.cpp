#include "VeqZareravApplication.h"

START_JUCE_APPLICATION (VeqZareravApplication)

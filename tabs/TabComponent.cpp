#include "TabComponent.h"

#include "shell/settingsstore.h"

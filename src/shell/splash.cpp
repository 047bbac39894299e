#include "shell/splash.h"

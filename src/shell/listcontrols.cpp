#include "shell/listcontrols.h"

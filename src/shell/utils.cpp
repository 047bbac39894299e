#include "shell/utils.h"

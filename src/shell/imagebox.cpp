#include "shell/imagebox.h"

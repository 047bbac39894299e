#pragma once

#include "cli/commandline.h"

// Each runs inside the application object RunCommandLine made for it.
int RunCompress(const CompressOptions &options);
int RunCollect(const CollectOptions &options);

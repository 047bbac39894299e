#include "platform/downloader.h"

#pragma once

#include <QtGlobal>

// The most resident memory this process has held so far, in KiB.
qint64 PeakResidentKiB();

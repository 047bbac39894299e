#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

// What the fuzz targets share: Qt started once (this library's
// LLVMFuzzerInitialize makes a QGuiApplication on the offscreen platform, so
// the image plug-ins load), and scratch files for the parsers that read from
// disk.
namespace FuzzSupport {

// A path in a scratch folder of this process, removed at exit.
QString ScratchFile(const char *name);

bool WriteFile(const QString &path, const uint8_t *data, size_t size);

// A broken invariant: a finding, like a crash.
[[noreturn]] void Fail(const char *what);

} // namespace FuzzSupport

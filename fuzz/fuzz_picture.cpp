// The picture loaders over every format the installed readers know, and
// SaveAsJpeg of whatever they decode: what is written must read back at the
// same size with the same metadata.

#include "core/imaging/codec.h"
#include "fuzzsupport.h"

#include <cstddef>
#include <cstdint>

namespace {

// libjpeg's own limit: a wider or taller picture cannot be a JPEG.
constexpr int kMaxJpegSide = 65500;
// A few bytes of some formats may describe a huge blank picture (run-length
// skips, a GIF screen larger than its frame). Saving one takes seconds under
// the sanitizers and exercises nothing a small one does not.
constexpr qint64 kMaxSavedPixels = qint64(1) << 24;

void checkSaved(const Picture &picture, const QString &target)
{
    if (picture.isNull() || qint64(picture.width()) * picture.height() > kMaxSavedPixels)
        return;
    if (!SaveAsJpeg(picture, target, 80)) {
        if (picture.width() <= kMaxJpegSide && picture.height() <= kMaxJpegSide)
            FuzzSupport::Fail("SaveAsJpeg failed on a decoded picture");
        return;
    }
    const Picture back = LoadPicture(target);
    if (back.isNull() || back.image().size() != picture.image().size())
        FuzzSupport::Fail("the JPEG written does not read back at its size");
    if (back.exif() != picture.exif() || back.iccProfile() != picture.iccProfile())
        FuzzSupport::Fail("the JPEG written does not carry the picture's metadata");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString source = FuzzSupport::ScratchFile("picture");
    static const QString target = FuzzSupport::ScratchFile("picture.jpg");
    if (!FuzzSupport::WriteFile(source, data, size))
        FuzzSupport::Fail("cannot write the scratch file");
    // One picture at a time: two at the limit's size would not fit the memory
    // libFuzzer allows.
    checkSaved(LoadPicture(source), target);
    checkSaved(LoadPictureOnWhite(source), target);
    return 0;
}

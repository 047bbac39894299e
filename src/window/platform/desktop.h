#pragma once

#include <QString>

// Opens a local file or a web address with the desktop's default program.
class DesktopService
{
public:
    virtual ~DesktopService() = default;
    virtual void open(const QString &fileOrAddress) = 0;
};

class QtDesktopService final : public DesktopService
{
public:
    void open(const QString &fileOrAddress) override;
};

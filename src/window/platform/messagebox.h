#pragma once

#include <QString>

class QWidget;

// Plain messages (OK only) and questions (Yes/No, Yes the default). Tests put
// a scripted implementation in its place: no real box ever blocks a test.
class MessageBoxService
{
public:
    virtual ~MessageBoxService() = default;
    virtual void message(QWidget *owner, const QString &text) = 0;
    // True only for Yes.
    virtual bool question(QWidget *owner, const QString &text) = 0;
};

class QtMessageBoxService final : public MessageBoxService
{
public:
    void message(QWidget *owner, const QString &text) override;
    bool question(QWidget *owner, const QString &text) override;
};

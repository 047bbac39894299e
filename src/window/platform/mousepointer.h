#pragma once

// The pointer shapes the tool uses.
constexpr int kPointerDefault = 0;
constexpr int kPointerBusy = 11;

// The application-wide pointer: kPointerBusy shows the busy pointer (once,
// never stacked), kPointerDefault restores the default whatever was stacked.
class PointerService
{
public:
    virtual ~PointerService() = default;
    virtual void SetMousePointer(int pointer) = 0;
    virtual int MousePointer() const = 0;
};

class QtPointer final : public PointerService
{
public:
    void SetMousePointer(int pointer) override;
    int MousePointer() const override { return m_pointer; }

private:
    int m_pointer = kPointerDefault;
};

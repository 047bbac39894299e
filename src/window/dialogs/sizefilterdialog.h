#pragma once

#include <QDialog>

class QSpinBox;

// "按尺寸筛选": the smallest width and height a listed picture may have.
class SizeFilterDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit SizeFilterDialog(QWidget *parent = nullptr);

    void setValues(int minWidth, int minHeight);
    int minWidth() const;
    int minHeight() const;

private:
    QSpinBox *m_width = nullptr;
    QSpinBox *m_height = nullptr;
};

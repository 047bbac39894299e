/*
 * Builds the size-filter form: two spin boxes for a minimum width and height, each limited to 0
 * through kMaxFilterSize, above OK and Cancel buttons that accept or reject the dialog. A caller
 * fills the boxes with setValues, shows the dialog, and reads minWidth and minHeight after an
 * accept. QSpinBox::setValue clamps to the range, so a value outside it is read back as the nearer
 * bound.
 */
#include "window/dialogs/sizefilterdialog.h"

#include "core/settings/settingsstore.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

SizeFilterDialog::SizeFilterDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SizeFilter"));
    setWindowTitle(QStringLiteral("按尺寸筛选"));
    auto *form = new QFormLayout;
    for (QSpinBox **box : {&m_width, &m_height}) {
        *box = new QSpinBox(this);
        (*box)->setRange(0, kMaxFilterSize);
    }
    m_width->setObjectName(QStringLiteral("minWidth"));
    m_height->setObjectName(QStringLiteral("minHeight"));
    form->addRow(QStringLiteral("最小宽度："), m_width);
    form->addRow(QStringLiteral("最小高度："), m_height);
    // Only the button texts are replaced afterwards, so the standard roles stay as Qt assigns them
    // and with them the accepted and rejected signals.
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void SizeFilterDialog::setValues(int minWidth, int minHeight)
{
    m_width->setValue(minWidth);
    m_height->setValue(minHeight);
}

int SizeFilterDialog::minWidth() const
{
    return m_width->value();
}

int SizeFilterDialog::minHeight() const
{
    return m_height->value();
}

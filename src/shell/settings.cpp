#include "shell/mainwindow.h"

#include "shell/settingsstore.h"
#include "shell/utils.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>

namespace {
int valueOf(const QCheckBox *box)
{
    return box->isChecked() ? 1 : 0;
}
} // namespace

void Main::LoadSettings(const QString &file)
{
    const Settings settings = ReadSettings(file);
    Ck1[0]->setChecked(settings.webHome);
    // Selecting an option runs the mode switch; at start-up the list and the
    // boxes are still empty, so nothing visible changes.
    Op1[settings.localMode ? 1 : 0]->setChecked(true);
    Ck1[1]->setChecked(settings.batchAll);
    Ck1[2]->setChecked(settings.compress);
    Ck1[3]->setChecked(settings.backup);
    Text1[0]->setText(settings.path.isEmpty() ? AppPath() : settings.path);
}

void Main::SaveSettings(const QString &file)
{
    SettingsToSave values;
    values.webHome = valueOf(Ck1[0]);
    values.localMode = Op1[0]->isChecked() ? 0 : 1;
    values.batchAll = valueOf(Ck1[1]);
    values.compress = valueOf(Ck1[2]);
    values.backup = valueOf(Ck1[3]);
    values.path = Text1[0]->text();
    WriteSettings(file, values);
}
